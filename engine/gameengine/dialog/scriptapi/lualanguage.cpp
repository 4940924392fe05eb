// The Language and Lang script functions, the project ID new dialogs and
// language databases take (ProjectSetID) and the tool notes' categories
// (NoteAddCategory). A database argument that does not load, a record id
// that names no record and a line id the registry does not hold answer nil,
// false, 0 or the empty string and change nothing.
#include "gameengine/dialog/scriptapi/lualanguage.h"

#include <lua.h>

#include <cstdlib>
#include <iterator>

#include "gameengine/animation/values/animation.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/dialog/base/dialognames.h"
#include "gameengine/dialog/base/displaytext.h"
#include "gameengine/dialog/language/languagedatabase.h"
#include "gameengine/dialog/language/languagedb.h"
#include "gameengine/dialog/localization/localization.h"
#include "gameengine/dialog/notes/note.h"
#include "gameengine/dialog/language/subtitle.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "gameengine/script/runtime/objects/scriptobject.h"
#include "gameengine/sound/resources/sounddata.h"

namespace LuaLanguage {

// Gives scripts two routes to dialog text, plus a few settings. The Language functions take a
// database argument, load it through DatabaseArg and find a record in it by id or by file; the
// Lang functions take no database and go through Localization, Subtitle or the LanguageDB
// registry. Functions that use a ScriptCallFrame read their arguments before Clear and push a
// result after it, so new argument reads belong above that call. CleanedIf joins both routes where
// a text is fetched by id, falling back on the preference read here when the script passes no
// choice.
bool PreferencesStripDirectorsComments() {
    PropertySet* prefs = GameEngine::GetPreferences().GetObject();
    // Goes into the lookup already true, so comments are stripped when there is no preferences
    // object.
    bool strip = true;
    if (prefs)
        prefs->GetKeyValue(Symbol(DialogNames::kStripDirectorsCommentsKey), strip, PropertySet::eSearch_Parents);
    return strip;
}

}  // namespace LuaLanguage

namespace {

// The language database argument, loaded now; null when it does not load.
LanguageDatabase* DatabaseArg(lua_State* L, int position) {
    Handle<LanguageDatabase> handle(
        ScriptManager::GetResourceHandle(L, position, GetMetaClassDescription<LanguageDatabase>()));
    return handle.GetObject();
}

// A null database gives a null record, so callers need to test the record alone. The arguments are
// still on the Lua stack at this point, which is why callers use this before Clear.
LanguageResource* RecordArg(const ScriptCallFrame& frame, LanguageDatabase* database, int position) {
    return database ? database->FindResource(frame.GetInteger(position)) : nullptr;
}

// Finds the record by the file name at the given position, with the same null rule as RecordArg.
LanguageResource* RecordByFileArg(const ScriptCallFrame& frame, LanguageDatabase* database, int position) {
    return database ? database->FindResourceByFile(frame.GetString(position)) : nullptr;
}

// An explicit boolean decides; without one the preference does.
String CleanedIf(const ScriptCallFrame& frame, int position, String text) {
    // Presence is tested apart from the value, so an explicit false keeps the comments even when
    // the preference asks for stripping.
    const bool strip =
        frame.Has(position) ? frame.GetBoolean(position) : LuaLanguage::PreferencesStripDirectorsComments();
    // Works on the by-value parameter, so the text held by the record or registry is not altered.
    if (strip) StripDirectorsComments(text);
    return text;
}

int PushString(const ScriptCallFrame& frame, const String& text) {
    // The length is passed along, so a zero byte inside the text does not cut it short. Lua makes
    // its own copy, which lets callers pass a local or temporary String.
    lua_pushlstring(frame.GetState(), text.data(), text.size());
    return frame.Results();
}

String LowerAscii(String text) {
    for (char& c : text)
        c = ToLowerAscii(c);
    return text;
}

// ---- the language databases ----

int luaLanguageSetDatabase(lua_State* L) {
    ScriptCallFrame frame(L);
    LanguageDatabase* database = DatabaseArg(L, 1);
    frame.Clear();
    if (!database) return frame.Results();
    // Copied before the preference and the current database change, so the name does not depend on
    // what those calls do to the loaded object.
    const String name = database->mName;
    if (PropertySet* prefs = GameEngine::GetPreferences().GetObject())
        prefs->SetKeyValue<String>(DialogNames::kLanguageDatabaseKey, name);
    // Done even without a preferences object; the choice is then made current but not stored as a
    // preference. A database that does not load changes neither.
    LanguageDatabase::SetCurrent(name);
    return frame.Results();
}

int luaLanguageGetDatabase(lua_State* L) {
    ScriptCallFrame frame(L);
    frame.Clear();
    const Handle<LanguageDatabase> current = LanguageDatabase::GetCurrent();
    // Nil stands in both when the current database does not load and when the push adds no value,
    // so the script gets one result either way.
    if (!current.GetObject() || ScriptPushHandle(L, current) == 0) lua_pushnil(L);
    return frame.Results();
}

// The language here is the current database's name without its extension, so "talk.db" would give
// "talk". luaLangGetCurLanguage answers from Localization instead, and the two need not agree.
int luaLanguageGetCurLanguage(lua_State* L) {
    ScriptCallFrame frame(L);
    frame.Clear();
    LanguageDatabase* current = LanguageDatabase::GetCurrent().GetObject();
    String name = current ? current->mName : String();
    name.RemoveExtension();
    return PushString(frame, name);
}

// The database makes no records at run time, so the text, animation and
// voice arguments have nothing to go to.
int luaLanguageDatabaseAdd(lua_State* L) {
    ScriptCallFrame frame(L);
    LanguageDatabase* database = DatabaseArg(L, 1);
    // The text and both handles are fetched before Clear, while arguments 2 to 4 are still on the
    // stack. The script gets no value back, whether or not a record was made.
    const String text = frame.GetString(2);
    const Handle<Animation> animation(
        ScriptManager::GetResourceHandle(L, 3, GetMetaClassDescription<Animation>()));
    const Handle<SoundData> voice(ScriptManager::GetResourceHandle(L, 4, GetMetaClassDescription<SoundData>()));
    frame.Clear();
    LanguageResource* record = database ? database->AddResource() : nullptr;
    if (record) {
        record->SetText(text);
        record->SetAnimation(animation);
        record->SetVoiceData(voice);
        record->SetShared(false);
    }
    return frame.Results();
}

int luaLanguageGetResource(lua_State* L) {
    ScriptCallFrame frame(L);
    LanguageResource* record = RecordArg(frame, DatabaseArg(L, 1), 2);
    frame.Clear();
    Ptr<ScriptObject> object =
        record ? ScriptManager::GetScriptObject(record, GetMetaClassDescription<LanguageResource>()) : nullptr;
    // Nil covers three cases: no record, no script object for it, and a table push that adds
    // nothing. The null test must come first, as the push goes through the object.
    if (!object || object->PushTable(L) == 0) lua_pushnil(L);
    return frame.Results();
}

int luaLanguageGetRecordLipSyncIgnoreText(lua_State* L) {
    ScriptCallFrame frame(L);
    LanguageResource* record = RecordArg(frame, DatabaseArg(L, 1), 2);
    frame.Clear();
    // False means either that the flag is clear or that there is no such record; a script cannot
    // tell the two apart from this answer.
    lua_pushboolean(L, record && record->mFlags.Test(LanguageResource::eLipsyncIgnoreText));
    return frame.Results();
}

int luaLanguageGetTextFromID(lua_State* L) {
    ScriptCallFrame frame(L);
    LanguageResource* record = RecordArg(frame, DatabaseArg(L, 1), 2);
    // Must run before Clear because CleanedIf reads argument 3. A script passing (database, 12,
    // false) gets the text of record 12 with its comments kept; without the third argument the
    // preference decides.
    const String text = CleanedIf(frame, 3, record ? record->GetText() : String());
    frame.Clear();
    return PushString(frame, text);
}

int luaLanguageGetTextFromFile(lua_State* L) {
    ScriptCallFrame frame(L);
    LanguageResource* record = RecordByFileArg(frame, DatabaseArg(L, 1), 2);
    frame.Clear();
    // The text goes out as the record gives it: neither a boolean argument nor the stripping
    // preference is consulted here, unlike the lookup by id.
    return PushString(frame, record ? record->GetText() : String());
}

int luaLanguageGetPrefixFromFile(lua_State* L) {
    ScriptCallFrame frame(L);
    LanguageResource* record = RecordByFileArg(frame, DatabaseArg(L, 1), 2);
    frame.Clear();
    return PushString(frame, record ? record->GetPrefix() : String());
}

int luaLanguageGetIDFromFile(lua_State* L) {
    ScriptCallFrame frame(L);
    LanguageResource* record = RecordByFileArg(frame, DatabaseArg(L, 1), 2);
    frame.Clear();
    // 0 is the answer for a file without a record, so scripts can test for it.
    lua_pushnumber(L, record ? static_cast<float>(record->mId) : 0.0f);
    return frame.Results();
}

// The animation is named, not loaded.
int luaLanguageSetAnimationFile(lua_State* L) {
    ScriptCallFrame frame(L);
    LanguageResource* record = RecordArg(frame, DatabaseArg(L, 1), 2);
    const String name = frame.GetString(3);
    frame.Clear();
    if (record)
        record->SetAnimation(
            Handle<Animation>(ResourceAddress(name), GetMetaClassDescription<Animation>()));
    return frame.Results();
}

// ---- the registry's lines and the game language ----

int luaLangAdvanceCurrentLine(lua_State* L) {
    ScriptCallFrame frame(L);
    // A missing argument and an explicit -1 mean the same: advance whatever is active rather than
    // one given line.
    const int32_t id = frame.Has(1) ? frame.GetInteger(1) : -1;
    frame.Clear();
    if (id == -1) {
        Subtitle::AdvanceActive();
        return frame.Results();
    }
    Subtitle* subtitle = Subtitle::FindById(id);
    // A request for one line counts only while that line's controller is playing. The tests run in
    // this order because the subtitle, and then its controller, may be null.
    if (subtitle && subtitle->mpController && subtitle->mpController->IsPlaying()) subtitle->RequestAdvance();
    return frame.Results();
}

int luaLangGetCurLanguage(lua_State* L) {
    ScriptCallFrame frame(L);
    frame.Clear();
    // Lowered so that scripts can compare against one spelling: a game language "English" comes
    // back as "english".
    return PushString(frame, LowerAscii(Localization::GetGameLanguage()));
}

int luaLangSetCurLanguage(lua_State* L) {
    ScriptCallFrame frame(L);
    // The type is settled first because a symbol is passed on as it is, while other values are
    // read as a string and made into a Symbol below.
    const bool isSymbol = frame.Has(1) && ScriptManager::IsSymbol(L, 1);
    const Symbol symbol = isSymbol ? ScriptManager::GetSymbolFromStack(L, 1) : Symbol();
    const String name = isSymbol ? String() : frame.GetString(1);
    frame.Clear();
    // For an empty or missing name, symbol is still the default Symbol, so this branch also passes
    // the empty language on. A non-empty string such as "french" takes the other branch.
    if (isSymbol || name.empty())
        Localization::SetGameLanguage(symbol);
    else
        Localization::SetGameLanguage(Symbol(name));
    return frame.Results();
}

// The registry line of the decimal id text (the C library's strtol rules),
// in its database's localization; empty when the registry has none.
String RegistryLine(const String& idText, bool prefix) {
    // Text that does not start with a number gives id 0, and text after the digits is ignored, so
    // "57 hello" looks up 57.
    const uint32_t id = static_cast<uint32_t>(std::strtol(idText.c_str(), nullptr, 10));
    LanguageDB* database = nullptr;
    LanguageRes* line = LanguageDB::FindLanguageRes(id, &database, true);
    // The database that holds the line is needed as well as the line, because its localize info
    // selects the text or prefix returned.
    if (!line || !database) return String();
    const LocalizeInfo& info = database->GetLocalizeInfo();
    return prefix ? line->GetPrefix(info, false) : line->GetText(info, false);
}

int luaLangGetPrefixFromID(lua_State* L) {
    ScriptCallFrame frame(L);
    const String idText = frame.GetString(1);
    frame.Clear();
    // Prefixes skip CleanedIf, so the stripping preference has no effect on them.
    return PushString(frame, RegistryLine(idText, true));
}

int luaLangGetTextFromID(lua_State* L) {
    ScriptCallFrame frame(L);
    // The optional boolean is argument 2 here, not 3, since there is no database argument. The
    // registry lookup and the cleaning both finish before Clear.
    const String text = CleanedIf(frame, 2, RegistryLine(frame.GetString(1), false));
    frame.Clear();
    return PushString(frame, text);
}

// The project ID new dialogs and language databases take.
int luaProjectSetID(lua_State* L) {
    // A value that Lua cannot convert to a number reads as 0, so it sets project ID 0.
    const double id = lua_tonumberx(L, 1, nullptr);
    // The range test comes before the cast because converting an out-of-range double to int32_t is
    // undefined. NaN fails both comparisons and gives 0; 12.9 is cut to 12.
    LanguageDB::SetCurrentProjectID(id >= -2147483648.0 && id <= 2147483647.0 ? int32_t(id) : 0);
    lua_settop(L, 0);
    return 0;
}

int luaNoteAddCategory(lua_State* L) {
    // Only real strings pass. lua_tolstring would also accept a number and turn it into text, so
    // without this test 5 would become a category named "5".
    if (lua_type(L, 1) != LUA_TSTRING) {
        lua_settop(L, 0);
        return 0;
    }
    size_t length = 0;
    const char* name = lua_tolstring(L, 1, &length);
    // Opaque black is the starting colour, used as it stands when the script passes no second
    // argument.
    Color color{0.0f, 0.0f, 0.0f, 1.0f};
    if (lua_gettop(L) >= 2) ScriptManager::GetColor(L, 2, color);
    // Copied while the argument is still on the stack: name points into Lua's own string, which
    // may be collected once lua_settop removes it.
    const String category(name, length);
    // Scripts name categories in any letter case: one in another case is the same.
    for (const auto& entry : NoteCategory::GetAll())
        if (entry.second.mName.IsEqualNoCase(category)) {
            // An existing category is left as it is, colour included: adding "Audio" and then
            // "audio" in red keeps the first entry and its colour.
            lua_settop(L, 0);
            return 0;
        }
    NoteCategory::Add(category, color);
    lua_settop(L, 0);
    return 0;
}

// The functions have internal linkage, so this table is how scripts reach them; a new one needs a
// row here. Each row's text is the name scripts call, which can differ from the C++ name.
constexpr ScriptFunctionBinding kBindings[] = {
    {"NoteAddCategory", &luaNoteAddCategory},
    {"ProjectSetID", &luaProjectSetID},
    {"LanguageSetDatabase", &luaLanguageSetDatabase},
    {"LanguageGetDatabase", &luaLanguageGetDatabase},
    {"LanguageGetCurLanguage", &luaLanguageGetCurLanguage},
    {"LanguageDatabaseAdd", &luaLanguageDatabaseAdd},
    {"LanguageGetResource", &luaLanguageGetResource},
    {"LanguageGetRecordLipSyncIgnoreText", &luaLanguageGetRecordLipSyncIgnoreText},
    {"LanguageGetTextFromID", &luaLanguageGetTextFromID},
    {"LanguageGetTextFromFile", &luaLanguageGetTextFromFile},
    {"LanguageGetPrefixFromFile", &luaLanguageGetPrefixFromFile},
    {"LanguageGetIDFromFile", &luaLanguageGetIDFromFile},
    {"LanguageSetAnimationFile", &luaLanguageSetAnimationFile},
    {"LangAdvanceCurrentLine", &luaLangAdvanceCurrentLine},
    {"LangGetCurLanguage", &luaLangGetCurLanguage},
    {"LangSetCurLanguage", &luaLangSetCurLanguage},
    {"LangGetPrefixFromID", &luaLangGetPrefixFromID},
    {"LangGetTextFromID", &luaLangGetTextFromID},
};

}  // namespace

void LuaLanguage::BindScriptFunctions() { LuaBindScriptFunctions(kBindings, "dialog"); }
