// The asynchronous load manager: queueing reads as jobs, the completed heap,
// finishing within the frame budget, batches and their waits, shutdown.
#include "gameengine/resource/loading/asyncloadmanager.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <list>

#include "gameengine/core/handles/handleobjectservices.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/log/log.h"
#include "gameengine/core/diag/memorycategory.h"
#include "gameengine/core/handles/mtqueuedaction.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/stream/datastream.h"
#include "platform/os/sync.h"
#include "platform/os/thread.h"

namespace {

// Due time of work that has no deadline of its own. It sorts behind dated records in the heap, and
// as a parent's time it leaves a child's finite time as it is, since the smaller of the two is
// taken.
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr int32_t kLockSpin = 4000;
constexpr uint32_t kInfoBasePosition = 2;
// Rounds of 50 ms between shutdown's reports of loads it still waits for.
constexpr int32_t kShutdownReportRounds = 200;

// Null before Create and after Destroy. The public entry points test it, so a call made without a
// manager does nothing or answers with a default.
std::atomic<AsyncLoadManager*> gpManager{nullptr};
// GetServices falls back to this table, so callers test the single function pointers and never the
// table itself.
constexpr AsyncLoadServices kNoServices{};
std::atomic<const AsyncLoadServices*> gpServices{nullptr};

// Sound types are preloaded by the sound system; types flagged so are never
// read here.
bool IsManagedType(const MetaClassDescription* type) {
    return type && !(type->GetFlags() & MetaFlag_Bit2000000);
}

void DestroyObject(MetaClassDescription* type, void* object) {
    if (object && type) Meta::PerformOperation(object, type, nullptr, MetaOperation_Destroy, nullptr);
}

void CpuPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// The waits' back-off: spin, then yield, then sleep (`maxSleepMs` a cap
// that grows with the attempts when `growing`).
void BackOff(int32_t attempt, bool growing) {
    // With growing, attempts 1020 to 1023 sleep 1 ms, 1024 to 1027 sleep 2 ms, and so on up to 16
    // ms from attempt 1036. Without it each attempt from 1020 on sleeps 1 ms, which keeps the
    // reaction time short.
    if (attempt < 1000) {
        CpuPause();
    } else if (attempt < 1010) {
        os::YieldThread();
    } else if (attempt < 1020) {
        os::SleepMs(0);
    } else if (!growing) {
        os::SleepMs(1);
    } else {
        const int32_t shift = std::min(10, (attempt - 1020) / 4);
        os::SleepMs(std::min(16, 1 << shift));
    }
}

// Optional; the waits on the main thread call it once in each round.
std::atomic<void (*)()> gpMessagePump{nullptr};

void PumpMessages() {
    if (auto pump = gpMessagePump.load(std::memory_order_acquire)) pump();
}

// What a texture handle says of its object's streaming.
bool TextureStillStreaming(const HandleBase& texture) {
    // A texture that is not loaded, a failed one included, does not count as streaming, so it
    // cannot hold its batch back.
    if (!texture.IsLoaded()) return false;
    void* object = texture.GetObjectInfo()->GetLoadedObject();
    const AsyncLoadServices& services = AsyncLoadManager::GetServices();
    // Without the services an object counts as resident and not streaming, so batches then finish
    // as soon as their loads have.
    const bool resident = services.mpIsFullyResident ? services.mpIsFullyResident(object) : true;
    const bool streaming = services.mpIsStreaming ? services.mpIsStreaming(object) : false;
    return !resident && streaming;
}

// Whether the description is the one of that type name: its own name
// symbol, no walk of the registry (a name unregistered here would make
// every lookup a walk of all descriptions).
bool IsTypeNamed(const MetaClassDescription* type, Symbol name) { return type && type->GetCleanTypeSymbol() == name; }

constexpr Symbol kSoundDataType("SoundData");
constexpr Symbol kSoundEventDataType("SoundEventData");
constexpr Symbol kTextureType("K7Texture");

bool HandleLoadAsync(HandleObjectInfo* info, float startOffset) {
    AsyncLoadRequest request;
    request.mStartOffset = startOffset;
    return AsyncLoadManager::LoadAsync(info, request);
}

// The table through which handles reach this manager. Create installs it and Destroy takes it out
// again.
constexpr HandleAsyncLoadServices kHandleServices{&HandleLoadAsync, &AsyncLoadManager::QueueDependency,
                                                  &AsyncLoadManager::WaitForLoad,
                                                  &AsyncLoadManager::GetCategory};

}  // namespace

// ---------------------------------------------------------------------------
// The completed queue

void AsyncLoadCompletedQueue::Push(AsyncLoadInfo* record) {
    ++mCount;
    // The first record in an empty queue goes to the head slot outside the heap. It stays next in
    // line even if a record with an earlier due time is pushed later; only the records behind it
    // are ordered.
    if (!mpHead) {
        mpHead = record;
        return;
    }
    mHeap.push_back(record);
    size_t i = mHeap.size() - 1;
    // Parents that are due later move down until the new record's place is found. With due times
    // 5, 9, 7 in the heap, pushing 3 starts at index 3, moves 9 and then 5 down, and leaves 3, 5,
    // 7, 9.
    while (i > 0) {
        const size_t parent = (i - 1) / 2;
        if (!(record->mDueTime < mHeap[parent]->mDueTime)) break;
        mHeap[i] = mHeap[parent];
        i = parent;
    }
    mHeap[i] = record;
}

AsyncLoadInfo* AsyncLoadCompletedQueue::Pop() {
    AsyncLoadInfo* taken = mpHead;
    if (!taken) return nullptr;
    --mCount;
    if (mHeap.empty()) {
        mpHead = nullptr;
        return taken;
    }
    // The heap's root becomes the new head, and the last element is sifted down from the root to
    // close the gap. From 3, 5, 7, 9 the head becomes 3; 9 starts at the root, 5 moves up past it,
    // and 5, 9, 7 remain.
    mpHead = mHeap.front();
    AsyncLoadInfo* moved = mHeap.back();
    mHeap.pop_back();
    const size_t n = mHeap.size();
    if (n == 0) return taken;
    size_t i = 0;
    for (;;) {
        const size_t left = 2 * i + 1;
        if (left >= n) break;
        size_t child = left;
        if (left + 1 < n && mHeap[left + 1]->mDueTime < mHeap[left]->mDueTime) child = left + 1;
        if (!(mHeap[child]->mDueTime < moved->mDueTime)) break;
        mHeap[i] = mHeap[child];
        i = child;
    }
    mHeap[i] = moved;
    return taken;
}

// ---------------------------------------------------------------------------
// State

struct AsyncLoadManager::Absolute {
    int32_t mPriority = -1;
    float mDue = 0.0f;
    float mKeepUntil = 0.0f;
    int32_t mFrames = 0;
    int32_t mClockId = 0;
    Symbol mCategory;
};

struct AsyncLoadManager::State {
    // Guards the fields below and also what several threads touch in a record: its priority, due
    // time, job, category and parents, together with the info's link to the record.
    os::CriticalSection mLock{kLockSpin};
    // Records that are not complete yet, including those of batches. It falls when a record enters
    // the completed queue and not when it is finished, so at zero there may still be records to
    // finish.
    uint64_t mOutstanding = 0;
    AsyncLoadCompletedQueue mCompleted;
    // A copy of the queue's count, so GetCompletedCount can answer without the lock.
    std::atomic<int32_t> mCompletedCount{0};
    // Only batches made by CreateScriptBatch are listed. The list owns them until Update or
    // ClearBatches deletes them.
    std::list<Batch*> mBatches;
};

namespace {

void UpdateRequestFields(HandleObjectInfo* info, int32_t frames, float due, float keepUntil,
                         int32_t clockId) {
    info->SetKeepAlive(frames);
    info->SetLoadTimes(due, keepUntil, clockId);
}

// Whether `record` is among the records that wait, directly or through
// others, for `child`.
bool WaitsFor(const AsyncLoadInfo* record, const AsyncLoadInfo* child, int32_t depth = 0) {
    if (!child->mpParents || depth > 64) return false;
    for (const AsyncLoadInfo* parent : *child->mpParents)
        if (parent == record || WaitsFor(record, parent, depth + 1)) return true;
    return false;
}

}  // namespace

AsyncLoadManager::AsyncLoadManager() : mpState(new State) {}
AsyncLoadManager::~AsyncLoadManager() = default;

AsyncLoadManager* AsyncLoadManager::Get() { return gpManager.load(std::memory_order_acquire); }

// Only the pointer is kept, so the table must outlive its use; null brings back the empty table.
void AsyncLoadManager::SetServices(const AsyncLoadServices* services) {
    gpServices.store(services, std::memory_order_release);
}

const AsyncLoadServices& AsyncLoadManager::GetServices() {
    const AsyncLoadServices* services = gpServices.load(std::memory_order_acquire);
    return services ? *services : kNoServices;
}

void AsyncLoadManager::SetMessagePump(void (*pump)()) {
    gpMessagePump.store(pump, std::memory_order_release);
}

float AsyncLoadManager::Now() { return gGameTime; }

bool AsyncLoadManager::Create() {
    if (Get()) return true;
    auto* manager = new AsyncLoadManager();
    if (!manager) return false;
    // The manager is published before the handle services are installed, because those services
    // look it up through Get.
    gpManager.store(manager, std::memory_order_release);
    HandleObjectServices::InstallAsyncLoadServices(&kHandleServices);
    return true;
}

// ---------------------------------------------------------------------------
// Queueing

bool AsyncLoadManager::LoadAsync(HandleObjectInfo* info, const AsyncLoadRequest& request) {
    if (!Get() || !info || !IsManagedType(info->mpType)) return false;
    const float now = Now();
    Absolute a;
    a.mPriority = request.mPriority;
    // At time 100 a start offset of 2 and a deadline of 10 give a due time of 102 and a keep-until
    // of 110. A negative deadline gives a keep-until of 0.
    a.mDue = now + request.mStartOffset;
    a.mKeepUntil = request.mDeadline < 0.0f ? 0.0f : now + request.mDeadline;
    a.mFrames = request.mFrames;
    a.mCategory = request.mCategory;
    if (QueueLoad(nullptr, info, a)) return true;
    if (info->IsLoaded()) UpdateRequestFields(info, a.mFrames, a.mDue, a.mKeepUntil, 0);
    return false;
}

bool AsyncLoadManager::QueueHandle(const HandleBase& handle, const AsyncLoadRequest& request) {
    return LoadAsync(handle.GetObjectInfo(), request);
}

bool AsyncLoadManager::QueueAddress(const ResourceAddress& address, MetaClassDescription* type,
                                    const AsyncLoadRequest& request) {
    // The handle is only needed to reach the entry. A record that QueueLoad creates takes its own
    // reference, so the load goes on after this handle is gone.
    HandleBase handle;
    handle.SetObjectAddress(address, type);
    return QueueHandle(handle, request);
}

// Called while an object is being read, for a handle that object contains. The stream carries the
// record of the running load, which becomes the parent and will not complete before this one is
// finished.
bool AsyncLoadManager::QueueDependency(MetaStream* reading, HandleObjectInfo* info) {
    if (!Get() || !info || !IsManagedType(info->mpType)) return false;
    Absolute a;
    // QueueLoad lowers this to just before the parent's due time; without a parent it stays
    // infinite.
    a.mDue = kInfinity;
    a.mKeepUntil = kInfinity;
    auto* parent = reading ? static_cast<AsyncLoadInfo*>(reading->GetAsyncLoadInfo()) : nullptr;
    return QueueLoad(parent, info, a);
}

// Finds or creates the one record an entry can have, links it to the parent, and for a new record
// opens the stream and makes the job. True means that a record exists and will complete; false
// means that nothing was queued.
bool AsyncLoadManager::QueueLoad(AsyncLoadInfo* parent, HandleObjectInfo* info, const Absolute& request) {
    AsyncLoadManager* manager = Get();
    if (!manager || !info || info == HandleObjectInfo::GetEmptyInfo() || info->mObjectName.IsEmpty())
        return false;
    // A failed entry is refused as well, so a missing resource is not opened again at each
    // request.
    if (info->HasFlags(HandleObjectInfo::eLoadFailed | HandleObjectInfo::eLoaded |
                       HandleObjectInfo::eFixedLocation))
        return false;
    State& s = *manager->mpState;

    info->ResolveLocation();
    const Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::Of(info->GetLocation());
    if (location) location->Activate();

    AsyncLoadInfo* record = nullptr;
    bool created = false;
    {
        os::ScopedLock lock(s.mLock);
        float due = request.mDue;
        // The child is due kDependencyLead before its parent, so it is read and finished first.
        // The infinite time of a batch leaves the requested time unchanged.
        if (parent) due = std::min(due, parent->mDueTime - kDependencyLead);
        // A dependency takes over the category of the object that needs it. A batch's record has
        // no info, so loads queued for a batch keep the category of their own request.
        const Symbol category = parent && parent->mpInfo ? parent->mCategory : request.mCategory;
        record = static_cast<AsyncLoadInfo*>(info->mpAsyncRequest.load(std::memory_order_acquire));
        // A second request joins the running record. It can make the load more urgent but never
        // less, while the keep-alive values and the category are those of the latest request.
        if (record) {
            record->mCategory = category;
            UpdateRequestFields(info, request.mFrames, due, request.mKeepUntil, request.mClockId);
            if (due < record->mDueTime || record->mPriority < request.mPriority) {
                // A complete record sits in the heap by its due time, which
                // must not change under it; it is finished soon anyway.
                if (record->mPending.load(std::memory_order_acquire) > 0) {
                    record->mDueTime = std::min(due, record->mDueTime);
                    record->mPriority = std::max(record->mPriority, request.mPriority);
                    // The job is still empty while the creating thread opens the stream. The
                    // changed ranking is not lost, since that thread compares the values again
                    // when it stores the job.
                    if (!record->mJob.IsEmpty())
                        JobScheduler::RaiseJobPriority(record->mJob, record->mPriority, record->mDueTime);
                }
            }
        } else {
            record = new AsyncLoadInfo();
            record->mpInfo = info;
            record->mPriority = request.mPriority;
            record->mDueTime = due;
            record->mCategory = category;
            // The record's own work, and a hold until its job is in place.
            record->mPending.store(2, std::memory_order_relaxed);
            // Keeps the entry alive while the record points to it; FinishRecord gives this
            // reference back as its last step.
            info->AdjustRefCount(1);
            info->mpAsyncRequest.store(record, std::memory_order_release);
            UpdateRequestFields(info, request.mFrames, due, request.mKeepUntil, request.mClockId);
            ++s.mOutstanding;
            created = true;
        }
        // A cycle of dependencies would never complete: a record that waits
        // for this one is not made to wait for it the other way.
        if (parent && parent != record && !WaitsFor(record, parent)) {
            if (!record->mpParents) record->mpParents = new std::set<AsyncLoadInfo*>();
            // A parent counts each child once, however often it asks for it. Without the test on
            // insert the count would rise twice and fall once, and the parent would never
            // complete.
            if (record->mpParents->insert(parent).second)
                parent->mPending.fetch_add(1, std::memory_order_acq_rel);
        }
    }
    // From here on the thread that created the record works alone on its stream and job; a request
    // that only joined is done.
    if (!created) return true;

    // Locations are opened outside the manager's lock, which nests inside
    // every location lock.
    if (location) {
        // A stream that cannot be opened stays null. The job still runs and leaves the status at
        // failed, so failures take the same way through the completed queue.
        record->mpStream = location->OpenStream(info->mObjectName, kResourceStreamRead, 0);
        if (record->mpStream) {
            DataStreamInfo streamInfo;
            record->mpStream->GetInfo(streamInfo, kInfoBasePosition);
            // The stream's position goes into the job's ranking and the read parameters along with
            // priority and due time.
            record->mPositionKey = streamInfo.mBasePosition;
        }
    }
    JobPriority ranking;
    {
        os::ScopedLock lock(s.mLock);
        // A copy taken under the lock, because another request may raise the record's values while
        // the job is being made outside it.
        ranking = {record->mPriority, record->mDueTime, record->mPositionKey};
    }
    JobHandleBase job =
        JobScheduler::CreateGenericJob(&RunLoadJob, record, eJobQueue_Default, ranking, eJobFlag_Limited);
    {
        os::ScopedLock lock(s.mLock);
        record->mJob = job;
        // Catches a request that became more urgent after the ranking was copied, when there was
        // no stored job to raise yet.
        if (record->mPriority != ranking.mPriority || record->mDueTime != ranking.mTime)
            JobScheduler::RaiseJobPriority(record->mJob, record->mPriority, record->mDueTime);
    }
    if (job.IsEmpty()) {
        // No job could be made: the record fails at once.
        record->mStatus = 0;
        // Stands in for the job that would have dropped the record's own hold. The call below
        // drops the second one, so the count still goes from 2 to 0.
        CompleteInfo(record);
    }
    // Drops the creator's hold. The record may be finished and deleted at once by the main thread,
    // so it must not be touched after this.
    CompleteInfo(record);
    return true;
}

// The job's body, run on a worker. It creates the object and reads it, but the object does not
// reach its entry here: that is left to FinishRecord. The status ends as 1 for success, 3 for out
// of memory and 0 for other failures.
void AsyncLoadManager::RunLoadJob(void* user) {
    auto* record = static_cast<AsyncLoadInfo*>(user);
    record->mStatus = 0;
    if (record->mpStream) {
        int32_t priority;
        float due;
        {
            os::ScopedLock lock(Get()->mpState->mLock);
            priority = record->mPriority;
            due = record->mDueTime;
        }
        auto* stream = new MetaStream();
        record->mpMetaStream = stream;
        stream->SetReadParameters(priority, due, record->mPositionKey);
        // Gives the stream its record, which is how QueueDependency finds the parent when the
        // object's own handles are read.
        stream->SetAsyncLoad(JobScheduler::GetCurrentWorker(), record);
        if (stream->Attach(record->mpStream, MetaStream::eMode_Read, nullptr)) {
            // The meta stream has taken the data stream over, so the record gives up its
            // reference.
            record->mpStream = nullptr;
            MetaClassDescription* type = record->mpInfo->mpType;
            record->mpObject = type->New();
            if (!record->mpObject) {
                record->mStatus = 3;
            } else {
                const int32_t result =
                    Meta::PerformOperation(record->mpObject, type, nullptr, MetaOperation_Serialize, stream);
                record->mStatus = result == eMetaOp_Succeed ? 1 : result == eMetaOp_OutOfMemory ? 3 : 0;
            }
        }
    }
    // With dependencies still loading this only lowers the count, and the last child to be
    // finished completes the record.
    CompleteInfo(record);
}

// ---------------------------------------------------------------------------
// Completion

void AsyncLoadManager::CompleteLocked(AsyncLoadInfo* record) {
    State& s = *Get()->mpState;
    --s.mOutstanding;
    s.mCompleted.Push(record);
    s.mCompletedCount.store(s.mCompleted.Count(), std::memory_order_release);
}

// Drops one hold; whoever drops the last one queues the record. A caller must not use the record
// afterwards, since the main thread may already be deleting it.
void AsyncLoadManager::CompleteInfo(AsyncLoadInfo* record) {
    if (record->mPending.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    os::ScopedLock lock(Get()->mpState->mLock);
    CompleteLocked(record);
}

// Completes the parents and lets the record go; `discard` drops the
// object unfinished (shutdown).
void AsyncLoadManager::FinishRecord(AsyncLoadInfo* record, bool discard) {
    HandleObjectInfo* info = record->mpInfo;
    if (info) {
        MetaClassDescription* type = info->mpType;
        void* object = record->mpObject;
        record->mpObject = nullptr;
        if (discard || info->HasFlags(HandleObjectInfo::eLoaded | HandleObjectInfo::eLoading)) {
            // Loaded by other means meanwhile, or nobody is left to take it.
            DestroyObject(type, object);
        } else {
            int32_t status = record->mStatus;
            if (status == 1) {
                // The test above treats an entry with this flag as taken, so it is set only while
                // the object is being finished.
                info->SetFlags(HandleObjectInfo::eLoading);
                int32_t result;
                {
                    MemoryCategoryScope scope(record->mCategory);
                    result = Meta::PerformOperation(object, type, nullptr, MetaOperation_SerializeFinish,
                                                    record->mpMetaStream);
                }
                if (result == eMetaOp_Succeed) {
                    const uint64_t bytes = record->mpMetaStream ? record->mpMetaStream->Close() : 0;
                    // The entry owns the object from here, and the pointer is cleared to show that
                    // it has been given away.
                    info->AdoptLoadedObject(object, bytes);
                    object = nullptr;
                } else {
                    status = 0;
                }
                info->ClearFlags(HandleObjectInfo::eLoading);
            }
            if (status == 3) {
                // Out of memory: the record still needs its load and may be
                // asked for again once the cache has made room.
                DestroyObject(type, object);
                // The entry is not marked as failed in this case, so QueueLoad will accept it
                // again.
                if (ObjCacheMgr* cache = ObjCacheMgr::Get()) cache->ManageMemory(0);
            } else if (status != 1) {
                DestroyObject(type, object);
                info->ClearFlags(HandleObjectInfo::eNeedsLoad);
                // QueueLoad refuses entries marked this way, so later requests do not repeat the
                // read.
                info->MarkLoadFailed();
            }
        }
    }
    {
        os::ScopedLock lock(Get()->mpState->mLock);
        // Parents are released only now, with the object already in its entry, so a parent that
        // completes finds its dependency loaded. Discarded loads release theirs too, otherwise
        // shutdown would wait for the parents for ever.
        if (record->mpParents)
            for (AsyncLoadInfo* parent : *record->mpParents)
                if (parent->mPending.fetch_sub(1, std::memory_order_acq_rel) == 1) CompleteLocked(parent);
        // Cleared under the lock before the record is deleted. QueueLoad, WaitForLoad and
        // GetCategory read the link under the same lock and so cannot pick up a record that is
        // going away.
        if (info) info->mpAsyncRequest.store(nullptr, std::memory_order_release);
    }
    delete record->mpParents;
    delete record->mpMetaStream;
    record->mpStream = nullptr;
    record->mJob.Clear();
    delete record;
    // Last, because the entry may lose its final reference here.
    if (info) info->AdjustRefCount(-1);
}

// Finishes complete records in queue order and returns how many. The lock is held only to choose a
// record, since FinishRecord takes it itself and finishing an object may queue further loads.
int32_t AsyncLoadManager::ServiceCompleted() {
    AsyncLoadManager* manager = Get();
    if (!manager) return 0;
    State& s = *manager->mpState;
    int32_t n = 0;
    // The property sets finished in this pass link to their parents once
    // the whole pass is in the cache: a parent that arrived with its child
    // is found loaded instead of being read a second time.
    PropertySet::BeginLoadBatch();
    for (;;) {
        AsyncLoadInfo* record;
        {
            os::ScopedLock lock(s.mLock);
            record = s.mCompleted.Head();
            if (!record) break;
            const float until = record->mDueTime - Now();
            // At least one record is finished in each pass, and records due within a second are
            // not held back. Otherwise the pass stops at a share of what is queued: with 30 left
            // and the head due in 3 s, the limit is 10 times kBudgetFraction. An infinite due time
            // makes the limit 0, so such a head waits for the next pass unless it is the first.
            if (n > 0 && until >= 1.0f && float(n) >= kBudgetFraction / until * float(s.mCompleted.Count()))
                break;
            s.mCompleted.Pop();
            s.mCompletedCount.store(s.mCompleted.Count(), std::memory_order_release);
        }
        ++n;
        FinishRecord(record, false);
    }
    PropertySet::EndLoadBatch();
    return n;
}

// ---------------------------------------------------------------------------
// Waits

void AsyncLoadManager::WaitForLoad(HandleObjectInfo* info) {
    AsyncLoadManager* manager = Get();
    if (!manager || !info) return;
    State& s = *manager->mpState;
    {
        os::ScopedLock lock(s.mLock);
        auto* record = static_cast<AsyncLoadInfo*>(info->mpAsyncRequest.load(std::memory_order_acquire));
        if (!record) return;
        if (record->mPending.load(std::memory_order_acquire) > 0) {
            // Due now, the record is within the second that ServiceCompleted does not hold back. A
            // complete record keeps its time because the heap is ordered by it.
            record->mDueTime = std::min(record->mDueTime, Now());
            record->mPriority = std::max(record->mPriority, 1);
            if (!record->mJob.IsEmpty())
                JobScheduler::RaiseJobPriority(record->mJob, record->mPriority, record->mDueTime);
        }
    }
    // A worker's read may wait on the main thread (a handle it needs loaded
    // now): the queued actions are served in every round.
    JobScheduler::MainThreadServiceScope serving;
    ServiceCompleted();
    // The request disappears in FinishRecord, which runs from ServiceCompleted; without that call
    // inside the loop the wait would not end.
    for (int32_t attempt = 0; info->HasAsyncRequest(); ++attempt) {
        MTQueuedActionQueue::Service();
        PumpMessages();
        BackOff(attempt, false);
        ServiceCompleted();
    }
}

Symbol AsyncLoadManager::GetCategory(const HandleObjectInfo* info) {
    AsyncLoadManager* manager = Get();
    if (!manager || !info) return MemoryCategoryScope::GetCurrent();
    // The lock keeps FinishRecord from deleting the record between the lookup and the copy of its
    // category.
    os::ScopedLock lock(manager->mpState->mLock);
    const auto* record =
        static_cast<const AsyncLoadInfo*>(info->mpAsyncRequest.load(std::memory_order_acquire));
    return record ? record->mCategory : MemoryCategoryScope::GetCurrent();
}

// ---------------------------------------------------------------------------
// Batches

AsyncLoadManager::Batch::Batch(Symbol name, int32_t clockId, float timeBase)
    : mpRecord(new AsyncLoadInfo()), mClockId(clockId), mTimeBase(timeBase) {
    mpRecord->mCategory = name;
    // A batch has no due time of its own, and its children keep the times they ask for.
    mpRecord->mDueTime = kInfinity;
    mpRecord->mStatus = 1;
    if (AsyncLoadManager* manager = Get()) {
        os::ScopedLock lock(manager->mpState->mLock);
        // Counted like a load, because CompleteLocked lowers the count for this record as well.
        ++manager->mpState->mOutstanding;
        mbCounted = true;
    }
}

AsyncLoadManager::Batch::~Batch() {
    // The callback is dropped without being called; Update calls it before it deletes a batch.
    mpCallback.reset();
    mTextures.clear();
    if (mbCounted && Get())
        CompleteInfo(mpRecord);  // finished (and freed) with the complete loads
    else
        delete mpRecord;
}

int32_t AsyncLoadManager::Batch::GetPendingCount() const {
    // The batch holds its own record once until it is destroyed, and that hold is not a pending
    // load.
    return std::max(0, mpRecord->mPending.load(std::memory_order_acquire) - 1);
}

// Queues one resource with the batch's record as parent, so the batch waits for it. Sound types
// take a different way: they are handed to the sound services, and the batch does not count them.
void AsyncLoadManager::AddToBatch(Batch* batch, const ResourceAddress& address, MetaClassDescription* type,
                                  const AsyncLoadRequest& request) {
    if (!batch || !IsManagedType(type)) {
        if (!batch || !type) return;
        if (request.mbSkipSound) return;
        // Sound data and events go to the sound system's own preloads.
        const AsyncLoadServices& services = GetServices();
        const float t = ObjCacheMgr::Get() ? ObjCacheMgr::Get()->GetClock() : 0.0f;
        const float due = t + request.mStartOffset;
        const float keepUntil = request.mDeadline < 0.0f ? -1.0f : t + request.mDeadline;
        // The frame number passed on is the current preload counter plus the requested frames: 40
        // and 3 give 43.
        const int32_t frame = gPreloadBatch.load(std::memory_order_relaxed) + request.mFrames;
        if (IsTypeNamed(type, kSoundDataType)) {
            const Ptr<ResourceConcreteLocation> holder =
                ResourceConcreteLocation::FindByAddress(address.GetLocationAddress());
            if (holder && services.mpPreloadSoundData)
                services.mpPreloadSoundData(frame, address.GetName(), holder->GetName(), due, keepUntil,
                                            request.mbSoundFlag);
        } else if (IsTypeNamed(type, kSoundEventDataType)) {
            if (services.mpPreloadEvent)
                services.mpPreloadEvent(frame, address.GetName(), due, keepUntil, request.mbSoundFlag);
        }
        return;
    }
    HandleBase handle;
    handle.SetObjectAddress(address, type);
    if (handle.IsEmpty()) return;
    if (IsTypeNamed(type, kTextureType)) {
        AsyncLoadManager* manager = Get();
        if (manager) {
            // Update copies this list under the same lock, possibly while entries are still being
            // added.
            os::ScopedLock lock(manager->mpState->mLock);
            batch->mTextures.push_back(handle);
        } else {
            batch->mTextures.push_back(handle);
        }
    }
    Absolute a;
    a.mPriority = request.mPriority;
    // Times count from the batch's base and not from the current time: base 10, offset 2 and
    // deadline 5 give a due time of 12 and a keep-until of 15.
    a.mDue = batch->mTimeBase + request.mStartOffset;
    a.mKeepUntil = request.mDeadline < 0.0f ? -1.0f : batch->mTimeBase + request.mDeadline;
    a.mFrames = request.mFrames;
    a.mClockId = batch->mClockId;
    a.mCategory = request.mCategory;
    HandleObjectInfo* info = handle.GetObjectInfo();
    // An object already in memory is not queued and the batch does not wait for it, but its times
    // are moved to those of this request.
    if (!QueueLoad(batch->mpRecord, info, a) && info->IsLoaded())
        UpdateRequestFields(info, a.mFrames, a.mDue, a.mKeepUntil, a.mClockId);
}

// Until this mark is set Update leaves the batch alone, so a batch still being filled cannot end
// just because its first loads are done. A batch submitted empty ends at the next Update.
void AsyncLoadManager::SubmitBatch(Batch* batch) {
    if (!batch) return;
    if (AsyncLoadManager* manager = Get()) {
        os::ScopedLock lock(manager->mpState->mLock);
        batch->mbSubmitted = true;
    } else {
        batch->mbSubmitted = true;
    }
}

// Returns when the batch's loads are finished, successful or not. It neither submits nor deletes
// the batch, and it does not wait for textures that are still streaming.
void AsyncLoadManager::WaitForBatch(Batch* batch) {
    if (!batch) return;
    const AsyncLoadServices& services = GetServices();
    if (!Thread::IsMainThread()) {
        // Only the main thread finishes loads; a worker waits for it to
        // have done so and gives its slot away meanwhile.
        JobScheduler::ExternalWaitScope waiting;
        // The batch's own hold keeps the count at 1, so anything above that is a load not finished
        // yet.
        for (int32_t attempt = 0; batch->mpRecord->mPending.load(std::memory_order_acquire) > 1; ++attempt)
            BackOff(attempt, true);
        for (const HandleBase& texture : batch->mTextures)
            if (texture.IsLoaded() && services.mpMarkUsedInFrame)
                services.mpMarkUsedInFrame(texture.GetObjectInfo()->GetLoadedObject());
        return;
    }
    {
        JobScheduler::MainThreadServiceScope serving;
        for (int32_t attempt = 0; batch->mpRecord->mPending.load(std::memory_order_acquire) > 1; ++attempt) {
            // Finishing is this thread's own work, so the wait has to do it itself; the queued
            // actions are served too because a worker's read may depend on one.
            ServiceCompleted();
            MTQueuedActionQueue::Service();
            PumpMessages();
            BackOff(attempt, true);
        }
    }
    for (const HandleBase& texture : batch->mTextures)
        if (void* object = texture.GetObject())
            if (services.mpMarkUsedInFrame) services.mpMarkUsedInFrame(object);
    if (services.mpWaitForPreloads) services.mpWaitForPreloads();
    // Picks up loads that completed during the preloads' wait.
    ServiceCompleted();
}

// The returned pointer stays owned by the manager's list and is valid only until Update has run
// the callback or the batches are cleared. Null without a manager, in which case the callback is
// dropped.
AsyncLoadManager::Batch* AsyncLoadManager::CreateScriptBatch(
    Symbol name, int32_t clockId, float timeBase, std::unique_ptr<AsyncLoadBatchCallback> callback) {
    AsyncLoadManager* manager = Get();
    if (!manager) return nullptr;
    auto* batch = new Batch(name, clockId, timeBase);
    batch->mpCallback = std::move(callback);
    os::ScopedLock lock(manager->mpState->mLock);
    manager->mpState->mBatches.push_back(batch);
    return batch;
}

bool AsyncLoadManager::HasScriptBatch(const Batch* batch) {
    AsyncLoadManager* manager = Get();
    if (!manager || !batch) return false;
    os::ScopedLock lock(manager->mpState->mLock);
    // Compares pointers only and never looks into the batch, so a caller may ask about one that
    // has already been deleted.
    for (const Batch* waiting : manager->mpState->mBatches)
        if (waiting == batch) return true;
    return false;
}

// ---------------------------------------------------------------------------
// The frame and shutdown

void AsyncLoadManager::Update() {
    AsyncLoadManager* manager = Get();
    if (!manager) return;
    ServiceCompleted();
    State& s = *manager->mpState;
    s.mLock.Enter();
    auto it = s.mBatches.begin();
    while (it != s.mBatches.end()) {
        Batch* batch = *it;
        if (!batch->mbSubmitted || batch->mpRecord->mPending.load(std::memory_order_acquire) > 1) {
            ++it;
            continue;
        }
        const std::vector<HandleBase> textures = batch->mTextures;
        s.mLock.Leave();
        // Textures found ready are not asked again. If the second of three still streams, the
        // search stops at index 1 and the next frame resumes there.
        size_t next = batch->mNextTexture;
        while (next < textures.size() && !TextureStillStreaming(textures[next]))
            ++next;
        s.mLock.Enter();
        batch->mNextTexture = next;
        if (next < textures.size()) {
            ++it;
            continue;
        }
        // Taken off the list before the callback runs, so HasScriptBatch already answers false
        // inside it.
        it = s.mBatches.erase(it);
        s.mLock.Leave();
        // The callback may make batches of its own: they join the list's end.
        if (batch->mpCallback) batch->mpCallback->Call();
        // The destructor drops the batch's last hold, which queues its record under the manager's
        // lock; a later ServiceCompleted frees it.
        delete batch;
        s.mLock.Enter();
    }
    s.mLock.Leave();
}

// Ends the batches without their callbacks. They are swapped out first so that their destructors,
// which take the lock themselves, run outside it.
void AsyncLoadManager::ClearBatches() {
    State& s = *Get()->mpState;
    std::list<Batch*> batches;
    {
        os::ScopedLock lock(s.mLock);
        batches.swap(s.mBatches);
    }
    for (Batch* batch : batches)
        delete batch;
}

// Runs until the queue is empty, including parents that become complete because their children
// were just discarded.
void AsyncLoadManager::DiscardCompleted() {
    State& s = *Get()->mpState;
    for (;;) {
        AsyncLoadInfo* record;
        {
            os::ScopedLock lock(s.mLock);
            record = s.mCompleted.Pop();
            s.mCompletedCount.store(s.mCompleted.Count(), std::memory_order_release);
        }
        if (!record) return;
        FinishRecord(record, true);
    }
}

void AsyncLoadManager::Destroy() {
    AsyncLoadManager* manager = Get();
    if (!manager) return;
    // Batches go first: each holds its own record, and the wait below could not reach zero while
    // one is left.
    ClearBatches();
    {
        JobScheduler::MainThreadServiceScope serving;
        for (int32_t round = 1;; ++round) {
            uint64_t outstanding;
            {
                os::ScopedLock lock(manager->mpState->mLock);
                outstanding = manager->mpState->mOutstanding;
            }
            if (outstanding == 0) break;
            // A load that never completes holds shutdown here: say so, every
            // ten seconds, with what is still counted.
            if (round % kShutdownReportRounds == 0)
                EngineLog("AsyncLoadManager", "shutdown has waited %d s for %llu outstanding loads (%d complete)",
                          round / kShutdownReportRounds * 10, static_cast<unsigned long long>(outstanding),
                          manager->mpState->mCompletedCount.load(std::memory_order_acquire));
            os::SleepMs(50);
            MTQueuedActionQueue::Service();
            // Needed inside the loop, since a parent completes only when its finished children
            // have released it.
            DiscardCompleted();
        }
    }
    // The count reaches zero when the last record is queued, so records may still be waiting to be
    // freed.
    DiscardCompleted();
    HandleObjectServices::InstallAsyncLoadServices(nullptr);
    gpManager.store(nullptr, std::memory_order_release);
    delete manager;
}

uint64_t AsyncLoadManager::GetOutstanding() {
    AsyncLoadManager* manager = Get();
    if (!manager) return 0;
    os::ScopedLock lock(manager->mpState->mLock);
    return manager->mpState->mOutstanding;
}

int32_t AsyncLoadManager::GetCompletedCount() {
    AsyncLoadManager* manager = Get();
    return manager ? manager->mpState->mCompletedCount.load(std::memory_order_acquire) : 0;
}

size_t AsyncLoadManager::GetScriptBatchCount() {
    AsyncLoadManager* manager = Get();
    if (!manager) return 0;
    os::ScopedLock lock(manager->mpState->mLock);
    return manager->mpState->mBatches.size();
}
