// HttpClient: the one process-wide HTTP and HTTPS client over libcurl's easy
// interface. Text requests (FetchString), downloads into a resource with
// resume (HttpDownloadResource) and uploads of a resource (HttpUploadResource),
// each reporting failure in its HttpResponse and a false result; a redirect
// not followed and a reply the system has no memory for also leave a log
// line (origins only). Transfers run on the calling thread.
// Every transfer is bounded: text replies and downloads of unknown size by
// the reply limit, downloads by their expected size, stalled peers by the
// low-speed limit; http and https only, TLS peers always verified. A text
// reply takes memory as its bytes arrive, never for its announced length,
// and one the system cannot hold fails as "... Out Of Memory: N bytes
// received". The
// client follows redirects itself (never from https to http), sends the
// caller's headers only to the first URL's origin and never carries a body
// to another one; a progress hook ends every transfer once shutdown begins.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>

#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/online/http/httpresponse.h"
#include "gameengine/online/http/httptransferprogress.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "platform/os/sync.h"

using HttpHeaderMap = Map<String, String>;

class HttpClient {
public:
    static constexpr uint32_t kLockSpinCount = 4000;
    // Redirects followed per transfer; a further one ends it with the 3xx reply.
    static constexpr int32_t kMaxRedirects = 10;

    // Creates the client when there is none; clears the shutting-down flag.
    static void Initialize();
    // Sets the shutting-down flag (running transfers abort at their next
    // progress call), waits until no request is outstanding, then destroys
    // the client.
    static void Shutdown();
    static HttpClient* Get() { return sClient.load(); }
    static bool IsShuttingDown() { return sShuttingDown.load(); }
    // True when a transfer may start: a client exists and it is not shutting down.
    static bool IsAvailable() { return Get() && !IsShuttingDown(); }

    // The outstanding-request count, which Shutdown waits for: asynchronous
    // requests and script waits from start to end, and every download,
    // upload and HttpFetchString for the length of the call.
    static void BeginRequest() { sOutstanding.fetch_add(1); }
    static void EndRequest() { sOutstanding.fetch_sub(1); }
    static int32_t GetOutstandingCount() { return sOutstanding.load(); }

    // The certificate authorities TLS peers are verified against: a PEM file,
    // or empty for the system's store (the default, also when the variable
    // QUORVANE_CA_FILE is unset). Verification itself is never turned off.
    // Test double's entry: the engine never calls this; tests point it at their own authority.
    static void SetCAFile(const String& path);
    static String GetCAFile();

    // The most bytes a text reply may hold, and a download of unknown size
    // may write (a download of known size stops at that size). A reply
    // that passes it ends the transfer as "FetchString Reply Too Large" or
    // "Download Too Large", and such a download's file is removed. The
    // default fits the largest answer of the services, a bulk-resource
    // answer carrying several whole documents; 0 restores it.
    static constexpr uint64_t kDefaultReplyLimit = uint64_t(128) << 20;
    // Test double's entry: the engine never calls this; tests lower the limit through it.
    static void SetReplyLimit(uint64_t bytes);
    static uint64_t GetReplyLimit();

    // A text request's stall limit, also when it has no time-out: a peer
    // that sends less than 5 bytes a second for this many seconds ends the
    // request rather than hold its thread for ever (a shorter time-out is
    // the limit instead). 0 restores the default.
    static constexpr int32_t kDefaultTextStallSeconds = 5;
    // Test double's entry: the engine never calls this; tests shorten the stall through it.
    static void SetTextStallSeconds(int32_t seconds);
    static int32_t GetTextStallSeconds();

    // Test double's entry: every option the client sets on an easy handle, in order
    // (functions and data pointers as 1 when set, 0 when null; texts in `text`).
    using OptionRecorder = void (*)(void* user, int32_t option, long value, const char* text);
    // Test double's entry: the engine never calls this; tests inject a recorder of the handle options.
    static void SetOptionRecorder(OptionRecorder recorder, void* user);

    // The body of a request is sent when not empty; a time-out of 0 sets no
    // overall or connect limit, but a peer that sends less than 5 bytes a
    // second for the stall limit still ends the request. A request with a body
    // follows redirects only within the first URL's scheme, host and port:
    // a redirect elsewhere that would carry the body is the final reply.
    bool FetchString(const String& url, HttpMethod method, const String& body, int32_t timeoutSeconds,
                     const HttpHeaderMap& headers, HttpResponse& response);
    bool DownloadToResource(const String& url, Ptr<ResourceConcreteLocation>& location, const String& name,
                            uint64_t expectedSize, HttpHeaderMap& headers, HttpResponse& response,
                            HttpProgressCallback progress, void* user);
    bool UploadFromResource(const String& url, Ptr<ResourceConcreteLocation>& location, const String& name,
                            uint64_t size, HttpHeaderMap& headers, HttpResponse& response,
                            HttpProgressCallback progress, void* user);

    // Easy handles the pool holds, and those of them in use (tests).
    // Test double's entry: the engine never calls this; tests read the handle pool through it.
    int32_t GetHandleCount();
    // Test double's entry: the engine never calls this; tests read the handle pool through it.
    int32_t GetHandlesInUse();

    // OpenSSL's locking callback over the lock array (a no-op hook on
    // OpenSSL 3, which locks itself).
    // Specified with no engine user named.
    static void LockCallback(int mode, int n, const char* file, int line);

private:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    void* AcquireHandle();
    void* NewHandle();
    // The handle for a transfer's next hop: the same one reset, or a new one
    // in its place where libcurl cannot reuse a handle safely; null when none
    // could be made.
    void* RenewHandle(void* handle);
    void ReleaseHandle(void* handle, bool discard);
    // The timings, status codes, size and speed of the finished transfer on
    // the handle; size and speed are the download's for GET (1), else the
    // upload's. A value libcurl cannot give is -1.
    static void ReadTransferInfo(HttpResponse& response, int32_t kind, void* handle);

    static std::atomic<HttpClient*> sClient;
    static std::atomic<bool> sShuttingDown;
    static std::atomic<int32_t> sOutstanding;

    os::CriticalSection mLock{kLockSpinCount};
    Map<void*, bool> mHandles;  // easy handle -> in use
};

// A download kept for resuming stays under its final name, with a marker
// resource beside it (the name followed by kPartialDownloadSuffix, empty)
// written before the transfer writes its first byte and removed only once
// the whole file is in (its expected size reached, or the transfer ended
// well when no size is known). A killed or cut transfer leaves the marker:
// whatever reads downloaded files asks IsPartialDownload first.
inline constexpr const char* kPartialDownloadSuffix = ".qvpart";
String HttpPartialMarkerName(const String& name);
// True when the marker of `name` is in the location (the file, if there is
// one, is not whole).
// Test double's entry: the engine never calls this; tests read the download marker through it.
bool HttpIsPartialDownload(ResourceConcreteLocation* location, const String& name);
// True when `name` is a marker; `of` receives the name it marks.
// Test double's entry: the engine never calls this; tests read the download marker through it.
bool HttpIsPartialMarkerName(const String& name, String* of = nullptr);

// Adds "Content-Type" and "Accept" = "application/json" where absent.
void HttpApplyDefaultHeaders(HttpHeaderMap& headers);
// The "ETag" header trimmed, without its enclosing double quotes; empty when absent.
String HttpGetETag(const HttpResponse& response);
// FetchString with the default headers applied; false (response untouched)
// without a client or while it shuts down.
// Specified with no engine user named.
bool HttpFetchString(const String& url, HttpMethod method, const String& body, int32_t timeoutSeconds,
                     HttpHeaderMap& headers, HttpResponse& response);
// The location is taken over and released before the call returns. False
// with the response untouched without a client or while it shuts down.
bool HttpDownloadResource(const String& url, Ptr<ResourceConcreteLocation> location, const String& name,
                          uint64_t expectedSize, HttpHeaderMap& headers, HttpResponse& response,
                          HttpProgressCallback progress = nullptr, void* user = nullptr);
bool HttpUploadResource(const String& url, Ptr<ResourceConcreteLocation> location, const String& name,
                        uint64_t size, HttpHeaderMap& headers, HttpResponse& response,
                        HttpProgressCallback progress = nullptr, void* user = nullptr);
