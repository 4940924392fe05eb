// Job scheduler: jobs, waiter links and the scheduler that runs
// jobs on groups of worker threads, one group per processor.
#pragma once

#include <atomic>
#include <cstdint>

#include "gameengine/core/jobs/jobhandle.h"

class Job;
class JobWorker;
class JobThreadGroup;
class JobScheduler;
struct JobSchedulerState;
namespace JobSchedulerDetail {
struct SchedulerState;
struct JobHeapEntry;
class JobHeap;
class JobGroupRecord;
class WakeList;
}  // namespace JobSchedulerDetail

// The engine's accumulated game time in seconds, advanced by the engine
// loop; a job's default time.
extern float gGameTime;

// The ordering key of a job, copied whole from the submitter.
struct JobPriority {
    int32_t mPriority = 0;  // higher runs first
    float mTime = 0.0f;     // smaller runs first: submitters pass the game time or a deadline
    uint64_t mOrder = 0;    // smaller runs first: a position key, a sequence number

    // Priority and order as given, the current game time.
    static JobPriority Now(int32_t priority = 0, uint64_t order = 0) { return {priority, gGameTime, order}; }
};

// Job flag bits.
enum JobFlags : int32_t {
    // At most 2 run per group and 2 x groups in all; served through queue 1.
    eJobFlag_Limited = 0x1,
    // Run by the render thread, or by workers while the render-job limit is above 0.
    eJobFlag_RenderThread = 0x2,
    // The prerequisite handle is kept after completion.
    eJobFlag_KeepPrerequisites = 0x4,
    // A copy of the prerequisite handle is kept while the job waits (submit-after
    // paths pass this bit as their keep argument).
    eJobFlag_StorePrerequisites = 0x8,
    // Reference operations ignore the job: it lives on a stack or inside another object.
    eJobFlag_NotRefCounted = 0x10,
    // Set by the scheduler when a prerequisite is a render-thread job.
    eJobFlag_RenderPrerequisite = 0x20,
};

// Queue indexes.
enum JobQueue : int32_t {
    eJobQueue_AsyncIO = 0,   // one job at a time: files of one device class
    eJobQueue_Default = 1,   // ordinary work, one worker per group at a time
    eJobQueue_AsyncIO2 = 2,  // one job at a time: files of the other device class
    eJobQueue_Count = 3,
};

// A waiter's hook: run on the thread that completes the last job waited for,
// with the largest result of those jobs. A returned job is scheduled.
using JobWaiterCallback = Job* (*)(void* user, int32_t result);

struct JobWaiter;
struct JobWaiterLink {
    JobWaiter* mpWaiter = nullptr;
    JobWaiterLink* mpNext = nullptr;
};

struct JobWaiter {
    std::atomic<int32_t> mRemaining{0};
    std::atomic<int32_t> mLargestResult{0};
    JobWaiterCallback mCallback = nullptr;
    void* mpUser = nullptr;
    JobWaiterLink* mpOwnedLinks = nullptr;  // freed after the callback ran
    bool mbStandalone = false;              // the waiter itself is freed after the callback ran
};

// A unit of work. Created with result -1 and one reference held by its
// creator plus the scheduler's reference, which completion drops; deleted
// when the last reference goes (unless eJobFlag_NotRefCounted).
class Job {
public:
    explicit Job(int32_t queue = eJobQueue_Default, const JobPriority& priority = JobPriority::Now(),
                 int32_t flags = 0);
    virtual ~Job();
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    // Runs on a worker (null when the calling thread is not one). Returns null
    // when finished; another job when finished and that job runs next; the job
    // itself when it has not finished and is to run again.
    virtual Job* Run(JobWorker* worker) = 0;
    // The job's result payload; null by default.
    virtual void* GetResultData();

    void AddRef();
    void Release();

    int32_t GetResult() const { return mResult.load(std::memory_order_relaxed); }
    void SetResult(int32_t result) { mResult.store(result, std::memory_order_relaxed); }
    bool IsComplete() const { return (mWaiters.load(std::memory_order_acquire) & 3) != 0; }
    int32_t GetFlags() const { return mFlags.load(std::memory_order_relaxed); }
    int32_t GetQueue() const { return mQueue; }
    JobPriority GetPriority() const;
    // The prerequisites kept with eJobFlag_StorePrerequisites (empty otherwise
    // or once completed, unless eJobFlag_KeepPrerequisites).
    const JobHandleBase& GetPrerequisites() const { return mPrerequisites; }

    // For tests and diagnostics: the reference count (handles in the low 16 bits).
    // Test double's entry: the engine never calls this; tests read the reference count.
    int32_t GetRefCount() const { return mRefCount.load(std::memory_order_relaxed); }

protected:
    // A job that is complete from the start (the static jobs).
    struct CompletedTag {};
    Job(CompletedTag, int32_t result, int32_t refCount);

private:
    friend class JobScheduler;
    friend class JobHandleBase;
    friend struct JobInternals;
    friend bool CompareJob(const Job* a, const Job* b);

    // State bits.
    static constexpr int32_t kStateCancel = 0x4;
    static constexpr int32_t kStateQueued = 0x8;
    static constexpr int32_t kStateHanded = 0x10;
    static constexpr int32_t kStateSubmitted = 0x40;
    static constexpr int32_t kSchedulerRef = 0x10000;

    void SetPriority(const JobPriority& p);

    int64_t mHeapIndex = -1;
    std::atomic<int32_t> mResult{eJobResult_Pending};
    std::atomic<int32_t> mFlags;
    JobHandleBase mPrerequisites;
    int32_t mQueue;
    std::atomic<int32_t> mPriority;
    std::atomic<float> mTime;
    std::atomic<uint64_t> mOrder;
    std::atomic<int32_t> mRefCount{kSchedulerRef + 1};
    std::atomic<int32_t> mState{0};
    // Low two bits 0: pending, the rest the first waiter link; else complete.
    std::atomic<uint64_t> mWaiters{0};
    JobWaiterLink mInlineLink;
    JobWaiter mOwnWaiter;
    Job* mpDeferredNext = nullptr;  // completions deferred to bound recursion
};

// True when job a ranks before job b: higher priority, then smaller time,
// then (equal times, or a time that is not a number) smaller order.
bool CompareJob(const Job* a, const Job* b);

// An already completed job.
class StaticJob final : public Job {
public:
    StaticJob(int32_t result, int32_t refCount) : Job(CompletedTag{}, result, refCount) {}
    Job* Run(JobWorker*) override { return nullptr; }
};

// Calls a plain function with a user pointer.
class GenericJob final : public Job {
public:
    using Function = void (*)(void* user);
    GenericJob(Function fn, void* user, int32_t queue, const JobPriority& priority, int32_t flags)
        : Job(queue, priority, flags), mpFunction(fn), mpUser(user) {}
    Job* Run(JobWorker* worker) override;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block, size_t size) noexcept;

private:
    Function mpFunction;
    void* mpUser;
};

struct JobSchedulerConfig {
    // 0: ask the platform (SystemInfo); the number of worker groups.
    int32_t mProcessorCount = 0;
    // 0: 5 with one group, else 4; at most 5.
    int32_t mWorkersPerGroup = 0;
};

class JobScheduler {
public:
    static constexpr int32_t kMaxWorkersPerGroup = 5;
    static constexpr int32_t kMaxLimitedPerGroup = 2;
    static constexpr int32_t kWorkerStackBytes = 0x40000;
    static constexpr int32_t kWorkerScratchBytes = 0x63000;
    static constexpr uint32_t kLockSpinCount = 4000;

    // Engine start-up and shutdown; a second Initialize keeps the running
    // scheduler. Shutdown joins the workers; queued jobs are neither run nor
    // completed.
    static bool Initialize(const JobSchedulerConfig& config = {});
    static void Shutdown();
    static bool IsInitialized();
    static JobScheduler* Get();

    // Creates and submits a GenericJob; the handle takes over the creator's reference.
    static JobHandleBase CreateGenericJob(GenericJob::Function fn, void* user, int32_t queue,
                                          const JobPriority& priority, int32_t flags);
    // The same, run once every job of `after` completed.
    // Specified with no engine user named.
    static JobHandleBase CreateGenericJobAfter(GenericJob::Function fn, void* user, int32_t queue,
                                               const JobPriority& priority, int32_t flags,
                                               const JobHandleBase& after);
    // The same; when a prerequisite fails (result not 0) the job completes
    // with result 1 without running.
    static JobHandleBase CreateGenericJobAfterCancelOnFailure(GenericJob::Function fn, void* user,
                                                              int32_t queue, const JobPriority& priority,
                                                              int32_t flags, const JobHandleBase& after);

    // Submits a job. With dispatch, a free slot hands it to a worker, else it
    // is queued; false. Without dispatch, true when a slot is free: the caller
    // runs the job itself and then calls ReleaseInlineSlot.
    static bool Enqueue(Job* job, bool dispatch = true);
    // Specified with no engine user named (an enqueue without dispatch).
    static void ReleaseInlineSlot(Job* job);
    // Schedules the job once the handle's jobs completed (at once when none is pending).
    static void SubmitAfter(Job* job, const JobHandleBase& after, bool keepHandle);
    static void SubmitAfter(Job* job, const JobHandleBase& after);
    static void SubmitAfterCancelOnFailure(Job* job, const JobHandleBase& after, bool keepHandle);
    static void SubmitAfterCancelOnFailure(Job* job, const JobHandleBase& after);
    // Makes the job wait for the handle's jobs; true while some is pending
    // (the callback then schedules it), false when the caller schedules it.
    static bool AddDependencies(Job* job, const JobHandleBase& after, bool keepHandle,
                                JobWaiterCallback callback);
    // The waiter hooks of the submit-after paths.
    static Job* ScheduleOnCompletion(void* job, int32_t result);
    static Job* CancelOnFailure(void* job, int32_t result);
    // Runs the callback once every job completed: on the thread that completes
    // the last (true), or at once here when none is pending (false).
    static bool RegisterCompletion(const JobHandleBase& handle, JobWaiterCallback callback, void* user);

    // Block until every job completed; the largest result. On a worker
    // thread the worker's slot goes to another worker meanwhile.
    static int32_t Wait(const JobHandleBase& handle);
    static int32_t Wait(Job* const* jobs, int32_t count);
    static int32_t WaitForJobs(const JobHandleBase& handle, JobWorker* worker);
    // Runs the job on the calling thread when a slot is free, else submits it
    // and waits; the job's result.
    static int32_t RunNow(Job* job, JobWorker* worker);
    static int32_t ExecuteJobSynchronously(Job* job, JobWorker* worker) { return RunNow(job, worker); }

    // Runs queued render-thread jobs of at least `minPriority` here, up to
    // `count` (0: no limit); true when it stopped because none qualified.
    static bool ExecuteRenderThreadJobs(int32_t count, int32_t minPriority);
    // Lets up to n workers (clamped to 1..groups) run render-thread jobs.
    static void SetRenderJobWorkerLimit(int32_t n);
    // Who may run render-thread jobs inside a wait: by default the render
    // thread and the main thread; the render layer installs its own test.
    using DeviceThreadQuery = bool (*)();
    static void SetDeviceThreadQuery(DeviceThreadQuery query);

    static void RaiseJobPriority(const JobHandleBase& handle, int32_t priority, float time);

    // Parks every worker slot of queue k until the matching ResumeQueue;
    // nested. False (and nothing to resume) when the pause is refused: see
    // MainThreadServiceScope, and a thread that holds a slot of k itself.
    static bool PauseQueue(int32_t k);
    static void ResumeQueue(int32_t k);
    // False when pausing queue k from this thread would deadlock.
    static bool CanPauseQueue(int32_t k);

    // Completes a job with result 1 without running it: at once when it is
    // queued or was never submitted; a job that waits for prerequisites or
    // runs is marked and completes with 1 when it would next be scheduled.
    // True when it completed here.
    static bool CancelJob(Job* job);
    // Marks the job complete and releases its waiters; returns the job to
    // continue with (on a worker, a released job that ranks before the
    // continuation replaces it).
    static Job* CompleteJob(Job* job, Job* continuation, bool onWorker);

    static int32_t GetQueuedJobCount();
    // The completed job with result 0 to 3, with a reference added.
    static Job* GetStaticJob(int32_t result);
    // A handle on a completed job with that result.
    static JobHandleBase GetCompletedHandle(int32_t result);
    static JobHandleBase GetFinishedJob(int32_t result) { return GetCompletedHandle(result); }

    // The worker running on the calling thread; null elsewhere.
    static JobWorker* GetCurrentWorker();

    // The main thread marks a stretch in which it serves work that other
    // threads wait for (a main-thread action a worker waits on), or waits
    // for jobs that may block on the main thread. Pausing job queue 1 from
    // the main thread is refused inside it, because the worker it serves may
    // hold a queue-1 slot that never parks. The scheduler's own waits mark
    // themselves. Does nothing on other threads.
    class MainThreadServiceScope {
    public:
        MainThreadServiceScope();
        ~MainThreadServiceScope();
        MainThreadServiceScope(const MainThreadServiceScope&) = delete;
        MainThreadServiceScope& operator=(const MainThreadServiceScope&) = delete;

    private:
        bool mbMain;
    };

    // A worker that blocks on something other than jobs (the main thread, a
    // pool thread, a device) gives its slot to another worker for the time,
    // and takes one back afterwards. Does nothing on other threads.
    class ExternalWaitScope {
    public:
        ExternalWaitScope();
        ~ExternalWaitScope();
        ExternalWaitScope(const ExternalWaitScope&) = delete;
        ExternalWaitScope& operator=(const ExternalWaitScope&) = delete;

    private:
        JobWorker* mpWorker;
    };

    // The shape, for tests and diagnostics.
    // Test double's entry: the engine never calls this; tests read the scheduler's shape.
    int32_t GetGroupCount() const { return mGroupCount; }
    // Test double's entry: the engine never calls this; tests read the scheduler's shape.
    int32_t GetWorkersPerGroup() const { return mWorkersPerGroup; }
    // Test double's entry: the engine never calls this; tests read the scheduler's shape.
    int32_t GetStartedWorkerCount() const;
    // Test double's entry: the engine never calls this; tests read the scheduler's shape.
    int32_t GetQueueLimit(int32_t q) const { return mLimit[q]; }
    // Test double's entry: the engine never calls this; tests read the scheduler's shape.
    int32_t GetGroupListOfQueue(int32_t q) const { return mListOfQueue[q]; }
    // Test double's entry: the engine never calls this; tests read the scheduler's shape.
    int32_t GetLimitedLimit() const { return mLimitedLimit; }
    int32_t GetRenderJobWorkerLimit();
    // Slots of queue q held now, by workers and by callers running a job themselves.
    // Test double's entry: the engine never calls this; tests read a queue's slots in use.
    int32_t GetRunningJobCount(int32_t q);

    JobScheduler(const JobScheduler&) = delete;
    JobScheduler& operator=(const JobScheduler&) = delete;

private:
    friend struct JobInternals;

    explicit JobScheduler(const JobSchedulerConfig& config);
    ~JobScheduler();

    // The worker side; everything but WaitOnWorker runs under the lock.
    //
    // The best candidate for a slot of group list `list`: the tops of the
    // queue heaps that list serves and, for the list of queue 1, of the
    // limited heap (while `group`, null for any, may start one) and of the
    // render heap. `self` is a worker whose own slot and counts would be
    // given up for it. On a tie a render-thread job beats a limited one,
    // which beats a plain one. `from` receives the heap of the answer.
    static const JobSchedulerDetail::JobHeapEntry* PickBest(JobSchedulerDetail::SchedulerState* state,
                                                           int32_t list, JobSchedulerDetail::JobGroupRecord* group,
                                                           const JobWorker* self, JobSchedulerDetail::JobHeap** from);
    // A slot of `queue` has been released, by `worker` (its group's resume
    // heap is consulted) or by a thread that ran a job itself (null): a
    // waiting worker of that group takes the slot back unless a queued job
    // ranks before that worker's job, and queued jobs that fit go to idle
    // workers. The workers chosen are added to `wake`, posted after unlocking.
    static void WakeWorkerFor(JobSchedulerDetail::SchedulerState* state, JobWorker* worker, int32_t queue,
                              JobSchedulerDetail::WakeList& wake);
    // After a worker's job: gives it its continuation or the best queued job,
    // hands its slot to a waiting worker of its group, or parks it. True when
    // the worker has a job to run (after a wait when it parked).
    static bool WorkerNextJob(JobWorker* worker, Job* continuation, bool again);
    // A worker's wait: its slot goes to another worker, and the last
    // completion resumes it; the largest result of the jobs.
    static int32_t WaitOnWorker(Job* const* jobs, int32_t count, JobWorker* worker);

    int32_t mGroupCount = 1;
    int32_t mWorkersPerGroup = 5;
    int32_t mLimit[eJobQueue_Count] = {1, 1, 1};
    int32_t mListOfQueue[eJobQueue_Count] = {0, 1, 2};
    int32_t mLimitedLimit = 2;
    JobSchedulerState* mpState = nullptr;
};

// One worker thread of a group; its state lives with the scheduler.
class JobWorker {
public:
    // Test double's entry: the engine never calls this; tests read a worker's group.
    int32_t GetGroupIndex() const;

protected:
    JobWorker() = default;
    ~JobWorker() = default;
};
