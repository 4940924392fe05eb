// Synchronized file systems in running engines: a refresh queued with a
// global done function, pumped by the engine's frames, and after a restart
// the file system found in step and handed to the resource framer as
// downloaded, verified content.
#include <chrono>
#include <string>
#include <thread>

#include "app/apptest.h"
#include "gameengine/online/networkapi.h"
#include "gameengine/online/onlineengine.h"
#include "gameengine/online/syncfs.h"
#include "gameengine/script/resourceframer.h"
#include "gameengine/script/scriptmanager.h"
#include "support/fakesyncfs.h"

namespace syncfsengine_test {
namespace {

// Evaluates the global in the engine's script state. An unset one reads as "nil", which the test
// below waits on; "?" stands for a run that did not return exactly one value, so the two cannot be
// confused.
std::string EngineGlobal(const char* name) {
    DCArray<String> values = ScriptManager::RunString(String("return ") + name, false);
    return values.GetSize() == 1 ? values[0].c_str() : "?";
}

class SyncFsEngineCycles : public apptest::EngineCycleTest {
protected:
    void Configure() override {
        service.Publish("demo_fs", {{"notes.txt", "first notes"}, {"hero.prop", std::string(600, 'p')}},
                        "v1");
        NetworkAPI::SetDefaultServicesBaseURL(String(service.BaseUrl().c_str()));
        OnlineEngine::Install();
    }
    // The base URL is a process-wide default and is reset only after the engine has been torn
    // down, so later tests do not inherit this service's address.
    void TearDown() override {
        apptest::EngineCycleTest::TearDown();
        NetworkAPI::SetDefaultServicesBaseURL(String());
    }

    fakesyncfs::FakeSyncFs service;
};

TEST_F(SyncFsEngineCycles, ARefreshEndsInTheDoneFunctionAndTheFileSystemMountsAfterARestart) {
    SyncFs::Manager* manager = SyncFs::Manager::Get();
    ASSERT_TRUE(manager->IsInitialized()) << "start-up step 35";
    ScriptManager::RunString(String("function OnDemoSynced(ok, err) syncOk = ok; syncErr = err end"), false);
    manager->QueueRequest("demo_fs", "OnDemoSynced", "");
    // syncOk stays nil until the done function runs. The loop is bounded, so a refresh that never
    // ends fails the checks below instead of hanging: 20000 turns sleep at least 20 seconds in
    // all. The sleep gives the transfer real time to progress between frames.
    for (int i = 0; i < 20000 && EngineGlobal("syncOk") == "nil"; ++i) {
        apptest::Advance(0.016);
        GameEngine::Loop();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(EngineGlobal("syncOk"), "true");
    EXPECT_EQ(EngineGlobal("syncErr"), "");

    GameEngine::SetResetFlags(GameEngine::eReset_Engine, true);
    GameEngine::RequestRestart();
    GameEngine::Shutdown();
    // The manager pointer taken at the start is still used after shutdown; only its initialized
    // state changes with the engine.
    EXPECT_FALSE(manager->IsInitialized()) << "shutdown step 30";
    ASSERT_TRUE(GameEngine::Initialize(""));
    GameEngine::ClearRestartRequest();
    // No request is queued after the restart, so the file system found here comes from what the
    // first run left behind.
    SyncFs::FileSystem* fs = manager->FindFileSystem("demo_fs");
    ASSERT_NE(fs, nullptr);
    EXPECT_EQ(fs->GetState(), SyncFs::FileSystem::eState_InSync);
    ASSERT_NE(ResourceFramer::Get(), nullptr);
    EXPECT_EQ(ResourceFramer::Get()->GetKnownOrigin(*fs->GetDirectory()), ResourceFramer::eOrigin_Download);
    EXPECT_TRUE(fs->GetLocation()->HasResource(Symbol("hero.prop")));
    // Counts requests over both runs: one download before the restart and none after it.
    EXPECT_EQ(service.ContentRequests("hero.prop"), 1);
}

}  // namespace
}  // namespace syncfsengine_test
