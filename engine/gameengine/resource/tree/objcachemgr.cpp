// Object cache manager: the per-frame memory check, reclaiming in a fixed
// order, the background unload queues and the explicit cache operations.
#include "gameengine/resource/tree/objcachemgr.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <new>
#include <vector>

#include "gameengine/core/log/debuglog.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/handleobjectservices.h"
#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/log/log.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/handles/mtqueuedaction.h"
#include "gameengine/core/base/objectpool.h"
#include "gameengine/core/diag/rendermemory.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/core/base/threadscratch.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/handles/metaembedded.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/system/handles/resourceloadrequest.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/stream/cachepageallocator.h"

// ---------------------------------------------------------------------------
// The engine's environment

namespace {

// Reads the steady clock, which never jumps when the wall clock is set. Only differences between
// two readings mean anything, and that is how the interval and time-budget checks below use it.
double SteadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

uint64_t ObjCacheEnvironment::GetHeapBudget() { return Memory::GetBudget(); }
int64_t ObjCacheEnvironment::GetHeapAllocated() { return Memory::GetAllocatedBytes(); }
int32_t ObjCacheEnvironment::GetLowMemoryWarnings() { return 0; }
int32_t ObjCacheEnvironment::GetMemoryPressure() { return 0; }
// ManageMemory reads the frame through this call, to raise its thresholds once per frame.
// FramesSinceUse and the queue sorts read gCurrentFrame directly, so an environment that answers
// another frame number does not change the ages of records.
int32_t ObjCacheEnvironment::GetFrameCount() { return gCurrentFrame.load(std::memory_order_relaxed); }
double ObjCacheEnvironment::GetSeconds() { return SteadySeconds(); }
float ObjCacheEnvironment::GetScaledFrameSeconds() {
    // Real time between calls until the engine loop hands its frame time over.
    static double last = 0.0;
    const double now = SteadySeconds();
    // The first call finds no earlier reading and gives 0 instead of the whole clock value. The
    // return below caps a step at 1: after a stall of 5 seconds the unload clock moves on by 1
    // second, not 5. The static reading is shared by every environment object.
    const double dt = last > 0.0 ? now - last : 0.0;
    last = now;
    return float(dt > 1.0 ? 1.0 : dt);
}
float ObjCacheEnvironment::GetGameTime() { return gGameTime; }
void ObjCacheEnvironment::CollectScriptGarbage() {}
void ObjCacheEnvironment::TrimPools() { ObjectPool::TrimAll(); }
uint64_t ObjCacheEnvironment::ReleaseDiskCachePages(uint64_t bytes) {
    return CachePageAllocator::Trim(bytes);
}
void ObjCacheEnvironment::DetachScriptObject(HandleObjectInfo*) {}

// ---------------------------------------------------------------------------
// Helpers

namespace {

// The constructor stores the running manager here with release order and Get loads it with acquire
// order, so a thread that sees the pointer also sees what was written before the store.
std::atomic<ObjCacheMgr*> gInstance{nullptr};
// Settings live outside the manager, so they can be changed before Initialize and keep their
// values across Shutdown.
ObjCacheMgr::Settings gSettings;

constexpr Symbol kSceneType("Scene");
constexpr Symbol kDlgType("Dlg");

bool IsType(const HandleObjectInfo* info, Symbol type) {
    return info->mpType && info->mpType->mTypeSymbol == type;
}

// A record without a type is no device record, so the queues and walks below treat it as an
// ordinary heap object.
bool IsDeviceType(const MetaClassDescription* type) { return type && type->HasFlags(MetaFlag_Bit200000); }

int32_t FramesSinceUse(const HandleObjectInfo* info) {
    return gCurrentFrame.load(std::memory_order_relaxed) -
           info->mLastUsedFrame.load(std::memory_order_relaxed);
}

// Used within the last frame, or kept resident.
bool IsRecent(const HandleObjectInfo* info) {
    // The limit is two frames. At frame 100 a record last used in frame 99 has an age of 1 and is
    // recent; one last used in frame 98 has an age of 2 and is not. Resident records count as
    // recent at any age.
    return FramesSinceUse(info) < 2 || info->HasFlags(HandleObjectInfo::eResident);
}

// Asks the type for the size of the loaded object and keeps the low 32 bits of the answer. A
// record with no object counts as 0.
uint64_t DeviceSize(HandleObjectInfo* info) {
    void* object = info->GetLoadedObject();
    return object ? uint32_t(Meta::GetObjectSize(object, info->mpType)) : 0;
}

// Runs a walk with a lambda as its visitor.
template <class F>
void Walk(F& visit) {
    // The table takes a plain function pointer and a user pointer. The lambda here captures
    // nothing, so it converts to such a pointer, and the caller's visitor travels as the user
    // pointer; it must stay alive until the walk returns.
    HandleObjectTable::ForEach(
        [](HandleObjectInfo* info, void* user) -> int32_t { return (*static_cast<F*>(user))(info); }, &visit);
}

// The table itself holds one reference on each record it lists, so a count of 1 means that nobody
// else refers to it. With no object loaded either, dropping the record loses nothing.
bool UnusedTableOnly(const HandleObjectInfo* info) {
    return !info->GetLoadedObject() && info->GetRefCount() == 1;
}

// Unpauses job queue 1 when it was paused.
class QueuePause {
public:
    // Ends in one of three states: no scheduler, so allowed without a pause; workers waiting on
    // the main thread, so refused; otherwise allowed exactly when the pause succeeded. Callers
    // must ask Allowed before they touch pools, since construction alone promises nothing.
    QueuePause() {
        // Without a scheduler no worker could touch what is trimmed.
        if (!JobScheduler::IsInitialized()) {
            mbAllowed = true;
            return;
        }
        // A worker blocked on the main thread keeps the pause from completing
        // when every worker of its group is blocked the same way.
        if (MTQueuedActionQueue::GetWaitingCount() > 0) {
            EngineLog("ObjCacheMgr", "workers wait for the main thread; job queue 1 not paused");
            return;
        }
        mbPaused = JobScheduler::PauseQueue(eJobQueue_Default);
        mbAllowed = mbPaused;
    }
    ~QueuePause() {
        // Resumes only what this object paused. In the case without a scheduler the work was
        // allowed but there is no pause to undo.
        if (mbPaused) JobScheduler::ResumeQueue(eJobQueue_Default);
    }
    bool Allowed() const { return mbAllowed; }

private:
    bool mbPaused = false;
    bool mbAllowed = false;
};

// The cache as the meta system's embedded-resource registration sees it.
class EmbeddedCache final : public EmbeddedObjectCache {
public:
    Symbol GetResourceName(const HandleObjectInfo* info) override {
        return info ? info->mObjectName : Symbol();
    }
    void RegisterEmbeddedObject(const Symbol& name, void* object, MetaClassDescription* type) override {
        HandleBase handle;
        ObjCacheMgr::RegisterEmbeddedObject(handle, name, object, type);
    }
    void ReleaseEmbeddedObject(const Symbol& name) override {
        ObjCacheMgr::ReleaseEmbeddedObject(name);
    }
};

EmbeddedCache gEmbeddedCache;

// Before a record is read the running cache makes room.
void ManageMemoryBeforeLoad() {
    // Passes keepRecent because the code that asked for the load may still hold raw pointers to
    // objects it fetched this frame. With no extra pressure the usual interval between passes
    // still applies. The hook stays installed when the manager is destroyed, so Get may answer
    // null here.
    if (ObjCacheMgr* cache = ObjCacheMgr::Get()) cache->ManageMemory(0, true);
}

constexpr HandleCacheServices kHandleCacheServices{&ManageMemoryBeforeLoad};

}  // namespace

// One candidate of a reclaim walk. The handle keeps the record alive between the walk that finds
// it and the unload that follows; the size is filled in later, just before sorting.
struct ObjCacheMgr::Reclaimable {
    HandleBase mHandle;
    int32_t mLastUsed = 0;
    uint64_t mSize = 0;
};

// ---------------------------------------------------------------------------
// Life cycle and settings

ObjCacheMgr::ObjCacheMgr(ObjCacheEnvironment* environment) : mpEnvironment(environment) {
    // An environment passed in stays the caller's and must outlive the manager. Only one created
    // here is deleted by the destructor, which mbOwnEnvironment records.
    if (!mpEnvironment) {
        mpEnvironment = new ObjCacheEnvironment();
        mbOwnEnvironment = true;
    }
    // Until a device budget is seen there is a single queue, and it takes device types too.
    // UpdateUnloadQueues narrows it to eMode_Heap when it creates the device queue.
    mMainQueue.mMode = UnloadQueue::eMode_HeapOnly;
    gInstance.store(this, std::memory_order_release);
    HandleObjectServices::InstallCacheServices(&kHandleCacheServices);
    HandleObjectInfo::CreateEmptyInfo();
    Meta::SetEmbeddedObjectCache(&gEmbeddedCache);
}

// The order matters. The persistent marks go first and the queues give up their references next,
// because a record still held by a queue has a count above 1 and would not be removed as unused.
// Only then are objects unloaded and the empty records dropped.
ObjCacheMgr::~ObjCacheMgr() {
    gRenderStamp.fetch_add(1, std::memory_order_relaxed);
    HandleObjectInfo::ReleaseEmptyInfo();
    ClearPersistent();
    ClearQueue(mMainQueue);
    if (mpDeviceQueue) ClearQueue(*mpDeviceQueue);
    // Repeats until a walk unloads nothing: unloading one object can release its handles to
    // others, which become unloadable only in the next walk.
    while (UnloadEverythingWalk(nullptr) > 0) {
    }
    RemoveUnusedRecords();
    RenderMemory::FinishPendingDeletions();
    delete mpDeviceQueue;
    mpDeviceQueue = nullptr;
    Meta::SetEmbeddedObjectCache(nullptr);
    ObjCacheMgr* self = this;
    // Clears the pointer only while it still names this manager, so destroying one object cannot
    // hide another that has been stored since.
    gInstance.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
    if (mbOwnEnvironment) delete mpEnvironment;
}

ObjCacheMgr* ObjCacheMgr::Get() { return gInstance.load(std::memory_order_acquire); }

bool ObjCacheMgr::Initialize(ObjCacheEnvironment* environment) {
    // The constructor stores the new object in gInstance, so the result of new is not kept here.
    // When a manager already runs, the call answers true and the environment passed in is ignored.
    if (!Get()) new ObjCacheMgr(environment);
    return Get() != nullptr;
}

void ObjCacheMgr::Shutdown() { delete Get(); }

ObjCacheMgr::Settings& ObjCacheMgr::GetSettings() { return gSettings; }

// An argument of 0 selects the fallback, so a fraction of exactly 0 cannot be set this way.
// SetReclaimParams(0, 0, 0.25, 0) gives low marks of 0.1 and 0.1 and high marks of 0.25 and 0.3.
void ObjCacheMgr::SetReclaimParams(float heapLow, float deviceLow, float heapHigh, float deviceHigh) {
    gSettings.mHeapLowFraction = heapLow != 0.0f ? heapLow : 0.1f;
    gSettings.mDeviceLowFraction = deviceLow != 0.0f ? deviceLow : 0.1f;
    gSettings.mHeapHighFraction = heapHigh != 0.0f ? heapHigh : 0.2f;
    gSettings.mDeviceHighFraction = deviceHigh != 0.0f ? deviceHigh : 0.3f;
}

void ObjCacheMgr::SetIncrementalParams(float headUnloadSeconds, int32_t trimCount, int32_t scanBudget,
                                       float a, float b, float c) {
    gSettings.mHeadUnloadSeconds = headUnloadSeconds != 0.0f ? headUnloadSeconds : 0.001f;
    gSettings.mQueueTrimCount = trimCount != 0 ? trimCount : 128;
    // A zero turns into 128, but a negative budget is stored as it is. QueueScan later clamps that
    // to 0 and returns at once, so a negative value switches the scan off.
    gSettings.mScanBudget = scanBudget != 0 ? scanBudget : 128;
    // Each share starts at 0.1; an argument of 0 sets its fallback.
    gSettings.mUnused[0] = a != 0.0f ? a : 0.12f;
    gSettings.mUnused[1] = b != 0.0f ? b : 0.12f;
    gSettings.mUnused[2] = c != 0.0f ? c : 0.16f;
}

// ---------------------------------------------------------------------------
// Memory statistics

bool ObjCacheMgr::DeviceHasBudget() { return RenderMemory::GetMemoryStats().mBudget != 0; }

// Without a device budget, device memory counts as heap. With 300 MB on the heap and 50 MB in use
// by the device the answer is 350 MB when the budget is 0, and 300 MB otherwise. GetVramAllocated
// answers 0 in the first case, so nothing is counted twice.
int64_t ObjCacheMgr::GetHeapAllocated() {
    const RenderMemoryFigures dev = RenderMemory::GetMemoryStats();
    return mpEnvironment->GetHeapAllocated() + (dev.mBudget == 0 ? int64_t(dev.mUsed) : 0);
}

uint64_t ObjCacheMgr::GetVramSize() { return RenderMemory::GetMemoryStats().mBudget; }

uint64_t ObjCacheMgr::GetVramAllocated() {
    const RenderMemoryFigures dev = RenderMemory::GetMemoryStats();
    return dev.mBudget ? dev.mUsed : 0;
}

uint64_t ObjCacheMgr::GetHeapFree() {
    const uint64_t budget = mpEnvironment->GetHeapBudget();
    const int64_t usedSigned = GetHeapAllocated();
    const uint64_t used = usedSigned > 0 ? uint64_t(usedSigned) : 0;
    // Taking the larger value first keeps the unsigned subtraction from wrapping. A budget of 512
    // MB with 600 MB in use gives 600 - 600 = 0 bytes free, not a huge number.
    return std::max(budget, used) - used;
}

uint64_t ObjCacheMgr::GetVramFree() {
    const RenderMemoryFigures dev = RenderMemory::GetMemoryStats();
    if (!dev.mBudget) return 0;
    return std::max(dev.mBudget, dev.mUsed) - dev.mUsed;
}

bool ObjCacheMgr::IsVramLow() {
    const RenderMemoryFigures dev = RenderMemory::GetMemoryStats();
    if (!dev.mBudget) return false;
    // Pressure scales the mark just as in ManageMemory. With a budget of 1000 MB, a pressure of 2
    // and a fraction of 0.1, memory is low below 1000 * 3 * 0.1 = 300 MB free.
    const double factor = double(mpEnvironment->GetMemoryPressure()) + 1.0;
    const double lowDev = double(dev.mBudget) * factor * gSettings.mDeviceLowFraction;
    return double(GetVramFree()) < lowDev;
}

// ---------------------------------------------------------------------------
// The memory check

void ObjCacheMgr::Update() {
    // The memory check runs before the queues are serviced, so the regular queue service
    // afterwards works on what a reclaim pass has left.
    ManageMemory(0);
    UpdateUnloadQueues();
}

// Compares the free heap and device memory with a low mark. Below it, the matching unload queue is
// drained first; if that is not enough, ReclaimRounds walks the whole table. Both steps aim at the
// high mark, so that memory does not hover around the low one.
void ObjCacheMgr::ManageMemory(uint32_t extraPressure, bool keepRecent) {
    // Unloading or collecting garbage can end in a load, whose hook calls this method again. The
    // depth count makes such a nested call return at once instead of starting a second reclaim
    // inside the first.
    if (mManageDepth > 0 || !Thread::IsMainThread()) return;
    ++mManageDepth;
    // The flag is widened for the length of this call and put back at the end, so a value that was
    // already set survives. UnloadHead reads it while the queues are drained.
    const bool keepBefore = mbKeepRecent;
    mbKeepRecent = mbKeepRecent || keepRecent;
    ObjCacheEnvironment& env = *mpEnvironment;

    const int32_t warnings = env.GetLowMemoryWarnings();
    const int64_t pressure = int64_t(env.GetMemoryPressure()) + extraPressure;
    const double factor = double(pressure) + 1.0;
    // Needs both signs at once: 2 warnings with a pressure of 11 are forceful, while 2 warnings
    // with 10, or 1 warning with 50, are not. Otherwise the recent list is left alone by the
    // reclaim walks.
    const bool forceful = warnings > 1 && pressure > 10;
    // Objects fetched this frame may still be held by raw pointer.
    const bool allowRecent = forceful && !mbKeepRecent;

    const double budget = double(env.GetHeapBudget());
    double free = double(GetHeapFree());
    const RenderMemoryFigures dev = RenderMemory::GetMemoryStats();
    const double devBudget = double(dev.mBudget);
    double devFree = double(GetVramFree());

    // The factor moves all marks up together. With a budget of 1000 MB, a pressure of 1 and
    // fractions of 0.1 and 0.2, reclaiming starts below 200 MB free and aims at 400 MB.
    double lowHeap = budget * factor * gSettings.mHeapLowFraction;
    double highHeap = budget * factor * gSettings.mHeapHighFraction;
    double lowDev = devBudget * factor * gSettings.mDeviceLowFraction;
    double highDev = devBudget * factor * gSettings.mDeviceHighFraction;

    const double now = env.GetSeconds();
    // A negative time means that no pass has been timed yet. The first call only starts the
    // interval, so without warnings or extra pressure it never reclaims.
    if (mLastHeapPass < 0.0) mLastHeapPass = now;
    if (mLastDevicePass < 0.0) mLastDevicePass = now;
    const bool urgent = warnings > 0 || extraPressure > 0;
    const bool dueHeap = now - mLastHeapPass > kCheckIntervalSeconds || urgent;
    const bool dueDev = now - mLastDevicePass > kCheckIntervalSeconds || urgent;

    const int32_t frame = env.GetFrameCount();
    // The marks are raised once per frame only. Otherwise each further call in the same frame
    // would demand another tenth of the budget on top of what the call before had just freed.
    if (warnings > 0 && frame != mLastRaiseFrame) {
        // A developer's line: printed only when the debug log is switched on.
        DebugLogf(eDebugLog_Debug, "Received %d low memory warnings this frame, current memory pressure is %d\n",
                  warnings, int32_t(pressure));
        // Puts the low mark above the present free memory, so that a warning leads to a pass even
        // when the figures look healthy. With a budget of 1000 MB and 300 MB free it becomes at
        // least 400 MB. The high mark then follows, so it never lies below the low one.
        lowHeap = std::max(lowHeap, budget * 0.1 + free);
        highHeap = std::max(highHeap, lowHeap);
        if (dev.mBudget) {
            lowDev = std::max(lowDev, devBudget * 0.1 + devFree);
            highDev = std::max(highDev, lowDev);
        }
        mLastRaiseFrame = frame;
    }

    if (free < lowHeap) {
        if (dueHeap) {
            DrainMainQueue(uint64_t(highHeap));
            free = double(GetHeapFree());
        }
        // The interval restarts only when a full pass runs. A queue drain that was enough on its
        // own leaves the time as it is, and the next shortage may be handled at once.
        if (free < lowHeap && dueHeap) {
            env.CollectScriptGarbage();
            ReclaimRounds(false, highHeap, allowRecent);
            mLastHeapPass = now;
        }
    }

    if (dev.mBudget && devFree < lowDev) {
        if (dueDev && mpDeviceQueue && Thread::IsMainThread()) {
            ForcedDrain(*mpDeviceQueue, uint64_t(highDev));
            devFree = double(GetVramFree());
        }
        if (devFree < lowDev && dueDev) {
            ReclaimRounds(true, highDev, allowRecent);
            mLastDevicePass = now;
        }
    }
    mbKeepRecent = keepBefore;
    --mManageDepth;
}

// Runs ReclaimHeap or ReclaimVram until free memory reaches the high mark, a round reports
// success, a round changes nothing, or the rounds are used up. A round that left the usage
// unchanged would meet the same candidates again.
void ObjCacheMgr::ReclaimRounds(bool device, double high, bool allowRecent) {
    auto usedNow = [&] { return device ? double(GetVramAllocated()) : double(GetHeapAllocated()); };
    auto freeNow = [&] { return device ? double(GetVramFree()) : double(GetHeapFree()); };
    double used = usedNow();
    for (int32_t round = 0; round < kReclaimRounds && freeNow() < high; ++round) {
        // Never asks for more than is in use. With 500 MB used and a high mark of 200 MB a round
        // asks for 200 MB; with 150 MB used it asks for 150 MB.
        const uint64_t bytes = uint64_t(std::min(used, high));
        if (bytes == 0) break;
        const double before = used;
        const bool ok = device ? ReclaimVram(bytes, allowRecent) : ReclaimHeap(bytes, allowRecent);
        used = usedNow();
        if (ok || used == before) break;
    }
}

// ---------------------------------------------------------------------------
// Reclaiming

namespace {

// The reclaim candidates of one walk, in a working buffer from the thread
// scratch; each entry holds a reference on its record.
class ReclaimList {
public:
    using Entry = ObjCacheMgr::Reclaimable;
    explicit ReclaimList(int32_t capacity) {
        if (capacity < 1) capacity = 1;
        mpEntries = static_cast<Entry*>(mBuffer.Allocate(int32_t(sizeof(Entry)) * capacity, alignof(Entry)));
        // When the buffer cannot be allocated the capacity is 0, so Full is true from the start,
        // Add does nothing and the pass simply finds no candidates.
        mCapacity = mpEntries ? capacity : 0;
    }
    ~ReclaimList() {
        // The entries were built in raw memory, so their destructors must be run by hand; that is
        // what releases the references on the records. The buffer is a member and goes only after
        // this body has finished.
        for (int32_t i = 0; i < mSize; ++i)
            mpEntries[i].~Entry();
    }
    ReclaimList(const ReclaimList&) = delete;
    ReclaimList& operator=(const ReclaimList&) = delete;

    void Add(HandleObjectInfo* info) {
        if (Full()) return;
        new (mpEntries + mSize++)
            Entry{HandleBase(info), info->mLastUsedFrame.load(std::memory_order_relaxed), 0};
    }
    bool Full() const { return mSize >= mCapacity; }
    Entry* begin() { return mpEntries; }
    Entry* end() { return mpEntries + mSize; }

    // Most recently used first; equal frames, smaller first; then by name so
    // the order does not depend on the walk.
    void Sort() {
        std::sort(begin(), end(), [](const Entry& a, const Entry& b) {
            if (a.mLastUsed != b.mLastUsed) return a.mLastUsed > b.mLastUsed;
            if (a.mSize != b.mSize) return a.mSize < b.mSize;
            return a.mHandle.GetObjectName().GetCRC() < b.mHandle.GetObjectName().GetCRC();
        });
    }

private:
    TempBuffer mBuffer;
    Entry* mpEntries = nullptr;
    int32_t mSize = 0;
    int32_t mCapacity = 0;
};

// One walk: every unloadable record (of a device type only, when asked)
// into the recent or the older list; stops when either is full.
void CollectReclaimable(bool deviceOnly, ReclaimList& recent, ReclaimList& older) {
    struct Lists {
        bool deviceOnly;
        ReclaimList *recent, *older;
    } lists{deviceOnly, &recent, &older};
    HandleObjectTable::ForEach(
        [](HandleObjectInfo* info, void* user) -> int32_t {
            auto* l = static_cast<Lists*>(user);
            // Records of the wrong kind and those that cannot be unloaded are passed over without
            // using a place in either list.
            if ((l->deviceOnly && !IsDeviceType(info->mpType)) || !info->CanUnload())
                return HandleObjectTable::eVisit_Next;
            (IsRecent(info) ? l->recent : l->older)->Add(info);
            return l->recent->Full() || l->older->Full() ? HandleObjectTable::eVisit_Stop
                                                         : HandleObjectTable::eVisit_Next;
        },
        &lists);
}

}  // namespace

// Frees heap memory in a fixed order: pools, disk-cache pages, pooled device memory when it counts
// as heap, then objects not used recently, and recent ones only if allowed. False when the pause
// is refused, in which case nothing was touched.
bool ObjCacheMgr::ReclaimHeap(uint64_t bytes, bool allowRecent) {
    if (!Thread::IsMainThread()) return false;
    QueuePause pause;
    // Pools are trimmed and objects unloaded only while no worker can touch them.
    if (!pause.Allowed()) return false;
    ObjCacheEnvironment& env = *mpEnvironment;
    // Measured before the pools are trimmed, so what the trimming frees already counts towards the
    // target.
    const int64_t usedAtStart = GetHeapAllocated();
    env.TrimPools();
    env.ReleaseDiskCachePages(bytes);
    const bool deviceBudget = DeviceHasBudget();
    if (!deviceBudget) RenderMemory::ReleasePooledMemory(bytes);

    const int64_t usedNow = std::max<int64_t>(GetHeapAllocated(), 0);
    // With 500 MB at the start, 200 MB asked for and 450 MB left after trimming, the target is 500
    // - min(200, 450) = 300 MB. A request above what is still in use is cut to that amount.
    const int64_t target = usedAtStart - int64_t(std::min<uint64_t>(bytes, uint64_t(usedNow)));
    {
        // Each list has room for the whole table, so all records may fall into one list without
        // loss.
        const int32_t capacity = HandleObjectTable::Count();
        ReclaimList recent(capacity), older(capacity);
        CollectReclaimable(false, recent, older);
        auto unloadList = [&](ReclaimList& list) {
            for (Reclaimable& r : list) {
                HandleObjectInfo* info = r.mHandle.GetObjectInfo();
                r.mSize = uint64_t(info->mSizeKB) * 1024;
                // Without a device budget the device memory of an object is part of the heap
                // figure, so it is added to the size used for sorting.
                if (!deviceBudget && IsDeviceType(info->mpType)) r.mSize += DeviceSize(info);
            }
            list.Sort();
            for (Reclaimable& r : list) {
                if (GetHeapAllocated() <= target) return;
                HandleObjectInfo* info = r.mHandle.GetObjectInfo();
                // Scenes are skipped here whatever their size. They still take part in the sort,
                // but the loop moves on to the next record.
                if (!IsType(info, kSceneType)) info->Unload();
            }
        };
        unloadList(older);
        if (GetHeapAllocated() > target && allowRecent) unloadList(recent);
    }
    // Must come after the block above has closed. Until the lists are destroyed their handles hold
    // a reference on each candidate, and the emptied records would not yet look unused.
    RemoveUnusedRecords();
    return GetHeapAllocated() < target;
}

// The device counterpart of ReclaimHeap. It looks at device types only, does not pause the job
// queue and leaves emptied records in the table for a later walk.
bool ObjCacheMgr::ReclaimVram(uint64_t bytes, bool allowRecent) {
    if (!Thread::IsMainThread()) return false;
    const uint64_t usedAtStart = GetVramAllocated();
    // The request is cut to what is in use, so the target never falls below 0: with 80 MB used and
    // 200 MB asked for it is 0.
    const int64_t target = int64_t(usedAtStart) - int64_t(std::min(bytes, usedAtStart));
    RenderMemory::ReleasePooledMemory(bytes);

    const int32_t capacity = HandleObjectTable::Count();
    ReclaimList recent(capacity), older(capacity);
    CollectReclaimable(true, recent, older);
    auto unloadList = [&](ReclaimList& list) {
        for (Reclaimable& r : list)
            r.mSize = DeviceSize(r.mHandle.GetObjectInfo());
        list.Sort();
        for (Reclaimable& r : list) {
            if (!DeviceHasBudget() || int64_t(GetVramAllocated()) <= target) return;
            r.mHandle.GetObjectInfo()->Unload();
        }
    };
    unloadList(older);
    if (int64_t(GetVramAllocated()) > target && allowRecent) unloadList(recent);
    return int64_t(GetVramAllocated()) < target;
}

// The argument is the free memory to reach, not an amount to release. Pools and pages are trimmed
// only when collecting garbage did not suffice; the queue is drained even if the pause was
// refused. The answer is true only when more than `bytes` are free.
bool ObjCacheMgr::DrainMainQueue(uint64_t bytes) {
    if (!Thread::IsMainThread()) return false;
    mpEnvironment->CollectScriptGarbage();
    if (GetHeapFree() < bytes) {
        QueuePause pause;
        if (pause.Allowed()) {
            mpEnvironment->TrimPools();
            mpEnvironment->ReleaseDiskCachePages(bytes);
        }
    }
    ForcedDrain(mMainQueue, bytes);
    return GetHeapFree() > bytes;
}

bool ObjCacheMgr::DrainDeviceQueue(uint64_t bytes) {
    if (!Thread::IsMainThread()) return false;
    if (mpDeviceQueue) ForcedDrain(*mpDeviceQueue, bytes);
    return GetVramFree() >= bytes;
}

// ---------------------------------------------------------------------------
// Walks

int32_t ObjCacheMgr::RemoveUnusedRecords() {
    int32_t removed = 0;
    auto visit = [&removed](HandleObjectInfo* info) -> int32_t {
        if (!UnusedTableOnly(info)) return HandleObjectTable::eVisit_Next;
        ++removed;
        return HandleObjectTable::eVisit_Remove;
    };
    Walk(visit);
    return removed;
}

namespace {

// One walk over the records `match` accepts: each unloadable one is unloaded
// after the walk and counted (only when the unload happened, unless
// `countTried`), records left without an object and with only the table's
// reference leave the table.
template <class Match>
int32_t UnloadMatching(Match match, bool countTried = false) {
    std::vector<HandleBase> candidates;
    auto visit = [&](HandleObjectInfo* info) -> int32_t {
        if (!match(info)) return HandleObjectTable::eVisit_Next;
        // Only noted here, not unloaded, since an unload can release other records while the walk
        // still stands in the table. The handle stored in the vector keeps the record until its
        // turn.
        if (info->CanUnload()) {
            candidates.emplace_back(info);
            return HandleObjectTable::eVisit_Next;
        }
        return UnusedTableOnly(info) ? HandleObjectTable::eVisit_Remove : HandleObjectTable::eVisit_Next;
    };
    Walk(visit);
    int32_t unloaded = 0;
    for (HandleBase& h : candidates) {
        // The unload stands on the left of the test, so it runs for every candidate; countTried
        // only decides whether a failed one is counted.
        if (h.GetObjectInfo()->Unload() || countTried) ++unloaded;
        // The count expected is 2: the table's reference and the one of the handle in the vector.
        // Anyone else holding the record raises it to 3 or more, and the record stays listed.
        HandleObjectTable::RemoveIfCountIs(h.GetObjectInfo(), 2);
    }
    return unloaded;
}

}  // namespace

int32_t ObjCacheMgr::UnloadEverythingWalk(MetaClassDescription* type) {
    return UnloadMatching([type](HandleObjectInfo* info) { return !type || info->mpType == type; });
}

void ObjCacheMgr::FlushUnusedObjects(int32_t minAgeFrames, bool respectKeepAlive) {
    if (!Thread::IsMainThread()) return;
    mpEnvironment->CollectScriptGarbage();
    {
        // The block ends the pause before the walk, so the workers are not held up while objects
        // are unloaded. When the pause is refused the pools stay untrimmed and the flush goes on.
        QueuePause pause;
        if (pause.Allowed()) mpEnvironment->TrimPools();
    }
    FlushContext context;
    context.mMinAgeFrames = minAgeFrames;
    context.mbRespectKeepAlive = respectKeepAlive;
    HandleObjectTable::ForEach(
        [](HandleObjectInfo* info, void* user) -> int32_t {
            return FlushVisitor(info, static_cast<FlushContext*>(user));
        },
        &context);
    // As the visit does for a record that holds nothing: one that the unload
    // left empty and that only the table (and the handle here) refers to
    // leaves the table in the same flush.
    for (HandleBase& h : context.mUnloads) {
        HandleObjectInfo* info = h.GetObjectInfo();
        info->Unload();
        // A persistent record keeps its place in the table even with no object loaded, so that its
        // mark is not lost.
        if (!info->HasFlags(HandleObjectInfo::eLoaded | HandleObjectInfo::ePersistent))
            HandleObjectTable::RemoveIfCountIs(info, 2);
    }
}

// Decides about one record during FlushUnusedObjects: it is noted for unloading, removed from the
// table, or left alone.
int32_t ObjCacheMgr::FlushVisitor(HandleObjectInfo* info, FlushContext* context) {
    ++context->mVisited;
    // Embedded resources stay, except dialogs.
    const bool staying = info->HasFlags(HandleObjectInfo::eResident) && !IsType(info, kDlgType);
    // The age limit is inclusive: with a minimum of 30 frames, an age of 30 goes and 29 stays.
    // With keep-alive respected, a record kept until batch 5 survives while the current batch is 5
    // and may go from batch 6 on.
    if (!staying && info->CanUnload() && FramesSinceUse(info) >= context->mMinAgeFrames &&
        (!context->mbRespectKeepAlive || info->mKeepUntil < gPreloadBatch.load(std::memory_order_relaxed))) {
        // The chosen record is held until its unload, so it stays in the table.
        context->mUnloads.emplace_back(info);
        ++context->mUnloaded;
        return HandleObjectTable::eVisit_Next;
    }
    if (!info->HasFlags(HandleObjectInfo::eLoaded | HandleObjectInfo::ePersistent) && info->GetRefCount() == 1)
        return HandleObjectTable::eVisit_Remove;
    return HandleObjectTable::eVisit_Next;
}

int32_t ObjCacheMgr::FlushAll() {
    ClearQueue(mMainQueue);
    if (mpDeviceQueue) ClearQueue(*mpDeviceQueue);
    while (UnloadEverythingWalk(nullptr) > 0) {
    }
    // The answer counts only the records this last sweep removes; those dropped during the unload
    // walks above are not included. Unlike the destructor, this method leaves persistent marks in
    // place.
    const int32_t removed = RemoveUnusedRecords();
    RenderMemory::FinishPendingDeletions();
    return removed;
}

int32_t ObjCacheMgr::UnloadUnusedObjectsOfType(MetaClassDescription* type) { return UnloadEverythingWalk(type); }

int32_t ObjCacheMgr::UnloadAtLocation(const ResourceAddress& locationAddress) {
    // Every record tried counts, whether or not its unload happened.
    return UnloadMatching(
        [&locationAddress](HandleObjectInfo* info) { return info->GetLocationAddress() == locationAddress; },
        true);
}

void ObjCacheMgr::ClearPersistent() {
    gRenderStamp.fetch_add(1, std::memory_order_relaxed);
    HandleObjectTable::ForEach(
        [](HandleObjectInfo* info, void*) -> int32_t {
            info->SetPersistent(false);
            return HandleObjectTable::eVisit_Next;
        },
        nullptr);
}

void ObjCacheMgr::RefreshLocations() {
    HandleObjectTable::ForEach(
        [](HandleObjectInfo* info, void*) -> int32_t {
            // Records that are loaded, persistent or referenced from outside the table are worth a
            // new lookup. The rest are removed, since a later request can create them again.
            if (info->HasFlags(HandleObjectInfo::eLoaded | HandleObjectInfo::ePersistent) ||
                info->GetRefCount() > 1) {
                // The resource sets changed: look the name up again.
                info->DropNameLocation();
                info->ResolveLocation();
                return HandleObjectTable::eVisit_Next;
            }
            return HandleObjectTable::eVisit_Remove;
        },
        nullptr);
}

void ObjCacheMgr::RetryFailedLoads() {
    HandleObjectTable::ForEach(
        [](HandleObjectInfo* info, void*) -> int32_t {
            if (info->HasFlags(HandleObjectInfo::eLoadFailed) && info->mpType) info->MarkUnloaded();
            return HandleObjectTable::eVisit_Next;
        },
        nullptr);
}

// ---------------------------------------------------------------------------
// The unload queues

void ObjCacheMgr::ClearQueue(UnloadQueue& queue) {
    // Empties the ring from its head. The flag is cleared before the reference is given up,
    // because the record may be gone once its count has dropped.
    while (queue.mCount > 0) {
        HandleObjectInfo* info = queue.At(0);
        queue.At(0) = nullptr;
        queue.mHead = (queue.mHead + 1) % UnloadQueue::kCapacity;
        --queue.mCount;
        info->ClearFlags(HandleObjectInfo::eInUnloadQueue);
        info->AdjustRefCount(-1);
    }
    queue.mHead = 0;
}

void ObjCacheMgr::UpdateUnloadQueues() {
    if (!Thread::IsMainThread()) return;
    mClockAccum += mpEnvironment->GetScaledFrameSeconds();
    mClock.mValue.store(mClockAccum, std::memory_order_relaxed);
    // The device queue appears with the first service that sees a device budget. From then on
    // device types belong to it alone, and it stays until the manager is destroyed even if the
    // budget later reads 0.
    if (DeviceHasBudget() && !mpDeviceQueue) {
        mpDeviceQueue = new UnloadQueue();
        mpDeviceQueue->mMode = UnloadQueue::eMode_Device;
        mMainQueue.mMode = UnloadQueue::eMode_Heap;
    }
    ProcessQueue(mMainQueue);
    if (mpDeviceQueue) ProcessQueue(*mpDeviceQueue);
}

// One service of a queue: shed entries from the tail when it is too full, scan for new candidates,
// improve the order a little, then unload from the head. Each step is bounded, so the cost is
// spread over many frames.
void ObjCacheMgr::ProcessQueue(UnloadQueue& queue) {
    bool scan = true;
    if (queue.mCount >= UnloadQueue::kTrimThreshold) {
        const int32_t shed = std::min(gSettings.mQueueTrimCount, queue.mCount);
        for (int32_t i = 0; i < shed; ++i) {
            HandleObjectInfo*& slot = queue.At(queue.mCount - 1);
            HandleObjectInfo* info = slot;
            slot = nullptr;
            --queue.mCount;
            info->ClearFlags(HandleObjectInfo::eInUnloadQueue);
            info->AdjustRefCount(-1);
        }
        // Scanning waits until the queue is below the threshold again; otherwise the scan would
        // refill at once what was just shed. Shed records lose their flag, so a later scan can
        // queue them again.
        scan = queue.mCount < UnloadQueue::kTrimThreshold;
    }
    if (scan) QueueScan(queue);
    OrderQueue(queue);
    UnloadHead(queue);
}

void ObjCacheMgr::QueueScan(UnloadQueue& queue) {
    queue.mScanBudget = uint64_t(std::max(gSettings.mScanBudget, 0));
    // A queue at capacity has no free slot behind its last entry, and the visitor appends before
    // it checks, so the scan must not start. The budget counts records visited, not records
    // queued.
    if (queue.mScanBudget == 0 || queue.mCount >= UnloadQueue::kCapacity) return;
    struct Scan {
        UnloadQueue* q;
    } scan{&queue};
    auto visit = [](HandleObjectInfo* info, void* user) -> int32_t {
        UnloadQueue& q = *static_cast<Scan*>(user)->q;
        int32_t result = HandleObjectTable::eVisit_Next;
        const bool device = IsDeviceType(info->mpType);
        // A device type is refused only by a queue in eMode_Heap, and any other type only by one
        // in eMode_Device. The single queue of eMode_HeapOnly therefore takes both, and two queues
        // never accept the same record.
        const bool modeFits =
            device ? q.mMode != UnloadQueue::eMode_Heap : q.mMode != UnloadQueue::eMode_Device;
        const bool residentOk =
            !info->HasFlags(HandleObjectInfo::eResident) || q.mbForced || IsType(info, kDlgType);
        if (!info->HasFlags(HandleObjectInfo::eInUnloadQueue) && residentOk && modeFits &&
            info->CanUnload() && (FramesSinceUse(info) > kAgeFrames || info->IsExpired())) {
            // The queue's own reference keeps the record in existence while it waits, and the flag
            // keeps later scans from adding it twice. Every place that takes an entry out must
            // undo both.
            info->AdjustRefCount(1);
            info->SetFlags(HandleObjectInfo::eInUnloadQueue);
            q.At(q.mCount) = info;
            ++q.mCount;
        } else if (!info->HasFlags(HandleObjectInfo::eLoaded | HandleObjectInfo::ePersistent) &&
                   !info->HasFlags(HandleObjectInfo::eInUnloadQueue) && info->GetRefCount() == 1) {
            result = HandleObjectTable::eVisit_Remove;
        }
        // The budget starts above 0 and falls by one per record, so it meets 0 exactly and the
        // unsigned value does not wrap. A stop must still carry out a pending removal, hence the
        // combined answer.
        if (--q.mScanBudget == 0 || q.mCount >= UnloadQueue::kCapacity)
            result = result == HandleObjectTable::eVisit_Remove ? HandleObjectTable::eVisit_RemoveStop
                                                                : HandleObjectTable::eVisit_Stop;
        return result;
    };
    // A true answer puts the cursor back to its initial value, so the next scan starts over;
    // otherwise the cursor is kept for the next service.
    if (HandleObjectTable::ForEachFrom(queue.mScanCursor, visit, &scan))
        queue.mScanCursor = HandleObjectTable::Cursor();
}

namespace {

struct OrderContext {
    int32_t frame;
    float gameTime;
};

// Time left before the record's deadline on its clock; false when none.
bool TimeLeft(const HandleObjectInfo* info, float* left) {
    if (info->mLoadDeadline == 0.0f) return false;
    float clock;
    if (!ClockRegistry::ReadLocked(info->mLoadClockId, &clock)) return false;
    *left = info->mLoadDeadline - clock;
    return true;
}

// The facts the order reads of one record.
struct OrderFacts {
    bool mbExpired;
    bool mbHasRemaining;
    float mRemaining;
    bool mbFuture;
    int32_t mAge;
    bool Urgent() const { return mbHasRemaining && mRemaining < 4.0f; }
    // Read unsigned, a negative age becomes very large: -1 turns into 4294967295 and is stale,
    // although signed it would be the youngest.
    bool Stale() const { return !mbFuture && uint32_t(mAge) >= 120; }
};

OrderFacts FactsOf(const HandleObjectInfo* info, const OrderContext& c) {
    OrderFacts f;
    f.mbExpired = info->IsExpired();
    f.mRemaining = 0.0f;
    f.mbHasRemaining = TimeLeft(info, &f.mRemaining);
    // A start time of 0 means that none was set. At game time 10, a start at 10.4 is within the
    // half second of slack and not in the future, while 10.6 is.
    f.mbFuture = info->mLoadStartTime != 0.0f && info->mLoadStartTime > c.gameTime + 0.5f;
    // Frame counts wrap: the age is their difference in 32-bit arithmetic.
    f.mAge = int32_t(uint32_t(c.frame) - uint32_t(info->mLastUsedFrame.load(std::memory_order_relaxed)));
    return f;
}

// True when the later record X goes before the earlier record Y; the first
// rule that applies decides. Ages compare signed, staleness reads the age
// unsigned.
bool Precedes(const HandleObjectInfo* x, const HandleObjectInfo* y, const OrderContext& c) {
    const OrderFacts fx = FactsOf(x, c), fy = FactsOf(y, c);
    if (fx.mbExpired != fy.mbExpired) return fy.mbExpired;
    if (fy.Urgent()) return !fx.mbHasRemaining || fy.mRemaining < fx.mRemaining;
    if (fx.Urgent()) return false;
    if (fy.Stale()) return fx.mbFuture || fy.mAge > fx.mAge;
    if (fx.Stale()) return false;
    if (fy.mbFuture) return !fx.mbFuture || y->mLoadStartTime > x->mLoadStartTime;
    return !fx.mbFuture && fy.mAge < fx.mAge;
}

// The exchange sort of both passes: each position from first to last (not
// included) by the step, against each earlier one by the same step.
void SortRange(UnloadQueue& q, int64_t first, int64_t last, int64_t step, const OrderContext& c) {
    // Compares every pair in the range, which stays affordable because the ranges are small: a
    // window of 64 entries needs at most 64 * 63 / 2 = 2016 comparisons. Swapping moves pointers
    // only, so flags and reference counts are not affected.
    for (int64_t i = first; i < last; i += step)
        for (int64_t j = first; j < i; j += step) {
            HandleObjectInfo*& y = q.At(j);
            HandleObjectInfo*& x = q.At(i);
            if (Precedes(x, y, c)) std::swap(x, y);
        }
}

}  // namespace

void ObjCacheMgr::SortUnloadQueueStrided(UnloadQueue& queue, int64_t first, int64_t last) {
    // Frame and game time are read once per pass, so all comparisons of the pass judge the records
    // by the same moment.
    const OrderContext context{gCurrentFrame.load(std::memory_order_relaxed), mpEnvironment->GetGameTime()};
    SortRange(queue, first, last, 64, context);
}

void ObjCacheMgr::SortUnloadQueueWindow(UnloadQueue& queue, int64_t first, int64_t last) {
    const OrderContext context{gCurrentFrame.load(std::memory_order_relaxed), mpEnvironment->GetGameTime()};
    SortRange(queue, first, last, 1, context);
}

void ObjCacheMgr::OrderQueue(UnloadQueue& queue) {
    // The cursors move on every service, also while the queue holds too few
    // records for a pass to exchange any: which entries a pass meets later
    // follows from the count of services, not from when the queue filled.
    ClockRegistry::Lock();
    // Every 64th entry from the stride cursor, which cycles through 0..63.
    int64_t strideEnd = queue.mStrideCursor;
    // Finds the first step at or past the end. With the cursor at 5 and 200 entries it stops at
    // 261, and the sort visits 5, 69, 133 and 197. A cursor already past the end gives an empty
    // range.
    while (strideEnd < queue.mCount)
        strideEnd += 64;
    SortUnloadQueueStrided(queue, queue.mStrideCursor, strideEnd);
    queue.mStrideCursor = (queue.mStrideCursor + 1) % 64;
    // A window of 64 neighbours, moved on by 32 each service.
    if (queue.mWindowCursor < queue.mCount) {
        SortUnloadQueueWindow(queue, queue.mWindowCursor,
                              std::min<int64_t>(queue.mWindowCursor + 64, queue.mCount));
        queue.mWindowCursor += 32;
    } else {
        queue.mWindowCursor = 0;
    }
    ClockRegistry::Unlock();
}

void ObjCacheMgr::UnloadHead(UnloadQueue& queue) {
    const double start = mpEnvironment->GetSeconds();
    // The time is checked before each unload, not during one, so a single slow unload can overrun
    // the budget. The loop also ends at the first head that has not expired.
    while (queue.mCount > 0 && mpEnvironment->GetSeconds() - start < gSettings.mHeadUnloadSeconds) {
        HandleObjectInfo* info = queue.At(0);
        if (!info->IsExpired()) break;
        queue.At(0) = nullptr;
        queue.mHead = (queue.mHead + 1) % UnloadQueue::kCapacity;
        --queue.mCount;
        // A recent record under mbKeepRecent leaves the queue with its object still loaded, and a
        // later scan may queue it again. The queue's reference is given up only after the unload,
        // so the record outlives the call.
        if (!(mbKeepRecent && IsRecent(info))) info->Unload();
        info->ClearFlags(HandleObjectInfo::eInUnloadQueue);
        info->AdjustRefCount(-1);
        // Taking the head moves every entry down by one index, so both cursors step back to stay
        // with the same entries. A stride cursor at 0 becomes 4095, which OrderQueue turns into 0
        // again, as 4096 % 64 is 0.
        queue.mStrideCursor = queue.mStrideCursor == 0 ? 4095 : queue.mStrideCursor - 1;
        if (queue.mWindowCursor > 0) --queue.mWindowCursor;
    }
}

// Services one queue over and over until the target is free or the time is used up. While mbForced
// is set, the scan also accepts resident records, which a normal service leaves alone unless they
// are dialogs.
void ObjCacheMgr::ForcedDrain(UnloadQueue& queue, uint64_t targetFree) {
    if (!Thread::IsMainThread()) return;
    auto freeBytes = [&] { return queue.mMode == UnloadQueue::eMode_Device ? GetVramFree() : GetHeapFree(); };
    queue.mbForced = true;
    const double start = mpEnvironment->GetSeconds();
    uint64_t free = freeBytes();
    for (int32_t pass = 1; free < targetFree && mpEnvironment->GetSeconds() - start < kForcedDrainSeconds;
         ++pass) {
        ProcessQueue(queue);
        // The figure is refreshed on every tenth pass only. A target reached in pass 3 is noticed
        // after pass 10, so the drain may free somewhat more than was asked for.
        if (pass % 10 == 0) free = freeBytes();
    }
    queue.mbForced = false;
}

UnloadQueueStatistics ObjCacheMgr::GetQueueStatistics(bool deviceQueue) {
    UnloadQueueStatistics s;
    UnloadQueue* q = deviceQueue ? mpDeviceQueue : &mMainQueue;
    // Without a device queue the answer is the default statistics. Otherwise one record can count
    // under several headings, for example as both old and expired.
    if (!q) return s;
    ClockRegistry::Lock();
    for (int32_t i = 0; i < q->mCount; ++i) {
        const HandleObjectInfo* info = q->At(i);
        ++s.mTotal;
        if (FramesSinceUse(info) > kAgeFrames) ++s.mOld;
        if (info->IsExpired()) ++s.mExpired;
        float left;
        if (TimeLeft(info, &left) && left < 0.0f) ++s.mOverdue;
    }
    ClockRegistry::Unlock();
    return s;
}

// ---------------------------------------------------------------------------
// Single objects

bool ObjCacheMgr::IsCached(const ResourceAddress& address) { return HandleObjectTable::Contains(address); }

void ObjCacheMgr::RetrieveObject(HandleBase& out, const ResourceAddress& address,
                                 MetaClassDescription* type) {
    HandleObjectTable::RetrieveHandle(out, address, type);
}

void ObjCacheMgr::RetrieveObjectByName(HandleBase& out, const String& addressText) {
    const String extension = addressText.Extension();
    MetaClassDescription* type = MetaClassDescription::FindByExtension(extension.c_str());
    if (!type) {
        // An extension that no type claims gives the shared empty record, so the handle does not
        // go on referring to what it held before.
        out.SetObjectInfo(HandleObjectInfo::GetEmptyInfo());
        return;
    }
    HandleObjectTable::RetrieveHandle(out, ResourceAddress(addressText), type);
}

void ObjCacheMgr::AddCachedObject(HandleBase& out, const ResourceAddress& address, void* object,
                                  MetaClassDescription* type) {
    HandleObjectTable::AddObject(out, address, object, type);
}

void ObjCacheMgr::FindCachedObject(HandleBase& out, const ResourceAddress& address) {
    HandleObjectTable::FindHandle(out, address);
}

void ObjCacheMgr::FindByNameCRC(HandleBase& out, Symbol name) { HandleObjectTable::FindByNameCRC(out, name); }

void ObjCacheMgr::RenameObject(const ResourceAddress& address, Symbol newName) {
    HandleObjectTable::Rename(address, newName);
}

bool ObjCacheMgr::IsUnused(const HandleObjectInfo* info) {
    return info && !info->GetLoadedObject() && info->GetRefCount() == 1;
}

void ObjCacheMgr::RegisterEmbeddedObject(HandleBase& out, Symbol name, void* object,
                                         MetaClassDescription* type) {
    HandleObjectTable::RegisterEmbeddedObject(out, name, object, type);
}

void ObjCacheMgr::ReleaseEmbeddedObject(Symbol name) { HandleObjectTable::ReleaseEmbeddedObject(name); }

void ObjCacheMgr::ReleaseEmbeddedObject(HandleObjectInfo* info) {
    if (info) HandleObjectTable::ReleaseEmbeddedObject(info);
}

bool ObjCacheMgr::UnloadObject(HandleObjectInfo* info) { return info && info->Unload(); }

bool ObjCacheMgr::FlushObject(HandleBase& handle) {
    HandleObjectInfo* info = handle.GetObjectInfo();
    if (!info) return false;
    // The record must outlive the handle's release, so hold it across.
    info->AdjustRefCount(1);
    handle.Clear();
    bool removed = false;
    // A count of 2 is the table's reference plus the one taken above, so the handle was the last
    // user. With a higher count the object is still in use elsewhere, and only the handle is
    // cleared.
    if (info->GetRefCount() == 2) {
        const bool unloaded = info->Unload();
        removed = HandleObjectTable::RemoveIfCountIs(info, 2);
        (void)unloaded;
    }
    // The record may cease to exist here, so the answer was stored beforehand and the pointer is
    // not used again.
    info->AdjustRefCount(-1);
    return removed;
}

namespace {

// `held` is the number of references the caller itself keeps for the length of the call. The
// record leaves the table only when the table, the handle `keep` and those are all that remain: a
// count of 2 for DeleteObjectResource and 3 for DeleteObject.
bool DeleteResourceHeld(ObjCacheEnvironment& env, HandleObjectInfo* info, int32_t held) {
    HandleBase keep(info);
    bool ok = true;
    Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::Of(info->GetLocation());
    if (location) {
        ObjectStorageRequest request(info, ResourceAddress(info->mObjectName), location);
        ok = Meta::PerformOperation(info->GetLoadedObject(), info->mpType, nullptr, MetaOperation_Delete,
                                    &request) == eMetaOp_Succeed;
    }
    // A record without a location has nothing stored to delete and is simply unloaded. When the
    // location refuses the deletion, the object stays loaded and the record stays listed.
    if (!location || ok) {
        env.DetachScriptObject(info);
        info->SetPersistent(false);
        info->Unload();
        HandleObjectTable::RemoveIfCountIs(info, 2 + held);
    }
    return ok;
}

}  // namespace

bool ObjCacheMgr::DeleteObjectResource(HandleObjectInfo* info) {
    return info && DeleteResourceHeld(*mpEnvironment, info, 0);
}

bool ObjCacheMgr::DeleteObject(HandleBase& handle) {
    // The copy is taken before the caller's handle is cleared, so the record survives. The caller
    // loses its handle in any case, also when the answer is false.
    HandleBase held(handle);
    handle.Clear();
    HandleObjectInfo* info = held.GetObjectInfo();
    if (!info || info == HandleObjectInfo::GetEmptyInfo()) return false;
    return DeleteResourceHeld(*mpEnvironment, info, 1);
}

// Copies the stored resource, not the object in memory, so changes that were not saved are not
// carried over. A cache target gets a freshly read object; any other target goes through the
// type's rename operation, which writes the copy to the destination.
bool ObjCacheMgr::CopyObject(const HandleBase& handle, const String& targetAddress) {
    HandleObjectInfo* info = handle.GetObjectInfo();
    if (!info || !info->mpType) return false;
    const ResourceAddressString targetText(targetAddress);
    const ResourceAddress target(targetText);
    const String targetName = targetText.GetName();
    const Symbol targetSymbol(targetName);
    if (targetName.empty()) return false;
    info->ResolveLocation();
    Ptr<ResourceConcreteLocation> source = ResourceConcreteLocation::Of(info->GetLocation());
    Ptr<ResourceConcreteLocation> destination =
        ResourceConcreteLocation::FindByAddress(target.GetLocationAddress());
    const bool cacheTarget = target.GetKind() == eResourceAddress_Cache;
    if (!source || (!destination && !cacheTarget)) return false;
    // Copying a resource onto itself counts as done. Returning here also keeps the code below from
    // unloading the very object that is to be copied.
    if (destination == source && targetSymbol == info->mObjectName) return true;

    HandleBase existing;
    HandleObjectTable::FindHandle(existing, target);
    const bool hasExisting =
        existing.GetObjectInfo() && existing.GetObjectInfo() != HandleObjectInfo::GetEmptyInfo();
    if (hasExisting) existing.GetObjectInfo()->Unload();

    // Hands the object over to the cache. A record that already exists for the target is filled
    // again rather than replaced, so handles that refer to it see the new object.
    auto adopt = [&](void* object) {
        if (hasExisting) {
            existing.GetObjectInfo()->SetObject(object);
        } else {
            HandleObjectTable::AddObject(existing, target, object, info->mpType);
        }
        if (HandleObjectInfo* t = existing.GetObjectInfo(); t && t != HandleObjectInfo::GetEmptyInfo())
            t->SetPersistent(true);
    };

    MetaClassDescription* type = info->mpType;
    if (cacheTarget) {
        Ptr<DataStream> stream = source->OpenStream(info->mObjectName, kResourceStreamRead, 0);
        if (!stream) return false;
        void* object = type->New();
        if (!object) return false;
        bool ok = false;
        {
            MetaStream reader;
            if (reader.Attach(stream, MetaStream::eMode_Read, nullptr)) {
                ok = Meta::SerializeObject(&reader, object, type) == eMetaOp_Succeed;
            }
            // The reader is closed and destroyed before the result is judged, so no stream is
            // still at work on the object when it is deleted or handed over.
            reader.Close();
        }
        if (!ok) {
            type->Delete(object);
            return false;
        }
        String name = targetName;
        Meta::PerformOperation(object, type, nullptr, MetaOperation_SetObjectName, &name);
        adopt(object);
        return true;
    }

    ObjectRenameRequest request;
    request.mpInfo = info;
    info->AdjustRefCount(1);
    request.mAddress = ResourceAddress(info->mObjectName);
    request.mNewName = targetName;
    request.mpSourceLocation = source;
    request.mpTargetLocation = destination;
    const int32_t result =
        Meta::PerformOperation(info->GetLoadedObject(), type, nullptr, MetaOperation_Rename, &request);
    void* produced = request.mpNewObject;
    request.mpNewObject = nullptr;
    // The operation can leave an object behind even when it fails: DefaultRename sets mpNewObject
    // before it checks the read and before it saves. Such an object belongs to nobody else and is
    // deleted here. Success without an object still answers true, with nothing added to the cache.
    if (result == eMetaOp_Succeed && produced) {
        adopt(produced);
    } else if (produced) {
        type->Delete(produced);
    }
    return result == eMetaOp_Succeed;
}
