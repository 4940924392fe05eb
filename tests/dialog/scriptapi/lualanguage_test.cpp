// The language script functions from Lua: the records of a per-language
// database found by id and by file (texts cleaned by argument or preference),
// the current database and its preference, the registry's lines by id text,
// the game language, and the advance of the current line.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gameengine/animation/values/animation.h"
#include "gameengine/dialog/base/dialognames.h"
#include "gameengine/dialog/language/languagedatabase.h"
#include "gameengine/dialog/language/languagedb.h"
#include "gameengine/dialog/graph/dlg.h"
#include "gameengine/dialog/localization/localization.h"
#include "gameengine/dialog/notes/note.h"
#include "gameengine/dialog/language/subtitle.h"
#include "gameengine/resource/tree/resourcepatchset.h"
#include "gameengine/sound/resources/sounddata.h"
#include "dialog/languagescripttest.h"

namespace lualanguage_test {

// Runs the language script functions through a Lua state and compares their first results as text.
// The fixture stores two small per-language databases, which the scripts load by name, and each
// test adds what else it needs: a registry database, a preference set or playing subtitles. The
// current database, the project id, the subtitle counter and the note categories are shared static
// state, so the fixture or the test sets them before use or puts them back afterwards. Preferences
// exist only once a test calls LoadPreferences, and several checks depend on running before or
// after that call.
LanguageResource Record(int32_t id, const char* prefix, const char* text) {
    LanguageResource record;
    record.mId = id;
    record.mPrefix = String(prefix);
    record.mText = String(text);
    return record;
}

// The call is a Lua expression without its return, which ExpectRows adds. The expected value is
// the text form of the result, so a boolean reads "true" and a missing table type reads "nil".
struct Row {
    const char* call;
    const char* expected;
};

class LuaLanguageFunctions : public LanguageScriptTest {
protected:
    // The base fixture comes first because StoreDatabase and the script state belong to it.
    void SetUp() override {
        LanguageScriptTest::SetUp();
        Localization::SetCurrentDatabaseHook(&LanguageDatabase::SetCurrent);
        // Numbering restarts at 1 so that the advance test can name its lines by the literal ids
        // 1, 2 and 3.
        Subtitle::SetNextID(1);

        // Carries both kinds of direction, bracketed and braced, so one text shows the whole
        // cleaning: the directions go together with their surplus blanks, which leaves "Hello
        // there" with a single space.
        LanguageResource voiced = Record(5, "GUIDE", "[sighs] Hello {aside} there");
        voiced.mFlags = Flags(LanguageResource::eLipsyncIgnoreText);
        LanguageResource take = Record(3, "NARRATOR", "[beat] Take one");
        take.mhAnimation = Handle<Animation>(String("take.anm"));
        // The same file name is the voice of record 3 and the animation of record 4, so a search
        // for it has two candidates and the test can tell which one wins.
        take.mhVoiceData = Handle<SoundData>(String("shared.wav"));
        LanguageResource later = Record(4, "LATER", "Later");
        later.mhAnimation = Handle<Animation>(String("shared.wav"));
        // Record 0 has a text of its own, so an empty answer for the file '0' proves that the id
        // was not matched rather than that the record was blank. Record 37 names no animation or
        // voice and can be found only through its decimal id.
        StoreDatabase("english.langdb", {Record(0, "", "zero"), take, later, voiced, Record(37, "", "Thirty-seven")});
        StoreDatabase("french.langdb", {Record(5, "GUIDE", "Bonjour")});
    }
    // The current database outlives a test unless it is released here: one test leaves french
    // current, and the same test starts by expecting none. The hook is cleared before the base
    // fixture is taken down.
    void TearDown() override {
        mSubtitles.clear();
        mDb.reset();
        LanguageDatabase::ReleaseCurrent();
        Localization::SetCurrentDatabaseHook(nullptr);
        LanguageScriptTest::TearDown();
    }
    // A registry database holding lines 1 and 2.
    void MakeRegistry() {
        // The database's own id and project id, both 1, are the first two parts given to
        // MakeResourceID below, so the line ids belong to this database.
        mDb = std::make_unique<LanguageDB>();
        mDb->miUniqueID = 1;
        mDb->mProjectID = 1;
        for (uint32_t index : {1u, 2u}) {
            // Indexing creates the entry, and its key must equal the mID set next.
            LanguageRes& line = mDb->mLanguageResources[LanguageDB::MakeResourceID(1, 1, index)];
            line.mID = LanguageDB::MakeResourceID(1, 1, index);
            LanguageResLocal local;
            local.mPrefix = String(index == 1 ? "GUIDE" : "");
            local.mText = String(index == 1 ? "[sighs] Over {aside} here" : "Plain");
            line.mLocalData.PushBack(local);
        }
        // The script calls pass a line id and no database, so the database has to be on the shared
        // list to be found.
        mDb->AddToMRUList();
    }
    // Makes a line with length minus time seconds left to run. The reference stays valid when more
    // lines are shown, because the vector may move its pointers but not the subtitles they own.
    Subtitle& Show(float length, float time, bool playing) {
        mSubtitles.push_back(std::make_unique<Subtitle>());
        Subtitle& s = *mSubtitles.back();
        Ptr<PlaybackController> controller(new PlaybackController());
        controller->SetLength(length);
        controller->SetTime(time);
        controller->SetEffectiveContribution(1.0f, false);
        if (playing) controller->Play();
        s.mpController = controller;
        return s;
    }

    // Each call's first result.
    void ExpectRows(const std::vector<Row>& rows) {
        for (const Row& row : rows)
            EXPECT_EQ(Run1(std::string("return ") + row.call), row.expected) << row.call;
    }

    // Null unless the test calls MakeRegistry; resetting a null pointer in TearDown does nothing.
    std::unique_ptr<LanguageDB> mDb;
    std::vector<std::unique_ptr<Subtitle>> mSubtitles;
};

// A missing record (99), a missing database (klingon) and a name with another extension all give
// an empty text, false or 0 instead of an error. An explicit nil counts as a given argument and
// reads as false, so the text stays uncleaned, unlike when the argument is left out. The id 5.9 is
// cut to 5.
TEST_F(LuaLanguageFunctions, RecordsByIdAndByFile) {
    const std::vector<Row> rows = {
        // By id: cleaned while the preference is missing; an explicit boolean decides alone.
        {"LanguageGetTextFromID('english', 5)", "Hello there"},
        {"LanguageGetTextFromID('english.langdb', 5, false)", "[sighs] Hello {aside} there"},
        {"LanguageGetTextFromID('english', 5, nil)", "[sighs] Hello {aside} there"},
        {"LanguageGetTextFromID('english', 5, true)", "Hello there"},
        {"LanguageGetTextFromID('english', 5.9)", "Hello there"},
        {"LanguageGetTextFromID('english', 99)", ""},
        {"LanguageGetTextFromID('klingon', 5)", ""},
        {"LanguageGetTextFromID('english.prop', 5)", ""},
        {"LanguageGetTextFromID()", ""},
        {"LanguageGetRecordLipSyncIgnoreText('english', 5)", "true"},
        {"LanguageGetRecordLipSyncIgnoreText('english', 37)", "false"},
        {"LanguageGetRecordLipSyncIgnoreText('english', 99)", "false"},
        {"LanguageGetRecordLipSyncIgnoreText('klingon', 5)", "false"},
        {"type(LanguageGetResource('english', 5))", "table"},
        {"type(LanguageGetResource('english', 99))", "nil"},
        {"type(LanguageGetResource('klingon', 5))", "nil"},
        // By file: the animation or voice name, else the id in decimal; never cleaned.
        {"LanguageGetTextFromFile('english', 'take.anm')", "[beat] Take one"},
        {"LanguageGetPrefixFromFile('english', 'take.anm')", "NARRATOR"},
        {"LanguageGetIDFromFile('english', 'take.anm')", "3"},
        {"LanguageGetIDFromFile('english', 'shared.wav')", "3"},  // the lower id wins
        {"LanguageGetIDFromFile('english', '37')", "37"},
        {"LanguageGetIDFromFile('english', '0')", "0"},  // 0 never matches by id
        {"LanguageGetTextFromFile('english', '0')", ""},
        {"LanguageGetIDFromFile('english', 'nothing.anm')", "0"},
        {"LanguageGetPrefixFromFile('english', 'nothing.anm')", ""},
        {"LanguageGetIDFromFile('klingon', '37')", "0"},
        {"LanguageGetTextFromFile('english')", ""},
    };
    ExpectRows(rows);

    // Loaded only now, because the rows above need the preference to be missing.
    PropertySet* prefs = LoadPreferences();
    ASSERT_NE(prefs, nullptr);
    // A stored false turns cleaning off only for calls without the argument; an explicit true
    // still cleans.
    prefs->SetKeyValue(Symbol(DialogNames::kStripDirectorsCommentsKey), false);
    ExpectRows({{"LanguageGetTextFromID('english', 5)", "[sighs] Hello {aside} there"},
                {"LanguageGetTextFromID('english', 5, true)", "Hello there"}});
    // An integer 0 could be mistaken for false. The preference counts only when it holds a bool,
    // so the default of cleaning applies again.
    prefs->SetKeyValue(Symbol(DialogNames::kStripDirectorsCommentsKey), int32_t(0));
    EXPECT_EQ(Run1("return LanguageGetTextFromID('english', 5)"), "Hello there") << "not a bool: cleaned";
}

// The preferences are loaded first because the choice of database is also written to them, and the
// test reads it back from there.
TEST_F(LuaLanguageFunctions, TheCurrentDatabaseItsPreferenceAndRecordEdits) {
    PropertySet* prefs = LoadPreferences();
    ASSERT_NE(prefs, nullptr);
    ExpectRows({{"LanguageGetCurLanguage()", ""}, {"type(LanguageGetDatabase())", "nil"}});

    Run("LanguageSetDatabase('french')");
    ASSERT_NE(LanguageDatabase::GetCurrent().GetObject(), nullptr);
    // The script gives the bare name 'french'. The handle and the preference both carry the
    // extension, while LanguageGetCurLanguage answers without it.
    EXPECT_EQ(LanguageDatabase::GetCurrent().GetObjectName(), Symbol("french.langdb"));
    const String* stored = prefs->GetKeyValue<String>(DialogNames::kLanguageDatabaseKey, false);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(*stored, "french.langdb");
    ExpectRows({{"LanguageGetCurLanguage()", "french"}, {"type(LanguageGetDatabase())", "table"}});

    Run("LanguageSetDatabase('klingon') LanguageSetDatabase()");
    // A name that does not load and a call without a name both keep the previous database, and the
    // preference keeps naming it too.
    EXPECT_EQ(LanguageDatabase::GetCurrent().GetObjectName(), Symbol("french.langdb")) << "nothing loads";
    EXPECT_EQ(*prefs->GetKeyValue<String>(DialogNames::kLanguageDatabaseKey, false), "french.langdb");

    // The database makes no records at run time.
    Run("LanguageDatabaseAdd('english', 'New words', 'take.anm', 'shared.wav')");
    // With the name alone or with all arguments, the call leaves the stored count at five.
    Run("LanguageDatabaseAdd('english')");
    // This handle reaches the same database object the scripts edit, so their changes show through
    // it without a reload.
    Handle<LanguageDatabase> english(String("english.langdb"));
    ASSERT_NE(english.GetObject(), nullptr);
    EXPECT_EQ(english->mLanguageResources.size(), 5u);

    // The animation is named, not loaded, and the record is found by it next.
    Run("LanguageSetAnimationFile('english', 37, 'wave.anm') LanguageSetAnimationFile('english', 99, 'x.anm')");
    // Record 37 had no animation before. The call for id 99 finds no record and does not create
    // one, so the count below is still five.
    EXPECT_EQ(english->FindResource(37)->mhAnimation.GetObjectName(), Symbol("wave.anm"));
    EXPECT_FALSE(english->FindResource(37)->mhAnimation.IsLoaded());
    // The search by file compares handle names, so it works although the animation was never
    // loaded.
    EXPECT_EQ(Run1("return LanguageGetIDFromFile('english', 'wave.anm')"), "37");
    EXPECT_EQ(english->mLanguageResources.size(), 5u);
}

TEST_F(LuaLanguageFunctions, RegistryLinesByIdText) {
    MakeRegistry();
    // The ids are built with MakeResourceID and passed as decimal text, since these functions take
    // the id as a string and read its leading digits. Text without digits and an id that names no
    // line both give an empty string, not nil.
    const std::string one = std::to_string(LanguageDB::MakeResourceID(1, 1, 1));
    const std::string two = std::to_string(LanguageDB::MakeResourceID(1, 1, 2));
    const struct {
        std::string call;
        const char* expected;
    } rows[] = {
        {"LangGetTextFromID('" + one + "')", "Over here"},
        {"LangGetTextFromID('" + one + "', false)", "[sighs] Over {aside} here"},
        {"LangGetTextFromID('" + one + "', true)", "Over here"},
        {"LangGetTextFromID('" + one + "abc')", "Over here"},  // reading stops at the first non-digit
        {"LangGetTextFromID('  " + one + "')", "Over here"},   // leading blanks allowed
        {"LangGetPrefixFromID('" + one + "')", "GUIDE"},
        {"LangGetTextFromID('" + two + "')", "Plain"},
        {"LangGetPrefixFromID('" + two + "')", ""},
        {"LangGetTextFromID('abc')", ""},
        {"LangGetTextFromID('424242')", ""},
        {"LangGetPrefixFromID()", ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Run1("return " + row.call), row.expected) << row.call;
}

TEST_F(LuaLanguageFunctions, TheGameLanguageByNameOrSymbol) {
    PropertySet* prefs = LoadPreferences();
    ASSERT_NE(prefs, nullptr);
    // Preferences without the language key give an empty name, not the default english.
    EXPECT_EQ(Run1("return LangGetCurLanguage()"), "");
    prefs->SetKeyValue<String>(DialogNames::kGameLanguageKey, String("FreNCH"));
    // The stored capitals are folded on reading: "FreNCH" comes back as "french".
    EXPECT_EQ(Run1("return LangGetCurLanguage()"), "french");

    auto* french = new ResourcePatchSet();
    // A language is accepted only if a resource set bears its name. Without this set the french
    // rows below would fall back to english, as klingon does.
    french->SetName(Symbol("french"));
    // Lua source has no literal for a Symbol, so the value is handed over as a global.
    ScriptManager::PushSymbol(L, Symbol("french"));
    lua_setglobal(L, "gFrench");
    // The rows depend on their order: each expected language differs from the one before, starting
    // from french, so a call that changed nothing would fail its row.
    const Row rows[] = {
        {"LangSetCurLanguage('')", "english"},
        {"LangSetCurLanguage('french')", "french"},
        {"LangSetCurLanguage()", "english"},
        {"LangSetCurLanguage(gFrench)", "french"},
        {"LangSetCurLanguage('klingon')", "english"},  // no resource set: the default
    };
    for (const Row& row : rows) {
        Run(row.call);
        EXPECT_EQ(Run1("return LangGetCurLanguage()"), row.expected) << row.call;
    }
}

TEST_F(LuaLanguageFunctions, AdvanceGoesToTheNamedPlayingLineOrTheNearestEnding) {
    Subtitle& far = Show(2.0f, 0.5f, true);    // 1, 1.5 s to go
    Subtitle& near = Show(2.0f, 1.5f, true);   // 2, 0.5 s
    Subtitle& paused = Show(2.0f, 0.0f, false);  // 3
    // Without an id the playing line with the least time left is taken: 2.0 - 1.5 = 0.5 s against
    // 2.0 - 0.5 = 1.5 s.
    Run("LangAdvanceCurrentLine()");
    EXPECT_FALSE(far.mbAdvanceRequested);
    EXPECT_TRUE(near.mbAdvanceRequested);
    // Cleared so that the next check sees only the effect of -1, which acts like a missing id.
    near.mbAdvanceRequested = false;
    Run("LangAdvanceCurrentLine(-1)");
    EXPECT_TRUE(near.mbAdvanceRequested);
    Run("LangAdvanceCurrentLine(1) LangAdvanceCurrentLine(3) LangAdvanceCurrentLine(42)");
    EXPECT_TRUE(far.mbAdvanceRequested);
    EXPECT_FALSE(paused.mbAdvanceRequested) << "its controller is not playing";
}

TEST_F(LuaLanguageFunctions, TheProjectIdReachesNewDialogsAndDatabases) {
    // The project id is static and would leak into later tests, so it is put back at the end.
    const int32_t before = LanguageDB::GetCurrentProjectID();
    Run("ProjectSetID(7.9)");
    EXPECT_EQ(LanguageDB::GetCurrentProjectID(), 7) << "truncated";
    {
        // Both objects pick up the current project id when they are constructed, so they have to
        // be made after ProjectSetID.
        const auto dialog = std::make_unique<Dlg>();
        LanguageDB database;
        EXPECT_EQ(dialog->mProjectID, 7u);
        EXPECT_EQ(database.mProjectID, 7u);
    }
    Run("ProjectSetID('not a number')");
    // Text that is not a number reads as 0 and is stored, so the earlier 7 is not kept.
    EXPECT_EQ(LanguageDB::GetCurrentProjectID(), 0);
    LanguageDB::SetCurrentProjectID(before);
}

TEST_F(LuaLanguageFunctions, NoteCategoriesDifferingOnlyInCaseAreOne) {
    // Categories are shared by the whole program; clearing before and after makes the count below
    // exact.
    NoteCategory::ClearAll();
    Run("NoteAddCategory('Clues', {r = 1, g = 0, b = 0, a = 1})"
        " NoteAddCategory('CLUES', {r = 0, g = 1, b = 0, a = 1})"
        " NoteAddCategory('Hints', {r = 0, g = 0, b = 1, a = 1}) NoteAddCategory(3)");
    // Four calls leave two categories: CLUES falls together with Clues, and the call with the
    // number 3 adds none.
    ASSERT_EQ(NoteCategory::GetAll().size(), 2u);
    // Relies on Clues coming before Hints in the container's order.
    const NoteCategory& clues = NoteCategory::GetAll().begin()->second;
    EXPECT_STREQ(clues.mName.c_str(), "Clues");
    // The second call gave red 0 and green 1, so red 1 and green 0 show that neither the colour
    // nor the spelling was overwritten.
    EXPECT_EQ(clues.mColor.r, 1.0f) << "the first registration stays";
    EXPECT_EQ(clues.mColor.g, 0.0f);
    NoteCategory::ClearAll();
}

}  // namespace lualanguage_test
