// The Localization script functions: the known languages' names, display
// texts, sync locations, resource sets, versions and flags, the installed and
// downloadable lists, and the enabled test of the preferences. A language
// Symbol that names no known language answers nil and changes nothing.
#include <lua.h>

#include <iterator>
#include <set>

#include "gameengine/app/shell/gameengine.h"
#include "gameengine/dialog/localization/localization.h"
#include "gameengine/dialog/scriptapi/lualanguage.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace {

// The preferences key under which the enabled languages are kept as a Set<String>.
// luaLocalizationGetEnabled turns it into a Symbol for the lookup, so the spelling has to match
// the stored key.
constexpr const char* kOpenLocalizationsKey = "Open Localizations";

// Gives null when the Symbol names no known language, so a caller must test the result before
// using it. It reads the Lua stack directly and has to run while the arguments are still there.
Localization::Language* LanguageArg(lua_State* L, int position) {
    return Localization::FindLanguage(ScriptManager::GetSymbolFromStack(L, position));
}

// The length is passed explicitly, so an empty text reaches the script as "" and not as nil, and a
// zero byte inside the text does not cut it short.
void PushText(lua_State* L, const String& text) { lua_pushlstring(L, text.data(), text.size()); }

// Keys 1..n, the names' Symbols in ascending order of their values.
void PushSymbolList(lua_State* L, const Set<String>& names) {
    // Going through a std::set both orders the Symbols and drops repeats. The order is that of the
    // Symbol values, not the alphabet, so a script that shows the list has to sort it by text
    // itself.
    std::set<Symbol> symbols;
    for (const String& name : names)
        symbols.insert(Symbol(name));
    // Sized from the Symbols rather than the names, since two names giving the same Symbol fill
    // one slot. With no names the script still gets a table, an empty one.
    lua_createtable(L, static_cast<int>(symbols.size()), 0);
    int key = 1;
    for (Symbol symbol : symbols) {
        lua_pushnumber(L, static_cast<float>(key++));
        ScriptManager::PushSymbol(L, symbol);
        // The key and the value lie above the table, which puts it at -3; lua_settable pops both,
        // so the table is on top again for the next round. Three names fill keys 1, 2 and 3.
        lua_settable(L, -3);
    }
}

// The getters of one language field: the field pushed, or nil for an
// unknown language.
template <typename Push>
int LanguageGetter(lua_State* L, Push push) {
    // Arguments are read before Clear and results pushed after it, an order the functions here all
    // keep. The two strings are local copies, so they can still be handed to push once the frame
    // is cleared. They are read for every getter, and a getter that has no use for them leaves its
    // parameters unnamed.
    ScriptCallFrame frame(L);
    Localization::Language* language = LanguageArg(L, 1);
    const String platform = frame.GetString(2);
    const String subgroup = frame.GetString(3);
    frame.Clear();
    // Either branch leaves one value on the stack. A push function must therefore push exactly one
    // value, whatever the language holds, and may rely on the language being there.
    if (language)
        push(L, *language, platform, subgroup);
    else
        lua_pushnil(L);
    return frame.Results();
}

using Language = Localization::Language;

int luaLocalizationGetDisplayText(lua_State* L) {
    return LanguageGetter(L, [](lua_State* S, const Language& l, const String&, const String&) {
        PushText(S, l.mDisplayText);
    });
}

int luaLocalizationGetLanguageStringName(lua_State* L) {
    return LanguageGetter(L, [](lua_State* S, const Language& l, const String&, const String&) {
        PushText(S, l.mName);
    });
}

int luaLocalizationGetSyncFSLocation(lua_State* L) {
    return LanguageGetter(L, [](lua_State* S, const Language& l, const String& platform, const String&) {
        PushText(S, l.GetSyncFSLocation(platform));
    });
}

int luaLocalizationGetAudioSyncFSLocation(lua_State* L) {
    return LanguageGetter(L, [](lua_State* S, const Language& l, const String& platform, const String& subgroup) {
        PushText(S, l.GetAudioSyncFSLocation(platform, subgroup));
    });
}

int luaLocalizationGetAudioSyncFSLocations(lua_State* L) {
    return LanguageGetter(L, [](lua_State* S, const Language& l, const String& platform, const String&) {
        // The answer is one table keyed by the map's own keys, not a list from 1, so scripts walk
        // it with pairs. A map without entries gives an empty table, while nil still means an
        // unknown language.
        const Map<String, String>& locations = l.GetAudioSyncFSLocations(platform);
        lua_createtable(S, 0, static_cast<int>(locations.size()));
        for (const auto& entry : locations) {
            PushText(S, entry.first);
            PushText(S, entry.second);
            lua_settable(S, -3);
        }
    });
}

int luaLocalizationGetAudioResourceSetName(lua_State* L) {
    return LanguageGetter(L, [](lua_State* S, const Language& l, const String&, const String&) {
        PushText(S, l.mAudioResourceSetName);
    });
}

int luaLocalizationGetSubgroupResourceSetName(lua_State* L) {
    // The subgroup is the second argument here.
    return LanguageGetter(L, [](lua_State* S, const Language& l, const String& subgroup, const String&) {
        PushText(S, l.GetSubgroupResourceSetName(subgroup));
    });
}

int luaLocalizationIsBidirectional(lua_State* L) {
    return LanguageGetter(L, [](lua_State* S, const Language& l, const String&, const String&) {
        // A known language without the flag answers false and an unknown one nil. Both fail a
        // plain Lua condition, so a script that must tell them apart has to compare with nil.
        lua_pushboolean(S, l.mFlags.Test(Language::eBidirectional));
    });
}

int luaLocalizationGetFlags(lua_State* L) {
    return LanguageGetter(L, [](lua_State* S, const Language& l, const String&, const String&) {
        // The whole mask goes out as one number, leaving the script to pick out the bits. A float
        // holds whole numbers exactly up to 16777216, which bounds the masks that arrive
        // unchanged.
        lua_pushnumber(S, static_cast<float>(l.mFlags.mFlags));
    });
}

int luaLocalizationGetTextVersionNumber(lua_State* L) {
    return LanguageGetter(L, [](lua_State* S, const Language& l, const String&, const String&) {
        // The cast to int32_t comes before the one to float, so the script sees a signed number: a
        // version with all 32 bits set arrives as -1, not as 4294967295.
        lua_pushnumber(S, static_cast<float>(static_cast<int32_t>(l.mVersionNumber)));
    });
}

int luaLocalizationGetAudioVersionNumber(lua_State* L) {
    return LanguageGetter(L, [](lua_State* S, const Language& l, const String&, const String&) {
        lua_pushnumber(S, static_cast<float>(static_cast<int32_t>(l.mAudioVersionNumber)));
    });
}

int luaLocalizationSetInstalled(lua_State* L) {
    ScriptCallFrame frame(L);
    // No lookup is made here, unlike in the getters: the Symbol is passed on as it came, and the
    // script gets no result that would tell it whether the language was known.
    const Symbol language = ScriptManager::GetSymbolFromStack(L, 1);
    const bool on = frame.GetBoolean(2);
    frame.Clear();
    Localization::SetInstalled(language, on);
    return frame.Results();
}

int luaLocalizationGetAllInstalledLanguages(lua_State* L) {
    ScriptCallFrame frame(L);
    frame.Clear();
    Set<String> names;
    Localization::GetAllInstalledLanguages(names);
    PushSymbolList(L, names);
    return frame.Results();
}

int luaLocalizationGetDownloadableLanguages(lua_State* L) {
    ScriptCallFrame frame(L);
    // The script gives the flag first and the platform second, while the call below takes the
    // platform first.
    const bool notInstalledOnly = frame.GetBoolean(1);
    const String platform = frame.GetString(2);
    frame.Clear();
    Set<String> names;
    Localization::GetDownloadableLanguages(platform, notInstalledOnly, names);
    PushSymbolList(L, names);
    return frame.Results();
}

// Nothing happens unless the preferences are loaded and the set loads.
int luaLocalizationUpdateLanguages(lua_State* L) {
    ScriptCallFrame frame(L);
    const Handle<PropertySet> set = LuaGetPropertySetArg(L, 1);
    const Symbol key(frame.GetString(2));
    frame.Clear();
    // The set is asked for its object first, so that happens even when the preferences turn out
    // not to be loaded. Neither outcome is reported to the script.
    if (set.GetObject() && GameEngine::GetPreferences().GetObject())
        Localization::UpdateLanguages(set.GetObject(), key);
    return frame.Results();
}

int luaLocalizationGetAll(lua_State* L) {
    ScriptCallFrame frame(L);
    frame.Clear();
    lua_newtable(L);
    return frame.Results();
}

int luaLocalizationGetEnabled(lua_State* L) {
    ScriptCallFrame frame(L);
    // The language is taken as text here, not as a Symbol, and is not looked up among the known
    // languages. An unknown name therefore answers false or true by the preferences alone, never
    // nil.
    String name = frame.GetString(1);
    frame.Clear();
    // Only the argument is lowered, the stored names being compared as they are: "French" is
    // searched as "french" and matches an entry spelled just so.
    for (char& c : name)
        c = ToLowerAscii(c);
    PropertySet* prefs = GameEngine::GetPreferences().GetObject();
    const Set<String>* open = prefs ? prefs->GetKeyValue<Set<String>>(Symbol(kOpenLocalizationsKey), true) : nullptr;
    // Preferences that are not loaded and a key that is missing both leave open null, and the &&
    // then answers false without touching it.
    lua_pushboolean(L, open && open->find(name) != open->end());
    return frame.Results();
}

// The language's scripted property set as its handle's script object;
// nothing when the preferences are not loaded.
int luaLocalizationGetScriptedProperties(lua_State* L) {
    ScriptCallFrame frame(L);
    const Symbol language = ScriptManager::GetSymbolFromStack(L, 1);
    frame.Clear();
    const Handle<PropertySet> set = Localization::GetScriptedProperties(language);
    // An empty handle pushes nothing at all, not nil as the language getters do.
    if (!set.IsEmpty()) ScriptPushHandle(L, set);
    return frame.Results();
}

// This platform has no per-language switches.
int luaLocalizationNoEffect(lua_State* L) {
    ScriptCallFrame frame(L);
    frame.Clear();
    return frame.Results();
}

// The names are what scripts call, so renaming one breaks its callers, while the C++ functions may
// be renamed freely. Two names share luaLocalizationNoEffect, which keeps scripts that call them
// running.
constexpr ScriptFunctionBinding kBindings[] = {
    {"LocalizationGetAllInstalledLanguages", &luaLocalizationGetAllInstalledLanguages},
    {"LocalizationGetDisplayText", &luaLocalizationGetDisplayText},
    {"LocalizationGetLanguageStringName", &luaLocalizationGetLanguageStringName},
    {"LocalizationGetSyncFSLocation", &luaLocalizationGetSyncFSLocation},
    {"LocalizationGetAudioSyncFSLocation", &luaLocalizationGetAudioSyncFSLocation},
    {"LocalizationGetAudioSyncFSLocations", &luaLocalizationGetAudioSyncFSLocations},
    {"LocalizationGetAudioResourceSetName", &luaLocalizationGetAudioResourceSetName},
    {"LocalizationIsBidirectional", &luaLocalizationIsBidirectional},
    {"LocalizationSetInstalled", &luaLocalizationSetInstalled},
    {"LocalizationGetFlags", &luaLocalizationGetFlags},
    {"LocalizationGetTextVersionNumber", &luaLocalizationGetTextVersionNumber},
    {"LocalizationGetAudioVersionNumber", &luaLocalizationGetAudioVersionNumber},
    {"LocalizationGetSubgroupResourceSetName", &luaLocalizationGetSubgroupResourceSetName},
    {"LocalizationGetScriptedProperties", &luaLocalizationGetScriptedProperties},
    {"LocalizationUpdateLanguages", &luaLocalizationUpdateLanguages},
    {"LocalizationGetDownloadableLanguages", &luaLocalizationGetDownloadableLanguages},
    {"LocalizationGetAll", &luaLocalizationGetAll},
    {"LocalizationGetEnabled", &luaLocalizationGetEnabled},
    {"LocalizationSetEnabled", &luaLocalizationNoEffect},
    {"LocalizationClearAll", &luaLocalizationNoEffect},
};

}  // namespace

// The table has static storage, so its names and function pointers stay valid for the whole run of
// the program, long after this call returns.
void LuaLocalization::BindScriptFunctions() { LuaBindScriptFunctions(kBindings, "dialog"); }
