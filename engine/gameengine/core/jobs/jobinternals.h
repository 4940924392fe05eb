// The job scheduler's access to the private fields of jobs, handles and the
// scheduler, and the jobs of a handle as an array; only the scheduler's own
// files include it.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>

#include "gameengine/core/jobs/jobscheduler.h"

// Access to the scheduling fields of jobs for the scheduler's own helpers.
struct JobInternals {
    static int64_t& HeapIndex(Job* j) { return j->mHeapIndex; }
    static std::atomic<int32_t>& State(Job* j) { return j->mState; }
    static std::atomic<int32_t>& Flags(Job* j) { return j->mFlags; }
    static std::atomic<uint64_t>& Waiters(Job* j) { return j->mWaiters; }
    static std::atomic<int32_t>& RefCount(Job* j) { return j->mRefCount; }
    static JobHandleBase& Prerequisites(Job* j) { return j->mPrerequisites; }
    static JobWaiterLink& InlineLink(Job* j) { return j->mInlineLink; }
    static JobWaiter& OwnWaiter(Job* j) { return j->mOwnWaiter; }
    static Job*& DeferredNext(Job* j) { return j->mpDeferredNext; }
    static void SetPriority(Job* j, const JobPriority& p) { j->SetPriority(p); }
    static Job* const* JobArrayOf(const JobHandleBase& h) { return h.GetJobArray(); }
    static JobSchedulerState* State(JobScheduler* s) { return s->mpState; }
    static void SetState(JobScheduler* s, JobSchedulerState* st) { s->mpState = st; }
    // Gives null instead of throwing when memory is short, which Initialize tests before it uses
    // the object.
    static JobScheduler* New(const JobSchedulerConfig& c) { return new (std::nothrow) JobScheduler(c); }
    static void Delete(JobScheduler* s) { delete s; }
    static void WakeWorkerFor(JobSchedulerDetail::SchedulerState* state, JobWorker* w, int32_t queue,
                              JobSchedulerDetail::WakeList& wake) {
        JobScheduler::WakeWorkerFor(state, w, queue, wake);
    }
    static bool WorkerNextJob(JobWorker* w, Job* continuation, bool again) {
        return JobScheduler::WorkerNextJob(w, continuation, again);
    }
    // Derives the queue limits and the queue-to-list map from the group count; Initialize later
    // copies both into the shared state.
    static void SetShape(JobScheduler* s, int32_t groups, int32_t workers) {
        s->mGroupCount = groups;
        s->mWorkersPerGroup = workers;
        s->mLimit[0] = 1;
        s->mLimit[1] = groups;
        s->mLimit[2] = 1;
        s->mListOfQueue[0] = 0;
        s->mListOfQueue[1] = 1;
        // A lone group gives queue 2 a list of its own, while several groups let it share list 0
        // with queue 0. With 6 groups the limits are 1, 6, 1 and the lists 0, 1, 0; with 1 group
        // they are 1, 1, 1 and 0, 1, 2.
        s->mListOfQueue[2] = groups == 1 ? 2 : 0;
        s->mLimitedLimit = JobScheduler::kMaxLimitedPerGroup * groups;
    }
};

namespace JobSchedulerDetail {

// Starts from 0, so a pending job's -1 does not show: results -1, 2 and 1 give 2, and an empty
// array gives 0.
inline int32_t LargestResult(Job* const* jobs, int32_t count) {
    int32_t r = 0;
    for (int32_t i = 0; i < count; ++i)
        if (jobs[i]->GetResult() > r) r = jobs[i]->GetResult();
    return r;
}

// True for an empty array, whose pointer may then be null.
inline bool AllComplete(Job* const* jobs, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        if (!jobs[i]->IsComplete()) return false;
    return true;
}

// The jobs of a handle as an array.
class HandleJobs {
public:
    // Holds plain pointers and no reference, so the handle must outlive this object.
    explicit HandleJobs(const JobHandleBase& h) {
        mCount = h.GetJobCount();
        if (mCount == 1) {
            mSingle = h.GetJob(0);
            // Points into this object itself, so the object is used where it was built and not
            // copied.
            mpJobs = &mSingle;
        } else if (mCount > 1) {
            mpJobs = JobInternals::JobArrayOf(h);
        }
    }
    Job* const* Jobs() const { return mpJobs; }
    int32_t Count() const { return mCount; }

private:
    Job* mSingle = nullptr;
    Job* const* mpJobs = nullptr;
    int32_t mCount = 0;
};

}  // namespace JobSchedulerDetail
