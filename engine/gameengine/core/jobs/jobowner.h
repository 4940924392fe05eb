// JobOwnerBase: the base of objects whose creation runs as jobs, so that they
// can be waited for, extended with further jobs and re-prioritised.
#pragma once

#include <cstdint>

#include "gameengine/core/jobs/jobscheduler.h"
#include "platform/os/sync.h"

class JobOwnerBase {
public:
    static constexpr uint32_t kLockSpinCount = 4000;

    JobOwnerBase() = default;
    ~JobOwnerBase() = default;
    JobOwnerBase(const JobOwnerBase&) = delete;
    JobOwnerBase& operator=(const JobOwnerBase&) = delete;

    // Adds the handle to the owner's pending work. The callback runs when the
    // handle completes and must finish the owner once (Release);
    // OnPendingComplete does only that.
    void SetPending(const JobHandleBase& handle, JobWaiterCallback callback = &OnPendingComplete);
    static Job* OnPendingComplete(void* owner, int32_t result);

    // Finishes once: the call that brings the access count to 0 stores the
    // largest result of the pending jobs and empties the pending handle.
    void Release();

    // A copy of the pending handle (empty when nothing is pending).
    JobHandleBase GetPendingHandle();
    // Waits for the pending jobs; their largest result, or the stored result
    // when nothing is pending.
    int32_t Wait();
    // Submits the job after the pending jobs (at once when none is pending).
    // Specified with no engine user named.
    void SubmitAfterPending(Job* job);
    // Specified with no engine user named.
    void RaisePendingPriority(int32_t priority, float time);

    bool IsPending();
    // -1 while pending; the largest result of the last pending work after.
    int32_t GetResult();

private:
    // Guards the three fields: the completion that empties the pending handle
    // runs on whichever thread completed the last job.
    os::CriticalSection mLock{kLockSpinCount};
    int32_t mAccessCount = 0;
    int32_t mResult = 0;
    JobHandleBase mPending;
};
