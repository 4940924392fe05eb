// Preference saving: the snapshot written by jobs, the key filter, a file no
// location holds, saves of one file finishing in call order, writes that
// fail, and the shutdown's wait for a save in flight.
#include "gameengine/app/prefs/asyncsaveprefs.h"
#include "app/apptest.h"
#include "app/prefsfile.h"
#include "gameengine/app/prefs/propertyfiles.h"
#include "gameengine/core/jobs/jobcallbacks.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/resource/tree/resourcelocation.h"

namespace asyncsaveprefs_test {
namespace {

// The user location's file on disk.
std::string PrefsPath(const apptest::ScopedUserFolders& folders) {
    // Searches the whole tree, so the test need not know the user location's folder. An empty
    // result means no such file, which SetUp turns into a fatal failure.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folders.Path("data")))
        if (entry.path().filename() == "prefs.prop") return entry.path().string();
    return std::string();
}

// Adds "bulk 0" up to "bulk count-1" to make a snapshot large; RemoveBulk with the same count
// undoes it.
void AddBulk(PropertySet& set, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        set.SetKeyValue<int32_t>(("bulk " + std::to_string(i)).c_str(), i);
}

void RemoveBulk(PropertySet& set, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        set.RemoveKey(Symbol(("bulk " + std::to_string(i)).c_str()));
}

class Saving : public apptest::EngineCycleTest {
protected:
    void SetUp() override {
        EngineCycleTest::SetUp();
        prefs = GameEngine::GetPreferencesObject();
        ASSERT_NE(prefs, nullptr);
        // Needs the base class's SetUp to have run: prefs.prop must already be on disk to be
        // found.
        path = PrefsPath(folders);
        ASSERT_FALSE(path.empty());
    }
    void TearDown() override {
        // A save still in flight has to finish before the base class takes down the engine and
        // folders it uses.
        PendingPrefsSaves::WaitForAll();
        EngineCycleTest::TearDown();
    }

    prefsfile::File OnDisk() const { return prefsfile::ReadPath(path); }
    // Reads the file again on every call, so it shows what is on disk now. A missing key gives
    // nullopt, which tests tell apart from a stored 0.
    std::optional<int32_t> IntOnDisk(const char* key) const {
        const std::optional<prefsfile::Value> value = prefsfile::Find(OnDisk(), Symbol(key).GetCRC());
        return value ? std::optional<int32_t>(value->mInt) : std::nullopt;
    }

    PropertySet* prefs = nullptr;
    std::string path;
};

TEST_F(Saving, AFileNoLocationHoldsGivesFalseAndWritesNothing) {
    EXPECT_FALSE(AsyncSavePrefs("nowhere.prop", Handle<PropertySet>(), false));
    EXPECT_EQ(PendingPrefsSaves::GetCount(), 0);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folders.Path("data")))
        EXPECT_NE(entry.path().filename(), "nowhere.prop");
}

TEST_F(Saving, TheFilterKeepsItsKeysOrWithExcludeTheOthers) {
    prefs->SetKeyValue<int32_t>("kept", 1);
    prefs->SetKeyValue<int32_t>("other", 2);
    Handle<PropertySet> filter;
    auto* set = new PropertySet();
    // Only the filter's keys count: its 0 differs from the preferences' 1, so a save taking values
    // from the filter would show.
    set->SetKeyValue<int32_t>("kept", 0);
    // AsyncSavePrefs takes the filter as a handle, so the set is first placed in the object cache
    // under an address.
    ObjCacheMgr::AddCachedObject(filter, ResourceAddress("qvcache:asyncsaveprefs_test filter.prop"), set,
                                 GetMetaClassDescription<PropertySet>());

    ASSERT_TRUE(AsyncSavePrefs("prefs.prop", filter, false));
    PendingPrefsSaves::WaitForAll();
    EXPECT_EQ(IntOnDisk("kept"), 1) << "the value saved is the preferences'";
    // A filtered save replaces the file and does not merge into it, so keys left out are gone.
    EXPECT_EQ(IntOnDisk("other"), std::nullopt);

    ASSERT_TRUE(AsyncSavePrefs("prefs.prop", filter, true));
    PendingPrefsSaves::WaitForAll();
    EXPECT_EQ(IntOnDisk("kept"), std::nullopt);
    EXPECT_EQ(IntOnDisk("other"), 2);

    ASSERT_TRUE(AsyncSavePrefs("prefs.prop", Handle<PropertySet>(), false));
    PendingPrefsSaves::WaitForAll();
    EXPECT_EQ(IntOnDisk("kept"), 1) << "no filter: every key";
    EXPECT_EQ(IntOnDisk("other"), 2);
}

TEST_F(Saving, TwoSavesPendingAtOnceLeaveTheLaterSnapshot) {
    for (int32_t round = 1; round <= 12; ++round) {
        // The first snapshot is large, the second small: the second's copy
        // would be done first were the commits not chained.
        prefs->SetKeyValue<int32_t>("round", round);
        AddBulk(*prefs, 400);
        ASSERT_TRUE(GameEngine::SavePreferences());
        RemoveBulk(*prefs, 400);
        prefs->SetKeyValue<int32_t>("later", round);
        ASSERT_TRUE(GameEngine::SavePreferences());
        // Both saves must still be counted here, however fast their jobs ran.
        EXPECT_EQ(PendingPrefsSaves::GetCount(), 2);
        PendingPrefsSaves::WaitForAll();
        EXPECT_EQ(PendingPrefsSaves::GetCount(), 0);
        const prefsfile::File file = OnDisk();
        ASSERT_TRUE(file.mbRead) << round;
        // The round number rules out a file left from an earlier round; the missing bulk key below
        // rules out this round's first snapshot.
        EXPECT_EQ(IntOnDisk("later"), round);
        EXPECT_EQ(file.mKeys.count(Symbol("bulk 0").GetCRC()), 0u)
            << "the earlier snapshot is not left, round " << round;
    }
}

TEST_F(Saving, WritesThatFailAreLoggedAndKeepTheOldFile) {
    prefs->SetKeyValue<int32_t>("good", 1);
    ASSERT_TRUE(GameEngine::SavePreferences());
    PendingPrefsSaves::WaitForAll();
    // Puts a known value on disk first, so that the failed write has an old file to keep.
    ASSERT_EQ(IntOnDisk("good"), 1);

    prefs->SetKeyValue<int32_t>("good", 2);
    // 500 extra keys make the snapshot outgrow the 2048-byte limit set below.
    AddBulk(*prefs, 500);
    testing::internal::CaptureStderr();
    // The wait belongs inside the lambda: jobs do the writing, and they must finish while the
    // limit is in force.
    const bool started = restest::WithFileSizeLimit(2048, [] {
        const bool saved = GameEngine::SavePreferences();
        PendingPrefsSaves::WaitForAll();
        return saved;
    });
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(started) << "the snapshot was taken; its write fails";
    EXPECT_NE(log.find("could not be written to \"prefs.prop\""), std::string::npos) << log;
    EXPECT_EQ(IntOnDisk("good"), 1) << "the old file stays";
    EXPECT_TRUE(OnDisk().mbRead);
    RemoveBulk(*prefs, 500);
}

TEST_F(Saving, ShutdownWaitsForASaveInFlight) {
    AddBulk(*prefs, 500);
    prefs->SetKeyValue<int32_t>("in flight", 5);
    ASSERT_TRUE(GameEngine::SavePreferences());
    // No WaitForAll comes before this, so the shutdown alone has to bring the count to zero.
    GameEngine::Shutdown();
    EXPECT_EQ(PendingPrefsSaves::GetCount(), 0);
    const prefsfile::File file = OnDisk();
    ASSERT_TRUE(file.mbRead);
    EXPECT_EQ(IntOnDisk("in flight"), 5);
    // The last bulk key shows that the snapshot was written to its end.
    EXPECT_EQ(file.mKeys.count(Symbol("bulk 499").GetCRC()), 1u);
}

// Adds nothing to the fixture; it gives the test below a suite name of its own, by which it can be
// selected.
class SavingThreads : public Saving {};

TEST_F(SavingThreads, ManySavesInARowEndWithTheLastSnapshot) {
    for (int32_t i = 1; i <= 24; ++i) {
        prefs->SetKeyValue<int32_t>("counter", i);
        // Sizes vary between saves: 150 bulk keys from the third save on, 300 from the sixth, up
        // to 1200 at the last.
        if (i % 3 == 0) AddBulk(*prefs, 50 * i);
        ASSERT_TRUE(GameEngine::SavePreferences());
        // Dispatching after saves 5, 10, 15 and 20 lets completion callbacks mix with new saves
        // instead of all waiting for the end.
        if (i % 5 == 0) JobCallbackQueues::Dispatch(0);
    }
    PendingPrefsSaves::WaitForAll();
    EXPECT_EQ(PendingPrefsSaves::GetCount(), 0);
    EXPECT_EQ(IntOnDisk("counter"), 24);
}

}  // namespace
}  // namespace asyncsaveprefs_test
