// The developer-tool and tracking script functions (see luadevtools.h).
#include "gameengine/dialog/scriptapi/luadevtools.h"

#include <dlfcn.h>
#include <lua.h>

#include <cerrno>
#include <cstdlib>

#include "gameengine/core/log/log.h"
#include "gameengine/dialog/language/languagedb.h"
#include "gameengine/dialog/language/languageres.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/resource/base/enginepreferences.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "platform/os/file.h"

namespace {

// Binds script functions that turn recording sheets into two text files and pass counter events to
// a plug-in loaded at run time. VexFunc2 takes its file paths from a property set and gives them,
// job by job, to ConvertTakeSheet, which feeds the input through ConvertTakeSheetLine. One
// TakeSheetState and two output strings are carried across those calls, so lines must go in file
// order, and the outputs are written after the last line. MorrowSendTracking gets the plug-in's
// place from GetTrackingPluginPath, then loads and calls it.
const char* const kLog = "dialog";
// The largest take sheet the tool reads.
constexpr size_t kMaxTakeSheetBytes = size_t(64) << 20;

// Empty fields are kept so that column positions hold: "a,,b" gives "a", "" and "b". An empty line
// gives one empty field, not none.
std::vector<std::string> SplitFields(const std::string& line, char separator) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t end = line.find(separator, start);
        fields.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return fields;
}

// The result refers into fields or to the static empty string, so fields must outlive it; passing
// a temporary vector would leave a dangling reference.
const std::string& FieldAt(const std::vector<std::string>& fields, size_t index) {
    static const std::string kEmpty;
    return index < fields.size() ? fields[index] : kEmpty;
}

// A decimal language-resource id; what does not read as one gives 0, which
// names no resource.
uint32_t ReadID(const std::string& text) {
    // strtoll sets errno on overflow but does not reset it on success, so a leftover ERANGE would
    // turn a good id into 0.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // Text after the digits is ignored: "1001x" gives 1001. The upper bound keeps "4294967297"
    // from wrapping round to id 1.
    if (end == text.c_str() || errno == ERANGE || value < 0 || value > 0xFFFFFFFFll) return 0;
    return uint32_t(value);
}

// A String preference, or the fallback when the preferences lack it.
String PreferenceText(const char* key, const char* fallback) {
    PropertySet* prefs = EnginePreferences::Get();
    const String* value = prefs ? prefs->GetKeyValue<String>(Symbol(key), true) : nullptr;
    // The fallback covers a missing value only. A preference set to empty text stays empty, which
    // GetTrackingPluginPath then refuses, so no event is sent.
    return value ? *value : String(fallback);
}

bool EndsWith(const String& text, const char* tail) {
    const size_t length = std::char_traits<char>::length(tail);
    // The length test must come first, since the unsigned subtraction would wrap for a text
    // shorter than the tail. Letter case counts.
    return text.size() >= length && std::string(text.c_str() + text.size() - length) == tail;
}

// ---- script functions ---------------------------------------------------------------------

int luaAnswerFalse(lua_State* L) {
    ScriptCallFrame frame(L);
    frame.Clear();
    lua_pushboolean(L, 0);
    return frame.Results();
}

// The returned count tells Lua how many values to take from the top of the stack, so three
// arguments come back as the same three results.
int luaAnswerArguments(lua_State* L) { return lua_gettop(L); }

int luaVexFunc2(lua_State* L) {
    const String settingsName = PreferenceText(LuaDevTools::kTakeSheetSettingsKey, "");
    const Handle<PropertySet> settings =
        settingsName.empty() ? Handle<PropertySet>() : Handle<PropertySet>(settingsName);
    PropertySet* set = settings.GetObject();
    // A null set ends the loop before its first job. Job 0 has the letter B and job 7 the letter
    // I; a job that is skipped or fails does not stop the later ones.
    for (int32_t job = 0; set && job < LuaDevTools::kTakeSheetJobCount; ++job) {
        const char letter = char('B' + job);
        const String* paths[3] = {};
        // The order matches the parameters of ConvertTakeSheet: input, data output, remapping
        // output.
        const char* const kinds[3] = {"Input", "Dialog Data", "Remapping"};
        for (int32_t i = 0; i < 3; ++i)
            paths[i] = set->GetKeyValue<String>(Symbol(String::Format("Take Sheet %c %s", letter, kinds[i])), true);
        if (!paths[0] || !paths[1] || !paths[2] || paths[0]->empty() || paths[1]->empty() || paths[2]->empty())
            continue;
        if (!LuaDevTools::ConvertTakeSheet(*paths[0], *paths[1], *paths[2]))
            EngineLog(kLog, "VexFunc2: the take sheet job %c was skipped: its files could not be opened", letter);
    }
    return lua_gettop(L);
}

using TrackingCountFn = int (*)(const char* event, const char* value, const char* flag, const char* version);

int luaMorrowSendTracking(lua_State* L) {
    ScriptCallFrame frame(L);
    const int32_t count = frame.ArgCount();
    const String event = frame.GetString(1);
    // The value counts only in calls with two or three arguments, and the unload flag only with
    // exactly three. In other calls the value stays empty and is replaced by the version text
    // below.
    String value = count == 2 || count == 3 ? frame.GetString(2) : String();
    const bool unload = count == 3 && frame.GetBoolean(3);
    frame.Clear();
    const std::string path = LuaDevTools::GetTrackingPluginPath();
    if (path.empty()) return frame.Results();
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return frame.Results();
    // dlsym gives an untyped address, so TrackingCountFn has to match the plug-in's real
    // signature; nothing checks it. When the export is absent the call is skipped, but the unload
    // flag is still honoured.
    if (auto send = reinterpret_cast<TrackingCountFn>(dlsym(library, LuaDevTools::kTrackingExport))) {
        if (value.empty()) value = LuaDevTools::kTrackingVersion;
        send(event.c_str(), value.c_str(), "true", LuaDevTools::kTrackingVersion);
    }
    // Without the flag the library stays loaded: each call adds a load.
    if (unload) dlclose(library);
    return frame.Results();
}

constexpr ScriptFunctionBinding kBindings[] = {
    {"GameComm_Send", &luaAnswerFalse},
    {"ToolComm_Connect", &luaAnswerFalse},
    {"VexFunc", &luaAnswerArguments},
    {"VexFunc2", &luaVexFunc2},
    {"VexFunc3", &luaAnswerArguments},
    {"MorrowSendTracking", &luaMorrowSendTracking},
};

}  // namespace

namespace LuaDevTools {

void ConvertTakeSheetLine(const std::string& line, bool commaSeparated, TakeSheetState& state, std::string& data,
                          std::string& remap, LineTextLookup lookup, void* user) {
    const std::vector<std::string> fields = SplitFields(line, commaSeparated ? ',' : '\t');
    // The first two columns swap places between the formats: a comma sheet has take, then
    // exchange; a tab sheet has exchange, then take. From column 2 on, both hold line ids.
    const size_t exchangeColumn = commaSeparated ? 1 : 0;
    const size_t takeColumn = commaSeparated ? 0 : 1;
    // A filled exchange field starts a new exchange: this line becomes the header, whose later
    // columns label the ids below, and take numbers restart. With ",intro,Lee" and then
    // "a01,,1001", the second line adds "AudioFile", "a01" and "intro_1" to the remapping text,
    // and a data line with "intro_1", "Lee" and 1001.
    if (!FieldAt(fields, exchangeColumn).empty()) {
        state.mHeader = fields;
        state.mTake = 0;
    }
    // Taken after the header may have been replaced, because the assignment would invalidate a
    // reference into the old fields.
    const std::string& exchange = FieldAt(state.mHeader, exchangeColumn);
    const std::string& take = FieldAt(fields, takeColumn);
    if (!take.empty()) {
        ++state.mTake;
        remap += std::string(kRemapTag) + "\t" + take + "\t" + exchange + "_" + std::to_string(state.mTake) + "\n";
    }
    // Ids are dropped until the exchange has a take. A later line with an empty take field keeps
    // the count, so its ids join the latest take.
    if (state.mTake <= 0 || fields.size() <= 2) return;
    bool anyAfterFirst = false;
    for (size_t i = 1; i < fields.size(); ++i)
        anyAfterFirst = anyAfterFirst || !fields[i].empty();
    if (!anyAfterFirst) return;
    for (size_t i = 2; i < fields.size(); ++i) {
        if (fields[i].empty()) continue;
        const String text = lookup ? lookup(ReadID(fields[i]), user) : String();
        data += "Exchange\t" + exchange + "_" + std::to_string(state.mTake) + "\t";
        data += "Line ID\t" + FieldAt(state.mHeader, i) + "\t" + fields[i];
        data += "\t" + std::string(text.c_str(), text.size()) + "\n";
    }
}

String FindLineText(uint32_t id, void*) {
    LanguageDB* database = nullptr;
    // Id 0, which ReadID gives for unreadable text, is answered without a lookup.
    LanguageRes* line = id ? LanguageDB::FindLanguageRes(id, &database, true) : nullptr;
    if (!line || !database) return String();
    return line->GetText(database->GetLocalizeInfo(), false);
}

bool ConvertTakeSheet(const String& input, const String& dataOutput, const String& remapOutput) {
    std::string sheet;
    bool exists = false;
    if (!os::ReadWholeFile(input.c_str(), &sheet, &exists, kMaxTakeSheetBytes) || !exists) return false;
    const bool comma = EndsWith(input, "csv");
    TakeSheetState state;
    std::string data;
    std::string remap;
    size_t start = 0;
    while (start < sheet.size()) {
        size_t end = sheet.find('\n', start);
        if (end == std::string::npos) end = sheet.size();
        // The tail of an overlong line is dropped, not read as another line, since start moves on
        // from the real line end.
        std::string line = sheet.substr(start, std::min(end - start, kMaxTakeSheetLine));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        ConvertTakeSheetLine(line, comma, state, data, remap, &FindLineText, nullptr);
        start = end + 1;
    }
    // Both writes are tried before the results are joined, so a failed data file does not keep the
    // remapping file from being written.
    const bool wroteData = os::ReplaceFileContents(dataOutput.c_str(), data.data(), data.size());
    const bool wroteRemap = os::ReplaceFileContents(remapOutput.c_str(), remap.data(), remap.size());
    return wroteData && wroteRemap;
}

std::string GetTrackingPluginPath() {
    const String name = PreferenceText(kTrackingPluginKey, kTrackingPluginDefault);
    // "." and ".." hold no slash but name folders, so they need their own test.
    if (name.empty() || name.find('/') != String::npos || name == "." || name == "..") return std::string();
    const std::string executable = os::GetExecutablePath();
    const size_t slash = executable.rfind('/');
    if (slash == std::string::npos) return std::string();
    // The slash is kept: "/opt/game/run" and "um.so" give "/opt/game/um.so". dlopen searches the
    // loader's path for a name without a slash, so the folder must stay in front.
    return executable.substr(0, slash + 1) + name.c_str();
}

void BindScriptFunctions() { LuaBindScriptFunctions(kBindings, "dialog"); }

}  // namespace LuaDevTools
