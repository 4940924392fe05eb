// HttpRequest and HttpGetSleepHandler: text requests run off the main thread
// as work items of thread pool 0, handing their answer to a native callback
// and a named script function, or to the script thread that waits on them.
#pragma once

#include <cstdint>

#include "gameengine/core/base/string.h"
#include "gameengine/online/http/httpclient.h"
#include "gameengine/online/http/httpresponse.h"
#include "gameengine/script/runtime/threads/scriptthread.h"

struct lua_State;

// What a request sends and what it received.
struct HttpRequestPart {
    HttpRequestPart(const String& url, HttpMethod method, const String& body, int32_t timeoutSeconds,
                    const HttpHeaderMap* headers);

    // Applies the default headers; false without a transfer (the response as
    // new) without a client or while it shuts down.
    bool Perform();
    // A bulk response (one with an "X-QVG-itemKey" header) is split by the
    // document list: its body becomes the first item ("Parse Error" when it
    // has none, the list's error text when the split fails).
    void UnpackItemResponse();
    // The same unpacking, under the name the document transfers use.
    // Specified with no engine user named.
    void ExtractBulkItem() { UnpackItemResponse(); }

    String mURL;
    HttpMethod mMethod;
    String mBody;
    HttpHeaderMap mHeaders;
    int32_t mTimeoutSeconds;
    HttpResponse mResponse;
};

// A fire-and-forget request. Made by Setup (one outstanding request of the
// client from then on), queued by Queue, run and deleted on a pool thread.
class HttpRequest : public HttpRequestPart {
public:
    // Runs on the pool thread; the request is deleted soon after, so the
    // callback copies what it keeps.
    using Callback = void (*)(HttpRequest* request, void* user);

    static HttpRequest* Setup(const String& url, const String& callbackName, Callback callback, void* user,
                              HttpMethod method, const String& body, int32_t timeoutSeconds,
                              const HttpHeaderMap* headers);
    // Queues the request's job (RunJob) on thread pool 0; when that fails the
    // request is deleted (its outstanding count ended) and false returned.
    static bool Queue(HttpRequest* request);
    // The job: transfer, callback, the named script function queued with the
    // body (empty on failure; handed over, not copied) after
    // UnpackItemResponse, then the request deleted.
    static void RunJob(void* request);

    ~HttpRequest();

    Callback mpCallback = nullptr;
    String mCallbackName;
    void* mpUserData = nullptr;

private:
    HttpRequest(const String& url, HttpMethod method, const String& body, int32_t timeoutSeconds,
                const HttpHeaderMap* headers)
        : HttpRequestPart(url, method, body, timeoutSeconds, headers) {}
};

// A script thread's wait on a text request: the transfer runs on thread
// pool 0 and its outcome comes back as the wait's results: the body, or nil,
// the status and the error text.
class HttpGetSleepHandler final : public ScriptSleepHandlerThreaded {
public:
    HttpGetSleepHandler(const String& url, HttpMethod method, const String& body, int32_t timeoutSeconds,
                        const HttpHeaderMap* headers);

    // Counts one outstanding request and queues the work. When the pool takes
    // no work the handler is done at once (nil, -1, "").
    bool Start();
    void Run() override;
    void PushResults(lua_State* L) override;

    HttpRequestPart mRequest;
};
