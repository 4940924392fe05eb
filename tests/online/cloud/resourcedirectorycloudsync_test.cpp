// ResourceDirectory_CloudSync: a read-only view of exactly the files a cloud
// location knows and keeps (never a partial download), its path, its
// location cache, and Disable.
#include "gameengine/online/cloud/resourcedirectorycloudsync.h"

#include "online/cloudtest.h"

namespace resourcedirectorycloudsync_test {
namespace {

// Every test starts from the same disk state, and only kept.bin passes all the conditions of the
// view: the location lists it, neither of its two actions is a delete, and no marker lies beside
// it. Each other file fails exactly one of these, so a wrongly visible name points at the rule
// that broke.
class CloudDirectoryTest : public CloudTest {
protected:
    void SetUp() override {
        CloudTest::SetUp();
        PutUser("kept.bin", "kept");
        PutUser("deleted.bin", "deleted");
        PutUser("syncdeleted.bin", "sync deleted");
        PutUser("stranger.bin", "not the location's");
        // A download cut short beside its marker.
        PutUser("partial.bin", "part");
        // The marker is empty, so its presence alone has to hide partial.bin. The location lists
        // that file with the same action as kept.bin, which leaves the marker as the only
        // difference between the two.
        PutUser("partial.bin.qvpart", "");
        CloudLocation& location = MakeLocation("slots");
        location.mFiles["kept.bin"].mAction = eCloudAction_NoAction;
        location.mFiles["deleted.bin"].mAction = eCloudAction_Delete;
        // Only mSyncAction is set here and only mAction on the line before, so either delete on
        // its own must hide a file.
        location.mFiles["syncdeleted.bin"].mSyncAction = eCloudAction_Delete;
        location.mFiles["partial.bin"].mAction = eCloudAction_NoAction;
        // The cast is unchecked and relies on CloudTest::SetUp having filled user from
        // ResourceConcreteLocation_Directory::CreateForPath.
        underlying = static_cast<ResourceConcreteLocation_Directory*>(user.get())->GetDirectory();
        directory = ResourceDirectory_CloudSync::Create(underlying, location);
    }
    void TearDown() override {
        // Disable needs the pointer, so it comes before Clear. Tests that have already disabled
        // the directory pass through here again, so a repeated call must stay harmless.
        directory->Disable();
        directory.Clear();
        underlying.Clear();
        CloudTest::TearDown();
    }

    Ptr<ResourceDirectory> underlying;
    Ptr<ResourceDirectory_CloudSync> directory;
};

TEST_F(CloudDirectoryTest, OnlyTheLocationsKeptFilesAreThere) {
    // The view's path is the underlying path followed by the location's name and ".mft/", so
    // location "slots" gives "slots.mft/".
    EXPECT_EQ(directory->GetPath(), underlying->GetPath() + "slots.mft/");
    EXPECT_EQ(ResourceDirectory::FindByAddress(directory->GetAddress()).get(), directory.get());
    Set<String> names;
    ASSERT_TRUE(directory->GetResourceNames(names, nullptr));
    EXPECT_EQ(names.size(), 1u);
    EXPECT_EQ(names.count("kept.bin"), 1u);
    const String filter("*.txt");
    Set<String> none;
    // A filter that matches nothing is still a successful listing. False is kept for a directory
    // that has no location or is disabled.
    EXPECT_TRUE(directory->GetResourceNames(none, &filter));
    EXPECT_TRUE(none.empty());
    struct Case {
        const char* name;
        bool visible;
    } cases[] = {{"kept.bin", true},
                 {"deleted.bin", false},
                 {"syncdeleted.bin", false},
                 {"stranger.bin", false},
                 {"partial.bin", false},
                 {"absent.bin", false}};
    // Each name goes through every kind of lookup, because a file hidden from one but reachable
    // through another would break the view.
    for (const Case& c : cases) {
        const Symbol name(c.name);
        EXPECT_EQ(directory->HasResource(name), c.visible) << c.name;
        EXPECT_EQ(bool(directory->OpenStream(name, 1, 0)), c.visible) << c.name;
        EXPECT_EQ(directory->GetResourceName(name), c.visible ? c.name : "") << c.name;
        ResourceInfo info;
        EXPECT_EQ(directory->GetResourceInfo(name, info), c.visible) << c.name;
        // The hidden files do exist in the underlying directory, which proves that the view
        // filters them out. absent.bin is exempt because SetUp never writes it.
        EXPECT_TRUE(underlying->HasResource(name) || std::string(c.name) == "absent.bin")
            << "still underneath";
    }
    ResourceInfo info;
    ASSERT_TRUE(directory->GetResourceInfo(Symbol("kept.bin"), info));
    EXPECT_EQ(info.mSize, 4u);
}

TEST_F(CloudDirectoryTest, ItNeverWrites) {
    const Symbol kept("kept.bin");
    // The test above opens this same file with the arguments 1 and 0. Each of these three calls
    // changes just one of them, so either change alone is enough for a refusal.
    EXPECT_FALSE(directory->OpenStream(kept, 2, 0));
    EXPECT_FALSE(directory->OpenStream(kept, 3, 0));
    EXPECT_FALSE(directory->OpenStream(kept, 1, 1));
    EXPECT_FALSE(directory->CreateStream("new.bin", 2));
    EXPECT_FALSE(directory->DeleteResource(kept));
    EXPECT_FALSE(directory->RenameResource(kept, "moved.bin"));
    EXPECT_FALSE(directory->CopyResource(kept, "copy.bin", true));
    EXPECT_FALSE(directory->DeleteAllResources());
    EXPECT_EQ(directory->GetResourceAccess(kept), 1);
    EXPECT_FALSE(directory->SetResourceAccess(kept, 3));
    Set<String> folders;
    // Having no subdirectories is an empty success, not a failure.
    EXPECT_TRUE(directory->GetSubdirectoryNames(folders, nullptr));
    EXPECT_TRUE(folders.empty());
    // The bytes are read from disk, past the view, so a call that returned false but still changed
    // the file would show up here.
    EXPECT_EQ(UserFile("kept.bin"), "kept");
}

TEST_F(CloudDirectoryTest, DroppingTheCachedLocationRefreshesTheSizes) {
    Set<String> names;
    ASSERT_TRUE(directory->GetResourceNames(names, nullptr));
    // This is the very object the lookup points to, so sizes the directory stores during a listing
    // can be read here directly.
    CloudLocation& location = locations["slots"];
    EXPECT_EQ(location.mFiles["kept.bin"].mSize, 4u);
    EXPECT_EQ(location.mFiles["kept.bin"].mHash, "unknown") << "sizes only";
    // PutUser also refreshes the resource directories, so the old size seen next comes from the
    // cached location and not from a stale underlying directory.
    PutUser("kept.bin", "kept and grown");
    ASSERT_TRUE(directory->GetResourceNames(names, nullptr));
    EXPECT_EQ(location.mFiles["kept.bin"].mSize, 4u) << "cached";
    directory->ClearCloudLocation();
    ASSERT_TRUE(directory->GetResourceNames(names, nullptr));
    // With the cache dropped, the listing looks the location up again and refreshes its sizes:
    // "kept and grown" is 14 bytes, where "kept" was 4.
    EXPECT_EQ(location.mFiles["kept.bin"].mSize, 14u);
}

TEST_F(CloudDirectoryTest, WithoutItsLocationOrAfterDisableNothingIsListed) {
    // The address is taken while the directory is still registered, so that the last check can
    // show it no longer leads there after Disable.
    const ResourceAddress registered = directory->GetAddress();
    // Nothing has resolved the location yet, so emptying the lookup is enough to make the listing
    // fail. Once a location is cached, this would have no effect.
    cloudtest::Locations().clear();
    Set<String> names;
    EXPECT_FALSE(directory->GetResourceNames(names, nullptr)) << "the lookup knows no such location";
    // A failed lookup is not remembered: the same directory lists again as soon as the name is
    // known.
    cloudtest::Locations()["slots"] = &locations["slots"];
    EXPECT_TRUE(directory->GetResourceNames(names, nullptr));
    directory->Disable();
    EXPECT_EQ(directory->GetPath(), "logical:<[disabled]>/");
    EXPECT_FALSE(directory->GetUnderlying());
    EXPECT_FALSE(directory->GetResourceNames(names, nullptr));
    EXPECT_FALSE(directory->HasResource(Symbol("kept.bin")));
    EXPECT_FALSE(directory->OpenStream(Symbol("kept.bin"), 1, 0));
    EXPECT_NE(ResourceDirectory::FindByAddress(registered).get(), directory.get());
}

TEST_F(CloudDirectoryTest, ACachedLocationIsKeptUntilClearedAndDisableTwiceIsHarmless) {
    // This first call fills the cache that the next check relies on.
    ASSERT_EQ(directory->ResolveCloudLocation(), &locations["slots"]);
    cloudtest::Locations().clear();
    EXPECT_EQ(directory->ResolveCloudLocation(), &locations["slots"]) << "a cached location is not looked up again";
    directory->ClearCloudLocation();
    EXPECT_EQ(directory->ResolveCloudLocation(), nullptr) << "cleared: looked up again";
    directory->Disable();
    directory->Disable();
    EXPECT_EQ(directory->GetPath(), "logical:<[disabled]>/");
    EXPECT_FALSE(directory->GetUnderlying());
}

// Disable only detaches: the cached location stays, and the detached
// directory lists nothing without looking the location up or refreshing it.
TEST_F(CloudDirectoryTest, DisablingKeepsTheCachedLocationAndRefreshesNothing) {
    Set<String> names;
    ASSERT_TRUE(directory->GetResourceNames(names, nullptr));
    CloudLocation& location = locations["slots"];
    ASSERT_EQ(location.mFiles["kept.bin"].mSize, 4u);
    directory->Disable();
    // The file grows from 4 to 14 bytes after Disable, so a stored size that is still 4 shows that
    // the failed listing did not touch the location.
    PutUser("kept.bin", "kept and grown");
    EXPECT_FALSE(directory->GetResourceNames(names, nullptr));
    EXPECT_FALSE(directory->HasResource(Symbol("kept.bin")));
    EXPECT_EQ(location.mFiles["kept.bin"].mSize, 4u) << "a disabled directory refreshes no location";
    // With the lookup empty, the pointer below can only come from the cache.
    cloudtest::Locations().clear();
    EXPECT_EQ(directory->ResolveCloudLocation(), &location) << "the cached location survives Disable";
}

}  // namespace
}  // namespace resourcedirectorycloudsync_test
