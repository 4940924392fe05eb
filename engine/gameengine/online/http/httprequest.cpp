// Asynchronous HTTP requests and the HTTP sleep handler.
#include "gameengine/online/http/httprequest.h"

#include <lua.h>

#include <utility>

#include "gameengine/core/jobs/threadpool.h"
#include "gameengine/core/log/log.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/online/http/networkdocumentlist.h"
#include "gameengine/script/runtime/queuedluacall.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace {

// Both kinds of request, the fire-and-forget HttpRequest and the script wait, queue their blocking
// transfer on this pool, so a slow peer holds one of its threads and not the caller's.
constexpr int32_t kRequestPool = 0;

}  // namespace

HttpRequestPart::HttpRequestPart(const String& url, HttpMethod method, const String& body,
                                 int32_t timeoutSeconds, const HttpHeaderMap* headers)
    : mURL(url), mMethod(method), mBody(body), mTimeoutSeconds(timeoutSeconds) {
    // A null map is allowed. The entries are copied because the transfer runs later on another
    // thread, and Perform adds the default headers to this copy only.
    if (!url.empty() && headers) {
        for (const auto& [name, value] : *headers)
            mHeaders[name] = value;
    }
}

bool HttpRequestPart::Perform() {
    HttpApplyDefaultHeaders(mHeaders);
    // Setup and Start have counted the request before this runs, and Shutdown waits for that count
    // before it destroys the client, so the pointer stays valid through the transfer.
    if (!HttpClient::IsAvailable()) return false;
    return HttpClient::Get()->FetchString(mURL, mMethod, mBody, mTimeoutSeconds, mHeaders, mResponse);
}

void HttpRequestPart::UnpackItemResponse() {
    const String key = NetworkDocumentList::GetItemKey(mResponse.mHeaders);
    // Without an item key the reply is an ordinary one and its body stays as received.
    if (key.empty()) return;
    int32_t count = 0;
    String first;
    const String error = NetworkDocumentList::ReadFirstItem(mResponse.mBody, key, count, first);
    if (!error.empty())
        mResponse.mError = error;
    else if (count > 0)
        mResponse.mBody = first;
    else
        mResponse.mError = "Parse Error";
}

// ---- HttpRequest ----------------------------------------------------------------

HttpRequest* HttpRequest::Setup(const String& url, const String& callbackName, Callback callback, void* user,
                                HttpMethod method, const String& body, int32_t timeoutSeconds,
                                const HttpHeaderMap* headers) {
    auto* request = new HttpRequest(url, method, body, timeoutSeconds, headers);
    request->mpCallback = callback;
    request->mCallbackName = callbackName;
    request->mpUserData = user;
    // The destructor ends this count, so each path that deletes the request, a failed Queue
    // included, ends it exactly once.
    HttpClient::BeginRequest();
    return request;
}

HttpRequest::~HttpRequest() { HttpClient::EndRequest(); }

bool HttpRequest::Queue(HttpRequest* request) {
    if (!request) return false;
    ThreadPool* pool = ThreadPool::Get(kRequestPool);
    // After a successful queue the job may already have run and deleted the request, so it must
    // not be touched from here on.
    if (pool && pool->QueueWorkItem(&HttpRequest::RunJob, request)) return true;
    delete request;
    return false;
}

void HttpRequest::RunJob(void* user) {
    auto* request = static_cast<HttpRequest*>(user);
    request->Perform();
    // The callback runs after a failed transfer too, and before the unpacking, so it sees a bulk
    // reply still whole.
    if (request->mpCallback) request->mpCallback(request, request->mpUserData);
    if (!request->mCallbackName.empty()) {
        request->UnpackItemResponse();
        auto* call = new LuaCallback(request->mCallbackName);
        // The body is handed over, not copied: the request goes below, and a
        // reply of many megabytes is held once. Without even the argument's
        // block the function is called with nothing, as a failed wait
        // resumes with nil.
        String& body = request->mResponse.mBody;
        // Read before the move, which may leave the string empty; the log line needs the original
        // size.
        const size_t bytes = body.size();
        if (!call->AddArgument(std::move(body)))
            EngineLog("HttpRequest", "no memory to hand a reply of %zu bytes to %s; it is called without it", bytes,
                      request->mCallbackName.c_str());
        ScriptManager::QueueCall(call);
    }
    // Deleted last: this ends the outstanding count, so Shutdown cannot finish while the callback
    // runs or the script call is being queued.
    delete request;
}

// ---- HttpGetSleepHandler --------------------------------------------------------

HttpGetSleepHandler::HttpGetSleepHandler(const String& url, HttpMethod method, const String& body,
                                         int32_t timeoutSeconds, const HttpHeaderMap* headers)
    : ScriptSleepHandlerThreaded(kRequestPool), mRequest(url, method, body, timeoutSeconds, headers) {}

bool HttpGetSleepHandler::Start() {
    // Counted before queuing, since Run may finish and end the count before Start returns.
    HttpClient::BeginRequest();
    if (ScriptSleepHandlerThreaded::Start()) return true;
    // No work will signal the wait: it ends now, with nothing received.
    HttpClient::EndRequest();
    mbDone = true;
    return false;
}

void HttpGetSleepHandler::Run() {
    mRequest.Perform();
    HttpClient::EndRequest();
}

void HttpGetSleepHandler::PushResults(lua_State* L) {
    HttpResponse& response = mRequest.mResponse;
    // An empty body counts as a failure whatever the status: a 204 reply resumes the script with
    // nil, 204 and an empty text.
    if (!response.mError.empty() || response.mBody.empty()) {
        lua_pushnil(L);
        lua_pushinteger(L, response.mStatus);
        lua_pushlstring(L, response.mError.data(), response.mError.size());
        return;
    }
    mRequest.UnpackItemResponse();
    lua_pushlstring(L, response.mBody.data(), response.mBody.size());
}
