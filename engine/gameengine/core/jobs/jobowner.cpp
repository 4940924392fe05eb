// JobOwnerBase: the pending handle, its access count and the stored result.
#include "gameengine/core/jobs/jobowner.h"

#include <utility>

void JobOwnerBase::SetPending(const JobHandleBase& handle, JobWaiterCallback callback) {
    {
        os::ScopedLock lock(mLock);
        mResult = eJobResult_Pending;
        if (mAccessCount == 0) {
            mPending = handle;
        } else {
            // Work added to work still pending: the owner finishes after both.
            const JobHandleBase both[2] = {mPending, handle};
            mPending = JobHandleBase::Combine(both, 2);
        }
        ++mAccessCount;
    }
    JobScheduler::RegisterCompletion(handle, callback ? callback : &OnPendingComplete, this);
}

Job* JobOwnerBase::OnPendingComplete(void* owner, int32_t) {
    static_cast<JobOwnerBase*>(owner)->Release();
    return nullptr;
}

void JobOwnerBase::Release() {
    JobHandleBase done;
    {
        os::ScopedLock lock(mLock);
        if (mAccessCount <= 0 || --mAccessCount > 0) return;
        mResult = mPending.GetResult();
        std::swap(done, mPending);
    }
    // The jobs are released outside the lock: a job's destructor may run.
}

JobHandleBase JobOwnerBase::GetPendingHandle() {
    os::ScopedLock lock(mLock);
    return mAccessCount > 0 ? mPending : JobHandleBase();
}

int32_t JobOwnerBase::Wait() {
    JobHandleBase pending = GetPendingHandle();
    // The completion callback may still be on its way after the wait; the
    // jobs' own results are final already.
    if (!pending.IsEmpty()) return JobScheduler::Wait(pending);
    return GetResult();
}

void JobOwnerBase::SubmitAfterPending(Job* job) {
    JobHandleBase pending = GetPendingHandle();
    if (pending.IsEmpty() ||
        !JobScheduler::AddDependencies(job, pending, (job->GetFlags() & eJobFlag_StorePrerequisites) != 0,
                                       &JobScheduler::ScheduleOnCompletion))
        JobScheduler::Enqueue(job, true);
}

void JobOwnerBase::RaisePendingPriority(int32_t priority, float time) {
    JobHandleBase pending = GetPendingHandle();
    if (!pending.IsEmpty()) JobScheduler::RaiseJobPriority(pending, priority, time);
}

bool JobOwnerBase::IsPending() {
    os::ScopedLock lock(mLock);
    return mAccessCount > 0;
}

int32_t JobOwnerBase::GetResult() {
    os::ScopedLock lock(mLock);
    return mResult;
}
