// The online script functions in a running engine: a script thread stores a
// credential, syncs a user-data location with the fake cloud service,
// uploads a property set and downloads it back, and reads a JSON reply.
#include <lua.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/apptest.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/online/services/networkapi.h"
#include "gameengine/online/engine/onlineengine.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "online/networktest.h"
#include "support/fakecloudsync.h"

namespace luanetworkengine_test {
namespace {

// Evaluates a Lua expression in the running engine and gives it back as text. Because tostring
// does the conversion, an unset global reads "nil" and a boolean reads "true" or "false". Anything
// but exactly one returned value reads "?", which matches none of the expected texts.
std::string EngineGlobal(const std::string& expression) {
    DCArray<String> values = ScriptManager::RunString(String(("return tostring(" + expression + ")").c_str()), false);
    return values.GetSize() == 1 ? values[0].c_str() : "?";
}

class OnlineScriptCycles : public apptest::EngineCycleTest {
protected:
    void Configure() override {
        // The last character, the slash asked for here, is cut off the base URL, since the
        // document route below begins with a slash of its own.
        const std::string url = cloud.Server().Url("/");
        NetworkAPI::SetDefaultServicesBaseURL(String(url.substr(0, url.size() - 1).c_str()));
        const std::string bulk =
            std::string("/1/") + NetworkAPI::GetServiceName(eNetworkService_BulkResource).c_str() + "/";
        // The documents are served by the same server as the cloud, under the bulk service's path,
        // so the one base URL set above leads to both.
        documents.ServeOn(cloud.Server(), bulk);
        cloud.Server().Route("/scores", fakehttp::Reply::Text(200, "{\"best\":[3,2,1],\"who\":\"ann\"}"));
        OnlineEngine::Install();
    }
    void TearDown() override {
        // The base URL is set through a static call and so outlives the fixture; it is replaced
        // here before the engine is torn down.
        NetworkAPI::SetDefaultServicesBaseURL(String());
        apptest::EngineCycleTest::TearDown();
    }
    template <class Done>
    bool Frames(Done done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            // Game time moves by a fixed 0.016 a frame, whatever the real time; the sleep below
            // leaves real time for the network replies.
            apptest::Advance(0.016);
            GameEngine::Loop();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    // Declared first: the cloud's server, which calls it, stops before it goes.
    networktest::DocumentService documents;
    fakecloud::FakeCloudSync cloud;
};

TEST_F(OnlineScriptCycles, AScriptThreadUsesTheAccountCloudDocumentsAndJson) {
    NetworkAPI::SetToken("TOKEN");
    // One key for each of four value types, so the count of 4 and the typed reads at the end cover
    // each type's way through upload and download.
    auto* profile = new PropertySet();
    profile->SetKeyValue(Symbol("Name"), String("ann"));
    profile->SetKeyValue(Symbol("Level"), int32_t(7));
    profile->SetKeyValue(Symbol("Brave"), true);
    profile->SetKeyValue(Symbol("Speed"), 2.5f);
    apptest::CachedPropertySet("profile.prop", profile);
    const std::string scores = cloud.Server().Url("/scores");
    // The thread waits for the service to hold the upload, then empties the
    // set, so that what it reads afterwards came back with the download.
    ScriptManager::RunString(
        String(("state = nil down = nil stored = nil finished = nil "
                "function OnState(text, clean) state = clean end "
                "function OnDown(ok, err) down = ok end "
                "ThreadStart(function() "
                "  NetworkAPIAddCredential('player', {name = 'ann'}) "
                "  NetworkAPICloudSyncUserData('saves', {'*.save'}, 'OnSync', true, false, true, 'OnState') "
                "  while state == nil do WaitForNextFrame() end "
                "  UploadCachedObjectToServer('profile.prop', 'profile') "
                "  while stored == nil do WaitForNextFrame() end "
                "  PropertyClearKeys('profile.prop') "
                "  cleared = PropertyNumKeys('profile.prop') "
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
    // The script thread cannot see the document service, so this condition passes the news on:
    // once the service holds the upload, it sets the global that the thread is waiting for. The
    // check for "nil" keeps that to one time. On a timeout, the printed globals show which
    // callback was still outstanding.
    ASSERT_TRUE(Frames([&] {
        if (EngineGlobal("stored") == "nil" && !documents.Stored("profile").empty())
            ScriptManager::RunString(String("stored = true"), false);
        // The thread sets this as its last statement, so the globals read below have their final
        // values.
        return EngineGlobal("finished") == "true";
    })) << EngineGlobal("state") << " " << EngineGlobal("down");
    EXPECT_EQ(EngineGlobal("NetworkAPIGetCredential('player').name"), "ann");
    // The wait in the script ends on any value but nil, a false included, so success has to be
    // checked here.
    EXPECT_EQ(EngineGlobal("state"), "true");
    EXPECT_GE(cloud.SessionCount("Sync"), 1);
    // The set was empty before the download, so the values read below cannot be left over from the
    // original.
    EXPECT_EQ(EngineGlobal("cleared"), "0");
    EXPECT_EQ(EngineGlobal("down"), "true");
    // The JSON array becomes a Lua table counted from 1: best[1] of [3,2,1] is 3, and joined to
    // "ann" it gives "3ann".
    EXPECT_EQ(EngineGlobal("best.best[1] .. best.who"), "3ann");
    EXPECT_NE(documents.Stored("profile").find("ann"), std::string::npos) << documents.Stored("profile");
    // The set the handle holds now is the one read from the download.
    HandleBase back;
    // The set is looked up again by name, and the pointer made at the start is not used after the
    // script has run.
    ObjCacheMgr::FindCachedObject(back, ResourceAddress(String("profile.prop")));
    ASSERT_NE(back.GetObjectInfo(), nullptr);
    auto* read = static_cast<PropertySet*>(back.GetObjectInfo()->GetLoadedObject());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(EngineGlobal("PropertyNumKeys('profile.prop')"), "4");
    const String* name = read->GetKeyValue<String>(Symbol("Name"));
    const int32_t* level = read->GetKeyValue<int32_t>(Symbol("Level"));
    const bool* brave = read->GetKeyValue<bool>(Symbol("Brave"));
    const float* speed = read->GetKeyValue<float>(Symbol("Speed"));
    // A missing key would leave a null pointer here, so all four are checked before they are
    // dereferenced.
    ASSERT_TRUE(name && level && brave && speed) << documents.Stored("profile");
    EXPECT_EQ(*name, String("ann"));
    EXPECT_EQ(*level, 7);
    EXPECT_TRUE(*brave);
    EXPECT_EQ(*speed, 2.5f);
}

}  // namespace
}  // namespace luanetworkengine_test
