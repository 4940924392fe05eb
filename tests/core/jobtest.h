// Helpers of the job scheduler, callback and thread-pool tests: a scheduler
// of a given shape, gates that hold jobs, polling waits and counting jobs.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/base/thread.h"

namespace jobtest {

// A scheduler with an injected processor and worker count for one test.
class ScopedScheduler {
public:
    explicit ScopedScheduler(int32_t processors, int32_t workers = 0) {
        Thread::InitMainThread();
        JobScheduler::Shutdown();
        JobSchedulerConfig config;
        config.mProcessorCount = processors;
        config.mWorkersPerGroup = workers;
        ok = JobScheduler::Initialize(config);
    }
    ~ScopedScheduler() { JobScheduler::Shutdown(); }
    ScopedScheduler(const ScopedScheduler&) = delete;
    ScopedScheduler& operator=(const ScopedScheduler&) = delete;
    JobScheduler* operator->() const { return JobScheduler::Get(); }
    bool ok = false;
};

// Holds whoever waits on it until it is opened.
class Gate {
public:
    void Open() {
        std::lock_guard<std::mutex> l(m);
        open = true;
        cv.notify_all();
    }
    void Pass() {
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [this] { return open; });
    }

private:
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
};

// Polls until the condition holds; false after a generous limit, so that a
// broken scheduler fails the test instead of hanging it.
inline bool WaitUntil(const std::function<bool()>& cond, int ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Gives other threads a while to do what they must not do.
inline void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

// Counts jobs running at once, overall and at most.
struct Concurrency {
    std::atomic<int32_t> now{0};
    std::atomic<int32_t> peak{0};
    void Enter() {
        const int32_t n = now.fetch_add(1) + 1;
        int32_t p = peak.load();
        while (n > p && !peak.compare_exchange_weak(p, n)) {
        }
    }
    void Leave() { now.fetch_sub(1); }
};

// A job that runs a function; the function may return the job to continue with.
class FnJob : public Job {
public:
    using Fn = std::function<Job*(FnJob* self, JobWorker* worker)>;
    FnJob(Fn fn, int32_t queue = eJobQueue_Default, JobPriority priority = {}, int32_t flags = 0)
        : Job(queue, priority, flags), mFn(std::move(fn)) {}
    Job* Run(JobWorker* worker) override { return mFn(this, worker); }
    void* GetResultData() override { return &mData; }
    int32_t mData = 0;

private:
    Fn mFn;
};

// Creates and submits a FnJob running `body` with the given result; the
// handle holds the job.
inline JobHandleBase Submit(std::function<void(JobWorker*)> body, int32_t queue = eJobQueue_Default,
                            int32_t flags = 0, int32_t result = eJobResult_Ok, JobPriority priority = {}) {
    auto* job = new FnJob(
        [body, result](FnJob* self, JobWorker* w) -> Job* {
            body(w);
            self->SetResult(result);
            return nullptr;
        },
        queue, priority, flags);
    JobHandleBase h = JobHandleBase::Adopt(job);
    JobScheduler::Enqueue(job, true);
    return h;
}

// The same job, not submitted yet.
inline FnJob* Make(std::function<void(JobWorker*)> body, int32_t queue = eJobQueue_Default, int32_t flags = 0,
                   int32_t result = eJobResult_Ok, JobPriority priority = {}) {
    return new FnJob(
        [body, result](FnJob* self, JobWorker* w) -> Job* {
            body(w);
            self->SetResult(result);
            return nullptr;
        },
        queue, priority, flags);
}

}  // namespace jobtest
