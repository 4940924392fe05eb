// JobTrigger: a gate job. It never runs by itself: jobs queued after it wait
// until its owner completes it (Trigger, which releases them) or cancels it
// (jobs created to cancel on a failed prerequisite then complete with result
// 1 without running).
#pragma once

#include "gameengine/core/jobs/jobscheduler.h"

template <class T>
struct JobTrigger {
    class MyJob final : public Job {
    public:
        explicit MyJob(const T& value) : Job(eJobQueue_Default, JobPriority::Now(), 0), mValue(value) {}
        // Reached only when somebody submits the gate: it completes then.
        Job* Run(JobWorker*) override { return nullptr; }
        void* GetResultData() override { return &mValue; }

        T mValue{};
    };

    // A new gate held by the handle.
    static JobHandleBase Create(const T& value = T()) { return JobHandleBase::Adopt(new MyJob(value)); }
    // Releases the jobs behind the gate (result 0); false when it was completed already.
    static bool Trigger(const JobHandleBase& gate) {
        Job* job = gate.GetJobCount() == 1 ? gate.GetJob(0) : nullptr;
        if (!job || job->IsComplete()) return false;
        JobScheduler::CompleteJob(job, nullptr, false);
        return true;
    }
    // Completes the gate with result 1 without releasing work to run.
    static bool Cancel(const JobHandleBase& gate) {
        Job* job = gate.GetJobCount() == 1 ? gate.GetJob(0) : nullptr;
        return job && JobScheduler::CancelJob(job);
    }
};
