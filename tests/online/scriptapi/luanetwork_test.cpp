// The online script functions: credentials and the services request, HTTP
// requests (service headers only to the services host, waits, DELETE, bulk
// answers), the JSON conversions, cloud sync sessions with their callbacks
// and progress thread, and network documents against the fake servers.
#include <lua.h>
#include <sys/stat.h>

#include <future>
#include <string>
#include <vector>

#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/online/cloud/networkcloudsync.h"
#include "gameengine/online/cloud/cloudsyncfilemanager.h"
#include "gameengine/online/scriptapi/luanetwork.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/script/framer/resourceframer.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "gameengine/script/runtime/threads/scriptthread.h"
#include "online/networktest.h"
#include "support/fakecloudsync.h"
#include "support/unloadeverything.h"

namespace luanetwork_test {
namespace {

using fakehttp::Reply;

// Gives each test a script state with the online functions bound and a recorder behind the names
// Got, Done, Record and State. Tests pass one of these names as the result function, let frames
// run until enough calls have arrived, then compare the recorded texts.
class OnlineScripts : public NetworkTest {
protected:
    void SetUp() override {
        // Before the fixture's script state is made, which takes them.
        LuaNetwork::BindScriptFunctions();
        LuaCloud::BindScriptFunctions();
        LuaHttp::BindScriptFunctions();
        NetworkTest::SetUp();
        // Every result function records what it got as one text.
        Run("calls = {} "
            "function Record(...) local t = {} for i = 1, select('#', ...) do t[i] = tostring((select(i, ...))) end "
            "calls[#calls + 1] = table.concat(t, ',') end "
            "Got = Record Done = Record State = Record");
    }
    void TearDown() override {
        // Requests still under way are finished first, while the script state and the servers they
        // refer to still exist.
        Settle();
        NetworkTest::TearDown();
    }
    // The services on the fake TLS server.
    void ServicesOnTls() {
        // The trailing slash is cut off because the request paths bring their own, as in '/motd'.
        const std::string url = tls.Url("/");
        NetworkAPI::SetDefaultServicesBaseURL(String(url.substr(0, url.size() - 1).c_str()));
    }
    // Frames (queued calls, threads) and the main queue until the condition holds.
    template <class Condition>
    bool Frames(Condition condition) {
        // The condition is tested before the first frame, so one that already holds costs nothing.
        // With a sleep of 1 ms a round, the limit of 20000 rounds gives at least 20 seconds before
        // giving up. The condition runs many times, so it must have no side effects that matter.
        for (int i = 0; i < 20000 && !condition(); ++i) {
            // Queued results are handled before the script frame, so a thread they wake can go on
            // in the same round.
            MTQueuedActionQueue::ProcessMainQueue(MTQueuedActionQueue::kUnlimited);
            Tick();
            Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Asked once more, because the loop may have ended on its limit just as the last round
        // made the condition true.
        return condition();
    }
    // What else a frame of the running engine does (the cloud's transfers).
    virtual void Tick() {}
    void Settle() {
        // The wait ends as soon as no request is outstanding; the extra frame after it lets script
        // calls queued by the last answer run.
        Frames([] { return HttpClient::GetOutstandingCount() == 0; });
        Frame();
    }
    std::vector<std::string> Calls() {
        std::vector<std::string> out;
        // Reads the recorder back through the script state: first the count, then each entry by
        // its Lua index, which starts at 1. An entry is one call with its arguments joined by
        // commas, so "false,No Network" is a call with two arguments.
        const int count = std::stoi(Run1("return #calls"));
        for (int i = 1; i <= count; ++i)
            out.push_back(Run1("return calls[" + std::to_string(i) + "]"));
        return out;
    }
    bool CallsReach(size_t count) {
        // More calls than asked for also satisfy this. Tests that care about surplus calls compare
        // the whole list or its size afterwards.
        return Frames([&] { return Calls().size() >= count; });
    }
    // Returns the first request with that target, or null. The pointer leads into the caller's
    // vector, so a temporary vector may be passed only when the result is used within the same
    // statement.
    static const fakehttp::Request* Find(const std::vector<fakehttp::Request>& requests, const std::string& target) {
        for (const fakehttp::Request& r : requests)
            if (r.mTarget == target) return &r;
        return nullptr;
    }
    static bool HasServiceHeader(const fakehttp::Request& request) {
        for (const auto& [name, value] : request.mHeaders)
            if (name.rfind("X-QVG-", 0) == 0) return true;
        return false;
    }
    // The script thread's results once it finished.
    std::vector<std::string> InThread(const std::string& call) {
        // The call has to run inside a script thread because the waiting functions suspend their
        // caller. r is filled before done is set, so once done reads true the results are
        // complete. Both are globals and are reused by the next call.
        Run("done = nil; ThreadStart(function() r = {" + call + "} done = true end)");
        EXPECT_TRUE(Frames([&] { return Run1("return done") == "true"; })) << call;
        std::vector<std::string> out;
        // Three slots are read whatever the call returned, so a single result such as "fine" gives
        // {"fine", "nil", "nil"}.
        for (int i = 1; i <= 3; ++i)
            out.push_back(Run1("return tostring(r[" + std::to_string(i) + "])"));
        return out;
    }
    std::string BulkTarget() const {
        const std::string url = NetworkAPI::GetServiceURL(eNetworkService_BulkResource).c_str();
        return url.substr(url.find('/', url.find("://") + 3));
    }
};

// ---- credentials and the services request ---------------------------------------------

TEST_F(OnlineScripts, CredentialsAreKeptAsTextAndListedInNameOrder) {
    Run("NetworkAPIAddCredential('b', {k = 1, flag = true, s = 'x'})");
    Run("NetworkAPIAddCredential('a', {})");
    // b was added before a, so this order can't come from the order of adding.
    EXPECT_EQ(Run("local t = NetworkAPIGetCredentialList() return #t, t[1], t[2]"),
              (std::vector<std::string>{"2", "a", "b"}));
    // Values are stored as text: the number 1 reads "1", while the boolean true leaves an empty
    // text. Without an error status there is no error map.
    EXPECT_EQ(Run("local c = NetworkAPIGetCredential('b') return c.k, c.flag, c.s, c.error"),
              (std::vector<std::string>{"1", "", "x", "nil"}));
    EXPECT_EQ(Run1("return NetworkAPIGetCredential('unknown')"), "nil");
    // An error status goes to the error map; the data stays.
    Run("NetworkAPIAddCredential('b', {status = 'error', why = 'bad'})");
    // The second add carries status 'error', so why lands under c.error and the earlier k stays as
    // it was.
    EXPECT_EQ(Run("local c = NetworkAPIGetCredential('b') return c.k, c.error.why"),
              (std::vector<std::string>{"1", "bad"}));
    // An update merges, and creates an unknown credential.
    Run("NetworkAPIUpdateCredential('new', {u = 'v'}) NetworkAPIUpdateCredential('b', {k = 'two'})");
    // Updating b replaces k and keeps s, whereas new did not exist and is created by the update.
    EXPECT_EQ(Run("return NetworkAPIGetCredential('new').u, NetworkAPIGetCredential('b').k, "
                  "NetworkAPIGetCredential('b').s"),
              (std::vector<std::string>{"v", "two", "x"}));
    // Clearing an unknown name must do nothing; the list below still holds exactly a and b.
    Run("NetworkAPIClearCredential('new') NetworkAPIClearCredential('never')");
    EXPECT_EQ(Run1("return NetworkAPIGetCredential('new')"), "nil");
    EXPECT_EQ(Run1("return #NetworkAPIGetCredentialList()"), "2");
    Run("NetworkAPIWriteCredentials()");
    EXPECT_TRUE(userFolder.Exists("qvcd.prop"));
    EXPECT_EQ(Run1("return NetworkAPIGetQVGAccountURLToken()"), "nil") << "no account credential";
}

TEST_F(OnlineScripts, UploadsReportNoNetworkOnlyWhenAsked) {
    // The fourth argument decides whether a missing network is reported: with true Done hears of
    // it, with false it does not.
    Run("NetworkAPIAddCredential('x', {}, nil, true, 'Done')");
    Run("NetworkAPIAddCredential('y', {}, nil, false, 'Done')");
    // Three ways to name the result function: a real one, none, and a name that no script function
    // has. Only the first can add a call, and the other two must not raise an error.
    Run("NetworkAPIUploadCredentials('Done') NetworkAPIUploadCredentials() NetworkAPIUploadCredentials('Nobody')");
    Frame();
    // One call comes from adding x and one from the upload with Done; y stays silent as asked.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"false,No Network", "false,No Network"}));
    EXPECT_EQ(Run1("return #NetworkAPIGetCredentialList()"), "2") << "stored before the failed upload";
    Run("GameAnalytics_SendEventImmediately('ev', 3) GameAnalytics_SendEventImmediately('ev', 'text')");
}

TEST_F(OnlineScripts, TheCohortHeaderIsSetAndRemoved) {
    Run("NetworkAPISetCustomerCohort('beta')");
    EXPECT_EQ(NetworkAPI::GetRequestHeaderTable()[String("X-QVG-customercohort")], String("beta"));
    Run("NetworkAPISetCustomerCohort('')");
    // The entry has to be gone rather than empty. It is counted, because looking it up with []
    // would add a missing key to a map.
    EXPECT_EQ(NetworkAPI::GetRequestHeaderTable().count(String("X-QVG-customercohort")), 0u);
}

TEST_F(OnlineScripts, TheServicesRequestStaysOnTheServicesHost) {
    ServicesOnTls();
    NetworkAPI::SetToken("TOKEN");
    tls.Route("/motd", Reply::Text(200, "hello"));
    // True means only that the request was started; the body reaches Got in a later frame.
    EXPECT_EQ(Run1("return NetworkAPIPerformServicesGetRequest('/motd', 'Got')"), "true");
    ASSERT_TRUE(CallsReach(1));
    const std::vector<fakehttp::Request> requests = tls.Requests();
    const fakehttp::Request* request = Find(requests, "/motd");
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->Header("X-QVG-token"), "TOKEN");
    // A path that names another host sends nothing; the function still hears.
    EXPECT_EQ(Run1("return NetworkAPIPerformServicesGetRequest('@localhost:" + std::to_string(plain.Port()) +
                   "/x', 'Got')"),
              "true");
    ASSERT_TRUE(CallsReach(2));
    // The refused request is still reported, with an empty body, so a script waiting for its
    // function is not left hanging.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"hello", ""}));
    EXPECT_EQ(plain.RequestCount(), 0u);
    EXPECT_EQ(tls.RequestCount(), 1u);
}

// ---- HTTP requests ------------------------------------------------------------------------

TEST_F(OnlineScripts, ServiceHeadersGoOnlyToTheServicesHost) {
    ServicesOnTls();
    NetworkAPI::SetToken("TOKEN");
    tls.SetHandler([](const fakehttp::Request&) { return Reply::Text(200, "ok"); });
    plain.SetHandler([](const fakehttp::Request&) { return Reply::Text(200, "ok"); });
    // One request and what must arrive: which server gets it, under which target, and whether it
    // carries the service headers.
    struct Case {
        std::string mCall;
        std::string mTarget;
        bool mOnTls;
        bool mServiceHeaders;
    };
    const std::string t = tls.Url("/"), p = plain.Url("/");
    // The last argument of HttpGetAsync holds the service headers back. Left out, it counts as
    // true (/four goes bare), and only an explicit false sends them (/five). For HttpPostAsync a
    // nil in the last place sends them. The plain server is not the services host and gets none.
    const Case cases[] = {
        {"HttpGetAsync('" + t + "four', 'Got', 5, {A = 'b'})", "/four", true, false},
        {"HttpGetAsync('" + t + "five', 'Got', 5, {A = 'b'}, false)", "/five", true, true},
        {"HttpSignedGetAsync('" + t + "signed', 'Got')", "/signed", true, false},
        {"HttpPostAsync('" + t + "post', 'Got', 5, 'body', {}, nil)", "/post", true, true},
        {"HttpGetAsync('" + p + "other', 'Got', 5, {}, true)", "/other", false, false},
    };
    // The recorder is not cleared between cases, so the number of calls to wait for grows by one
    // each time.
    size_t expected = 0;
    for (const Case& c : cases) {
        Run(c.mCall);
        ASSERT_TRUE(CallsReach(++expected)) << c.mCall;
        // The copy is kept in a local because Find returns a pointer into it that the checks below
        // use.
        const std::vector<fakehttp::Request> requests = c.mOnTls ? tls.Requests() : plain.Requests();
        const fakehttp::Request* request = Find(requests, c.mTarget);
        ASSERT_NE(request, nullptr) << c.mCall;
        EXPECT_EQ(HasServiceHeader(*request), c.mServiceHeaders) << c.mCall;
        // Compares two booleans: the token must be present exactly when the service headers are
        // expected, so a leak and a missing token both fail.
        EXPECT_EQ(request->Header("X-QVG-token") == "TOKEN", c.mServiceHeaders) << c.mCall;
    }
    EXPECT_EQ(Find(tls.Requests(), "/four")->Header("A"), "b");
    EXPECT_EQ(Find(tls.Requests(), "/post")->mBody, "body");
    EXPECT_EQ(Find(tls.Requests(), "/post")->mMethod, "POST");
}

TEST_F(OnlineScripts, DeletesAndBulkAnswers) {
    plain.Route("/gone", Reply::Text(200, "deleted"));
    // Two documents in one bulk answer; a plain get of it hands the script only the content of the
    // first, {"a":1}.
    plain.Route("/bulk", networktest::BulkReply({{"first", "{\"a\":1}"}, {"second", "{\"b\":2}"}}));
    Run("HttpDeleteAsync('" + plain.Url("/gone") + "', 'Got')");
    ASSERT_TRUE(CallsReach(1));
    EXPECT_EQ(Find(plain.Requests(), "/gone")->mMethod, "DELETE");
    Run("HttpGetAsync('" + plain.Url("/bulk") + "', 'Got')");
    ASSERT_TRUE(CallsReach(2));
    EXPECT_EQ(Calls()[1], "{\"a\":1}");
    // The waiting form returns the body as its single result, so the other two slots read nil.
    EXPECT_EQ(InThread("HttpDeleteAndWait('" + plain.Url("/gone") + "', 'x')"),
              (std::vector<std::string>{"deleted", "nil", "nil"}));
    EXPECT_EQ(plain.Requests().back().mMethod, "DELETE");
    // Without arguments nothing is sent; the waits answer nil.
    EXPECT_EQ(Run("return HttpGetAsync()"), std::vector<std::string>{});
    // The two forms differ without arguments: the asynchronous call returns no value at all, the
    // waiting one returns a single nil.
    EXPECT_EQ(Run("return HttpGetAndWait()"), std::vector<std::string>{"nil"});
    EXPECT_EQ(Run("return HttpGetLastError(), GetQuorvaneApplicationID()"),
              (std::vector<std::string>{"", ""}));
}

TEST_F(OnlineScripts, AWaitingThreadGetsTheBodyOrTheFailureWhileFramesGoOn) {
    plain.Route("/fine", Reply::Text(200, "fine"));
    plain.Route("/missing", Reply::Text(404, "not here"));
    Reply stall = Reply::Text(200, "never all of it");
    stall.mbStall = true;
    // The reply stalls from its first byte, so the request can end only through its time-out.
    stall.mStallAfter = 0;
    plain.Route("/stall", stall);
    EXPECT_EQ(InThread("HttpGetAndWait('" + plain.Url("/fine") + "')"),
              (std::vector<std::string>{"fine", "nil", "nil"}));
    // A failure gives nil, the status and a message that ends with the body of the answer. A
    // success gives the body alone.
    EXPECT_EQ(InThread("HttpGetAndWait('" + plain.Url("/missing") + "', 5)"),
              (std::vector<std::string>{"nil", "404", "Http Status: 404; not here"}));
    // The stalled reply holds the thread, not the frames.
    Run("frames = 0 done = nil "
        "ThreadStart(function() r = {HttpGetAndWait('" +
        plain.Url("/stall") +
        "', 1)} done = true end) "
        "ThreadStart(function() while not done do frames = frames + 1 WaitForNextFrame() end end)");
    ASSERT_TRUE(Frames([&] { return Run1("return done") == "true"; }));
    // The second thread counts one per frame until the first is done. Had the wait blocked the
    // engine, the counter would have hardly moved during the second the request takes.
    EXPECT_GT(std::stoi(Run1("return frames")), 2);
    // No HTTP status was received, so the code is -1. Curl's code 28 is its time-out error.
    EXPECT_EQ(Run("return r[1], r[2], r[3]"),
              (std::vector<std::string>{"nil", "-1", "FetchString Curl Error Code: 28"}));
    // The main state has no thread to wait with: nil at once, nothing sent.
    const size_t before = plain.RequestCount();
    // Run executes on the main state, not in a thread, so the call cannot suspend and has to
    // return immediately.
    EXPECT_EQ(Run("return HttpGetAndWait('" + plain.Url("/fine") + "')"), std::vector<std::string>{"nil"});
    EXPECT_EQ(plain.RequestCount(), before);
}

TEST_F(OnlineScripts, AWaitWithANegativeTimeOutStillEndsWhenThePeerStalls) {
    Reply stall = Reply::Text(200, "never all of it");
    stall.mbStall = true;
    plain.Route("/silent", stall);
    // A negative time-out is none; the stall limit (a second here, the
    // game's 5 s) still ends the wait.
    HttpClient::SetTextStallSeconds(1);
    const std::vector<std::string> results = InThread("HttpGetAndWait('" + plain.Url("/silent") + "', -1)");
    // Put back before the results are checked, since the setting is shared and would otherwise
    // last into later tests.
    HttpClient::SetTextStallSeconds(0);
    EXPECT_EQ(results, (std::vector<std::string>{"nil", "-1", "FetchString Curl Error Code: 28"}));
}

// ---- JSON -------------------------------------------------------------------------------------

TEST_F(OnlineScripts, JsonBothWays) {
    struct Case {
        const char* mScript;
        const char* mResult;
    };
    // A key "1" becomes the index 1, and null elements are dropped with the rest closing up, so
    // [1,null,2] gives x[1] = 1 and x[2] = 2. Broken text parses to nil. A symbol text with valid
    // hex digits becomes a symbol and is written back in upper case; with other characters it
    // stays a string. Fractions are written with six digits, and whole numbers such as 1234567 in
    // full. A table used twice is written twice, but one that contains itself becomes null there.
    const Case cases[] = {
        {"local t = HttpParseJson('{\"1\":\"a\",\"x\":[1,null,2]}') return t[1], t.x[1], t.x[2], t.x[3]",
         "a|1|2|nil"},
        {"return HttpParseJson('{\"a\":1')", "nil"},
        {"return HttpParseJson('')", "nil"},
        {"local s = HttpParseJson('\"#symbol:00000000000000ff\"') return type(s), HttpToJson(s)",
         "userdata|\"#symbol:00000000000000FF\""},
        {"return HttpParseJson('\"#symbol:xyz\"')", "#symbol:xyz"},
        {"return type(HttpParseJson('\"#symbol:00000000000000000FF\"'))", "userdata"},
        {"return HttpParseJson('[true, /* note */ 2.5]')[2]", "2.5"},
        {"return HttpToJson({1, 2, 3})", "[1,2,3]"},
        {"return HttpToJson({})", "[]"},
        {"return HttpToJson({a = 'x'})", "{\"a\":\"x\"}"},
        {"return HttpToJson(2.5)", "2.5"},
        {"return HttpToJson(1/3)", "0.333333"},
        {"return HttpToJson(1234567)", "1234567"},
        {"return HttpToJson('a\"\\n')", "\"a\\\"\\n\""},
        {"local s = {1} return HttpToJson({s, s})", "[[1],[1]]"},
        {"local t = {} t[1] = t return HttpToJson(t)", "[null]"},
        {"return HttpToJson(nil), HttpToJson(print)", "null|null"},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& value : Run(c.mScript))
            joined += (joined.empty() ? "" : "|") + value;
        EXPECT_EQ(joined, c.mResult) << c.mScript;
    }
}

// ---- network documents -------------------------------------------------------------------------

TEST_F(OnlineScripts, DocumentsUploadAndDownload) {
    // The table is shared by the process. The test sets it up only when nobody has, and shuts down
    // only what it set up itself.
    const bool ownsTable = !HandleObjectTable::IsInitialized();
    if (ownsTable) {
        ASSERT_TRUE(HandleObjectTable::Initialize());
    }
    const std::string target = BulkTarget();
    // Posts that contain "broken" are refused with 500; everything else, uploads and downloads
    // alike, gets the same two documents.
    plain.SetHandler([](const fakehttp::Request& request) {
        if (request.mMethod == "POST" && request.mBody.find("broken") != std::string::npos)
            return Reply::Text(500, "refused");
        return networktest::BulkReply({{"notes", "{\"k\":\"v\"}"}, {"later", ""}});
    });
    // Without wait the document waits for the pending upload.
    Run("NetworkResourceUploadJSON('later', '{\"n\":1}')");
    // Settling gives a wrongly started upload time to reach the server, so the count of zero below
    // means something.
    Settle();
    EXPECT_EQ(plain.RequestCount(), 0u);
    Run("UploadPendingObjectsToServer()");
    Settle();
    ASSERT_EQ(plain.RequestCount(), 1u);
    EXPECT_EQ(plain.Requests()[0].mMethod, "POST");
    EXPECT_NE(plain.Requests()[0].mBody.find("\"n\":1"), std::string::npos);
    // With wait the thread resumes with the outcome.
    EXPECT_EQ(InThread("NetworkResourceUploadJSON('later', '{\"n\":2}', true)"),
              (std::vector<std::string>{"true", "nil", "nil"}));
    // The document is a valid JSON string, so it passes the parser and the failure comes from the
    // server's 500.
    const std::vector<std::string> failed = InThread("NetworkResourceUploadJSON('later', '\"broken\"', true)");
    EXPECT_EQ(failed[0], "false");
    EXPECT_NE(failed[1], "nil");
    EXPECT_EQ(Run("return NetworkResourceUploadJSON('later', '', true)"), std::vector<std::string>{});

    // Every document without names; the names in the header otherwise.
    Run("DownloadDocumentsFromServer('Done')");
    ASSERT_TRUE(CallsReach(1));
    EXPECT_EQ(Calls()[0], "true");
    // Without names the header is left out altogether rather than sent empty.
    EXPECT_FALSE(plain.Requests().back().HasHeader("X-QVG-includeOnly"));
    EXPECT_EQ(plain.Requests().back().mTarget, target);
    Run("DownloadDocumentsFromServer('Done', {'notes', 'b'})");
    ASSERT_TRUE(CallsReach(2));
    // The names go out sorted, not in the order of the script's table: {'notes', 'b'} becomes
    // "b,notes".
    EXPECT_EQ(plain.Requests().back().Header("X-QVG-includeOnly"), "b,notes");
    EXPECT_EQ(Run1("return DownloadDocumentRetrieve('never')"), "nil");
    // The target names neither a location nor the cache, so there is no place to save to and the
    // call is refused.
    EXPECT_EQ(Run1("return SaveDownloadedDocumentAsPropertySet('notes', 'notes.prop')"), "false")
        << "a locator address";
    EXPECT_EQ(Run1("return SaveDownloadedDocumentAsPropertySet('never', '<User>/never.prop')"), "false");
    // Into the object cache: kept there, persistent.
    EXPECT_EQ(Run1("return SaveDownloadedDocumentAsPropertySet('notes', 'qvcache:notes.prop')"), "true");
    // Saving released the downloaded document, so it has to be fetched again before it can be
    // retrieved.
    Run("DownloadDocumentsFromServer('Done')");
    ASSERT_TRUE(CallsReach(3));
    EXPECT_EQ(Run1("return DownloadDocumentRetrieve('notes')"), "{\"k\":\"v\"}");
    // Retrieving hands the document over once; a second request for the same name finds nothing.
    EXPECT_EQ(Run1("return DownloadDocumentRetrieve('notes')"), "nil") << "released";
    Run("UploadCachedObjectToServer('', 'empty')");
    Settle();
    // Only a table this test initialized is shut down; one made by others stays in use.
    if (ownsTable) HandleObjectTable::Shutdown();
}

// A document saved into a folder location replaces the file through a
// temporary (a new file takes the name), and loads back by name; loaded
// and loadable objects go up as documents, deferred ones with the pending.
TEST_F(OnlineScripts, DocumentsSavedIntoAFolderAndCachedObjectsUploaded) {
    const bool ownsTable = !HandleObjectTable::IsInitialized();
    if (ownsTable) {
        ASSERT_TRUE(HandleObjectTable::Initialize());
    }
    // Keeps what is uploaded and serves it again, so documents can make the round trip from upload
    // to download.
    networktest::DocumentService service;
    service.ServeOn(plain, BulkTarget());
    EXPECT_EQ(InThread("NetworkResourceUploadJSON('notes', '{\"k\":\"v\",\"deep\":{\"x\":\"y\"}}', true)"),
              (std::vector<std::string>{"true", "nil", "nil"}));
    Run("DownloadDocumentsFromServer('Done', {'notes'})");
    ASSERT_TRUE(CallsReach(1));
    ASSERT_EQ(Calls()[0], "true");
    EXPECT_EQ(Run1("return SaveDownloadedDocumentAsPropertySet('notes', '<Nowhere>/notes.prop')"), "false")
        << "no such location";
    // An existing file with other content is put in place first, so the save has to replace
    // something.
    userFolder.Write("notes.prop", std::string(4096, 'o'));
    ResourceDirectory::RefreshAll();
    struct stat before {};
    ASSERT_EQ(::stat(userFolder.File("notes.prop").c_str(), &before), 0);
    EXPECT_EQ(Run1("return SaveDownloadedDocumentAsPropertySet('notes', '<User>/notes.prop')"), "true");
    struct stat after {};
    ASSERT_EQ(::stat(userFolder.File("notes.prop").c_str(), &after), 0);
    // The old file still exists while the temporary is written, so the two must have different
    // inode numbers. An equal number would mean the old file was overwritten in place, where an
    // interrupted save would leave it damaged.
    EXPECT_NE(after.st_ino, before.st_ino) << "written in place";
    EXPECT_EQ(userFolder.List(), (std::vector<std::string>{"notes.prop"})) << "a temporary left behind";
    EXPECT_EQ(Run1("return DownloadDocumentRetrieve('notes')"), "nil") << "released by the save";

    // Out of the cache, then loaded by name from the file.
    {
        // The handle lives only in this block. Unloading drops the object but keeps its info
        // record, which is why the record can still be asked afterwards.
        HandleBase cached;
        ObjCacheMgr::FindCachedObject(cached, ResourceAddress(String("notes.prop")));
        ASSERT_NE(cached.GetObjectInfo(), nullptr);
        ObjCacheMgr::UnloadObject(cached.GetObjectInfo());
        EXPECT_EQ(cached.GetObjectInfo()->GetLoadedObject(), nullptr);
    }
    HandleBase loaded;
    ObjCacheMgr::RetrieveObject(loaded, ResourceAddress(String("notes.prop")),
                                GetMetaClassDescription<PropertySet>());
    ASSERT_NE(loaded.GetObjectInfo(), nullptr);
    // Retrieving by name may leave the object unloaded, so loading is forced before the pointer is
    // read.
    loaded.GetObjectInfo()->EnsureIsLoaded();
    // The cast does not check the type; it relies on the PropertySet description passed to
    // RetrieveObject.
    auto* set = static_cast<PropertySet*>(loaded.GetObjectInfo()->GetLoadedObject());
    ASSERT_NE(set, nullptr);
    const String* k = set->GetKeyValue<String>(Symbol("k"));
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(*k, String("v"));
    // Only presence is checked here: the nested JSON object must survive as a value under its own
    // key.
    EXPECT_NE(set->GetKeyValuePtr(Symbol("deep")), nullptr);

    // Uploads of cached objects: unloaded but loadable, loaded, a name that is
    // no plain document name, an address of nothing.
    {
        HandleBase cached;
        ObjCacheMgr::FindCachedObject(cached, ResourceAddress(String("notes.prop")));
        // Unloads the set again, so the first case below has to load it from the file by itself.
        // The pointers set and k lead into that object and must not be used from here on.
        ObjCacheMgr::UnloadObject(cached.GetObjectInfo());
    }
    // The test never deletes this object. Once added it is reached through the cache, and the
    // unloading at the end disposes of it.
    auto* hero = new PropertySet();
    hero->SetKeyValue(Symbol("Name"), String("ann"));
    HandleBase heroHandle;
    ObjCacheMgr::AddCachedObject(heroHandle, ResourceAddress(String("hero.prop")), hero,
                                 GetMetaClassDescription<PropertySet>());
    struct Case {
        std::string mCall;
        std::string mDocument;
        std::string mHolds;  // empty: nothing stored
    };
    const Case cases[] = {
        {"UploadCachedObjectToServer('notes.prop', 'again')", "again", "\"v\""},
        {"UploadCachedObjectToServer('hero.prop', 'hero')", "hero", "ann"},
        {"UploadCachedObjectToServer('hero.prop', 'a/b')", "a/b", ""},
        {"UploadCachedObjectToServer('nothing.prop', 'nothing')", "nothing", ""},
    };
    for (const Case& c : cases) {
        // Taken before each call, so the check below counts the requests of this case alone.
        const size_t requests = plain.RequestCount();
        Run(c.mCall);
        Settle();
        // An empty mHolds is found in any text, so for the refused cases this line always passes
        // and the next two do the checking.
        EXPECT_NE(service.Stored(c.mDocument).find(c.mHolds), std::string::npos) << c.mCall;
        EXPECT_EQ(service.Stored(c.mDocument).empty(), c.mHolds.empty()) << c.mCall;
        // A stored document costs exactly one request. A refused name or an unknown object must
        // not reach the server at all.
        EXPECT_EQ(plain.RequestCount(), requests + (c.mHolds.empty() ? 0 : 1)) << c.mCall;
    }
    // Deferred: nothing goes until the pending upload.
    Run("UploadCachedObjectToServer('hero.prop', 'later', true)");
    Settle();
    // The deferred object is only queued, and settling has given it the chance to go too early.
    EXPECT_TRUE(service.Stored("later").empty());
    Run("UploadPendingObjectsToServer()");
    Settle();
    EXPECT_NE(service.Stored("later").find("ann"), std::string::npos);
    // Both handles are still in scope, so they are emptied by hand: neither may refer to an object
    // when everything is unloaded and the table is shut down.
    heroHandle.Clear();
    loaded.Clear();
    // The objects the uploads loaded go before the test ends.
    testsupport::UnloadEverything();
    if (ownsTable) HandleObjectTable::Shutdown();
}

// ---- cloud sync ----------------------------------------------------------------------------------

class CloudPlatformForScripts : public networktest::FakePlatform {
public:
    // Returns the test's own folder whatever name is asked for, which keeps save games out of the
    // real user directories.
    String GetSaveGameFolder(const String&) override { return String(mSave.c_str()); }
    std::string mSave;
};

// Holds every answer of the cloud-sync service until it goes: the steps
// alone then drive the progress (a loaded machine could answer between two
// frames, and the session's own final step would come first).
class HeldSyncService {
public:
    // The route is the path of the service URL without scheme and host, found the same way as in
    // BulkTarget.
    explicit HeldSyncService(fakehttp::FakeHttpServer& server) {
        const std::string url = NetworkAPI::GetServiceURL(eNetworkService_CloudSync).c_str();
        // The handler keeps its own copy of the shared future, so it can still run after this
        // object is gone; the shared state lives as long as any copy.
        std::shared_future<void> released = mRelease.get_future().share();
        server.RouteTo(url.substr(url.find('/', url.find("://") + 3)), [released](const fakehttp::Request&) {
            // Blocks the server's handler, so a request to this service stays outstanding until
            // the destructor runs.
            released.wait();
            return fakehttp::Reply::Text(503, "{}");
        });
    }
    HeldSyncService(const HeldSyncService&) = delete;
    HeldSyncService& operator=(const HeldSyncService&) = delete;
    // Releases all the waiting handlers at once. As a local of the test body this runs before
    // TearDown, also when an assertion returns early; otherwise Settle there would wait for
    // answers that are still held.
    ~HeldSyncService() { mRelease.set_value(); }

private:
    std::promise<void> mRelease;
};

// Adds the fake platform, the fake sync service and the engine's per-frame cloud work to the
// script fixture. The cloud manager itself is made only on the first call of Cloud(), so a test
// can also run without it.
class CloudScripts : public OnlineScripts {
protected:
    void SetUp() override {
        OnlineScripts::SetUp();
        cloudPlatform.mSave = saveFolder.Path() + "/";
        QVPlatform::Set(&cloudPlatform);
        const std::string url = cloud.Server().Url("/");
        // Set after the base fixture's own SetUp, so that the services point at the sync server
        // for the whole test.
        NetworkAPI::SetDefaultServicesBaseURL(String(url.substr(0, url.size() - 1).c_str()));
        NetworkAPI::SetToken("TOKEN");
    }
    void TearDown() override {
        // Transfers are finished while the file manager still exists, because each round of Settle
        // updates it through Tick. After that the sync goes before its file manager, and actions
        // still queued are dropped so that none runs against them later.
        Settle();
        NetworkCloudSync::Shutdown();
        NetworkCloudSyncFileManager::Destroy();
        MTQueuedActionQueue::ClearQueues();
        OnlineScripts::TearDown();
    }
    void Tick() override {
        MTQueuedActionQueue::ProcessConditionalQueue(MTQueuedActionQueue::kUnlimited);
        // Null until Cloud() has been called, and in tests that never call it.
        if (NetworkCloudSyncFileManager* files = NetworkCloudSyncFileManager::Get()) files->Update();
    }
    NetworkCloudSync& Cloud() {
        if (!NetworkCloudSync::IsInitialized()) {
            // The file manager is created before the sync, the reverse of the order in TearDown.
            NetworkCloudSyncFileManager::Create();
            NetworkCloudSync::Initialize();
        }
        return *NetworkCloudSync::Get();
    }

    CloudPlatformForScripts cloudPlatform;
    restest::TempFolder saveFolder;
    fakecloud::FakeCloudSync cloud;
};

TEST_F(CloudScripts, WithoutTheManagerEveryFunctionAnswersItsNullValue) {
    // Each function falls back to the empty value of its own type: a size of 0, a path of nil,
    // otherwise false. The Done names given here are not called, as the single entry checked below
    // shows.
    EXPECT_EQ(Run("return NetworkAPICloudCheckLocalSize('saves'), NetworkAPICloudGetPatchPath(), "
                  "NetworkAPICloudSyncUserData('saves', {}), NetworkAPICloudSyncContent('dlc', false, 'Done'), "
                  "NetworkAPICloudMountAllContent(), NetworkAPICloudMountContent('dlc'), "
                  "NetworkAPICloudSyncResolveLocationConflict('saves', true, 'Done')"),
              (std::vector<std::string>{"0", "nil", "false", "false", "false", "false", "false"}));
    // Unlike the others, this function also reports its refusal to the callback, so a script that
    // waits for the result still gets one.
    EXPECT_EQ(Run("return NetworkAPICloudSyncProcessLocation('saves', false, 'Done')"),
              std::vector<std::string>{"false"});
    ASSERT_TRUE(CallsReach(1));
    EXPECT_EQ(Calls(), std::vector<std::string>{"false,,false,false,true,false,true"});
    Run("NetworkCloudErase('saves') DbgListCloudData()");
}

TEST_F(CloudScripts, UserDataSessionsAndTheirResults) {
    Cloud();
    EXPECT_EQ(Run1("return NetworkAPICloudMountAllContent()"), "true") << "nothing registered";
    userFolder.Write("slot1.bundle", "one");
    ResourceDirectory::RefreshAll();
    // A season suffix names the location and makes it a previous-season fetch.
    EXPECT_EQ(Run1("return NetworkAPICloudSyncUserData('saves', {'*.bundle'}, 'Done', true, false, true, "
                   "'State', 's1')"),
              "true");
    // The suffix 's1' is joined to the name with an underscore, so the record is saves_s1 and none
    // exists under plain saves.
    CloudLocation* season = Cloud().FindLocationRecord("saves_s1");
    ASSERT_NE(season, nullptr);
    EXPECT_EQ(season->mType, eCloudType_FetchPreviousSeasonSave);
    EXPECT_EQ(Cloud().FindLocationRecord("saves"), nullptr);
    ASSERT_TRUE(CallsReach(1));
    Settle();

    // A location that is busy refuses a second start and reports nothing.
    const size_t before = Calls().size();
    // Marks the location busy by hand, which avoids having to catch a real session in the middle.
    season->mFlags |= CloudLocation::kFlag_InFlight;
    EXPECT_EQ(Run1("return NetworkAPICloudSyncUserData('saves', {}, 'Done', true, true, true, nil, 's1')"),
              "false");
    // Cleared again before settling, since no session is running that would ever clear it.
    season->mFlags &= ~CloudLocation::kFlag_InFlight;
    Settle();
    // The refusal shows only in the return value. Unlike the unknown location below, it must not
    // call Done.
    EXPECT_EQ(Calls().size(), before);

    // Unknown: not started, reported at once.
    EXPECT_EQ(Run1("return NetworkAPICloudSyncProcessLocation('nowhere', false, 'Done')"), "false");
    ASSERT_TRUE(CallsReach(before + 1));
    EXPECT_EQ(Calls().back(), "false,,false,false,true,false,true");

    // Without a token the session ends at once with "No Network".
    NetworkAPI::SetToken("");
    // The start itself succeeds and returns true; the missing token shows only in the reported
    // result, whose second value is the error text.
    EXPECT_EQ(Run1("return NetworkAPICloudSyncUserData('plain', {}, 'Done', true, false, false)"), "true");
    ASSERT_TRUE(CallsReach(before + 2));
    EXPECT_EQ(Calls().back(), "false,No Network,true,false,false,false,false");
    EXPECT_EQ(Cloud().FindLocationRecord("plain")->mType, eCloudType_UserDataSync);
    EXPECT_EQ(Run1("return NetworkAPICloudCheckLocalSize('nowhere')"), "0");
    // The 3 bytes are the text "one" in slot1.bundle, counted although this location was given no
    // file patterns.
    EXPECT_EQ(Run1("return NetworkAPICloudCheckLocalSize('plain')"), "3");
}

TEST_F(CloudScripts, CancelThenANewContentSyncRuns) {
    Cloud();
    // The request is made while nothing runs, so it stays set. The next start must clear it, or
    // that sync would be cancelled by an old request.
    Run("NetworkAPICloudCancelAll()");
    EXPECT_TRUE(LuaCloud::IsCancelRequested());
    EXPECT_EQ(Run1("return NetworkAPICloudSyncContent('dlc', false, 'Done')"), "true");
    EXPECT_FALSE(LuaCloud::IsCancelRequested()) << "cleared at the start";
    EXPECT_EQ(Cloud().FindLocationRecord("dlc")->mType, eCloudType_ContentDLC);
    ASSERT_TRUE(CallsReach(1));
    // The second value, the error text, is empty: the session ended without an error of its own.
    EXPECT_EQ(Calls()[0].substr(0, 7), "false,,") << Calls()[0];
    EXPECT_GE(cloud.SessionCount("Sync"), 1);
}

TEST_F(CloudScripts, TheProgressThreadReportsUntilTheSyncFinishes) {
    Cloud();
    Run("progress = {} function Progress(f, d, t) progress[#progress + 1] = f .. '/' .. d .. '/' .. t end");
    // Thread counts are compared with this baseline, as other script threads may exist already.
    const int32_t threads = ScriptThread::GetCount();
    NetworkAPI::SetToken("");
    // The session is held open by hand: the step is driven from here.
    EXPECT_EQ(Run1("return NetworkAPICloudSyncContent('patch', true, 'Done', 'Progress')"), "true");
    ASSERT_TRUE(CallsReach(1)) << "no token: the session ended at once";
    Frames([&] { return ScriptThread::GetCount() == threads; });
    EXPECT_EQ(ScriptThread::GetCount(), threads) << "the finished sync ended its thread";
    EXPECT_EQ(Run1("return #progress"), "0") << "no bytes: nothing reported";

    // From here on the service does not answer, so the steps made by hand below are the only ones
    // the progress thread sees.
    const HeldSyncService held(cloud.Server());
    NetworkAPI::SetToken("TOKEN");
    ASSERT_EQ(Run1("return NetworkAPICloudSyncContent('patch', true, 'Done', 'Progress')"), "true");
    // The test keeps its own reference to the callbacks and uses it to play the part of the
    // running session.
    CloudSyncCallbacks callbacks = Cloud().FindLocationRecord("patch")->mpCallbacks;
    ASSERT_TRUE(callbacks);
    // False tells the caller to go on; true would ask it to stop. The step reports 5 of 10 bytes,
    // which the script sees as the fraction 0.5.
    EXPECT_FALSE(callbacks->Progress(String("patch"), false, 5, 10));
    ASSERT_TRUE(Frames([&] { return Run1("return progress[1]") != "nil"; }));
    EXPECT_EQ(Run1("return progress[1]"), "0.5/5/10");
    // The second argument marks the final step, after which the thread reports 1/10/10 and ends.
    callbacks->Progress(String("patch"), true, 10, 10);
    CloudSyncCallbacks::SetRecord(callbacks, nullptr);
    ASSERT_TRUE(Frames([&] { return ScriptThread::GetCount() <= threads; }));
    EXPECT_EQ(Run1("return progress[#progress]"), "1/10/10");
}

// A step answered with the cancel flag is the session's last (its record drops
// the step), so the progress thread ends with it: no final step will come.
TEST_F(CloudScripts, ACancelledStepEndsTheProgressThread) {
    Cloud();
    Run("progress = {} function Progress(f, d, t) progress[#progress + 1] = f .. '/' .. d .. '/' .. t end");
    const int32_t threads = ScriptThread::GetCount();
    const HeldSyncService held(cloud.Server());
    NetworkAPI::SetToken("TOKEN");
    ASSERT_EQ(Run1("return NetworkAPICloudSyncContent('patch', true, 'Done', 'Progress')"), "true");
    CloudSyncCallbacks callbacks = Cloud().FindLocationRecord("patch")->mpCallbacks;
    ASSERT_TRUE(callbacks);
    // Without this wait the later check for the thread's end could pass before the thread had even
    // started.
    ASSERT_TRUE(Frames([&] { return ScriptThread::GetCount() > threads; })) << "the progress thread runs";
    // Must follow the start of the sync, because starting one clears the cancel flag.
    Run("NetworkAPICloudCancelAll()");
    EXPECT_TRUE(callbacks->Progress(String("patch"), false, 5, 10)) << "the step answers the cancel flag";
    EXPECT_TRUE(Frames([&] { return ScriptThread::GetCount() <= threads; }))
        << "the thread ends while the location still holds the session's callbacks";
    // The step that was answered with the cancel still reaches the script before the thread ends.
    EXPECT_EQ(Run1("return progress[#progress]"), "0.5/5/10");
}

// A conflict reported to the script is settled by the script's choice; a
// location without conflicts refuses a second resolution, without a call.
TEST_F(CloudScripts, ConflictsAreResolvedByTheScriptsChoice) {
    Cloud();
    // One choice and the content that both sides must hold afterwards. Whichever copy wins, the
    // user file and the service end up equal.
    struct Case {
        bool mKeepLocal;
        const char* mLocal;   // the user file afterwards
        const char* mServer;  // the service's copy afterwards
    };
    const Case cases[] = {{true, "local", "local"}, {false, "server", "server"}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mKeepLocal ? "keep local" : "take the server's");
        // A service of its own for each case: it holds only the case's file.
        fakecloud::FakeCloudSync own;
        const std::string url = own.Server().Url("/");
        NetworkAPI::SetDefaultServicesBaseURL(String(url.substr(0, url.size() - 1).c_str()));
        // Each case gets a new location name, clash1 and then clash2, so no record or manifest
        // from the first affects the second.
        const std::string location = "clash" + std::to_string(++n);
        const std::string file = location + ".bundle";
        userFolder.Write(file, "local");
        ResourceDirectory::RefreshAll();
        own.Store(file, "server");
        // The service is made to answer with a conflict for this file, so the outcome does not
        // depend on how it compares the two copies.
        own.ForceAction(file, "conflict");
        const size_t start = Calls().size();
        EXPECT_EQ(Run1("return NetworkAPICloudSyncUserData('" + location + "', {'" + file +
                       "'}, 'Done', true, true, true)"),
                  "true");
        ASSERT_TRUE(CallsReach(start + 1));
        // The first value is cut off, and the comparison starts at its comma. The fourth value is
        // true for a conflict and turns false in the settled result below.
        EXPECT_EQ(Calls()[start].substr(Calls()[start].find(',')), ",,false,true,true,false,false")
            << "a conflict, not a failure";
        // The forced answer is lifted before resolving, or the second session would run into the
        // same conflict again.
        own.ForceAction(file, "");
        EXPECT_EQ(Run1("return NetworkAPICloudSyncResolveLocationConflict('" + location + "', " +
                       (c.mKeepLocal ? "true" : "false") + ", 'Done')"),
                  "true");
        ASSERT_TRUE(CallsReach(start + 2));
        const std::string settled = Calls()[start + 1];
        EXPECT_EQ(settled.substr(settled.find(',')), ",,false,false,true,false,false") << settled;
        Settle();
        EXPECT_EQ(userFolder.Read(file), c.mLocal);
        EXPECT_EQ(own.Stored(file), c.mServer);
        // The conflict is settled, so there is nothing left to resolve: the call returns false
        // and, as the count below shows, reports nothing.
        EXPECT_EQ(Run1("return NetworkAPICloudSyncResolveLocationConflict('" + location + "', true, 'Done')"),
                  "false");
        EXPECT_EQ(Run1("return NetworkAPICloudSyncResolveLocationConflict('nowhere', true, 'Done')"),
                  "false");
        // Also makes sure that no request is left for this case's service, which is destroyed at
        // the end of the loop body.
        Settle();
        EXPECT_EQ(Calls().size(), start + 2);
    }
}

// An erased location loses its manifest and its record, keeps the player's
// files, and registers afresh with a new kind.
TEST_F(CloudScripts, AnErasedLocationStartsAfresh) {
    Cloud();
    userFolder.Write("slot1.bundle", "one");
    ResourceDirectory::RefreshAll();
    EXPECT_EQ(Run1("return NetworkAPICloudSyncUserData('saves', {'slot1.bundle'}, 'Done', true, true, true)"),
              "true");
    ASSERT_TRUE(CallsReach(1));
    EXPECT_EQ(Calls()[0].substr(0, 8), "false,,f") << Calls()[0];
    Settle();
    ASSERT_TRUE(userFolder.Exists("saves.mft"));
    EXPECT_EQ(cloud.Stored("slot1.bundle"), "one");
    ASSERT_EQ(Cloud().FindLocationRecord("saves")->mType, eCloudType_UserDataSync);
    // Erasing an unknown location in the same run must neither raise an error nor disturb the
    // first erasure.
    Run("NetworkCloudErase('saves') NetworkCloudErase('nowhere')");
    EXPECT_EQ(Cloud().FindLocationRecord("saves"), nullptr);
    EXPECT_FALSE(userFolder.Exists("saves.mft"));
    // Only the bookkeeping is removed; the save file itself stays in the user folder.
    EXPECT_EQ(userFolder.Read("slot1.bundle"), "one");
    // The file still exists, but the location is unknown now, so the size is 0 as for a name never
    // registered.
    EXPECT_EQ(Run1("return NetworkAPICloudCheckLocalSize('saves')"), "0");
    // The first flag after the callback is false this time, which makes the location a store
    // instead of a sync. The new kind can take hold because the old record is gone.
    EXPECT_EQ(Run1("return NetworkAPICloudSyncUserData('saves', {'slot1.bundle'}, 'Done', false, true)"),
              "true");
    ASSERT_NE(Cloud().FindLocationRecord("saves"), nullptr);
    EXPECT_EQ(Cloud().FindLocationRecord("saves")->mType, eCloudType_UserDataStore);
    ASSERT_TRUE(CallsReach(2));
}

// Mounted cloud content joins the resource framer as a download whose
// descriptions wait for the service's hashes; a location mounts once.
TEST_F(CloudScripts, MountedContentJoinsTheFramerUnverified) {
    // The framer is shared, so the test creates it only when none exists and later shuts down only
    // its own.
    const bool ownsFramer = ResourceFramer::Get() == nullptr;
    if (ownsFramer) ResourceFramer::Initialize();
    Cloud();
    userFolder.Write("slot1.bundle", "one");
    ResourceDirectory::RefreshAll();
    // No result function is given, so both sessions end silently. No file matches the pattern of
    // extra, yet the location is registered and can be mounted.
    Run("NetworkAPICloudSyncUserData('saves', {'slot1.bundle'}, nil, true, false, true) "
        "NetworkAPICloudSyncUserData('extra', {'none.bundle'}, nil, true, false, true)");
    Settle();
    // The second mount of the same location is refused, and so is a name without a record.
    EXPECT_EQ(Run("return NetworkAPICloudMountContent('saves'), NetworkAPICloudMountContent('saves'), "
                  "NetworkAPICloudMountContent('nowhere')"),
              (std::vector<std::string>{"true", "false", "false"}));
    CloudLocation* saves = Cloud().FindLocationRecord("saves");
    ASSERT_TRUE(saves && saves->mpDirectory);
    // The origin is what marks the content as downloaded; the check below adds that its
    // descriptions do not count as verified yet.
    EXPECT_EQ(ResourceFramer::Get()->GetKnownOrigin(*saves->mpDirectory), ResourceFramer::eOrigin_Download);
    EXPECT_FALSE(ResourceFramer::Get()->AreDescriptionsVerified(saves->mpDirectory.get()))
        << "the service's hashes are not known";
    EXPECT_EQ(Run1("return NetworkAPICloudMountAllContent()"), "true") << "the other location";
    EXPECT_TRUE(Cloud().FindLocationRecord("extra")->mFlags & CloudLocation::kFlag_Mounted);
    // Having nothing to do counts as success, unlike mounting one location twice by name.
    EXPECT_EQ(Run1("return NetworkAPICloudMountAllContent()"), "true") << "nothing left to mount";
    Settle();
    // Done here, ahead of TearDown, because the mounted locations are known to the framer and have
    // to go before it does.
    NetworkCloudSync::Shutdown();
    if (ownsFramer) ResourceFramer::Shutdown();
}

}  // namespace
}  // namespace luanetwork_test
