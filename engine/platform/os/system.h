// OS layer: environment, the user's language and region, message boxes and
// the text of system error codes.
#pragma once

#include <cstddef>
#include <string>

namespace os {

// The variable's value, or null when it is not set.
const char* GetEnv(const char* name);
// Test double's entry: the engine never calls this; tests set the variables the engine reads.
bool SetEnv(const char* name, const char* value);
// Test double's entry: the engine never calls this; tests clear the variables the engine reads.
bool UnsetEnv(const char* name);

// The territory of the user's locale as an upper-case ISO 3166 code ("US",
// "DE"), read from LC_ALL, LC_MESSAGES and LANG in that order; "OTHER" when
// none names one.
std::string GetUserTerritory();
// The same rule applied to one locale name ("en_US.UTF-8" gives "US").
std::string TerritoryFromLocale(const char* locale);
// The language of the same locale as a lower-case ISO 639 code ("ko"); empty
// when it names none ("C", "POSIX", or no variable set).
std::string GetUserLanguage();
std::string LanguageFromLocale(const char* locale);
// The first of LC_ALL, LC_MESSAGES and LANG that is set; empty when none is.
std::string GetUserLocale();

// The icon a message box shows beside its text.
enum class MessageBoxIcon { eInformation, eWarning, eError };

// Shows a message to the user. Writes to standard error until a window layer
// installs a handler.
void ShowMessageBox(const char* title, const char* text, MessageBoxIcon icon = MessageBoxIcon::eInformation);
using MessageBoxHandler = void (*)(const char* title, const char* text, MessageBoxIcon icon);
void SetMessageBoxHandler(MessageBoxHandler handler);


// Writes a fatal message to standard error and the message box, then aborts.
[[noreturn]] void FatalExit(const char* title, const char* text);

}  // namespace os
