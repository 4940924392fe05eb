// Language databases: the three lookup phases over the list, aliases, the
// excluded flag, list order, ids and names; a line's variants, derived
// voice and animation names and length; a database read from its file.
#include "gameengine/dialog/language/languagedb.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/dialog/base/dialoghooks.h"
#include "gameengine/dialog/localization/localization.h"
#include "gameengine/resource/base/enginepreferences.h"
#include "gameengine/resource/tree/resourcepatchset.h"
#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "platform/audio/audiotestutil.h"
#include "scene/scenetest.h"

namespace languagedb_test {

// The tests fill LanguageDB objects by hand or write them to files, then ask the static lookups
// for a line by id, alias or name. A line id packs project, database and index into 32 bits, and
// these parts decide which database in the shared most-recently-used list is searched first. Local
// and Listed supply the variants and the listed databases, the first fixture covers pure lookups,
// and the second adds files, derived names and lengths. The closing tests check the type
// descriptions that the serializer works from. The list, the hooks, the project id and the
// gathered database names are process-wide, so each test has to leave them as it found them.
LanguageResLocal Local(const char* text, uint32_t word, const char* prefix = "") {
    LanguageResLocal v;
    v.mPrefix = String(prefix);
    v.mText = String(text);
    v.mLocalInfo = LocalizeInfo(word);
    return v;
}

// A listed database of the given unique id and project holding the ids.
std::unique_ptr<LanguageDB> Listed(int32_t uniqueID, uint32_t project, std::vector<uint32_t> ids) {
    // The list refers to the object itself, so the database lives on the heap: returning the
    // pointer moves ownership without changing the address that was listed.
    auto db = std::make_unique<LanguageDB>();
    db->miUniqueID = uniqueID;
    db->mProjectID = project;
    for (uint32_t id : ids) {
        // Indexing creates the line when the id is new, and the id is stored a second time in the
        // line because the key alone does not set it.
        LanguageRes& line = db->mLanguageResources[id];
        line.mID = id;
        line.mLocalData.PushBack(Local("text", 1));
    }
    // Listing puts the database at the head, so with several calls the last one made is the first
    // one searched.
    db->AddToMRUList();
    return db;
}

// Hooks are reset on both sides of a test, so neither a leftover from elsewhere nor a hook set
// here carries over. The list is not reset: the databases leave it when their owners go out of
// scope, and tests that check the list count depend on that.
class LanguageLookup : public ::testing::Test {
protected:
    void SetUp() override { DialogServices::SetHooks(DialogHooks()); }
    void TearDown() override {
        DialogServices::SetHooks(DialogHooks());
        // The project id goes into the ids MakeID composes, so a value left behind would change
        // them in later tests.
        LanguageDB::SetCurrentProjectID(0);
    }
};

TEST_F(LanguageLookup, TheHomeDatabaseAnswersFirstThenTheExpandedBlocksThenAnyDatabase) {
    // The id is (1 << 21) | (5 << 12) | 7 = 2117639: project 1, database 5, index 7. A database
    // with unique id 5 in project 1 is therefore its home.
    const uint32_t id = LanguageDB::MakeResourceID(1, 5, 7);
    // Listed oldest first: the list's head is the last one listed.
    auto anywhere = Listed(9, 1, {id});
    auto expanded = Listed(8, 1, {});
    // The pair claims the whole block of project 1, database 5 for a database whose own unique id
    // is 8, which makes it a candidate in phase 2.
    expanded->mExpandedIDRanges.PushBack(ProjectDatabaseIDPair{1, 5});
    auto home = Listed(5, 1, {});
    LanguageDB* owner = nullptr;

    // Phase 1 holds nothing, phase 2 searches only the first block holder,
    // which lacks it: phase 3 finds it anywhere.
    EXPECT_EQ(LanguageDB::FindLanguageRes(id, &owner, false), &anywhere->mLanguageResources[id]);
    EXPECT_EQ(owner, anywhere.get());
    // Asking for the owner moved the finder to the head. It still holds the line, so the next two
    // lookups show that the phases outrank the list order.
    EXPECT_EQ(LanguageDB::GetListHead(), anywhere.get());

    // The expanded block's holder now answers in phase 2.
    expanded->mLanguageResources[id].mID = id;
    EXPECT_EQ(LanguageDB::FindLanguageRes(id, &owner, false), &expanded->mLanguageResources[id]);
    EXPECT_EQ(owner, expanded.get());

    // And the home database in phase 1, before anything else.
    home->mLanguageResources[id].mID = id;
    EXPECT_EQ(LanguageDB::FindLanguageRes(id, &owner, false), &home->mLanguageResources[id]);
    EXPECT_EQ(owner, home.get());

    // A home database of another project is not the home.
    EXPECT_EQ(LanguageDB::FindLanguageRes(LanguageDB::MakeResourceID(2, 5, 7), &owner, false), nullptr);
}

TEST_F(LanguageLookup, AnAliasChainStopsAfterOneHopUnlessEndlessChainsAreOn) {
    auto db = Listed(3, 1, {0x00203001, 0x00203002, 0x00203003});
    // Read by its parts, 0x00203001 is project 1, database 3, index 1. The aliases form the chain
    // 1 to 2 to 3, which is long enough to tell one hop from following it to the end.
    db->mLanguageResources[0x00203001].mIDAlias = 0x00203002;
    db->mLanguageResources[0x00203002].mIDAlias = 0x00203003;
    EXPECT_EQ(LanguageDB::FindLanguageRes(0x00203001, nullptr, true), &db->mLanguageResources[0x00203002]);
    // With the last argument false the alias is ignored and the line that was asked for comes back
    // itself.
    EXPECT_EQ(LanguageDB::FindLanguageRes(0x00203001, nullptr, false), &db->mLanguageResources[0x00203001]);

    DialogHooks hooks;
    // The hook lifts the limit of one hop, and the same request now ends at the third line. This
    // chain has an end, as a chain followed without limit must.
    hooks.mpAllowEndlessLangAliasChain = [] { return true; };
    DialogServices::SetHooks(hooks);
    LanguageDB* owner = nullptr;
    EXPECT_EQ(LanguageDB::FindLanguageRes(0x00203001, &owner, true), &db->mLanguageResources[0x00203003]);
    EXPECT_EQ(owner, db.get());
    EXPECT_TRUE(LanguageDB::FindDatabaseWithAlias(0x00203003) == db.get());
}

TEST_F(LanguageLookup, AnExcludedDatabaseIsNeverFoundAndOnlyAskingForTheOwnerMovesTheHead) {
    const uint32_t id = LanguageDB::MakeResourceID(1, 4, 1);
    auto sole = Listed(4, 1, {id});
    sole->mFlags.Set(LanguageDB::eExcluded);
    EXPECT_EQ(LanguageDB::FindLanguageRes(id, nullptr, false), nullptr);
    // The flag given to FindDatabase decides whether exclusion counts: true hides the database,
    // false still finds it. The lookup of a line has no such choice and skips it.
    EXPECT_EQ(LanguageDB::FindDatabase(4, true), nullptr);
    EXPECT_EQ(LanguageDB::FindDatabase(4, false), sole.get());
    sole->mFlags.Clear(LanguageDB::eExcluded);

    auto newer = Listed(6, 1, {});
    ASSERT_EQ(LanguageDB::GetListHead(), newer.get());
    // A null owner makes the lookup a pure read that leaves the order alone. The same search with
    // an owner then brings sole to the head, and the count stays 2 because the entry is moved and
    // not added again.
    EXPECT_NE(LanguageDB::FindLanguageRes(id, nullptr, false), nullptr);
    EXPECT_EQ(LanguageDB::GetListHead(), newer.get());
    LanguageDB* owner = nullptr;
    EXPECT_NE(LanguageDB::FindLanguageRes(id, &owner, false), nullptr);
    EXPECT_EQ(LanguageDB::GetListHead(), sole.get());
    EXPECT_EQ(LanguageDB::GetListCount(), 2);

    // Id 0: phase 2 searches the first database reached (sole, which lacks
    // it); phase 3 then finds it in the other.
    newer->mLanguageResources[0].mID = 0;
    owner = nullptr;
    EXPECT_EQ(LanguageDB::FindLanguageRes(0, &owner, false), &newer->mLanguageResources[0]);
    EXPECT_EQ(owner, newer.get());
    std::vector<LanguageDB*> holders;
    // Newer holds nothing but id 0, so sole is the one database left for this id.
    LanguageDB::GetDatabasesContaining(id, holders, true);
    EXPECT_EQ(holders, std::vector<LanguageDB*>{sole.get()});
}

TEST_F(LanguageLookup, IdsStayInTheirBlockAndNamesAreLowerCase) {
    // The extension of the dialog's name is dropped and both parts are lowered, so the two calls
    // give one and the same file name.
    EXPECT_EQ(LanguageDB::MakeDatabaseName(String("Intro.dlog"), String("English")), "intro_english.landb");
    EXPECT_EQ(LanguageDB::MakeDatabaseName(String("Intro"), String("english")), "intro_english.landb");

    LanguageDB db;
    EXPECT_EQ(db.miUniqueID, -1);
    EXPECT_EQ(db.MakeID(1), 0u);  // no unique id before reading
    db.miUniqueID = 5;
    struct Case {
        int32_t project;
        int32_t index;
        uint32_t id;
    };
    // An id has 11 bits of project, 9 of database and 12 of index. For project 7 and index 4095
    // the sum is 14680064 + 20480 + 4095 = 14704639. Index 0 or 4096 and project 2048 or -1 lie
    // outside their ranges and yield 0, which means that no id could be made.
    const Case cases[] = {
        {0, 1, (5u << 12) | 1},  // the default project composes
        {7, 4095, (7u << 21) | (5u << 12) | 4095},
        {7, 0, 0},
        {7, 4096, 0},
        {2048, 1, 0},
        {-1, 1, 0},
    };
    for (const Case& c : cases) {
        LanguageDB::SetCurrentProjectID(c.project);
        EXPECT_EQ(db.MakeID(c.index), c.id) << c.project << " " << c.index;
    }
    // Unique ids end at 511, since 512 needs a tenth bit.
    db.miUniqueID = 512;
    LanguageDB::SetCurrentProjectID(1);
    EXPECT_EQ(db.MakeID(1), 0u);

    uint32_t project = 0, database = 0, index = 0;
    // Taking the largest value of each part fills all 32 bits, so the split shows that no part
    // spills into its neighbour.
    LanguageDB::SplitResourceID(LanguageDB::MakeResourceID(2047, 511, 4095), project, database, index);
    EXPECT_EQ(project, 2047u);
    EXPECT_EQ(database, 511u);
    EXPECT_EQ(index, 4095u);
    // The stored formula is unmasked.
    EXPECT_EQ(LanguageDB::MakeResourceID(0, 512, 0), 512u << 12);

    LanguageDB blocks;
    blocks.mExpandedIDRanges.PushBack(ProjectDatabaseIDPair{1, 2});
    std::vector<LanguageDB::IDRange> ranges;
    // One stored block yields two ranges; the stored one comes second. Its base is (512 + 2) << 12
    // = 2105344, so it runs from 2105345 to 2109439, both ends included.
    blocks.GetExpandedIDRanges(ranges, true);
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[1].mMin, ((1u << 9 | 2u) << 12) + 1);
    EXPECT_EQ(ranges[1].mMax, ((1u << 9 | 2u) << 12) | 4095);
    // Id 0 counts as inside although the stored block does not cover it. The block's own base,
    // index 0, does not count, in line with MakeID refusing that index.
    EXPECT_TRUE(blocks.IsIDInExpandedRanges(0));
    EXPECT_FALSE(blocks.IsIDInExpandedRanges((1u << 9 | 2u) << 12));
    EXPECT_TRUE(blocks.IsIDInExpandedRanges(((1u << 9 | 2u) << 12) + 4095));
}

TEST_F(LanguageLookup, ACopiedDatabaseIsUnlistedAndLeavesTheListAlone) {
    auto listed = Listed(2, 1, {0x00202001});
    {
        // The inner scope destroys the copy before the list is checked. An unlisted copy must
        // neither enter the list nor disturb its links on the way out.
        LanguageDB copy(*listed);
        EXPECT_FALSE(copy.IsListed());
        EXPECT_EQ(copy.mLanguageResources.size(), 1u);
        EXPECT_EQ(copy.miUniqueID, 2);
    }
    EXPECT_EQ(LanguageDB::GetListHead(), listed.get());
    EXPECT_EQ(LanguageDB::GetListCount(), 1);
}

TEST_F(LanguageLookup, TheResolvedBitAnswersEveryVariantRequest) {
    LanguageRes line;
    line.mLocalData.PushBack(Local("first", 1, "A"));
    line.mLocalData.PushBack(Local("german", 2, "B"));
    EXPECT_EQ(line.GetText(LocalizeInfo(2), false), "german");
    // No variant carries word 9, so the loose request falls back to the first one. With true, as
    // in the prefix request that follows, there is no fallback.
    EXPECT_EQ(line.GetText(LocalizeInfo(9), false), "first");
    EXPECT_EQ(line.GetPrefix(LocalizeInfo(9), true), "");
    // The data and the flag have to be set together: the flag alone decides whether the resolved
    // text takes the place of the variants.
    line.mResolvedLocalData = Local("resolved", 3);
    line.mFlags.Set(LanguageRes::eResolvedLocalData);
    EXPECT_EQ(line.GetText(LocalizeInfo(2), false), "resolved");
    // While the flag is set, an exact request is compared with the resolved data only. Word 2
    // fails even though a variant with that word is still stored, and word 3 succeeds.
    EXPECT_EQ(line.GetExactLocalData(LocalizeInfo(2)), nullptr);
    EXPECT_EQ(line.GetExactLocalData(LocalizeInfo(3)), &line.mResolvedLocalData);
    line.mFlags.Clear(LanguageRes::eResolvedLocalData);
    // Without permission to add, a missing word gives null and leaves the line as it was; the size
    // of 3 further down counts just the one variant added after it.
    EXPECT_EQ(line.FindOrAddLocalData(LocalizeInfo(7), false), nullptr);
    LanguageResLocal* added = line.FindOrAddLocalData(LocalizeInfo(7), true);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->mLocalInfo.GetWord(), 7u);
    EXPECT_EQ(line.mLocalData.GetSize(), 3);
    line.Clear();
    EXPECT_TRUE(line.mLocalData.IsEmpty());
    EXPECT_EQ(line.mRecordingStatus.mVal, LanguageRes::eNotRecorded);
}

// Runs on the scene fixture because these tests write files and load them through handles. The
// names of databases gathered during one test are dropped before the base class is torn down, so
// the next test gathers its own.
class LanguageFile : public SceneTest {
protected:
    void TearDown() override {
        DialogServices::SetHooks(DialogHooks());
        LanguageDB::ResetDatabaseNames();
        SceneTest::TearDown();
    }
};

TEST_F(LanguageFile, DerivedNamesComeFromTheIdOrTheAlias) {
    LanguageRes line;
    line.mID = 1234;
    EXPECT_EQ(line.GetLipsyncAnimationHandle().GetObjectName(), Symbol("1234.anm"));
    EXPECT_EQ(line.GetVoiceDataHandle(false).GetObjectName(), Symbol("1234.wav"));
    // With true the derived name is used only if such a file exists; otherwise the caller gets the
    // handle stored in the line, which is empty here.
    EXPECT_TRUE(line.GetVoiceDataHandle(true).IsEmpty());  // no such file: the stored handle
    // The settings pile up from here on. An alias to the line itself changes nothing, alias 99
    // replaces the id in both names, an explicit animation outranks the alias, and the
    // no-animation flag outranks everything.
    line.mIDAlias = 1234;
    EXPECT_EQ(line.GetLipsyncAnimationHandle().GetObjectName(), Symbol("1234.anm"));
    line.mIDAlias = 99;
    EXPECT_EQ(line.GetLipsyncAnimationHandle().GetObjectName(), Symbol("99.anm"));
    EXPECT_EQ(line.GetVoiceDataHandle(false).GetObjectName(), Symbol("99.wav"));
    line.mhAnimation = Handle<Animation>(String("explicit.anm"));
    EXPECT_EQ(line.GetLipsyncAnimationHandle().GetObjectName(), Symbol("explicit.anm"));
    line.mFlags.Set(LanguageRes::eNoAnim);
    EXPECT_TRUE(line.GetLipsyncAnimationHandle().IsEmpty());
}

TEST_F(LanguageFile, ALengthComesFromTheSilentCommandTheVoiceOrTheText) {
    DialogHooks hooks;
    // The acting parser's stand-in: "linelength N" is the silent command.
    hooks.mpParseSilentCommand = [](const String& piece, const String&, float* length) {
        // The command must open the piece; the 10 letters of linelength are skipped before the
        // number is read. A value of 0 still returns true, which the second case below relies on.
        if (piece.find("linelength") != 0) return false;
        *length = std::strtof(piece.c_str() + 10, nullptr);
        return true;
    };
    DialogServices::SetHooks(hooks);
    struct Case {
        const char* text;
        uint32_t flags;
        float length;
    };
    // Text around the command does not hinder it in the first case. In the second, the 0 ends the
    // scan, the 4 is never used, and the 29 characters give 29 * 0.075 = 2.175. The unflagged line
    // has 16 characters, hence 1.2.
    const Case cases[] = {
        {"[aside] {linelength 2.5} words", LanguageRes::eIsSilent, 2.5f},
        {"{linelength 0} {linelength 4}", LanguageRes::eIsSilent,
         29 * 0.075f},                  // the first command ends the scan
        {"{linelength 2.5}", 0, 1.2f},  // not silent: the text estimate
        {"", 0, 1.0f},
        {"0123456789012345678901234567890123456789", 0, 3.0f},
    };
    for (const Case& c : cases) {
        LanguageRes line;
        line.mID = 77;
        line.mFlags = Flags(c.flags);
        // No voice hook is set yet, so a registered voice can't answer in place of the text.
        line.mLocalData.PushBack(Local(c.text, 1));
        EXPECT_FLOAT_EQ(line.GetLength(LocalizeInfo(1), true), c.length) << c.text;
    }

    // The sound system's registered length: by the voice's name when the
    // line names one, else by the line's wave number (its id).
    hooks.mpGetRegisteredVoiceLength = [](Symbol name) {
        // The 9.0 under "77.wav" is a trap: a line without a voice of its own must be asked for by
        // number and get 4.25, not by the name derived from its id.
        return name == Symbol("spoken.wav") ? 3.0f : name == Symbol("77.wav") ? 9.0f : 0.0f;
    };
    hooks.mpGetRegisteredVoiceLengthById = [](int32_t wave) { return wave == 77 ? 4.25f : 0.0f; };
    hooks.mpIsLipSyncTailOn = [] { return true; };
    hooks.mpGetLipSyncTail = [] { return 0.5f; };
    // The hooks are installed a second time so that the voice and tail functions added since the
    // first call take effect too.
    DialogServices::SetHooks(hooks);
    LanguageRes voiced;
    voiced.mID = 77;
    // The last argument decides about the lip-sync tail: 4.25 + 0.5 = 4.75 with it, 4.25 without.
    EXPECT_FLOAT_EQ(voiced.GetLength(LocalizeInfo(1), true), 4.75f);
    EXPECT_FLOAT_EQ(voiced.GetLength(LocalizeInfo(1), false), 4.25f);
    LanguageRes named;
    named.mID = 77;
    // A voice named in the line is looked up first, so 3.0 wins over the 4.25 that its wave number
    // would give.
    named.mhVoiceData = Handle<SoundData>(String("spoken.wav"));
    EXPECT_FLOAT_EQ(named.GetLength(LocalizeInfo(1), false), 3.0f);
}

// Loading a line's dependents works on the line its alias names: that
// line's own lip-sync animation, then its voice named after its id.
TEST_F(LanguageFile, ALinesDependentsAreTheAliasedLinesAnimationAndVoice) {
    Animation mouth;
    mouth.mLength = 1.0f;
    WriteFile("mouth.anm", scenetest::FileOfObject(&mouth, GetMetaClassDescription<Animation>()));
    // The voice file is named after the aliased line's id, 55, and no file exists for 44. Loading
    // under the line's own id would leave both handles unloaded.
    WriteFile("55.wav", audiotest::MakeWav(audiotest::Constant(0.25f, 4410)));
    LanguageDB db;
    db.mLanguageResources[44].mID = 44;
    db.mLanguageResources[44].mIDAlias = 55;
    db.mLanguageResources[55].mID = 55;
    db.mLanguageResources[55].mhAnimation = Handle<Animation>(String("mouth.anm"));
    db.AddToMRUList();
    // The track stands outside the database and carries only the ids, so its aliased line has to
    // be found through the list.
    LanguageRes track;
    track.mID = 44;
    track.mIDAlias = 55;
    const Handle<Animation> animation(String("mouth.anm"));
    const Handle<SoundData> voice(String("55.wav"));
    // Both resources must be unloaded beforehand, or the checks after the operation would prove
    // nothing. Creating a handle by name does not load it.
    ASSERT_FALSE(animation.IsLoaded());
    ASSERT_FALSE(voice.IsLoaded());
    EXPECT_EQ(Meta::PerformOperation(&track, GetMetaClassDescription<LanguageRes>(), nullptr,
                                     MetaOperation_LoadDependentResources, nullptr),
              eMetaOp_Succeed);
    EXPECT_TRUE(animation.IsLoaded());
    EXPECT_TRUE(voice.IsLoaded());
    // Without the aliased line there is nothing to load, and still success.
    LanguageRes stray;
    stray.mIDAlias = 99;
    EXPECT_EQ(Meta::PerformOperation(&stray, GetMetaClassDescription<LanguageRes>(), nullptr,
                                     MetaOperation_LoadDependentResources, nullptr),
              eMetaOp_Succeed);
}

TEST_F(LanguageFile, ADatabaseReadFromItsFileIsListedAndServesItsLinesByName) {
    // This database is written to a file but never listed, so whatever the lookups find later can
    // only be the object read back from that file.
    LanguageDB db;
    db.miUniqueID = 3;
    db.miNextUniqueID = 9;
    db.mProjectID = 1;
    // Project 1, database 3, index 1 give 2097152 + 12288 + 1 = 2109441, in keeping with the ids
    // set on the database.
    const uint32_t id = LanguageDB::MakeResourceID(1, 3, 1);
    LanguageRes& line = db.mLanguageResources[id];
    line.mID = id;
    line.mResName = Symbol("intro_1.lang");
    // The variant with word 2 is stored first on purpose. The fallback to the first variant then
    // gives "Hallo", while a request for word 1 gives "Hello", and the two paths can be told
    // apart.
    line.mLocalData.PushBack(Local("Hallo", 2, "Anna"));
    line.mLocalData.PushBack(Local("Hello", 1, "Anna"));
    db.mExpandedIDRanges.PushBack(ProjectDatabaseIDPair{1, 4});
    WriteFile("intro_english.landb",
              scenetest::FileOfObject(&db, GetMetaClassDescription<LanguageDB>(), false));

    Handle<LanguageDB> handle(String("intro_english.landb"));
    // GetObject triggers the load, and finishing the load is what lists the database; the test
    // itself does not call AddToMRUList.
    LanguageDB* read = handle.GetObject();
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->IsListed());
    EXPECT_EQ(LanguageDB::GetListHead(), read);
    EXPECT_EQ(read->miUniqueID, 3);
    EXPECT_EQ(read->miNextUniqueID, 9);
    ASSERT_EQ(read->mExpandedIDRanges.GetSize(), 1);
    EXPECT_EQ(read->mExpandedIDRanges[0].mDBID, 4);

    LanguageDB* owner = nullptr;
    LanguageRes* found = LanguageDB::FindLanguageRes(id, &owner, true);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(owner, read);
    EXPECT_EQ(found->GetText(LocalizeInfo(1), false), "Hello");
    EXPECT_EQ(LanguageDB::GetTextByID(LanguageResProxy(id), true),
              "Hallo");  // no language: first variant
    EXPECT_EQ(LanguageDB::GetPrefixByID(LanguageResProxy(id), true), "Anna");

    Handle<LanguageRes> byName(Symbol("intro_1.lang"));
    // The handle must give the very line inside the database and not a second copy, so a change
    // made through either is seen by both.
    EXPECT_EQ(byName.GetObject(), found);
    // The cache holds the database's own line, kept persistent while the line
    // counts a reference to its cache record.
    HandleObjectInfo* cached = byName.GetObjectInfo();
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(found->GetCacheInfo(), cached);
    EXPECT_TRUE(cached->HasFlags(HandleObjectInfo::ePersistent));
    // A name that starts with a number is resolved by that id, whatever its extension. The line's
    // stored name is "intro_1.lang", so it can't have matched by name.
    EXPECT_EQ(LanguageDB::FindLanguageResByName(String::Format("%u.txt", id), nullptr, false), found);
    EXPECT_EQ(LanguageDB::FindLanguageResByName(String(""), nullptr, false), nullptr);
    EXPECT_EQ(LanguageDB::FindLanguageResByResName(Symbol("missing.lang"), nullptr, false), nullptr);

    LanguageResProxy proxy{id};
    EXPECT_TRUE(proxy.IsValid());
    EXPECT_EQ(proxy.GetResName(), Symbol("intro_1.lang"));
    // The value 5 is there to be overwritten: when a line has no alias the call returns false but
    // still sets the output to 0.
    uint32_t alias = 5;
    EXPECT_FALSE(proxy.GetAlias(alias, nullptr));
    EXPECT_EQ(alias, 0u);
    EXPECT_FALSE(LanguageResProxy().IsValid());

    float length = -1.0f;
    EXPECT_EQ(Meta::PerformOperation(found, GetMetaClassDescription<LanguageRes>(), nullptr,
                                     MetaOperation_GetLength, &length),
              eMetaOp_Succeed);
    // Both texts have 5 characters, which would be 0.375, so the minimum of 1.0 applies.
    EXPECT_FLOAT_EQ(length, 1.0f);
    // No database holds id 42. The operation still succeeds and replaces the earlier 1.0 with 0.0,
    // so a caller can't tell a missing line by the result code.
    LanguageRes stray;
    stray.mID = 42;
    EXPECT_EQ(Meta::PerformOperation(&stray, GetMetaClassDescription<LanguageRes>(), nullptr,
                                     MetaOperation_GetLength, &length),
              eMetaOp_Succeed);
    EXPECT_FLOAT_EQ(length, 0.0f);
}

// The preference source is a lambda without captures, so it reaches the test's local property set
// through this global. It is null outside that test.
PropertySet* gPrefs = nullptr;

// The per-language databases a lookup by name opens on a miss are those of
// the game language: a change of language gathers their names again, so a
// german game never searches the english databases gathered before (nor
// none, when the first miss came before a language was chosen).
TEST_F(LanguageFile, TheDatabasesALookupByNameOpensAreThoseOfTheGameLanguage) {
    PropertySet prefs;
    gPrefs = &prefs;
    EnginePreferences::SetSource([] { return gPrefs; });
    // The patch set and the preference source are in place before Initialize runs. The set is not
    // deleted here; DestroyAll at the end of the test takes care of it.
    auto* german = new ResourcePatchSet();
    german->SetName(Symbol("german"));
    Localization::Initialize();
    LanguageDB db;
    db.miUniqueID = 5;
    const uint32_t id = LanguageDB::MakeResourceID(0, 5, 1);
    LanguageRes& line = db.mLanguageResources[id];
    line.mID = id;
    line.mResName = Symbol("hallo.lang");
    line.mLocalData.PushBack(Local("Hallo", 2));
    WriteFile("intro_german.landb", scenetest::FileOfObject(&db, GetMetaClassDescription<LanguageDB>(), false));

    // The miss under english is needed: it makes the lookup gather database names once, so the
    // second search succeeds only if the change of language causes them to be gathered again.
    Localization::SetGameLanguage(String("english"));
    EXPECT_EQ(LanguageDB::FindLanguageResByResName(Symbol("hallo.lang"), nullptr, false), nullptr);
    Localization::SetGameLanguage(String("german"));
    LanguageRes* found = LanguageDB::FindLanguageResByResName(Symbol("hallo.lang"), nullptr, false);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->mID, id);

    // The localization is shut down while its preferences can still be read. The source and the
    // pointer are cleared afterwards, because prefs lives on this test's stack.
    Localization::Shutdown();
    ResourcePatchSet::DestroyAll();
    EnginePreferences::SetSource(nullptr);
    gPrefs = nullptr;
}

// The proxy's description: its id as a uint32; the CRC pass reports success
// whatever the default pass answered; its text is the line's single resolved
// text when the line says it holds one, else the best variant's, and the
// empty text for id 0 or an id no database holds.
TEST_F(LanguageFile, TheProxyNamesItsLineByAnUnsignedIdAndGivesItsText) {
    MetaClassDescription* d = GetMetaClassDescription<LanguageResProxy>();
    ASSERT_NE(d->mFirstMember, nullptr);
    EXPECT_STREQ(d->mFirstMember->mName, "mID");
    EXPECT_EQ(d->mFirstMember->mMemberType, GetMetaClassDescription<uint32_t>());
    EXPECT_EQ(d->mFirstMember->mNextMember, nullptr);
    const uint32_t id = LanguageDB::MakeResourceID(1, 6, 2);
    auto db = Listed(6, 1, {id});
    LanguageRes& line = db->mLanguageResources[id];
    line.mLocalData[0] = Local("the variant", 1);
    // The resolved text is stored from the start but stays unused until its flag is set, so the
    // cases below differ in the flag alone.
    line.mResolvedLocalData = Local("the one text", 1);
    // An id with the top bit set reads negative in the field and still finds its line.
    const uint32_t high = LanguageDB::MakeResourceID(1100, 7, 3);
    auto highDb = Listed(7, 1100, {high});
    highDb->mLanguageResources[high].mLocalData[0] = Local("the high line", 1);
    highDb->mLanguageResources[high].mFlags.Set(LanguageRes::eIsVoiced);
    const LanguageResProxy highProxy(high);
    EXPECT_LT(highProxy.mID, 0);
    EXPECT_EQ(highProxy.GetLineID(), high);
    EXPECT_TRUE(highProxy.IsValid());
    EXPECT_EQ(highProxy.GetFlags(), uint32_t(LanguageRes::eIsVoiced));
    EXPECT_EQ(LanguageDB::GetTextByID(highProxy, true), "the high line");
    const struct {
        uint32_t mID;
        bool mSingleText;
        const char* mText;
    } kCases[] = {
        {id, false, "the variant"},
        {id, true, "the one text"},
        {0, false, ""},
        {id + 1, false, ""},
    };
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.mText);
        // The flag is set or cleared in each round, so no case inherits it from the one before.
        k.mSingleText ? line.mFlags.Set(LanguageRes::eResolvedLocalData)
                      : line.mFlags.Clear(LanguageRes::eResolvedLocalData);
        LanguageResProxy proxy(k.mID);
        // The starting text shows that the operation really writes its output, even for an id that
        // has no line.
        String text("before");
        EXPECT_EQ(Meta::PerformOperation(&proxy, d, nullptr, MetaOperation_ToString, &text), eMetaOp_Succeed);
        EXPECT_EQ(text, String(k.mText));
    }
    LanguageResProxy proxy(id);
    EXPECT_EQ(Meta::PerformOperation(&proxy, d, nullptr, MetaOperation_ToString, nullptr), eMetaOp_Fail);
    ObjectCrcState one, other;
    EXPECT_EQ(Meta::PerformOperation(&proxy, d, nullptr, MetaOperation_ObjectCrc, &one), eMetaOp_Succeed);
    // No database holds the next id, so the difference must come from the proxy's own id and not
    // from the text of a line.
    LanguageResProxy next(id + 1);
    EXPECT_EQ(Meta::PerformOperation(&next, d, nullptr, MetaOperation_ObjectCrc, &other), eMetaOp_Succeed);
    EXPECT_NE(one.mCrc, other.mCrc);
}

// The database is read and written by the generic member serializer; its
// finishing pass and its cache attach are its own.
TEST(LanguageDatabaseDescription, InstallsTheGenericSerializerAndItsOwnFinishAndAttach) {
    MetaClassDescription* d = GetMetaClassDescription<LanguageDB>();
    EXPECT_STREQ(d->mExtension, "landb");
    // Comparing function addresses shows which handler is installed without running it. A changed
    // handler would alter how database files are read, or whether a read database gets listed and
    // its lines cached.
    EXPECT_EQ(d->FindOperation(MetaOperation_Serialize), &Meta::DefaultSerialize);
    EXPECT_EQ(d->FindOperation(MetaOperation_SerializeFinish), &LanguageDB::MetaOperation_SerializeFinish);
    EXPECT_EQ(d->FindOperation(MetaOperation_AddToCache), &LanguageDB::MetaOperation_AddToCache);
    // A line's object CRC is the default one over its members.
    EXPECT_EQ(GetMetaClassDescription<LanguageRes>()->FindOperation(MetaOperation_ObjectCrc),
              &Meta::DefaultObjectCrc);
}

// Reached through either identity base, the database answers its own
// start and its own description, and a copy keeps both counters.
TEST(LanguageDatabaseDescription, EitherIdentityBaseCastsToTheWholeDatabase) {
    LanguageDB db;
    db.miUniqueID = 7;
    db.miNextUniqueID = 12;
    // Converting to a base class adjusts the pointer. The generator part does not start where the
    // database does, so the cast back has real work to do; at offset zero the test would pass
    // without any adjustment.
    UID::Generator* generator = &db;
    UID::Owner* owner = &db;
    ASSERT_NE(static_cast<void*>(generator), static_cast<void*>(&db)) << "the generator part sits behind the owner";
    struct Case {
        void* base;
        MetaClassDescription* d;
    };
    for (const Case& c : {Case{generator, GetMetaClassDescription<UID::Generator>()},
                          Case{owner, GetMetaClassDescription<UID::Owner>()}}) {
        // The cast writes through both arguments, so it works on local copies and the constant
        // case is left alone.
        void* object = c.base;
        MetaClassDescription* d = c.d;
        d->mTypeFunctions->CastToConcreteObject(&object, &d);
        EXPECT_EQ(object, static_cast<void*>(&db));
        EXPECT_EQ(d, GetMetaClassDescription<LanguageDB>());
    }
    // Asked through the base pointer, the object must still name the whole type and not just the
    // generator part.
    EXPECT_EQ(generator->GetOwnDescription(), GetMetaClassDescription<LanguageDB>());

    const MetaTypeFunctions* functions = GetMetaClassDescription<LanguageDB>()->mTypeFunctions;
    ASSERT_NE(functions->CopyConstruct, nullptr);
    // CopyConstruct builds into raw memory, so the buffer needs the type's size and alignment. It
    // has no destructor of its own, which is why Destroy has to end the copy's life explicitly.
    alignas(LanguageDB) unsigned char storage[sizeof(LanguageDB)];
    functions->CopyConstruct(storage, &db);
    auto* copy = reinterpret_cast<LanguageDB*>(storage);
    EXPECT_EQ(copy->miUniqueID, 7);
    EXPECT_EQ(copy->miNextUniqueID, 12) << "no new id is drawn";
    functions->Destroy(storage);
}

// A line's stored layout: its members in their order, and the recording
// status and flag names exactly.
TEST(LanguageLineDescription, ListsItsMembersInOrderWithTheStatusAndFlagNames) {
    MetaClassDescription* d = GetMetaClassDescription<LanguageRes>();
    EXPECT_STREQ(d->mExtension, "lang");
    std::vector<std::string> members;
    for (const MetaMemberDescription* m = d->mFirstMember; m; m = m->mNextMember) members.emplace_back(m->mName);
    // The order is compared as well as the names, because the generic serializer works through the
    // members in the order of this list.
    EXPECT_EQ(members, (std::vector<std::string>{"mResName", "mID", "mIDAlias", "mhAnimation", "mhVoiceData",
                                                 "mLocalData", "mLengthOverride", "mResolvedLocalData",
                                                 "mRecordingStatus", "mFlags"}));
    // A member that was not found gives an empty map, so the comparison fails cleanly instead of
    // following a null pointer. The map sorts by value, so the order in which the names were
    // registered does not matter.
    const auto names = [](const MetaMemberDescription* m) {
        std::map<int32_t, std::string> out;
        for (const MetaEnumDescription* v = m ? m->mValues : nullptr; v; v = v->mNext) out[v->mValue] = v->mName;
        return out;
    };
    // The flag values are single bits from 1 to 32 and can be combined, while the recording status
    // below counts from 0 to 3 and holds one state at a time.
    EXPECT_EQ(names(d->GetMemberDescription("mFlags")),
              (std::map<int32_t, std::string>{{1, "Synthesized"},
                                              {2, "Lipsync ignore text"},
                                              {4, "Hide Subtitles"},
                                              {8, "Is Voiced"},
                                              {16, "Is Silent"},
                                              {32, "No Anim"}}));
    MetaClassDescription* status = GetMetaClassDescription<RecordingUtils::EnumRecordingStatus>();
    EXPECT_EQ(names(status->GetMemberDescription("mVal")),
              (std::map<int32_t, std::string>{
                  {0, "Not Recorded"}, {1, "Sent To Studio"}, {2, "Recorded"}, {3, "Delivered"}}));
}

}  // namespace languagedb_test
