// The localization script functions from Lua: a known language's fields and
// maps, the unknown language's nil, the installed and downloadable lists in
// Symbol order, the installed switch, the language update from a property
// set, and the enabled test of the preferences.
#include <gtest/gtest.h>
#include <lauxlib.h>
#include <lua.h>

#include <string>
#include <vector>

#include "gameengine/dialog/base/dialognames.h"
#include "gameengine/meta/system/containers/set.h"
#include "dialog/languagescripttest.h"

namespace lualocalization_test {

// Checks the localization script functions against three registered languages that differ in the
// ways the functions distinguish. French has a resource set and a download location, german only
// the set and arabic only the location. The fixture creates the resource sets, then registers the
// languages, and the tests query or change that registry from Lua. No preferences are loaded at
// first, so a test can check the answer without them before it calls LoadPreferences. Results are
// compared as text, and lists of Symbols are turned back into names by the fixture's Names.
Localization::Language MakeLanguage(const char* name, const char* display, uint32_t flags) {
    Localization::Language language;
    language.mName = String(name);
    language.mDisplayText = String(display);
    language.mFlags = Flags(flags);
    return language;
}

class LuaLocalizationFunctions : public LanguageScriptTest {
protected:
    // The resource sets must exist before the languages are registered, because registration
    // settles the installed flag. French is registered with flags 0 and later reads 4.
    void SetUp() override {
        LanguageScriptTest::SetUp();
        for (const char* name : {"french", "german"}) {
            auto* set = new ResourcePatchSet();
            set->SetName(Symbol(name));
        }
        Localization::Language french = MakeLanguage("french", "Francais", 0);
        // The values differ from field to field, so a function that read the wrong field would
        // give a visibly wrong answer. The two version numbers, 7 and 9, are kept apart for the
        // same reason.
        french.mAudioResourceSetName = String("french_audio");
        french.mPlatformToSyncFSLocation[String("PC")] = String("sync/french");
        // This map goes from platform to subgroup to location, and only PC is filled. Music gets a
        // location here but no resource set name below, which gives a known subgroup with an empty
        // answer.
        french.mPlatformToSubgroupToAudioSyncFSLocation[String("PC")][String("voice")] = String("sync/fr_voice");
        french.mPlatformToSubgroupToAudioSyncFSLocation[String("PC")][String("music")] = String("sync/fr_music");
        french.mSubgroupToResourceSetName[String("voice")] = String("fr_voice_set");
        french.mVersionNumber = 7;
        french.mAudioVersionNumber = 9;
        Localization::RegisterLanguage(french);  // its set exists: installed
        // Two flags are set and no resource set exists, so the flags read 9 until a script adds
        // the installed flag.
        Localization::Language arabic =
            MakeLanguage("arabic", "Arabic", Localization::Language::eRightToLeft | Localization::Language::eBidirectional);
        // The location for PC is what puts a language on that platform's downloadable list. Arabic
        // and french have one; german does not.
        arabic.mPlatformToSyncFSLocation[String("PC")] = String("sync/arabic");
        Localization::RegisterLanguage(arabic);  // no set: not installed
        Localization::RegisterLanguage(MakeLanguage("german", "Deutsch", 0));
        // Puts a Symbol within reach of the Lua text, so that calls can be tried with a Symbol as
        // well as a string.
        ScriptManager::PushSymbol(L, Symbol("french"));
        lua_setglobal(L, "gFrench");
    }
    // The list's values (1..n) as the names of the Symbols they hold, in order.
    std::string Names(const std::string& call) {
        // The stack height is remembered so that both ways out restore it, whatever the call or
        // the loop left behind.
        const int top = lua_gettop(L);
        std::string out;
        // The tests run left to right and stop at the first failure, so the call runs only if it
        // compiled, and the table check looks at a real result. After a failure the error message
        // is on the stack and is dropped with the rest.
        if (luaL_loadstring(L, ("return " + call).c_str()) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK ||
            !lua_istable(L, -1)) {
            lua_settop(L, top);
            return "<not a table>";
        }
        for (int i = 1;; ++i) {
            lua_rawgeti(L, -1, i);
            // The first nil ends the list. It stays on the stack here and is removed by the final
            // lua_settop.
            if (lua_isnil(L, -1)) break;
            const Symbol value = ScriptManager::GetSymbolFromStack(L, lua_gettop(L));
            // A Symbol is named by comparing it with the four names these tests use; any other
            // value shows as "?", so an unexpected entry cannot go unnoticed.
            std::string name = "?";
            for (const char* known : {"arabic", "french", "german", "spanish"})
                if (value == Symbol(known)) name = known;
            // The comma goes before every name but the first. An empty list therefore gives an
            // empty string, which differs from the text for a failed call.
            out += (out.empty() ? "" : ",") + name;
            lua_pop(L, 1);
        }
        lua_settop(L, top);
        return out;
    }
};

TEST_F(LuaLocalizationFunctions, TheFieldsOfAKnownLanguageAndNilForAnUnknownOne) {
    // Two kinds of missing data are kept apart. A known language with an unlisted platform or
    // subgroup gives an empty string or an empty table, while an unknown language gives nil.
    // LocalizationGetAll answers an empty table even though three languages are registered.
    const struct {
        const char* call;
        const char* expected;
    } rows[] = {
        {"LocalizationGetDisplayText('french')", "Francais"},
        {"LocalizationGetDisplayText(gFrench)", "Francais"},
        {"LocalizationGetLanguageStringName('german')", "german"},
        {"LocalizationGetSyncFSLocation('french', 'PC')", "sync/french"},
        {"LocalizationGetSyncFSLocation('french', 'Mac')", ""},  // an unlisted platform: not nil
        {"LocalizationGetAudioSyncFSLocation('french', 'PC', 'voice')", "sync/fr_voice"},
        {"LocalizationGetAudioSyncFSLocation('french', 'PC', 'sfx')", ""},
        {"LocalizationGetAudioSyncFSLocation('french', 'Mac', 'voice')", ""},
        {"LocalizationGetAudioResourceSetName('french')", "french_audio"},
        {"LocalizationGetSubgroupResourceSetName('french', 'voice')", "fr_voice_set"},
        {"LocalizationGetSubgroupResourceSetName('french', 'music')", ""},
        {"LocalizationGetTextVersionNumber('french')", "7"},
        {"LocalizationGetAudioVersionNumber('french')", "9"},
        {"LocalizationGetFlags('french')", "4"},
        {"LocalizationGetFlags('arabic')", "9"},
        {"LocalizationIsBidirectional('arabic')", "true"},
        {"LocalizationIsBidirectional('french')", "false"},
        {"(function() local t = LocalizationGetAudioSyncFSLocations('french', 'PC') "
         "return t.voice .. ' ' .. t.music end)()",
         "sync/fr_voice sync/fr_music"},
        {"next(LocalizationGetAudioSyncFSLocations('french', 'Mac')) == nil", "true"},
        {"next(LocalizationGetAll()) == nil", "true"},
        // Unknown languages answer nil.
        {"LocalizationGetDisplayText('klingon')", "nil"},
        {"LocalizationGetLanguageStringName()", "nil"},
        {"LocalizationGetSyncFSLocation('klingon', 'PC')", "nil"},
        {"LocalizationGetAudioSyncFSLocation('klingon', 'PC', 'voice')", "nil"},
        {"LocalizationGetAudioSyncFSLocations('klingon', 'PC')", "nil"},
        {"LocalizationGetAudioResourceSetName('klingon')", "nil"},
        {"LocalizationGetSubgroupResourceSetName('klingon', 'voice')", "nil"},
        {"LocalizationIsBidirectional('klingon')", "nil"},
        {"LocalizationGetFlags('klingon')", "nil"},
        {"LocalizationGetTextVersionNumber('klingon')", "nil"},
        {"LocalizationGetAudioVersionNumber('klingon')", "nil"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Run1(std::string("return ") + row.call), row.expected) << row.call;
}

TEST_F(LuaLocalizationFunctions, InstalledAndDownloadableListsInSymbolOrder) {
    // Ordered by the Symbols' values, whatever the names' order.
    std::vector<std::string> installed = {"french", "german"};
    // Symbols do not compare alphabetically, so the expected order is worked out with the same
    // comparison instead of being written down.
    if (Symbol("german") < Symbol("french")) std::swap(installed[0], installed[1]);
    EXPECT_EQ(Names("LocalizationGetAllInstalledLanguages()"), installed[0] + "," + installed[1]);
    // The length operator agrees with the walk in Names: the list is numbered from 1 without gaps.
    EXPECT_EQ(Run1("return #LocalizationGetAllInstalledLanguages()"), "2");

    // Flagged without its resource set: still left out.
    Run("LocalizationSetInstalled('arabic', true)");
    // The installed flag is worth 4 and is added to the two arabic already has: 9 + 4 = 13.
    EXPECT_EQ(Run1("return LocalizationGetFlags('arabic')"), "13");
    // The list needs both the flag and a resource set. Arabic now has the flag alone and stays
    // out.
    EXPECT_EQ(Run1("return #LocalizationGetAllInstalledLanguages()"), "2");
    // The opposite case: german keeps its resource set but loses the flag, and so leaves the list.
    Run("LocalizationSetInstalled('german', false) LocalizationSetInstalled('klingon', true)");
    EXPECT_EQ(Names("LocalizationGetAllInstalledLanguages()"), "french");
    // Setting the flag of an unknown language must not create an entry for it.
    EXPECT_EQ(Localization::FindLanguage(Symbol("klingon")), nullptr);

    std::vector<std::string> downloadable = {"arabic", "french"};
    if (Symbol("french") < Symbol("arabic")) std::swap(downloadable[0], downloadable[1]);
    // The first argument limits the list to languages not flagged as installed. At this point
    // french has 4 and arabic 13, so true leaves nothing, while false lists both. A platform
    // without locations, or no platform at all, gives an empty list.
    const struct {
        const char* call;
        std::string expected;
    } rows[] = {
        {"LocalizationGetDownloadableLanguages(false, 'PC')", downloadable[0] + "," + downloadable[1]},
        {"LocalizationGetDownloadableLanguages(true, 'PC')", ""},  // both flagged installed now
        {"LocalizationGetDownloadableLanguages(false, 'Mac')", ""},
        {"LocalizationGetDownloadableLanguages()", ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Names(row.call), row.expected) << row.call;
    // With the flag gone arabic is listed again, so here the flag decides.
    Run("LocalizationSetInstalled('arabic', false)");
    EXPECT_EQ(Names("LocalizationGetDownloadableLanguages(true, 'PC')"), "arabic");
    // "(none)" stands for a call that returns no value at all, which is different from one that
    // returns nil.
    EXPECT_EQ(Run1("return LocalizationSetInstalled('arabic')"), "(none)");
}

TEST_F(LuaLocalizationFunctions, UpdateRegistersTheSetsLanguagesOnlyWithPreferences) {
    PropertySet source;
    Map<Symbol, Localization::Language> languages;
    // Marked as installed in the source although no resource set is named spanish. The update must
    // not take that flag over, and the flags read 0 afterwards.
    Localization::Language spanish = MakeLanguage("spanish", "Espanol", Localization::Language::eInstalled);
    languages[Symbol("spanish")] = spanish;
    // The key has to match the second argument of the script calls below.
    source.SetKeyValue(Symbol("Known Languages"), languages);
    // Stored with its extension, while the scripts ask for plain 'languages'.
    StoreSet("languages.prop", source);

    Run("LocalizationUpdateLanguages('languages', 'Known Languages')");
    EXPECT_EQ(Run1("return LocalizationGetDisplayText('spanish')"), "nil") << "no preferences: nothing";

    // The same call as above has an effect only from here on. The set that does not load is tried
    // first, while spanish is still unknown and a wrong registration would show.
    PropertySet* prefs = LoadPreferences();
    ASSERT_NE(prefs, nullptr);
    Run("LocalizationUpdateLanguages('missing', 'Known Languages')");
    EXPECT_EQ(Run1("return LocalizationGetDisplayText('spanish')"), "nil") << "the set does not load";
    Run("LocalizationUpdateLanguages('languages', 'Known Languages')");
    EXPECT_EQ(Run1("return LocalizationGetDisplayText('spanish')"), "Espanol");
    EXPECT_EQ(Run1("return LocalizationGetFlags('spanish')"), "0") << "no resource set: not installed";
    // The update writes the whole registry to the preferences, not just the new language: the
    // three languages the fixture registered before any preferences were loaded are there as well.
    const auto* registered = prefs->GetKeyValue<Map<Symbol, Localization::Language>>(
        Symbol(DialogNames::kRegisteredLanguagesKey), false);
    ASSERT_NE(registered, nullptr);
    for (const char* name : {"spanish", "french", "arabic", "german"})
        EXPECT_EQ(registered->count(Symbol(name)), 1u) << name;
}

TEST_F(LuaLocalizationFunctions, EnabledReadsTheOpenLocalizationsOfThePreferences) {
    EXPECT_EQ(Run1("return LocalizationGetEnabled('french')"), "false") << "no preferences";
    PropertySet* prefs = LoadPreferences();
    ASSERT_NE(prefs, nullptr);
    EXPECT_EQ(Run1("return LocalizationGetEnabled('french')"), "false") << "no key";
    // The case of the asked name does not matter, so 'French' finds the stored "french". The case
    // of the stored text does, so 'Deutsch' answers false although the set holds that very text.
    // German is false because only its display text is stored, not its name.
    Set<String> open;
    open.insert(String("french"));
    open.insert(String("Deutsch"));
    prefs->SetKeyValue(Symbol("Open Localizations"), open);
    const struct {
        const char* call;
        const char* expected;
    } rows[] = {
        {"LocalizationGetEnabled('French')", "true"},
        {"LocalizationGetEnabled('french')", "true"},
        {"LocalizationGetEnabled('german')", "false"},
        {"LocalizationGetEnabled('Deutsch')", "false"},  // the stored text is compared exactly
        {"LocalizationGetEnabled()", "false"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Run1(std::string("return ") + row.call), row.expected) << row.call;
    // Replaces the set under the same key with a plain string. The type is checked, so the
    // matching text does not count.
    prefs->SetKeyValue(Symbol("Open Localizations"), String("french"));
    EXPECT_EQ(Run1("return LocalizationGetEnabled('french')"), "false") << "not a set of strings";

    // The switches of other platforms change nothing.
    Run("LocalizationSetEnabled('german', true) LocalizationClearAll()");
    // French is still registered with its installed flag after LocalizationClearAll, and enabling
    // german has not opened french.
    EXPECT_EQ(Run1("return LocalizationGetFlags('french')"), "4");
    EXPECT_EQ(Run1("return LocalizationGetEnabled('french')"), "false");
}

TEST_F(LuaLocalizationFunctions, ScriptedPropertiesAreALanguagesOwnSetOnlyWithPreferences) {
    // The count of results is 0, so the function returns nothing here rather than nil.
    EXPECT_EQ(Run1("return select('#', LocalizationGetScriptedProperties('french'))"), "0") << "no preferences";
    // The parent set is stored before the first successful call, so that the language's set can
    // find it. Its one value serves as a marker for the inheritance check.
    PropertySet parent;
    parent.SetKeyValue(Symbol("Inherited"), 5);
    StoreSet(DialogNames::kScriptedLanguageParentName, parent);
    PropertySet* prefs = LoadPreferences();
    ASSERT_NE(prefs, nullptr);
    EXPECT_EQ(Run1("return type(LocalizationGetScriptedProperties('french'))"), "table");
    // The same set every time, one per language, kept in the preferences'
    // map, with the fixed parent.
    EXPECT_EQ(Run1("return LocalizationGetScriptedProperties('french') == LocalizationGetScriptedProperties(gFrench)"),
              "true");
    // Each language has a set of its own, so a property set for french does not appear in german's
    // own set.
    EXPECT_EQ(Run1("return LocalizationGetScriptedProperties('french') ~= LocalizationGetScriptedProperties('german')"),
              "true");
    // The sets are reached through a map kept in the preferences, with one handle per language
    // under the language's Symbol.
    PropertySet* map = prefs->GetKeyPropertySetValue(Symbol(DialogNames::kScriptedLanguagePropsKey), false);
    ASSERT_NE(map, nullptr);
    const Handle<PropertySet>* french = map->GetKeyValue<Handle<PropertySet>>(Symbol("french"), false);
    ASSERT_NE(french, nullptr);
    ASSERT_NE(french->GetObject(), nullptr);
    // Nothing wrote this value to french's own set, so reading 5 shows that the lookup went on to
    // the parent.
    EXPECT_EQ(*french->GetObject()->GetKeyValue<int32_t>(Symbol("Inherited")), 5) << "through the fixed parent";
    // The C++ function gives the same object that the script calls caused to be stored, not a
    // copy.
    EXPECT_EQ(Localization::GetScriptedProperties(Symbol("french")).GetObject(), french->GetObject());
    EXPECT_FALSE(Localization::GetScriptedProperties(Symbol("unknown language")).IsEmpty())
        << "a language the registry does not know still gets a set";
}

}  // namespace lualocalization_test
