// Job scheduler: its life cycle, the worker threads, submission, completion,
// waits, pauses and render-thread jobs (the state they work on is in
// jobschedulerstate.h, jobs and handles in job.cpp).
#include "gameengine/core/jobs/jobscheduler.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "gameengine/core/jobs/jobschedulerstate.h"
#include "gameengine/core/log/log.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/objectpool.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/jobs/synceventpool.h"
#include "gameengine/core/jobs/systeminfo.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/core/base/threadscratch.h"
#include "gameengine/core/jobs/threadsync.h"
#include "platform/os/sync.h"
#include "platform/os/thread.h"

// Runs jobs on groups of worker threads and lets any thread submit, wait for, cancel or pause
// them. Enqueue puts a job into the shared state under its lock, a worker runs it, and CompleteJob
// marks it complete and calls back its waiters, which may release further jobs. WorkerNextJob then
// chooses what that worker does next. A worker that waits gives up its slot so that another can
// run, while other threads block on a pooled event. Without a scheduler, jobs run on the
// submitting thread through a thread-local queue. Wake-ups and job callbacks happen after the
// state's lock is left, because callbacks take it again.
float gGameTime = 0.0f;

using namespace JobSchedulerDetail;

namespace {

// Waiter links on the waiting thread's stack, or in its scratch buffer for
// large handles; the heap only when neither can serve.
class LinkBuffer {
public:
    // Get returns null when no memory was found, and callers then poll instead of linking. The
    // buffer has to live until the wait is over, since completing threads walk the links in it.
    explicit LinkBuffer(int32_t count) {
        if (count <= kStackLinks)
            mpLinks = mStack;
        else
            mpLinks = static_cast<JobWaiterLink*>(
                mTemp.Allocate(int32_t(size_t(count) * sizeof(JobWaiterLink)), alignof(JobWaiterLink)));
    }
    JobWaiterLink* Get() const { return mpLinks; }

private:
    JobWaiterLink mStack[kStackLinks];
    TempBuffer mTemp;
    JobWaiterLink* mpLinks = nullptr;
};

// Set by Initialize before the first worker thread starts and cleared by Shutdown after the last
// has been joined. Null selects the inline path in Enqueue, Wait and RunNow.
JobScheduler* sScheduler = nullptr;
// The worker record of this thread, set for the whole run of WorkerMain and null on other threads.
thread_local JobWorkerRecord* tWorker = nullptr;
std::atomic<JobScheduler::DeviceThreadQuery> sDeviceQuery{nullptr};
// Main-thread stretches in which pausing queue 1 would deadlock.
std::atomic<int32_t> sMainServiceDepth{0};
// Nesting of CompleteJob on this thread. Jobs that arrive at the depth limit go onto the deferred
// list, which the outermost call empties.
thread_local int32_t tCompleteDepth = 0;
thread_local Job* tDeferredHead = nullptr;
// Jobs run on the calling thread while no scheduler exists.
thread_local bool tInlineActive = false;
// First-in, first-out queue linked through the same field of the job as the deferred list, so a
// job can be in only one of the two at a time.
thread_local Job* tInlineHead = nullptr;
thread_local Job* tInlineTail = nullptr;
std::atomic<bool> sInlineWarned{false};

// A worker that has already given its slot up counts as an ordinary thread here, so a nested wait
// does not release the slot a second time.
JobWorkerRecord* CurrentWorkerWithSlot() {
    JobWorkerRecord* w = tWorker;
    return w && w->mbHoldsSlot ? w : nullptr;
}

}  // namespace

int32_t JobWorker::GetGroupIndex() const {
    // The cast relies on the worker being the base part of a JobWorkerRecord, as those in the
    // groups are.
    return static_cast<const JobWorkerRecord*>(this)->mpGroup->mIndex;
}

namespace {

JobSchedulerState* StateOf() { return sScheduler ? JI::State(sScheduler) : nullptr; }

void WorkerMain(void* user) {
    auto* w = static_cast<JobWorkerRecord*>(user);
    tWorker = w;
    // Sleeps until the first job is handed over; a wake-up with no job set ends the thread.
    w->mWake.Wait();
    bool running = w->mpJob != nullptr;
    while (running) {
        Job* j = w->mpJob;
        Job* next = j->Run(w);
        // A job that returns itself wants to run again. It must not be completed then, or its
        // waiters would be released early, so it goes back to the heaps through WorkerNextJob.
        const bool again = next == j;
        // The result may be the job's own continuation or a better one that the completion
        // released; either can run next in this worker's slot.
        if (!again) next = JobScheduler::CompleteJob(j, next, true);
        running = JI::WorkerNextJob(w, next, again);
    }
    tWorker = nullptr;
}

Job* SignalSlotHook(void* user, int32_t) {
    // The pointer argument carries the slot number itself, as Wait packed it.
    SyncEventPool::Signal(int32_t(reinterpret_cast<intptr_t>(user)));
    return nullptr;
}

Job* ResumeWorkerHook(void* user, int32_t) {
    auto* w = static_cast<JobWorkerRecord*>(user);
    JobSchedulerState* st = StateOf();
    st->mLock.Enter();
    // On success the worker has its slot back and can be woken. Otherwise nothing is posted here,
    // and the wake-up comes later through ResumeTop, once the slot of its group is free.
    const bool took = st->Resume(w);
    st->mLock.Leave();
    // Posted after the lock is left, so the woken worker does not run straight into it.
    if (took) w->mWake.Post();
    return nullptr;
}

void RunWithoutScheduler(Job* j);

// Runs the first job of this thread's inline queue; false when it is empty.
bool RunOneInline() {
    Job* job = tInlineHead;
    if (!job) return false;
    tInlineHead = JI::DeferredNext(job);
    if (!tInlineHead) tInlineTail = nullptr;
    // Cleared before the job runs, because the field is needed again if the job is queued once
    // more or its completion is deferred.
    JI::DeferredNext(job) = nullptr;
    if (JI::State(job).load(std::memory_order_relaxed) & kStateCancel) {
        CompleteCancelled(job);
        return true;
    }
    Job* next = job->Run(nullptr);
    if (next == job) {
        RunWithoutScheduler(job);  // behind the others
        return true;
    }
    // With onWorker false, jobs released by waiters go through Enqueue and so to the end of this
    // queue; only the job's own continuation comes back.
    next = JobScheduler::CompleteJob(job, next, false);
    if (next) RunWithoutScheduler(next);
    return true;
}

// Without a scheduler jobs run on the submitting thread; jobs that they
// release queue behind them instead of nesting.
void RunWithoutScheduler(Job* j) {
    // The exchange lets the first caller alone write the message, whichever thread it is.
    if (!sInlineWarned.exchange(true))
        EngineLog("JobScheduler", "not initialised; jobs run on the submitting thread");
    JI::DeferredNext(j) = nullptr;
    (tInlineTail ? JI::DeferredNext(tInlineTail) : tInlineHead) = j;
    tInlineTail = j;
    // An outer call on this thread is already draining the queue and will reach the job. If A
    // submits B and C, the order is A, B, C, with neither nested inside A.
    if (tInlineActive) return;
    tInlineActive = true;
    while (RunOneInline()) {
    }
    tInlineActive = false;
}

// Runs a render-thread job on the calling thread and submits what follows it.
void RunRenderJobHere(Job* j) {
    // A job that returns itself skips completion and is simply submitted again. Otherwise the best
    // job released by the completion comes back and is submitted, since this thread is no worker
    // that could go on with it.
    Job* next = j->Run(nullptr);
    if (next != j) next = JobScheduler::CompleteJob(j, next, true);
    if (next) JobScheduler::Enqueue(next, true);
}

// The answer when SetDeviceThreadQuery has installed no query of its own.
bool DefaultDeviceThread() {
    return Thread::GetCurrentRole() == eThreadRole_Render || Thread::IsMainThread();
}

// Completes one job: see JobScheduler::CompleteJob.
Job* CompleteOne(Job* job, Job* continuation, bool onWorker) {
    // Read once at the start, because the flags are needed after the job has been marked complete,
    // when it may be gone.
    const int32_t flags = job->GetFlags();
    if (!(flags & eJobFlag_KeepPrerequisites) && !JI::Prerequisites(job).IsEmpty()) {
        // Declared outside the lock's scope so that the prerequisites are released after the lock
        // is left; dropping the last reference can run a job's destructor.
        JobHandleBase old;
        if (JobSchedulerState* st = StateOf()) {
            // RaiseJobPriority reads stored prerequisites under the lock.
            os::ScopedLock lock(st->mLock);
            std::swap(old, JI::Prerequisites(job));
        } else {
            std::swap(old, JI::Prerequisites(job));
        }
    }
    // The result has to be final before the completion bit is set below, as waiters read it as
    // soon as they see the job complete.
    int32_t result = job->GetResult();
    if (result == eJobResult_Pending) {
        // Finished without a code of its own: success.
        result = eJobResult_Ok;
        job->SetResult(result);
    }
    // Nothing of the job may be read past this point: waiters may free a job
    // that is not reference-counted as soon as they see it complete.
    const uint64_t old = JI::Waiters(job).fetch_or(1, std::memory_order_acq_rel);
    // The word holds the head of the waiter list with marks in its low bits. If a mark was already
    // there, walking the list or dropping the reference again would release things twice, so the
    // call stops. Otherwise the old value is the plain list pointer.
    if (old & 3) {
        EngineLog("JobScheduler", "a job was completed twice");
        return continuation;
    }
    // Drops the scheduler's share of the count. If the old value was exactly that share, nobody
    // else holds the job and it is deleted; the waiter list stays usable because its links lie
    // outside the job.
    if (!(flags & eJobFlag_NotRefCounted) &&
        JI::RefCount(job).fetch_sub(kSchedulerRef, std::memory_order_acq_rel) == kSchedulerRef)
        delete job;
    for (auto* link = reinterpret_cast<JobWaiterLink*>(old); link;) {
        // The next link is read before the waiter's count goes down, since the links may lie on a
        // waiting thread's stack or in a block that is freed as soon as that waiter is done.
        JobWaiterLink* next = link->mpNext;
        JobWaiter* waiter = link->mpWaiter;
        link = next;
        // Merged before the decrement, so whoever brings the count to 0 sees the results of all
        // the waiter's jobs.
        UpdateLargest(waiter, result);
        // Only the thread that finds 1 goes on. With two jobs outstanding, the first completion
        // reads 2 and moves to the next link, the second reads 1 and calls back.
        if (waiter->mRemaining.fetch_sub(1, std::memory_order_acq_rel) != 1) continue;
        // The waiter is done: read it whole before its callback may free it.
        const JobWaiterCallback callback = waiter->mCallback;
        void* user = waiter->mpUser;
        JobWaiterLink* owned = waiter->mpOwnedLinks;
        const bool standalone = waiter->mbStandalone;
        const int32_t largest = waiter->mLargestResult.load(std::memory_order_relaxed);
        // The links can go now because no job refers to this waiter any more. The pointer is
        // cleared first, as the callback may hand the waiter's job to another thread.
        if (owned) {
            waiter->mpOwnedLinks = nullptr;
            Memory::Free(owned);
        }
        Job* released = callback ? callback(user, largest) : nullptr;
        // A standalone waiter shares one block with its links, so this single call frees both.
        // Other waiters belong to a job or a waiting thread and may already be gone here.
        if (standalone) Memory::Free(waiter);
        if (!released) continue;
        // The caller is not going to run a released job itself, so the job is submitted at once.
        if (!onWorker) {
            JobScheduler::Enqueue(released, true);
        } else if (!continuation) {
            // On a worker one job is kept to run next without a trip through the heaps, and the
            // better one wins. If the completion releases A, B and C, the best of them is returned
            // and the other two are submitted.
            continuation = released;
        } else if (CompareJob(released, continuation)) {
            JobScheduler::Enqueue(continuation, true);
            continuation = released;
        } else {
            JobScheduler::Enqueue(released, true);
        }
    }
    return continuation;
}

}  // namespace

// ---------------------------------------------------------------------------
// Life cycle

JobScheduler::JobScheduler(const JobSchedulerConfig& config) {
    PlatformSystemInfo info;
    SystemInfo::Get(&info);
    // An explicit count in the configuration comes first, then the system's override, then the
    // detected count. With neither set and 8 processors there are 8 groups.
    int32_t groups = config.mProcessorCount > 0         ? config.mProcessorCount
                     : info.mProcessorCountOverride > 0 ? info.mProcessorCountOverride
                                                        : info.mProcessorCount;
    if (groups < 1) groups = 1;
    // Workers outnumber slots so that others can take over while some wait. The default is 4 per
    // group, or 5 for a lone group, so 8 groups start 32 threads unless the cap is lower.
    int32_t workers = config.mWorkersPerGroup > 0 ? config.mWorkersPerGroup : (groups == 1 ? 5 : 4);
    if (workers > kMaxWorkersPerGroup) workers = kMaxWorkersPerGroup;
    JI::SetShape(this, groups, workers);
}

JobScheduler::~JobScheduler() = default;

bool JobScheduler::Initialize(const JobSchedulerConfig& config) {
    // A second call succeeds without looking at its configuration.
    if (sScheduler) return true;
    Thread::InitMainThread();
    JobScheduler* s = JI::New(config);
    auto* st = s ? new (std::nothrow) JobSchedulerState() : nullptr;
    // Each allocation is tried only if the one before it worked, so a null here covers all three
    // failures, and the deletes below accept null.
    JobGroupRecord* groups = st ? new (std::nothrow) JobGroupRecord[size_t(s->mGroupCount)] : nullptr;
    if (!groups) {
        EngineLog("JobScheduler", "no memory for the scheduler");
        delete st;
        JI::Delete(s);
        return false;
    }
    JI::SetState(s, st);
    st->mGroupCount = s->mGroupCount;
    st->mWorkersPerGroup = s->mWorkersPerGroup;
    st->mLimitedLimit = s->mLimitedLimit;
    // The state keeps its own copy of the shape, so the code that works under the lock needs only
    // the state.
    for (int32_t q = 0; q < eJobQueue_Count; ++q) {
        st->mLimit[q] = s->mLimit[q];
        st->mListOf[q] = s->mListOfQueue[q];
    }
    st->mpGroups = groups;
    // One shared completed job for each result from 0 to 3. A failed allocation is tolerated,
    // because GetStaticJob tests the entry and makes a new job instead.
    for (int32_t r = 0; r < 4; ++r)
        st->mpStatic[r] = new (std::nothrow) StaticJob(r, kSchedulerRef);
    // Published before the threads are created, because workers find the state through this
    // pointer.
    sScheduler = s;

    for (int32_t i = 0; i < s->mGroupCount; ++i) {
        JobGroupRecord* g = &groups[i];
        g->mIndex = i;
        for (int32_t q = 0; q < eJobQueue_Count; ++q)
            st->mLists[st->mListOf[q]].PushBack(g);
        st->mIdleGroups.PushBack(g);
        for (int32_t k = 0; k < s->mWorkersPerGroup; ++k) {
            JobWorkerRecord* w = &g->mWorkers[k];
            w->mpGroup = g;
            w->mIndex = k;
            char name[32];
            // Group 0 gets the names JobSched0a, JobSched0b and so on.
            std::snprintf(name, sizeof(name), "JobSched%u%c", unsigned(i), char('a' + k));
            ThreadParams p;
            p.mName = String(name);
            p.mpEntry = &WorkerMain;
            p.mpUserData = w;
            p.mRole = eThreadRole_Worker;
            p.mFlags = 0;
            p.mSetting1 = 2;
            p.mStackSize = kWorkerStackBytes;
            p.mScratchSize = kWorkerScratchBytes;
            p.mSetting2 = i;
            // The new thread sleeps on mWake at first, so it does not touch the lists still being
            // filled here. A worker whose thread could not be created is left out of the idle list
            // below.
            w->mpThread = Thread::Create(p);
        }
        // The first worker created is the first taken.
        for (int32_t k = s->mWorkersPerGroup - 1; k >= 0; --k)
            if (g->mWorkers[k].mpThread) g->PushIdleWorker(&g->mWorkers[k]);
    }
    return true;
}

// The order matters: mark the stop, free parked workers, join the threads, and only then take down
// the state they use. No other thread may still be using the scheduler.
void JobScheduler::Shutdown() {
    JobScheduler* s = sScheduler;
    if (!s) return;
    JobSchedulerState* st = JI::State(s);
    {
        os::ScopedLock lock(st->mLock);
        // Set under the lock, so a worker that finds no further job in WorkerNextJob sees it and
        // ends even if its wake-up was used up elsewhere.
        st->mbStopping = true;
    }
    // Parked workers of a queue left paused would never end.
    for (int32_t k = 0; k < eJobQueue_Count; ++k)
        if (st->mPause[k].mNesting > 0) {
            EngineLog("JobScheduler", "job queue %d is still paused at shutdown; resumed", k);
            // Only the event is set. The nesting and the job array stay as they are, and the array
            // is freed further down.
            st->mPause[k].mResume.Set();
        }
    for (int32_t i = 0; i < st->mGroupCount; ++i) {
        JobGroupRecord* g = &st->mpGroups[i];
        for (int32_t k = 0; k < kMaxWorkersPerGroup; ++k) {
            JobWorkerRecord* w = &g->mWorkers[k];
            if (!w->mpThread) continue;
            // Woken without a job, the worker ends.
            w->mWake.Post();
            // Waits for the worker to finish its job and any further ones it is handed, since a
            // worker with a job carries on even while stopping.
            w->mpThread->Join();
            delete w->mpThread;
            w->mpThread = nullptr;
        }
    }
    // What is left in the heaps is only counted; these jobs are neither run nor completed, so
    // nothing may still be waiting for them.
    const int32_t left = st->mQueueHeaps[0].Size() + st->mQueueHeaps[1].Size() + st->mQueueHeaps[2].Size() +
                         st->mLimitedHeap.Size() + st->mRenderHeap.Size();
    if (left) EngineLog("JobScheduler", "%d queued jobs left at shutdown", left);
    // Pause jobs were built in storage inside the groups, so only their destructors run. Their
    // array is separate memory and is deleted.
    for (PauseJob::Record& rec : st->mPause) {
        for (int32_t i = 0; i < rec.mJobCount; ++i)
            rec.mpJobs[i]->~Job();
        delete[] rec.mpJobs;
    }
    sScheduler = nullptr;
    // A shared job that someone still holds a handle to outlives the scheduler and goes with its
    // last reference.
    for (StaticJob* j : st->mpStatic)
        if (j && JI::RefCount(j).fetch_sub(kSchedulerRef, std::memory_order_acq_rel) == kSchedulerRef)
            delete j;
    delete[] st->mpGroups;
    delete st;
    JI::Delete(s);
}

bool JobScheduler::IsInitialized() { return sScheduler != nullptr; }
JobScheduler* JobScheduler::Get() { return sScheduler; }

// Counts threads that really exist, which can be fewer than groups times workers when creation
// failed.
int32_t JobScheduler::GetStartedWorkerCount() const {
    int32_t n = 0;
    for (int32_t i = 0; i < mGroupCount; ++i)
        for (const JobWorkerRecord& w : mpState->mpGroups[i].mWorkers)
            if (w.mpThread) ++n;
    return n;
}

int32_t JobScheduler::GetRenderJobWorkerLimit() {
    // While this is 0, Wait makes the device thread run render jobs itself instead of blocking.
    return mpState->mRenderLimit.load(std::memory_order_relaxed);
}

int32_t JobScheduler::GetRunningJobCount(int32_t q) {
    if (q < 0 || q >= eJobQueue_Count) return 0;
    os::ScopedLock lock(mpState->mLock);
    return mpState->mRunning[q];
}

// Still gives the worker while it waits without a slot; null on threads outside the pool.
JobWorker* JobScheduler::GetCurrentWorker() { return tWorker; }

// ---------------------------------------------------------------------------
// Submission

namespace {

// A GenericJob submitted by `submit`; a handle on a failed job when no
// memory is left.
template <class Submit>
JobHandleBase NewGenericJob(GenericJob::Function fn, void* user, int32_t queue, const JobPriority& priority,
                            int32_t flags, Submit submit) {
    Job* job = new GenericJob(fn, user, queue, priority, flags);
    if (!job) {
        EngineLog("JobScheduler", "no memory for a job");
        return JobScheduler::GetCompletedHandle(eJobResult_NoMemory);
    }
    // The handle takes its reference before the submission, because the job may run and complete
    // on another thread before submit returns.
    JobHandleBase h = JobHandleBase::Adopt(job);
    submit(job);
    return h;
}

}  // namespace

JobHandleBase JobScheduler::CreateGenericJob(GenericJob::Function fn, void* user, int32_t queue,
                                             const JobPriority& priority, int32_t flags) {
    return NewGenericJob(fn, user, queue, priority, flags, [](Job* j) { Enqueue(j, true); });
}

JobHandleBase JobScheduler::CreateGenericJobAfter(GenericJob::Function fn, void* user, int32_t queue,
                                                  const JobPriority& priority, int32_t flags,
                                                  const JobHandleBase& after) {
    // Capturing the handle by reference is fine, as the submission runs before this call returns.
    return NewGenericJob(fn, user, queue, priority, flags, [&after](Job* j) { SubmitAfter(j, after); });
}

JobHandleBase JobScheduler::CreateGenericJobAfterCancelOnFailure(GenericJob::Function fn, void* user,
                                                                 int32_t queue, const JobPriority& priority,
                                                                 int32_t flags, const JobHandleBase& after) {
    return NewGenericJob(fn, user, queue, priority, flags,
                         [&after](Job* j) { SubmitAfterCancelOnFailure(j, after); });
}

// Returns true only when the caller must run the job itself, which takes dispatch set to false;
// the caller then gives the slot back through ReleaseInline. False means that the job is queued,
// handed to a worker, completed as cancelled, or was passed to the inline queue.
bool JobScheduler::Enqueue(Job* job, bool dispatch) {
    if (!job) return false;
    JI::State(job).fetch_or(kStateSubmitted, std::memory_order_relaxed);
    JobSchedulerState* st = StateOf();
    if (!st) {
        RunWithoutScheduler(job);
        return false;
    }
    JobWorkerRecord* woken = nullptr;
    st->mLock.Enter();
    const int32_t how = st->Submit(job, dispatch, &woken);
    st->mLock.Leave();
    if (woken) woken->mWake.Post();
    // Done outside the lock, since completing calls waiters back and those callbacks enter the
    // same lock.
    if (how == 0) CompleteCancelled(job);
    return how == 2;
}

void JobScheduler::ReleaseInlineSlot(Job* job) {
    // Gives back what an Enqueue that returned true has taken. The queue and flags are read from
    // the job, so it must still exist.
    if (JobSchedulerState* st = StateOf()) st->ReleaseInline(SlotQueueOf(job), CountFlagsOf(job));
}

Job* JobScheduler::ScheduleOnCompletion(void* job, int32_t) { return static_cast<Job*>(job); }

// Completes the job instead of returning it when a prerequisite failed. The cancelled result then
// reaches the job's own waiters: if A fails and B and C follow in a chain under this rule, both
// are cancelled without running.
Job* JobScheduler::CancelOnFailure(void* job, int32_t result) {
    auto* j = static_cast<Job*>(job);
    if (result == eJobResult_Ok) return j;
    j->SetResult(eJobResult_Cancelled);
    CompleteJob(j, nullptr, false);
    return nullptr;
}

// True means that the job is taken care of, either linked to its prerequisites or already
// cancelled; false leaves it to the caller to submit it.
bool JobScheduler::AddDependencies(Job* job, const JobHandleBase& after, bool keepHandle,
                                   JobWaiterCallback callback) {
    // From here on CancelJob no longer completes the job on the spot but marks it, unless it finds
    // it in a heap.
    JI::State(job).fetch_or(kStateSubmitted, std::memory_order_relaxed);
    if (keepHandle) JI::Prerequisites(job) = after;
    HandleJobs jobs(after);
    if (jobs.Count() == 0) return false;
    for (int32_t i = 0; i < jobs.Count(); ++i)
        if (jobs.Jobs()[i]->GetFlags() & (eJobFlag_RenderThread | eJobFlag_RenderPrerequisite)) {
            // The flag passes along a chain: if A is a render job, B follows A and C follows B,
            // then B gets it from A and C from B. A device thread waiting for C thus knows that it
            // must run render jobs.
            JI::Flags(job).fetch_or(eJobFlag_RenderPrerequisite, std::memory_order_relaxed);
            break;
        }
    // The waiter is part of the job, so a job can wait for one handle at a time.
    JobWaiter& waiter = JI::OwnWaiter(job);
    waiter.mCallback = callback;
    waiter.mpUser = job;
    waiter.mbStandalone = false;
    // A single prerequisite uses the link inside the job and needs no allocation.
    JobWaiterLink* links = &JI::InlineLink(job);
    waiter.mpOwnedLinks = nullptr;
    if (jobs.Count() > 1) {
        links = static_cast<JobWaiterLink*>(
            Memory::Alloc(size_t(jobs.Count()) * sizeof(JobWaiterLink), alignof(JobWaiterLink)));
        if (!links) {
            // Without links the job cannot wait: it waits here instead.
            EngineLog("JobScheduler", "no memory for %d waiter links; waiting inline", jobs.Count());
            const int32_t r = Wait(jobs.Jobs(), jobs.Count());
            if (callback == &CancelOnFailure && r != eJobResult_Ok) {
                // The wait has already shown the failure, so the rule is applied here and the
                // caller is told that the job is dealt with.
                CancelOnFailure(job, r);
                return true;
            }
            return false;
        }
        waiter.mpOwnedLinks = links;
    }
    // Once linked, the job may be released, run and freed by other threads at any moment, so it is
    // not touched again on this path.
    if (LinkWaiter(&waiter, links, jobs.Jobs(), jobs.Count())) return true;
    // No completion will come to free the links, so they are freed here.
    if (waiter.mpOwnedLinks) {
        Memory::Free(waiter.mpOwnedLinks);
        waiter.mpOwnedLinks = nullptr;
    }
    // Every prerequisite had completed: the caller schedules the job, unless
    // the failure rule cancels it here (a prerequisite that failed before the
    // job was submitted cancels it as surely as one that fails later).
    if (callback == &CancelOnFailure &&
        waiter.mLargestResult.load(std::memory_order_relaxed) != eJobResult_Ok) {
        CancelOnFailure(job, waiter.mLargestResult.load(std::memory_order_relaxed));
        return true;
    }
    return false;
}

void JobScheduler::SubmitAfter(Job* job, const JobHandleBase& after, bool keepHandle) {
    if (!AddDependencies(job, after, keepHandle, &ScheduleOnCompletion)) Enqueue(job, true);
}

void JobScheduler::SubmitAfter(Job* job, const JobHandleBase& after) {
    SubmitAfter(job, after, (job->GetFlags() & eJobFlag_StorePrerequisites) != 0);
}

void JobScheduler::SubmitAfterCancelOnFailure(Job* job, const JobHandleBase& after, bool keepHandle) {
    // A prerequisite that has already failed makes AddDependencies return true, so the cancelled
    // job is not submitted here.
    if (!AddDependencies(job, after, keepHandle, &CancelOnFailure)) Enqueue(job, true);
}

void JobScheduler::SubmitAfterCancelOnFailure(Job* job, const JobHandleBase& after) {
    SubmitAfterCancelOnFailure(job, after, (job->GetFlags() & eJobFlag_StorePrerequisites) != 0);
}

// True means the callback runs later, on the thread that completes the last job. False means it
// has already run here, which includes an empty handle, for which it gets the result 0.
bool JobScheduler::RegisterCompletion(const JobHandleBase& handle, JobWaiterCallback callback, void* user) {
    HandleJobs jobs(handle);
    if (!AllComplete(jobs.Jobs(), jobs.Count())) {
        // Rounds the waiter's size up so that the links after it are aligned. A size of 44 with an
        // alignment of 8 would give (44 + 7) & ~7 = 48.
        const size_t head = (sizeof(JobWaiter) + alignof(JobWaiterLink) - 1) & ~(alignof(JobWaiterLink) - 1);
        void* block = Memory::Alloc(head + size_t(jobs.Count()) * sizeof(JobWaiterLink), 16);
        if (block) {
            auto* waiter = new (block) JobWaiter();
            auto* links = reinterpret_cast<JobWaiterLink*>(static_cast<char*>(block) + head);
            waiter->mCallback = callback;
            waiter->mpUser = user;
            waiter->mbStandalone = true;
            // After success the block belongs to the completing side and may be freed before this
            // call returns, so nothing here reads it again.
            if (LinkWaiter(waiter, links, jobs.Jobs(), jobs.Count())) return true;
            Memory::Free(block);
        } else {
            EngineLog("JobScheduler", "no memory for a completion record; waiting inline");
            Wait(jobs.Jobs(), jobs.Count());
        }
    }
    Job* released = callback ? callback(user, LargestResult(jobs.Jobs(), jobs.Count())) : nullptr;
    if (released) Enqueue(released, true);
    return false;
}

// ---------------------------------------------------------------------------
// Completion

Job* JobScheduler::CompleteJob(Job* job, Job* continuation, bool onWorker) {
    // Callbacks such as CancelOnFailure complete further jobs from inside a completion, so a long
    // chain of cancelled jobs would recurse once per job. Past the limit the job is only put
    // aside, and the outermost call on this thread completes it before returning.
    if (tCompleteDepth >= kMaxCompleteDepth) {
        JI::DeferredNext(job) = tDeferredHead;
        tDeferredHead = job;
        return continuation;
    }
    ++tCompleteDepth;
    continuation = CompleteOne(job, continuation, onWorker);
    if (tCompleteDepth == 1) {
        while (Job* d = tDeferredHead) {
            tDeferredHead = JI::DeferredNext(d);
            JI::DeferredNext(d) = nullptr;
            // No continuation is passed and onWorker is false, so released jobs are submitted and
            // the return value can be ignored. The loop also picks up jobs put aside by these
            // completions.
            CompleteOne(d, nullptr, false);
        }
    }
    --tCompleteDepth;
    return continuation;
}

// Returns true only if the job was completed here. False for an unfinished job means that it was
// marked, and the mark takes effect if it comes up for scheduling again; a job already running is
// not stopped.
bool JobScheduler::CancelJob(Job* job) {
    if (!job || job->IsComplete()) return false;
    JobSchedulerState* st = StateOf();
    bool now = false;
    {
        // Stands in for the scheduler's lock so that the path without a scheduler can use the same
        // scoped lock.
        os::CriticalSection dummy;
        os::ScopedLock lock(st ? st->mLock : dummy);
        const int32_t state = JI::State(job).load(std::memory_order_relaxed);
        // Never submitted, so no heap or worker knows it and it can be completed at once.
        if (!(state & kStateSubmitted)) {
            now = true;
        } else if (st && !(state & kStateHanded) && (state & kStateQueued)) {
            JobHeap& heap = st->HeapOf(job);
            const int64_t index = JI::HeapIndex(job);
            // The stored index is believed only if the heap really has this job there; otherwise
            // the job is just marked.
            if (heap.At(index) == job) {
                heap.RemoveAt(int32_t(index));
                now = true;
            }
        }
        // A job that is marked completes with result 1 when it would next be
        // scheduled; a submission after a completion here does nothing.
        JI::State(job).fetch_or(kStateCancel, std::memory_order_relaxed);
    }
    // Left until the lock is released, because the completion may call back into the scheduler.
    if (now) CompleteCancelled(job);
    return now;
}

// ---------------------------------------------------------------------------
// The worker side

const JobHeapEntry* JobScheduler::PickBest(SchedulerState* st, int32_t l, JobGroupRecord* g, const JobWorker* worker,
                                           JobHeap** from) {
    // Looks only at the top entry of each heap that serves list l. A heap whose top has no
    // capacity is passed over whole, even if a later entry would fit. Null means nothing can
    // start, and the heap pointer is then left as it was.
    const auto* self = static_cast<const JobWorkerRecord*>(worker);
    const JobHeap::Entry* best = nullptr;
    int32_t bestRank = -1;
    auto consider = [&](JobHeap& h, int32_t rank) {
        const JobHeap::Entry* top = h.TopEntry();
        if (!top || !st->HasCapacity(*top, self)) return;
        // Rank decides only between entries where neither goes before the other: render jobs (2)
        // win over limited ones (1), and those over the plain queues (0).
        if (!best || JobHeap::Before(*top, *best) || (!JobHeap::Before(*best, *top) && rank > bestRank)) {
            best = top;
            bestRank = rank;
            *from = &h;
        }
    };
    for (int32_t q = 0; q < eJobQueue_Count; ++q)
        if (st->mListOf[q] == l) consider(st->mQueueHeaps[q], 0);
    if (l == st->mListOf[eJobQueue_Default]) {
        // A worker coming from a limited job gives that place up, so it is not counted against the
        // group. Otherwise a group filled up by this very worker could not take another limited
        // job.
        const int32_t ownLimited = self && (self->mFlags & eJobFlag_Limited) ? 1 : 0;
        if (!g || g->mLimited - ownLimited < JobScheduler::kMaxLimitedPerGroup) consider(st->mLimitedHeap, 1);
        consider(st->mRenderHeap, 2);
    }
    return best;
}

// Changes the shared state and so needs the lock held; the threads to wake are collected for the
// caller to post later.
void JobScheduler::WakeWorkerFor(SchedulerState* st, JobWorker* worker, int32_t q, WakeList& wake) {
    auto* w = static_cast<JobWorkerRecord*>(worker);
    JobGroupRecord* g = w ? w->mpGroup : nullptr;
    const int32_t l = st->mListOf[q];
    if (g && !g->mSlotTaken[l] && !g->mResume[l].Empty()) {
        JobHeap* from = nullptr;
        const JobHeap::Entry* e = PickBest(st, l, g, nullptr, &from);
        // A worker waiting to resume takes its group's slot unless a queued job goes strictly
        // before its own; on a tie the work already begun goes on.
        if (!e || !JobHeap::Before(*e, g->mResume[l].Top()->mpJob)) st->ResumeTop(g, l, wake);
    }
    st->DispatchPending(wake, nullptr);
    // The dispatch may have left this slot free, for example because the better job went to
    // another group, so the waiting worker gets its turn now.
    if (g && !g->mSlotTaken[l] && !g->mResume[l].Empty()) st->ResumeTop(g, l, wake);
}

// Returns true when the worker has a job to run and false when its thread should end. The
// continuation c is placed first, then the best queued job is weighed against a worker waiting to
// resume, and with neither the worker goes idle and sleeps.
bool JobScheduler::WorkerNextJob(JobWorker* worker, Job* c, bool again) {
    auto* w = static_cast<JobWorkerRecord*>(worker);
    JobSchedulerState* st = StateOf();
    WakeList wake;
    Job* cancelled = nullptr;
    JobGroupRecord* g = w->mpGroup;
    st->mLock.Enter();
    w->mpJob = nullptr;
    if (c) {
        if (JI::State(c).load(std::memory_order_relaxed) & kStateCancel)
            cancelled = c;
        else if (again || !w->mbHoldsSlot) {
            // Scheduled anew: it competes with the queued jobs.
            if (!st->PushHeap(c)) cancelled = c;
        } else
            st->PlaceContinuation(w, c, wake, &cancelled);
    }
    if (!w->mpJob && !w->mbHoldsSlot) {
        // Only a stray wake-up at shutdown leaves a worker here without a slot.
        st->ReleaseSlot(w, false);
        g->PushIdleWorker(w);
    } else if (!w->mpJob) {
        const int32_t l = st->mListOf[w->mQueue];
        JobHeap* from = nullptr;
        const JobHeap::Entry* e = PickBest(st, l, g, w, &from);
        JobWorkerRecord* r = g->mResume[l].Top();
        // Taking a new job ahead of a worker that waits to resume needs strict precedence, the
        // same rule as in WakeWorkerFor.
        if (e && (!r || JobHeap::Before(*e, r->mpJob))) {
            // Copied out first, because the entry lies inside the heap and PopBest changes it.
            const int32_t q = e->mSlotQueue;
            const int32_t f = e->mCountFlags;
            Job* j = from->PopBest();
            // The job's other lines are on their way while the lock is held.
            __builtin_prefetch(reinterpret_cast<char*>(j) + 64, 1);
            __builtin_prefetch(reinterpret_cast<char*>(j) + 128, 1);
            // Queues that share a list also share the group's slot but are counted apart, so a
            // change of queue releases and retakes it. Within the same queue only the counts are
            // adjusted.
            if (q != w->mQueue) {
                st->ReleaseSlot(w, false);
                st->TakeSlot(w, q, f);
            } else {
                st->AdjustCounts(w, f);
            }
            st->Hand(w, j);
        } else {
            // The slot must be free before the waiting worker can take it, so the release comes
            // first and this worker then joins the idle ones.
            st->ReleaseSlot(w, false);
            if (r) st->ResumeTop(g, l, wake);
            g->PushIdleWorker(w);
        }
    }
    // The counts given up above may let jobs start that had no capacity before, in this group or
    // another.
    st->DispatchPending(wake, w);
    // Read under the lock. A job handed over after this point comes with a post on mWake, which
    // the wait at the end receives.
    const bool hasJob = w->mpJob != nullptr;
    const bool stopping = st->mbStopping;
    st->mLock.Leave();
    // Completed after the lock is left, for the same reason as in Enqueue.
    if (cancelled) CompleteCancelled(cancelled);
    wake.PostAll();
    if (hasJob) return true;
    // At shutdown the wake-up that ends this worker may have been taken
    // by a wait inside its last job.
    if (stopping) return false;
    // In a burst of small jobs the next one tends to come within a few
    // microseconds; looking that long saves a sleep and a wake-up.
    w->mWake.Wait(kParkSpins);
    // Woken without a job means shutdown, and WorkerMain leaves its loop.
    return w->mpJob != nullptr;
}

// ---------------------------------------------------------------------------
// Waiting

JobScheduler::MainThreadServiceScope::MainThreadServiceScope() : mbMain(Thread::IsMainThread()) {
    // Counts only on the main thread; CanPauseQueue reads the depth to refuse pausing the default
    // queue during such a stretch.
    if (mbMain) sMainServiceDepth.fetch_add(1, std::memory_order_relaxed);
}

JobScheduler::MainThreadServiceScope::~MainThreadServiceScope() {
    if (mbMain) sMainServiceDepth.fetch_sub(1, std::memory_order_relaxed);
}

JobScheduler::ExternalWaitScope::ExternalWaitScope() : mpWorker(CurrentWorkerWithSlot()) {
    // Gives the slot up around a wait that is not for jobs. On other threads, or for a worker
    // already without its slot, mpWorker is null and the scope does nothing.
    if (mpWorker) StateOf()->BeginWorkerWait(static_cast<JobWorkerRecord*>(mpWorker));
}

JobScheduler::ExternalWaitScope::~ExternalWaitScope() {
    if (mpWorker) StateOf()->EndWorkerWait(static_cast<JobWorkerRecord*>(mpWorker));
}

int32_t JobScheduler::WaitOnWorker(Job* const* jobs, int32_t count, JobWorker* worker) {
    auto* w = static_cast<JobWorkerRecord*>(worker);
    JobSchedulerState* st = StateOf();
    LinkBuffer links(count);
    if (!links.Get()) {
        EngineLog("JobScheduler", "no memory for %d waiter links; polling", count);
        // Polling also gives up the slot, so the awaited jobs can use it.
        JobScheduler::ExternalWaitScope scope;
        for (int32_t i = 0; !AllComplete(jobs, count); ++i)
            BackOff(i);
        return LargestResult(jobs, count);
    }
    // Must come before linking: the last job may complete while the links are made, and its
    // callback resumes the worker, which has to be in the waiting state by then.
    st->BeginWorkerWait(w);
    JobWaiter waiter;
    waiter.mCallback = &ResumeWorkerHook;
    waiter.mpUser = w;
    // Linked, the callback posts mWake or leaves that to a later resume. Not linked, all jobs had
    // completed and no callback will come, so the worker takes its slot back itself.
    if (LinkWaiter(&waiter, links.Get(), jobs, count))
        w->mWake.Wait();
    else
        st->EndWorkerWait(w);
    return LargestResult(jobs, count);
}

int32_t JobScheduler::Wait(const JobHandleBase& handle) {
    HandleJobs jobs(handle);
    return Wait(jobs.Jobs(), jobs.Count());
}

// Chooses the way to wait by the calling thread: a worker gives up its slot, a thread running jobs
// inline runs the queue on, a device thread serves render jobs, and any other blocks on a pooled
// event. Returns the largest result, or 0 for an empty array.
int32_t JobScheduler::Wait(Job* const* jobs, int32_t count) {
    if (count <= 0) return 0;
    if (AllComplete(jobs, count)) return LargestResult(jobs, count);
    JobSchedulerState* st = StateOf();
    if (st)
        if (JobWorkerRecord* w = CurrentWorkerWithSlot()) return WaitOnWorker(jobs, count, w);
    if (!st && tInlineActive) {
        // A job this thread runs inline waits for jobs queued behind it (a
        // copy it started): nobody else would run them, so they run here.
        while (!AllComplete(jobs, count) && RunOneInline()) {
        }
        if (AllComplete(jobs, count)) return LargestResult(jobs, count);
    }
    // Covers the render jobs run below as well as the blocking wait, so a pause of the default
    // queue asked for by such a job on the main thread is refused.
    MainThreadServiceScope serving;
    DeviceThreadQuery query = sDeviceQuery.load(std::memory_order_acquire);
    if (st && st->mRenderLimit.load(std::memory_order_relaxed) == 0 &&
        (query ? query() : DefaultDeviceThread())) {
        // Work that only this thread does must not be waited for idly.
        for (int32_t k = 0; k < count; ++k) {
            Job* j = jobs[k];
            // Only jobs that are render work or depend on it need this thread's help; the others
            // are left to the event below.
            if (!(j->GetFlags() & (eJobFlag_RenderThread | eJobFlag_RenderPrerequisite))) continue;
            for (int32_t attempt = 0; !j->IsComplete();) {
                // The job taken may be a different one from the one waited for, since the awaited
                // job can depend on any of them. With none ready, the thread backs off until
                // workers release more.
                if (Job* r = st->PopRenderJob(-1))
                    RunRenderJobHere(r);
                else
                    BackOff(attempt++);
            }
        }
    }
    int32_t slot = SyncEventPool::Allocate();
    LinkBuffer links(count);
    // Without a slot or links nothing could signal this thread, so it polls; a slot that was
    // obtained goes back first.
    if (slot == SyncEventPool::kInvalidSlot || !links.Get()) {
        if (slot != SyncEventPool::kInvalidSlot) SyncEventPool::Release(slot);
        for (int32_t i = 0; !AllComplete(jobs, count); ++i)
            BackOff(i);
        return LargestResult(jobs, count);
    }
    JobWaiter waiter;
    waiter.mCallback = &SignalSlotHook;
    waiter.mpUser = reinterpret_cast<void*>(intptr_t(slot));
    // Blocks only if a link was made. Otherwise every job had completed while linking, and no
    // signal would ever come.
    if (LinkWaiter(&waiter, links.Get(), jobs, count)) SyncEventPool::Wait(slot);
    SyncEventPool::Release(slot);
    return LargestResult(jobs, count);
}

// Every wait on a worker thread gives the slot up, so the worker argument
// only confirms what the calling thread already tells.
int32_t JobScheduler::WaitForJobs(const JobHandleBase& handle, JobWorker*) { return Wait(handle); }

// Runs the job on the calling thread where possible and returns its result. The caller needs a
// reference of its own, because the result is read after the completion has dropped the
// scheduler's.
int32_t JobScheduler::RunNow(Job* job, JobWorker* worker) {
    if (!job) return eJobResult_Cancelled;
    JobSchedulerState* st = StateOf();
    if (!st) {
        JI::State(job).fetch_or(kStateSubmitted, std::memory_order_relaxed);
        if (tInlineActive) {
            // Called from a job this thread runs inline: the job waits for
            // this one, so it runs here and now, not queued behind its
            // waiter (which would wait for ever).
            if (JI::State(job).load(std::memory_order_relaxed) & kStateCancel) {
                CompleteCancelled(job);
            } else {
                Job* next = job->Run(nullptr);
                // A job that asks to run again is repeated right here, as its caller cannot go on
                // until it is finished.
                while (next == job)
                    next = job->Run(nullptr);
                next = JobScheduler::CompleteJob(job, next, false);
                if (next) RunWithoutScheduler(next);
            }
        } else {
            RunWithoutScheduler(job);
        }
        return Wait(&job, 1);
    }
    // The argument counts only if it is this thread's own worker; otherwise the thread's own
    // record decides.
    if (!worker || worker != tWorker) worker = CurrentWorkerWithSlot();
    if (worker) {
        auto* w = static_cast<JobWorkerRecord*>(worker);
        // A worker runs the job itself, in the slot it already holds. Handing
        // it to another worker and waiting could stall: when every worker of
        // the pool is itself waiting (limited loads that each read through a
        // transfer job), nobody is left to take it. Render-thread work still
        // goes to its thread.
        if (!(job->GetFlags() & (eJobFlag_RenderThread | eJobFlag_RenderPrerequisite))) {
            // The handed mark keeps CancelJob from completing a job that is about to run here; it
            // can then only mark it. The old value tells whether a cancellation came first.
            const int32_t state =
                JI::State(job).fetch_or(kStateSubmitted | kStateHanded, std::memory_order_relaxed);
            if (state & kStateCancel) {
                CompleteCancelled(job);
                return job->GetResult();
            }
            Job* next = job->Run(w);
            if (next != job) {
                next = CompleteJob(job, next, true);
                // This worker has to return to the job that called it, so whatever follows is left
                // to the pool.
                if (next) Enqueue(next, true);
                return job->GetResult();
            }
            // It asked to run again: the pool takes it from here.
        }
        Enqueue(job, true);
        return WaitOnWorker(&job, 1, w);
    }
    // Read before the submission, because the completion below may free the job while its slot
    // still has to be given back.
    const int32_t q = SlotQueueOf(job);
    const int32_t f = CountFlagsOf(job);
    // False means there was no room to run it here, or it was already cancelled; waiting covers
    // both cases.
    if (!Enqueue(job, false)) return Wait(&job, 1);
    Job* next = job->Run(nullptr);
    const bool again = next == job;
    if (!again) next = CompleteJob(job, next, true);
    // Released before the follow-up is submitted, so that job can use the freed capacity. If the
    // job asked to run again, the follow-up is the job itself, and the last line waits for it.
    st->ReleaseInline(q, f);
    if (next) Enqueue(next, true);
    return again ? Wait(&job, 1) : job->GetResult();
}

// ---------------------------------------------------------------------------
// Render-thread jobs, priorities, pauses, queries

bool JobScheduler::ExecuteRenderThreadJobs(int32_t count, int32_t minPriority) {
    JobSchedulerState* st = StateOf();
    if (!st) return true;
    for (int32_t n = 0; count == 0 || n < count; ++n) {
        Job* j = st->PopRenderJob(minPriority);
        if (!j) return true;
        RunRenderJobHere(j);
    }
    return false;
}

void JobScheduler::SetRenderJobWorkerLimit(int32_t n) {
    JobSchedulerState* st = StateOf();
    if (!st) return;
    // Kept between 1 and the number of groups, so this call cannot bring back the 0 that leaves
    // render jobs to the device thread.
    if (n < 1) n = 1;
    if (n > st->mGroupCount) n = st->mGroupCount;
    WakeList wake;
    st->mLock.Enter();
    st->mRenderLimit.store(n, std::memory_order_relaxed);
    // A higher limit can let waiting render jobs start at once, and without this they would sit
    // until the next event.
    st->DispatchPending(wake, nullptr);
    st->mLock.Leave();
    wake.PostAll();
}

void JobScheduler::SetDeviceThreadQuery(DeviceThreadQuery query) {
    // Null brings back DefaultDeviceThread.
    sDeviceQuery.store(query, std::memory_order_release);
}

void JobScheduler::RaiseJobPriority(const JobHandleBase& handle, int32_t priority, float time) {
    JobSchedulerState* st = StateOf();
    if (!st) return;
    // Held for the whole walk, because CompleteOne swaps stored prerequisites out under the same
    // lock.
    os::ScopedLock lock(st->mLock);
    st->RaiseLocked(handle, priority, time, 0);
}

bool JobScheduler::CanPauseQueue(int32_t k) {
    JobSchedulerState* st = StateOf();
    if (!st || k < 0 || k >= eJobQueue_Count) return false;
    // A worker that holds a slot of the queue would wait for itself to park.
    if (JobWorkerRecord* w = CurrentWorkerWithSlot())
        if (w->mQueue == k) return false;
    // The main thread may serve an action a queue-1 worker is blocked on.
    if (k == eJobQueue_Default && sMainServiceDepth.load(std::memory_order_relaxed) > 0 &&
        Thread::IsMainThread())
        return false;
    return true;
}

// Fills the queue with pause jobs that keep its workers parked until ResumeQueue, and returns once
// all are parked. Nested pauses only raise the count, so every successful call needs its own
// resume.
bool JobScheduler::PauseQueue(int32_t k) {
    if (!CanPauseQueue(k)) {
        EngineLog("JobScheduler", "pausing job queue %d here would deadlock; not paused", k);
        return false;
    }
    JobSchedulerState* st = StateOf();
    PauseJob::Record& rec = st->mPause[k];
    int32_t count = 0;
    {
        os::ScopedLock lock(st->mLock);
        if (++rec.mNesting > 1) return true;
        // Both events are reset before any pause job exists; a signal left from an earlier pause
        // would let workers through.
        rec.mAllParked.Reset();
        rec.mResume.Reset();
        // As many pause jobs as the queue may run at once, so with all of them parked no other job
        // of it can run. With 8 groups that is 8 for queue 1 and 1 for queue 0, which fits the
        // array of one entry per group.
        count = st->mLimit[k];
        rec.mWorkers.store(count, std::memory_order_relaxed);
        if (!rec.mpJobs) rec.mpJobs = new (std::nothrow) Job*[size_t(st->mGroupCount)];
        if (!rec.mpJobs) {
            // Takes the count back, so a failed pause needs no resume.
            --rec.mNesting;
            EngineLog("JobScheduler", "no memory to pause job queue %d", k);
            return false;
        }
        rec.mJobCount = count;
    }
    for (int32_t i = 0; i < count; ++i) {
        // Built in storage that the group keeps for this queue, so no job memory has to be
        // allocated; such a job is destroyed by hand and not deleted.
        Job* j = new (st->mpGroups[i].mPauseStorage[k]) PauseJob(&rec, k);
        rec.mpJobs[i] = j;
        // Called without the lock, which Enqueue takes itself.
        Enqueue(j, true);
    }
    rec.mAllParked.Wait();
    return true;
}

void JobScheduler::ResumeQueue(int32_t k) {
    JobSchedulerState* st = StateOf();
    if (!st || k < 0 || k >= eJobQueue_Count) return;
    PauseJob::Record& rec = st->mPause[k];
    {
        os::ScopedLock lock(st->mLock);
        if (rec.mNesting == 0) {
            EngineLog("JobScheduler", "job queue %d resumed without a pause", k);
            return;
        }
        // Only the resume that matches the first pause lets the workers go.
        if (--rec.mNesting > 0) return;
    }
    rec.mResume.Set();
    // The pause jobs must have completed before they are destroyed, since their workers are still
    // inside them when the event is set and the next pause reuses the storage.
    Wait(rec.mpJobs, rec.mJobCount);
    for (int32_t i = 0; i < rec.mJobCount; ++i)
        rec.mpJobs[i]->~Job();
    delete[] rec.mpJobs;
    // Null makes the next pause allocate again and leaves Shutdown nothing to free.
    rec.mpJobs = nullptr;
    rec.mJobCount = 0;
}

// A snapshot of the heaps. Jobs still waiting for prerequisites are not included, as they enter a
// heap only when released.
int32_t JobScheduler::GetQueuedJobCount() {
    JobSchedulerState* st = StateOf();
    if (!st) return 0;
    os::ScopedLock lock(st->mLock);
    return st->mQueueHeaps[0].Size() + st->mQueueHeaps[1].Size() + st->mQueueHeaps[2].Size() +
           st->mLimitedHeap.Size() + st->mRenderHeap.Size();
}

Job* JobScheduler::GetStaticJob(int32_t result) {
    JobSchedulerState* st = StateOf();
    if (st && result >= 0 && result < 4 && st->mpStatic[result]) {
        // The caller receives a reference of its own in both cases: added here for a shared job,
        // or the initial count of 1 for a new one.
        st->mpStatic[result]->AddRef();
        return st->mpStatic[result];
    }
    // Another code, or no scheduler: a completed job of its own.
    return new (std::nothrow) StaticJob(result, 1);
}

JobHandleBase JobScheduler::GetCompletedHandle(int32_t result) {
    // Adopt takes over the reference GetStaticJob returned, so none is added here.
    return JobHandleBase::Adopt(GetStaticJob(result));
}
