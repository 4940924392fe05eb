// Thread pools: the pool table, work items from the pool "WorkItem", the
// worker loop, pausing and the draining destructor.
#include "gameengine/core/jobs/threadpool.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "gameengine/core/log/log.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/objectpool.h"
#include "gameengine/core/jobs/systeminfo.h"
#include "gameengine/core/base/thread.h"

namespace {

// Runs queued functions on a pool's own threads, first in, first out. QueueWorkItem and QueueBatch
// append items under mLock and then post the semaphore mWork once per item; WorkerLoop takes one
// post, then one item, runs it and frees it. Pause and Resume use the same semaphore: a woken
// worker looks for a park request first, and the events mParked and mResume carry the handshake
// with the pausing thread. The destructor lets the workers empty the queue, posts once more per
// thread and joins them.
static_assert(sizeof(ThreadPool::WorkItem) == 32, "work items are 32-byte pool elements");

ObjectPool& WorkItemPool() {
    static ObjectPool pool(false, "WorkItem", int(sizeof(ThreadPool::WorkItem)), 64, 64, eHeap_GP2Preferred);
    return pool;
}

ThreadPool::WorkItem* NewItem(ThreadPool::WorkFunction fn, void* user) {
    auto* item = static_cast<ThreadPool::WorkItem*>(WorkItemPool().Alloc(sizeof(ThreadPool::WorkItem)));
    if (!item) {
        EngineLog("ThreadPool", "no memory for a work item");
        return nullptr;
    }
    new (item) ThreadPool::WorkItem{{}, fn, user};
    return item;
}

void FreeItem(ThreadPool::WorkItem* item) { WorkItemPool().Free(item); }

ThreadPool* gPools[ThreadPool::kMaxPools] = {};

constexpr int32_t kDrainSleepMs = 50;
constexpr int32_t kMinThreadArray = 10;

}  // namespace

ThreadPool::~ThreadPool() = default;

ThreadPool* ThreadPool::Get(int32_t index) {
    if (index < 0 || index >= kMaxPools) return nullptr;
    return gPools[index];
}

void ThreadPool::CreateDefaultPools() {
    if (gPools[0]) return;
    auto* pool = new (std::nothrow) ThreadPool_Default(0, String("HTTP"));
    if (!pool) {
        EngineLog("ThreadPool", "no memory for the pool \"HTTP\"");
        return;
    }
    gPools[0] = pool;
    // The scratch size comes before SetThreadCount because AddThread copies it into each new
    // thread's parameters; threads already started would keep the old size.
    pool->SetThreadScratchSize(0x4000);
    pool->SetThreadCount(2, 0);
}

void ThreadPool::DestroyDefaultPools() {
    ThreadPool* pool = gPools[0];
    // The slot is emptied before the delete, whose destructor can block while the queue drains, so
    // Get(0) answers null during that time.
    gPools[0] = nullptr;
    delete pool;
}

// ---------------------------------------------------------------------------

ThreadPool_Default::ThreadPool_Default(int32_t constructionValue, const String& name)
    : mName(name), mConstructionValue(constructionValue) {}

ThreadPool_Default::~ThreadPool_Default() {
    mStopping.store(1, std::memory_order_release);
    // A paused pool would never drain its queue.
    if (mPauseNesting > 0) {
        // Whatever the nesting depth was, a level of 1 makes the single Resume below the outermost
        // one, so that it releases the workers.
        mPauseNesting = 1;
        Resume();
    }
    const bool threads = GetLiveThreadCount() > 0;
    for (;;) {
        mLock.Enter();
        const bool empty = mQueue.IsEmpty();
        mLock.Leave();
        if (empty) break;
        if (!threads) break;
        Thread::Sleep(kDrainSleepMs);
    }
    // A worker ends when it takes a post, finds the queue empty and sees mStopping. One post per
    // entry gives every joined worker its own final wake-up.
    for (int32_t i = 0; i < mThreadCount; ++i)
        mWork.Post();
    for (int32_t i = 0; i < mThreadCount; ++i) {
        if (!mpThreads[i]) continue;
        mpThreads[i]->Join();
        delete mpThreads[i];
    }
    // With no thread to run them, the items still queued run here.
    while (WorkItem* item = mQueue.GetHead()) {
        mQueue.Remove(item);
        if (!threads && item->mpFunction) item->mpFunction(item->mpUser);
        FreeItem(item);
    }
    Memory::Free(mpThreads);
}

int32_t ThreadPool_Default::GetLiveThreadCount() const {
    int32_t n = 0;
    for (int32_t i = 0; i < mThreadCount; ++i)
        if (mpThreads[i]) ++n;
    return n;
}

int32_t ThreadPool_Default::GetIdleThreadCount() {
    return mRequestedCount - mBusyWorkers.load(std::memory_order_acquire);
}

int32_t ThreadPool_Default::GetQueuedCount() {
    os::ScopedLock lock(mLock);
    return mQueue.GetCount();
}

bool ThreadPool_Default::AddThread(int32_t threadFlags) {
    if (mThreadCount == mThreadCapacity) {
        // Capacity goes 0, 10, 20, 40: doubled, but not below kMinThreadArray. If the allocation
        // fails, the old array stays in use and the thread count is unchanged.
        const int32_t cap = mThreadCapacity * 2 > kMinThreadArray ? mThreadCapacity * 2 : kMinThreadArray;
        auto* grown = static_cast<Thread**>(Memory::Alloc(size_t(cap) * sizeof(Thread*), 16));
        if (!grown) {
            EngineLog("ThreadPool", "no memory for the threads of \"%s\"", mName.c_str());
            return false;
        }
        if (mThreadCount) std::memcpy(grown, mpThreads, size_t(mThreadCount) * sizeof(Thread*));
        Memory::Free(mpThreads);
        mpThreads = grown;
        mThreadCapacity = cap;
    }
    PlatformSystemInfo info;
    SystemInfo::Get(&info);
    char name[64];
    std::snprintf(name, sizeof(name), "ThreadPool_%s_%d", mName.c_str(), int(mThreadCount));
    ThreadParams p;
    p.mName = String(name);
    p.mpEntry = &WorkerLoop;
    p.mpUserData = this;
    p.mRole = eThreadRole_Worker;
    p.mFlags = threadFlags;
    p.mSetting1 = 2;
    p.mStackSize = kThreadStackBytes;
    p.mScratchSize = mThreadScratchSize;
    p.mSetting2 = mThreadCount + info.mFirstProcessor;
    // The count rises even when Thread::Create gives null, so the loop in SetThreadCount ends and
    // the number in the next thread's name moves on.
    mpThreads[mThreadCount++] = Thread::Create(p);
    return true;
}

bool ThreadPool_Default::SetThreadCount(int32_t count, int32_t threadFlags) {
    mRequestedCount = count;
    if (mStopping.load(std::memory_order_acquire)) return true;
    while (mThreadCount < count)
        if (!AddThread(threadFlags)) break;
    return true;
}

bool ThreadPool_Default::PrepareWorkItem(WorkBatch& batch, WorkFunction fn, void* user) {
    WorkItem* item = NewItem(fn, user);
    if (!item) return false;
    batch.AddTail(item);
    return true;
}

bool ThreadPool_Default::QueueWorkItem(WorkFunction fn, void* user) {
    WorkItem* item = NewItem(fn, user);
    if (!item) return false;
    mLock.Enter();
    mQueue.AddTail(item);
    mLock.Leave();
    // Posted once the item is in the queue: a worker that took the post earlier would find nothing
    // and use the wake-up up.
    mWork.Post();
    return true;
}

bool ThreadPool_Default::QueueBatch(WorkBatch& batch) {
    const int32_t count = batch.GetCount();
    if (count == 0) return true;
    mLock.Enter();
    mQueue.AppendAll(batch);
    mLock.Leave();
    for (int32_t i = 0; i < count; ++i)
        mWork.Post();
    return true;
}

int32_t ThreadPool_Default::Pause() {
    if (++mPauseNesting > 1) return mPauseNesting;
    // Only threads that exist can park; a thread that failed to start would
    // keep the pause from ever completing.
    const int32_t parking = GetLiveThreadCount();
    if (parking == 0) return mPauseNesting;
    // Both counts must be in place before the release store to mWorkersToPark, since a worker may
    // park as soon as it sees a request there.
    mWorkersResumed.store(0, std::memory_order_relaxed);
    mParkCount.store(parking, std::memory_order_relaxed);
    mWorkersToPark.store(parking, std::memory_order_release);
    for (int32_t i = 0; i < parking; ++i)
        mWork.Post();
    mParked.Wait();
    mParked.Reset();
    return mPauseNesting;
}

void ThreadPool_Default::Resume() {
    if (mPauseNesting <= 0) {
        EngineLog("ThreadPool", "\"%s\" resumed without a pause", mName.c_str());
        return;
    }
    if (--mPauseNesting > 0) return;
    if (mParkCount.load(std::memory_order_relaxed) == 0) return;
    // The wait that follows lasts until the last worker has passed mResume and reset it. Without
    // it a new Pause could find mResume still set, and its workers would not stay parked.
    mResume.Set();
    mParked.Wait();
    mParked.Reset();
    mParkCount.store(0, std::memory_order_relaxed);
}

bool ThreadPool_Default::TakeParkRequest() {
    int32_t n = mWorkersToPark.load(std::memory_order_acquire);
    while (n > 0)
        if (mWorkersToPark.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel)) {
            if (n == 1) mParked.Set();
            return true;
        }
    return false;
}

void ThreadPool_Default::WorkerLoop(void* user) {
    auto* pool = static_cast<ThreadPool_Default*>(user);
    for (;;) {
        pool->mWork.Wait();
        // Park requests come before items. A worker may spend an item's post on parking; the post
        // made by Pause is then left for that item. Posts and work stay equal in number: 3 items
        // and 2 parks make 5 posts.
        if (pool->TakeParkRequest()) {
            pool->mResume.Wait();
            if (pool->mWorkersResumed.fetch_add(1, std::memory_order_acq_rel) + 1 ==
                pool->mParkCount.load(std::memory_order_relaxed)) {
                pool->mResume.Reset();
                pool->mParked.Set();
            }
            continue;
        }
        pool->mLock.Enter();
        WorkItem* item = pool->mQueue.GetHead();
        if (item) pool->mQueue.Remove(item);
        const bool stopping = pool->mStopping.load(std::memory_order_acquire) != 0;
        pool->mLock.Leave();
        if (!item) {
            if (stopping) return;
            continue;
        }
        if (item->mpFunction) {
            pool->mBusyWorkers.fetch_add(1, std::memory_order_acq_rel);
            item->mpFunction(item->mpUser);
            pool->mBusyWorkers.fetch_sub(1, std::memory_order_acq_rel);
        }
        FreeItem(item);
    }
}
