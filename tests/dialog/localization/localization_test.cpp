// Languages and the localization registry: the built-in index table, the
// registered languages, the choice of the game language, the localization
// flags and the language word a database computes from them.
#include "gameengine/dialog/localization/localization.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gameengine/app/services/enginesteps.h"
#include "gameengine/app/prompts/scriptprompts.h"
#include "gameengine/core/log/log.h"
#include "gameengine/dialog/engine/dialogengine.h"
#include "gameengine/dialog/base/dialoghooks.h"
#include "gameengine/dialog/base/dialognames.h"
#include "gameengine/dialog/language/languagedb.h"
#include "gameengine/resource/base/enginepreferences.h"
#include "gameengine/resource/tree/resourcepatchset.h"
#include "scene/scenetest.h"

namespace localization_test {

// These stand at file scope because the hooks are lambdas without captures and cannot reach the
// fixture. SetUp points gPrefs at the fixture's own set and empties both lists; TearDown puts
// gPrefs back to null after the preference source is gone.
PropertySet* gPrefs = nullptr;
std::vector<std::string> gLogLines;
std::vector<std::string> gCurrentDatabases;

void Record(const char*, const char* line, void*) { gLogLines.push_back(line); }
// The log keeps the address of the sink, so the object has static lifetime. Only the test that
// reads gLogLines installs it, and TearDown takes it out for all of them.
const EngineLogSink kSink{&Record, nullptr};

class Languages : public SceneTest {
protected:
    // The preference source is set before a test can touch Localization, so the keys a test writes
    // into prefs are the ones Localization reads. LocalizeInfo asks for an index through a
    // function pointer; here it gets the lookup that knows registered languages only, not the
    // built-in table.
    void SetUp() override {
        SceneTest::SetUp();
        gPrefs = &prefs;
        EnginePreferences::SetSource([] { return gPrefs; });
        gLogLines.clear();
        gCurrentDatabases.clear();
        Localization::SetCurrentDatabaseHook(
            [](const String& name) { gCurrentDatabases.push_back(name.c_str()); });
        LocalizeInfo::SetLanguageIndexLookup(&Localization::GetRegisteredLanguageIndex);
    }
    // Localization shuts down while the preference source still answers, and the source goes
    // before prefs does, because prefs is a member of this fixture. Everything set here is
    // process-wide, so whatever stayed behind would reach the next test.
    void TearDown() override {
        Localization::SetCurrentDatabaseHook(nullptr);
        Localization::SetPreferredDatabaseNameHook(nullptr);
        LocalizeInfo::SetLanguageIndexLookup(nullptr);
        Localization::Shutdown();
        DialogServices::SetHooks(DialogHooks());
        SetEngineLogSink(nullptr);
        ResourcePatchSet::DestroyAll();
        EnginePreferences::SetSource(nullptr);
        gPrefs = nullptr;
        SceneTest::TearDown();
    }
    // No pointer is kept to the new set: it is found by name later and goes with
    // ResourcePatchSet::DestroyAll in TearDown. A set made with enabled false still exists under
    // its name, a difference the tests of installed languages depend on.
    static void MakeSet(const char* name, bool enabled) {
        auto* set = new ResourcePatchSet();
        set->SetName(Symbol(name));
        if (enabled) set->GetFlags() |= ResourcePatchSet::eResourceSetEnabled;
    }
    // Both maps are filled from the same pairs, since the registry is searched by name and by
    // number. A pair such as {"remaster", 3} gives "remaster" to 3 and 3 to "remaster"; two names
    // sharing a number would leave only the later one in the reverse map.
    void StoreMasterRegistry(std::vector<std::pair<const char*, int32_t>> flags) {
        LocalizationRegistry registry;
        for (auto& [name, number] : flags) {
            registry.mFlagIndexMap[Symbol(name)] = number;
            registry.mFlagIndexMapReverse[number] = Symbol(name);
        }
        WriteFile(LocalizationRegistry::kMasterName,
                  scenetest::FileOfObject(&registry, GetMetaClassDescription<LocalizationRegistry>(), false));
    }
    String GameLanguagePreference() {
        const String* value = prefs.GetKeyValue<String>(DialogNames::kGameLanguageKey, false);
        return value ? *value : String("<none>");
    }

    // gtest builds a new fixture object for each test, so every test starts with an empty set and
    // without a registry version.
    PropertySet prefs;
};

TEST_F(Languages, TheBuiltInTableIsCaseBlindAndKnowsSeventeenLanguages) {
    // The start value of -1 is no index of the table, so the failed lookup of "klingon" below
    // shows that a miss leaves the output alone. It is set again before that lookup because the
    // first one has put 15 there.
    int32_t index = -1;
    EXPECT_TRUE(Localization::GetLegacyLanguageIndex(Symbol("TRADITIONAL_CHINESE"), index));
    EXPECT_EQ(index, 15);
    index = -1;
    EXPECT_FALSE(Localization::GetLegacyLanguageIndex(Symbol("klingon"), index));
    EXPECT_EQ(index, -1);
    Symbol name("unchanged");
    // The table runs from 1 to 17, so 0 and 18 are the nearest numbers outside it. Both misses
    // must keep the caller's symbol; 17 is the last entry and does replace it.
    EXPECT_FALSE(Localization::GetLegacyLanguageSymbol(0, name));
    EXPECT_FALSE(Localization::GetLegacyLanguageSymbol(18, name));
    EXPECT_EQ(name, Symbol("unchanged"));
    EXPECT_TRUE(Localization::GetLegacyLanguageSymbol(17, name));
    EXPECT_EQ(name, Symbol("arabic"));
    EXPECT_TRUE(Localization::IsFixedLanguageSymbol(Symbol("English")));
    EXPECT_FALSE(Localization::IsFixedLanguageSymbol(Symbol("remaster")));
}

TEST_F(Languages, ARegisteredLanguageTakesItsIndexFromTheTableOnlyBelowVersionThree) {
    // No index is given and prefs holds no registry version, so registration looks the name up in
    // the built-in table and finds 10. No resource set called "spanish" exists here, and the
    // installed flag stays clear.
    Localization::Language spanish;
    spanish.mName = String("spanish");
    Localization::RegisterLanguage(spanish);
    ASSERT_NE(Localization::FindLanguage(Symbol("spanish")), nullptr);
    EXPECT_EQ(Localization::FindLanguage(Symbol("spanish"))->mIndex, 10u);
    EXPECT_FALSE(
        Localization::FindLanguage(Symbol("spanish"))->mFlags.Test(Localization::Language::eInstalled));
    Symbol byIndex;
    EXPECT_TRUE(Localization::GetLanguageName(10, byIndex));
    EXPECT_EQ(byIndex, Symbol("spanish"));

    // The version changes after spanish is registered and before dutch is. Spanish keeps the 10 it
    // already has, while dutch is stored with 0, and an index of 0 counts as none:
    // GetLanguageIndex then reports failure for it.
    prefs.SetKeyValue<uint32_t>(Symbol(DialogNames::kRegistryVersionKey), 3u);
    Localization::Language dutch;
    dutch.mName = String("dutch");
    Localization::RegisterLanguage(dutch);
    EXPECT_EQ(Localization::FindLanguage(Symbol("dutch"))->mIndex, 0u);
    int32_t index = 0;
    EXPECT_FALSE(Localization::GetLanguageIndex(Symbol("dutch"), index));
    EXPECT_FALSE(Localization::GetLanguageIndex(Symbol("german"), index));  // the table no longer stands in
    EXPECT_TRUE(Localization::GetLanguageIndex(Symbol("spanish"), index));
    EXPECT_EQ(index, 10);
}

// The registry's languages by index hold their records counted: one count
// per index entry, kept when the language registers again under its index,
// one more for a second index; the flags and names by index read the
// record itself.
TEST_F(Languages, TheLanguagesByIndexCountTheRecordsTheyPointAt) {
    Localization::Language czech;
    czech.mName = String("czech");
    czech.mFlags.Set(Localization::Language::eRightToLeft);
    Localization::RegisterLanguage(czech);
    // The pointer leads to the registry's own record. Registering the same name again updates that
    // record in place, which is why the second lookup must give the same address and the count
    // must stay at 1.
    Localization::Language* stored = Localization::FindLanguage(Symbol("czech"));
    ASSERT_NE(stored, nullptr);
    ASSERT_EQ(stored->mIndex, 9u);
    EXPECT_EQ(stored->mRefCount.value.load(), 1);
    Localization::RegisterLanguage(czech);
    EXPECT_EQ(Localization::FindLanguage(Symbol("czech")), stored);
    EXPECT_EQ(stored->mRefCount.value.load(), 1);
    EXPECT_TRUE(Localization::IsLanguageRightToLeft(9));
    EXPECT_FALSE(Localization::IsLanguageBidirectional(9));
    // No language is registered under 8, and the query answers false rather than failing.
    EXPECT_FALSE(Localization::IsLanguageRightToLeft(8));

    czech.mIndex = 40;  // a second index for the same record
    Localization::RegisterLanguage(czech);
    EXPECT_EQ(stored->mRefCount.value.load(), 2);
    // The entry under 9 is not removed when the record gets 40 as well, so both numbers lead to
    // the one record. That makes the count 2: one for each entry.
    for (uint32_t index : {9u, 40u}) {
        Symbol name;
        EXPECT_TRUE(Localization::GetLanguageName(index, name)) << index;
        EXPECT_EQ(name, Symbol("czech")) << index;
    }
    // The pointer in stored is not followed after this call, because the registry has let go of
    // the record; only lookups by name and by index are made from here on.
    Localization::Shutdown();
    EXPECT_EQ(Localization::FindLanguage(Symbol("czech")), nullptr);
    Symbol name("unchanged");
    EXPECT_FALSE(Localization::GetLanguageName(40, name));
}

// The dialog area's start-up slots: "32" registers the languages, the
// shutdown's "21" (shared with the scenes' agent modules) forgets them and
// the game language, so a restart registers them anew.
TEST_F(Languages, TheEngineStepsRegisterTheLanguagesAndShutdownForgetsThem) {
    // Install has to come first, as it puts the dialog area's steps into the slots that CallSlot
    // runs.
    DialogEngine::Install();
    EngineSteps::CallSlot(ePhase_Initialize, "32");
    ASSERT_NE(Localization::FindLanguage(Symbol("english")), nullptr);
    // English can be chosen without a resource set of its own, so this choice holds and gives the
    // shutdown slot a game language to forget.
    Localization::SetGameLanguage(String("english"));
    EXPECT_EQ(Localization::GetGameLanguageSymbol(), Symbol("english"));
    EngineSteps::CallSlot(ePhase_Shutdown, "21");
    EXPECT_EQ(Localization::FindLanguage(Symbol("english")), nullptr);
    EXPECT_TRUE(Localization::GetGameLanguageSymbol().IsEmpty());
    EngineSteps::CallSlot(ePhase_Initialize, "32");
    EXPECT_NE(Localization::FindLanguage(Symbol("english")), nullptr);
}

TEST_F(Languages, TheGameLanguageFallsBackToEnglishWithoutItsResourceSet) {
    Localization::Initialize();                       // the built-in languages, english among them
    Localization::SetGameLanguage(String("german"));  // no resource set "german"
    EXPECT_EQ(Localization::GetGameLanguageSymbol(), Symbol("english"));
    EXPECT_EQ(GameLanguagePreference(), "english");
    // A failed choice while english is the game language still writes the
    // preference and points the database again.
    prefs.SetKeyValue<String>(DialogNames::kGameLanguageKey, String("klingon"));
    // "klingon" is not registered at all, while "german" above was registered but had no set. Both
    // failures end the same way: english is chosen, the preference is overwritten and the database
    // hook is called, which gives the second "english" in the list.
    Localization::ApplyPreferredLanguage();
    EXPECT_EQ(Localization::GetGameLanguageSymbol(), Symbol("english"));
    EXPECT_EQ(GameLanguagePreference(), "english");
    EXPECT_EQ(gCurrentDatabases, (std::vector<std::string>{"english", "english"}));
    // english keeps "Installed" without a resource set of its own.
    Localization::Language* english = Localization::FindLanguage(Symbol("english"));
    ASSERT_NE(english, nullptr);
    // The flag is set by hand, then the stored record is passed to its own registration, so the
    // source and the destination are one object. Registration must neither lose the flag nor clear
    // it for want of a resource set.
    Localization::SetInstalled(Symbol("english"), true);
    Localization::RegisterLanguage(*english);
    EXPECT_TRUE(
        Localization::FindLanguage(Symbol("english"))->mFlags.Test(Localization::Language::eInstalled));

    MakeSet("german", true);
    // The generation is read before the change, because only its growth is checked and not its
    // value. With the enabled set now present the choice succeeds, and although the argument is
    // written "German", the database hook receives the registered spelling "german".
    const uint32_t generation = Localization::GetLanguageGeneration();
    Localization::SetGameLanguage(String("German"));
    EXPECT_EQ(Localization::GetGameLanguageSymbol(), Symbol("german"));
    EXPECT_EQ(GameLanguagePreference(), "german");
    EXPECT_GT(Localization::GetLanguageGeneration(), generation);
    EXPECT_EQ(gCurrentDatabases, (std::vector<std::string>{"english", "english", "german"}));
    // Choosing it again changes nothing.
    Localization::SetGameLanguage(String("german"));
    // Still three entries: choosing the language that is already the game language does not call
    // the database hook again, unlike the fallback to english above.
    EXPECT_EQ(gCurrentDatabases.size(), 3u);
}

// Sixteen language names are refused with the message; "arabic", the one
// built-in name outside them, is a flag like any other. A named flag whose
// number lies outside the word is granted and leaves the word untouched.
TEST_F(Languages, SixteenLanguagesAreNeverFlagsAndANamedFlagOutsideTheWordLeavesItUntouched) {
    SetEngineLogSink(&kSink);
    // A flag number n stands for bit 8 + n, above the language byte. So remaster is bit 11 and
    // arabic bit 13, while wide would be bit 32, just past the end of the 32-bit word. French has
    // a number here too, which shows that it is refused for its name and not for being unknown.
    StoreMasterRegistry({{"remaster", 3}, {"wide", 24}, {"arabic", 5}, {"french", 6}});
    LocalizeInfo info;
    EXPECT_FALSE(Localization::SetLocalizationFlag(info, Symbol("french"), true, nullptr));
    ASSERT_EQ(gLogLines.size(), 1u);
    EXPECT_EQ(gLogLines[0], Localization::kFlagRefusedMessage);
    // Walks the whole table by index and counts the refused names: 16 of 17, with arabic as the
    // one left over.
    int32_t refused = 0;
    for (uint32_t index = 1; index <= 17; ++index) {
        Symbol name;
        ASSERT_TRUE(Localization::GetLegacyLanguageSymbol(index, name));
        if (Localization::IsFixedLanguageSymbol(name)) ++refused;
    }
    EXPECT_EQ(refused, 16);
    EXPECT_FALSE(Localization::IsFixedLanguageSymbol(Symbol("arabic")));
    EXPECT_TRUE(Localization::SetLocalizationFlag(info, Symbol("remaster"), true, nullptr));
    EXPECT_EQ(info.GetWord(), 1u << 11);
    // True means that the registry knows the name, not that a bit was set. With number 24 the call
    // succeeds and the word stays at bit 11 alone.
    EXPECT_TRUE(Localization::SetLocalizationFlag(info, Symbol("wide"), true, nullptr));
    EXPECT_EQ(info.GetWord(), 1u << 11);
    // A name without a number fails without a message. The log therefore still holds one line at
    // the end, the one written for "french".
    EXPECT_FALSE(Localization::SetLocalizationFlag(info, Symbol("unnamed"), true, nullptr));
    EXPECT_TRUE(Localization::SetLocalizationFlag(info, Symbol("arabic"), true, nullptr));
    EXPECT_EQ(info.GetWord(), (1u << 11) | (1u << 13));
    EXPECT_EQ(gLogLines.size(), 1u);
}

TEST_F(Languages, ADatabaseRecomputesItsWordWhenTheGameLanguageChanges) {
    // The word is built from the game language and the flags only while this hook answers true.
    // Putting back empty hooks further down switches the same call to the other path.
    DialogHooks hooks;
    hooks.mpIsDlg20SystemEnabled = [] { return true; };
    DialogServices::SetHooks(hooks);
    StoreMasterRegistry({{"remaster", 3}});
    MakeSet("remaster", true);
    MakeSet("german", true);
    MakeSet("french", true);  // a language's set is never a flag
    Localization::Initialize();
    Localization::SetGameLanguage(String("english"));

    LanguageDB db;
    // The reference stays good for the whole test because no other entry is added to the map after
    // it is taken.
    LanguageRes& line = db.mLanguageResources[1];
    LanguageResLocal german, english;
    german.mText = String("Hallo");
    german.mLocalInfo = LocalizeInfo(2);
    english.mText = String("Hello");
    english.mLocalInfo = LocalizeInfo(1);
    // German goes in first on purpose. "Hello" can then only come from a real match on index 1,
    // and the "Hallo" at the end shows the fallback to the first variant.
    line.mLocalData.PushBack(german);
    line.mLocalData.PushBack(english);
    // The word is 1 for english plus bit 11 for remaster, or 0x801. The enabled sets of german and
    // french add no bit of their own.
    EXPECT_EQ(db.GetLocalizeInfo().GetWord(), 1u | (1u << 11));
    EXPECT_EQ(line.GetText(db.GetLocalizeInfo(), false), "Hello");
    Localization::SetGameLanguage(String("german"));
    // Nothing was called on the database in between: GetLocalizeInfo itself takes up the new game
    // language. The language byte goes from 1 to 2 and the remaster bit stays.
    EXPECT_EQ(db.GetLocalizeInfo().GetWord(), 2u | (1u << 11));
    EXPECT_EQ(line.GetText(db.GetLocalizeInfo(), false), "Hallo");

    // Without the dialog-graph system the word is the preferred database
    // name's language: a name with its extension is no language, so the
    // first variant answers.
    DialogServices::SetHooks(DialogHooks());
    Localization::SetPreferredDatabaseNameHook([] { return String("english.langdb"); });
    // The word starts with bits in both fields, so the 0 below shows that the computation replaces
    // the old content even when it finds no language.
    LocalizeInfo legacy(0x1234);
    Localization::ComputeLocalizeInfo(legacy, nullptr);
    EXPECT_EQ(legacy.GetWord(), 0u);
    // A language byte of 0 equals neither 2 nor 1, both variants score 0, and the first one
    // pushed, the german, is taken.
    EXPECT_EQ(line.GetText(legacy, false), "Hallo");
}

}  // namespace localization_test

namespace localization_test {

TEST_F(Languages, AWordConvertedFromANameTakesOnlyARegisteredIndexAndElseOne) {
    struct Case {
        const char* name;
        uint32_t word;
    };
    // "spanish" is in the built-in table but not registered: it takes 1 like
    // an unknown name; the registered "czech" takes its own index.
    Localization::Language czech;
    czech.mName = String("czech");
    Localization::RegisterLanguage(czech);
    ASSERT_NE(Localization::FindLanguage(Symbol("czech")), nullptr);
    const uint32_t czechIndex = Localization::FindLanguage(Symbol("czech"))->mIndex;
    // Unknown names turn into 1, so the czech row proves something only if its own index is a
    // different number.
    ASSERT_GT(czechIndex, 1u);
    ASSERT_EQ(Localization::FindLanguage(Symbol("spanish")), nullptr);
    const Case cases[] = {{"spanish", 1}, {"klingon", 1}, {"", 1}, {"czech", czechIndex}};
    for (const Case& c : cases) {
        // The word starts with eight flags set and no language. A result of exactly 1 shows that
        // the conversion replaces the whole word and does not merely fill in the language byte.
        LocalizeInfo info(0xFF00);
        // The empty row uses a default-constructed symbol. The request below only points at
        // source, so source has to outlive the operation.
        const Symbol source = c.name[0] ? Symbol(c.name) : Symbol();
        ConvertFromRequest request;
        request.mpSource = &source;
        request.mpSourceType = GetMetaClassDescription<Symbol>();
        EXPECT_EQ(Meta::PerformOperation(&info, GetMetaClassDescription<LocalizeInfo>(), nullptr,
                                         MetaOperation_ConvertFrom, &request),
                  eMetaOp_Succeed);
        EXPECT_EQ(info.GetWord(), c.word) << c.name;
    }
    // A registered language whose index does not fit the byte leaves the word 0.
    LocalizeInfo::SetLanguageIndexLookup([](Symbol, int32_t& index) {
        index = 300;
        return true;
    });
    {
        LocalizeInfo wide(0xFF00);
        const Symbol source("spanish");
        ConvertFromRequest request;
        request.mpSource = &source;
        request.mpSourceType = GetMetaClassDescription<Symbol>();
        EXPECT_EQ(Meta::PerformOperation(&wide, GetMetaClassDescription<LocalizeInfo>(), nullptr,
                                         MetaOperation_ConvertFrom, &request),
                  eMetaOp_Succeed);
        EXPECT_EQ(wide.GetWord(), 0u);
    }
    // The real lookup has to return before the checks below, as the stub would answer 300 for
    // "czech" as well.
    LocalizeInfo::SetLanguageIndexLookup(&Localization::GetRegisteredLanguageIndex);
    // The word holds flags 0x300 and language 5. Unlike the conversion above, a failed SetLanguage
    // keeps it whole. The preference "czech" then replaces only the low byte with 9, which turns
    // 0x305 into 0x309.
    LocalizeInfo info(0x305);
    EXPECT_FALSE(info.SetLanguage(Symbol()));
    EXPECT_FALSE(info.SetLanguage(Symbol("klingon")));
    EXPECT_EQ(info.GetWord(), 0x305u);
    prefs.SetKeyValue<String>(DialogNames::kGameLanguageKey, String("czech"));
    EXPECT_TRUE(info.SetLanguageFromPreferences());
    EXPECT_EQ(info.GetWord(), 0x309u);
}

}  // namespace localization_test

namespace localization_test {

TEST_F(Languages, TheProjectFileTakesTheLanguageOrEnglish) {
    PropertySet empty;
    // The file starts out without keys, so the values found below were written by
    // WriteProjectLanguage.
    StoreSet(DialogNames::kProjectLanguageFile, empty);
    // The order matters: the second pass finds "german" in the file from the first, so the empty
    // name must actively write "english" over it and not just leave the keys alone.
    for (const char* language : {"german", ""}) {
        Localization::WriteProjectLanguage(String(language));
        Handle<PropertySet> file{String(DialogNames::kProjectLanguageFile)};
        ASSERT_NE(file.GetObject(), nullptr);
        // One call has to keep all three keys in step, the game language and both text languages.
        for (Symbol key : {DialogNames::kGameLanguageKey, Symbol(DialogNames::kProjectTextLanguageKeys[0]),
                           Symbol(DialogNames::kProjectTextLanguageKeys[1])}) {
            const String* value = file->GetKeyValue<String>(key, false);
            ASSERT_NE(value, nullptr) << key.AsDebugString();
            EXPECT_EQ(*value, language[0] ? language : "english") << key.AsDebugString();
        }
    }
}

}  // namespace localization_test

namespace localization_test {

TEST_F(Languages, InstalledAndDownloadableLanguagesFollowTheirSetsAndLocations) {
    // Three situations are set up: french has a disabled set, italian an enabled one, and german
    // none at all. Only french and german get a location for "PC" below.
    MakeSet("french", false);
    MakeSet("italian", true);
    Localization::Initialize();
    Localization::Language* french = Localization::FindLanguage(Symbol("french"));
    ASSERT_NE(french, nullptr);
    french->mPlatformToSyncFSLocation[String("PC")] = String("sync/french");
    Localization::FindLanguage(Symbol("german"))->mPlatformToSyncFSLocation[String("PC")] =
        String("sync/german");

    Set<String> installed, downloadable, missing;
    // A set counts as installed whether it is enabled or not, so french is listed. English is
    // registered but has no set here and does not appear.
    Localization::GetAllInstalledLanguages(installed);
    EXPECT_EQ(installed, (Set<String>{String("french"), String("italian")}));
    // With true, a language that has a location but is already installed is left out, so german
    // remains and french does not.
    Localization::GetDownloadableLanguages(String("PC"), true, downloadable);
    EXPECT_EQ(downloadable, (Set<String>{String("german")}));
    Localization::GetDownloadableLanguages(String("PC"), false, missing);
    EXPECT_EQ(missing.size(), 2u);

    // "french" sorts first by symbol or not: only the enabled set counts.
    Localization::SelectFirstInstalledLanguage();
    EXPECT_EQ(Localization::GetGameLanguageSymbol(), Symbol("italian"));

    // The registered languages are written into the preferences as one map. Its 17 entries are the
    // whole built-in table, not just the installed languages.
    Localization::UpdateLanguages(nullptr, Symbol());
    const auto* stored = prefs.GetKeyValue<Map<Symbol, Localization::Language>>(
        Symbol(DialogNames::kRegisteredLanguagesKey), false);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->size(), 17u);
    EXPECT_EQ(Localization::ReorderIfBidirectional(String("abc")), "abc");
}

TEST_F(Languages, TextIsPutIntoDrawingOrderOnlyForABidirectionalGameLanguage) {
    // Hebrew alef, bet, gimel and a number, stored in reading order.
    const String logical("\xD7\x90\xD7\x91\xD7\x92 (12)");
    const String visual("(12) \xD7\x92\xD7\x91\xD7\x90");
    Localization::Initialize();
    EXPECT_EQ(Localization::ReorderIfBidirectional(logical), logical) << "english is not bidirectional";

    Localization::Language hebrew;
    hebrew.mName = String("hebrew");
    hebrew.mDisplayText = hebrew.mName;
    // The index is given by hand and is the first one past the 17 of the built-in table, so it
    // takes no other language's place.
    hebrew.mIndex = 18;
    hebrew.mFlags.Set(Localization::Language::eRightToLeft);
    Localization::RegisterLanguage(hebrew);
    // Without an enabled set the choice below would fall back to english, and the checks after it
    // would pass or fail for the wrong language. The assertion on the game language guards against
    // that.
    MakeSet("hebrew", true);
    Localization::SetGameLanguage(String("hebrew"));
    ASSERT_EQ(Localization::GetGameLanguageSymbol(), Symbol("hebrew"));
    EXPECT_EQ(Localization::ReorderIfBidirectional(logical), logical)
        << "right to left alone does not reorder";

    // Hebrew is already the game language when it is registered again. The new flag takes effect
    // without choosing the language a second time.
    hebrew.mFlags.Set(Localization::Language::eBidirectional);
    Localization::RegisterLanguage(hebrew);
    EXPECT_TRUE(Localization::IsGameLanguageBidirectional());
    EXPECT_EQ(std::string(Localization::ReorderIfBidirectional(logical).c_str()),
              std::string(visual.c_str()));
}

TEST_F(Languages, PromptTextIsReversedByCharacterForARightToLeftGameLanguage) {
    // The reversal moves whole UTF-8 characters: the four bytes of the emoji and the two of the
    // accented letter keep their inner order. The last row splits its literal because a hex escape
    // runs on through every hex digit, and the letter a would become part of it.
    const struct {
        const char* text;
        const char* reversed;
    } kCases[] = {
        {"", ""},
        {"a", "a"},
        {"abc", "cba"},
        {"\xD7\x90\xD7\x91 1", "1 \xD7\x91\xD7\x90"},
        {"\xF0\x9F\x98\x80x\xC3\xA9", "\xC3\xA9x\xF0\x9F\x98\x80"},
        {"\x80\x80"
         "a",
         "a\x80\x80"},  // stray continuation bytes stay together
    };
    // The comparison goes through std::string, so it is made on the raw bytes and shows the order
    // inside each character too.
    for (const auto& c : kCases)
        EXPECT_EQ(std::string(Localization::ReverseUtf8Characters(String(c.text)).c_str()), c.reversed)
            << c.text;

    // The hook dialog gives the script prompts.
    DialogEngine::Install();
    Localization::Initialize();
    String text("abc");
    ScriptPrompts::PrepareTextForReadingDirection(text);
    EXPECT_EQ(text, String("abc")) << "english reads left to right";
    Localization::Language hebrew;
    hebrew.mName = String("hebrew");
    hebrew.mDisplayText = hebrew.mName;
    hebrew.mIndex = 18;
    hebrew.mFlags.Set(Localization::Language::eRightToLeft);
    Localization::RegisterLanguage(hebrew);
    MakeSet("hebrew", true);
    Localization::SetGameLanguage(String("hebrew"));
    // The text is changed in place. Right to left is enough here, whereas the drawing order above
    // needs the bidirectional flag.
    ScriptPrompts::PrepareTextForReadingDirection(text);
    EXPECT_EQ(text, String("cba"));
    // This hook belongs to ScriptPrompts and is not among those the fixture's TearDown resets, so
    // the test removes it itself.
    ScriptPrompts::SetReadingDirectionHook(nullptr);
}

}  // namespace localization_test
