// Resource script functions of list 19: loading now and ahead of need and
// waiting for it, unloading and keeping resources, reverting, the preload
// batch and low-quality switch; creating, copying, deleting, saving and
// naming resources; listing what the locations hold.
#include <lauxlib.h>
#include <lua.h>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/core/shared/sharedconstants.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/containers/set.h"
#include "gameengine/resource/loading/asyncloadmanager.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/script/framer/resourceframer.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/functions/scriptfunctionlist.h"
#include "gameengine/script/stubs/scriptfunctionstubs.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "gameengine/script/runtime/threads/scriptthread.h"
#include "gameengine/stream/blowfish.h"

// Exposes resource loading, creation, copying, saving and listing to Lua, one C function per
// script name. A function reads its arguments through a ScriptCallFrame, clears the frame, does
// its work through the handle, cache or location classes, then pushes its answer and returns the
// frame's result count. Arguments therefore have to be copied into locals before the clear. The
// waiting calls differ in their ending: they give the running script thread a sleep handler and
// yield. One table maps the script names to the functions, and the link function at the end hands
// it to the script function list.
QV_DECLARE_SCRIPT_FUNCTION_REST_STUBS(Resources);

namespace {

// What a script thread waits on while a resource loads ahead of need: done
// once the record has no load request attached any more.
class LuaResourceWaitHandler final : public ScriptSleepHandler {
public:
    // The handle is stored by value because the caller's own handle is a local of the Lua
    // function, gone once that function has yielded.
    explicit LuaResourceWaitHandler(const HandleBase& handle) : mHandle(handle) {}

    // Reports through mbDone, not through a return value. A missing record also counts as done, so
    // a thread cannot sleep on something that has no request to finish. Done says nothing of
    // success: a load that failed and dropped its request ends the wait too.
    void IsDone() override {
        const HandleObjectInfo* info = mHandle.GetObjectInfo();
        if (!info || !info->HasAsyncRequest()) mbDone = true;
    }
    // Ending the wait leaves the load request itself alone.
    void Abort() override { mbDone = true; }
    // The yielded call resumes with no values, so a script has to ask separately whether the
    // resource is loaded.
    void PushResults(lua_State*) override {}

private:
    HandleBase mHandle;
};

// Passes the length explicitly, so text with embedded zero bytes arrives whole. Lua makes its own
// copy, and the string may die afterwards.
void PushText(lua_State* L, const String& text) { lua_pushlstring(L, text.data(), text.size()); }

// Both the null handle and the shared empty record mean that the argument
// names no resource.
bool NamesResource(const HandleBase& handle) { return !handle.IsEmpty(); }

// The request of LoadAsync and LoadAsyncAndWait: a job priority class, a
// start delay, a deadline (nil keeps none) and the load priority, each read
// only when the call gives that many arguments.
AsyncLoadRequest ReadLoadRequest(const ScriptCallFrame& frame, Symbol name) {
    // Must run before the frame is cleared, since it counts the arguments and tests stack position
    // 4 directly. Fields whose argument is absent keep the defaults of AsyncLoadRequest, apart
    // from the priority and category set here.
    AsyncLoadRequest request;
    request.mPriority = 0;
    request.mCategory = name;
    lua_State* L = frame.GetState();
    const int count = frame.ArgCount();
    if (count >= 2) {
        // Any integer is reduced to its sign: -7 becomes -1, 0 stays 0 and 12 becomes 1.
        const int32_t priority = frame.GetInteger(2);
        request.mPriority = priority < 0 ? -1 : (priority > 0 ? 1 : 0);
    }
    if (count >= 3) request.mStartOffset = frame.GetNumber(3);
    // The explicit nil test lets a script skip the deadline and still pass a fifth argument.
    if (count >= 4 && !lua_isnil(L, 4)) request.mDeadline = frame.GetNumber(4);
    if (count >= 5) request.mFrames = frame.GetInteger(5);
    return request;
}

// Makes the calling script thread wait while the record loads ahead of need.
// Where no script thread runs nothing can wait: the call returns at once.
int WaitWhileLoading(ScriptCallFrame& frame, const HandleBase& handle) {
    // The record is used without a null check, so callers test NamesResource first. A resource
    // whose request is already finished, or that never got one, returns at once instead of
    // yielding.
    lua_State* L = frame.GetState();
    ScriptThread* thread = ScriptThread::GetFromState(L);
    if (!thread || !handle.GetObjectInfo()->HasAsyncRequest()) return frame.Results();
    // The handler is handed to the thread and not deleted here. It has to be in place before the
    // yield, as it is what tells when the thread may go on.
    LuaResourceWaitHandler* handler = new LuaResourceWaitHandler(handle);
    thread->SetResourceWaitHandler(handler);
    return frame.Yield();
}

// The record's object, loaded now when it is not (null when it cannot be).
void* EnsureLoaded(const HandleBase& handle) {
    // The pointer may be null at this point; it is used only after the check below has ruled that
    // out. The result is the object itself, so callers can use it as a test for a successful load.
    HandleObjectInfo* info = handle.GetObjectInfo();
    if (!NamesResource(handle)) return nullptr;
    info->EnsureIsLoaded();
    return info->GetLoadedObject();
}

// Accepts any handle, including one without a record. What counts is whether an object is present
// now, so a failed load reaches the script as nil, not as an error.
int PushLoaded(ScriptCallFrame& frame, const HandleBase& handle) {
    if (handle.GetObjectInfo() && handle.GetObjectInfo()->GetLoadedObject())
        ScriptManager::PushHandleObjectInfo(frame.GetState(), handle.GetObjectInfo());
    else
        lua_pushnil(frame.GetState());
    return frame.Results();
}

// Pushes an array of the names in their set's order.
template <class T, class Push>
void PushArray(lua_State* L, const Set<T>& values, Push push) {
    // The size is a preallocation for the array part. The finished table stays on top of the stack
    // as the function's result.
    lua_createtable(L, int(values.size()), 0);
    int index = 0;
    for (const T& value : values) {
        // The callback must push exactly one value: the table is then at -2, and lua_rawseti pops
        // the value again. The index is raised before use because Lua arrays start at 1, so two
        // names land in slots 1 and 2.
        push(value);
        lua_rawseti(L, -2, ++index);
    }
}
void PushNames(lua_State* L, const Set<String>& names) {
    PushArray(L, names, [L](const String& name) { PushText(L, name); });
}
void PushSymbols(lua_State* L, const Set<Symbol>& symbols) {
    PushArray(L, symbols, [L](Symbol symbol) { ScriptManager::PushSymbol(L, symbol); });
}

// ---- loading and waiting ---------------------------------------------------------

int luaLoadAsync(lua_State* L) {
    ScriptCallFrame frame(L);
    const HandleBase handle = ScriptManager::GetUntypedResourceHandle(L, 1);
    const AsyncLoadRequest request = ReadLoadRequest(frame, Symbol("Lua Async"));
    frame.Clear();
    // An argument that names no resource is skipped silently, and the script gets no value back in
    // either case.
    if (NamesResource(handle)) AsyncLoadManager::LoadAsync(handle.GetObjectInfo(), request);
    return frame.Results();
}

int luaLoadAsyncAndWait(lua_State* L) {
    ScriptCallFrame frame(L);
    const HandleBase handle = ScriptManager::GetUntypedResourceHandle(L, 1);
    // Differs from LoadAsync in its empty category symbol and in the wait that follows; the
    // arguments are read in the same way.
    const AsyncLoadRequest request = ReadLoadRequest(frame, Symbol());
    frame.Clear();
    if (!NamesResource(handle)) return frame.Results();
    // The request is made before the wait is set up, because WaitWhileLoading looks for a request
    // on the record and returns at once when it finds none.
    AsyncLoadManager::LoadAsync(handle.GetObjectInfo(), request);
    return WaitWhileLoading(frame, handle);
}

// Starts no load of its own. It waits for a request made elsewhere, and returns immediately if
// none is attached.
int luaWaitForResource(lua_State* L) {
    ScriptCallFrame frame(L);
    const HandleBase handle = ScriptManager::GetUntypedResourceHandle(L, 1);
    frame.Clear();
    if (!NamesResource(handle)) return frame.Results();
    return WaitWhileLoading(frame, handle);
}

int lua_LoadAsync(lua_State* L) {
    ScriptCallFrame frame(L);
    const HandleBase handle = ScriptManager::GetUntypedResourceHandle(L, 1);
    AsyncLoadRequest request;
    // Fixed at the lowest of the three priorities that ReadLoadRequest can give. The optional
    // second argument is the start delay, which LoadAsync takes as its third.
    request.mPriority = -1;
    if (frame.Has(2)) request.mStartOffset = frame.GetNumber(2);
    frame.Clear();
    if (NamesResource(handle)) AsyncLoadManager::LoadAsync(handle.GetObjectInfo(), request);
    return frame.Results();
}

int luaLoad(lua_State* L) {
    ScriptCallFrame frame(L);
    const HandleBase handle = ScriptManager::GetUntypedResourceHandle(L, 1);
    frame.Clear();
    // The returned pointer is not needed: PushLoaded looks at the record again and turns a missing
    // object into nil.
    EnsureLoaded(handle);
    return PushLoaded(frame, handle);
}

int luaLoadWithEncryptionKey(lua_State* L) {
    ScriptCallFrame frame(L);
    const HandleBase handle = ScriptManager::GetUntypedResourceHandle(L, 1);
    const String key = frame.Has(2) ? frame.GetString(2) : String();
    frame.Clear();
    // The key matters only for a resource without an object. One that is already loaded is pushed
    // as it stands, whatever key the script passed.
    if (NamesResource(handle) && !handle.GetObjectInfo()->GetLoadedObject()) {
        // Without a key of the script's own, the engine's configured cipher.
        const Ptr<Blowfish> cipher =
            key.empty() ? Blowfish::GetInstance() : Ptr<Blowfish>(new Blowfish(key.c_str()));
        // Load receives the address of a local smart pointer, which is valid until the end of this
        // block.
        handle.GetObjectInfo()->Load(&cipher);
    }
    return PushLoaded(frame, handle);
}

// Preloading is the packages' work; these only tell whether the argument
// gave any handle. The second argument is read and not used.
int luaPreLoad(lua_State* L) {
    ScriptCallFrame frame(L);
    // A weaker test than NamesResource: it asks for a record and does not ask whether that record
    // is the shared empty one.
    const bool any = ScriptManager::GetUntypedResourceHandle(L, 1).GetObjectInfo() != nullptr;
    frame.Clear();
    lua_pushboolean(L, any);
    return frame.Results();
}

int luaResourceAdvancePreloadBatch(lua_State* L) {
    ScriptCallFrame frame(L);
    // Without an argument the batch advances by one.
    const int32_t count = frame.Has(1) ? frame.GetInteger(1) : 1;
    frame.Clear();
    HandleObjectInfo::AdvancePreloadBatch(count);
    return frame.Results();
}

int luaResourceEnableLowQualityPreload(lua_State* L) {
    ScriptCallFrame frame(L);
    const bool enabled = frame.GetBoolean(1);
    frame.Clear();
    // The setter runs only on a real change, so repeating the current value has no effect.
    if (enabled != GetLowQualityPreload()) SetLowQualityPreload(enabled);
    return frame.Results();
}

int luaResourceGetLowQualityPreloadEnabled(lua_State* L) {
    ScriptCallFrame frame(L);
    frame.Clear();
    lua_pushboolean(L, GetLowQualityPreload());
    return frame.Results();
}

int luaResourceIsLoaded(lua_State* L) {
    ScriptCallFrame frame(L);
    // Purely a query: unlike Load or ResourceGetName, it does not bring the resource in.
    const bool loaded = ScriptManager::GetUntypedResourceHandle(L, 1).IsLoaded();
    frame.Clear();
    lua_pushboolean(L, loaded);
    return frame.Results();
}

int luaResourceSetNonPurgable(lua_State* L) {
    ScriptCallFrame frame(L);
    const HandleBase handle = ScriptManager::GetUntypedResourceHandle(L, 1);
    const bool keep = frame.GetBoolean(2);
    frame.Clear();
    // The resource is loaded first, whether the flag is being set or cleared. If it cannot be
    // loaded, the flag stays untouched and the script is not told.
    if (EnsureLoaded(handle)) handle.GetObjectInfo()->SetPersistent(keep);
    return frame.Results();
}

int luaRevert(lua_State* L) {
    ScriptCallFrame frame(L);
    const HandleBase handle = ScriptManager::GetUntypedResourceHandle(L, 1);
    // The location counts only when exactly two arguments are given. With any other number the
    // text stays empty and the plain reload below is taken.
    const String locationText = frame.ArgCount() == 2 ? frame.GetString(2) : String();
    frame.Clear();
    bool reverted = false;
    if (NamesResource(handle)) {
        if (locationText.empty()) {
            reverted = handle.GetObjectInfo()->Reload();
        } else {
            // The text must name a place; the resource still comes from its own.
            const ResourceAddress address(locationText);
            // Addresses without a kind, locators and in-memory addresses name no concrete
            // location, so they are refused before the lookup. A refusal leaves the resource as it
            // was and answers false.
            const int32_t kind = address.GetKind();
            if (kind != eResourceAddress_None && kind != eResourceAddress_Locator &&
                kind != eResourceAddress_Cache &&
                ResourceConcreteLocation::FindByAddress(address.GetLocationAddress()))
                reverted = handle.GetObjectInfo()->Reload();
        }
    }
    lua_pushboolean(L, reverted);
    return frame.Results();
}

int luaUnloadAll(lua_State* L) {
    ScriptCallFrame frame(L);
    frame.Clear();
    // Does nothing when there is no cache manager.
    if (ObjCacheMgr* cache = ObjCacheMgr::Get()) cache->FlushAll();
    return frame.Results();
}

int luaUnload(lua_State* L) {
    ScriptCallFrame frame(L);
    const HandleBase handle = ScriptManager::GetUntypedResourceHandle(L, 1);
    frame.Clear();
    ObjCacheMgr::UnloadObject(handle.GetObjectInfo());
    return frame.Results();
}

// ---- creating, copying, deleting and saving ----------------------------------------

int luaCreate(lua_State* L) {
    ScriptCallFrame frame(L);
    const String text = frame.GetString(1);
    frame.Clear();
    // Keeps the exits alike: each pushes one boolean and returns the frame's count. It may be used
    // only after the clear above.
    const auto answer = [&](bool created) {
        lua_pushboolean(L, created);
        return frame.Results();
    };
    const ResourceAddressString addressText(text, eResourceAddress_Cache);
    const int32_t kind = addressText.GetKind();
    if (kind == eResourceAddress_None || kind == eResourceAddress_Locator) return answer(false);
    // Splits the function in two: an in-memory object is filed in the cache and kept, any other is
    // also saved to a concrete location.
    const bool cached = kind == eResourceAddress_Cache;
    const String name = addressText.GetName();
    ResourceAddress address(addressText);
    // Resolved before the cache lookup, so that the search uses the resolved address. In-memory
    // addresses skip this step.
    if (!cached && address.NeedsResolve()) address = address.Resolve();

    // A record that holds or loaded an object already names an existing one;
    // an in-memory record of the name counts as existing in any case.
    HandleBase existing;
    // For a non-cache address, a record without an object does not block creation. For a cache
    // address, the mere presence of a record other than the shared empty one does.
    ObjCacheMgr::FindCachedObject(existing, address);
    if (HandleObjectInfo* info = existing.GetObjectInfo(); info && info != HandleObjectInfo::GetEmptyInfo())
        if (cached || info->IsLoaded() || info->GetLoadedObject()) return answer(false);

    Ptr<ResourceConcreteLocation> location;
    if (!cached) {
        location = ResourceConcreteLocation::FindByAddress(ResourceAddress(addressText).GetLocationAddress());
        // Refuses to overwrite: a name the location already holds answers false before any object
        // is made.
        if (!location || location->HasResource(Symbol(name))) return answer(false);
    }
    // The type comes from the name's extension alone, so a name whose extension belongs to no type
    // creates nothing.
    MetaClassDescription* type = MetaClassDescription::FindByExtension(name.Extension().c_str());
    if (!type) return answer(false);

    // From here until AddCachedObject the object belongs to this function, and a failing exit in
    // between has to delete it through its type.
    void* object = type->New();
    if (!object) return answer(false);
    // Performed only for types that provide the operation, whereas the naming below is requested
    // for all. Both run before the object is filed in the cache.
    if (type->FindOperation(MetaOperation_ChoreDlgNotify))
        Meta::PerformOperation(object, type, nullptr, MetaOperation_ChoreDlgNotify, nullptr);
    String objectName = name;
    Meta::PerformOperation(object, type, nullptr, MetaOperation_SetObjectName, &objectName);

    HandleBase created;
    if (cached) {
        ObjCacheMgr::AddCachedObject(created, address, object, type);
        // Marked persistent because this branch writes no stored copy from which the object could
        // be loaded again.
        if (HandleObjectInfo* info = created.GetObjectInfo()) info->SetPersistent(true);
        return answer(created.GetObjectInfo() != nullptr);
    }
    // The location takes the name before anything is filed under it.
    if (!ResourceConcreteLocation::OpenResource(location.get(), name, kResourceStreamWrite)) {
        type->Delete(object);
        return answer(false);
    }
    // Filed under the address of the location found, with the name as its child, so that the save
    // goes there. The answer is that of the save; if it fails, the cached object is not removed
    // here.
    ObjCacheMgr::AddCachedObject(created, location->GetAddress().MakeChild(Symbol(name)), object, type);
    return answer(created.SaveObject());
}

// The bytes of a resource no type describes, from one location to another.
bool CopyBytes(const ResourceAddress& source, const ResourceAddressString& destinationText) {
    const ResourceAddress destination(destinationText);
    // Raw bytes have no type to build an object from, so an in-memory destination is refused.
    if (destination.GetKind() == eResourceAddress_Cache) return false;
    Ptr<ResourceConcreteLocation> from = ResourceConcreteLocation::FindByAddress(source.GetLocationAddress());
    Ptr<ResourceConcreteLocation> to =
        ResourceConcreteLocation::FindByAddress(destination.GetLocationAddress());
    const String destinationName = destinationText.GetName();
    const Symbol destinationSymbol(destinationName);
    // Copying a resource onto itself succeeds without opening anything. Going on would open for
    // writing the very resource being read. The test on the source location keeps two unknown
    // locations from comparing equal.
    if (from && from == to && source.GetName() == destinationSymbol) return true;
    if (!from || !to || destinationName.empty()) return false;
    // The source is opened first, so a missing source fails before the destination is opened for
    // writing.
    Ptr<DataStream> in = from->OpenStream(source.GetName(), kResourceStreamRead, 0);
    if (!in) return false;
    Ptr<DataStream> out =
        ResourceConcreteLocation::OpenResource(to.get(), destinationName, kResourceStreamWrite);
    if (!out) return false;
    // An empty resource copies as an empty one.
    if (in->GetSize() == 0) return out->Commit();
    // Success means that more than zero was copied, which is why the empty source has to be dealt
    // with beforehand.
    return DataStream::CopyAllAndCommit(in, out) > 0;
}

int luaResourceCopy(lua_State* L) {
    ScriptCallFrame frame(L);
    const String sourceText = frame.GetString(1);
    const String destinationText = frame.GetString(2);
    frame.Clear();
    const ResourceAddress source(sourceText);
    const ResourceAddressString destination(destinationText);
    bool copied = false;
    // The source's extension decides the route. A known type is copied as an object through the
    // cache; anything else goes byte by byte between locations, provided the source address is not
    // empty.
    if (MetaClassDescription* type = MetaClassDescription::FindByExtension(
            ResourceAddressString(sourceText).GetName().Extension().c_str())) {
        HandleBase handle;
        ObjCacheMgr::RetrieveObject(handle, source, type);
        copied = ObjCacheMgr::CopyObject(handle, destinationText);
    } else if (!source.IsEmpty()) {
        copied = CopyBytes(source, destination);
    }
    lua_pushboolean(L, copied);
    return frame.Results();
}

int luaResourceDelete(lua_State* L) {
    ScriptCallFrame frame(L);
    HandleBase handle = ScriptManager::GetUntypedResourceHandle(L, 1);
    frame.Clear();
    bool deleted = false;
    HandleObjectInfo* info = handle.GetObjectInfo();
    ObjCacheMgr* cache = ObjCacheMgr::Get();
    // A resource qualifies if it is in memory, or if it is stored and its loading has not failed.
    // The storage lookup comes last and is skipped when an earlier condition settles the matter. A
    // record that failed to load and has no object answers false.
    if (cache && NamesResource(handle) &&
        (info->GetLoadedObject() || info->IsLoaded() ||
         (!info->HasFlags(HandleObjectInfo::eLoadFailed) && info->ResourceExists())))
        deleted = cache->DeleteObject(handle);
    lua_pushboolean(L, deleted);
    return frame.Results();
}

// Whether a location holds the name of the address (the cache for an
// in-memory address).
bool AddressExists(const ResourceAddress& address) {
    // Kinds other than none and cache are looked up in a concrete location, and an unknown
    // location means the resource does not exist.
    switch (address.GetKind()) {
        case eResourceAddress_None:
            return false;
        case eResourceAddress_Cache:
            return ObjCacheMgr::IsCached(address);
        default: {
            Ptr<ResourceConcreteLocation> location =
                ResourceConcreteLocation::FindByAddress(address.GetLocationAddress());
            return location && location->HasResource(address.GetName());
        }
    }
}

int luaResourceExists(lua_State* L) {
    ScriptCallFrame frame(L);
    bool exists = false;
    // The exact type is tested because Lua would otherwise accept numbers as strings. A table is
    // judged as a script object, not as an address, and a value of no matching type answers false.
    if (lua_type(L, 1) == LUA_TTABLE)
        exists = ScriptManager::IsScriptObject(L, 1);
    else if (lua_type(L, 1) == LUA_TSTRING)
        exists = AddressExists(ResourceAddress(frame.GetString(1)));
    else if (ScriptManager::IsSymbol(L, 1))
        exists = AddressExists(ResourceAddress(ScriptManager::GetSymbolFromStack(L, 1)));
    frame.Clear();
    lua_pushboolean(L, exists);
    return frame.Results();
}

int luaSave(lua_State* L) {
    ScriptCallFrame frame(L);
    HandleBase handle = ScriptManager::GetUntypedResourceHandle(L, 1);
    frame.Clear();
    // No load is attempted first. A handle without a record answers false, and otherwise the
    // answer is the result of the save.
    lua_pushboolean(L, handle.GetObjectInfo() && handle.GetObjectInfo()->Save());
    return frame.Results();
}

// ---- names ---------------------------------------------------------------------------

int luaResourceAddressGetResourceName(lua_State* L) {
    ScriptCallFrame frame(L);
    const String text = frame.GetString(1);
    frame.Clear();
    // Works on the text alone, without checking that the resource or its location exists. An
    // address with no name part gives nil.
    const String name = ResourceAddressString(text).GetName();
    if (name.empty())
        lua_pushnil(L);
    else
        PushText(L, name);
    return frame.Results();
}

int luaResourceResolveAddressToConcreteLocationID(lua_State* L) {
    ScriptCallFrame frame(L);
    const String text = frame.GetString(1);
    frame.Clear();
    // Parsed with the file kind as second argument, where Create passes the cache kind. The
    // resolve step has to come before the location is looked up.
    ResourceAddress address(text, eResourceAddress_File);
    if (address.NeedsResolve()) address = address.Resolve();
    Ptr<ResourceConcreteLocation> location =
        ResourceConcreteLocation::FindByAddress(address.GetLocationAddress());
    if (location)
        ScriptManager::PushSymbol(L, location->GetName());
    else
        lua_pushnil(L);
    return frame.Results();
}

int luaResourceGetName(lua_State* L) {
    ScriptCallFrame frame(L);
    const HandleBase handle = ScriptManager::GetUntypedResourceHandle(L, 1);
    frame.Clear();
    Ptr<ResourceConcreteLocation> location;
    // Asking for the name loads the resource if necessary. The record's symbol is then turned into
    // text by the location it came from; without an object or a location the answer is nil.
    if (EnsureLoaded(handle)) location = ResourceConcreteLocation::Of(handle.GetObjectInfo()->GetLocation());
    if (location)
        PushText(L, location->GetResourceName(handle.GetObjectInfo()->GetName()));
    else
        lua_pushnil(L);
    return frame.Results();
}

int luaResourceGetNames(lua_State* L) {
    ScriptCallFrame frame(L);
    const String mask = frame.GetString(1);
    frame.Clear();
    Set<String> names;
    // One set gathers the matches of all locations, so the script receives a single array, empty
    // when nothing matches the mask.
    ResourceLogicalLocation::GetResourceNamesAll(names, &mask);
    PushNames(L, names);
    return frame.Results();
}

int luaResourceGetSymbols(lua_State* L) {
    ScriptCallFrame frame(L);
    const String mask = frame.GetString(1);
    frame.Clear();
    Set<Symbol> symbols;
    // Same search as ResourceGetNames, but the entries reach the script as symbols instead of
    // strings.
    ResourceLogicalLocation::GetResourceSymbolsAll(symbols, &mask);
    PushSymbols(L, symbols);
    return frame.Results();
}

// Every location of the name (concrete ones are logical ones too) lists
// what it holds; a name that names none gives the empty table.
int luaResourceLocationGetNames(lua_State* L) {
    ScriptCallFrame frame(L);
    // The location is looked up while the arguments are still on the stack, and the pointer may be
    // null from here on.
    ResourceLogicalLocation* location = ResourceLogicalLocation::Find(frame.GetSymbol(1));
    const String mask = frame.GetString(2);
    frame.Clear();
    Set<String> names;
    if (location) location->GetResourceNames(names, &mask);
    PushNames(L, names);
    return frame.Results();
}

int luaResourceLocationGetSymbols(lua_State* L) {
    ScriptCallFrame frame(L);
    ResourceLogicalLocation* location = ResourceLogicalLocation::Find(frame.GetSymbol(1));
    const String mask = frame.GetString(2);
    frame.Clear();
    Set<Symbol> symbols;
    // An unknown location leaves the set empty, so scripts can loop over the result without a nil
    // check.
    if (location) location->GetResourceSymbols(symbols, &mask);
    PushSymbols(L, symbols);
    return frame.Results();
}

int luaResourceRetryFailedResDescs(lua_State* L) {
    ScriptCallFrame frame(L);
    frame.Clear();
    // Skipped when no framer exists; the script gets no value either way.
    if (ResourceFramer* framer = ResourceFramer::Get()) framer->RetryFailedDescriptions();
    return frame.Results();
}

// Pairs each function with the name scripts call it by. Entries using a ScriptAnswer function give
// a fixed kind of reply and do no resource work in this table. PreLoad and PreloadAsync share one
// function. Being constinit, the table is ready before any dynamic initialisation runs, and its
// static storage lets the list refer to the nodes for the whole run.
constinit ScriptFunctionNode gResourceFunctions[] = {
    {&luaCreate, "Create"},
    {&luaLoad, "Load"},
    {&luaLoadAsync, "LoadAsync"},
    {&luaLoadAsyncAndWait, "LoadAsyncAndWait"},
    {&ScriptAnswerFalse, "LoadFromJSONAndSaveAsResource"},
    {&luaLoadWithEncryptionKey, "LoadWithEncryptionKey"},
    {&luaPreLoad, "PreLoad"},
    {&luaPreLoad, "PreloadAsync"},
    {&luaResourceAddressGetResourceName, "ResourceAddressGetResourceName"},
    {&luaResourceAdvancePreloadBatch, "ResourceAdvancePreloadBatch"},
    {&luaResourceCopy, "ResourceCopy"},
    {&luaResourceDelete, "ResourceDelete"},
    {&luaResourceEnableLowQualityPreload, "ResourceEnableLowQualityPreload"},
    {&luaResourceExists, "ResourceExists"},
    {&ScriptAnswerEmptyString, "ResourceGetLoadingCall"},
    {&luaResourceGetLowQualityPreloadEnabled, "ResourceGetLowQualityPreloadEnabled"},
    {&luaResourceGetName, "ResourceGetName"},
    {&luaResourceGetNames, "ResourceGetNames"},
    {&luaResourceGetSymbols, "ResourceGetSymbols"},
    {&ScriptAnswerNil, "ResourceGetURL"},
    {&ScriptAnswerNil, "ResourceGetURLAsLocal"},
    {&luaResourceIsLoaded, "ResourceIsLoaded"},
    {&ScriptAnswerNothing, "ResourceLoadManifest"},
    {&luaResourceLocationGetNames, "ResourceLocationGetNames"},
    {&luaResourceLocationGetSymbols, "ResourceLocationGetSymbols"},
    {&ScriptAnswerArguments, "ResourceOpenUser"},
    // The report of where each set finds the matching names has no output here.
    {&ScriptAnswerNothing, "ResourcePrintLocations"},
    {&ScriptAnswerNothing, "ResourceReportReferencedAssets"},
    {&luaResourceResolveAddressToConcreteLocationID, "ResourceResolveAddressToConcreteLocationID"},
    {&ScriptAnswerNil, "ResourceResolveURLToConcrete"},
    {&luaResourceRetryFailedResDescs, "ResourceRetryFailedResDescs"},
    {&ScriptAnswerNothing, "ResourceSaveManifest"},
    {&ScriptAnswerNothing, "ResourceSetLoadingCall"},
    {&luaResourceSetNonPurgable, "ResourceSetNonPurgable"},
    {&luaRevert, "Revert"},
    {&luaSave, "Save"},
    {&ScriptAnswerFalse, "SaveAsJSON"},
    {&luaUnload, "Unload"},
    {&luaUnloadAll, "UnloadAll"},
    {&luaWaitForResource, "WaitForResource"},
    {&lua_LoadAsync, "_LoadAsync"},
};

}  // namespace

// Stands outside the unnamed namespace so that other code can call it. The table above is linked
// first, then the stubs declared at the top for this group.
void LinkScriptFunctions_Resources(ScriptFunctionList& list) {
    list.LinkAll(gResourceFunctions);
    LinkScriptFunctionStubs_Resources(list);
}
