// The job scheduler against a plain pool of std::threads with one
// mutex-protected queue, built here as the baseline.
//
// Empty jobs measure what a job costs from submission to completion: a burst
// of 10,000 for throughput (time per job) and one at a time for latency. The
// fan-out runs 10,000 CPU-bound jobs of about 20 microseconds each; its ideal
// wall time is their total work divided by the workers that run them. Each
// case runs with P processors: the scheduler gets P groups, the plain pool P
// threads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "gameengine/core/jobs/jobcounter.h"
#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/base/thread.h"

namespace {

constexpr int kBurst = 10000;
constexpr int kFanOut = 10000;
// The target length of one fan-out job; calibration picks the loop count that comes close to it.
constexpr double kWorkMicros = 20.0;

// The baseline: P threads, one queue, one mutex, one condition variable.
class PlainPool {
public:
    // Threads start in the constructor's body, when all members, including mStop declared after
    // mThreads, are already built. Started from an initialiser, a worker could read mStop too
    // early.
    explicit PlainPool(int threads) {
        for (int i = 0; i < threads; ++i)
            mThreads.emplace_back([this] { Loop(); });
    }
    // Lets the workers finish what is queued, then joins them. The flag is set under the mutex so
    // that a worker cannot test it, miss the notification and then sleep for good.
    ~PlainPool() {
        {
            std::lock_guard<std::mutex> l(mMutex);
            mStop = true;
        }
        mCv.notify_all();
        for (std::thread& t : mThreads)
            t.join();
    }
    void Submit(std::function<void()> fn) {
        {
            std::lock_guard<std::mutex> l(mMutex);
            mQueue.push_back(std::move(fn));
        }
        // Notified after the lock is released, so the woken worker does not at once block on a
        // mutex the submitter still holds.
        mCv.notify_one();
    }

private:
    void Loop() {
        for (;;) {
            std::function<void()> fn;
            {
                std::unique_lock<std::mutex> l(mMutex);
                mCv.wait(l, [this] { return mStop || !mQueue.empty(); });
                // The wait ends on stop or on work, so an empty queue here means stop. With stop
                // set and tasks left, the worker goes on taking them.
                if (mQueue.empty()) return;
                // Moved out under the lock and run after it is released, so tasks run in parallel
                // and may submit others.
                fn = std::move(mQueue.front());
                mQueue.pop_front();
            }
            fn();
        }
    }
    std::mutex mMutex;
    std::condition_variable mCv;
    std::deque<std::function<void()>> mQueue;
    std::vector<std::thread> mThreads;
    bool mStop = false;
};

// Counts outstanding tasks of the baseline and lets the submitter wait.
class Latch {
public:
    // Has to be called before the tasks it counts are submitted, or an early Done could take the
    // count below zero.
    void Add(int n) { mCount.fetch_add(n, std::memory_order_relaxed); }
    void Done() {
        // fetch_sub returns the value before the subtraction, so 1 marks the last task, and it
        // alone wakes the waiter.
        if (mCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            std::lock_guard<std::mutex> l(mMutex);
            mCv.notify_all();
        }
    }
    void Wait() {
        std::unique_lock<std::mutex> l(mMutex);
        mCv.wait(l, [this] { return mCount.load(std::memory_order_acquire) == 0; });
    }

private:
    std::atomic<int> mCount{0};
    std::mutex mMutex;
    std::condition_variable mCv;
};

// About kWorkMicros of arithmetic, calibrated once on this machine.
std::atomic<uint64_t> gSink{0};
// A plain integer that the workers read without a lock, so calibration must have finished before a
// job that calls Work is submitted.
uint64_t gWorkLoops = 0;

// Each step needs the result of the one before, so the loop cannot be split up, and adding the
// result to gSink keeps the compiler from removing it.
void Work() {
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (uint64_t i = 0; i < gWorkLoops; ++i)
        x = x * 6364136223846793005ull + 1442695040888963407ull;
    gSink.fetch_add(x, std::memory_order_relaxed);
}

// Takes 15 samples, each the mean of 50 calls, and returns the median (index 7), so that a few
// samples stretched by interruptions do not shift the result.
double MeasureWorkMicros() {
    std::vector<double> t;
    for (int r = 0; r < 15; ++r) {
        const auto a = std::chrono::steady_clock::now();
        for (int i = 0; i < 50; ++i)
            Work();
        t.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - a).count() /
                    50);
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// Times 1000 loops and scales up to kWorkMicros: if they take 0.8 us, the count becomes 1000 * 20
// / 0.8 = 25000. It then measures again and returns the time actually reached, which the ideal is
// based on. The static makes this happen once per process.
double CalibratedWorkMicros() {
    static const double micros = [] {
        gWorkLoops = 1000;
        const double per = MeasureWorkMicros();
        gWorkLoops = uint64_t(double(gWorkLoops) * kWorkMicros / per);
        return MeasureWorkMicros();
    }();
    return micros;
}

// Runs the global scheduler with a given processor count for one benchmark. An earlier scheduler
// is shut down first so that Initialize starts from the new configuration, and the destructor
// shuts this one down.
class SchedulerScope {
public:
    explicit SchedulerScope(int processors) {
        Thread::InitMainThread();
        JobScheduler::Shutdown();
        JobSchedulerConfig c;
        c.mProcessorCount = processors;
        JobScheduler::Initialize(c);
    }
    ~SchedulerScope() { JobScheduler::Shutdown(); }
};

// The counter lives on the submitter's stack, so the submitter must wait for it before leaving the
// iteration.
void CountDown(void* counter) { static_cast<JobCounter*>(counter)->Decrement(true); }

void WorkAndCountDown(void* counter) {
    Work();
    static_cast<JobCounter*>(counter)->Decrement(true);
}

void BM_EmptyJobBurst_Scheduler(benchmark::State& state) {
    SchedulerScope s(int(state.range(0)));
    for (auto _ : state) {
        JobCounter counter;
        for (int i = 0; i < kBurst; ++i) {
            // Raised before the job exists: a job may finish before CreateGenericJob returns, and
            // counting it afterwards could let its decrement come first.
            counter.Increment();
            JobScheduler::CreateGenericJob(&CountDown, &counter, eJobQueue_Default, JobPriority::Now(), 0);
        }
        counter.WaitAll();
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
}

void BM_EmptyJobBurst_PlainPool(benchmark::State& state) {
    PlainPool pool(int(state.range(0)));
    for (auto _ : state) {
        Latch latch;
        // The whole burst is counted up front, so the latch cannot reach zero while tasks are
        // still being submitted.
        latch.Add(kBurst);
        for (int i = 0; i < kBurst; ++i)
            pool.Submit([&latch] { latch.Done(); });
        latch.Wait();
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
}

void BM_EmptyJobLatency_Scheduler(benchmark::State& state) {
    SchedulerScope s(int(state.range(0)));
    for (auto _ : state) {
        // No function is given, so this is the bare round trip of a job: created, completed and
        // waited for by its handle, with just one outstanding at a time.
        JobHandleBase h =
            JobScheduler::CreateGenericJob(nullptr, nullptr, eJobQueue_Default, JobPriority::Now(), 0);
        JobScheduler::Wait(h);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_EmptyJobLatency_PlainPool(benchmark::State& state) {
    PlainPool pool(int(state.range(0)));
    for (auto _ : state) {
        Latch latch;
        latch.Add(1);
        pool.Submit([&latch] { latch.Done(); });
        latch.Wait();
    }
    state.SetItemsProcessed(state.iterations());
}

// The ideal spreads the measured work evenly with no overhead: at 20 us a job, 10,000 jobs take
// 100 ms on 2 workers and 25 ms on 8.
void ReportIdeal(benchmark::State& state, int workers) {
    const double work = CalibratedWorkMicros();
    state.counters["job_us"] = work;
    // Ideal wall time of one fan-out, in milliseconds.
    state.counters["ideal_ms"] = work * kFanOut / workers / 1000.0;
}

void BM_FanOut_Scheduler(benchmark::State& state) {
    // Called before the scheduler starts, so its threads do not disturb the measurement and the
    // calibration stays out of the timed loop.
    CalibratedWorkMicros();
    SchedulerScope s(int(state.range(0)));
    for (auto _ : state) {
        JobCounter counter;
        for (int i = 0; i < kFanOut; ++i) {
            counter.Increment();
            JobScheduler::CreateGenericJob(&WorkAndCountDown, &counter, eJobQueue_Default, JobPriority::Now(),
                                           0);
        }
        counter.WaitAll();
    }
    ReportIdeal(state, int(state.range(0)));
}

void BM_FanOut_PlainPool(benchmark::State& state) {
    // Reuses the loop count if another fan-out has already calibrated, so the two sides run
    // identical jobs.
    CalibratedWorkMicros();
    PlainPool pool(int(state.range(0)));
    for (auto _ : state) {
        Latch latch;
        latch.Add(kFanOut);
        for (int i = 0; i < kFanOut; ++i)
            pool.Submit([&latch] {
                Work();
                latch.Done();
            });
        latch.Wait();
    }
    ReportIdeal(state, int(state.range(0)));
}

// Handles combined and waited on, as the resource system waits for chunks.
void BM_FanOutHandles_Scheduler(benchmark::State& state) {
    CalibratedWorkMicros();
    SchedulerScope s(int(state.range(0)));
    // Allocated once outside the loop; each iteration overwrites the handles after the previous
    // set has been waited for.
    std::vector<JobHandleBase> handles(kFanOut);
    for (auto _ : state) {
        for (int i = 0; i < kFanOut; ++i)
            handles[size_t(i)] = JobScheduler::CreateGenericJob([](void*) { Work(); }, nullptr,
                                                                eJobQueue_Default, JobPriority::Now(), 0);
        // Merges the handles into one, so a single Wait covers all the jobs and no counter is
        // needed.
        JobScheduler::Wait(JobHandleBase::Combine(handles.data(), kFanOut));
    }
    ReportIdeal(state, int(state.range(0)));
}

// Runs each case with 2 and with 8; the value reaches the benchmark as state.range(0), the
// processor or thread count.
void Shapes(benchmark::internal::Benchmark* b) { b->Arg(2)->Arg(8); }

// Real time is used because the submitting thread mostly sleeps while others work, and its own CPU
// time would miss their share.
BENCHMARK(BM_EmptyJobBurst_Scheduler)->Apply(Shapes)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyJobBurst_PlainPool)->Apply(Shapes)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyJobLatency_Scheduler)->Apply(Shapes)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EmptyJobLatency_PlainPool)->Apply(Shapes)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FanOut_Scheduler)->Apply(Shapes)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FanOut_PlainPool)->Apply(Shapes)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FanOutHandles_Scheduler)->Apply(Shapes)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
