// The cloud manager in a running engine: made once "<User>/" is mounted,
// ticked by frame step "6.28" (its transfers too) and shut down with the
// online services. A user-data location syncs its file up in one run; a
// second run over an emptied user folder syncs it back down.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/apptest.h"
#include "gameengine/online/cloudlocation.h"
#include "gameengine/online/networkapi.h"
#include "gameengine/online/onlineengine.h"
#include "gameengine/resource/resourcedirectory.h"
#include "support/fakecloudsync.h"

namespace cloudsyncengine_test {
namespace {

// Completed fills this through the user pointer of the callbacks. Counting the calls, instead of
// setting a flag, lets the wait ask for exactly one completion.
struct Outcome {
    int mCompletions = 0;
    bool mError = false;
    std::string mText;
};

// The signature is the one mpCompletion expects; only the error flag and the text are kept. The
// text is copied into a std::string, so it does not depend on the argument after the call.
void Completed(const String&, bool, bool, bool, bool, bool, bool error, const String& text, void* user) {
    auto* outcome = static_cast<Outcome*>(user);
    ++outcome->mCompletions;
    outcome->mError = error;
    outcome->mText = text.c_str();
}

class CloudSyncEngine : public apptest::EngineCycleTest {
protected:
    void Configure() override { OnlineEngine::Install(); }

    // The condition is tested before each frame, so one that already holds costs no frame, and
    // once more at the end, so the last frame counts too. It must therefore bear repeated calls.
    // The limit of 20000 frames is 320 seconds of engine time at 0.016 each, while the sleep gives
    // the transfers real time to progress.
    template <class Condition>
    bool FramesUntil(Condition condition) {
        for (int i = 0; i < 20000 && !condition(); ++i) {
            apptest::Advance(0.016);
            GameEngine::Loop();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return condition();
    }
    void PointAtService() {
        const std::string url = cloud.Server().Url("/");
        // The last character, the slash asked for through Url("/"), is cut off before the address
        // is stored.
        GameEngine::GetPreferencesObject()->SetKeyValue(Symbol(NetworkAPI::kPrefServicesURL),
                                                        String(url.substr(0, url.size() - 1).c_str()));
        NetworkAPI::SetToken("TOKEN");
    }
    // Gives an empty string when the location is not found, is of another kind or has no
    // directory. Callers should check for that before appending a file name, or the path becomes
    // relative to the working directory.
    static std::string UserFolder() {
        auto* user = dynamic_cast<ResourceConcreteLocation_Directory*>(
            ResourceConcreteLocation::Find(Symbol("<User>/")).get());
        return user && user->GetDirectory() ? user->GetDirectory()->GetPath().c_str() : "";
    }
    // Both runs call this with identical arguments. Nothing here names a direction: whether the
    // save goes up or down follows from what the user folder and the service hold.
    Outcome SyncSaves() {
        Outcome outcome;
        Set<String> patterns;
        patterns.insert("*.bundle");
        NetworkCloudSync* manager = NetworkCloudSync::Get();
        EXPECT_TRUE(manager->ConfigureLocation("saves", eCloudType_UserDataSync, patterns, String()));
        Ptr<CloudSyncCallbacks> callbacks(new CloudSyncCallbacks());
        callbacks->mpCompletion = &Completed;
        // The callback writes into this local, so the frames below run until the completion has
        // been counted before it is returned.
        callbacks->mpCompletionUser = &outcome;
        EXPECT_TRUE(manager->StartSync("saves", false, true, callbacks));
        EXPECT_TRUE(FramesUntil([&] { return outcome.mCompletions == 1; }));
        return outcome;
    }

    fakecloud::FakeCloudSync cloud;
};

TEST_F(CloudSyncEngine, ASaveGoesUpAndComesBackDownInTheNextRun) {
    ASSERT_NE(NetworkCloudSync::Get(), nullptr) << "made when <User>/ was mounted";
    PointAtService();
    const std::string folder = UserFolder();
    ASSERT_FALSE(folder.empty());
    { std::ofstream(folder + "slot1.bundle", std::ios::binary) << "saved progress"; }
    // The save was written straight to disk, so the resource directories have to be refreshed to
    // notice it.
    ResourceDirectory::RefreshAll();
    const Outcome up = SyncSaves();
    EXPECT_FALSE(up.mError) << up.mText;
    EXPECT_EQ(cloud.Stored("slot1.bundle"), "saved progress");
    EXPECT_EQ(cloud.SessionCount("Commit"), 1);
    EXPECT_TRUE(std::filesystem::exists(folder + "saves.mft"));

    // The next run starts over an empty user folder.
    GameEngine::Shutdown();
    EXPECT_EQ(NetworkCloudSync::Get(), nullptr);
    // The folder is emptied only after Shutdown. This removes saves.mft along with the save, so
    // the next run finds no local trace of the first sync.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        std::filesystem::remove_all(entry.path());
    Application_PC::ClearQuit();
    ASSERT_TRUE(GameEngine::Initialize(""));
    ASSERT_NE(NetworkCloudSync::Get(), nullptr);
    // Configured locations do not outlive the manager, which is why SyncSaves configures "saves"
    // on each call.
    EXPECT_FALSE(NetworkCloudSync::Get()->HasLocation("saves"));
    PointAtService();
    const Outcome down = SyncSaves();
    EXPECT_FALSE(down.mError) << down.mText;
    // The folder is asked for again because this run has mounted "<User>/" anew.
    std::ifstream in(UserFolder() + "slot1.bundle", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              "saved progress");
    // The run that only brings the save down commits a session as well, taking the count from 1 to
    // 2.
    EXPECT_EQ(cloud.SessionCount("Commit"), 2);
}

}  // namespace
}  // namespace cloudsyncengine_test
