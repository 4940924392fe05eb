// Handle object records: the one shared record per named resource (name,
// location, loaded object, type, state flags, usage stamps, counts) and its
// load, unload, save and attach steps.
#pragma once

#include <atomic>
#include <cstdint>

#include "gameengine/core/containers/compacttreetraits.h"
#include "gameengine/core/handles/handlelocation.h"
#include "gameengine/core/base/objectpool.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/core/text/symbol.h"

class Blowfish;
class MetaClassDescription;
class MetaStream;
struct ObjCacheStampSource;

// The engine frame number, advanced once per frame by the engine loop.
extern std::atomic<int32_t> gCurrentFrame;
// Advanced by the renderer around frame submission and by the object cache;
// a record stamped with the current value is used by the frame being rendered.
extern std::atomic<uint32_t> gRenderStamp;
// The preload batch counter (HandleObjectInfo::AdvancePreloadBatch).
extern std::atomic<int32_t> gPreloadBatch;

// The link of a record in its shard's red-black tree.
using HandleTableNode = CompactTreeHook;

// A plain record from the pool "HandleObjectInfo". The object belongs to the
// record (unless eNotOwned) and is attached, detached and destroyed only
// through its type's meta operations (HandleObjectTypeServices). Loads, unloads, saves and attaching
// run on the main thread; the counts change by atomic add from any thread.
// Lookups that find nothing answer the shared empty record (GetEmptyInfo).
class HandleObjectInfo {
public:
    enum Flags : uint32_t {
        ePersistent = 0x1,
        eInTable = 0x2,
        eNotOwned = 0x4,
        eNeedsLoad = 0x1000,
        eLoadFailed = 0x2000,
        eLoaded = 0x4000,
        eUnloaded = 0x8000,
        eLoading = 0x10000,
        eLocateByName = 0x200000,
        eFixedLocation = 0x400000,
        eResident = 0x800000,
        eDetached = 0x1000000,
        eInUnloadQueue = 0x4000000,
        eTemporary = 0x8000000,
    };

    HandleTableNode mTableHook;
    Symbol mObjectName;
    Ptr<HandleLocation> mpLocation;  // changed on the main thread under the shard lock
    std::atomic<void*> mpObject{nullptr};
    MetaClassDescription* mpType = nullptr;
    std::atomic<uint32_t> mFlags{0};
    std::atomic<int32_t> mLastUsedFrame{-1};
    std::atomic<uint32_t> mLastRenderStamp{0xFFFFFFFFu};
    int32_t mKeepUntil = 0;
    float mLoadStartTime = 0.0f;
    float mLoadDeadline = 0.0f;
    int32_t mLoadClockId = 0;
    std::atomic<int32_t> mRefCount{0};
    std::atomic<int32_t> mLockCount{0};
    uint32_t mSizeKB = 0;
    std::atomic<int32_t> mScriptLockCount{0};
    // The asynchronous load manager's record while a load ahead is queued;
    // set and cleared under the manager's lock.
    std::atomic<void*> mpAsyncRequest{nullptr};

    QV_POOLED_ALLOCATION();

    HandleObjectInfo(const ResourceAddress& address, MetaClassDescription* type, void* object,
                     bool temporary);
    ~HandleObjectInfo();
    HandleObjectInfo(const HandleObjectInfo&) = delete;
    HandleObjectInfo& operator=(const HandleObjectInfo&) = delete;

    // A new record from the pool (not temporary); null when the pool is exhausted.
    static HandleObjectInfo* Create(const ResourceAddress& address, MetaClassDescription* type, void* object);

    // Atomic add; the new count. A temporary record deletes its object (unless
    // not owned) and itself at 0; a not-owned record in the table leaves it
    // when only the table still refers to it (0 returned then).
    int32_t AdjustRefCount(int32_t delta);
    int32_t AdjustLockCount(int32_t delta) {
        return mLockCount.fetch_add(delta, std::memory_order_acq_rel) + delta;
    }
    int32_t GetRefCount() const { return mRefCount.load(std::memory_order_acquire); }
    int32_t GetLockCount() const { return mLockCount.load(std::memory_order_acquire); }

    // Stamps the frame and answers the object, loading it on demand: on the
    // main thread at once, elsewhere through the main thread (the caller
    // blocks). Null for the empty record and when loading failed.
    void* GetObject() {
        mLastUsedFrame.store(gCurrentFrame.load(std::memory_order_relaxed), std::memory_order_relaxed);
        if (void* object = mpObject.load(std::memory_order_acquire)) return object;
        return GetObjectSlow();
    }
    // The object as it is, without stamping or loading.
    void* GetLoadedObject() const { return mpObject.load(std::memory_order_acquire); }

    // Loads now when it needs a load: on the main thread itself, elsewhere
    // through the main-thread action queue (the caller waits).
    void EnsureIsLoaded();
    // Main thread: Load; elsewhere the asynchronous load manager queues it
    // ahead of the load `reading` belongs to (without the manager: loaded
    // through the main thread).
    void LoadOrQueue(MetaStream* reading);
    // Main thread only. False while a load runs, after a failed load, or when
    // this load failed. `legacyCipher`: the Blowfish cipher of a legacy
    // enciphered stream the object is read from, or null.
    bool Load(const Ptr<Blowfish>* legacyCipher = nullptr);
    // The asynchronous load manager's finished background read (the
    // loading flag is the caller's to clear).
    bool AdoptLoadedObject(void* object, uint64_t bytes);
    bool Unload();
    void MarkUnloaded();
    bool Reload();
    bool Save();
    bool ResourceExists();
    void SetObject(void* object);
    void ResolveLocation();
    void DropNameLocation();
    ResourceAddress GetResourceAddress() const;
    ResourceAddress GetLocationAddress() const;
    // The location, counted (read under the shard lock).
    Ptr<HandleLocation> GetLocation() const;
    void SetLocation(const Ptr<HandleLocation>& location);
    void MarkLoadFailed() { SetFlags(eLoadFailed); }
    bool IsLoaded() const { return HasFlags(eLoaded); }
    // Specified with no engine user named.
    bool RequestAsyncLoad(float startDelaySeconds);
    void SetPersistent(bool on) { on ? SetFlags(ePersistent) : ClearFlags(ePersistent); }
    void SetResident(bool on) { on ? SetFlags(eResident) : ClearFlags(eResident); }
    void SetInTable(bool on) { on ? SetFlags(eInTable) : ClearFlags(eInTable); }
    void SetSizeBytes(uint64_t bytes);
    bool IsExpired() const;
    bool IsTemporary() const { return HasFlags(eTemporary); }
    // False for no record and for a temporary one; otherwise true unless the
    // record's location is a resource bundle (the location is held counted
    // while it is asked).
    static bool IsOutsideBundle(const HandleObjectInfo* info);
    void SetKeepAlive(int32_t batches);
    void SetLoadTimes(float start, float deadline, int32_t clockId);
    bool HasAsyncRequest() const { return mpAsyncRequest.load(std::memory_order_acquire) != nullptr; }
    Symbol GetLoadCategory() const;
    // The clock the load times refer to, or null (looked up under the clock
    // registry lock).
    // Specified with no engine user named.
    static const std::atomic<float>* GetLoadClock(const HandleObjectInfo* info);
    // The stamp source the record's load times refer to (mLoadClockId), or
    // null when no source has that id; looked up under the registry lock.
    // Specified with no engine user named.
    static ObjCacheStampSource* GetStampSource(const HandleObjectInfo* info);

    // The name stays fixed while a record is in the table (Rename moves it).
    const Symbol& GetName() const { return mObjectName; }
    uint32_t GetFlags() const { return mFlags.load(std::memory_order_acquire); }
    bool HasFlags(uint32_t bits) const { return (GetFlags() & bits) != 0; }
    void SetFlags(uint32_t bits) { mFlags.fetch_or(bits, std::memory_order_acq_rel); }
    void ClearFlags(uint32_t bits) { mFlags.fetch_and(~bits, std::memory_order_acq_rel); }
    void StampRender() {
        mLastRenderStamp.store(gRenderStamp.load(std::memory_order_relaxed), std::memory_order_relaxed);
    }
    bool IsRenderStamped() const {
        return mLastRenderStamp.load(std::memory_order_relaxed) ==
               gRenderStamp.load(std::memory_order_relaxed);
    }
    // None of persistent, not owned, loading; no lock; an object; not
    // stamped by the frame being rendered.
    bool CanUnload() const;

    // Advances the preload batch counter; a keep-alive counts in its batches.
    static void AdvancePreloadBatch(int32_t n);
    // The shared empty record (null before CreateEmptyInfo).
    static HandleObjectInfo* GetEmptyInfo();
    static void CreateEmptyInfo();
    static void ReleaseEmptyInfo();

private:
    void* GetObjectSlow();
    void DeleteObject(void* object);
    // The type's cache operations with this record.
    void Attach(void* object);
    void Detach(void* object);
};

// Ptr<HandleObjectInfo> counts as a handle does.
inline void PtrModifyRefCount(HandleObjectInfo* info, int32_t delta) { info->AdjustRefCount(delta); }
