// The asynchronous load manager: resources read ahead of need on job
// workers and attached to their records on the main thread, in order of
// need and within a per-frame budget; batches of requests awaited together.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/jobs/jobhandle.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/text/symbol.h"

class DataStream;
class HandleObjectInfo;
class MetaClassDescription;
class MetaStream;
class ResourceAddress;

// One request, relative to its origin (now, or a batch's time base).
struct AsyncLoadRequest {
    int32_t mPriority = -1;     // larger is more urgent; scripts give -1, 0 or 1
    float mStartOffset = 0.0f;  // seconds from the origin until it is needed
    float mDeadline = -1.0f;    // seconds from the origin to keep it until; -1: none
    int32_t mFrames = 0;        // preload batches for which it is wanted
    bool mbSkipSound = false;   // a batch passes sound types over altogether
    bool mbSoundFlag = false;   // passed on to the sound system's preloads
    Symbol mCategory;           // memory category the object is finished in
};

// One resource being read (mpInfo set) or one batch (mpInfo null). The
// lock of the manager guards the parents, priority, due time and the
// record's link from its info; pending changes by atomic add.
struct AsyncLoadInfo {
    HandleObjectInfo* mpInfo = nullptr;  // one reference held while queued
    JobHandleBase mJob;
    Ptr<DataStream> mpStream;
    MetaStream* mpMetaStream = nullptr;
    int32_t mPriority = -1;
    float mDueTime = 0.0f;
    uint64_t mPositionKey = 0;
    void* mpObject = nullptr;
    std::set<AsyncLoadInfo*>* mpParents = nullptr;  // records that wait for this one
    std::atomic<int32_t> mPending{1};               // own work + one per child
    int32_t mStatus = 0;                            // 1 read, 3 out of memory, 0 failed
    Symbol mCategory;
};

// The complete records waiting to be finished: the head, and the others in
// a heap ordered by due time (earliest at the root).
class AsyncLoadCompletedQueue {
public:
    void Push(AsyncLoadInfo* record);
    // The head taken out; the earliest of the heap becomes the head.
    AsyncLoadInfo* Pop();
    AsyncLoadInfo* Head() const { return mpHead; }
    // The head included.
    int32_t Count() const { return mCount; }
    // Test double's entry: the engine never calls this; the queue benchmark reserves its heap through it.
    void Reserve(size_t n) { mHeap.reserve(n); }

private:
    AsyncLoadInfo* mpHead = nullptr;
    int32_t mCount = 0;
    std::vector<AsyncLoadInfo*> mHeap;
};

// What the manager asks of the render and sound systems. Until they
// register: textures are resident and not streaming, nothing is marked or
// preloaded, the render quality is -1.
struct AsyncLoadServices {
    bool (*mpIsFullyResident)(void* texture) = nullptr;
    bool (*mpIsStreaming)(void* texture) = nullptr;
    // Touches a texture for the render frame being built.
    void (*mpMarkUsedInFrame)(void* texture) = nullptr;
    void (*mpPreloadSoundData)(int32_t frame, Symbol name, Symbol location, float due, float keepUntil,
                               bool flag) = nullptr;
    void (*mpPreloadEvent)(int32_t frame, Symbol name, float due, float keepUntil, bool flag) = nullptr;
    void (*mpWaitForPreloads)() = nullptr;
    // Flushes the render thread, then takes and gives back the device once.
    void (*mpFlushRenderThread)() = nullptr;
    int32_t (*mpGetRenderQuality)() = nullptr;
};

// Called on the main thread when a script batch is done; deleted with it.
class AsyncLoadBatchCallback {
public:
    virtual ~AsyncLoadBatchCallback() = default;
    virtual void Call() = 0;
};

// One global instance between Create (engine start-up) and Destroy
// (shutdown). Everything runs on the main thread except the reads (on
// workers), QueueDependency (from a worker's read) and the batch calls,
// which are safe from workers too.
class AsyncLoadManager {
public:
    // Requests awaited together. The batch's clock id names the clock its
    // times count on (0: none); its time base is added to the requests'
    // offsets.
    class Batch {
    public:
        Batch(Symbol name, int32_t clockId, float timeBase);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

        // Requests of the batch still loading.
        // Test double's entry: the engine never calls this; tests read the batch's requests loading.
        int32_t GetPendingCount() const;

    private:
        friend class AsyncLoadManager;
        AsyncLoadInfo* mpRecord = nullptr;  // freed once complete and finished
        int32_t mClockId;
        float mTimeBase;
        std::vector<HandleBase> mTextures;
        std::unique_ptr<AsyncLoadBatchCallback> mpCallback;
        bool mbSubmitted = false;
        bool mbCounted = false;  // opened while a manager ran: counted as outstanding
        size_t mNextTexture = 0;
    };

    static constexpr float kDependencyLead = 0.001f;
    static constexpr float kBudgetFraction = 0.05f;

    static bool Create();
    static void Destroy();
    static AsyncLoadManager* Get();

    static void SetServices(const AsyncLoadServices* services);
    static const AsyncLoadServices& GetServices();
    // One pass of the window message pump, run by the main thread's waits
    // (the shell installs it; null: none).
    static void SetMessagePump(void (*pump)());

    // Queue the record (types flagged 0x2000000 are not loaded here) with
    // the engine time as origin. When nothing was queued and the record is
    // loaded, only its request fields are updated.
    static bool LoadAsync(HandleObjectInfo* info, const AsyncLoadRequest& request);
    static bool QueueHandle(const HandleBase& handle, const AsyncLoadRequest& request);
    // Specified with no engine user named.
    static bool QueueAddress(const ResourceAddress& address, MetaClassDescription* type,
                             const AsyncLoadRequest& request);
    // A record needed while `reading` is read on a worker: due before the
    // load `reading` belongs to, which completes only after it.
    static bool QueueDependency(MetaStream* reading, HandleObjectInfo* info);

    static void AddToBatch(Batch* batch, const ResourceAddress& address, MetaClassDescription* type,
                           const AsyncLoadRequest& request);
    static void SubmitBatch(Batch* batch);
    // Blocks until the batch's requests are finished.
    static void WaitForBatch(Batch* batch);
    // A batch the per-frame update calls back and deletes once it is done
    // (and its textures stream no more).
    static Batch* CreateScriptBatch(Symbol name, int32_t clockId, float timeBase,
                                    std::unique_ptr<AsyncLoadBatchCallback> callback);
    // Whether the script batch is still waiting in the manager (not yet
    // called back and deleted, nor cleared away with the manager).
    static bool HasScriptBatch(const Batch* batch);

    // Main thread: blocks until the record's queued load has finished.
    static void WaitForLoad(HandleObjectInfo* info);
    static Symbol GetCategory(const HandleObjectInfo* info);

    // Once per frame.
    static void Update();
    // Finishes complete loads: all that are due within a second, otherwise
    // about kBudgetFraction / (seconds until due) of those waiting (one at
    // least). The number finished.
    static int32_t ServiceCompleted();

    // Test double's entry: the engine never calls this; tests read the bytes still to load.
    static uint64_t GetOutstanding();
    // Test double's entry: the engine never calls this; tests read the loads waiting to finish.
    static int32_t GetCompletedCount();
    // Test double's entry: the engine never calls this; tests read the batches scripts hold.
    static size_t GetScriptBatchCount();

    // The engine time requests count from.
    static float Now();

    AsyncLoadManager(const AsyncLoadManager&) = delete;
    AsyncLoadManager& operator=(const AsyncLoadManager&) = delete;

private:
    struct Absolute;
    struct State;

    AsyncLoadManager();
    ~AsyncLoadManager();

    static bool QueueLoad(AsyncLoadInfo* parent, HandleObjectInfo* info, const Absolute& request);
    static void RunLoadJob(void* user);
    static void CompleteInfo(AsyncLoadInfo* record);
    static void CompleteLocked(AsyncLoadInfo* record);
    static void FinishRecord(AsyncLoadInfo* record, bool discard);
    static void ClearBatches();
    static void DiscardCompleted();

    std::unique_ptr<State> mpState;
};
