// The HTTP client against the fake server: default headers, the options of
// each transfer kind, text-request failures, entity tags, resumed downloads,
// uploads, redirects, TLS verification, shutdown, the reply limit and the
// stall limit of a request without a time-out.
#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "online/onlinetest.h"
#include "support/logcapture.h"

namespace httpclient_test {
namespace {

using fakehttp::Reply;

// Pairs the return value of a call with the response it filled, so a test can check that both tell
// the same story. The helpers start it as false with a fresh response, whose status is -1 until a
// reply arrives.
struct Fetched {
    bool mbOk;
    HttpResponse mResponse;
};

class HttpClientTransfers : public OnlineTest {
protected:
    // Takes the headers by value: the defaults are merged into this copy, and the caller's map
    // stays as it was. A timeout of 0 asks for no time-out, which leaves the stall limit as the
    // only clock on the request. Dereferences HttpClient::Get(), so it must not run between a
    // shutdown and the next Initialize().
    Fetched Fetch(const std::string& url, HttpHeaderMap headers = {}, HttpMethod method = eHttpMethod_Get,
                  const char* body = "", int32_t timeout = 0) {
        Fetched out{false, HttpResponse()};
        HttpApplyDefaultHeaders(headers);
        out.mbOk = HttpClient::Get()->FetchString(String(url.c_str()), method, String(body), timeout, headers,
                                                  out.mResponse);
        return out;
    }
    // Runs one download into the fixture's location. An expected size of 0 means the size is
    // unknown: nothing is resumed then, and the reply limit bounds the file. On success the
    // response body is the MD5 of the file, not its content. A progress callback returning true
    // aborts the transfer.
    Fetched Download(const std::string& url, const char* name, uint64_t expected, HttpHeaderMap headers = {},
                     HttpProgressCallback progress = nullptr) {
        Fetched out{false, HttpResponse()};
        out.mbOk = HttpDownloadResource(String(url.c_str()), location, String(name), expected, headers,
                                        out.mResponse, progress, nullptr);
        return out;
    }
    // Sends the named resource with no headers of the caller's, so what the server sees are the
    // client's own. On success the body is the MD5 of what was sent; on an HTTP error it is the
    // server's text.
    Fetched Upload(const std::string& url, const char* name, uint64_t size) {
        Fetched out{false, HttpResponse()};
        HttpHeaderMap headers;
        out.mbOk =
            HttpUploadResource(String(url.c_str()), location, String(name), size, headers, out.mResponse);
        return out;
    }
    // Copies the engine string into a std::string, so that the expectations compare characters and
    // print both sides when they differ.
    static std::string Error(const Fetched& f) { return f.mResponse.mError.c_str(); }
    static std::string Body(const Fetched& f) { return f.mResponse.mBody.c_str(); }
};

// Checks the merge twice: on the map itself, then on the wire, where the order of the headers can
// be seen too.
TEST_F(HttpClientTransfers, DefaultHeadersAreAddedWhereAbsentAndSentInKeyOrder) {
    HttpHeaderMap empty;
    HttpApplyDefaultHeaders(empty);
    // Fatal on a mismatch, because begin() and rbegin() below may only be dereferenced on a map
    // that has entries.
    ASSERT_EQ(empty.size(), 2u);
    EXPECT_EQ(std::string(empty.begin()->first.c_str()), "Accept");
    EXPECT_EQ(std::string(empty.rbegin()->first.c_str()), "Content-Type");
    for (const auto& [name, value] : empty)
        EXPECT_EQ(std::string(value.c_str()), "application/json");

    HttpHeaderMap own;
    // Set before the defaults are applied: a value already present must survive, while the absent
    // Accept is still filled in.
    own[String("Content-Type")] = "text/plain";
    HttpApplyDefaultHeaders(own);
    EXPECT_EQ(std::string(own[String("Content-Type")].c_str()), "text/plain");
    EXPECT_EQ(std::string(own[String("Accept")].c_str()), "application/json");

    plain.Route("/h", Reply::Text(200, "ok"));
    ASSERT_TRUE(Fetch(plain.Url("/h")).mbOk);
    const fakehttp::Request sent = plain.Requests().at(0);
    // Positions are stored as index + 1, so 0 means not found. A header at index 0 gives 1. If
    // Content-Type were missing, the comparison below would fail as well, since no accept is less
    // than 0.
    size_t accept = 0, contentType = 0;
    for (size_t i = 0; i < sent.mHeaders.size(); ++i) {
        if (sent.mHeaders[i].first == "Accept") accept = i + 1;
        if (sent.mHeaders[i].first == "Content-Type") contentType = i + 1;
    }
    EXPECT_NE(accept, 0u);
    EXPECT_LT(accept, contentType);
    EXPECT_EQ(sent.Header("Content-Type"), "application/json");
}

// Runs one transfer per row and then reads back the options libcurl was given, so that a change to
// one kind of transfer shows up without waiting for a real time-out.
TEST_F(HttpClientTransfers, EachTransferKindSetsItsOptions) {
    plain.Route("/ok", Reply::Text(200, "ok"));
    PutFile("up.bin", "payload");
    struct Row {
        const char* mWhat;
        int32_t mTimeout;  // text requests only; -1: a download, -2: an upload
        // For text requests the rows follow half the time-out in whole seconds, but at least 1: 12
        // gives 6, 3 gives 1, and 1 gives 1 rather than 0. Without a time-out it is 0, which
        // leaves libcurl its own default. Resource transfers have a fixed 5.
        long mConnect;
        // For text requests this is the smaller of the time-out and the stall limit, or the stall
        // limit alone without a time-out: 12 s against the default 5 gives 5, 1 s against 2 gives
        // 1. Resource transfers have 10 whatever the stall limit.
        long mLowSpeedTime;
        int32_t mStallSeconds = 0;  // the text stall limit set for the row (0: the default)
    };
    const Row rows[] = {
        // No time-out still has the stall limit: a silent peer ends the request.
        {"text, no time-out", 0, 0, 5}, {"text, 1 s", 1, 1, 1}, {"text, 12 s", 12, 6, 5},
        {"download", -1, 5, 10},        {"upload", -2, 5, 10},
        // A stall limit set: text requests take it, transfers of resources keep theirs.
        {"text, no time-out, 2 s stall limit", 0, 0, 2, 2},
        {"text, 3 s, 2 s stall limit", 3, 1, 2, 2},
        {"text, 1 s, 2 s stall limit", 1, 1, 1, 2},
        {"download, 2 s stall limit", -1, 5, 10, 2},
    };
    for (const Row& row : rows) {
        // A new log for each row, made before the transfer, so the values read below belong to
        // this row alone.
        onlinetest::OptionLog log;
        HttpClient::SetTextStallSeconds(row.mStallSeconds);
        if (row.mTimeout >= 0)
            EXPECT_TRUE(Fetch(plain.Url("/ok"), {}, eHttpMethod_Get, "", row.mTimeout).mbOk) << row.mWhat;
        else if (row.mTimeout == -1)
            EXPECT_TRUE(Download(plain.Url("/ok"), "down.bin", 0).mbOk) << row.mWhat;
        else
            Upload(plain.Url("/ok"), "up.bin", 7);
        // The limit belongs to the client, not to a request, so it is put back before the next
        // row. Setting 0 selects the default, which the next line confirms. The options already
        // logged are not affected.
        HttpClient::SetTextStallSeconds(0);
        EXPECT_EQ(HttpClient::GetTextStallSeconds(), HttpClient::kDefaultTextStallSeconds) << row.mWhat;
        // The negative markers for downloads and uploads come out as 0 here, no limit on the whole
        // transfer: a large file may take as long as it needs while bytes keep coming.
        EXPECT_EQ(log.Value(CURLOPT_TIMEOUT), row.mTimeout > 0 ? row.mTimeout : 0) << row.mWhat;
        EXPECT_EQ(log.Value(CURLOPT_CONNECTTIMEOUT), row.mConnect) << row.mWhat;
        EXPECT_EQ(log.Value(CURLOPT_LOW_SPEED_TIME), row.mLowSpeedTime) << row.mWhat;
        // In bytes per second. Together with the low-speed time it defines a stall: slower than
        // this for that many seconds and libcurl ends the transfer with error 28.
        EXPECT_EQ(log.Value(CURLOPT_LOW_SPEED_LIMIT), 5) << row.mWhat;
        EXPECT_EQ(log.Value(CURLOPT_SSL_VERIFYPEER), 1) << row.mWhat;
        // The value 2 makes libcurl require that the certificate names the host asked for;
        // verifying the peer alone checks only who signed it.
        EXPECT_EQ(log.Value(CURLOPT_SSL_VERIFYHOST), 2) << row.mWhat;
        EXPECT_EQ(log.Text(CURLOPT_CAINFO), tls.CAFile()) << row.mWhat;
        // Keeps libcurl from using signals for its time-outs, which matters because transfers run
        // on several threads at once.
        EXPECT_EQ(log.Value(CURLOPT_NOSIGNAL), 1) << row.mWhat;
        // Every kind: the progress hook that a shutdown ends transfers with,
        // redirects followed by the client, http and https only.
        EXPECT_EQ(log.Value(CURLOPT_NOPROGRESS), 0) << row.mWhat;
        EXPECT_EQ(log.Value(CURLOPT_XFERINFOFUNCTION), 1) << row.mWhat;
        EXPECT_EQ(log.Value(CURLOPT_FOLLOWLOCATION), 0) << row.mWhat;
        EXPECT_EQ(log.Text(CURLOPT_PROTOCOLS_STR), "http,https") << row.mWhat;
        EXPECT_EQ(log.Value(CURLOPT_HTTPGET), row.mTimeout == -2 ? -99 : 1) << row.mWhat;
        EXPECT_EQ(log.Value(CURLOPT_UPLOAD), row.mTimeout == -2 ? 1 : -99) << row.mWhat;
        // Only downloads have a resume offset. It is 0 in the second download row too, where
        // down.bin is already on disk from the first: with no expected size the file is fetched
        // anew.
        EXPECT_EQ(log.Value(CURLOPT_RESUME_FROM_LARGE), row.mTimeout == -1 ? 0 : -99) << row.mWhat;
        EXPECT_EQ(log.Value(CURLOPT_SSLVERSION), row.mTimeout >= 0 ? long(CURL_SSLVERSION_DEFAULT) : -99)
            << row.mWhat;
    }
}

// The order of the cases matters, since the handle count carries over from one to the next. The
// three failures come first and leave the pool at 0; the first success puts one handle in it, and
// the POST reuses that one, so the count stays at 1.
TEST_F(HttpClientTransfers, TextRequestOutcomes) {
    plain.Route("/missing", Reply::Text(404, "no such page"));
    plain.Route("/empty", Reply::Text(200, ""));
    plain.Route("/fine", Reply::Text(200, "the body"));
    plain.Route("/posted", Reply::Text(201, "made"));
    struct Case {
        std::string mURL;
        HttpMethod mMethod;
        bool mbOk;
        // For an HTTP error the server's text is joined to the status here and the body is left
        // empty, so a caller can't mistake an error page for a result.
        std::string mError;
        std::string mBody;
        // Stays -1 when no reply came at all, as with the refused connection, which libcurl
        // reports as error 7.
        int32_t mStatus;
        int32_t mHandlesAfter;  // a failed request's handle is never reused
    };
    const Case cases[] = {
        {plain.Url("/missing"), eHttpMethod_Get, false, "Http Status: 404; no such page", "", 404, 0},
        {plain.Url("/empty"), eHttpMethod_Get, false, "FetchString Empty Result", "", 200, 0},
        {"http://127.0.0.1:" + std::to_string(fakehttp::UnusedPort()) + "/", eHttpMethod_Get, false,
         "FetchString Curl Error Code: 7", "", -1, 0},
        {plain.Url("/fine"), eHttpMethod_Get, true, "", "the body", 200, 1},
        {plain.Url("/posted"), eHttpMethod_Post, true, "", "made", 201, 1},
    };
    for (const Case& c : cases) {
        const Fetched f = Fetch(c.mURL, {}, c.mMethod, c.mMethod == eHttpMethod_Post ? "{\"a\":1}" : "");
        EXPECT_EQ(f.mbOk, c.mbOk) << c.mURL;
        EXPECT_EQ(Error(f), c.mError) << c.mURL;
        EXPECT_EQ(Body(f), c.mBody) << c.mURL;
        EXPECT_EQ(f.mResponse.mStatus, c.mStatus) << c.mURL;
        EXPECT_EQ(HttpClient::Get()->GetHandleCount(), c.mHandlesAfter) << c.mURL;
        EXPECT_EQ(HttpClient::Get()->GetHandlesInUse(), 0) << c.mURL;
    }
    // The POST is the last case, so the last request recorded is the one whose method and body are
    // checked.
    const fakehttp::Request posted = plain.Requests().back();
    EXPECT_EQ(posted.mMethod, "POST");
    EXPECT_EQ(posted.mBody, "{\"a\":1}");
}

// Four threads make eight requests each, 32 in all. The pool may grow to the number of requests
// running at once but not to the number of requests made.
TEST_F(HttpClientTransfers, ConcurrentRequestsShareTheHandlePool) {
    plain.Route("/shared", Reply::Text(200, "same"));
    constexpr int kThreads = 4;
    constexpr int kEach = 8;
    std::atomic<int> succeeded{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            // The workers only count, through an atomic, and the expectations run on the test's
            // thread after the joins. The lambda refers to locals of the test, which the joins
            // keep alive long enough.
            for (int i = 0; i < kEach; ++i)
                if (Fetch(plain.Url("/shared")).mResponse.mBody == String("same")) ++succeeded;
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(succeeded.load(), kThreads * kEach);
    // At most four requests overlap, so a fifth handle would mean that a new one was made while
    // another lay idle. The lower bound holds because successful requests give their handle back
    // to the pool.
    EXPECT_LE(HttpClient::Get()->GetHandleCount(), kThreads) << "idle handles are reused";
    EXPECT_GE(HttpClient::Get()->GetHandleCount(), 1);
    EXPECT_EQ(HttpClient::Get()->GetHandlesInUse(), 0);
}

TEST_F(HttpClientTransfers, EntityTagsLoseTheirSpaceAndQuotes) {
    // Surrounding white space goes first, then one pair of quotes. A lone quote is no pair and
    // stays. A weak tag stays whole, because it starts with W and not with a quote. A pair with
    // nothing between it gives an empty tag.
    const std::pair<const char*, const char*> cases[] = {
        {" \"abc\"\r\n", "abc"}, {"\"", "\""}, {"W/\"x\"", "W/\"x\""}, {"\"\"", ""}, {"plain", "plain"}};
    for (const auto& [value, expected] : cases) {
        HttpResponse response;
        response.mHeaders[String("ETag")] = value;
        EXPECT_EQ(std::string(HttpGetETag(response).c_str()), expected) << value;
    }
    HttpResponse lower;
    lower.mHeaders[String("etag")] = "abc";
    EXPECT_TRUE(HttpGetETag(lower).empty()) << "the name compares with its case";
    // The same rule once more on a header that really came through a reply, not one put into the
    // map by hand.
    plain.Route("/tagged", Reply::Text(200, "x", {{"ETag", "\"v7\""}}));
    EXPECT_EQ(std::string(HttpGetETag(Fetch(plain.Url("/tagged")).mResponse).c_str()), "v7");
}

// The size on disk against the expected size decides what is asked: equal needs no request,
// smaller asks for the rest with a Range header, and larger or absent fetches the whole file. In
// each case the file and its digest must end up the same.
TEST_F(HttpClientTransfers, DownloadsResumeWhatIsPresent) {
    const std::string whole = onlinetest::Pattern(100000);
    struct Case {
        const char* mWhat;
        size_t mPresent;  // bytes on disk before; npos: no file
        bool mbRanges;    // the server answers ranges
        size_t mRequests;
        std::string mRange;  // of the last request
    };
    // In the row where the range is ignored, the first request asks for bytes from 30000 on and
    // the server answers with the whole body. That can't be appended to the 30000 bytes present,
    // so a second request without a range follows, which is why the last Range is empty and the
    // count is 2.
    const Case cases[] = {
        {"complete", whole.size(), true, 0, ""},         {"partial, 206", 30000, true, 1, "bytes=30000-"},
        {"partial, range ignored", 30000, false, 2, ""}, {"larger than expected", 100500, true, 1, ""},
        {"absent", std::string::npos, true, 1, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A new name for each case, so that a file completed by an earlier case does not count as
        // present in a later one.
        const std::string name = "file" + std::to_string(++n) + ".bin";
        const std::string target = "/" + name;
        Reply reply = Reply::Text(200, whole);
        reply.mbRanges = c.mbRanges;
        plain.Route(target, reply);
        // Up to the full size the file is a true prefix of the content. Beyond it the surplus is
        // filler: 100500 gives the 100000 right bytes and 500 of 'z', which must all be gone
        // afterwards.
        if (c.mPresent != std::string::npos)
            PutFile(name, c.mPresent <= whole.size() ? whole.substr(0, c.mPresent)
                                                     : whole + std::string(c.mPresent - whole.size(), 'z'));
        // The server records requests over the whole test, so a case counts by difference.
        const size_t before = plain.RequestCount();
        const Fetched f = Download(plain.Url(target), name.c_str(), whole.size());
        EXPECT_TRUE(f.mbOk) << c.mWhat << ": " << Error(f);
        // The body holds the digest. In the complete case no request is made, so the digest can
        // only come from the file on disk.
        EXPECT_EQ(Body(f), onlinetest::Md5(whole)) << c.mWhat;
        EXPECT_EQ(folder.Read(name), whole) << c.mWhat;
        EXPECT_EQ(plain.RequestCount() - before, c.mRequests) << c.mWhat;
        // Guards back(): the first case makes no request, and the list is still empty then.
        if (c.mRequests) {
            EXPECT_EQ(plain.Requests().back().Header("Range"), c.mRange) << c.mWhat;
        }
    }
    EXPECT_EQ(HttpClient::Get()->GetHandleCount(), 0) << "downloads discard their handles";
}

TEST_F(HttpClientTransfers, DownloadFailuresNeverReportAPartialFile) {
    const std::string whole = onlinetest::Pattern(4000);
    plain.Route("/short", Reply::Text(200, whole.substr(0, 1000)));
    plain.Route("/gone", Reply::Text(404, "error page"));
    Reply ranged = Reply::Text(200, whole);
    ranged.mbRanges = true;
    plain.Route("/ranged", ranged);
    // All 4000 bytes are present while the case expects 4010, so the client asks for a range
    // starting at the end of the content. The server answers 416, and the file must come through
    // that unchanged.
    PutFile("over.bin", whole);
    struct Case {
        std::string mURL;
        const char* mName;
        uint64_t mExpected;
        std::string mError;
    };
    // The first case shows that status 200 is not enough: 1000 bytes came where 4000 were
    // expected, so the download fails although the HTTP exchange went well. The empty name fails
    // with ErrorFile, which stands for a resource that can't be opened, not for a network error.
    const Case cases[] = {
        {plain.Url("/short"), "short.bin", whole.size(), "Http Status: 200"},
        {plain.Url("/gone"), "gone.bin", 0, "Http Status: 404"},
        {plain.Url("/ranged"), "over.bin", whole.size() + 10, "Http Status: 416"},
        {plain.Url("/ranged"), "", 0, "ErrorFile"},
        {"http://127.0.0.1:" + std::to_string(fakehttp::UnusedPort()) + "/", "refused.bin", 0,
         "Curl Error Code: 7"},
    };
    for (const Case& c : cases) {
        const Fetched f = Download(c.mURL, c.mName, c.mExpected);
        EXPECT_FALSE(f.mbOk) << c.mURL;
        EXPECT_EQ(Error(f), c.mError) << c.mURL;
    }
    EXPECT_FALSE(folder.Exists("gone.bin")) << "an error page is not the file";
    EXPECT_EQ(folder.Read("over.bin"), whole);

    // Returning true asks for the end of the transfer, which libcurl reports as error 42, aborted
    // by a callback. A shutdown ends transfers with the same code.
    auto abort = [](void*, uint64_t, uint64_t) { return true; };
    const Fetched aborted = Download(plain.Url("/ranged"), "aborted.bin", 0, {}, abort);
    EXPECT_EQ(Error(aborted), "Curl Error Code: 42") << "the caller's progress callback ends it";
}

// What the progress function of the download below saw last.
struct DownloadProgressSeen {
    int calls = 0;
    uint64_t now = 0;
    uint64_t total = 0;
};
// At namespace scope so that the progress lambda can reach it without capturing anything.
DownloadProgressSeen gDownloadProgress;

TEST_F(HttpClientTransfers, ADownloadReportsItsBytesToTheProgressFunction) {
    const std::string whole = onlinetest::Pattern(50000);
    plain.Route("/progress", Reply::Text(200, whole));
    // Cleared first, as a global keeps its counts when the test is repeated in one process.
    gDownloadProgress = {};
    auto seen = [](void*, uint64_t now, uint64_t total) {
        ++gDownloadProgress.calls;
        gDownloadProgress.now = now;
        gDownloadProgress.total = total;
        // False lets the transfer go on; true would abort it.
        return false;
    };
    const Fetched f = Download(plain.Url("/progress"), "progress.bin", whole.size(), {}, seen);
    EXPECT_TRUE(f.mbOk) << Error(f);
    // How often libcurl reports progress depends on timing, so only a lower bound is checked, and
    // the exact figures are taken from the last report.
    EXPECT_GE(gDownloadProgress.calls, 1);
    EXPECT_EQ(gDownloadProgress.total, whole.size());
    EXPECT_EQ(gDownloadProgress.now, whole.size()) << "the last report has every byte";
}

// Covers the two meanings of an upload's response body, the digest after success and the server's
// text after a refusal, and then the failures that must be found before anything is sent.
TEST_F(HttpClientTransfers, UploadsSendTheResourceAndDigestIt) {
    const std::string content = onlinetest::Pattern(50000);
    PutFile("up.bin", content);
    plain.Route("/store", Reply::Text(201, "stored"));
    plain.Route("/refuse", Reply::Text(500, "refused"));

    const Fetched stored = Upload(plain.Url("/store"), "up.bin", content.size());
    EXPECT_TRUE(stored.mbOk) << Error(stored);
    EXPECT_EQ(Body(stored), onlinetest::Md5(content));
    const fakehttp::Request sent = plain.Requests().back();
    EXPECT_EQ(sent.mMethod, "PUT");
    EXPECT_EQ(sent.mBody, content);
    EXPECT_EQ(sent.Header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(sent.Header("Accept"), "application/json");

    const Fetched refused = Upload(plain.Url("/refuse"), "up.bin", content.size());
    EXPECT_FALSE(refused.mbOk);
    EXPECT_EQ(Error(refused), "Http Status: 500");
    EXPECT_EQ(Body(refused), "refused");

    // A size of 0, a resource that does not exist and an empty name each fail with ErrorFile. The
    // unchanged request count below shows that the server was not contacted for them.
    const size_t before = plain.RequestCount();
    for (const auto& [name, size] :
         {std::pair<const char*, uint64_t>{"up.bin", 0}, {"absent.bin", 10}, {"", 10}}) {
        const Fetched f = Upload(plain.Url("/store"), name, size);
        EXPECT_FALSE(f.mbOk) << name;
        EXPECT_EQ(Error(f), "ErrorFile") << name;
    }
    EXPECT_EQ(plain.RequestCount(), before);
}

// The client follows redirects itself, and so can decide at each hop which headers go along.
// Within the host the caller's token is sent on; to another host only the default headers are.
TEST_F(HttpClientTransfers, RedirectsCarryTheCallersHeadersOnlyWithinTheService) {
    plain.Route("/dest", Reply::Text(200, "arrived"));
    plain.Route("/same", Reply::Redirect(302, plain.Url("/dest")));
    plain.Route("/relative", Reply::Redirect(307, "/dest"));
    plain.Route("/elsewhere", Reply::Redirect(302, plain.Url("/dest", "localhost")));
    plain.Route("/loop", Reply::Redirect(302, "/loop"));
    plain.Route("/file", Reply::Redirect(301, plain.Url("/dest", "localhost")));
    // Leads from the TLS server to the plain one. The step down must not be taken, so the plain
    // server sees 0 requests, and the redirect's own status and text become the error.
    tls.Route("/down", Reply::Redirect(302, plain.Url("/dest")));
    struct Case {
        const char* mWhat;
        std::string mURL;
        bool mbDownload;
        bool mbOk;
        std::string mError;
        bool mbTokenAtDest;  // the last request to /dest carried the token
        size_t mRequests;    // to the plain server
    };
    // The loop stops after eleven requests: the first one and ten followed redirects. The next
    // redirect is then left as the answer, so its status and text are the error.
    const Case cases[] = {
        {"same host", plain.Url("/same"), false, true, "", true, 2},
        {"relative", plain.Url("/relative"), false, true, "", true, 2},
        {"another host", plain.Url("/elsewhere"), false, true, "", false, 2},
        {"download to another host", plain.Url("/file"), true, true, "", false, 2},
        {"https to http", tls.Url("/down"), false, false, "Http Status: 302; moved", false, 0},
        {"eleven hops", plain.Url("/loop"), false, false, "Http Status: 302; moved", false, 11},
    };
    for (const Case& c : cases) {
        const size_t before = plain.RequestCount();
        HttpHeaderMap headers;
        headers[String("X-Token")] = "secret";
        const Fetched f =
            c.mbDownload ? Download(c.mURL, "redirected.bin", 0, headers) : Fetch(c.mURL, headers);
        EXPECT_EQ(f.mbOk, c.mbOk) << c.mWhat << ": " << Error(f);
        EXPECT_EQ(Error(f), c.mError) << c.mWhat;
        const std::vector<fakehttp::Request> requests = plain.Requests();
        // Fatal on a mismatch: with the wrong number of requests, back() would be a request of
        // some other hop or case, and the header checks below would mean nothing.
        ASSERT_EQ(requests.size() - before, c.mRequests) << c.mWhat;
        // Cases that never arrive at /dest have no headers to check. The zero is tested first
        // because the last request recorded then belongs to an earlier case.
        if (c.mRequests == 0 || requests.back().mTarget != "/dest") continue;
        EXPECT_EQ(requests.back().HasHeader("X-Token"), c.mbTokenAtDest) << c.mWhat;
        EXPECT_TRUE(requests.back().HasHeader("Accept")) << c.mWhat;
        EXPECT_TRUE(requests.back().HasHeader("Content-Type")) << c.mWhat;
        if (c.mbDownload) {
            EXPECT_EQ(folder.Read("redirected.bin"), "arrived") << "the redirect's own body is not the file";
            EXPECT_EQ(requests.back().Header("Accept"), "application/octet-stream");
        }
    }
}

// Reaches the server by address and by name with the test authority configured, then takes the
// authority away and expects the same address to be refused.
TEST_F(HttpClientTransfers, TlsPeersAreVerifiedAgainstTheConfiguredAuthority) {
    tls.Route("/secure", Reply::Text(200, "over tls"));
    const Fetched trusted = Fetch(tls.Url("/secure"));
    EXPECT_TRUE(trusted.mbOk) << Error(trusted);
    EXPECT_EQ(Body(trusted), "over tls");
    const Fetched byName = Fetch(tls.Url("/secure", "localhost"));
    EXPECT_TRUE(byName.mbOk) << Error(byName);

    // The system's store does not know the test authority.
    HttpClient::SetCAFile(String());
    // The two successes above left an idle handle behind, so this also shows that a changed CA
    // file applies to later requests and not only to a newly made client. Error 60 is libcurl's
    // code for a peer certificate it can't verify.
    const Fetched untrusted = Fetch(tls.Url("/secure"));
    EXPECT_FALSE(untrusted.mbOk);
    EXPECT_EQ(Error(untrusted), "FetchString Curl Error Code: 60");
    HttpClient::SetCAFile(String(tls.CAFile().c_str()));
}

// Needs four things in order: both transfers stalled, the shutdown begun, a late download refused,
// and only then the joins. After that a new client must work again.
TEST_F(HttpClientTransfers, ShutdownRefusesNewTransfersAndEndsRunningOnes) {
    Reply stalled = Reply::Text(200, onlinetest::Pattern(1000));
    stalled.mbStall = true;
    stalled.mStallAfter = 10;
    plain.Route("/stall", stalled);
    plain.Route("/ok", Reply::Text(200, "ok"));

    std::string stalledError;
    // The callback copies the error out while it has the request in hand, and the test reads only
    // the copy, after the shutdown has been joined.
    HttpRequest* request = HttpRequest::Setup(
        String(plain.Url("/stall").c_str()), String(),
        [](HttpRequest* r, void* user) { *static_cast<std::string*>(user) = r->mResponse.mError.c_str(); },
        &stalledError, eHttpMethod_Get, String(), 0, nullptr);
    ASSERT_TRUE(HttpRequest::Queue(request));
    // A download on a thread of its own, stalled too: the shutdown waits for
    // it rather than destroying the client under it.
    plain.Route("/stallfile", stalled);
    std::string downloadError;
    std::thread download([&] {
        HttpResponse response;
        HttpHeaderMap none;
        HttpDownloadResource(String(plain.Url("/stallfile").c_str()), location, String("stalled.bin"), 0,
                             none, response);
        downloadError = response.mError.c_str();
    });
    // Waits until both transfers hang. Were the shutdown to begin earlier, one of them could be
    // refused at its start instead of being ended while running, and the error texts below would
    // differ.
    ASSERT_TRUE(plain.WaitForStall(10000, 2));

    // On a thread of its own, because the call returns only when the running transfers have ended,
    // and the test has to act in between.
    std::thread shutdown([] { HttpClient::Shutdown(); });
    // Spins until the flag is up, so that the download below is certain to meet a client that is
    // shutting down.
    while (!HttpClient::IsShuttingDown())
        std::this_thread::yield();
    // Filled with a known error beforehand: a refused download must leave the response alone, so
    // the text stays and the status is still -1.
    HttpResponse untouched;
    untouched.mError = "before";
    HttpHeaderMap headers;
    EXPECT_FALSE(HttpDownloadResource(String(plain.Url("/ok").c_str()), location, String("late.bin"), 0,
                                      headers, untouched));
    EXPECT_EQ(std::string(untouched.mError.c_str()), "before");
    EXPECT_EQ(untouched.mStatus, -1);
    // Both joins come before the strings are read, as the other threads write them.
    shutdown.join();
    download.join();
    // Error 42, aborted by a callback: the shutdown ended both through the progress hook. Text
    // requests put FetchString in front of the code, downloads don't.
    EXPECT_EQ(stalledError, "FetchString Curl Error Code: 42");
    EXPECT_EQ(downloadError, "Curl Error Code: 42");
    EXPECT_EQ(HttpClient::Get(), nullptr);
    EXPECT_EQ(HttpClient::GetOutstandingCount(), 0);
    EXPECT_FALSE(folder.Exists("late.bin"));

    HttpClient::Initialize();
    EXPECT_FALSE(HttpClient::IsShuttingDown()) << "a new client after the shutdown";
    EXPECT_TRUE(Fetch(plain.Url("/ok")).mbOk);
}

// Replies of `bytes` generated bytes, announced or ending with the connection.
Reply Generated(uint64_t bytes, bool announced) {
    Reply reply;
    reply.mGeneratedBytes = bytes;
    // The flag is the inverse of the parameter. Without a length the client can't tell the size
    // from the headers and has to notice the excess while the bytes arrive.
    reply.mbNoLength = !announced;
    return reply;
}

// The limit of the test's own, put back to the default afterwards.
struct ReplyLimitScope {
    // The limit is shared by all requests of the client. Restoring it in the destructor also
    // covers a test left early by a failed ASSERT, which returns from the function.
    explicit ReplyLimitScope(uint64_t bytes) { HttpClient::SetReplyLimit(bytes); }
    ~ReplyLimitScope() { HttpClient::SetReplyLimit(0); }
};

// 67108864 bytes: 1024 times the small limit of the tests below, yet under the default limit of
// 128 MiB, so with the default in force a reply that announces this much is not refused for its
// size.
constexpr uint64_t kLargeBody = uint64_t(64) << 20;

TEST_F(HttpClientTransfers, TextRepliesAreBoundedAndHeldOnce) {
    // Has to come before the scope below changes the limit.
    EXPECT_EQ(HttpClient::GetReplyLimit(), HttpClient::kDefaultReplyLimit);
    EXPECT_EQ(HttpClient::kDefaultReplyLimit, uint64_t(128) << 20);
    constexpr uint64_t kLimit = 65536;
    // From here to the end of the test. The limit is inclusive: a body of exactly 65536 bytes
    // fits, whether announced or not.
    ReplyLimitScope scope(kLimit);
    plain.Route("/announced", Generated(kLargeBody, true));
    plain.Route("/unannounced", Generated(1 << 20, false));
    plain.Route("/fits", Generated(kLimit, true));
    plain.Route("/fitsunannounced", Generated(kLimit, false));
    // An oversized error page: the size is reported and not the status, so an error reply is
    // bounded like any other.
    Reply error = Generated(1 << 20, true);
    error.mStatus = 500;
    plain.Route("/error", error);
    struct Case {
        const char* mTarget;
        bool mbOk;
        std::string mError;
    };
    const std::string tooLarge = "FetchString Reply Too Large: over 65536 bytes";
    const Case cases[] = {
        {"/announced", false, tooLarge}, {"/unannounced", false, tooLarge}, {"/fits", true, ""},
        {"/fitsunannounced", true, ""},  {"/error", false, tooLarge},
    };
    for (const Case& c : cases) {
        const Fetched f = Fetch(plain.Url(c.mTarget));
        EXPECT_EQ(f.mbOk, c.mbOk) << c.mTarget;
        // The expected text is 45 characters long, so the cut at 80 loses nothing of it and only
        // keeps a wrong, very long error from filling the output.
        EXPECT_EQ(Error(f).substr(0, 80), c.mError) << c.mTarget;
        EXPECT_EQ(f.mResponse.mBody.size(), c.mbOk ? kLimit : 0u) << c.mTarget;
        if (std::string(c.mTarget) == "/fits") {
            // Rebuilds the server's pattern, the alphabet repeated: byte 0 is 'a', byte 25 is 'z',
            // byte 26 is 'a' again. A block lost or swapped while the body is put together would
            // show.
            std::string expected(kLimit, '\0');
            for (size_t i = 0; i < expected.size(); ++i)
                expected[i] = char('a' + i % 26);
            EXPECT_EQ(Body(f), expected);
            // A string grown by doubling would usually end with far more room than its size. The
            // margin of 64 allows for rounding only.
            EXPECT_LT(f.mResponse.mBody.capacity(), kLimit + 64) << "the body is held once, at its size";
        }
    }
    // The count covers the whole test, so the 64 MiB reply can't have been sent in full.
    EXPECT_LT(plain.GeneratedBytesSent(), kLargeBody) << "the request ends at the announced length";
    EXPECT_EQ(HttpClient::Get()->GetHandlesInUse(), 0);

    // An upload's reply text is bounded alike.
    PutFile("sent.bin", "payload");
    const Fetched upload = Upload(plain.Url("/unannounced"), "sent.bin", 7);
    EXPECT_FALSE(upload.mbOk);
    EXPECT_EQ(Error(upload), "Upload Reply Too Large: over 65536 bytes");
}

// What a request holds follows what came, not what the reply announced: a
// reply announcing 64 MiB that sends ten bytes and closes takes one first
// block, and nothing of the engine heap is set aside for the rest.
TEST_F(HttpClientTransfers, ARequestHoldsMemoryForWhatCameNotForWhatWasAnnounced) {
    // Written raw, so that the announced length can disagree with the ten bytes that follow. When
    // the connection closes early, libcurl reports error 18, a partial transfer.
    Reply cut;
    cut.mRaw = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kLargeBody) +
               "\r\nConnection: close\r\n\r\n0123456789";
    plain.Route("/announced", cut);
    // Far more blocks than this reply needs, unlike the 2 in the test of a failing source, so what
    // ends the request is the short reply and not a lack of memory.
    onlinetest::BlockSourceScope blocks(1000);
    // Read after the route is set up and just before the request, so that the difference below is
    // mostly the request's own use.
    const int64_t before = Memory::GetAllocatedBytes();
    const Fetched f = Fetch(plain.Url("/announced"));
    EXPECT_FALSE(f.mbOk);
    EXPECT_EQ(Error(f), "FetchString Curl Error Code: 18");
    EXPECT_EQ(blocks.Asked(), HttpStringSink::kFirstBlockBytes);
    // Fatal when negative: without a first request for a block there is no heap reading to
    // subtract from.
    ASSERT_GE(blocks.HeapAtFirstAsk(), 0) << "the ten bytes reached the sink";
    // 1 MiB leaves room for what a request needs besides, while 64 MiB reserved for the announced
    // length would stand out.
    EXPECT_LT(blocks.HeapAtFirstAsk() - before, int64_t(1) << 20) << "room taken for the announced length";
}

// A reply the system finds no memory for fails its request with an error and
// a log line (its handle is not kept), and the game goes on: the next
// request is whole. An upload's reply alike.
TEST_F(HttpClientTransfers, AReplyThatFindsNoMemoryFailsItsRequestAndTheNextGoesThrough) {
    // 3 MiB is well under the default reply limit, so what fails below is the memory and not the
    // size check.
    plain.Route("/large", Generated(3 << 20, false));
    plain.Route("/fine", Reply::Text(200, "the body"));
    PutFile("sent.bin", "payload");
    // Outside both inner scopes, so it also holds what is logged during the upload.
    testsupport::LogCapture log;
    {
        // The inner block ends the shortage before the next part starts, and the upload below
        // begins with a source of its own.
        onlinetest::BlockSourceScope blocks(2);
        const Fetched f = Fetch(plain.Url("/large"));
        EXPECT_FALSE(f.mbOk);
        // rfind with position 0 tests for a prefix; the rest of the message is left open.
        EXPECT_EQ(Error(f).rfind("FetchString Out Of Memory: ", 0), 0u) << Error(f);
        EXPECT_TRUE(f.mResponse.mBody.empty());
        // The status line came before the body ran out of memory, so the status is the real one
        // although the request failed.
        EXPECT_EQ(f.mResponse.mStatus, 200);
        EXPECT_EQ(HttpClient::Get()->GetHandleCount(), 0);
    }
    {
        onlinetest::BlockSourceScope blocks(2);
        const Fetched upload = Upload(plain.Url("/large"), "sent.bin", 7);
        EXPECT_FALSE(upload.mbOk);
        EXPECT_EQ(Error(upload).rfind("Upload Reply Out Of Memory: ", 0), 0u) << Error(upload);
    }
    EXPECT_TRUE(log.Has("no memory for the reply from http://127.0.0.1:")) << log.mLines.size();
    // Runs after both shortages are over, and must not suffer from the handle dropped before it.
    const Fetched next = Fetch(plain.Url("/fine"));
    EXPECT_TRUE(next.mbOk) << Error(next);
    EXPECT_EQ(Body(next), "the body");
    EXPECT_EQ(HttpClient::Get()->GetHandlesInUse(), 0);
}

// The bound is the expected size where one is given and the reply limit otherwise, which is why
// the errors name 5, 100 or 65536 bytes.
TEST_F(HttpClientTransfers, DownloadsStopAtTheirSizeAndLeaveNothingOversized) {
    constexpr uint64_t kLimit = 65536;
    ReplyLimitScope scope(kLimit);
    plain.Route("/big", Generated(kLargeBody, true));
    plain.Route("/bigunannounced", Generated(1 << 20, false));
    Reply ranged = Reply::Text(200, onlinetest::Pattern(4000));
    ranged.mbRanges = true;
    plain.Route("/ranged", ranged);
    struct Case {
        const char* mWhat;
        const char* mTarget;
        uint64_t mExpected;
        std::string mPresent;  // on disk before; empty: no file
        std::string mError;
    };
    // In the resumed row 30 bytes are present of an expected 100. The range from 30 on brings 3970
    // more, so the total of 4000 passes the bound, although neither the part on disk nor the
    // expected size was wrong in itself.
    const Case cases[] = {
        {"expecting 5, announced larger", "/big", 5, "", "Download Too Large: over 5 bytes"},
        {"expecting 5, unannounced", "/bigunannounced", 5, "", "Download Too Large: over 5 bytes"},
        {"unknown size, announced larger", "/big", 0, "", "Download Too Large: over 65536 bytes"},
        {"unknown size, unannounced", "/bigunannounced", 0, "", "Download Too Large: over 65536 bytes"},
        {"unknown size over an older file", "/bigunannounced", 0, "older",
         "Download Too Large: over 65536 bytes"},
        {"resumed, the rest larger", "/ranged", 100, onlinetest::Pattern(30),
         "Download Too Large: over 100 bytes"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Names are not reused between the cases, so an absent file is the work of this case and
        // not of an earlier one.
        const std::string name = "over" + std::to_string(++n) + ".bin";
        if (!c.mPresent.empty()) PutFile(name, c.mPresent);
        const Fetched f = Download(plain.Url(c.mTarget), name.c_str(), c.mExpected);
        EXPECT_FALSE(f.mbOk) << c.mWhat;
        EXPECT_EQ(Error(f), c.mError) << c.mWhat;
        // Neither file nor marker, on disk or in the location's listing.
        const std::string marker = name + kPartialDownloadSuffix;
        // This holds for the rows that began with a file as well: the older content and the 30
        // bytes to be resumed are gone too, not put back.
        EXPECT_FALSE(folder.Exists(name)) << c.mWhat << ": an oversized download is removed";
        EXPECT_FALSE(folder.Exists(marker)) << c.mWhat;
        EXPECT_FALSE(location->HasResource(Symbol(name.c_str()))) << c.mWhat;
        EXPECT_FALSE(location->HasResource(Symbol(marker.c_str()))) << c.mWhat;
        // The listing is asked besides HasResource, since an entry left in either would offer a
        // resource that is no longer on disk.
        Set<String> listed;
        location->GetResourceNames(listed, nullptr);
        EXPECT_EQ(listed.count(String(name.c_str())), 0u) << c.mWhat;
        EXPECT_EQ(listed.count(String(marker.c_str())), 0u) << c.mWhat;
    }
    // Looks through the whole folder, as a leftover of this kind need not bear exactly the name of
    // the download.
    for (const std::string& left : folder.List())
        EXPECT_EQ(left.find(".qvnew"), std::string::npos) << left;
    EXPECT_LT(plain.GeneratedBytesSent(), kLargeBody) << "the download ends at the announced length";
}

TEST_F(HttpClientTransfers, ATruncatedDownloadStaysPartialUntilResumed) {
    const std::string whole = onlinetest::Pattern(100);
    // Announces 100 bytes and sends 50, so libcurl itself sees that the transfer is short.
    Reply cut;
    cut.mRaw = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n" + whole.substr(0, 50);
    plain.Route("/cut", cut);
    // Has no length, so the closed connection looks like a regular end. Only the expected size of
    // 100 shows that 50 bytes are missing.
    Reply closed;
    closed.mRaw = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + whole.substr(0, 50);
    plain.Route("/closed", closed);
    Reply ranged = Reply::Text(200, whole);
    ranged.mbRanges = true;
    plain.Route("/whole", ranged);
    for (const char* target : {"/cut", "/closed"}) {
        // Skips the leading slash: "/cut" gives "cut.bin".
        const std::string name = std::string(target + 1) + ".bin";
        const std::string marker = name + kPartialDownloadSuffix;
        const Fetched f = Download(plain.Url(target), name.c_str(), whole.size());
        EXPECT_FALSE(f.mbOk) << target;
        EXPECT_EQ(folder.Read(name), whole.substr(0, 50)) << target << ": kept for resuming";
        EXPECT_TRUE(folder.Exists(marker)) << target << ": and marked partial";
        EXPECT_TRUE(HttpIsPartialDownload(location.get(), String(name.c_str()))) << target;
        // Asked again, the partial file is never taken for the whole one: it
        // is continued from its end.
        const size_t before = plain.RequestCount();
        // Taken from another route, which answers ranges: the file's name and size on disk decide
        // the resume, not the address it first came from.
        const Fetched again = Download(plain.Url("/whole"), name.c_str(), whole.size());
        EXPECT_TRUE(again.mbOk) << target << ": " << Error(again);
        // One request for the missing 50 bytes and no more. The digest below still covers all 100,
        // the part from the earlier attempt included.
        EXPECT_EQ(plain.RequestCount() - before, 1u) << target;
        EXPECT_EQ(plain.Requests().back().Header("Range"), "bytes=50-") << target;
        EXPECT_EQ(Body(again), onlinetest::Md5(whole)) << target;
        EXPECT_EQ(folder.Read(name), whole) << target;
        EXPECT_FALSE(folder.Exists(marker)) << target << ": whole, no longer marked";
        EXPECT_FALSE(HttpIsPartialDownload(location.get(), String(name.c_str()))) << target;
    }
    // Receives the name without the suffix. The suffix alone is not a marker name, as there would
    // be no file it belongs to.
    String of;
    EXPECT_TRUE(HttpIsPartialMarkerName(String("a.bin.qvpart"), &of));
    EXPECT_EQ(of, String("a.bin"));
    EXPECT_FALSE(HttpIsPartialMarkerName(String(".qvpart")));
    EXPECT_FALSE(HttpIsPartialMarkerName(String("a.bin")));
}

// A killed transfer: its marker is on disk from before the first byte, so
// whatever it left (a part of the file, or nothing under the final name) is
// known partial on the next run, and the next download continues it.
TEST_F(HttpClientTransfers, AKilledDownloadIsMarkedFromItsFirstByte) {
    const std::string whole = onlinetest::Pattern(2000);
    // Sends 700 of the 2000 bytes and then holds the connection open, which gives the test time to
    // look at the folder in mid-transfer.
    Reply stalled = Reply::Text(200, whole);
    stalled.mbStall = true;
    stalled.mStallAfter = 700;
    plain.Route("/stalling", stalled);
    // On another thread, since the call doesn't return while the server stalls.
    auto running = std::async(std::launch::async,
                              [&] { return Download(plain.Url("/stalling"), "killed.bin", whole.size()); });
    ASSERT_TRUE(plain.WaitForStall(20000));
    EXPECT_TRUE(folder.Exists(std::string("killed.bin") + kPartialDownloadSuffix))
        << "marked while the transfer runs";
    // Stopping the server ends the stalled transfer, so that get() below can return. The server
    // can't serve the rest of the test, hence the second one.
    plain.Stop();
    const Fetched cut = running.get();
    EXPECT_FALSE(cut.mbOk);
    EXPECT_TRUE(HttpIsPartialDownload(location.get(), String("killed.bin")));

    // What a kill leaves: a part under the final name beside its marker, or
    // the marker alone (a fresh file never committed). Both are continued.
    fakehttp::FakeHttpServer again;
    Reply ranged = Reply::Text(200, whole);
    ranged.mbRanges = true;
    again.Route("/whole", ranged);
    struct Case {
        const char* mName;
        size_t mPresent;  // npos: no file
        std::string mRange;
    };
    // With 700 bytes present the request starts at byte 700. With the marker alone there is
    // nothing to continue, so no Range is sent and the whole file comes.
    const Case cases[] = {{"left_part.bin", 700, "bytes=700-"}, {"left_marker.bin", std::string::npos, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        if (c.mPresent != std::string::npos) PutFile(c.mName, whole.substr(0, c.mPresent));
        // The marker is empty: its existence is what counts, not its content.
        PutFile(std::string(c.mName) + kPartialDownloadSuffix, "");
        EXPECT_TRUE(HttpIsPartialDownload(location.get(), String(c.mName)));
        const Fetched f = Download(again.Url("/whole"), c.mName, whole.size());
        EXPECT_TRUE(f.mbOk) << Error(f);
        EXPECT_EQ(again.Requests().back().Header("Range"), c.mRange);
        EXPECT_EQ(folder.Read(c.mName), whole);
        EXPECT_FALSE(HttpIsPartialDownload(location.get(), String(c.mName)));
    }
}

TEST_F(HttpClientTransfers, ARequestWithoutATimeOutStillEndsWhenThePeerStalls) {
    // Ten bytes arrive before the silence, so the request is connected and has begun its reply;
    // neither the connecting nor the status can end it.
    Reply stalled = Reply::Text(200, onlinetest::Pattern(1000));
    stalled.mbStall = true;
    stalled.mStallAfter = 10;
    plain.Route("/stall", stalled);
    // The stall limit a second here (the game's is 5 s); the bound only
    // keeps a hang from holding the run.
    HttpClient::SetTextStallSeconds(1);
    // On another thread, so that the wait below can give up instead of hanging with the request.
    auto fetched = std::async(std::launch::async, [&] { return Fetch(plain.Url("/stall")); });
    const bool ended = fetched.wait_for(std::chrono::seconds(40)) == std::future_status::ready;
    // Put back before the ASSERT, which would leave the function and keep the one-second limit for
    // later tests.
    HttpClient::SetTextStallSeconds(0);
    ASSERT_TRUE(ended) << "a stalled peer holds the request";
    const Fetched f = fetched.get();
    EXPECT_FALSE(f.mbOk);
    // libcurl uses code 28 for a transfer that stayed too slow as well as for one that ran out of
    // time.
    EXPECT_EQ(Error(f), "FetchString Curl Error Code: 28");
}

// A redirect the client does not follow leaves its reply as the answer: one
// without a body is "FetchString Empty Result", as any empty reply, and the
// log says which redirect went unfollowed and why, naming origins only.
TEST_F(HttpClientTransfers, ARefusedRedirectIsAnEmptyResultWhoseReasonIsLogged) {
    // Builds the reply raw because Reply::Redirect sends a body, "moved", which would turn the
    // error into the status text instead of the empty result wanted here. An empty location leaves
    // the header out altogether.
    const auto empty = [](int status, const std::string& location) {
        Reply reply;
        reply.mRaw = "HTTP/1.1 " + std::to_string(status) + " Moved\r\n" +
                     (location.empty() ? "" : "Location: " + location + "\r\n") +
                     "Content-Length: 0\r\nConnection: close\r\n\r\n";
        return reply;
    };
    plain.Route("/dest", Reply::Text(200, "arrived"));
    // The targets carry a token in the query so that the log line can be searched for it
    // afterwards.
    tls.Route("/down?token=abc", empty(302, plain.Url("/dest")));
    plain.Route("/file?token=abc", empty(302, "file:///etc/passwd"));
    plain.Route("/nowhere?token=abc", empty(302, ""));
    plain.Route("/away?token=abc", empty(307, plain.Url("/dest", "localhost")));
    plain.Route("/loop?token=abc", empty(302, "/loop?token=abc"));
    const struct Case {
        const char* mWhat;
        std::string mURL;
        HttpMethod mMethod;
        std::string mWhy;
    } cases[] = {
        {"https to http", tls.Url("/down?token=abc"), eHttpMethod_Get, "it leads from https down to http"},
        {"another scheme", plain.Url("/file?token=abc"), eHttpMethod_Get,
         "it leads to a scheme other than http and https"},
        {"no location", plain.Url("/nowhere?token=abc"), eHttpMethod_Get, "it names no location"},
        {"a body to another host", plain.Url("/away?token=abc"), eHttpMethod_Post,
         "it would carry the request's body to another host"},
        {"eleven hops", plain.Url("/loop?token=abc"), eHttpMethod_Get,
         "the transfer has followed as many redirects as it may"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        testsupport::LogCapture log;
        // Only the POST has a body, and the refusal to another host depends on that: without a
        // body, a redirect to another host is followed.
        const Fetched f = Fetch(c.mURL, {}, c.mMethod, c.mMethod == eHttpMethod_Post ? "{\"pwd\":\"secret\"}" : "");
        EXPECT_FALSE(f.mbOk);
        EXPECT_EQ(Error(f), "FetchString Empty Result");
        // Exactly one line, also for the loop: the ten redirects that were followed are not
        // logged, only the one that was refused.
        ASSERT_EQ(log.mLines.size(), 1u);
        const std::string& line = log.mLines[0];
        EXPECT_NE(line.find(") from http"), std::string::npos) << line;
        EXPECT_NE(line.find(" is not followed: " + c.mWhy), std::string::npos) << line;
        // The token is in the address of each request, so its absence shows that the log leaves
        // out path and query.
        EXPECT_EQ(line.find("token"), std::string::npos) << line;
    }
}

// Whether a body may travel depends on the status, the method and the host together. Refused cases
// end with the redirect as their answer; followed ones show at /dest what arrived.
TEST_F(HttpClientTransfers, ARequestBodyIsNeverSentToAnotherHost) {
    // Echoes the body it received, so "got " with nothing after it proves that the request came
    // without one.
    plain.RouteTo("/dest", [](const fakehttp::Request& r) { return Reply::Text(200, "got " + r.mBody); });
    // These two statuses keep the method and the body, so they may be followed only on the same
    // host.
    for (int status : {307, 308}) {
        plain.Route("/away" + std::to_string(status),
                    Reply::Redirect(status, plain.Url("/dest", "localhost")));
        plain.Route("/near" + std::to_string(status), Reply::Redirect(status, "/dest"));
    }
    plain.Route("/seeother", Reply::Redirect(303, plain.Url("/dest", "localhost")));
    plain.Route("/found", Reply::Redirect(302, plain.Url("/dest", "localhost")));
    struct Case {
        const char* mWhat;
        const char* mTarget;
        HttpMethod mMethod;
        bool mbOk;
        std::string mResult;  // body, or error text
    };
    // A 303, or a 302 of a POST, turns the request into a GET without the body and may go
    // elsewhere. A 302 of a PUT does not change the method, so it would still carry the body and
    // is refused.
    const Case cases[] = {
        {"307 of a POST elsewhere", "/away307", eHttpMethod_Post, false, "Http Status: 307; moved"},
        {"308 of a POST elsewhere", "/away308", eHttpMethod_Post, false, "Http Status: 308; moved"},
        {"307 of a PUT elsewhere", "/away307", eHttpMethod_Put, false, "Http Status: 307; moved"},
        {"302 of a PUT elsewhere", "/found", eHttpMethod_Put, false, "Http Status: 302; moved"},
        {"307 of a POST on the same host", "/near307", eHttpMethod_Post, true, "got {\"pwd\":\"secret\"}"},
        {"308 of a POST on the same host", "/near308", eHttpMethod_Post, true, "got {\"pwd\":\"secret\"}"},
        {"303 of a POST elsewhere: a GET without it", "/seeother", eHttpMethod_Post, true, "got "},
        {"302 of a POST elsewhere: a GET without it", "/found", eHttpMethod_Post, true, "got "},
    };
    for (const Case& c : cases) {
        const Fetched f = Fetch(plain.Url(c.mTarget), {}, c.mMethod, "{\"pwd\":\"secret\"}");
        EXPECT_EQ(f.mbOk, c.mbOk) << c.mWhat;
        EXPECT_EQ(c.mbOk ? Body(f) : Error(f), c.mResult) << c.mWhat;
    }
    // Looks over all requests of the test by their Host header, besides the results. The /seeother
    // and /found rows for a POST do reach localhost, so the loop has something to check.
    for (const fakehttp::Request& r : plain.Requests())
        if (r.Header("Host").rfind("localhost", 0) == 0) {
            EXPECT_TRUE(r.mBody.empty()) << r.mTarget;
        }
}

// A reply whose first header line is a folded continuation, as a fuzzed
// reply had it: libcurl refuses it (error 43) on a new handle, but on a
// handle that ran a transfer before, libcurl 7.x appended it to the freed
// last header of that transfer (AddressSanitizer: heap-use-after-free). The
// outcome is now the same on the first transfer and on every later one.
TEST_F(HttpClientTransfers, AFoldedFirstHeaderLineIsRefusedOnEveryHandle) {
    Reply folded;
    // The leading space makes the first header line a continuation, with no header before it to
    // continue.
    folded.mRaw = "HTTP/1.1 200 OK\r\n Folded: x\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
    plain.Route("/folded", folded);
    // A good reply with headers of its own, among them a long one, so that the handle has seen
    // headers before the folded reply comes.
    plain.Route("/plain", Reply::Text(200, "fine", {{"X-Long-Header", std::string(60, 'h')}}));
    // Reaches the folded reply through a redirect, so that the headers of the 302 come before it
    // within a single fetch.
    plain.Route("/hop", Reply::Redirect(302, "/folded"));
    // Each failed request drops its handle, so the plain request in front of it supplies a used
    // one again. The order inside the round is therefore part of the test, and three rounds show
    // that the outcome does not change with repetition.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(Body(Fetch(plain.Url("/plain"))), "fine") << round;
        EXPECT_EQ(Error(Fetch(plain.Url("/folded"))), "FetchString Curl Error Code: 43") << round;
        EXPECT_EQ(Body(Fetch(plain.Url("/plain"))), "fine") << round;
        EXPECT_EQ(Error(Fetch(plain.Url("/hop"))), "FetchString Curl Error Code: 43") << round;
        EXPECT_EQ(Error(Download(plain.Url("/hop"), "folded.bin", 2)), "Curl Error Code: 43") << round;
    }
    EXPECT_EQ(HttpClient::Get()->GetHandlesInUse(), 0);
}

}  // namespace
}  // namespace httpclient_test
