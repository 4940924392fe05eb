// The online script functions in a running engine: a script thread stores a
// credential, syncs a user-data location with the fake cloud service,
// uploads a property set and downloads it back, and reads a JSON reply.
#include <lua.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/apptest.h"
#include "gameengine/meta/propertyset.h"
#include "gameengine/online/networkapi.h"
#include "gameengine/online/onlineengine.h"
#include "gameengine/script/scriptmanager.h"
#include "online/networktest.h"
#include "support/fakecloudsync.h"

namespace luanetworkengine_test {
namespace {

// Runs one script thread through the online functions in a live engine and then reads its globals
// back. Configure points the services at the fake server and installs the online engine, the test
// starts the thread, and Frames turns the engine loop until the thread reports its end. This
// helper is the window into the script state: it evaluates an expression as text, so an unset
// global gives "nil", and it gives "?" unless exactly one value comes back.
std::string EngineGlobal(const std::string& expression) {
    DCArray<String> values = ScriptManager::RunString(String(("return tostring(" + expression + ")").c_str()), false);
    return values.GetSize() == 1 ? values[0].c_str() : "?";
}

class OnlineScriptCycles : public apptest::EngineCycleTest {
protected:
    void Configure() override {
        const std::string url = cloud.Server().Url("/");
        // The trailing slash is cut off because the service paths, such as the bulk route below,
        // start with one.
        NetworkAPI::SetDefaultServicesBaseURL(String(url.substr(0, url.size() - 1).c_str()));
        const std::string bulk =
            std::string("/1/") + NetworkAPI::GetServiceName(eNetworkService_BulkResource).c_str() + "/";
        // One route answers both the upload and the download, so the profile that comes back is
        // this fixed text, not what the script sent.
        cloud.Server().Route(bulk, networktest::BulkReply({{"profile", "{\"mKeyMap\":[]}"}}));
        cloud.Server().Route("/scores", fakehttp::Reply::Text(200, "{\"best\":[3,2,1],\"who\":\"ann\"}"));
        OnlineEngine::Install();
    }
    void TearDown() override {
        // The base URL is a static setting and would otherwise carry over into later tests.
        NetworkAPI::SetDefaultServicesBaseURL(String());
        apptest::EngineCycleTest::TearDown();
    }
    template <class Done>
    bool Frames(Done done) {
        // The limit is 20 seconds of real time, not a number of frames, because the replies arrive
        // over a real connection while each frame advances the engine by 0.016 s.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            apptest::Advance(0.016);
            GameEngine::Loop();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    fakecloud::FakeCloudSync cloud;
};

TEST_F(OnlineScriptCycles, AScriptThreadUsesTheAccountCloudDocumentsAndJson) {
    NetworkAPI::SetToken("TOKEN");
    apptest::CachedPropertySet("profile.prop", new PropertySet());
    const std::string scores = cloud.Server().Url("/scores");
    // The callbacks set the globals state and down, and the thread waits on each in turn, which
    // forces the order: sync, then upload and download, then the JSON request. A callback that
    // never comes leaves finished at nil and lets Frames run out.
    ScriptManager::RunString(
        String(("state = nil down = nil finished = nil "
                "function OnState(text, clean) state = clean end "
                "function OnDown(ok, err) down = ok end "
                "ThreadStart(function() "
                "  NetworkAPIAddCredential('player', {name = 'ann'}) "
                "  NetworkAPICloudSyncUserData('saves', {'*.save'}, 'OnSync', true, false, true, 'OnState') "
                "  while state == nil do WaitForNextFrame() end "
                "  UploadCachedObjectToServer('profile.prop', 'profile') "
                "  DownloadDocumentsFromServer('OnDown', {'profile'}) "
                "  while down == nil do WaitForNextFrame() end "
                "  SerializeDownloadedObject('profile.prop', 'profile') "
                "  best = HttpParseJson(HttpGetAndWait('" +
                scores +
                "')) "
                "  finished = true "
                "end)")
                   .c_str()),
        false);
    // On a timeout the two printed globals tell which wait the thread was stuck in.
    ASSERT_TRUE(Frames([] { return EngineGlobal("finished") == "true"; }))
        << EngineGlobal("state") << " " << EngineGlobal("down");
    EXPECT_EQ(EngineGlobal("NetworkAPIGetCredential('player').name"), "ann");
    EXPECT_EQ(EngineGlobal("state"), "true");
    EXPECT_GE(cloud.SessionCount("Sync"), 1);
    EXPECT_EQ(EngineGlobal("down"), "true");
    // Lua arrays start at 1, so best[1] of [3,2,1] is 3, and joined with "ann" it gives "3ann".
    EXPECT_EQ(EngineGlobal("best.best[1] .. best.who"), "3ann");
    bool uploaded = false;
    // The download asks for the same name, so the method is checked too: a POST whose body
    // mentions the profile must be the upload.
    for (const fakehttp::Request& r : cloud.Server().Requests())
        uploaded = uploaded || (r.mMethod == "POST" && r.mBody.find("profile") != std::string::npos);
    EXPECT_TRUE(uploaded);
}

}  // namespace
}  // namespace luanetworkengine_test
