// NetworkCloudSync: locations, manifests, mounting, deferred changes and the
// Sync, Resync and Commit sessions against the fake cloud service.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gameengine/online/cloud/networkcloudsync.h"
#include "gameengine/online/cloud/resourcedirectorycloudsync.h"
#include "gameengine/resource/tree/resourcepatchset.h"
#include "gameengine/script/framer/resourceframer.h"
#include "online/networktest.h"
#include "support/fakecloudsync.h"

namespace {

// What the callbacks of one session saw.
struct SyncCalls {
    // Counters, not flags, so a test can tell one call from two. The flags and the text below keep
    // just the values of the latest completion.
    int mCompletions = 0;
    bool mTag = false, mServiceCode = false, mCancelled = false, mChanged = false, mConflicts = false,
         mError = false;
    std::string mText;
    // The result callback reports apart from the completion: a session can give a result and no
    // completion, as a Sync without auto-continue does.
    int mResults = 0;
    bool mClean = false;
    int mFinalSteps = 0;
    int mSteps = 0;
};

// The user pointer must be the SyncCalls that CallbacksFor() bound. Each call overwrites the
// flags, so a second completion shows up in the counter alone.
void CompletionOf(const String&, bool tag, bool serviceCode, bool cancelled, bool changed, bool conflicts,
                  bool error, const String& text, void* user) {
    auto* calls = static_cast<SyncCalls*>(user);
    ++calls->mCompletions;
    calls->mTag = tag;
    calls->mServiceCode = serviceCode;
    calls->mCancelled = cancelled;
    calls->mChanged = changed;
    calls->mConflicts = conflicts;
    calls->mError = error;
    calls->mText = text.c_str();
}

void ResultOf(const String&, bool clean, void* user) {
    auto* calls = static_cast<SyncCalls*>(user);
    ++calls->mResults;
    calls->mClean = clean;
}

// Progress calls are split by the final flag; the two byte or step numbers are not kept, so tests
// can check that progress came but not how much.
bool StepOf(const String&, bool final, uint64_t, uint64_t, void* user) {
    auto* calls = static_cast<SyncCalls*>(user);
    if (final)
        ++calls->mFinalSteps;
    else
        ++calls->mSteps;
    return false;
}

// Binds all three callbacks to the address of the caller's record. Nothing is copied, so the
// record has to live until the session can no longer call back; the tests keep it on the stack and
// pump before leaving.
CloudSyncCallbacks CallbacksFor(SyncCalls& calls) {
    CloudSyncCallbacks callbacks;
    callbacks->mpCompletion = &CompletionOf;
    callbacks->mpCompletionUser = &calls;
    callbacks->mpResult = &ResultOf;
    callbacks->mpResultUser = &calls;
    callbacks->mpStep = &StepOf;
    callbacks->mpStepUser = &calls;
    return callbacks;
}

class CloudPlatform : public networktest::FakePlatform {
public:
    // The argument is ignored: every location gets the one folder held in mSave, which carries its
    // own trailing slash. An empty mSave stands for a platform without a save folder.
    String GetSaveGameFolder(const String&) override { return String(mSave.c_str()); }
    // With no directory set, the answer comes from QVPlatform's own implementation, so a test gets
    // the default behaviour unless it fills mpCloudDirectory.
    Ptr<ResourceDirectory> GetCloudDataDirectory() override {
        return mpCloudDirectory ? mpCloudDirectory : QVPlatform::GetCloudDataDirectory();
    }
    std::string mSave;
    Ptr<ResourceDirectory> mpCloudDirectory;
};

}  // namespace

class NetworkCloudSyncTest : public NetworkTest {
protected:
    // The platform, service address and token are in place before a manager exists. Cloud() makes
    // the manager at its first use, so a test can still write manifests or change the platform
    // beforehand.
    void SetUp() override {
        NetworkTest::SetUp();
        cloudPlatform.mSave = saveFolder.Path() + "/";
        QVPlatform::Set(&cloudPlatform);
        const std::string url = cloud.Server().Url("/");
        // Url("/") ends in a slash and the base address is kept without one, so the last character
        // is cut off.
        NetworkAPI::SetDefaultServicesBaseURL(String(url.substr(0, url.size() - 1).c_str()));
        NetworkAPI::SetToken("TOKEN");
        ResourceFramer::Initialize();
    }
    // Requests still under way are finished first, while the manager and the queues exist to take
    // their answers. Only then are the manager, the framer and the queued actions taken down, with
    // the base fixture last.
    void TearDown() override {
        Pump([] { return HttpClient::GetOutstandingCount() == 0; });
        // The delay is set on the class and can be set before a manager exists, so it is put back
        // here rather than left for the next test.
        NetworkCloudSync::SetResendDelay(0.0f);
        NetworkCloudSync::Shutdown();
        ResourceFramer::Shutdown();
        MTQueuedActionQueue::ClearQueues();
        NetworkTest::TearDown();
    }

    // Creates the manager on demand. After a Shutdown() the next call silently makes a new one,
    // which reads the stored manifests again; a check about the old manager's state must not go
    // through here.
    NetworkCloudSync& Cloud() {
        if (!NetworkCloudSync::IsInitialized()) NetworkCloudSync::Initialize();
        return *NetworkCloudSync::Get();
    }
    // Dereferences the found record directly, so the name must have been configured or loaded from
    // a manifest first.
    CloudLocation& Location(const std::string& name) { return *Cloud().FindLocationRecord(name.c_str()); }
    // The bytes are written behind the resource system's back; without the refresh a directory
    // already listed would not show the new file.
    void PutUser(const std::string& name, const std::string& bytes) {
        userFolder.Write(name, bytes);
        ResourceDirectory::RefreshAll();
    }
    // An empty pattern list passes an empty set, which takes in the folder's files without a
    // filter: with a.bundle and b.bundle present, both count towards the location's size.
    bool Configure(const std::string& name, int32_t type = eCloudType_UserDataSync,
                   std::vector<std::string> patterns = {}, const std::string& game = "") {
        Set<String> set;
        for (const std::string& p : patterns)
            set.insert(String(p.c_str()));
        return Cloud().ConfigureLocation(name.c_str(), type, set, game.c_str());
    }
    // Both queues, the transfers and the HTTP client until the condition holds.
    template <class Condition>
    bool Pump(Condition condition, int milliseconds = 20000, bool transfers = true) {
        // The limit counts passes, each with a sleep of at least one millisecond, so 20000 is a
        // lower bound of about 20 seconds and a slow machine waits longer. The condition is tested
        // before each pass, so one that already holds costs no pass.
        for (int i = 0; i < milliseconds && !condition(); ++i) {
            MTQueuedActionQueue::ProcessConditionalQueue(MTQueuedActionQueue::kUnlimited);
            MTQueuedActionQueue::ProcessMainQueue(MTQueuedActionQueue::kUnlimited);
            NetworkCloudSyncFileManager* files = NetworkCloudSyncFileManager::Get();
            // Passing false for transfers leaves queued uploads and downloads unstarted while
            // answers are still handled, which lets a test step in between the decision and the
            // first transfer.
            if (files && transfers) files->Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Runs whatever the last pass queued, then asks the condition again. An exact test such as
        // mCompletions == 1 therefore fails if this last drain delivers a second call.
        MTQueuedActionQueue::ProcessMainQueue(MTQueuedActionQueue::kUnlimited);
        return condition();
    }
    bool Sync(const std::string& name, SyncCalls& calls, bool autoContinue = true) {
        // The false is the tag flag that arms the first-build guard; tests that need a tagged
        // start call StartSync themselves.
        return Cloud().StartSync(name.c_str(), false, autoContinue, CallbacksFor(calls));
    }
    // True when no request is outstanding and the file manager, if there is one, neither works nor
    // has a queue. It does not see queued actions or a re-send still waiting for its delay, so
    // tests that look for late calls pump on for a while.
    bool Settled() {
        NetworkCloudSyncFileManager* files = NetworkCloudSyncFileManager::Get();
        return HttpClient::GetOutstandingCount() == 0 &&
               (!files || (!files->IsBusy() && files->GetQueueLength() == 0));
    }

    // QVPlatform is handed the address of this member in SetUp(), so it has to be a member and not
    // a local there.
    CloudPlatform cloudPlatform;
    restest::TempFolder saveFolder;
    // Google Test builds a new fixture for each test, so the service starts each one with no
    // stored files and session counts of zero.
    fakecloud::FakeCloudSync cloud;
};

// ---- locations -------------------------------------------------------------------

TEST_F(NetworkCloudSyncTest, ConfiguringTwiceKeepsTheFirstIdentityAndAddsNewFiles) {
    PutUser("slot1.bundle", "one");
    ASSERT_TRUE(Configure("saves", eCloudType_UserDataSync, {"*.bundle"}));
    // This reference is used again after the second Configure, which also checks that configuring
    // anew keeps the record instead of replacing it.
    CloudLocation& location = Location("saves");
    EXPECT_EQ(location.mFiles.size(), 1u);
    // The size was checked first because operator[] would add a missing name. An empty previous
    // hash marks a file that has not been synced yet; the request below sends it as new.
    EXPECT_EQ(location.mFiles["slot1.bundle"].mPrevHash, "");
    PutUser("slot2.bundle", "two");
    PutUser("other.txt", "x");
    // Asks for another type and another game on purpose: both are ignored, and the call's one
    // effect is to add slot2.bundle. other.txt does not match the pattern, so the count is two and
    // not three.
    ASSERT_TRUE(Configure("saves", eCloudType_UserDataStore, {"*.bundle"}, "game2"));
    EXPECT_EQ(location.mType, eCloudType_UserDataSync);
    EXPECT_EQ(location.mGame, "");
    EXPECT_EQ(location.mFiles.size(), 2u);
    EXPECT_TRUE(location.mpDirectory);
    // Content needs the cloud folder; other types need their location.
    EXPECT_TRUE(Configure("patch", eCloudType_ContentPatch));
    EXPECT_FALSE(Configure("tools", eCloudType_ToolSync));
    // A file new to "<User>/" goes out as new.
    SyncCalls calls;
    // Auto-continue is off so that no Commit follows; otherwise the last session body might be the
    // Commit's and not the Sync's.
    ASSERT_TRUE(Sync("saves", calls, false));
    ASSERT_TRUE(Pump([&] { return calls.mResults == 1; }));
    EXPECT_NE(cloud.LastSessionBody().find("\"prevhash\":\"\",\"serverhash\":\"unknown\",\"state\":\"new\""),
              std::string::npos)
        << cloud.LastSessionBody();
}

// Runs the manager twice without a save folder, once with the platform's default cloud directory
// and once with a separate one, and checks which location the transfers go through.
TEST_F(NetworkCloudSyncTest, WithoutASaveFolderContentLiesInThePlatformsOwnCloudDirectory) {
    restest::TempFolder cloudFolder;
    const String cloudPath((cloudFolder.Path() + "/").c_str());
    struct Case {
        const char* what;
        bool apart;  // the platform keeps a cloud directory apart from the user data
        const char* transfer;
    } cases[] = {
        {"no cloud directory of its own", false, "<User>/"},
        {"cloud directory apart", true, NetworkCloudSync::kCloudSpace},
    };
    cloudPlatform.mSave.clear();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cloudPlatform.mpCloudDirectory =
            c.apart ? ResourceDirectory::GetOrCreate(cloudPath, true) : Ptr<ResourceDirectory>();
        // Made for its effect: the manager picks its transfer location as it starts, so the
        // platform has to be set up for the case before this line.
        Cloud();
        const Ptr<ResourceConcreteLocation> transfer = NetworkCloudSyncFileManager::GetTransferLocation();
        ASSERT_TRUE(transfer);
        EXPECT_EQ(transfer->GetName(), Symbol(c.transfer));
        // The separate space is registered just when the platform has a directory apart. In the
        // first case finding it would mean something was left over or made needlessly.
        EXPECT_EQ(bool(ResourceConcreteLocation::Find(Symbol(NetworkCloudSync::kCloudSpace))), c.apart);
        // Content is viewed over the cloud directory, which is then the platform's.
        ASSERT_TRUE(Configure("patch", eCloudType_ContentPatch));
        ASSERT_TRUE(Location("patch").mpDirectory);
        if (c.apart) {
            EXPECT_EQ(Location("patch").mpDirectory->GetPath(),
                      cloudPlatform.mpCloudDirectory->GetPath() + "patch.mft/");
        }
        // Ends the manager so that the next case starts one under its own platform settings; the
        // choice of location would otherwise stay as it was.
        NetworkCloudSync::Shutdown();
    }
}

TEST_F(NetworkCloudSyncTest, StoredManifestsLoadOnlyWhenTheyDescribeTheirLocation) {
    const std::string hash(32, 'a');
    // The shared tail of the case documents. It closes the file entry, the list and the whole
    // document, so a case supplies the opening brace and the head fields and ends on a comma.
    const std::string files =
        "\"numfiles\":1,\"files\":[{\"filename\":\"f.bundle\",\"action\":\"upload\","
        "\"serverhash\":\"" +
        hash + "\"}]}";
    // Each refused document differs from the good one in one respect: a foreign location name, no
    // status, a list that claims two files and holds one, or a name that lacks its game suffix.
    struct Case {
        const char* name;
        std::string text;
        bool loads;
    } cases[] = {
        {"good",
         "{\"location\":\"good\",\"status\":\"success\",\"type\":\"userdatasync\",\"errors\":0,"
         "\"conflicts\":0," +
             files,
         true},
        {"other",
         "{\"location\":\"elsewhere\",\"status\":\"success\",\"type\":\"userdatasync\",\"errors\":0,"
         "\"conflicts\":0," +
             files,
         false},
        {"nostatus",
         "{\"location\":\"nostatus\",\"type\":\"userdatasync\",\"errors\":0,\"conflicts\":0," + files, false},
        {"badlist",
         "{\"location\":\"badlist\",\"status\":\"success\",\"type\":\"userdatasync\",\"errors\":0,"
         "\"conflicts\":0,\"numfiles\":2,\"files\":[{\"filename\":\"f\"}]}",
         false},
        // Its text names the base location; the location loaded is base_game.
        {"season_g2",
         "{\"location\":\"season\",\"game\":\"g2\",\"status\":\"success\","
         "\"type\":\"fetchpreviousseasonsave\",\"errors\":0,\"conflicts\":0," +
             files,
         false},
    };
    // The manifests have to lie in the folder before Cloud() is called, since they are loaded when
    // the manager starts.
    for (const Case& c : cases)
        PutUser(std::string(c.name) + ".mft", c.text);
    PutUser("empty.mft", "");
    Cloud();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Cloud().HasLocation(c.name), c.loads);
        // A refused manifest is left on disk; refusing means that no location is made from it, not
        // that the file is thrown away.
        EXPECT_TRUE(userFolder.Exists(std::string(c.name) + ".mft"));
    }
    CloudLocation& good = Location("good");
    const auto& file = good.mFiles["f.bundle"];
    // The stored "upload" is kept as what the last Sync decided, while the action to carry out
    // stays NoAction, so loading a manifest does not itself order a transfer. The stored server
    // hash becomes the previous hash for the next Sync.
    EXPECT_EQ(file.mSyncAction, eCloudAction_Upload);
    EXPECT_EQ(file.mAction, eCloudAction_NoAction);
    EXPECT_EQ(file.mPrevHash, hash.c_str());
    // Nobody called MountLocation here: a location loaded from a good manifest is mounted as part
    // of loading.
    EXPECT_TRUE(good.IsMounted());
    // Only an empty manifest goes.
    EXPECT_FALSE(Cloud().HasLocation("empty"));
    EXPECT_FALSE(userFolder.Exists("empty.mft"));
}

// A manifest that cannot be read goes as an empty one does (the next Sync
// brings what it held); a folder of that name is no manifest and stays.
TEST_F(NetworkCloudSyncTest, AnUnreadableManifestIsDeleted) {
    // A link to nothing is listed but cannot be opened.
    std::filesystem::create_symlink(userFolder.File("gone.bytes"), userFolder.File("held.mft"));
    std::filesystem::create_directories(userFolder.File("folder.mft"));
    // Both odd entries are made outside the resource system, so the listing is refreshed before
    // the manager looks for manifests.
    ResourceDirectory::RefreshAll();
    Cloud();
    EXPECT_FALSE(Cloud().HasLocation("held"));
    // is_symlink looks at the link itself. exists() would follow it to the missing target and
    // return false even if the link were still there.
    EXPECT_FALSE(std::filesystem::is_symlink(userFolder.File("held.mft")));
    EXPECT_FALSE(Cloud().HasLocation("folder"));
    EXPECT_TRUE(std::filesystem::is_directory(userFolder.File("folder.mft")));
}

// A manifest reads the same through a directory: the whole text of a
// whole one; an empty one goes; one the directory lacks is not read.
TEST_F(NetworkCloudSyncTest, AManifestReadsThroughADirectoryAsThroughTheUserLocation) {
    PutTemp("saves.mft", "{\"location\":\"saves\"}");
    PutTemp("empty.mft", "");
    // The fixture holds the temporary location by its base type; the directory behind it is
    // reached only through the concrete directory type.
    auto* folder = dynamic_cast<ResourceConcreteLocation_Directory*>(temp.get());
    ASSERT_NE(folder, nullptr);
    ResourceDirectory* directory = folder->GetDirectory().get();
    const struct {
        const char* name;
        bool read;
        const char* text;
        bool stays;
    } cases[] = {{"saves", true, "{\"location\":\"saves\"}", true},
                 {"empty", false, "", false},
                 {"absent", false, "", false}};
    for (const auto& c : cases) {
        // The old content shows that a successful read replaces the string and does not append to
        // it. After a failed read the text is not checked, so callers should go by the return
        // value.
        String text("stale");
        // The read is a static call and the CloudLocation is built from a bare name, so neither a
        // manager nor a configured location is needed.
        EXPECT_EQ(NetworkCloudSync::ReadManifestFromDirectory(directory, CloudLocation(c.name), text), c.read)
            << c.name;
        if (c.read) EXPECT_EQ(std::string(text.c_str()), c.text) << c.name;
        // For "empty" the read has a side effect: it returns false and the file is gone
        // afterwards. "absent" is false too, but there was nothing to remove.
        EXPECT_EQ(std::filesystem::exists(tempFolder.File(std::string(c.name) + ".mft")), c.stays) << c.name;
    }
    // Through "<User>/" the same name is not there.
    String text;
    EXPECT_FALSE(NetworkCloudSync::ReadManifest(CloudLocation("saves"), text));
    // A null directory is an accepted input and counts as a manifest that is not there.
    EXPECT_FALSE(NetworkCloudSync::ReadManifestFromDirectory(nullptr, CloudLocation("saves"), text));
}

TEST_F(NetworkCloudSyncTest, QueriesOfAnEmptyOrUnknownManager) {
    // With no locations there is nothing that could fail, so mounting all of them succeeds.
    EXPECT_TRUE(Cloud().MountAllLocations());
    EXPECT_EQ(Cloud().GetPatchPath(), (saveFolder.Path() + "/Net/").c_str());
    // Erasing is about the end state, so an unknown name succeeds, whereas mounting an unknown one
    // fails.
    EXPECT_TRUE(Cloud().EraseLocation("nobody"));
    EXPECT_FALSE(Cloud().MountLocation("nobody"));
    EXPECT_EQ(Cloud().GetLocalSize("nobody"), 0u);
    SyncCalls calls;
    EXPECT_FALSE(Sync("nobody", calls));
    PutUser("a.bundle", "12345");
    PutUser("b.bundle", "678");
    ASSERT_TRUE(Configure("saves"));
    // Five bytes in a.bundle and three in b.bundle make 8.
    EXPECT_EQ(Cloud().GetLocalSize("saves"), 8u);
    ASSERT_TRUE(Cloud().MountLocation("saves"));
    // A second mount is refused and not treated as done, so false does not mean that the location
    // is unmounted.
    EXPECT_FALSE(Cloud().MountLocation("saves"));
    // Erasing works on a mounted location and drops the record alone; the user's files remain, as
    // the last check shows.
    EXPECT_TRUE(Cloud().EraseLocation("saves"));
    EXPECT_FALSE(Cloud().HasLocation("saves"));
    EXPECT_TRUE(userFolder.Exists("a.bundle"));
}

// ---- sessions ---------------------------------------------------------------------

TEST_F(NetworkCloudSyncTest, AQuietSyncCommitsAndWritesTheManifest) {
    PutUser("slot1.bundle", "progress");
    // The same bytes on both sides leave nothing to transfer, so the Sync's answer can lead
    // straight to the Commit.
    cloud.Store("slot1.bundle", "progress");
    ASSERT_TRUE(Configure("saves"));
    SyncCalls calls;
    ASSERT_TRUE(Sync("saves", calls));
    ASSERT_TRUE(Pump([&] { return calls.mCompletions == 1; }));
    EXPECT_EQ(cloud.SessionCount("Sync"), 1);
    EXPECT_EQ(cloud.SessionCount("Commit"), 1);
    EXPECT_FALSE(calls.mError || calls.mConflicts || calls.mCancelled);
    // The end of the session is reported as one final step even though no file was moved.
    EXPECT_EQ(calls.mFinalSteps, 1);
    EXPECT_EQ(calls.mResults, 1);  // the Sync's; the Commit's record had it cleared
    EXPECT_NE(UserFile("saves.mft").find("\"slot1.bundle\""), std::string::npos);
    // A finished Commit sets the kind back to None. A Sync that fails for want of its document
    // leaves it at Sync instead.
    EXPECT_EQ(Location("saves").mSessionKind, eCloudSession_None);
    // The answer's document stays in "<Temp>/" after its list went: the
    // Commit's answer wrote over the Sync's.
    const std::string answer = tempFolder.Read("IN_saves");
    EXPECT_NE(answer.find("\"location\":\"saves\""), std::string::npos) << answer;
}

TEST_F(NetworkCloudSyncTest, WithoutAutoContinueOnlyTheResultIsCalled) {
    PutUser("slot1.bundle", "progress");
    cloud.Store("slot1.bundle", "progress");
    ASSERT_TRUE(Configure("saves"));
    SyncCalls calls;
    ASSERT_TRUE(Sync("saves", calls, false));
    // Waiting for Settled() as well gives a Commit sent by mistake the time to reach the service
    // before the counts are checked.
    ASSERT_TRUE(Pump([&] { return calls.mResults == 1 && Settled(); }));
    EXPECT_TRUE(calls.mClean);
    EXPECT_EQ(calls.mCompletions, 0);
    EXPECT_EQ(cloud.SessionCount("Commit"), 0);
}

// The first-build guard is the start's tag flag: a tagged start whose Sync
// was never built refuses a Commit; an untagged one lets it go out.
TEST_F(NetworkCloudSyncTest, TheFirstBuildGuardIsTheTagFlag) {
    PutUser("slot1.bundle", "progress");
    ASSERT_TRUE(Configure("saves"));
    const struct {
        // The order of the cases matters, because the service's count runs on over both: it must
        // still be 0 after the tagged start and becomes 1 with the untagged one.
        bool tag;
        int commits;
    } cases[] = {{true, 0}, {false, 1}};
    for (const auto& c : cases) {
        // The Sync cannot be built: its files' location is missing.
        Location("saves").mResourceLocation = Symbol("<Nowhere>/");
        SyncCalls sync;
        // The start returns false because the request cannot be built, yet the guard has already
        // been set from the tag, which is the state the Commit then meets.
        EXPECT_FALSE(Cloud().StartSync("saves", c.tag, true, CallbacksFor(sync)));
        EXPECT_EQ(Location("saves").mbFirstBuildGuard, c.tag);
        // The real location is put back so that a refused Commit can be blamed on the guard and
        // not on the missing files.
        Location("saves").mResourceLocation = Symbol("<User>/");
        SyncCalls commit;
        EXPECT_EQ(Cloud().StartCommit("saves", true, CallbacksFor(commit)), c.commits == 1) << c.tag;
        ASSERT_TRUE(Pump([&] { return Settled() && commit.mCompletions == c.commits; }));
        EXPECT_EQ(cloud.SessionCount("Sync"), 0);
        EXPECT_EQ(cloud.SessionCount("Commit"), c.commits) << c.tag;
    }
}

TEST_F(NetworkCloudSyncTest, RefusedStartsAndAnswersReportTheirErrors) {
    PutUser("slot1.bundle", "progress");
    ASSERT_TRUE(Configure("a/b"));
    SyncCalls slash;
    // A slash in the name is accepted when configuring but refused at the start, before anything
    // is sent; the service's count stays at 0.
    EXPECT_FALSE(Sync("a/b", slash));
    EXPECT_EQ(cloud.SessionCount("Sync"), 0);

    ASSERT_TRUE(Configure("saves"));
    // Clearing the headers drops the token set in SetUp(), and without it the manager reports that
    // there is no network.
    NetworkAPI::ClearRequestHeaders();
    SyncCalls offline;
    // The start returns true although it failed: the error comes through the completion, which is
    // called before StartSync returns, so no pumping is needed here. Callers must be ready for a
    // callback inside the start.
    EXPECT_TRUE(Sync("saves", offline));
    EXPECT_EQ(offline.mCompletions, 1);
    EXPECT_TRUE(offline.mError);
    EXPECT_EQ(offline.mText, "No Network");
    NetworkAPI::SetToken("TOKEN");

    // An answer without the location's document keeps the kind.
    cloud.Server().SetHandler([](const fakehttp::Request&) {
        // The header gives the key "K" and the body holds "Kmanifest", so the answer is
        // recognised, but its document list is empty and the location's document cannot be found.
        return fakehttp::Reply::Text(200, "{\"Kmanifest\":{\"doclist\":[]}}", {{"X-QVG-itemKey", "K"}});
    });
    SyncCalls missing;
    ASSERT_TRUE(Sync("saves", missing));
    ASSERT_TRUE(Pump([&] { return missing.mCompletions == 1; }));
    EXPECT_TRUE(missing.mError);
    EXPECT_EQ(missing.mText, "NoDocument");
    // The result callback still comes for a failed answer, with clean set to false, so a result
    // alone is no sign of success.
    EXPECT_EQ(missing.mResults, 1);
    EXPECT_FALSE(missing.mClean);
    EXPECT_EQ(Location("saves").mSessionKind, eCloudSession_Sync);

    cloud.Server().SetHandler([](const fakehttp::Request&) { return fakehttp::Reply::Text(503, "busy"); });
    SyncCalls status;
    // The kind still reads Sync from the failed session before, and a new start is accepted all
    // the same.
    ASSERT_TRUE(Sync("saves", status));
    ASSERT_TRUE(Pump([&] { return status.mCompletions == 1; }));
    EXPECT_TRUE(status.mError);
    EXPECT_NE(status.mText.find("503"), std::string::npos) << status.mText;
}

TEST_F(NetworkCloudSyncTest, ABusyCommitIsSentAgainUpToSixTimes) {
    PutUser("slot1.bundle", "progress");
    cloud.Store("slot1.bundle", "progress");
    cloud.FailSessions("saves", "Commit", "Locked", 1824);
    // The re-sends wait a fiftieth of a second here, not the game's second.
    constexpr int kDelayMs = 20;
    // 20 / 1000.0f gives 0.02 seconds. The division is in floating point; whole numbers would give
    // 0.
    NetworkCloudSync::SetResendDelay(kDelayMs / 1000.0f);
    ASSERT_TRUE(Configure("saves"));
    SyncCalls calls;
    ASSERT_TRUE(Sync("saves", calls));
    // The completion comes with the first refused answer and does not wait for the re-sends, which
    // go on in the background. That is why the count is still 1 below.
    ASSERT_TRUE(Pump([&] { return calls.mCompletions == 1; }));
    EXPECT_TRUE(calls.mError);
    EXPECT_EQ(calls.mText, "Locked");
    EXPECT_EQ(cloud.SessionCount("Commit"), 1);
    // Six counts the first Commit and five re-sends.
    ASSERT_TRUE(Pump([&] { return cloud.SessionCount("Commit") == 6; }));
    // The sixth answer sends nothing more (watched for many delays); the
    // completion was used once.
    Pump([] { return false; }, 15 * kDelayMs);
    // The watch lasted at least 300 milliseconds, 15 delays of 20, so a seventh Commit would have
    // had time to arrive.
    EXPECT_EQ(cloud.SessionCount("Commit"), 6);
    EXPECT_EQ(calls.mCompletions, 1);
}

TEST_F(NetworkCloudSyncTest, ServiceCodesStopTheCommit) {
    PutUser("slot1.bundle", "progress");
    // Here the Sync itself is refused. The completion carries both the service code flag and the
    // error flag, and auto-continue does not go on to the Commit.
    cloud.FailSessions("saves", "Sync", "Quota", 1830);
    ASSERT_TRUE(Configure("saves"));
    SyncCalls calls;
    ASSERT_TRUE(Sync("saves", calls));
    ASSERT_TRUE(Pump([&] { return calls.mCompletions == 1; }));
    EXPECT_TRUE(calls.mServiceCode);
    EXPECT_TRUE(calls.mError);
    EXPECT_EQ(cloud.SessionCount("Commit"), 0);
}

TEST_F(NetworkCloudSyncTest, UploadsAndDownloadsRunThenCommit) {
    // One file exists only here and the other only on the service, so a single Sync decides on an
    // upload and a download and both directions are tested before one Commit.
    PutUser("up.bundle", "mine");
    cloud.Store("down.bundle", "theirs");
    ASSERT_TRUE(Configure("saves"));
    SyncCalls calls;
    ASSERT_TRUE(Sync("saves", calls));
    ASSERT_TRUE(Pump([&] { return calls.mCompletions == 1; }));
    EXPECT_FALSE(calls.mError) << calls.mText;
    EXPECT_TRUE(calls.mChanged);
    EXPECT_EQ(cloud.Stored("up.bundle"), "mine");
    EXPECT_EQ(UserFile("down.bundle"), "theirs");
    EXPECT_EQ(cloud.SessionCount("Commit"), 1);
    // The manifest is written after the transfers and so names the file that was just downloaded.
    EXPECT_NE(UserFile("saves.mft").find("down.bundle"), std::string::npos);
}

TEST_F(NetworkCloudSyncTest, TheFirstFailedTransferStopsTheRest) {
    cloud.Store("a.bundle", "first");
    cloud.Store("b.bundle", "second");
    ASSERT_TRUE(Configure("saves"));
    SyncCalls calls;
    ASSERT_TRUE(Sync("saves", calls));
    // The decision is in; the transfers are queued in name order and the
    // last queued runs first, so b.bundle goes first: the service loses it
    // before it is fetched.
    ASSERT_TRUE(Pump([&] { return Location("saves").mPendingTransfers == 2; }, 20000, false));
    // The transfers were held back by the pump, so both downloads are decided but not yet asked
    // for. Removing the file now makes the first one fail against a decision that was right when
    // made.
    cloud.Remove("b.bundle");
    ASSERT_TRUE(Pump([&] { return calls.mCompletions == 1; }));
    EXPECT_TRUE(calls.mError);
    EXPECT_FALSE(calls.mText.empty());
    int first = 0, second = 0;
    for (const fakehttp::Request& r : cloud.Server().Requests()) {
        if (r.mTarget.find("download/b.bundle") != std::string::npos) ++first;
        if (r.mTarget.find("download/a.bundle") != std::string::npos) ++second;
    }
    // At least one request for b.bundle must be seen, to prove that it was tried; the exact number
    // is left open. None may be seen for a.bundle, since the failure drops what is still queued.
    EXPECT_GT(first, 0);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(cloud.SessionCount("Commit"), 0);
}

TEST_F(NetworkCloudSyncTest, ConflictsSettleByTheirRules) {
    struct Case {
        const char* name;
        // local and stored say where a copy exists, keepLocal is the answer given. Dropping a file
        // that exists only here cannot be a download, so it becomes a delete.
        bool local, stored, keepLocal;
        int32_t action;
    } cases[] = {
        {"both, keep local", true, true, true, eCloudAction_Upload},
        {"both, take theirs", true, true, false, eCloudAction_Download},
        {"only local, keep", true, false, true, eCloudAction_Upload},
        {"only local, drop", true, false, false, eCloudAction_Delete},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A service of its own for each case: it holds only the case's file.
        fakecloud::FakeCloudSync own;
        const std::string url = own.Server().Url("/");
        NetworkAPI::SetDefaultServicesBaseURL(String(url.substr(0, url.size() - 1).c_str()));
        // One manager serves all four cases, so each has its own location and file name, conflict1
        // to conflict4. The file name is also the pattern, which keeps files of earlier cases out
        // of the request.
        const std::string location = "conflict" + std::to_string(++n);
        const std::string file = location + ".bundle";
        if (c.local) PutUser(file, "local");
        if (c.stored) own.Store(file, "server");
        own.ForceAction(file, "conflict");
        ASSERT_TRUE(Configure(location, eCloudType_UserDataSync, {file}));
        SyncCalls calls;
        ASSERT_TRUE(Sync(location, calls));
        ASSERT_TRUE(Pump([&] { return calls.mCompletions == 1; }));
        EXPECT_TRUE(calls.mConflicts);
        // The forced conflict is lifted before it is resolved, so that later sessions decide by
        // the real state and do not run into it again.
        own.ForceAction(file, "");
        SyncCalls settled;
        ASSERT_TRUE(Cloud().ResolveConflict(location.c_str(), c.keepLocal, &CompletionOf, &settled));
        // Read before the next pump, while the chosen action is still waiting to be carried out.
        EXPECT_EQ(Location(location).mFiles[file.c_str()].mAction, c.action);
        ASSERT_TRUE(Pump([&] { return settled.mCompletions == 1; }));
        EXPECT_FALSE(settled.mError) << settled.mText;
        // The conflict is gone once settled, so a second resolution finds nothing to do and
        // returns false.
        EXPECT_FALSE(Cloud().ResolveConflict(location.c_str(), c.keepLocal, &CompletionOf, &settled));
        // The case's service is destroyed at the end of this block, so its requests and transfers
        // have to finish first.
        ASSERT_TRUE(Pump([&] { return Settled(); }));
    }
}

TEST_F(NetworkCloudSyncTest, ADeleteOnTheServerResyncsAndDeliversTheParkedCompletion) {
    PutUser("old.bundle", "synced once");
    ASSERT_TRUE(Configure("saves"));
    SyncCalls first;
    // The first Sync uploads the file and records it as synced, so its later absence here reads as
    // a deletion and not as a file never seen.
    ASSERT_TRUE(Sync("saves", first));
    ASSERT_TRUE(Pump([&] { return first.mCompletions == 1; }));
    ASSERT_FALSE(first.mError) << first.mText;
    ASSERT_TRUE(cloud.Has("old.bundle"));
    // Deleted here since; the service offers only its copy.
    std::filesystem::remove(userFolder.File("old.bundle"));
    ResourceDirectory::RefreshAll();
    cloud.ForceAction("old.bundle", "conflict", false);
    SyncCalls calls;
    ASSERT_TRUE(Sync("saves", calls));
    ASSERT_TRUE(Pump([&] { return calls.mCompletions == 1; }));
    ASSERT_TRUE(calls.mConflicts);
    cloud.ForceAction("old.bundle", "");
    SyncCalls settled;
    // Keeping the local side when there is no local copy means keeping the deletion. The service's
    // copy is removed through a Resync, and the completion given here waits until that has run its
    // course.
    ASSERT_TRUE(Cloud().ResolveConflict("saves", true, &CompletionOf, &settled));
    ASSERT_TRUE(Pump([&] { return settled.mCompletions == 1; }));
    EXPECT_FALSE(settled.mError) << settled.mText;
    EXPECT_EQ(cloud.SessionCount("Resync"), 1);
    EXPECT_FALSE(cloud.Has("old.bundle"));
    // One Commit belongs to the first Sync and one to the resolution; the Sync that ended in a
    // conflict sent none.
    EXPECT_EQ(cloud.SessionCount("Commit"), 2);
}

TEST_F(NetworkCloudSyncTest, CancelIgnoresLaterAnswers) {
    PutUser("slot1.bundle", "progress");
    cloud.Store("slot1.bundle", "progress");
    ASSERT_TRUE(Configure("saves"));
    SyncCalls calls;
    ASSERT_TRUE(Sync("saves", calls));
    // Cancelling calls the completion at once, inside the call, with the cancelled flag set. The
    // request is still out, so its answer arrives later and has to be ignored.
    Cloud().CancelLocation("saves");
    EXPECT_EQ(calls.mCompletions, 1);
    EXPECT_TRUE(calls.mCancelled);
    ASSERT_TRUE(Pump([&] { return Settled(); }));
    // Settled() does not look at queued actions, so another 50 passes give a late callback its
    // chance to show.
    Pump([] { return false; }, 50);
    EXPECT_EQ(calls.mCompletions, 1);
    EXPECT_EQ(calls.mResults, 0);
    EXPECT_EQ(cloud.SessionCount("Commit"), 0);
}

TEST_F(NetworkCloudSyncTest, AnAnswerAfterShutdownIsDropped) {
    PutUser("slot1.bundle", "progress");
    ASSERT_TRUE(Configure("saves"));
    SyncCalls calls;
    ASSERT_TRUE(Sync("saves", calls));
    // Unlike CancelLocation, shutting down does not call the completion: both counters are still 0
    // at the end.
    NetworkCloudSync::Shutdown();
    ASSERT_TRUE(Pump([&] { return HttpClient::GetOutstandingCount() == 0; }));
    NetworkCloudSync::Initialize();
    // The new manager has a location of the same name, so a late answer matched by name alone
    // would find it and wrongly call back.
    ASSERT_TRUE(Configure("saves"));
    Pump([] { return false; }, 50);
    EXPECT_EQ(calls.mCompletions, 0);
    EXPECT_EQ(calls.mResults, 0);
}

// ---- mounting and deferred changes -----------------------------------------------

TEST_F(NetworkCloudSyncTest, MountedContentIsVerifiedOnlyOnceItsHashesMatch) {
    PutUser("slot1.bundle", "local edit");
    cloud.Store("slot1.bundle", "service copy");
    ASSERT_TRUE(Configure("saves"));
    CloudLocation& location = Location("saves");
    // Set by hand to the hash of the service's copy. The local bytes differ, so mounting succeeds
    // but the content is not taken as verified.
    location.mFiles["slot1.bundle"].mServerHash = onlinetest::Md5("service copy").c_str();
    ASSERT_TRUE(Cloud().MountLocation("saves"));
    EXPECT_FALSE(ResourceFramer::Get()->AreDescriptionsVerified(location.mpDirectory.get()));
    EXPECT_EQ(ResourceFramer::Get()->GetKnownOrigin(*location.mpDirectory), ResourceFramer::eOrigin_Download);
    // The download is staged; while mounted, the file is replaced only when
    // the resource sets are rebuilt.
    SyncCalls calls;
    ASSERT_TRUE(Sync("saves", calls));
    ASSERT_TRUE(Pump([&] { return calls.mCompletions == 1; }));
    EXPECT_FALSE(calls.mError) << calls.mText;
    EXPECT_TRUE(location.mbApplyDeferred);
    EXPECT_EQ(UserFile("slot1.bundle"), "local edit");
    EXPECT_FALSE(ResourceFramer::Get()->AreDescriptionsVerified(location.mpDirectory.get()));
    // The three steps go in this order: mark the resource sets that are affected, close their
    // archives, then replace the files. The files change only in the last step, once nothing holds
    // the old ones open.
    NetworkCloudSync::MarkDeferredResourceSets();
    NetworkCloudSync::CloseDeferredArchives();
    EXPECT_TRUE(NetworkCloudSync::ApplyDeferredLocations());
    EXPECT_FALSE(location.mbApplyDeferred);
    EXPECT_EQ(UserFile("slot1.bundle"), "service copy");
    // The local file now has the hash the service gave, so the same directory that failed the
    // check twice passes it.
    EXPECT_TRUE(ResourceFramer::Get()->AreDescriptionsVerified(location.mpDirectory.get()));
}

TEST_F(NetworkCloudSyncTest, DeferredChangesRunAtTheNextReconfigureOrAtShutdown) {
    for (bool reconfigure : {true, false}) {
        SCOPED_TRACE(reconfigure ? "reconfigure" : "shutdown");
        const std::string name = reconfigure ? "early" : "late";
        // The name differs in each round and is also the pattern, so the second location does not
        // take in the file left by the first.
        const std::string file = name + ".bundle";
        PutUser(file, "local edit");
        cloud.Store(file, "service copy");
        ASSERT_TRUE(Configure(name, eCloudType_UserDataSync, {file}));
        ASSERT_TRUE(Cloud().MountLocation(name.c_str()));
        SyncCalls calls;
        ASSERT_TRUE(Sync(name, calls));
        ASSERT_TRUE(Pump([&] { return calls.mCompletions == 1; }));
        ASSERT_TRUE(Location(name).mbApplyDeferred);
        EXPECT_EQ(UserFile(file), "local edit");
        if (reconfigure) {
            // Empty lists are enough: the deferred changes are applied by the reconfigure itself,
            // whatever it is asked to change.
            ResourcePatchSet::ReconfigureAll({}, {});
            EXPECT_FALSE(Location(name).mbApplyDeferred);
        } else {
            // Just the file is checked on this path. Asking Location() would start a new manager,
            // whose record says nothing about the one shut down.
            NetworkCloudSync::Shutdown();
        }
        EXPECT_EQ(UserFile(file), "service copy");
    }
}

// ---- threads ----------------------------------------------------------------------

// Answers, transfers with their progress and callbacks run together with the
// main thread's work (run under the thread checker).
class NetworkCloudSyncThreads : public NetworkCloudSyncTest {};

TEST_F(NetworkCloudSyncThreads, SessionsWithTransfersAndProgress) {
    // The uploads differ in length, 40000, 40001 and 40002 bytes, so contents swapped between
    // files would be noticed.
    for (int i = 0; i < 3; ++i)
        PutUser("up" + std::to_string(i) + ".bundle", onlinetest::Pattern(40000 + i));
    cloud.Store("down.bundle", onlinetest::Pattern(70000));
    ASSERT_TRUE(Configure("saves"));
    SyncCalls calls;
    ASSERT_TRUE(Sync("saves", calls));
    ASSERT_TRUE(Pump([&] {
        // Called on each check of the condition to read the manager from the main thread while
        // transfers are under way. The location does not exist, so the call has no effect on the
        // session.
        Cloud().GetLocalSize("other");
        return calls.mCompletions == 1;
    }));
    EXPECT_FALSE(calls.mError) << calls.mText;
    EXPECT_GT(calls.mSteps, 0);
    // The counter is a plain integer that transfers may write from another thread, so it is read
    // through atomic_ref; an ordinary read could be reported as a race.
    EXPECT_GT(std::atomic_ref<uint64_t>(Location("saves").mTransferredBytes).load(), 0u);
    EXPECT_EQ(cloud.Stored("up2.bundle"), onlinetest::Pattern(40002));
    EXPECT_EQ(UserFile("down.bundle"), onlinetest::Pattern(70000));
}
