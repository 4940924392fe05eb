// The locomotion database: the choice of a clip (categories outside the
// lists, candidates within the turn tolerance, stop clips by distance, the
// fallbacks, name prefixes), copies, the committed fixture file with entries
// of no category, and the database the preferences name.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/apptest.h"
#include "gameengine/animation/blend/locomotiondb.h"
#include "gameengine/core/math/random.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "scene/scenetest.h"
#include "support/fuzzseeds.h"
#include "support/goldennames.h"

namespace locomotiondb_test {

// Radians in one degree. The helpers below take degrees and multiply by this, so 90 becomes about
// 1.5708.
constexpr float kDegree = 3.14159265358979f / 180.0f;

// The angle is given in degrees but stored in radians, the unit FindAnimation is asked in as well.
// Fields not set here keep the defaults of a new entry.
LocomotionDB::AnimationInfo Clip(const char* name, int32_t category, float distance, float angleDegrees) {
    LocomotionDB::AnimationInfo info;
    info.mzName = name;
    info.meCategory = category;
    info.mfMoveDistance = distance;
    info.mfTurnAngle = angleDegrees * kDegree;
    info.mfDuration = 1.0f;
    return info;
}

// The entry is stored under its own name, so adding a second clip of the same name replaces the
// first.
void Add(LocomotionDB& db, const LocomotionDB::AnimationInfo& info) { db.maAnimInfoList[info.mzName] = info; }

// The names FindAnimation answers over many calls.
std::set<std::string> Picks(const LocomotionDB& db, int32_t category, float distance, float angleDegrees,
                            const String* prefix = nullptr) {
    // The choice among several candidates draws on the shared generator. Seeding it anew makes
    // each call of this helper repeat the same sequence, whichever tests ran before.
    Random::SharedGenerator().SetSeed(7, 0, 0, 0);
    std::set<std::string> names;
    // Repetition turns a random choice into a set that can be compared: if three candidates were
    // equally likely, the chance of missing one in 200 draws would be negligible.
    for (int i = 0; i < 200; ++i) {
        const LocomotionDB::AnimationInfo* info =
            db.FindAnimation(category, distance, angleDegrees * kDegree, prefix);
        // A null answer is recorded as a name of its own, so a search that sometimes finds nothing
        // gives a set with one member too many and fails the comparison.
        names.insert(info ? info->mzName.c_str() : "(none)");
    }
    return names;
}

// The fixture database: clips of most categories, and entries of no
// category (None, Number and a value from nowhere).
LocomotionDB Fixture() {
    LocomotionDB db;
    // The four clips up to "idle" have a real category and the three after it have none. The
    // counts 7 and 4 in the file tests follow from this split and must change with it.
    Add(db, Clip("walk_fwd", LocomotionDB::Category_Move, 1.0f, 0));
    Add(db, Clip("walk_left", LocomotionDB::Category_MoveAndTurn, 1.0f, 90));
    Add(db, Clip("walk_stop", LocomotionDB::Category_Stop, 0.5f, 0));
    Add(db, Clip("idle", LocomotionDB::Category_Idle, 0, 0));
    Add(db, Clip("unmeasured", LocomotionDB::Category_None, 2.0f, 0));
    Add(db, Clip("counted", LocomotionDB::Category_Number, 2.0f, 0));
    Add(db, Clip("stray", 77, 2.0f, 0));
    // The bytes of the time stamp all differ, so a value cut to 32 bits or stored with its bytes
    // swapped would not compare equal after reading.
    db.maAnimInfoList[String("walk_fwd")].mu64TimeStamp = 0x0123456789ABCDEFull;
    db.maAnimInfoList[String("walk_fwd")].mbMove = true;
    db.maAnimInfoList[String("walk_left")].mbTurnLeft = true;
    return db;
}

}  // namespace locomotiondb_test

using namespace locomotiondb_test;

TEST(LocomotionChoice, CategoriesOutsideTheListsFindNothing) {
    LocomotionDB db = Fixture();
    // The lists run from 0 to 8. The value -1 is Category_None and 9 is Category_Number, one past
    // the last list; the fixture holds entries with -1, 9 and 77, and they still must not be
    // found.
    for (int32_t category : {-1, 9, 10, 77, -100})
        EXPECT_EQ(db.FindAnimation(category, 1.0f, 0.0f), nullptr) << category;
    for (int32_t category = 0; category < LocomotionDB::Category_Number; ++category)
        for (const LocomotionDB::AnimationInfo* info : db.GetCategoryList(category))
            EXPECT_EQ(info->meCategory, category);
    // Asking for the list of no category is allowed and gives an empty one, although the fixture
    // has an entry stored with that value.
    EXPECT_TRUE(db.GetCategoryList(LocomotionDB::Category_None).empty());
    ASSERT_NE(db.FindAnimation(LocomotionDB::Category_Idle, 1.0f, 0.0f), nullptr);
}

TEST(LocomotionChoice, MoveClipsWithinTheTurnToleranceAreAllCandidates) {
    LocomotionDB db;
    Add(db, Clip("a", LocomotionDB::Category_Move, 1.0f, 10));
    Add(db, Clip("b", LocomotionDB::Category_Move, 0.5f, -10));
    Add(db, Clip("c", LocomotionDB::Category_Move, 1.0f, 40));
    // With no turn wanted, "a" and "b" are 10 degrees off and "c" is 40 off, so the tolerance lies
    // between those two. The distances 1.0 and 0.5 don't decide between "a" and "b" here, as both
    // are shorter than the wanted 2.0.
    EXPECT_EQ(Picks(db, LocomotionDB::Category_Move, 2.0f, 0), (std::set<std::string>{"a", "b"}));
    // No candidate: the closest turn, or the shortest clip when the wanted
    // distance is shorter than the clips.
    EXPECT_EQ(Picks(db, LocomotionDB::Category_Move, 2.0f, 80), (std::set<std::string>{"c"}));
    // The wanted 0.1 is less than the distance of each clip, so the turn no longer counts and the
    // clip with the smallest distance, "b" with 0.5, is taken each time.
    EXPECT_EQ(Picks(db, LocomotionDB::Category_Move, 0.1f, 0), (std::set<std::string>{"b"}));
    const String prefix("c");
    // The prefix is applied before the fallback: "c" is outside the turn tolerance, but as the
    // only clip left it is the closest turn.
    EXPECT_EQ(Picks(db, LocomotionDB::Category_Move, 2.0f, 0, &prefix), (std::set<std::string>{"c"}));
    const String none("x");
    // The fallbacks choose only among clips that match the prefix, so a prefix no name starts with
    // gives null and not some other clip.
    EXPECT_EQ(Picks(db, LocomotionDB::Category_Move, 2.0f, 0, &none), (std::set<std::string>{"(none)"}));
}

TEST(LocomotionChoice, StopClipsAreChosenByTheirDistance) {
    LocomotionDB db;
    Add(db, Clip("short", LocomotionDB::Category_Stop, 0.5f, 0));
    Add(db, Clip("middle", LocomotionDB::Category_Stop, 1.0f, 0));
    Add(db, Clip("long", LocomotionDB::Category_Stop, 2.0f, 0));
    // A stop clip is a candidate when it covers at least the wanted distance. All three are longer
    // than 0.25, so each can be drawn.
    EXPECT_EQ(Picks(db, LocomotionDB::Category_Stop, 0.25f, 0),
              (std::set<std::string>{"short", "middle", "long"}));
    // No clip reaches 5.0, so the longest one stands in. For 1.5 in the next check, "long" is
    // again the answer, but as the only real candidate, because 0.5 and 1.0 are too short.
    EXPECT_EQ(Picks(db, LocomotionDB::Category_Stop, 5.0f, 0), (std::set<std::string>{"long"}));
    EXPECT_EQ(Picks(db, LocomotionDB::Category_Stop, 1.5f, 0), (std::set<std::string>{"long"}));
}

TEST(LocomotionChoice, ACopyListsItsOwnEntries) {
    // The source is on the heap so that it can be destroyed before the copies are used. Category
    // lists that still pointed at the source's entries would then dangle.
    auto source = std::make_unique<LocomotionDB>(Fixture());
    LocomotionDB copy(*source);
    LocomotionDB assigned;
    assigned = *source;
    source.reset();
    for (LocomotionDB* db : {&copy, &assigned}) {
        const LocomotionDB::AnimationInfo* info = db->FindAnimation(LocomotionDB::Category_Move, 2.0f, 0.0f);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->mzName, "walk_fwd");
        // Comparing addresses and not only names proves that the answer is an element of this
        // database's own map.
        EXPECT_EQ(info, &db->maAnimInfoList[String("walk_fwd")]);
    }
    // Clearing has to take the lists along with the entries. Otherwise the search would return a
    // pointer to an entry that no longer exists.
    copy.Clear();
    EXPECT_EQ(copy.FindAnimation(LocomotionDB::Category_Move, 2.0f, 0.0f), nullptr);
}

class LocomotionFile : public SceneTest {};

TEST_F(LocomotionFile, TheFixtureLoadsAndListsOnlyEntriesOfACategory) {
    LocomotionDB db = Fixture();
    const containertest::Bytes bytes =
        scenetest::FileOfObject(&db, GetMetaClassDescription<LocomotionDB>(), false);
    // The bytes depend on everything in Fixture(), so a change there makes this comparison fail
    // until the committed file matches again.
    ExpectCommittedSeed("animation/fuzzldb", "fixture.ldb", std::string(bytes.begin(), bytes.end()));

    WriteFile("fixture.ldb", bytes);
    Handle<LocomotionDB> handle(ResourceAddress(Symbol("fixture.ldb")),
                                GetMetaClassDescription<LocomotionDB>());
    LocomotionDB* read = handle.GetObject();
    ASSERT_NE(read, nullptr);
    // The three entries without a category are read and kept in the map. They are left out of the
    // lists only, which the count below shows.
    EXPECT_EQ(read->maAnimInfoList.size(), 7u);
    const LocomotionDB::AnimationInfo& fwd = read->maAnimInfoList[String("walk_fwd")];
    EXPECT_EQ(fwd.mu64TimeStamp, 0x0123456789ABCDEFull);
    EXPECT_TRUE(fwd.mbMove);
    EXPECT_FLOAT_EQ(read->maAnimInfoList[String("walk_left")].mfTurnAngle, 90 * kDegree);
    EXPECT_EQ(read->maAnimInfoList[String("unmeasured")].meCategory, LocomotionDB::Category_None);
    // Counting the entries over all lists also catches one listed twice, which the name checks
    // alone would let pass.
    size_t listed = 0;
    for (int32_t category = 0; category < LocomotionDB::Category_Number; ++category)
        for (const LocomotionDB::AnimationInfo* info : read->GetCategoryList(category)) {
            ++listed;
            EXPECT_NE(info->mzName, "unmeasured");
            EXPECT_NE(info->mzName, "counted");
            EXPECT_NE(info->mzName, "stray");
        }
    // The seven entries less "unmeasured", "counted" and "stray".
    EXPECT_EQ(listed, 4u);
    EXPECT_EQ(read->FindAnimation(LocomotionDB::Category_Stop, 0.1f, 0.0f)->mzName, "walk_stop");
}

// The database installs no operation: the default serializer reads its one
// member, and the category lists follow the entries as they are after the
// read, also when the map changes afterwards.
TEST_F(LocomotionFile, ADatabaseIsReadByTheDefaultSerializerAndItsListsFollowItsEntries) {
    MetaClassDescription* type = GetMetaClassDescription<LocomotionDB>();
    EXPECT_TRUE(golden::OperationIds(type).empty());
    EXPECT_STREQ(type->mExtension, "ldb");
    EXPECT_EQ(golden::MemberNames(type), (std::vector<std::string>{"maAnimInfoList"}));

    LocomotionDB db = Fixture();
    WriteFile("following.ldb", scenetest::FileOfObject(&db, type, false));
    Handle<LocomotionDB> handle(ResourceAddress(Symbol("following.ldb")), type);
    LocomotionDB* read = handle.GetObject();
    ASSERT_NE(read, nullptr);
    // This search comes before the changes on purpose of order: lists made for it would be out of
    // date afterwards, so the checks below show that they are not simply kept.
    EXPECT_EQ(read->FindAnimation(LocomotionDB::Category_Idle, 0.0f, 0.0f)->mzName, "idle");
    Add(*read, Clip("turn_back", LocomotionDB::Category_Turn, 0.0f, 180));
    // The category is changed directly in the map, without any call that tells the database. The
    // entry must leave the Idle list and appear in the Start list all the same.
    read->maAnimInfoList[String("idle")].meCategory = LocomotionDB::Category_Start;
    const LocomotionDB::AnimationInfo* turn = read->FindAnimation(LocomotionDB::Category_Turn, 0.0f, 0.0f);
    ASSERT_NE(turn, nullptr);
    // The clip turns by 180 degrees while 0 is asked for, but it is the only one in its category,
    // so it is still the answer.
    EXPECT_EQ(turn->mzName, "turn_back");
    EXPECT_EQ(read->FindAnimation(LocomotionDB::Category_Idle, 0.0f, 0.0f), nullptr);
    EXPECT_EQ(read->GetCategoryList(LocomotionDB::Category_Start),
              (std::vector<const LocomotionDB::AnimationInfo*>{&read->maAnimInfoList[String("idle")]}));
}

TEST_F(LocomotionFile, TheCategoryNamesAreTheStoredValueNames) {
    MetaClassDescription* type = GetMetaClassDescription<LocomotionDB::AnimationInfo>();
    // The members form a linked list that ends in null, so the walk stops either at the wanted
    // name or at null, and the assertion after it tells the two apart.
    MetaMemberDescription* category = type->mFirstMember;
    while (category && std::string(category->mName) != "meCategory")
        category = category->mNextMember;
    ASSERT_NE(category, nullptr);
    EXPECT_TRUE(category->mFlags & 0x40);
    std::map<std::string, int32_t> names;
    for (MetaEnumDescription* e = category->mValues; e; e = e->mNext)
        names[e->mName] = e->mValue;
    // Nine categories from 0 to 8, with None at -1 and Number at 9, make eleven names. The size is
    // checked before the lookups because indexing the map with an unknown name would add it.
    EXPECT_EQ(names.size(), 11u);
    EXPECT_EQ(names["Category_TurnAndStart"], 5);
    EXPECT_EQ(names["Category_None"], -1);
    EXPECT_EQ(names["Category_Number"], 9);
    LocomotionDB::AnimationInfo fresh;
    // A new entry starts as Idle and not as None, so an entry whose category is never set is
    // listed.
    EXPECT_EQ(fresh.meCategory, LocomotionDB::Category_Idle);
}

class LocomotionPreference : public apptest::EngineCycleTest {
protected:
    void TearDown() override {
        // The loader is reset and the location taken out of the resource tree before the base
        // class ends the engine cycle. The test on the pointer covers a run that stopped before
        // the location was added.
        LocomotionDB::ResetLoader();
        if (location) ResourceGetRootLocation()->RemoveChild(Symbol("locomotion"), location.get());
        location = nullptr;
        EngineCycleTest::TearDown();
    }
    restest::TempFolder folder;
    // Declared after the folder and therefore destroyed before it, so the location does not
    // outlive the directory it was made for.
    Ptr<ResourceConcreteLocation> location;
};

TEST_F(LocomotionPreference, TheFirstCallArmsTheLoaderAndLaterOnesFindTheFile) {
    // The loader's state is static and could have been armed by an earlier test, so the steps
    // below need it reset first.
    LocomotionDB::ResetLoader();
    PropertySet* prefs = GameEngine::GetPreferencesObject();
    ASSERT_NE(prefs, nullptr);
    EXPECT_TRUE(LocomotionDB::GetDatabase().IsEmpty());  // no key: nothing, and nothing armed
    prefs->SetKeyValue(Symbol(LocomotionDB::kPreferenceKey), String("steps.ldb"));
    EXPECT_TRUE(LocomotionDB::GetDatabase().IsEmpty());  // armed
    EXPECT_TRUE(LocomotionDB::GetDatabase().IsEmpty());  // no location holds it

    LocomotionDB db = Fixture();
    const containertest::Bytes bytes =
        scenetest::FileOfObject(&db, GetMetaClassDescription<LocomotionDB>(), false);
    // The file is in the folder before the location is made over it and added to the root. From
    // then on the same call that came back empty finds the database, so the earlier miss must not
    // be remembered as final.
    folder.Write("steps.ldb", std::string(bytes.begin(), bytes.end()));
    location =
        ResourceConcreteLocation_Directory::CreateForPath(Symbol("<Locomotion>/"), folder.Folder(), false);
    ASSERT_TRUE(location);
    ResourceGetRootLocation()->AddChild(Symbol("locomotion"), 0, location.get());
    Handle<LocomotionDB> found = LocomotionDB::GetDatabase();
    ASSERT_FALSE(found.IsEmpty());
    ASSERT_NE(found.GetObject(), nullptr);
    EXPECT_EQ(found.GetObject()->maAnimInfoList.size(), 7u);
}

TEST(LocomotionChoice, TheEntryPointerTypesAreDescribedBare) {
    struct PointerCase {
        MetaClassDescription* pointer;
        MetaClassDescription* array;
        const char* arrayName;
    };
    // The rows differ only in const, which must survive in the array's name: the word stands after
    // the type name and before the star.
    const PointerCase cases[] = {
        {GetMetaClassDescription<LocomotionDB::AnimationInfo*>(),
         GetMetaClassDescription<DCArray<LocomotionDB::AnimationInfo*>>(),
         "DCArray<LocomotionDB::AnimationInfo * __ptr64>"},
        {GetMetaClassDescription<const LocomotionDB::AnimationInfo*>(),
         GetMetaClassDescription<DCArray<const LocomotionDB::AnimationInfo*>>(),
         "DCArray<LocomotionDB::AnimationInfo const * __ptr64>"},
    };
    for (const PointerCase& c : cases) {
        SCOPED_TRACE(c.arrayName);
        ASSERT_NE(c.pointer, nullptr);
        // A pointer type is described without members, operations or type functions. The array of
        // such pointers still has to be a full container, which the checks after these cover.
        EXPECT_EQ(c.pointer->mFirstMember, nullptr);
        EXPECT_EQ(c.pointer->mFirstOperation.load(), nullptr);
        EXPECT_EQ(c.pointer->mTypeFunctions, nullptr);
        ASSERT_NE(c.array, nullptr);
        EXPECT_EQ(c.array->GetCleanTypeName(), c.arrayName);
        // Masking first lets the array's description carry other flags too; only the container
        // bits are required.
        EXPECT_EQ(c.array->GetFlags() & MetaFlag_Container, uint32_t(MetaFlag_Container));
    }
}
