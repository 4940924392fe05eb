// HttpClient: the handle pool, the option sets of the three transfer kinds,
// redirects followed by the client itself, resume and shutdown.
#include "gameengine/online/http/httpclient.h"

#include <curl/curl.h>
#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include "gameengine/core/log/log.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/online/http/httpsinks.h"
#include "gameengine/stream/resourcestreams.h"
#include "platform/os/thread.h"

std::atomic<HttpClient*> HttpClient::sClient{nullptr};
std::atomic<bool> HttpClient::sShuttingDown{false};
std::atomic<int32_t> HttpClient::sOutstanding{0};

namespace {

constexpr const char kContentType[] = "Content-Type";
constexpr const char kAccept[] = "Accept";
constexpr const char kJson[] = "application/json";
constexpr const char kOctetStream[] = "application/octet-stream";
// No file:, ftp: or other scheme from service data, on any hop.
constexpr const char kProtocols[] = "http,https";

constexpr long kLowSpeedLimit = 5;
constexpr long kResourceLowSpeedTime = 10;
constexpr long kResourceConnectTimeout = 5;

// OpenSSL's lock array (CRYPTO_num_locks entries).
os::CriticalSection* gOpenSslLocks = nullptr;
int gOpenSslLockCount = 0;

std::mutex gSettingsLock;
String gCAFile;
bool gCAFileSet = false;
std::atomic<uint64_t> gReplyLimit{HttpClient::kDefaultReplyLimit};
std::atomic<int32_t> gTextStallSeconds{HttpClient::kDefaultTextStallSeconds};
HttpClient::OptionRecorder gRecorder = nullptr;
void* gRecorderUser = nullptr;

CURL* Curl(void* handle) { return static_cast<CURL*>(handle); }

// Whether an easy handle may run a second transfer. libcurl before 8.1.0
// keeps, from a handle's previous transfer, a pointer to the last header it
// stored and then freed; a reply whose first header line is a folded
// continuation is appended to that freed header. With such a libcurl every
// transfer and every hop of a redirect gets a new handle (the pool keeps its
// entries, each reuse a new handle); the connections are then not reused.
bool HandlesAreReusable() {
    static const bool reusable = curl_version_info(CURLVERSION_NOW)->version_num >= 0x080100;
    return reusable;
}

void SetLong(CURL* curl, CURLoption option, long value) {
    curl_easy_setopt(curl, option, value);
    if (gRecorder) gRecorder(gRecorderUser, int32_t(option), value, nullptr);
}

void SetText(CURL* curl, CURLoption option, const char* text) {
    curl_easy_setopt(curl, option, text);
    if (gRecorder) gRecorder(gRecorderUser, int32_t(option), text ? 1 : 0, text);
}

template <class T>
void SetPointer(CURL* curl, CURLoption option, T* pointer) {
    curl_easy_setopt(curl, option, pointer);
    if (gRecorder) gRecorder(gRecorderUser, int32_t(option), pointer ? 1 : 0, nullptr);
}

void SetOffset(CURL* curl, CURLoption option, uint64_t value) {
    curl_easy_setopt(curl, option, curl_off_t(value));
    if (gRecorder) gRecorder(gRecorderUser, int32_t(option), long(value), nullptr);
}

String Decimal(long value) { return String(value); }

// ---- URLs and redirects ---------------------------------------------------------

struct Origin {
    String mScheme;
    String mHost;
    String mPort;
    bool mbValid = false;
};

Origin OriginOf(const char* url) {
    Origin origin;
    CURLU* parsed = curl_url();
    if (!parsed) return origin;
    if (curl_url_set(parsed, CURLUPART_URL, url, 0) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        char* port = nullptr;
        // The scheme is kept even without a host (a "file:" URL has none).
        if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK) {
            origin.mScheme = scheme;
            origin.mScheme.LowerCaseInPlace();
        }
        if (scheme && curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
            curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
            origin.mHost = host;
            origin.mHost.LowerCaseInPlace();
            origin.mPort = port;
            origin.mbValid = true;
        }
        curl_free(scheme);
        curl_free(host);
        curl_free(port);
    }
    curl_url_cleanup(parsed);
    return origin;
}

bool SameOrigin(const Origin& a, const Origin& b) {
    return a.mbValid && b.mbValid && a.mScheme == b.mScheme && a.mHost == b.mHost && a.mPort == b.mPort;
}

// Why a hop may not follow the reply's redirect to `next`, or null when it
// may: http and https only, never from https down to http.
const char* RedirectRefusal(const Origin& from, const Origin& next) {
    if (!next.mScheme.empty() && next.mScheme != "http" && next.mScheme != "https")
        return "it leads to a scheme other than http and https";
    if (!next.mbValid) return "its location is no URL";
    if (from.mScheme == "https" && next.mScheme == "http") return "it leads from https down to http";
    return nullptr;
}

// A redirect the client does not follow: its reply is the transfer's
// answer, and the log says why (origins only: a path or query may carry a
// token).
void LogRefusedRedirect(int32_t status, const String& from, const char* to, const char* why) {
    const Origin source = OriginOf(from.c_str());
    const Origin target = to ? OriginOf(to) : Origin();
    if (target.mbValid)
        EngineLog("HttpClient", "the redirect (%d) from %s://%s:%s to %s://%s:%s is not followed: %s", int(status),
                  source.mScheme.c_str(), source.mHost.c_str(), source.mPort.c_str(), target.mScheme.c_str(),
                  target.mHost.c_str(), target.mPort.c_str(), why);
    else
        EngineLog("HttpClient", "the redirect (%d) from %s://%s:%s is not followed: %s", int(status),
                  source.mScheme.c_str(), source.mHost.c_str(), source.mPort.c_str(), why);
}

// The headers of a hop: the caller's toward the service's own origin, else
// only the two content defaults.
HttpHeaderMap HopHeaders(const HttpHeaderMap& headers, bool sameService) {
    if (sameService) return headers;
    HttpHeaderMap only;
    for (const char* name : {kAccept, kContentType}) {
        auto it = headers.find(String(name));
        if (it != headers.end()) only[it->first] = it->second;
    }
    return only;
}

struct HeaderList {
    explicit HeaderList(const HttpHeaderMap& headers) {
        for (const auto& [name, value] : headers) {
            String line = name;
            // libcurl drops "Name:" with nothing behind it; "Name;" sends the
            // header with an empty value.
            if (value.empty()) {
                line += ";";
            } else {
                line += ": ";
                line += value;
            }
            curl_slist* grown = curl_slist_append(mpList, line.c_str());
            if (grown) mpList = grown;
        }
    }
    ~HeaderList() { curl_slist_free_all(mpList); }
    HeaderList(const HeaderList&) = delete;
    HeaderList& operator=(const HeaderList&) = delete;
    curl_slist* mpList = nullptr;
};

// ---- per-transfer state ---------------------------------------------------------

enum TransferKind { eKind_Text, eKind_Download, eKind_Upload };

// What every hop's callbacks share.
struct Hop {
    CURL* mpCurl = nullptr;
    HttpHeaderSink* mpHeaders = nullptr;
    NetTransferProgressRecord mProgress;
    int32_t mStatus = 0;         // of the last status line received
    uint64_t mResumeOffset = 0;  // downloads: a 200 to the range request ends the hop
    bool mbRangeIgnored = false;
    bool mbLengthSeen = false;               // the reply's announced length was looked at
    HttpResourceSink* mpSink = nullptr;      // downloads
    HttpResourceSource* mpSource = nullptr;  // uploads
    HttpStringSink* mpText = nullptr;        // text requests and upload replies
};

int32_t StatusOfLine(const char* data, size_t bytes) {
    if (bytes < 5 || std::strncmp(data, "HTTP/", 5) != 0) return -1;
    const char* space = static_cast<const char*>(std::memchr(data, ' ', bytes));
    if (!space) return -1;
    return std::atoi(space + 1);
}

size_t HeaderCallback(char* data, size_t size, size_t count, void* user) {
    Hop* hop = static_cast<Hop*>(user);
    const size_t bytes = size * count;
    const int32_t status = StatusOfLine(data, bytes);
    if (status >= 0) {
        hop->mStatus = status;
        if (hop->mResumeOffset && status == 200) {
            // The range was ignored: libcurl would refuse the whole reply.
            hop->mbRangeIgnored = true;
            return 0;
        }
    }
    return HttpHeaderSink::Write(data, size, count, hop->mpHeaders);
}

bool IsRedirectStatus(int32_t status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The body length the reply announced, -1 when it announced none; looked at
// once, before the first byte of the body is kept.
curl_off_t AnnouncedLength(Hop* hop) {
    if (hop->mbLengthSeen) return -1;
    hop->mbLengthSeen = true;
    curl_off_t length = -1;
    if (!hop->mpCurl ||
        curl_easy_getinfo(hop->mpCurl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK)
        return -1;
    return length;
}

size_t WriteCallback(char* data, size_t size, size_t count, void* user) {
    Hop* hop = static_cast<Hop*>(user);
    if (hop->mpSink) {
        // Only a success reply's body is the file: a redirect's or an error
        // page never reaches the target resource.
        if (hop->mStatus < 200 || hop->mStatus > 299) return size * count;
        HttpResourceSink* sink = hop->mpSink;
        // A reply announced larger than the file may grow ends before a byte is written.
        const curl_off_t length = AnnouncedLength(hop);
        if (length >= 0 &&
            uint64_t(length) > sink->GetLimit() - std::min(sink->GetLimit(), sink->GetPosition())) {
            sink->MarkTooLarge();
            return 0;
        }
        return HttpResourceSink::Write(data, size, count, sink);
    }
    // The announced length only ends a reply that would pass the limit; the
    // memory the reply takes follows what arrives.
    if (HttpStringSink* text = hop->mpText) {
        const curl_off_t length = AnnouncedLength(hop);
        if (length > 0) text->Announce(uint64_t(length));
    }
    return HttpStringSink::Write(data, size, count, hop->mpText);
}

size_t ReadCallback(char* buffer, size_t size, size_t count, void* user) {
    return HttpResourceSource::Read(buffer, size, count, static_cast<Hop*>(user)->mpSource);
}

int ProgressCallback(void* user, curl_off_t downloadTotal, curl_off_t downloadNow, curl_off_t, curl_off_t) {
    if (HttpClient::IsShuttingDown()) return 1;
    Hop* hop = static_cast<Hop*>(user);
    // An upload sends a request body; every other transfer is a GET's kind.
    const double total = double(downloadTotal), now = double(downloadNow);
    if (hop->mpSource) return NetTransferProgress(&hop->mProgress, total, now, 0.0, 0.0);
    return NetGetTransferProgress(&hop->mProgress, total, now, 0.0, 0.0);
}

int32_t Milliseconds(CURL* curl, CURLINFO info) {
    curl_off_t microseconds = 0;
    if (curl_easy_getinfo(curl, info, &microseconds) != CURLE_OK) return -1;
    return int32_t(double(microseconds) / 1000.0 + 0.5);
}

int32_t OffsetInfo(CURL* curl, CURLINFO info) {
    curl_off_t value = 0;
    if (curl_easy_getinfo(curl, info, &value) != CURLE_OK) return -1;
    return int32_t(value);
}

int32_t LongInfo(CURL* curl, CURLINFO info) {
    long value = 0;
    if (curl_easy_getinfo(curl, info, &value) != CURLE_OK) return -1;
    return int32_t(value);
}


// The options every hop of every kind sets, before its own.
void SetCommonOptions(CURL* curl, const String& url, Hop& hop, curl_slist* headers) {
    SetText(curl, CURLOPT_URL, url.c_str());
    SetLong(curl, CURLOPT_SSL_VERIFYPEER, 1);
    SetLong(curl, CURLOPT_SSL_VERIFYHOST, 2);
    const String caFile = HttpClient::GetCAFile();
    if (!caFile.empty()) SetText(curl, CURLOPT_CAINFO, caFile.c_str());
    // Redirects are followed hop by hop (RunHops), so that the caller's
    // headers never travel to another host.
    SetLong(curl, CURLOPT_FOLLOWLOCATION, 0);
    SetText(curl, CURLOPT_PROTOCOLS_STR, kProtocols);
    SetPointer(curl, CURLOPT_HEADERFUNCTION, &HeaderCallback);
    SetPointer(curl, CURLOPT_HEADERDATA, &hop);
    SetLong(curl, CURLOPT_NOSIGNAL, 1);
    // Every transfer, so that a shutdown ends it.
    SetLong(curl, CURLOPT_NOPROGRESS, 0);
    SetPointer(curl, CURLOPT_XFERINFOFUNCTION, &ProgressCallback);
    SetPointer(curl, CURLOPT_XFERINFODATA, &hop);
    SetPointer(curl, CURLOPT_HTTPHEADER, headers);
    SetLong(curl, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedLimit);
}

// The next hop of a finished one: its URL, method and whether it still goes
// to the service; false when the reply is final.
struct NextHop {
    String mURL;
    int32_t mMethod = eHttpMethod_Get;
    bool mbSameService = true;
};

// Whether the finished hop leads on to `next`: its reply a redirect the
// client follows, within the redirects a transfer may take. A redirect
// refused is said in the log.
bool FollowRedirect(CURL* curl, int32_t redirects, TransferKind kind, const Origin& service,
                    const String& current, int32_t method, NextHop& next) {
    const int32_t status = LongInfo(curl, CURLINFO_RESPONSE_CODE);
    if (!IsRedirectStatus(status)) return false;
    // An upload's "see other" is its answer.
    if (kind == eKind_Upload && status == 303) return false;
    char* location = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || !location) {
        LogRefusedRedirect(status, current, nullptr, "it names no location");
        return false;
    }
    if (redirects == HttpClient::kMaxRedirects) {
        LogRefusedRedirect(status, current, location, "the transfer has followed as many redirects as it may");
        return false;
    }
    const Origin from = OriginOf(current.c_str());
    const Origin to = OriginOf(location);
    if (const char* why = RedirectRefusal(from, to)) {
        LogRefusedRedirect(status, current, location, why);
        return false;
    }
    next.mURL = location;
    next.mbSameService = SameOrigin(service, to);
    next.mMethod = method;
    if (kind == eKind_Text &&
        (status == 303 || ((status == 301 || status == 302) && method == eHttpMethod_Post)))
        next.mMethod = eHttpMethod_Get;
    return true;
}

void SetMethod(CURL* curl, int32_t method, const String& body) {
    switch (method) {
        case eHttpMethod_Post:
            SetLong(curl, CURLOPT_POST, 1);
            break;
        case eHttpMethod_Put:
            SetText(curl, CURLOPT_CUSTOMREQUEST, "PUT");
            break;
        case eHttpMethod_Delete:
            SetText(curl, CURLOPT_CUSTOMREQUEST, "DELETE");
            break;
        default:
            SetLong(curl, CURLOPT_HTTPGET, 1);
            break;
    }
    if (!body.empty() || method == eHttpMethod_Post) {
        // An empty POST sends no body (libcurl would otherwise read one from
        // standard input).
        SetLong(curl, CURLOPT_POSTFIELDSIZE, long(body.size()));
        SetText(curl, CURLOPT_POSTFIELDS, body.c_str());
    }
}

// The error of a reply the system found no memory for, and its log line
// (the origin only: a path or query may carry a token).
String OutOfMemory(const char* what, const HttpStringSink& sink, const String& url) {
    const Origin origin = OriginOf(url.c_str());
    EngineLog("HttpClient", "no memory for the reply from %s://%s:%s past %llu bytes; the request fails",
              origin.mScheme.c_str(), origin.mHost.c_str(), origin.mPort.c_str(),
              static_cast<unsigned long long>(sink.mByteCount));
    return String(what) + " Out Of Memory: " + Decimal(long(sink.mByteCount)) + " bytes received";
}

// "Http Status: " + status + "; " + the reply's text; the text is left out
// when the system has no room for the whole error.
String StatusError(int32_t status, const String& text) {
    String error = "Http Status: " + Decimal(status) + "; ";
    if (error.TryReserve(error.size() + text.size())) error.append(text.data(), text.size());
    return error;
}

// A resource transfer refused before it starts: the error, and the caller's
// location given up.
bool RefuseResourceTransfer(HttpResponse& response, Ptr<ResourceConcreteLocation>& location, String error) {
    response.mError = std::move(error);
    location.Clear();
    return false;
}

// One hop of a resource transfer, up to its direction's own options: the
// handle reset, the common options, no overall limit, and the resource stall
// and connect limits.
void SetResourceHopOptions(CURL* curl, const String& url, Hop& state, curl_slist* headers) {
    curl_easy_reset(curl);
    SetCommonOptions(curl, url, state, headers);
    SetLong(curl, CURLOPT_TIMEOUT, 0);
    SetLong(curl, CURLOPT_LOW_SPEED_TIME, kResourceLowSpeedTime);
    SetLong(curl, CURLOPT_CONNECTTIMEOUT, kResourceConnectTimeout);
}

}  // namespace

// ---- transfer information ----------------------------------------------------------

void HttpClient::ReadTransferInfo(HttpResponse& response, int32_t kind, void* handle) {
    CURL* curl = Curl(handle);
    response.mConnectCode = LongInfo(curl, CURLINFO_HTTP_CONNECTCODE);
    response.mStatus = LongInfo(curl, CURLINFO_RESPONSE_CODE);
    response.mNameLookupMs = Milliseconds(curl, CURLINFO_NAMELOOKUP_TIME_T);
    response.mConnectMs = Milliseconds(curl, CURLINFO_CONNECT_TIME_T);
    response.mAppConnectMs = Milliseconds(curl, CURLINFO_APPCONNECT_TIME_T);
    response.mPreTransferMs = Milliseconds(curl, CURLINFO_PRETRANSFER_TIME_T);
    response.mStartTransferMs = Milliseconds(curl, CURLINFO_STARTTRANSFER_TIME_T);
    response.mTotalMs = Milliseconds(curl, CURLINFO_TOTAL_TIME_T);
    response.mRedirectMs = Milliseconds(curl, CURLINFO_REDIRECT_TIME_T);
    const bool get = kind == eHttpMethod_Get;
    response.mTransferBytes = OffsetInfo(curl, get ? CURLINFO_SIZE_DOWNLOAD_T : CURLINFO_SIZE_UPLOAD_T);
    response.mTransferSpeed = OffsetInfo(curl, get ? CURLINFO_SPEED_DOWNLOAD_T : CURLINFO_SPEED_UPLOAD_T);
}

// ---- lifetime ---------------------------------------------------------------------


HttpClient::HttpClient() {
    curl_global_init(CURL_GLOBAL_ALL);
    gOpenSslLockCount = CRYPTO_num_locks();
    gOpenSslLocks = gOpenSslLockCount > 0 ? new os::CriticalSection[size_t(gOpenSslLockCount)] : nullptr;
    CRYPTO_set_locking_callback(&HttpClient::LockCallback);
}

HttpClient::~HttpClient() {
    CRYPTO_set_locking_callback(nullptr);
    delete[] gOpenSslLocks;
    gOpenSslLocks = nullptr;
    gOpenSslLockCount = 0;
    {
        os::ScopedLock lock(mLock);
        for (const auto& [handle, inUse] : mHandles)
            curl_easy_cleanup(Curl(handle));
        mHandles.clear();
    }
    curl_global_cleanup();
}

void HttpClient::LockCallback(int mode, int n, const char*, int) {
    if (n < 0 || n >= gOpenSslLockCount) return;
    if (mode & 1)
        gOpenSslLocks[n].Enter();
    else
        gOpenSslLocks[n].Leave();
}

void HttpClient::Initialize() {
    // The outstanding count is not reset: a completed shutdown left it at 0,
    // and a caller being turned away may hold it for a moment.
    if (!Get()) sClient.store(new HttpClient);
    sShuttingDown.store(false);
}

void HttpClient::Shutdown() {
    HttpClient* client = Get();
    if (!client) return;
    // Set before the count is read: a caller either is counted or sees it.
    sShuttingDown.store(true);
    while (GetOutstandingCount() > 0)
        os::SleepMs(100);
    sClient.store(nullptr);
    delete client;
}

void HttpClient::SetCAFile(const String& path) {
    std::lock_guard<std::mutex> lock(gSettingsLock);
    gCAFile = path;
    gCAFileSet = true;
}

String HttpClient::GetCAFile() {
    std::lock_guard<std::mutex> lock(gSettingsLock);
    if (gCAFileSet) return gCAFile;
    const char* variable = std::getenv("QUORVANE_CA_FILE");
    return String(variable ? variable : "");
}

void HttpClient::SetReplyLimit(uint64_t bytes) { gReplyLimit.store(bytes ? bytes : kDefaultReplyLimit); }

uint64_t HttpClient::GetReplyLimit() { return gReplyLimit.load(); }

void HttpClient::SetTextStallSeconds(int32_t seconds) {
    gTextStallSeconds.store(seconds > 0 ? seconds : kDefaultTextStallSeconds);
}

int32_t HttpClient::GetTextStallSeconds() { return gTextStallSeconds.load(); }

void HttpClient::SetOptionRecorder(OptionRecorder recorder, void* user) {
    gRecorder = recorder;
    gRecorderUser = user;
}

// ---- handle pool ----------------------------------------------------------------

void* HttpClient::AcquireHandle() {
    void* stale = nullptr;
    {
        os::ScopedLock lock(mLock);
        for (auto it = mHandles.begin(); it != mHandles.end(); ++it) {
            if (it->second) continue;
            if (HandlesAreReusable()) {
                it->second = true;
                curl_easy_reset(Curl(it->first));
                return it->first;
            }
            // The idle entry's place goes to a new handle.
            stale = it->first;
            mHandles.erase(it);
            break;
        }
    }
    if (stale) curl_easy_cleanup(Curl(stale));
    return NewHandle();
}

void* HttpClient::RenewHandle(void* handle) {
    if (HandlesAreReusable()) {
        curl_easy_reset(Curl(handle));
        return handle;
    }
    ReleaseHandle(handle, true);
    return NewHandle();
}

void* HttpClient::NewHandle() {
    CURL* curl = curl_easy_init();
    if (!curl) return nullptr;
    os::ScopedLock lock(mLock);
    mHandles[curl] = true;
    return curl;
}

void HttpClient::ReleaseHandle(void* handle, bool discard) {
    if (!handle) return;
    os::ScopedLock lock(mLock);
    auto it = mHandles.find(handle);
    if (it == mHandles.end()) return;
    it->second = false;
    if (discard) {
        curl_easy_cleanup(Curl(handle));
        mHandles.erase(it);
    }
}

int32_t HttpClient::GetHandleCount() {
    os::ScopedLock lock(mLock);
    return int32_t(mHandles.size());
}

int32_t HttpClient::GetHandlesInUse() {
    os::ScopedLock lock(mLock);
    int32_t count = 0;
    for (const auto& [handle, inUse] : mHandles)
        count += inUse ? 1 : 0;
    return count;
}

// ---- text requests --------------------------------------------------------------

bool HttpClient::FetchString(const String& url, HttpMethod method, const String& body, int32_t timeoutSeconds,
                             const HttpHeaderMap& headers, HttpResponse& response) {
    CURL* curl = Curl(AcquireHandle());
    if (!curl) {
        response.mError = "FetchString Curl Error Code: " + Decimal(CURLE_FAILED_INIT);
        return false;
    }
    const long timeout = timeoutSeconds > 0 ? timeoutSeconds : 0;
    const Origin service = OriginOf(url.c_str());
    NextHop hop{url, int32_t(method), true};
    String hopBody = body;
    std::unique_ptr<HttpStringSink> text;
    CURLcode code = CURLE_OK;
    const uint64_t limit = GetReplyLimit();
    const long stall = GetTextStallSeconds();
    for (int32_t redirects = 0;; ++redirects) {
        if (redirects && !(curl = Curl(RenewHandle(curl)))) {
            code = CURLE_FAILED_INIT;
            break;
        }
        text = std::make_unique<HttpStringSink>();
        text->mLimit = limit;
        HttpHeaderSink headerSink(response.mHeaders);
        headerSink.Clear();
        Hop state;
        state.mpCurl = curl;
        state.mpHeaders = &headerSink;
        state.mpText = text.get();
        HeaderList list(HopHeaders(headers, hop.mbSameService));
        SetCommonOptions(curl, hop.mURL, state, list.mpList);
        SetLong(curl, CURLOPT_TIMEOUT, timeout);
        SetLong(curl, CURLOPT_LOW_SPEED_TIME, timeout == 0 || timeout > stall ? stall : timeout);
        SetLong(curl, CURLOPT_CONNECTTIMEOUT, timeout == 0 ? 0 : (timeout / 2 > 1 ? timeout / 2 : 1));
        SetPointer(curl, CURLOPT_WRITEFUNCTION, &WriteCallback);
        SetPointer(curl, CURLOPT_WRITEDATA, &state);
        SetLong(curl, CURLOPT_SSLVERSION, CURL_SSLVERSION_DEFAULT);
        SetMethod(curl, hop.mMethod, hopBody);
        code = curl_easy_perform(curl);
        NextHop next;
        if (code != CURLE_OK ||
            !FollowRedirect(curl, redirects, eKind_Text, service, hop.mURL, hop.mMethod, next))
            break;
        if (next.mMethod != hop.mMethod) hopBody.clear();
        // The body may hold credentials (an account request's password): it
        // never travels to another host, whose redirect is the final reply.
        if (!hopBody.empty() && !next.mbSameService) {
            LogRefusedRedirect(LongInfo(curl, CURLINFO_RESPONSE_CODE), hop.mURL, next.mURL.c_str(),
                               "it would carry the request's body to another host");
            break;
        }
        hop = next;
    }
    text->Finish();
    bool ok = false;
    if (text->mbTooLarge) {
        ReadTransferInfo(response, method, curl);
        response.mError = "FetchString Reply Too Large: over " + Decimal(long(limit)) + " bytes";
    } else if (text->mbOutOfMemory) {
        ReadTransferInfo(response, method, curl);
        response.mError = OutOfMemory("FetchString", *text, hop.mURL);
    } else if (code != CURLE_OK) {
        response.mError = "FetchString Curl Error Code: " + Decimal(code);
    } else {
        ReadTransferInfo(response, method, curl);
        if (text->mByteCount == 0) {
            response.mError = "FetchString Empty Result";
        } else if (response.mStatus != 0 && (response.mStatus < 200 || response.mStatus > 299)) {
            response.mError = StatusError(response.mStatus, text->mBody);
        } else {
            // Moved, not copied: a large reply is held once.
            response.mBody = std::move(text->mBody);
            ok = true;
        }
    }
    ReleaseHandle(curl, !response.mError.empty());
    return ok;
}

// ---- downloads ------------------------------------------------------------------

namespace {

// The marker of a download under way: an empty resource, committed.
bool WritePartialMarker(ResourceConcreteLocation* location, const String& name) {
    const String marker = HttpPartialMarkerName(name);
    if (location->HasResource(Symbol(marker))) return true;
    const Ptr<DataStream> stream = ResourceConcreteLocation::OpenResource(location, marker, kResourceStreamWrite);
    if (stream && stream->Commit()) return true;
    EngineLog("HttpClient", "the partial-download marker of %s could not be written", name.c_str());
    return false;
}

void RemovePartialMarker(ResourceConcreteLocation* location, const String& name) {
    const Symbol marker(HttpPartialMarkerName(name));
    if (location->HasResource(marker)) location->DeleteResource(marker);
}

}  // namespace

String HttpPartialMarkerName(const String& name) { return name + kPartialDownloadSuffix; }

bool HttpIsPartialDownload(ResourceConcreteLocation* location, const String& name) {
    return location && !name.empty() && location->HasResource(Symbol(HttpPartialMarkerName(name)));
}

bool HttpIsPartialMarkerName(const String& name, String* of) {
    const size_t suffix = std::strlen(kPartialDownloadSuffix);
    if (name.size() <= suffix || name.view().substr(name.size() - suffix) != kPartialDownloadSuffix)
        return false;
    if (of) *of = String(name, 0, name.size() - suffix);
    return true;
}

bool HttpClient::DownloadToResource(const String& url, Ptr<ResourceConcreteLocation>& location,
                                    const String& name, uint64_t expectedSize, HttpHeaderMap& headers,
                                    HttpResponse& response, HttpProgressCallback progress, void* user) {
    if (!location || name.empty()) {
        return RefuseResourceTransfer(response, location, "ErrorFile");
    }
    CURL* curl = Curl(NewHandle());
    if (!curl)
        return RefuseResourceTransfer(response, location, "Curl Error Code: " + Decimal(CURLE_FAILED_INIT));
    // A copy for a second context when the first is given up.
    Ptr<ResourceConcreteLocation> spare = location;
    // The file never grows past its expected size, or the reply limit when
    // that is unknown.
    const uint64_t limit = expectedSize ? expectedSize : GetReplyLimit();
    auto newSink = [&](Ptr<ResourceConcreteLocation>& where) {
        auto made = std::make_unique<HttpResourceSink>(where, name, &response.mBody);
        made->SetLimit(limit);
        return made;
    };
    auto sink = newSink(location);
    uint64_t resume = 0;
    bool done = false;
    bool ok = false;
    if (expectedSize && spare->HasResource(Symbol(name))) {
        const uint64_t present = sink->ResumeFromExisting();
        if (present == expectedSize) {
            sink->Close();
            response.mBody = sink->GetDigest();
            done = ok = true;
        } else if (present < expectedSize) {
            resume = present;
        } else {
            Ptr<ResourceConcreteLocation> again = spare;
            sink = newSink(again);
        }
    }
    // From here until the whole file is in, the file is marked partial.
    if (!done) WritePartialMarker(spare.get(), name);
    CURLcode code = CURLE_OK;
    const Origin service = OriginOf(url.c_str());
    for (int32_t attempt = 0; !done && attempt < 2; ++attempt) {
        NextHop hop{url, eHttpMethod_Get, true};
        bool rangeIgnored = false;
        for (int32_t redirects = 0;; ++redirects) {
            if ((redirects || attempt) && !(curl = Curl(RenewHandle(curl)))) {
                code = CURLE_FAILED_INIT;
                break;
            }
            HttpHeaderSink headerSink(response.mHeaders);
            headerSink.Clear();
            Hop state;
            state.mpCurl = curl;
            state.mpHeaders = &headerSink;
            state.mpSink = sink.get();
            state.mProgress.mpFunction = progress;
            state.mProgress.mpUser = user;
            state.mResumeOffset = resume;
            HeaderList list(HopHeaders(headers, hop.mbSameService));
            SetResourceHopOptions(curl, hop.mURL, state, list.mpList);
            SetPointer(curl, CURLOPT_WRITEFUNCTION, &WriteCallback);
            SetPointer(curl, CURLOPT_WRITEDATA, &state);
            SetLong(curl, CURLOPT_HTTPGET, 1);
            SetOffset(curl, CURLOPT_RESUME_FROM_LARGE, resume);
            code = curl_easy_perform(curl);
            rangeIgnored = state.mbRangeIgnored;
            NextHop next;
            if (code != CURLE_OK ||
                !FollowRedirect(curl, redirects, eKind_Download, service, hop.mURL, eHttpMethod_Get, next))
                break;
            hop = next;
        }
        if (!rangeIgnored) break;
        // Once more from byte 0, the file written anew.
        Ptr<ResourceConcreteLocation> again = spare;
        sink = newSink(again);
        resume = 0;
    }
    if (!done) {
        if (sink->IsTooLarge()) {
            // Nothing of an oversized reply stays: a fresh file is dropped
            // uncommitted, a resumed one (written in place) is deleted.
            ReadTransferInfo(response, eHttpMethod_Get, curl);
            sink->Discard();
            if (spare->HasResource(Symbol(name))) spare->DeleteResource(Symbol(name));
            response.mBody.clear();
            response.mError = "Download Too Large: over " + Decimal(long(limit)) + " bytes";
        } else if (code != CURLE_OK) {
            response.mError = "Curl Error Code: " + Decimal(code);
        } else {
            ReadTransferInfo(response, eHttpMethod_Get, curl);
            const bool statusOk = response.mStatus >= 200 && response.mStatus <= 299;
            const uint64_t bytes = sink->GetPosition();
            if (statusOk && bytes != 0 && (expectedSize == 0 || bytes == expectedSize)) {
                sink->Close();
                response.mBody = sink->GetDigest();
                ok = true;
            } else {
                response.mError = "Http Status: " + Decimal(response.mStatus);
            }
        }
    }
    ReleaseHandle(curl, true);
    sink.reset();
    // Whole, or nothing kept: the marker goes. A partial file keeps it.
    if (ok || !spare->HasResource(Symbol(name))) RemovePartialMarker(spare.get(), name);
    spare.Clear();
    return ok;
}

// ---- uploads --------------------------------------------------------------------

bool HttpClient::UploadFromResource(const String& url, Ptr<ResourceConcreteLocation>& location,
                                    const String& name, uint64_t size, HttpHeaderMap& headers,
                                    HttpResponse& response, HttpProgressCallback progress, void* user) {
    if (!location || name.empty() || size == 0 || !location->HasResource(Symbol(name))) {
        return RefuseResourceTransfer(response, location, "ErrorFile");
    }
    CURL* curl = Curl(NewHandle());
    if (!curl)
        return RefuseResourceTransfer(response, location, "Curl Error Code: " + Decimal(CURLE_FAILED_INIT));
    Ptr<ResourceConcreteLocation> spare = location;
    std::unique_ptr<HttpResourceSource> source;
    std::unique_ptr<HttpStringSink> reply;
    location.Clear();
    const Origin service = OriginOf(url.c_str());
    NextHop hop{url, eHttpMethod_Put, true};
    CURLcode code = CURLE_OK;
    for (int32_t redirects = 0;; ++redirects) {
        if (redirects && !(curl = Curl(RenewHandle(curl)))) {
            code = CURLE_FAILED_INIT;
            break;
        }
        // Each hop sends the whole resource again.
        Ptr<ResourceConcreteLocation> copy = spare;
        source = std::make_unique<HttpResourceSource>(copy, name);
        reply = std::make_unique<HttpStringSink>();
        reply->mLimit = GetReplyLimit();
        HttpHeaderSink headerSink(response.mHeaders);
        headerSink.Clear();
        Hop state;
        state.mpCurl = curl;
        state.mpHeaders = &headerSink;
        state.mpSource = source.get();
        state.mpText = reply.get();
        state.mProgress.mpFunction = progress;
        state.mProgress.mpUser = user;
        HeaderList list(HopHeaders(headers, hop.mbSameService));
        SetResourceHopOptions(curl, hop.mURL, state, list.mpList);
        SetLong(curl, CURLOPT_UPLOAD, 1);
        SetPointer(curl, CURLOPT_READFUNCTION, &ReadCallback);
        SetPointer(curl, CURLOPT_READDATA, &state);
        SetPointer(curl, CURLOPT_WRITEFUNCTION, &WriteCallback);
        SetPointer(curl, CURLOPT_WRITEDATA, &state);
        code = curl_easy_perform(curl);
        NextHop next;
        if (code != CURLE_OK ||
            !FollowRedirect(curl, redirects, eKind_Upload, service, hop.mURL, eHttpMethod_Put, next))
            break;
        hop = next;
    }
    reply->Finish();
    bool ok = false;
    if (reply->mbTooLarge) {
        ReadTransferInfo(response, eHttpMethod_Put, curl);
        response.mError = "Upload Reply Too Large: over " + Decimal(long(reply->mLimit)) + " bytes";
    } else if (reply->mbOutOfMemory) {
        ReadTransferInfo(response, eHttpMethod_Put, curl);
        response.mError = OutOfMemory("Upload Reply", *reply, hop.mURL);
    } else if (code != CURLE_OK) {
        response.mError = "Curl Error Code: " + Decimal(code);
    } else {
        ReadTransferInfo(response, eHttpMethod_Put, curl);
        if (response.mStatus >= 200 && response.mStatus <= 299 && source->GetPosition() != 0) {
            source->Close();
            response.mBody = source->GetDigest();
            ok = true;
        } else {
            response.mError = "Http Status: " + Decimal(response.mStatus);
            response.mBody = reply->mBody;
        }
    }
    ReleaseHandle(curl, true);
    source.reset();
    spare.Clear();
    return ok;
}

// ---- the public calls -----------------------------------------------------------

namespace {

// A direct transfer counts as outstanding for its whole call, so that a
// shutdown never destroys the client under it; admitted only while a client
// runs and is not shutting down.
class Admission {
public:
    Admission() {
        HttpClient::BeginRequest();
        mbAdmitted = HttpClient::IsAvailable();
    }
    ~Admission() { HttpClient::EndRequest(); }
    Admission(const Admission&) = delete;
    Admission& operator=(const Admission&) = delete;
    bool IsAdmitted() const { return mbAdmitted; }

private:
    bool mbAdmitted;
};

}  // namespace

void HttpApplyDefaultHeaders(HttpHeaderMap& headers) {
    if (headers.find(String(kContentType)) == headers.end()) headers[String(kContentType)] = kJson;
    if (headers.find(String(kAccept)) == headers.end()) headers[String(kAccept)] = kJson;
}

String HttpGetETag(const HttpResponse& response) {
    auto it = response.mHeaders.find(String("ETag"));
    if (it == response.mHeaders.end()) return String();
    String tag = it->second;
    tag.Trim();
    if (tag.size() > 1 && tag.front() == '"' && tag.back() == '"') tag = String(tag, 1, tag.size() - 2);
    return tag;
}

bool HttpFetchString(const String& url, HttpMethod method, const String& body, int32_t timeoutSeconds,
                     HttpHeaderMap& headers, HttpResponse& response) {
    HttpApplyDefaultHeaders(headers);
    Admission admission;
    if (!admission.IsAdmitted()) return false;
    return HttpClient::Get()->FetchString(url, method, body, timeoutSeconds, headers, response);
}

bool HttpDownloadResource(const String& url, Ptr<ResourceConcreteLocation> location, const String& name,
                          uint64_t expectedSize, HttpHeaderMap& headers, HttpResponse& response,
                          HttpProgressCallback progress, void* user) {
    Admission admission;
    if (!admission.IsAdmitted()) return false;
    headers[String(kContentType)] = kOctetStream;
    headers[String(kAccept)] = kOctetStream;
    HttpApplyDefaultHeaders(headers);
    return HttpClient::Get()->DownloadToResource(url, location, name, expectedSize, headers, response,
                                                 progress, user);
}

bool HttpUploadResource(const String& url, Ptr<ResourceConcreteLocation> location, const String& name,
                        uint64_t size, HttpHeaderMap& headers, HttpResponse& response,
                        HttpProgressCallback progress, void* user) {
    Admission admission;
    if (!admission.IsAdmitted()) return false;
    headers[String(kContentType)] = kOctetStream;
    HttpApplyDefaultHeaders(headers);
    return HttpClient::Get()->UploadFromResource(url, location, name, size, headers, response, progress,
                                                 user);
}

const char* HttpMethodName(int32_t method) {
    static const char* const kNames[] = {"NONE", "GET", "POST", "PUT", "DELETE"};
    return method >= 0 && method < 5 ? kNames[method] : nullptr;
}
