// Thread pools: named pools of threads serving a FIFO queue of work items,
// for work that blocks for long (HTTP requests, threaded script sleeps).
#pragma once

#include <atomic>
#include <cstdint>

#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/jobs/threadsync.h"
#include "platform/os/sync.h"

class Thread;

class ThreadPool {
public:
    using WorkFunction = void (*)(void* user);

    // A 32-byte record from the object pool "WorkItem".
    struct WorkItem : ListNode<WorkItem> {
        WorkFunction mpFunction;
        void* mpUser;
    };
    // A caller-owned list of prepared items, oldest first.
    using WorkBatch = LinkedList<WorkItem>;

    static constexpr int32_t kMaxPools = 4;

    virtual ~ThreadPool();
    // Requested threads minus threads inside a work item.
    virtual int32_t GetIdleThreadCount() = 0;
    virtual int32_t GetOption() = 0;
    virtual int32_t GetThreadCount() = 0;
    virtual bool SetOption(int32_t value) = 0;
    // Starts threads until the pool has `count` (a stopping pool starts none).
    virtual bool SetThreadCount(int32_t count, int32_t threadFlags) = 0;
    // Scratch bytes of threads started afterwards.
    virtual void SetThreadScratchSize(int32_t bytes) = 0;
    // Appends an item to the caller's batch without locking; false only
    // when no item can be had.
    virtual bool PrepareWorkItem(WorkBatch& batch, WorkFunction fn, void* user) = 0;
    // `fn(user)` runs on one of the pool's threads, in queueing order.
    virtual bool QueueWorkItem(WorkFunction fn, void* user) = 0;
    // Moves the batch, oldest first, to the queue; the batch is left empty.
    virtual bool QueueBatch(WorkBatch& batch) = 0;
    // Parks every thread; nested. The new nesting count (never 0).
    virtual int32_t Pause() = 0;
    virtual void Resume() = 0;

    // The pool of a table slot; null when the slot is empty.
    static ThreadPool* Get(int32_t index);
    // Engine start-up: the pool "HTTP" in slot 0 with two threads.
    static void CreateDefaultPools();
    static void DestroyDefaultPools();
};

class ThreadPool_Default final : public ThreadPool {
public:
    static constexpr int32_t kThreadStackBytes = 0x20000;
    static constexpr uint32_t kLockSpinCount = 4000;

    ThreadPool_Default(int32_t constructionValue, const String& name);
    // Resumes a paused pool, lets the threads drain the queue, then joins them.
    ~ThreadPool_Default() override;

    // Specified with no engine user named.
    int32_t GetIdleThreadCount() override;
    // Specified with no engine user named.
    int32_t GetOption() override { return mOption; }
    // Specified with no engine user named.
    int32_t GetThreadCount() override { return mRequestedCount; }
    // Specified with no engine user named.
    bool SetOption(int32_t value) override {
        mOption = value;
        return true;
    }
    bool SetThreadCount(int32_t count, int32_t threadFlags) override;
    void SetThreadScratchSize(int32_t bytes) override { mThreadScratchSize = bytes; }
    // Specified with no engine user named.
    bool PrepareWorkItem(WorkBatch& batch, WorkFunction fn, void* user) override;
    bool QueueWorkItem(WorkFunction fn, void* user) override;
    // Specified with no engine user named.
    bool QueueBatch(WorkBatch& batch) override;
    // Specified with no engine user named.
    int32_t Pause() override;
    void Resume() override;

    // One more thread, started as SetThreadCount starts them, without
    // changing the requested count.
    bool AddThread(int32_t threadFlags);

    // Test double's entry: the engine never calls this; tests read the pool's name.
    const String& GetName() const { return mName; }
    // Test double's entry: the engine never calls this; tests read the pause nesting.
    int32_t GetPauseNesting() const { return mPauseNesting; }
    // Test double's entry: the engine never calls this; tests read the queued items.
    int32_t GetQueuedCount();

private:
    static void WorkerLoop(void* user);
    // True when the calling thread took one of the park requests.
    bool TakeParkRequest();
    int32_t GetLiveThreadCount() const;

    String mName;
    int32_t mConstructionValue;
    int32_t mOption = 1;
    int32_t mRequestedCount = 1;
    int32_t mThreadScratchSize = 0;
    int32_t mPauseNesting = 0;
    std::atomic<int32_t> mStopping{0};
    std::atomic<int32_t> mWorkersToPark{0};
    std::atomic<int32_t> mWorkersResumed{0};
    std::atomic<int32_t> mParkCount{0};  // threads a pause parks: the live ones
    std::atomic<int32_t> mBusyWorkers{0};
    // In creation order; a thread that could not start is a null entry.
    Thread** mpThreads = nullptr;
    int32_t mThreadCount = 0;
    int32_t mThreadCapacity = 0;
    WorkBatch mQueue;  // oldest first
    Semaphore mWork{0};
    SyncEvent mParked{false};
    SyncEvent mResume{false};
    os::CriticalSection mLock{kLockSpinCount};
};
