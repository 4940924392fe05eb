// The online area in running engines: start-up step "19" makes the HTTP
// client and shutdown step "30" ends it; a script thread waits on a request
// to the fake TLS server and prints the body, in a first engine cycle and in
// the one after a restart; the social-sharing stub is there in both; the
// mail platform's render hook is the scene frame's platform hook.
#include <lua.h>

#include <chrono>
#include <thread>

#include "app/apptest.h"
#include "gameengine/online/http/httprequest.h"
#include "gameengine/online/engine/onlineengine.h"
#include "gameengine/online/account/qvfacebook.h"
#include "gameengine/online/mail/qvgmail.h"
#include "gameengine/render/engine/renderengine.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "gameengine/script/runtime/threads/scriptthread.h"
#include "support/fakehttpserver.h"

namespace onlineengine_test {
namespace {

// HttpWaitInEngine(url): the calling script thread waits on a GET of the URL.
int luaHttpWaitInEngine(lua_State* L) {
    const char* url = lua_tostring(L, 1);
    auto* handler = new HttpGetSleepHandler(String(url ? url : ""), eHttpMethod_Get, String(), 10, nullptr);
    lua_settop(L, 0);
    handler->Start();
    ScriptSleepHandler* waiting = handler;
    if (!ScriptThread::SetSleepHandler(L, waiting)) return 0;
    return lua_yield(L, 0);
}

std::string Global(const char* name) {
    DCArray<String> values = ScriptManager::RunString(String("return ") + name, false);
    return values.GetSize() == 1 ? values[0].c_str() : "?";
}

class OnlineEngineCycles : public apptest::EngineCycleTest {
protected:
    void Configure() override {
        server.Route("/motd", fakehttp::Reply::Text(200, "welcome back"));
        // A multi-document answer: the wait gets its first document.
        server.Route("/bulk",
                     fakehttp::Reply::Text(200,
                                           "{\"K7doc\":{\"a\":1},\"K7manifest\":{\"doclist\":[{\"doc\":"
                                           "\"doc\",\"status\":\"success\"}]}}",
                                           {{"X-QVG-itemKey", "K7"}}));
        HttpClient::SetCAFile(String(server.CAFile().c_str()));
        OnlineEngine::Install();
    }
    // Starts the waiting script and runs frames until it printed the body.
    std::string WaitInScript(const std::string& target = "/motd") {
        lua_register(ScriptManager::GetState(), "HttpWaitInEngine", &luaHttpWaitInEngine);
        const std::string url = server.Url(target);
        ScriptManager::RunString(
            String(("shown = nil; ThreadStart(function() local body = HttpWaitInEngine('" + url +
                    "') print(body) shown = body end)")
                       .c_str()),
            false);
        for (int i = 0; i < 20000 && Global("shown") == "nil"; ++i) {
            apptest::Advance(0.016);
            GameEngine::Loop();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return Global("shown");
    }

    fakehttp::FakeHttpServer server{fakehttp::FakeHttpServer::eTls};
};

TEST_F(OnlineEngineCycles, AScriptThreadWaitsOnARequestInEachCycle) {
    HttpClient* first = HttpClient::Get();
    ASSERT_NE(first, nullptr) << "start-up step 19";
    ASSERT_NE(QVFacebook::Get(), nullptr) << "start-up step 55";
    EXPECT_TRUE(QVFacebook::Get()->IsEnabled());
    EXPECT_EQ(WaitInScript(), "welcome back");

    GameEngine::SetResetFlags(GameEngine::eReset_Engine, true);
    GameEngine::RequestRestart();
    GameEngine::Shutdown();
    EXPECT_EQ(HttpClient::Get(), nullptr) << "shutdown step 30";
    ASSERT_TRUE(GameEngine::Initialize(""));
    GameEngine::ClearRestartRequest();
    ASSERT_NE(HttpClient::Get(), nullptr) << "made again";
    EXPECT_FALSE(HttpClient::IsShuttingDown());
    ASSERT_NE(QVFacebook::Get(), nullptr) << "the stub after the restart";
    EXPECT_TRUE(QVFacebook::Get()->IsEnabled());
    EXPECT_EQ(WaitInScript(), "welcome back");
    EXPECT_EQ(server.RequestCount(), 2u);
}

TEST_F(OnlineEngineCycles, AMultiDocumentAnswerReachesTheScriptAsItsFirstDocument) {
    EXPECT_EQ(WaitInScript("/bulk"), "{\"a\":1}");
}

// The mail platform's render hook is the one each scene frame calls.
TEST_F(OnlineEngineCycles, TheMailPlatformsRenderHookIsTheFramesPlatformHook) {
    EXPECT_EQ(RenderEngine::GetPlatformRenderHook(), &QVGMailPlatform::OnRender);
}

}  // namespace
}  // namespace onlineengine_test
