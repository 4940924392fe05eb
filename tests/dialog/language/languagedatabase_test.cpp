// The older language databases: records' texts and lengths, the switch of
// the current database with its locale and game language, handles to
// records across a switch, proxies and their caches, the script push row of
// a line proxy.
#include "gameengine/dialog/language/languagedatabase.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "gameengine/dialog/engine/dialogengine.h"
#include "gameengine/dialog/base/dialoghooks.h"
#include "gameengine/dialog/language/languagedb.h"
#include "gameengine/dialog/localization/localization.h"
#include "gameengine/resource/tree/resourcepatchset.h"
#include "gameengine/script/base/scripthooks.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "dialog/languagescripttest.h"
#include "scene/scenetest.h"

namespace languagedatabase_test {

// These tests write small language databases to files, make one of them current and read the same
// record id through handles and proxies. Record builds a line through SetText, so its text is
// normalised the way the engine does it, and Store puts a list of such lines under a file name.
// SetCurrent then decides which database a name like "1234.langres" is loaded from. The current
// database, the character locale, the game language and the hooks are shared by the whole process,
// so the fixture puts them back after each test.
LanguageResource Record(int32_t id, const char* text) {
    LanguageResource record;
    record.mId = id;
    record.SetText(String(text));
    return record;
}

// Routes the localization's choice of database to LanguageDatabase for the length of one test, and
// undoes the process-wide changes a switch makes.
class OlderDatabases : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        Localization::SetCurrentDatabaseHook(&LanguageDatabase::SetCurrent);
        // With a null second argument setlocale only reports the locale. The returned buffer
        // belongs to the C library and a later call may overwrite it, so the name is copied into a
        // std::string.
        mCharacterLocale = std::setlocale(LC_CTYPE, nullptr);
    }
    // The current database is released first, while the localization, the patch sets and the
    // scene's own services still exist; the base class is torn down last.
    void TearDown() override {
        std::setlocale(LC_CTYPE, mCharacterLocale.c_str());
        LanguageDatabase::ReleaseCurrent();
        Localization::SetCurrentDatabaseHook(nullptr);
        Localization::Shutdown();
        ResourcePatchSet::DestroyAll();
        DialogServices::SetHooks(DialogHooks());
        SceneTest::TearDown();
    }
    // The name serves both as the file's name and as the name handed to DatabaseFile, so a
    // database is later made current under the same string.
    void Store(const char* name, const std::vector<LanguageResource>& records) {
        WriteFile(name, languagescripttest::DatabaseFile(name, records));
    }
    std::string mCharacterLocale;
};

TEST_F(OlderDatabases, TextsAreTrimmedWithUnixLineBreaksAndLengthsFallBackToTheText) {
    // Outer blanks go, and both "\r\n" and a lone "\r" become a single "\n"; the pair must not
    // turn into two breaks.
    LanguageResource record = Record(1, "  a\r\nb\rc  ");
    EXPECT_EQ(record.mText, "a\nb\nc");
    struct Case {
        const char* text;
        float length;
    };
    // The estimate grows with the text: 40 characters give 3.0, which is 0.075 for each. Ten
    // characters would give 0.75 and come out as the minimum of 1.0.
    const Case cases[] = {
        {"0123456789", 1.0f}, {"0123456789012345678901234567890123456789", 3.0f}, {"", 1.0f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(Record(1234, c.text).GetLength(), c.length) << c.text;

    DialogHooks hooks;
    // The hook is a lambda without captures, so its counter has to be static. The separate reset
    // matters when the test is repeated in one process, because the initialiser runs only once.
    static int32_t parses = 0;
    parses = 0;
    hooks.mpParseSilentCommand = [](const String& piece, const String& speaker, float* length) {
        ++parses;
        // The piece arrives without its opening brace, so the command must stand at position 0.
        // Skipping the 6 letters of SILENT leaves " 2.5" for atof, which passes over the blank.
        if (speaker != "Anna" || piece.find("SILENT") != 0) return false;
        *length = float(std::atof(piece.c_str() + 6));
        return true;
    };
    DialogServices::SetHooks(hooks);
    // Three things have to agree before the command counts: the silent flag, a speaker the hook
    // accepts (taken from the prefix) and the command itself.
    LanguageResource silent = Record(5, "{SILENT 2.5}");
    silent.mPrefix = String("Anna");
    silent.mFlags = Flags(LanguageResource::eIsSilent);
    EXPECT_FLOAT_EQ(silent.GetLength(), 2.5f);
    silent.SetText(String("{SILENT 0}"));
    // The hook accepts the command and reports 0, yet the line still lasts 1.0. The second call
    // must give the same answer without parsing again, so a parsed 0 has to be remembered too.
    EXPECT_FLOAT_EQ(silent.GetLength(), 1.0f);
    EXPECT_FLOAT_EQ(silent.GetLength(), 1.0f);
    EXPECT_EQ(parses, 2);  // parsed again only after the text changed
    LanguageResource voiced = Record(6, "{SILENT 9}");
    voiced.mPrefix = String("Anna");
    EXPECT_FLOAT_EQ(voiced.GetLength(), 1.0f);  // not silent: never from the text

    // The steps build on each other: the id gives the name "1234.anm", an explicit handle takes
    // its place, and mbNoAnim then overrides even that handle.
    LanguageResource noAnim = Record(1234, "x");
    EXPECT_EQ(noAnim.GetAnimationHandle().GetObjectName(), Symbol("1234.anm"));
    noAnim.mhAnimation = Handle<Animation>(String("talk.anm"));
    EXPECT_EQ(noAnim.GetAnimationHandle().GetObjectName(), Symbol("talk.anm"));
    noAnim.mbNoAnim = true;
    EXPECT_TRUE(noAnim.GetAnimationHandle().IsEmpty());
}

// A line's handle holds a record of its database; the record tells the
// handle when it goes (its cache entry is noted when it is cached), so a
// handle held across a switch and the unloading of the old database never
// points at a freed record: it loads again from the database current then.
TEST_F(OlderDatabases, AHandleHeldAcrossASwitchNeverKeepsTheRecordOfAnUnloadedDatabase) {
    Store("english.langdb", {Record(1234, "Hello")});
    Store("german.langdb", {Record(1234, "Hallo")});
    LanguageDatabase::SetCurrent(String("english.langdb"));
    // The record of the english database is taken while it is current, because GetCurrent names
    // another database after the switch and the test still has to unload this one.
    HandleObjectInfo* english = LanguageDatabase::GetCurrent().GetObjectInfo();
    Handle<LanguageResource> held(String("1234.langres"));
    ASSERT_NE(held.GetObject(), nullptr);
    EXPECT_EQ(held->mText, "Hello");

    LanguageDatabase::SetCurrent(String("german.langdb"));
    // Unloading comes after the switch, so when the handle loads again it meets the german
    // database and finds "Hallo" under the same id.
    english->Unload();
    ASSERT_NE(held.GetObject(), nullptr);
    EXPECT_EQ(held->mText, "Hallo");
}

TEST_F(OlderDatabases, ASwitchPicksTheLocaleAndAHandleLoadsFromTheDatabaseCurrentThen) {
    Store("english.langdb", {Record(1234, "Hello")});
    // The capital letter is deliberate input: the locale name and the game language must come out
    // in lower case.
    Store("Spanish.langdb", {Record(1234, "Hola")});
    Store("japanese.langdb", {Record(1234, "Konnichiwa")});
    // The set is not deleted here; DestroyAll in the fixture's TearDown disposes of it. It exists
    // before the switch that is expected to make spanish the game language.
    auto* spanishSet = new ResourcePatchSet();
    spanishSet->SetName(Symbol("spanish"));

    LanguageDatabase::SetCurrent(String("english.langdb"));
    ASSERT_NE(LanguageDatabase::GetCurrent().GetObject(), nullptr);
    EXPECT_EQ(LanguageDatabase::GetLocaleName(), "english");
    // Being current is what keeps a database persistent: the flag is set here and must be gone
    // once spanish has taken over, or the old database could never leave the cache normally.
    EXPECT_TRUE(LanguageDatabase::GetCurrent().GetObjectInfo()->HasFlags(HandleObjectInfo::ePersistent));
    {
        // The inner scope ends this handle's life before the switch, so the later load starts from
        // a new handle and not from one still holding the english record.
        Handle<LanguageResource> line(String("1234.langres"));
        ASSERT_NE(line.GetObject(), nullptr);
        EXPECT_EQ(line->mText, "Hello");
    }
    HandleObjectInfo* english = LanguageDatabase::GetCurrent().GetObjectInfo();

    // The named locales come with the locales-all package (scripts/install-deps.sh).
    LanguageDatabase::SetCurrent(String("Spanish.langdb"));
    EXPECT_EQ(LanguageDatabase::GetLocaleName(), "spanish");
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "spanish");
    EXPECT_FALSE(english->HasFlags(HandleObjectInfo::ePersistent));
    EXPECT_EQ(Localization::GetGameLanguageSymbol(), Symbol("spanish"));
    // The english record leaves the cache with its database; the next load
    // finds the current database's record.
    english->Unload();
    Handle<LanguageResource> line(String("1234.langres"));
    ASSERT_NE(line.GetObject(), nullptr);
    EXPECT_EQ(line->mText, "Hola");

    // This database has no locale of its own here, so the locale name falls back to "english"
    // while the current database really is the japanese one. The locale name therefore can't be
    // used to tell which database is current.
    LanguageDatabase::SetCurrent(String("japanese.langdb"));
    EXPECT_EQ(LanguageDatabase::GetLocaleName(), "english");
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "en_US.ISO-8859-1");
    EXPECT_EQ(LanguageDatabase::GetCurrent().GetObjectName(), Symbol("japanese.langdb"));

    // A name no location holds changes nothing.
    LanguageDatabase::SetCurrent(String("klingon.langdb"));
    EXPECT_EQ(LanguageDatabase::GetCurrent().GetObjectName(), Symbol("japanese.langdb"));
}

// A line's handle that stays loaded across switches (a subtitle holds one)
// shows the new language's line after each switch, while the databases left
// stay loaded.
TEST_F(OlderDatabases, ALoadedLineFollowsEverySwitch) {
    Store("english.langdb", {Record(1234, "Hello")});
    Store("french.langdb", {Record(1234, "Bonjour")});
    Store("german.langdb", {Record(1234, "Hallo")});
    HandleLock<LanguageResource> line;
    // English and french each come up twice, so the line also has to follow a switch back to a
    // database that is already loaded.
    const struct {
        const char* database;
        const char* text;
    } kSwitches[] = {{"english.langdb", "Hello"},
                     {"french.langdb", "Bonjour"},
                     {"english.langdb", "Hello"},
                     {"german.langdb", "Hallo"},
                     {"french.langdb", "Bonjour"}};
    std::vector<Handle<LanguageDatabase>> loaded;
    for (const auto& c : kSwitches) {
        SCOPED_TRACE(c.database);
        LanguageDatabase::SetCurrent(String(c.database));
        // Holding a handle to each database keeps the earlier ones in use, so the line can't
        // change merely because its old record was freed.
        loaded.push_back(LanguageDatabase::GetCurrent());
        // The line is looked up once, after the first switch has made a database current. Later
        // rounds read the same lock, which is what tests that it follows; a new handle each time
        // would only test loading.
        if (line.IsEmpty())
            line = HandleLock<LanguageResource>(Handle<LanguageResource>(String("1234.langres")));
        ASSERT_NE(line.GetObject(), nullptr);
        EXPECT_EQ(line->mText, c.text);
    }
    // GetObject loads on demand and would hide an unload, so the loaded object is asked for
    // directly.
    for (const Handle<LanguageDatabase>& database : loaded)
        EXPECT_NE(database.GetObjectInfo()->GetLoadedObject(), nullptr) << "kept loaded";
}

TEST_F(OlderDatabases, ProxiesCacheTheirLineAndClearOnlyOnARefreshThatMissesIt) {
    LanguageResource shared = Record(7, "Seven");
    shared.mShared = true;
    Store("english.langdb", {shared});
    LanguageDatabase::SetCurrent(String("english.langdb"));

    LanguageResourceProxy proxy;
    EXPECT_EQ(proxy.mLangID, -1);
    proxy.mLangID = 7;
    EXPECT_TRUE(proxy.IsInCurrentDatabase());
    // Only the id was set by hand; reading with true refreshes the proxy from the current database
    // and fills its cache.
    EXPECT_EQ(proxy.GetText(true), "Seven");
    EXPECT_TRUE(proxy.IsShared());

    // Reading a proxy of a missing id keeps the cache; a refresh clears it.
    LanguageResourceProxy missing(proxy);
    missing.mLangID = 99;
    missing.RefreshFrom(Handle<LanguageDatabase>());
    EXPECT_EQ(missing.GetText(false), "Seven");
    EXPECT_EQ(missing.GetText(true), "");

    // Detaching drops the id to -1 and sets the flag but keeps the text, so the proxy still
    // answers without any database.
    proxy.Detach();
    EXPECT_EQ(proxy.mLangID, -1);
    EXPECT_EQ(proxy.mProxyFlags.value, uint32_t(LanguageResourceProxy::eDetached));
    EXPECT_EQ(proxy.GetText(false), "Seven");
    // The flags belong to each proxy and do not travel: a copy starts with 0, and assignment
    // leaves the target's own value, 8 below, untouched.
    LanguageResourceProxy copy(proxy);
    EXPECT_EQ(copy.mLangID, -1);
    EXPECT_EQ(copy.mProxyFlags.value, 0u);
    EXPECT_EQ(copy.GetText(false), "Seven");
    LanguageResourceProxy assigned;
    assigned.mProxyFlags.value = 8;
    assigned = proxy;
    EXPECT_EQ(assigned.mProxyFlags.value, 8u);

    LanguageDatabase* db = LanguageDatabase::GetCurrent().GetObject();
    ASSERT_NE(db, nullptr);
    // The number in front of the extension is read as the record id, so "7.wav" finds record 7
    // while a name without a number finds nothing.
    EXPECT_EQ(db->FindResourceByFile(String("7.wav")), &db->mLanguageResources[7]);
    EXPECT_EQ(db->FindResourceByFile(String("voice.wav")), nullptr);
    EXPECT_EQ(db->AddResource(), nullptr);
}

TEST_F(OlderDatabases, ALineProxyPushesItsTextToScripts) {
    DialogEngine::Install();
    LanguageDB db;
    db.miUniqueID = 1;
    db.mProjectID = 1;
    // The line is found by its key in the map; its own id field is not set here. The key is (1 <<
    // 21) | (1 << 12) | 1 = 2101249, matching the database's project and unique id.
    LanguageRes& line = db.mLanguageResources[LanguageDB::MakeResourceID(1, 1, 1)];
    LanguageResLocal local;
    local.mText = String("Pushed");
    line.mLocalData.PushBack(local);
    // Lookups by id walk the list of databases, so this one must be listed before the proxy is
    // pushed.
    db.AddToMRUList();
    LanguageResProxy proxy{LanguageDB::MakeResourceID(1, 1, 1)};
    ScriptManager::PushValue(L, &proxy, GetMetaClassDescription<LanguageResProxy>());
    ASSERT_TRUE(lua_isstring(L, -1));
    EXPECT_STREQ(lua_tostring(L, -1), "Pushed");
    lua_pop(L, 1);
    // A proxy without a line must still push a string: for nil, lua_tostring returns a null
    // pointer and the comparison would fail.
    LanguageResProxy none;
    ScriptManager::PushValue(L, &none, GetMetaClassDescription<LanguageResProxy>());
    EXPECT_STREQ(lua_tostring(L, -1), "");
    lua_pop(L, 1);
    // The type's script registration outlives the test, so it is cleared here and later tests do
    // not push through it.
    ScriptHooks::RegisterType(ScriptHooks::eType_LanguageResProxy, nullptr);
}

}  // namespace languagedatabase_test
