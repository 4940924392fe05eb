// Object cache manager: decides when loaded resource objects leave memory,
// keeps the background unload queues, and offers the explicit flush, unload,
// delete and copy operations.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "gameengine/core/handles/clockregistry.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/core/text/symbol.h"

class HandleBase;
class HandleObjectInfo;
class MetaClassDescription;
class String;

// What the cache asks of the engine around it. The engine's defaults read the
// heap and the render device; tests install their own.
class ObjCacheEnvironment {
public:
    virtual ~ObjCacheEnvironment() = default;
    virtual uint64_t GetHeapBudget();
    virtual int64_t GetHeapAllocated();
    // Low-memory warnings received this frame, and the monitor's memory pressure.
    virtual int32_t GetLowMemoryWarnings();
    virtual int32_t GetMemoryPressure();
    // The frame-timing count.
    virtual int32_t GetFrameCount();
    // Seconds since the engine started, for the check intervals and budgets.
    virtual double GetSeconds();
    // Frame time times the global time scale, for the cache clock.
    virtual float GetScaledFrameSeconds();
    virtual float GetGameTime();
    // Full script garbage collection.
    virtual void CollectScriptGarbage();
    // Trims every object pool.
    virtual void TrimPools();
    // Frees cached disk pages; the bytes released.
    virtual uint64_t ReleaseDiskCachePages(uint64_t bytes);
    // Detaches a script object that mirrors the record.
    virtual void DetachScriptObject(HandleObjectInfo* info);
};

// One background unload queue: a ring of records, each entry holding a
// reference on its record (whose eInUnloadQueue is set), refilled by a
// budgeted scan of the table and unloaded from its head.
struct UnloadQueue {
    static constexpr int32_t kCapacity = 4096;
    static constexpr int32_t kTrimThreshold = 3584;

    enum Mode : int32_t {
        eMode_Heap = 0,      // heap queue beside a device queue
        eMode_Device = 1,    // device-memory resources
        eMode_HeapOnly = 2,  // heap queue of a system without a device budget
    };

    HandleObjectTable::Cursor mScanCursor;
    int64_t mStrideCursor = 0;
    int64_t mWindowCursor = 0;
    uint64_t mScanBudget = 0;
    int32_t mMode = eMode_HeapOnly;
    bool mbForced = false;
    HandleObjectInfo* mRing[kCapacity] = {};
    int32_t mHead = 0;
    int32_t mCount = 0;

    // The record at a position counted from the head.
    HandleObjectInfo*& At(int64_t position) { return mRing[(mHead + position) % kCapacity]; }
};

// Per-queue counts of GetQueueStatistics.
struct UnloadQueueStatistics {
    int32_t mTotal = 0;
    int32_t mOld = 0;  // used more than 30 frames ago
    int32_t mExpired = 0;
    int32_t mOverdue = 0;  // a deadline already passed on its clock
};

// The one instance (Get) is made at engine start-up after the handle object
// table and destroyed before it. Reclaiming, flushing and the queues run on
// the main thread.
class ObjCacheMgr {
public:
    // Settings; MemorySetReclaimParams and MemorySetIncrementalParams replace them.
    struct Settings {
        float mHeapLowFraction = 0.05f;
        float mDeviceLowFraction = 0.05f;
        float mHeapHighFraction = 0.2f;
        float mDeviceHighFraction = 0.3f;
        float mHeadUnloadSeconds = 0.005f;
        int32_t mQueueTrimCount = 128;
        int32_t mScanBudget = 128;
        float mUnused[3] = {0.1f, 0.1f, 0.1f};
    };

    static constexpr int32_t kAgeFrames = 30;
    static constexpr double kForcedDrainSeconds = 0.05;
    static constexpr double kCheckIntervalSeconds = 5.0;
    static constexpr int32_t kReclaimRounds = 3;

    // `environment` (not owned) may be null for the engine's own.
    explicit ObjCacheMgr(ObjCacheEnvironment* environment = nullptr);
    ~ObjCacheMgr();
    ObjCacheMgr(const ObjCacheMgr&) = delete;
    ObjCacheMgr& operator=(const ObjCacheMgr&) = delete;

    static ObjCacheMgr* Get();
    // Engine start-up and shutdown. The engine hands in the environment that
    // reaches the script runtime; the cache does not own it. Without one it
    // makes and owns the default environment.
    static bool Initialize(ObjCacheEnvironment* environment = nullptr);
    static void Shutdown();

    // Test double's entry: the engine never calls this; tests set and read the cache's thresholds.
    static Settings& GetSettings();
    // The script functions' rules: an argument of 0 sets the fallback value.
    static void SetReclaimParams(float heapLow, float deviceLow, float heapHigh, float deviceHigh);
    static void SetIncrementalParams(float headUnloadSeconds, int32_t trimCount, int32_t scanBudget, float a,
                                     float b, float c);

    // Once per frame: the memory check, then the unload queues.
    void Update();
    void UpdateUnloadQueues();

    // Memory management. Inside a record's load (or any caller that asks)
    // nothing fetched this frame is unloaded, whatever the pressure.
    void ManageMemory(uint32_t extraPressure, bool keepRecent = false);
    bool ReclaimHeap(uint64_t bytes, bool allowRecent);
    bool ReclaimVram(uint64_t bytes, bool allowRecent);
    bool DrainMainQueue(uint64_t bytes);
    // Specified with no engine user named.
    bool DrainDeviceQueue(uint64_t bytes);
    void FlushUnusedObjects(int32_t minAgeFrames, bool respectKeepAlive);
    // What the flush of unused objects hands its visitor: the minimum number
    // of engine frames since an object's last use, whether objects whose
    // keep-until stamp has not passed are spared, and the counts of records
    // unloaded and visited. The records chosen are unloaded once the walk has
    // left the table's shard locks.
    struct FlushContext {
        int32_t mMinAgeFrames = 0;
        bool mbRespectKeepAlive = false;
        int32_t mUnloaded = 0;
        int32_t mVisited = 0;
        std::vector<HandleBase> mUnloads;
    };
    // The flush's visit of one record: 0 go on, 2 remove the record from the
    // table (only the table refers to it and it is neither loaded nor
    // persistent).
    static int32_t FlushVisitor(HandleObjectInfo* info, FlushContext* context);
    int32_t FlushAll();
    // Unloads every loaded object of the type that is not locked, not
    // persistent and not used in the current frame; the number unloaded.
    int32_t UnloadUnusedObjectsOfType(MetaClassDescription* type);
    // The records at the location that the walk may unload, each counted
    // whether or not its unload happened.
    int32_t UnloadAtLocation(const ResourceAddress& locationAddress);
    void ClearPersistent();
    // Walks of the handle table alone: they need no cache instance.
    static void RefreshLocations();
    static void RetryFailedLoads();
    // ObjCacheMgr::IsVramLow: device free memory below the low threshold of
    // ManageMemory when the device reports a budget; false otherwise.
    // Specified with no engine user named.
    bool IsVramLow();

    // Single objects.
    static bool IsCached(const ResourceAddress& address);
    static void RetrieveObject(HandleBase& out, const ResourceAddress& address, MetaClassDescription* type);
    static void RetrieveObjectByName(HandleBase& out, const String& addressText);
    static void AddCachedObject(HandleBase& out, const ResourceAddress& address, void* object,
                                MetaClassDescription* type);
    static void FindCachedObject(HandleBase& out, const ResourceAddress& address);
    static void FindByNameCRC(HandleBase& out, Symbol name);
    static void RenameObject(const ResourceAddress& address, Symbol newName);
    // Specified with no engine user named.
    static bool IsUnused(const HandleObjectInfo* info);
    static bool UnloadObject(HandleObjectInfo* info);
    static bool FlushObject(HandleBase& handle);
    // Objects embedded in other resources and embedded property sets: the
    // record of the name becomes persistent and locked once more, holding
    // the object; releasing it lowers the lock and detaches the object.
    static void RegisterEmbeddedObject(HandleBase& out, Symbol name, void* object, MetaClassDescription* type);
    static void ReleaseEmbeddedObject(Symbol name);
    // Specified with no engine user named.
    static void ReleaseEmbeddedObject(HandleObjectInfo* info);
    bool DeleteObjectResource(HandleObjectInfo* info);
    bool DeleteObject(HandleBase& handle);
    // Copies the handle's object to the target address: into the object
    // cache as a new persistent object read from the source, or to a
    // concrete location through the type's rename operation. True when the
    // target is the source itself.
    static bool CopyObject(const HandleBase& handle, const String& targetAddress);

    // Memory statistics: heap bytes in use (with the device's when it has no
    // budget), device budget, device bytes in use (0 without a budget).
    int64_t GetHeapAllocated();
    // Specified with no engine user named.
    uint64_t GetVramSize();
    uint64_t GetVramAllocated();
    uint64_t GetHeapFree();
    uint64_t GetVramFree();
    // Specified with no engine user named.
    UnloadQueueStatistics GetQueueStatistics(bool deviceQueue);
    // Specified with no engine user named.
    void SetToolMode(bool) {}

    // The cache clock.
    int32_t GetClockId() const { return mClock.mId; }
    float GetClock() const { return mClock.mValue.load(std::memory_order_relaxed); }
    // Test double's entry: the engine never calls this; tests read the main unload queue.
    UnloadQueue& GetMainQueue() { return mMainQueue; }
    // Test double's entry: the engine never calls this; tests read the environment the engine handed in.
    ObjCacheEnvironment& GetEnvironment() { return *mpEnvironment; }

    // The two ordering passes over the queue positions [first, last), the
    // caller holding the clock registry's lock: every 64th entry, and
    // neighbouring entries. An empty range changes nothing.
    void SortUnloadQueueStrided(UnloadQueue& queue, int64_t first, int64_t last);
    void SortUnloadQueueWindow(UnloadQueue& queue, int64_t first, int64_t last);

    // One pass over a queue (trim, scan, ordering, head unloading).
    void ProcessQueue(UnloadQueue& queue);
    void ForcedDrain(UnloadQueue& queue, uint64_t targetFree);
    // Empties a queue, releasing its references.
    void ClearQueue(UnloadQueue& queue);

    struct Reclaimable;

private:
    bool DeviceHasBudget();
    // Up to three reclaim rounds toward `high` free bytes of the heap or the device.
    void ReclaimRounds(bool device, double high, bool allowRecent);
    int32_t UnloadEverythingWalk(MetaClassDescription* type);
    int32_t RemoveUnusedRecords();
    void QueueScan(UnloadQueue& queue);
    void OrderQueue(UnloadQueue& queue);
    void UnloadHead(UnloadQueue& queue);

    int32_t mLastRaiseFrame = -1;
    float mClockAccum = 0.0f;
    ObjCacheStampSource mClock;
    UnloadQueue mMainQueue;
    UnloadQueue* mpDeviceQueue = nullptr;
    ObjCacheEnvironment* mpEnvironment;
    bool mbOwnEnvironment = false;
    int32_t mManageDepth = 0;
    bool mbKeepRecent = false;  // inside a load: nothing fetched this frame is unloaded
    double mLastHeapPass = -1.0;
    double mLastDevicePass = -1.0;
};
