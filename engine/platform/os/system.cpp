// OS layer: environment, the locale's language and territory, and message boxes.
#include "platform/os/system.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace os {

namespace {
// Reads the process environment and passes messages to the user. GetUserLocale picks one locale
// string, and the territory and language calls parse it afresh each time, so a changed variable
// shows at once. Message boxes go through one atomic handler pointer, with standard error as the
// fallback, and FatalExit takes the same route before it aborts.
std::atomic<MessageBoxHandler> gMessageBox{nullptr};
}

// The pointer refers to the environment itself, so copy the text before a SetEnv or UnsetEnv of
// the same name.
const char* GetEnv(const char* name) { return name ? std::getenv(name) : nullptr; }

bool SetEnv(const char* name, const char* value) { return name && value && setenv(name, value, 1) == 0; }

bool UnsetEnv(const char* name) { return name && unsetenv(name) == 0; }

std::string TerritoryFromLocale(const char* locale) {
    // language[_territory][.codeset][@modifier]
    if (!locale) return std::string();
    const char* us = std::strchr(locale, '_');
    if (!us) return std::string();
    std::string out;
    for (const char* p = us + 1; *p && *p != '.' && *p != '@'; ++p) {
        // One non-letter rejects the whole name: "es_419" gives an empty string, not a partial
        // code.
        if (!std::isalpha(static_cast<unsigned char>(*p))) return std::string();
        out += char(std::toupper(static_cast<unsigned char>(*p)));
    }
    if (out.size() < 2 || out.size() > 3) return std::string();
    return out;
}

std::string LanguageFromLocale(const char* locale) {
    if (!locale) return std::string();
    std::string out;
    for (const char* p = locale; *p && *p != '_' && *p != '.' && *p != '@'; ++p) {
        if (!std::isalpha(static_cast<unsigned char>(*p))) return std::string();
        out += char(std::tolower(static_cast<unsigned char>(*p)));
    }
    // "C" and "POSIX" name no language.
    if (out.size() < 2 || out.size() > 3) return std::string();
    return out;
}

std::string GetUserLocale() {
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        // An empty variable is passed over, but "C" is not: LC_ALL="C" with LANG="de_DE.UTF-8"
        // answers "C", so the territory becomes "OTHER" and the language is empty.
        const char* v = std::getenv(var);
        // The first variable that is set decides, as it does for the C library.
        if (v && *v) return v;
    }
    return std::string();
}

std::string GetUserTerritory() {
    const std::string locale = GetUserLocale();
    const std::string t = TerritoryFromLocale(locale.c_str());
    return t.empty() ? std::string("OTHER") : t;
}

std::string GetUserLanguage() {
    const std::string locale = GetUserLocale();
    return LanguageFromLocale(locale.c_str());
}

void ShowMessageBox(const char* title, const char* text, MessageBoxIcon icon) {
    if (MessageBoxHandler h = gMessageBox.load(std::memory_order_acquire)) {
        h(title ? title : "", text ? text : "", icon);
        return;
    }
    std::fprintf(stderr, "[%s] %s\n", title ? title : "", text ? text : "");
    std::fflush(stderr);
}

void SetMessageBoxHandler(MessageBoxHandler handler) {
    gMessageBox.store(handler, std::memory_order_release);
}

void FatalExit(const char* title, const char* text) {
    ShowMessageBox(title, text);
    // abort runs no destructors or atexit handlers, so the message has to go out first.
    std::abort();
}

}  // namespace os
