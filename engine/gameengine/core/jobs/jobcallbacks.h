// Job completion callbacks: the two queues that turn the completion of a job
// handle into a call on the main thread (queue 0) or the render thread (queue 1).
#pragma once

#include <atomic>
#include <cstdint>

#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/containers/linkedlist.h"

using JobCallbackFunction = void (*)(void* user);

class JobCallbackQueues;

// A counted callback record: one reference for its pending run, one for each
// JobCallbackRef that holds it.
class JobCallbackRecord : public ListNode<JobCallbackRecord> {
public:
    // True once the handle completed (the callback may still be waiting in its queue).
    // Test double's entry: the engine never calls this; tests ask whether a handle completed.
    bool IsDone() const { return mCompletion.load(std::memory_order_acquire) == kDone; }
    // True once the callback ran, or was dropped at shutdown.
    // Test double's entry: the engine never calls this; tests ask whether a callback ran.
    bool HasRun() const { return mpFunction.load(std::memory_order_acquire) == nullptr; }
    const JobHandleBase& GetHandle() const { return mHandle; }

private:
    friend class JobCallbackQueues;
    friend class JobCallbackRef;
    friend struct JobCallbackInternals;
    static constexpr uint64_t kPending = 0;
    static constexpr uint64_t kDone = 1;
    static constexpr uint64_t kWaiterTag = 2;  // a waiter's event slot in the bits above

    void AddRef() { mRefs.fetch_add(1, std::memory_order_relaxed); }
    void Release();

    std::atomic<JobCallbackFunction> mpFunction{nullptr};
    void* mpUser = nullptr;
    JobCallbackQueues* mpOwner = nullptr;  // null: a simple record, deleted once run
    int32_t mQueue = 0;
    bool mbInQueue = false;
    JobHandleBase mHandle;
    std::atomic<int32_t> mRefs{2};
    std::atomic<uint64_t> mCompletion{kPending};
};

// A caller's slot for a callback record; copying adds a reference.
class JobCallbackRef {
public:
    JobCallbackRef() = default;
    JobCallbackRef(const JobCallbackRef& other) : mp(other.mp) {
        if (mp) mp->AddRef();
    }
    JobCallbackRef(JobCallbackRef&& other) noexcept : mp(other.mp) { other.mp = nullptr; }
    JobCallbackRef& operator=(const JobCallbackRef& other);
    ~JobCallbackRef() { Clear(); }

    void Clear();
    bool IsSet() const { return mp != nullptr; }
    explicit operator bool() const { return mp != nullptr; }
    JobCallbackRecord* Get() const { return mp; }

private:
    friend class JobCallbackQueues;
    // Takes over a reference the caller holds.
    void Adopt(JobCallbackRecord* record);
    JobCallbackRecord* mp = nullptr;
};

class JobCallbackQueues {
public:
    static constexpr int32_t kQueueCount = 2;
    static constexpr uint32_t kLockSpinCount = 4000;

    // Right after JobScheduler::Initialize, and before JobScheduler::Shutdown.
    // Shutdown drops the callbacks still queued without running them; a job
    // that completes later drops its callback too.
    static bool Initialize();
    static void Shutdown();
    static bool IsInitialized();
    // Specified with no engine user named.
    static JobCallbackQueues* Get();

    // Queues `fn(user)` on queue 0 or 1 for when the handle completes, and
    // stores the record in `slot` (releasing what it held). It runs in the
    // queue's Dispatch, or in a Wait on the record, whichever comes first.
    static void Register(JobCallbackRef& slot, const JobHandleBase& handle, JobCallbackFunction fn,
                         void* user, int32_t queue);
    static JobCallbackRef Register(const JobHandleBase& handle, JobCallbackFunction fn, void* user,
                                   int32_t queue);
    // The same without a record to wait on.
    static void RegisterSimple(const JobHandleBase& handle, JobCallbackFunction fn, void* user,
                               int32_t queue);
    static void Add(const JobHandleBase& handle, JobCallbackFunction fn, void* user, int32_t queue) {
        RegisterSimple(handle, fn, user, queue);
    }

    // Runs every callback of the queue that is due, on the calling thread.
    static void Dispatch(int32_t queue);
    // Blocks until the record's handle completed, then runs its callback here
    // unless it has run. The slot keeps the record.
    static void Wait(JobCallbackRef& slot, int32_t queue);
    static void WaitIfPending(JobCallbackRef& slot, int32_t queue);

    // Callbacks due and waiting for their Dispatch.
    static int32_t GetQueuedCount(int32_t queue);
};
