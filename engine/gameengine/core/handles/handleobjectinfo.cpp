// Handle object records: construction, counting, on-demand loading,
// unloading, saving and attaching objects through their types' operations.
#include "gameengine/core/handles/handleobjectinfo.h"

#include <cstddef>

#include "gameengine/core/handles/clockregistry.h"
#include "gameengine/core/handles/handleobjectservices.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/diag/memorycategory.h"
#include "gameengine/core/handles/mtqueuedaction.h"
#include "gameengine/core/handles/resourcelookup.h"
#include "gameengine/core/base/thread.h"

// Each record counts its references, loads and unloads one object on demand and tracks its state
// in flags. Typed work goes through tables of function pointers installed at run time; a missing
// table reads as all nulls, so callers test a pointer before using it. GetObjectSlow leads to
// EnsureIsLoaded, which runs Load on the main thread or queues it there and waits. Load publishes
// the object through SetObject; Unload removes it and marks the record to load again. After
// construction the location is read and replaced under the shard lock of the record's name.
std::atomic<int32_t> gCurrentFrame{0};
std::atomic<uint32_t> gRenderStamp{0};
std::atomic<int32_t> gPreloadBatch{0};

QV_DEFINE_CLASS_POOL(HandleObjectInfo, "HandleObjectInfo")

namespace {

// The pointer owns one reference on the shared empty record, taken in CreateEmptyInfo and given
// back in ReleaseEmptyInfo.
std::atomic<HandleObjectInfo*> gEmptyHandleInfo{nullptr};

// Without a type or an installed service the answer is false, so the record is located by name
// like the others.
bool IsUnlocatedType(const MetaClassDescription* type) {
    const auto isUnlocated = HandleObjectServices::Types().mpIsUnlocated;
    return type && isUnlocated && isUnlocated(type);
}

// Hands a load to the main thread and waits for it there.
class EnsureIsLoadedAction final : public MTQueuedAction {
public:
    // The action's own reference keeps the record alive while it is queued, even if the handle
    // that asked is released meanwhile.
    explicit EnsureIsLoadedAction(HandleObjectInfo* info) : mpInfo(info) { info->AdjustRefCount(1); }
    ~EnsureIsLoadedAction() override { mpInfo->AdjustRefCount(-1); }
    int32_t Execute() override {
        // The flags are tested again because the record may have been loaded between queuing and
        // execution.
        if (mpInfo->HasFlags(HandleObjectInfo::eNeedsLoad | HandleObjectInfo::eUnloaded))
            return mpInfo->Load();
        return mpInfo->IsLoaded();
    }

private:
    HandleObjectInfo* mpInfo;
};

}  // namespace

HandleObjectInfo::HandleObjectInfo(const ResourceAddress& address, MetaClassDescription* type, void* object,
                                   bool temporary)
    : mObjectName(address.GetName()), mpObject(object), mpType(type) {
    if (temporary) {
        mFlags.store(eFixedLocation | eTemporary | eLoaded, std::memory_order_relaxed);
        return;
    }
    // The address kind decides how the record finds its data. A cache address fixes it, a locator
    // address is looked up by name now, and the remaining kinds ask for the place the address
    // gives. An empty address sets neither flag nor location, so Load fails on such a record
    // unless a location is set later.
    switch (address.GetKind()) {
        case eResourceAddress_None:
            break;
        case eResourceAddress_Cache:
            mFlags.store(eFixedLocation | eLocateByName, std::memory_order_relaxed);
            break;
        case eResourceAddress_Locator:
            mFlags.store(eLocateByName, std::memory_order_relaxed);
            if (!IsUnlocatedType(type) && !mObjectName.IsEmpty())
                mpLocation = ResourceFindLocation(mObjectName);
            break;
        default: {
            Ptr<HandleLocation> location = ResourceFindLocationByAddress(address.GetLocationAddress());
            if (!location) break;
            mpLocation = location;
            // The same resource found by name lets the record follow it when
            // resource sets change; a cache entry of the name keeps it fixed.
            if (!HandleObjectTable::Contains(ResourceAddress(mObjectName, eResourceAddress_Cache))) {
                Ptr<HandleLocation> byName = ResourceFindLocation(mObjectName);
                // When the two addresses differ, the record stays tied to the place it was given,
                // and Unload will not look the name up again.
                if (byName && byName->GetAddress() == location->GetAddress())
                    mFlags.store(eLocateByName, std::memory_order_relaxed);
            }
            break;
        }
    }
}

HandleObjectInfo::~HandleObjectInfo() { mpLocation = nullptr; }

HandleObjectInfo* HandleObjectInfo::Create(const ResourceAddress& address, MetaClassDescription* type,
                                           void* object) {
    return new HandleObjectInfo(address, type, object, false);
}

int32_t HandleObjectInfo::AdjustRefCount(int32_t delta) {
    // The flags are read before the count drops; afterwards another thread may release the last
    // reference and delete the record.
    const uint32_t flags = GetFlags();
    // A not-owned record leaves the table once only the table holds it; the
    // count and the membership change together under the shard lock, so a
    // lookup cannot take a reference in between.
    if (delta < 0 && (flags & eNotOwned) && (flags & eInTable) && !(flags & eTemporary))
        return HandleObjectTable::ReleaseNotOwned(this, delta);
    // fetch_add returns the value before the change, so delta is added again: a count of 3 with
    // delta -1 gives 2. The acquire-release order makes other threads' earlier writes visible to
    // the one that reaches 0 and deletes.
    const int32_t now = mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta;
    if (now != 0) return now;
    if (flags & eTemporary) {
        // A temporary record destroys its object along with itself, unless the object is flagged
        // as not owned.
        void* object = mpObject.exchange(nullptr, std::memory_order_acq_rel);
        if (object && !HasFlags(eNotOwned)) DeleteObject(object);
    }
    delete this;
    return 0;
}

void HandleObjectInfo::DeleteObject(void* object) {
    if (object)
        if (auto destroy = HandleObjectServices::Types().mpDestroy) destroy(mpType, object);
}

void* HandleObjectInfo::GetObjectSlow() {
    // A record without a name gives null here and never starts a load.
    if (mObjectName.IsEmpty()) return nullptr;
    if (HasFlags(eNeedsLoad | eUnloaded)) EnsureIsLoaded();
    return mpObject.load(std::memory_order_acquire);
}

void HandleObjectInfo::EnsureIsLoaded() {
    if (!HasFlags(eNeedsLoad | eUnloaded)) return;
    if (Thread::IsMainThread()) {
        Load();
        return;
    }
    // The calling thread blocks until the main thread has run the action, so it must not hold a
    // lock the main thread may need, such as a shard lock.
    MTQueuedActionQueue::ExecuteAndWait(Ptr<MTQueuedAction>(new EnsureIsLoadedAction(this)));
}

void HandleObjectInfo::LoadOrQueue(MetaStream* reading) {
    if (Thread::IsMainThread()) {
        Load();
        return;
    }
    // The queue may take this load as a dependency of the stream being read. If there is no queue,
    // or it declines, the load falls back to the blocking path.
    const auto queue = HandleObjectServices::AsyncLoads().mpQueueDependency;
    if (!queue || !queue(reading, this)) EnsureIsLoaded();
}

// The order matters: wait for a pending request, make room, stamp the record as used, discard a
// stale object, then read. A record that is already loaded returns true without reading, and a
// failed one keeps returning false until its flag is cleared, as MarkUnloaded does.
bool HandleObjectInfo::Load(const Ptr<Blowfish>* legacyCipher) {
    // A load that leads back to this record through its own dependencies gets false here instead
    // of recursing.
    if (HasFlags(eLoading)) return false;
    // The wait comes before the flag tests below, since the pending request may itself finish or
    // fail the load.
    if (HasAsyncRequest())
        if (auto wait = HandleObjectServices::AsyncLoads().mpWaitForLoad) wait(this);
    // Memory is made room for before reading; objects fetched this frame may
    // still be held by raw pointer, so this check never takes recent ones.
    if (!HasFlags(eLoadFailed | eLoaded))
        if (auto beforeLoad = HandleObjectServices::Cache().mpBeforeLoad) beforeLoad();
    if (HasFlags(eLoadFailed)) return false;
    mLastUsedFrame.store(gCurrentFrame.load(std::memory_order_relaxed), std::memory_order_relaxed);
    const int32_t batch = gPreloadBatch.load(std::memory_order_relaxed);
    // The limit only moves forward: in batch 5 a value of 3 becomes 5, while an 8 set by
    // SetKeepAlive stays.
    if (mKeepUntil < batch) mKeepUntil = batch;
    if (HasFlags(eLoaded)) return true;

    ClearFlags(eNeedsLoad | eLoadFailed | eLoaded | eUnloaded | eDetached);
    SetFlags(eLoading);
    // MarkUnloaded leaves the old object in place, so a reload finds it here. Setting eDetached
    // before SetObject(nullptr) keeps the object, already destroyed by then, from being detached a
    // second time.
    if (void* stale = mpObject.load(std::memory_order_acquire)) {
        Detach(stale);
        DeleteObject(stale);
        SetFlags(eDetached);
        SetObject(nullptr);
    }

    bool ok = false;
    const auto load = HandleObjectServices::Types().mpLoad;
    // A record located by name may start without a location, because the load service reports the
    // one it used in the result.
    if (load && mpType && (GetLocation() || HasFlags(eLocateByName))) {
        HandleLoadResult loaded;
        if (load(this, legacyCipher, &loaded)) {
            // The flag is set here as well as in SetObject, which returns early when the pointer
            // does not change; a load that succeeds with a null object therefore still counts as
            // loaded.
            SetFlags(eLoaded);
            SetLocation(loaded.mpLocation);
            SetSizeBytes(loaded.mBytesRead);
            SetObject(loaded.mpObject);
            ok = true;
        }
    }
    if (!ok) SetFlags(eLoadFailed);
    ClearFlags(eLoading);
    return !HasFlags(eLoadFailed);
}

// Installs an object that was loaded elsewhere. If the record is already loaded it returns true
// and leaves the passed object alone, neither storing nor destroying it.
bool HandleObjectInfo::AdoptLoadedObject(void* object, uint64_t bytes) {
    mLastUsedFrame.store(gCurrentFrame.load(std::memory_order_relaxed), std::memory_order_relaxed);
    if (HasFlags(eLoaded)) return true;
    ClearFlags(eNeedsLoad | eLoadFailed | eLoaded | eUnloaded | eDetached);
    if (void* stale = mpObject.load(std::memory_order_acquire)) {
        Detach(stale);
        if (mpType)
            if (auto remove = HandleObjectServices::Types().mpDelete) remove(mpType, stale);
        SetFlags(eDetached);
        // With the pointer null again, SetObject below sees a change and attaches the new object.
        mpObject.store(nullptr, std::memory_order_release);
    }
    SetFlags(eLoaded);
    SetSizeBytes(bytes);
    SetObject(object);
    return true;
}

// Unload does not call this and its tests differ: an object that is not owned is refused here,
// while Unload lets go of it without destroying it.
bool HandleObjectInfo::CanUnload() const {
    const uint32_t f = GetFlags();
    return !(f & (ePersistent | eNotOwned | eLoading)) && GetLockCount() <= 0 && GetLoadedObject() &&
           !IsRenderStamped();
}

bool HandleObjectInfo::Unload() {
    void* object = mpObject.load(std::memory_order_acquire);
    if (!object || GetLockCount() >= 1) return false;
    if (IsRenderStamped()) return false;
    if (HasFlags(ePersistent | eNeedsLoad | eLoadFailed)) return false;
    ClearFlags(eLoaded);
    // These flags make the next GetObjectSlow or EnsureIsLoaded call load the object again.
    SetFlags(eNeedsLoad | eUnloaded);
    // An object that is not owned stays alive. Since eDetached is not set for it,
    // SetObject(nullptr) below does the detaching.
    if (!HasFlags(eNotOwned)) {
        Detach(object);
        DeleteObject(object);
        SetFlags(eDetached);
    }
    SetObject(nullptr);
    mLoadStartTime = 0.0f;
    mLoadDeadline = 0.0f;
    mLoadClockId = 0;
    Ptr<HandleLocation> location = GetLocation();
    // A location that is being rebuilt is kept as it is rather than looked up again.
    if (!location || location->NeedsRefresh()) return true;
    // The next load reads from whichever location holds the name by then.
    if (HasFlags(eLocateByName)) {
        // The location is cleared first because ResolveLocation does nothing while one is set.
        SetLocation(nullptr);
        ResolveLocation();
    }
    return true;
}

// Only flags change: the object stays in mpObject until the next Load detaches and destroys it.
void HandleObjectInfo::MarkUnloaded() {
    ClearFlags(eLoadFailed | eLoaded | eUnloaded | eDetached);
    SetFlags(eNeedsLoad);
}

bool HandleObjectInfo::Reload() {
    MarkUnloaded();
    // The result of Load is dropped, so a caller that needs to know must test the loaded flag
    // afterwards.
    Load();
    return true;
}

bool HandleObjectInfo::Save() {
    // GetObject loads on demand, so saving an unloaded record reads it first.
    void* object = GetObject();
    if (!object) return false;
    // The preferences are written by their own code, to their own file.
    const HandlePreferencesServices& preferences = HandleObjectServices::Preferences();
    if (preferences.mpIsPreferences && preferences.mpSave && preferences.mpIsPreferences(this))
        return preferences.mpSave();
    const auto save = HandleObjectServices::Types().mpSave;
    if (!save) return false;
    Ptr<HandleLocation> location = GetLocation();
    // The save service gets a pointer to a local copy of the location and may replace it; the
    // record takes the change only when the save succeeds.
    if (!save(this, object, &location)) return false;
    SetLocation(location);
    return true;
}

bool HandleObjectInfo::ResourceExists() {
    if (mObjectName.IsEmpty()) return false;
    const auto probe = HandleObjectServices::Types().mpProbe;
    return probe && probe(this);
}

// Load and AdoptLoadedObject empty the pointer before they set a new object, since replacing one
// object directly with another does not detach the old one.
void HandleObjectInfo::SetObject(void* object) {
    void* old = mpObject.load(std::memory_order_acquire);
    if (old == object) return;
    if (object) {
        ClearFlags(eNeedsLoad | eLoadFailed | eUnloaded | eDetached);
        SetFlags(eLoaded);
        // A limit left over from a past batch is reset to 0, meaning no limit, so a freshly set
        // object does not count as expired at once.
        if (IsExpired()) mKeepUntil = 0;
        Attach(object);
    } else if (old && !HasFlags(eDetached)) {
        Detach(old);
    }
    // Attaching comes before this release store, so a thread that reads the new pointer with
    // acquire order sees an object already attached.
    mpObject.store(object, std::memory_order_release);
}

void HandleObjectInfo::ResolveLocation() {
    if (HasFlags(eFixedLocation) || !HasFlags(eLocateByName) || IsUnlocatedType(mpType)) return;
    if (GetLocation()) return;
    SetLocation(ResourceFindLocation(mObjectName));
}

void HandleObjectInfo::DropNameLocation() {
    // A record tied to a given place keeps its location, because ResolveLocation would not find it
    // again.
    if (HasFlags(eLocateByName)) SetLocation(nullptr);
}

// Null and temporary records answer false, while a record without a location counts as outside.
bool HandleObjectInfo::IsOutsideBundle(const HandleObjectInfo* info) {
    if (!info || info->IsTemporary()) return false;
    Ptr<HandleLocation> location = info->GetLocation();
    return !location || location->GetAddress().GetKind() != eResourceAddress_Bundle;
}

Ptr<HandleLocation> HandleObjectInfo::GetLocation() const {
    const int32_t shard = HandleObjectTable::ShardOf(mObjectName);
    HandleObjectTable::LockShard(shard);
    // Copying under the lock keeps SetLocation from swapping the pointer, and dropping its count,
    // halfway through the copy.
    Ptr<HandleLocation> location = mpLocation;
    HandleObjectTable::UnlockShard(shard);
    return location;
}

void HandleObjectInfo::SetLocation(const Ptr<HandleLocation>& location) {
    // Declared outside the locked section, this holds the previous location so that its last
    // release here happens after the shard is unlocked.
    Ptr<HandleLocation> old;
    const int32_t shard = HandleObjectTable::ShardOf(mObjectName);
    HandleObjectTable::LockShard(shard);
    old = mpLocation;
    mpLocation = location;
    HandleObjectTable::UnlockShard(shard);
}

// A fixed record gives the cache address of its name, otherwise the name is made a child of the
// location's address. With no location the result is empty even though the record has a name.
ResourceAddress HandleObjectInfo::GetResourceAddress() const {
    if (HasFlags(eFixedLocation)) return ResourceAddress(mObjectName, eResourceAddress_Cache);
    Ptr<HandleLocation> location = GetLocation();
    if (location) return location->GetAddress().MakeChild(mObjectName);
    return ResourceAddress();
}

ResourceAddress HandleObjectInfo::GetLocationAddress() const {
    Ptr<HandleLocation> location = GetLocation();
    return location ? location->GetAddress() : ResourceAddress();
}

// The result is true in every case, so it does not tell whether a load was queued or succeeded.
bool HandleObjectInfo::RequestAsyncLoad(float startDelaySeconds) {
    const auto queue = HandleObjectServices::AsyncLoads().mpLoadAsync;
    if (queue && queue(this, startDelaySeconds)) return true;
    // Without the manager a load ahead of need is a load now.
    if (queue == nullptr && !mObjectName.IsEmpty()) EnsureIsLoaded();
    return true;
}

void HandleObjectInfo::SetSizeBytes(uint64_t bytes) {
    // Sizes round up to whole kilobytes and stop at 65535: 1 byte gives 1, 2049 bytes give 3, and
    // 100 MB (102400 KB) gives 65535.
    const uint64_t kb = (bytes + 1023) / 1024;
    mSizeKB = uint32_t(kb > 65535 ? 65535 : kb);
}

bool HandleObjectInfo::IsExpired() const {
    const int32_t batch = gPreloadBatch.load(std::memory_order_relaxed);
    // A limit of 0 never expires, and nothing does up to batch 2. With a limit of 4 the record is
    // still kept in batch 4 and expires in batch 5.
    return mKeepUntil > 0 && batch > 2 && mKeepUntil < batch;
}

void HandleObjectInfo::SetKeepAlive(int32_t batches) {
    // This can only extend the limit: in batch 10, a request for 3 gives 13, which replaces 11 but
    // not 20.
    const int32_t until = gPreloadBatch.load(std::memory_order_relaxed) + batches;
    if (mKeepUntil < until) mKeepUntil = until;
}

void HandleObjectInfo::SetLoadTimes(float start, float deadline, int32_t clockId) {
    // The earliest nonzero start wins, with 0 meaning none: after 5, a start of 3 replaces it and
    // 8 does not. The deadline and clock id come from the latest call.
    if (start != 0.0f && (mLoadStartTime == 0.0f || !(mLoadStartTime < start))) mLoadStartTime = start;
    mLoadDeadline = deadline;
    mLoadClockId = clockId;
}

Symbol HandleObjectInfo::GetLoadCategory() const {
    if (HasAsyncRequest())
        if (auto category = HandleObjectServices::AsyncLoads().mpCategory) return category(this);
    return MemoryCategoryScope::GetCurrent();
}

const std::atomic<float>* HandleObjectInfo::GetLoadClock(const HandleObjectInfo* info) {
    // The record stores an id instead of a pointer, so a clock that has been unregistered gives
    // null here.
    return info ? ClockRegistry::Find(info->mLoadClockId) : nullptr;
}

ObjCacheStampSource* HandleObjectInfo::GetStampSource(const HandleObjectInfo* info) {
    return info ? ClockRegistry::FindSource(info->mLoadClockId) : nullptr;
}

void HandleObjectInfo::AdvancePreloadBatch(int32_t n) {
    gPreloadBatch.fetch_add(n, std::memory_order_relaxed);
}

HandleObjectInfo* HandleObjectInfo::GetEmptyInfo() {
    return gEmptyHandleInfo.load(std::memory_order_acquire);
}

void HandleObjectInfo::CreateEmptyInfo() {
    HandleObjectInfo* info = new HandleObjectInfo(ResourceAddress(), nullptr, nullptr, false);
    if (!info) return;
    // eLoadFailed makes Load return false on the empty record before it reaches the load service.
    info->mFlags.store(ePersistent | eLoadFailed, std::memory_order_relaxed);
    info->mRefCount.store(1, std::memory_order_relaxed);
    // Any earlier empty record is released first, so calling this again replaces it. GetEmptyInfo
    // returns null from here until the store below.
    ReleaseEmptyInfo();
    gEmptyHandleInfo.store(info, std::memory_order_release);
}

void HandleObjectInfo::ReleaseEmptyInfo() {
    // The exchange gives the stored reference to a single caller, so repeated calls cannot release
    // it twice. Handles still on the record keep it alive.
    HandleObjectInfo* info = gEmptyHandleInfo.exchange(nullptr, std::memory_order_acq_rel);
    if (!info) return;
    info->ClearFlags(ePersistent);
    info->AdjustRefCount(-1);
}

void HandleObjectInfo::Attach(void* object) {
    if (auto attach = HandleObjectServices::Types().mpAttach) attach(this, object);
}

void HandleObjectInfo::Detach(void* object) {
    if (auto detach = HandleObjectServices::Types().mpDetach) detach(this, object);
}

// ---------------------------------------------------------------------------
// The services

namespace {

constexpr HandleObjectTypeServices kNoTypeServices{};
constexpr HandleCacheServices kNoCacheServices{};
constexpr HandleAsyncLoadServices kNoAsyncLoadServices{};
constexpr HandlePreferencesServices kNoPreferencesServices{};
std::atomic<const HandleObjectTypeServices*> gpTypeServices{nullptr};
std::atomic<const HandleCacheServices*> gpCacheServices{nullptr};
std::atomic<const HandleAsyncLoadServices*> gpAsyncLoadServices{nullptr};
std::atomic<const HandlePreferencesServices*> gpPreferencesServices{nullptr};

}  // namespace

namespace HandleObjectServices {

void InstallTypeServices(const HandleObjectTypeServices* services) {
    // Only the pointer is kept, so the table must outlive its use here; storing null brings back
    // the empty one. The release store pairs with the acquire load in Types, so a reader sees the
    // table filled in.
    gpTypeServices.store(services, std::memory_order_release);
}

void InstallCacheServices(const HandleCacheServices* services) {
    gpCacheServices.store(services, std::memory_order_release);
}

void InstallAsyncLoadServices(const HandleAsyncLoadServices* services) {
    gpAsyncLoadServices.store(services, std::memory_order_release);
}

void InstallPreferencesServices(const HandlePreferencesServices* services) {
    gpPreferencesServices.store(services, std::memory_order_release);
}

const HandlePreferencesServices& Preferences() {
    const HandlePreferencesServices* services = gpPreferencesServices.load(std::memory_order_acquire);
    return services ? *services : kNoPreferencesServices;
}

const HandleAsyncLoadServices& AsyncLoads() {
    const HandleAsyncLoadServices* services = gpAsyncLoadServices.load(std::memory_order_acquire);
    return services ? *services : kNoAsyncLoadServices;
}

const HandleObjectTypeServices& Types() {
    const HandleObjectTypeServices* services = gpTypeServices.load(std::memory_order_acquire);
    return services ? *services : kNoTypeServices;
}

const HandleCacheServices& Cache() {
    const HandleCacheServices* services = gpCacheServices.load(std::memory_order_acquire);
    return services ? *services : kNoCacheServices;
}

}  // namespace HandleObjectServices
