// Asynchronous requests and the script wait on a request: outstanding
// counts, the named script function's argument, the values a waiting script
// thread resumes with, and the bulk-item step.
#include "gameengine/online/http/httprequest.h"

#include <lua.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "gameengine/core/base/memoryhooks.h"
#include "gameengine/script/runtime/threads/scriptthread.h"
#include "online/onlinetest.h"

namespace httprequest_test {
namespace {

using fakehttp::Reply;

// HttpWait(url): the calling script thread waits on a GET of the URL.
int luaHttpWaitForTest(lua_State* L) {
    // The String is built from the Lua text before lua_settop drops it, because the pointer is
    // only good while Lua still holds the value. An argument that Lua cannot read as text gives
    // null, which becomes an empty URL.
    const char* url = lua_tostring(L, 1);
    auto* handler = new HttpGetSleepHandler(String(url ? url : ""), eHttpMethod_Get, String(), 0, nullptr);
    lua_settop(L, 0);
    handler->Start();
    ScriptSleepHandler* waiting = handler;
    // If the handler is not accepted, the call returns no values and the script simply runs on.
    // Otherwise the thread yields with nothing, and what HttpWait returns is whatever the thread
    // is later resumed with.
    if (!ScriptThread::SetSleepHandler(L, waiting)) return 0;
    return lua_yield(L, 0);
}

class HttpRequests : public OnlineTest {
protected:
    void SetUp() override {
        OnlineTest::SetUp();
        lua_register(L, "HttpWait", &luaHttpWaitForTest);
    }
    // Runs frames until the condition holds, with a pause of 1 ms after each and at most 20000 of
    // them, so a failing wait takes at least 20 seconds. The condition is asked once more at the
    // end, so it must stay true once met; if it holds from the start no frame runs.
    template <class Condition>
    bool FramesUntil(Condition condition) {
        for (int i = 0; i < 20000 && !condition(); ++i) {
            Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return condition();
    }
    // What a script thread waiting on a GET of the URL resumed with.
    std::vector<std::string> Wait(const std::string& url) {
        // HttpWait yields, so it has to be called inside a script thread; its results come back
        // through globals. Clearing done first keeps an earlier wait from ending this one. The URL
        // is pasted between single quotes and must contain neither a quote nor a backslash.
        Run("done = false; ThreadStart(function() r1, r2, r3 = HttpWait('" + url + "') done = true end)");
        EXPECT_TRUE(FramesUntil([&] { return Run1("return done") == "true"; })) << url;
        return Run("return r1, r2, r3");
    }
};

TEST_F(HttpRequests, ARequestWithoutCallbackOrNameFreesItself) {
    plain.Route("/quiet", Reply::Text(200, "ok"));
    const int32_t before = HttpClient::GetOutstandingCount();
    HttpRequest* request = HttpRequest::Setup(String(plain.Url("/quiet").c_str()), String(), nullptr, nullptr,
                                              eHttpMethod_Get, String(), 5, nullptr);
    // Setup already counts the request as outstanding, before it is queued.
    EXPECT_EQ(HttpClient::GetOutstandingCount(), before + 1);
    ASSERT_TRUE(HttpRequest::Queue(request));
    // With no callback and no name, the falling count is the only sign of the end. The request
    // frees itself, so the pointer must not be used after Queue.
    EXPECT_TRUE(FramesUntil([&] { return HttpClient::GetOutstandingCount() == before; }));
    EXPECT_EQ(plain.RequestCount(), 1u);
}

TEST_F(HttpRequests, TheNamedFunctionReceivesTheBodyOrNothing) {
    plain.Route("/broken", Reply::Text(500, "server broke"));
    plain.Route("/fine", Reply::Text(200, "hello"));
    Run("function Got(body) received = '[' .. body .. ']' end");
    struct Case {
        const char* mTarget;
        const char* mReceived;
        const char* mError;  // seen by the native callback
    };
    for (const Case& c :
         {Case{"/broken", "[]", "Http Status: 500; server broke"}, Case{"/fine", "[hello]", ""}}) {
        // Clearing the global keeps the second case from passing on the first one's value. For the
        // 500 reply the function is still called, with an empty body: received becomes "[]" and
        // not nil, while the server's text shows up only in the error.
        Run("received = nil");
        std::string error = "unset";
        // The callback captures nothing and gets the string through the user pointer, so error has
        // to outlive the request. It is checked only after Got has run, which means the native
        // callback must have come by then.
        HttpRequest* request = HttpRequest::Setup(
            String(plain.Url(c.mTarget).c_str()), String("Got"),
            [](HttpRequest* r, void* user) {
                *static_cast<std::string*>(user) = r->mResponse.mError.c_str();
            },
            &error, eHttpMethod_Get, String(), 5, nullptr);
        ASSERT_TRUE(HttpRequest::Queue(request));
        EXPECT_TRUE(FramesUntil([&] { return Run1("return received") != "nil"; })) << c.mTarget;
        EXPECT_EQ(Run1("return received"), c.mReceived) << c.mTarget;
        EXPECT_EQ(error, c.mError) << c.mTarget;
    }
}

// The named function is handed the body itself: the job asks the heap for no
// room of the body's size once the transfer is done. Here the heap refuses
// every block of a megabyte and more from the native callback on (the job
// runs on this thread), and a 3 MiB body still reaches the function whole.
TEST_F(HttpRequests, TheNamedFunctionIsHandedTheBodyWithoutACopy) {
    const std::string large = onlinetest::Pattern(size_t(3) << 20);
    plain.Route("/large", Reply::Text(200, large));
    Run("received = nil; function Got(body) received = body end");
    // The expected text is put into Lua before any allocation is refused, and with its length, so
    // zero bytes in it would survive.
    lua_pushlstring(L, large.data(), large.size());
    lua_setglobal(L, "expected");
    HttpRequest* request = HttpRequest::Setup(
        String(plain.Url("/large").c_str()), String("Got"),
        [](HttpRequest*, void*) { memory_hooks::SetThreadRefusesAllocationsFrom(size_t(1) << 20); }, nullptr,
        eHttpMethod_Get, String(), 5, nullptr);
    HttpRequest::RunJob(request);
    // SIZE_MAX lifts the refusal for ordinary sizes again, before the frames that follow need
    // memory.
    memory_hooks::SetThreadRefusesAllocationsFrom(SIZE_MAX);
    EXPECT_TRUE(FramesUntil([&] { return Run1("return received ~= nil") == "true"; }));
    EXPECT_EQ(Run1("return #received"), std::to_string(large.size()));
    // The comparison is made inside Lua, so the 3 MiB text need not be handed back out or printed
    // on a failure.
    EXPECT_EQ(Run1("return received == expected"), "true");
}

TEST_F(HttpRequests, AWaitingThreadResumesWithTheBodyOrTheFailure) {
    plain.Route("/missing", Reply::Text(404, "not here"));
    plain.Route("/empty", Reply::Text(200, ""));
    plain.Route("/fine", Reply::Text(200, "fine"));
    struct Case {
        std::string mURL;
        std::vector<std::string> mResults;
    };
    // A failure resumes the thread with nil, the status and the error; a success with the body
    // alone. An empty 200 reply counts as a failure but keeps its status. Where nothing listens on
    // the port there is no status, so -1 is given along with libcurl's code 7, could not connect.
    const Case cases[] = {
        {plain.Url("/missing"), {"nil", "404", "Http Status: 404; not here"}},
        {plain.Url("/empty"), {"nil", "200", "FetchString Empty Result"}},
        {"http://127.0.0.1:" + std::to_string(fakehttp::UnusedPort()) + "/",
         {"nil", "-1", "FetchString Curl Error Code: 7"}},
        {plain.Url("/fine"), {"fine", "nil", "nil"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Wait(c.mURL), c.mResults) << c.mURL;
    EXPECT_EQ(HttpClient::GetOutstandingCount(), 0);
}

TEST_F(HttpRequests, WhileTheClientShutsDownAWaitEndsWithNothing) {
    plain.Route("/fine", Reply::Text(200, "fine"));
    // An outstanding request holds the shutdown in its wait.
    HttpClient::BeginRequest();
    // Shutdown blocks while a request is outstanding, so it runs on its own thread. The test goes
    // on only once the shutdown flag is visible; otherwise the wait below could still be served.
    std::thread shutdown([] { HttpClient::Shutdown(); });
    while (!HttpClient::IsShuttingDown())
        std::this_thread::yield();
    EXPECT_EQ(Wait(plain.Url("/fine")), (std::vector<std::string>{"nil", "-1", ""}));
    EXPECT_EQ(plain.RequestCount(), 0u);
    // Ending the held request lets Shutdown return. It must come before the join, which would
    // otherwise never finish. Initialize then brings the client back for later tests.
    HttpClient::EndRequest();
    shutdown.join();
    HttpClient::Initialize();
}

TEST_F(HttpRequests, AWaitWhosePoolTakesNoWorkEndsAtOnce) {
    if (!ownsPools) GTEST_SKIP() << "the pools belong to someone else";
    plain.Route("/fine", Reply::Text(200, "fine"));
    ThreadPool::DestroyDefaultPools();
    ASSERT_EQ(ThreadPool::Get(0), nullptr);
    EXPECT_EQ(Wait(plain.Url("/fine")), (std::vector<std::string>{"nil", "-1", ""}))
        << "the thread resumes instead of waiting for ever";
    EXPECT_EQ(HttpClient::GetOutstandingCount(), 0);
    ThreadPool::CreateDefaultPools();
    // The second half covers a request set up while the pools exist but queued after they are
    // gone. Queue then returns false and has deleted the request, so its pointer is dead and the
    // count is back to 0.
    HttpRequest* request = HttpRequest::Setup(String(plain.Url("/fine").c_str()), String(), nullptr, nullptr,
                                              eHttpMethod_Get, String(), 5, nullptr);
    ThreadPool::DestroyDefaultPools();
    EXPECT_FALSE(HttpRequest::Queue(request)) << "an unqueued request is deleted";
    EXPECT_EQ(HttpClient::GetOutstandingCount(), 0);
    ThreadPool::CreateDefaultPools();
    EXPECT_EQ(plain.RequestCount(), 0u);
}

// Without an item key the body stays as received (the split of bulk answers
// is the document list's: tests/online/http/networkdocumentlist_test.cpp).
TEST(HttpBulkItems, WithoutAnItemKeyTheBodyStays) {
    HttpRequestPart part(String("http://x/"), eHttpMethod_Get, String(), 0, nullptr);
    part.mResponse.mBody = "whole body";
    part.ExtractBulkItem();
    EXPECT_EQ(std::string(part.mResponse.mBody.c_str()), "whole body") << "no item key";
    EXPECT_TRUE(part.mResponse.mError.empty());
}

TEST(HttpRequestParts, HeadersAreCopiedOnlyWithAURL) {
    HttpHeaderMap headers;
    headers[String("X-A")] = "1";
    HttpRequestPart withURL(String("http://x/"), eHttpMethod_Post, String("b"), 3, &headers);
    HttpRequestPart withoutURL(String(), eHttpMethod_Post, String("b"), 3, &headers);
    EXPECT_EQ(withURL.mHeaders.size(), 1u);
    EXPECT_TRUE(withoutURL.mHeaders.empty());
    // A part starts with status -1, the same value a waiting script sees when no reply came.
    EXPECT_EQ(withURL.mResponse.mStatus, -1);
    EXPECT_EQ(std::string(HttpMethodName(eHttpMethod_Delete)), "DELETE");
    // A number that is no known method gives a null pointer, not an empty name, so the result has
    // to be checked before it is used as text.
    EXPECT_EQ(HttpMethodName(9), nullptr);
}

}  // namespace
}  // namespace httprequest_test
