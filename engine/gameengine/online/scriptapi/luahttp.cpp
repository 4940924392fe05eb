// The HTTP request, JSON and network document script functions. Requests go
// out fire-and-forget (the answer to a callback name on the queued-call list)
// or with the calling script thread waiting for it; the shared "X-QVG-"
// service headers, the account token among them, go only to https URLs on
// the services' host and port. Documents are exchanged with the bulk
// resource service through the network resource manager.
#include <lua.h>

#include <atomic>
#include <memory>

#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/log/log.h"
#include "gameengine/core/handles/mtqueuedaction.h"
#include "gameengine/core/handles/weakpointer.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/online/http/httprequest.h"
#include "gameengine/online/scriptapi/luanetwork.h"
#include "gameengine/online/services/networkapi.h"
#include "gameengine/online/services/networkresourcemanager.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/script/runtime/values/httpjson.h"
#include "gameengine/script/runtime/queuedluacall.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "gameengine/script/runtime/threads/scriptthread.h"

namespace {

constexpr int32_t kHttpDefaultTimeout = 30;

// Where a request function finds its arguments (0: not passed).
struct HttpLayout {
    HttpMethod mMethod;
    int mUrl;
    int mCallback;
    int mTimeout;
    int mBody;
    int mHeaders;
    int mServiceHeaders;
};

struct HttpCall {
    String mURL;
    String mCallback;
    String mBody;
    int32_t mTimeout = kHttpDefaultTimeout;
    HttpHeaderMap mHeaders;
};

// Reads the request and clears the stack; false (nothing to send) without
// arguments.
bool HttpRequestFromStack(ScriptCallFrame& frame, const HttpLayout& layout, HttpCall& call) {
    lua_State* L = frame.GetState();
    if (frame.ArgCount() < layout.mUrl) {
        frame.Clear();
        return false;
    }
    call.mURL = frame.GetString(layout.mUrl);
    if (layout.mTimeout && frame.Has(layout.mTimeout)) call.mTimeout = frame.GetInteger(layout.mTimeout);
    if (call.mTimeout < 0) call.mTimeout = 0;
    if (layout.mCallback && frame.Has(layout.mCallback)) call.mCallback = frame.GetString(layout.mCallback);
    if (layout.mBody && frame.Has(layout.mBody)) call.mBody = frame.GetString(layout.mBody);
    if (layout.mHeaders && frame.Has(layout.mHeaders) && lua_istable(L, layout.mHeaders)) {
        lua_pushnil(L);
        while (lua_next(L, layout.mHeaders) != 0) {
            call.mHeaders[LuaNetwork::ValueText(L, -2)] = LuaNetwork::ValueText(L, -1);
            lua_pop(L, 1);
        }
    }
    // The flag is its mere presence; the headers go only to the services.
    if (layout.mServiceHeaders && frame.Has(layout.mServiceHeaders) && NetworkAPI::IsServicesURL(call.mURL)) {
        HttpHeaderMap service;
        NetworkAPI::AddRequestHeaders(service);
        for (const auto& [name, value] : service)
            call.mHeaders[name] = value;
    }
    frame.Clear();
    return true;
}

int HttpAsync(lua_State* L, const HttpLayout& layout) {
    ScriptCallFrame frame(L);
    HttpCall call;
    if (!HttpRequestFromStack(frame, layout, call)) return frame.Results();
    HttpRequest* request = HttpRequest::Setup(call.mURL, call.mCallback, nullptr, nullptr, layout.mMethod,
                                              call.mBody, call.mTimeout, &call.mHeaders);
    HttpRequest::Queue(request);
    return frame.Results();
}

int HttpWait(lua_State* L, const HttpLayout& layout) {
    ScriptCallFrame frame(L);
    HttpCall call;
    const bool any = HttpRequestFromStack(frame, layout, call);
    // Only a script thread can wait; the main state gets nil at once.
    if (!any || !ScriptThread::GetFromState(L)) {
        lua_pushnil(L);
        return frame.Results();
    }
    auto* handler =
        new HttpGetSleepHandler(call.mURL, layout.mMethod, call.mBody, call.mTimeout, &call.mHeaders);
    handler->Start();
    ScriptSleepHandler* waiting = handler;
    ScriptThread::SetSleepHandler(L, waiting);
    return frame.Yield();
}

constexpr HttpLayout kGetAsync{eHttpMethod_Get, 1, 2, 3, 0, 4, 5};
constexpr HttpLayout kPostAsync{eHttpMethod_Post, 1, 2, 3, 4, 5, 6};
constexpr HttpLayout kDeleteAsync{eHttpMethod_Delete, 1, 2, 3, 4, 5, 6};
constexpr HttpLayout kGetWait{eHttpMethod_Get, 1, 0, 2, 0, 3, 4};
constexpr HttpLayout kPostWait{eHttpMethod_Post, 1, 0, 3, 2, 4, 5};
constexpr HttpLayout kDeleteWait{eHttpMethod_Delete, 1, 0, 3, 2, 4, 5};
constexpr HttpLayout kSignedGetAsync{eHttpMethod_Get, 1, 2, 3, 0, 0, 0};
constexpr HttpLayout kSignedPostAsync{eHttpMethod_Post, 1, 2, 3, 4, 0, 0};
constexpr HttpLayout kSignedGetWait{eHttpMethod_Get, 1, 0, 2, 0, 0, 0};
constexpr HttpLayout kSignedPostWait{eHttpMethod_Post, 1, 0, 3, 2, 0, 0};

int luaHttpGetAsync(lua_State* L) { return HttpAsync(L, kGetAsync); }
int luaHttpPostAsync(lua_State* L) { return HttpAsync(L, kPostAsync); }
int luaHttpDeleteAsync(lua_State* L) { return HttpAsync(L, kDeleteAsync); }
int luaHttpGetAndWait(lua_State* L) { return HttpWait(L, kGetWait); }
int luaHttpPostAndWait(lua_State* L) { return HttpWait(L, kPostWait); }
int luaHttpDeleteAndWait(lua_State* L) { return HttpWait(L, kDeleteWait); }
int luaHttpSignedGetAsync(lua_State* L) { return HttpAsync(L, kSignedGetAsync); }
int luaHttpSignedPostAsync(lua_State* L) { return HttpAsync(L, kSignedPostAsync); }
int luaHttpSignedGetAndWait(lua_State* L) { return HttpWait(L, kSignedGetWait); }
int luaHttpSignedPostAndWait(lua_State* L) { return HttpWait(L, kSignedPostWait); }

int luaHttpParseJson(lua_State* L) {
    ScriptCallFrame frame(L);
    const String text = frame.GetString(1);
    frame.Clear();
    if (text.empty()) {
        lua_pushnil(L);
        return frame.Results();
    }
    HttpJson reader(L);
    if (!reader.ParseToLua(text)) {
        lua_settop(L, 0);
        lua_pushnil(L);
    }
    return frame.Results();
}

int luaHttpToJson(lua_State* L) {
    HttpJson writer;
    if (lua_gettop(L) < 1) lua_pushnil(L);
    const String text = writer.ToJson(L, 1);
    lua_settop(L, 0);
    lua_pushlstring(L, text.c_str(), text.size());
    return 1;
}

// ---- network documents ----------------------------------------------------------------

NetworkResourceManager* HttpDocuments() { return NetworkResourceManager::Get(); }

int luaUploadCachedObjectToServer(lua_State* L) {
    ScriptCallFrame frame(L);
    HandleBase handle = ScriptManager::GetUntypedResourceHandle(L, 1);
    const String name = frame.GetString(2);
    const bool defer = frame.Has(3) && frame.GetBoolean(3);
    frame.Clear();
    NetworkResourceManager* documents = HttpDocuments();
    if (documents && !handle.IsEmpty()) {
        handle.GetObjectInfo()->EnsureIsLoaded();
        if (handle.GetObjectInfo()->GetLoadedObject())
            documents->UploadCachedObject(handle, name, defer, eNetworkService_BulkResource, nullptr,
                                          nullptr);
    }
    return frame.Results();
}

int luaUploadPendingObjectsToServer(lua_State* L) {
    ScriptCallFrame frame(L);
    frame.Clear();
    if (NetworkResourceManager* documents = HttpDocuments())
        documents->UploadPendingObjects(nullptr, nullptr);
    return frame.Results();
}

int luaSerializeDownloadedObject(lua_State* L) {
    ScriptCallFrame frame(L);
    HandleBase handle = ScriptManager::GetUntypedResourceHandle(L, 1);
    const String name = frame.GetString(2);
    frame.Clear();
    NetworkResourceManager* documents = HttpDocuments();
    if (documents && !handle.IsEmpty()) documents->SerializeDownloadedObject(handle, name, true);
    return frame.Results();
}

bool HttpSaveAsPropertySet(const String& name, const String& addressText) {
    const ResourceAddress address(addressText);
    NetworkResourceManager* documents = HttpDocuments();
    if (address.IsEmpty() || address.GetKind() == eResourceAddress_Locator) return false;
    if (!documents || !documents->HasResource(name, false)) return false;
    {
        HandleBase cached;
        ObjCacheMgr::FindCachedObject(cached, address);
        if (HandleObjectInfo* info = cached.GetObjectInfo()) {
            if (info->GetLoadedObject()) ObjCacheMgr::UnloadObject(info);
            ObjCacheMgr::FlushObject(cached);
        }
    }
    // The resource name is the text after the location part.
    const size_t cut = addressText.find_last_of("/\\>");
    const String resource = cut == String::npos ? addressText : String(addressText, cut + 1);
    Ptr<ResourceConcreteLocation> location;
    if (address.GetKind() != eResourceAddress_Cache) {
        const ResourceAddress& where = address.GetLocationAddress();
        location = ResourceConcreteLocation::FindByAddress(where);
        if (!location && !where.IsEmpty()) location = ResourceConcreteLocation::Find(where.GetNameSymbol());
        if (!location && cut != String::npos)
            location = ResourceConcreteLocation::Find(Symbol(String(addressText, 0, cut + 1)));
        if (!location) return false;
    }
    auto* set = new PropertySet();
    if (!documents->SaveDownloadedAsPropertySet(set, name, true)) {
        delete set;
        return false;
    }
    // A concrete location's file is made first: the cache entry then takes
    // the address inside the location that holds it.
    ResourceAddress target = address;
    if (location) {
        Ptr<DataStream> stream = ResourceConcreteLocation::OpenResource(location.get(), resource, 2);
        if (!stream) {
            delete set;
            return false;
        }
        stream.Clear();
        const ResourceAddress located = location->LocateAddress(Symbol(resource));
        if (!located.IsEmpty()) target = located;
    }
    Handle<PropertySet> handle;
    ObjCacheMgr::AddCachedObject(handle, target, set, GetMetaClassDescription<PropertySet>());
    HandleObjectInfo* info = handle.GetObjectInfo();
    if (!info || info->GetLoadedObject() != set) {
        // The cache kept another object at the address.
        delete set;
        return false;
    }
    info->SetFlags(HandleObjectInfo::eLoaded);
    if (!location) {
        info->SetPersistent(true);
        return true;
    }
    return handle.SaveObject();
}

int luaSaveDownloadedDocumentAsPropertySet(lua_State* L) {
    ScriptCallFrame frame(L);
    const String name = frame.GetString(1);
    const String address = frame.GetString(2);
    frame.Clear();
    lua_pushboolean(L, HttpSaveAsPropertySet(name, address) ? 1 : 0);
    return frame.Results();
}

int luaDownloadDocumentRetrieve(lua_State* L) {
    ScriptCallFrame frame(L);
    const String name = frame.GetString(1);
    frame.Clear();
    String text;
    NetworkResourceManager* documents = HttpDocuments();
    if (documents && documents->RetrieveDownloadedText(text, name, true))
        lua_pushlstring(L, text.c_str(), text.size());
    else
        lua_pushnil(L);
    return frame.Results();
}

// name(true) or name(false, error); the heap copy of the name is freed here.
void DownloadDocumentsCallback(const NetworkResourceSet&, const String& error, void* user) {
    auto* name = static_cast<String*>(user);
    if (!name) return;
    auto* call = new LuaCallback(*name);
    const bool ok = error.empty();
    call->AddArgument(&ok, GetMetaClassDescription<bool>());
    if (!ok) call->AddArgument(&error, GetMetaClassDescription<String>());
    ScriptManager::QueueCall(call);
    delete name;
}

int luaDownloadDocumentsFromServer(lua_State* L) {
    ScriptCallFrame frame(L);
    const String callback = frame.GetString(1);
    Set<String> names;
    if (frame.ArgCount() > 1 && lua_istable(L, 2)) {
        lua_pushnil(L);
        while (lua_next(L, 2) != 0) {
            names.insert(LuaNetwork::ValueText(L, -1));
            lua_pop(L, 1);
        }
    }
    frame.Clear();
    NetworkResourceManager* documents = HttpDocuments();
    if (!documents) return frame.Results();
    if (callback.empty())
        documents->DownloadDocuments(&names, eNetworkService_BulkResource, nullptr, nullptr);
    else
        documents->DownloadDocuments(&names, eNetworkService_BulkResource, &DownloadDocumentsCallback,
                                     new String(callback));
    return frame.Results();
}

// The waiting upload: the thread, and whether the manager settled the upload.
struct UploadWaiter {
    WeakPtr<ScriptThread> mThread;
    std::atomic<bool> mbSettled{false};
};

// On the main thread: wakes the thread with (true, nil) or (false, error).
class UploadWakeAction final : public MTQueuedAction {
public:
    int32_t Execute() override {
        ScriptThread* thread = mpWaiter->mThread.Get();
        lua_State* L = ScriptManager::GetState();
        if (!thread || !L) return 0;
        lua_pushboolean(L, mError.empty() ? 1 : 0);
        if (mError.empty())
            lua_pushnil(L);
        else
            lua_pushlstring(L, mError.c_str(), mError.size());
        thread->Wake(L, 2);
        return 0;
    }
    std::shared_ptr<UploadWaiter> mpWaiter;
    String mError;
};

void NetworkResourceUploadCallback(NetworkResourceInfo*, const String& result, void* user) {
    auto* box = static_cast<std::shared_ptr<UploadWaiter>*>(user);
    Ptr<UploadWakeAction> action(new UploadWakeAction());
    action->mpWaiter = *box;
    action->mError = result;
    (*box)->mbSettled.store(true);
    delete box;
    MTQueuedActionQueue::GetMainQueue().Enqueue(Ptr<MTQueuedAction>(action.get()));
}

int luaNetworkResourceUploadJSON(lua_State* L) {
    ScriptCallFrame frame(L);
    const String name = frame.GetString(1);
    const String json = frame.GetString(2);
    const bool wait = frame.ArgCount() >= 3 && frame.GetBoolean(3);
    frame.Clear();
    NetworkResourceManager* documents = HttpDocuments();
    if (json.empty() || !documents) return frame.Results();
    ScriptThread* thread = wait ? ScriptThread::GetFromState(L) : nullptr;
    if (!thread) {
        // No thread to hold (or no wait asked): the document joins the queue.
        documents->UploadText(json, name, true, eNetworkService_BulkResource, nullptr, nullptr);
        return frame.Results();
    }
    auto waiter = std::make_shared<UploadWaiter>();
    waiter->mThread = thread;
    auto* box = new std::shared_ptr<UploadWaiter>(waiter);
    if (!documents->UploadText(json, name, false, eNetworkService_BulkResource,
                               &NetworkResourceUploadCallback, box) &&
        !waiter->mbSettled.load()) {
        // Refused before it was registered: nothing will settle it.
        delete box;
        return frame.Results();
    }
    thread->SetWaiting();
    return frame.Yield();
}

constexpr ScriptFunctionBinding kHttpBindings[] = {
    {"HttpGetLastError", &ScriptAnswerEmptyString},
    {"HttpGetAsync", &luaHttpGetAsync},
    {"HttpPostAsync", &luaHttpPostAsync},
    {"HttpDeleteAsync", &luaHttpDeleteAsync},
    {"HttpGetAndWait", &luaHttpGetAndWait},
    {"HttpPostAndWait", &luaHttpPostAndWait},
    {"HttpDeleteAndWait", &luaHttpDeleteAndWait},
    {"HttpSignedGetAsync", &luaHttpSignedGetAsync},
    {"HttpSignedPostAsync", &luaHttpSignedPostAsync},
    {"HttpSignedGetAndWait", &luaHttpSignedGetAndWait},
    {"HttpSignedPostAndWait", &luaHttpSignedPostAndWait},
    {"HttpParseJson", &luaHttpParseJson},
    {"HttpToJson", &luaHttpToJson},
    {"GetQuorvaneApplicationID", &ScriptAnswerEmptyString},
    {"UploadCachedObjectToServer", &luaUploadCachedObjectToServer},
    {"UploadPendingObjectsToServer", &luaUploadPendingObjectsToServer},
    {"SerializeDownloadedObject", &luaSerializeDownloadedObject},
    {"SaveDownloadedDocumentAsPropertySet", &luaSaveDownloadedDocumentAsPropertySet},
    {"DownloadDocumentRetrieve", &luaDownloadDocumentRetrieve},
    {"DownloadDocumentsFromServer", &luaDownloadDocumentsFromServer},
    {"NetworkResourceUploadJSON", &luaNetworkResourceUploadJSON},
};

}  // namespace

namespace LuaHttp {

void BindScriptFunctions() { LuaBindScriptFunctions(kHttpBindings, "online"); }

}  // namespace LuaHttp
