// Queuing main-thread actions from several producer threads: Enqueue onto
// the main queue against pushing the same counted pointers onto a
// std::deque under one std::mutex, built here as the baseline.
//
// The engine's main queue, whose lock shares its cache line with the id
// counter. Four producers, kept running between passes, each queue 65536 actions of
// their own per pass; a pass is timed from their release until the last of
// them is done. The queues are emptied between passes, outside the timing.
// The goal: Enqueue takes at most 1.5 times the baseline's time.
// The main thread's processing yields after each action by design and is not
// measured here.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "gameengine/core/mtqueuedaction.h"

namespace enqueue_bench {
namespace {

constexpr int kProducers = 4;
constexpr int kPerProducer = 65536;

class NoWork final : public MTQueuedAction {
public:
    int32_t Execute() override { return 0; }
};

using Batch = std::vector<Ptr<MTQueuedAction>>;

// Producer threads that wait, spinning, for a pass to start, run their part
// of it and count themselves done.
class Producers {
public:
    using Part = std::function<void(const Batch&)>;

    explicit Producers(Part part = nullptr) : mPart(std::move(part)) {
        mBatches.resize(kProducers);
        for (Batch& batch : mBatches)
            for (int i = 0; i < kPerProducer; ++i)
                batch.push_back(Ptr<MTQueuedAction>(new NoWork));
        for (int i = 0; i < kProducers; ++i)
            mThreads.emplace_back([this, i] { Loop(i); });
    }
    ~Producers() {
        mStop.store(true, std::memory_order_release);
        mPass.fetch_add(1, std::memory_order_release);
        for (std::thread& t : mThreads)
            t.join();
    }

    // Between passes only.
    void SetPart(Part part) { mPart = std::move(part); }

    // One pass; its wall time in seconds.
    double Pass() {
        mDone.store(0, std::memory_order_relaxed);
        const auto start = std::chrono::steady_clock::now();
        mPass.fetch_add(1, std::memory_order_release);
        while (mDone.load(std::memory_order_acquire) != kProducers)
            std::this_thread::yield();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

private:
    void Loop(int index) {
        int seen = 0;
        for (;;) {
            int pass;
            while ((pass = mPass.load(std::memory_order_acquire)) == seen)
                std::this_thread::yield();
            seen = pass;
            if (mStop.load(std::memory_order_acquire)) return;
            mPart(mBatches[index]);
            mDone.fetch_add(1, std::memory_order_acq_rel);
        }
    }

    Part mPart;
    std::vector<Batch> mBatches;
    std::vector<std::thread> mThreads;
    std::atomic<int> mPass{0};
    std::atomic<int> mDone{0};
    std::atomic<bool> mStop{false};
};

void BM_EnqueueMainQueue(benchmark::State& state) {
    MTQueuedActionQueue& queue = MTQueuedActionQueue::GetMainQueue();
    Producers producers([&queue](const Batch& batch) {
        for (const Ptr<MTQueuedAction>& action : batch)
            queue.Enqueue(action);
    });
    for (auto _ : state) {
        state.SetIterationTime(producers.Pass());
        queue.Clear();
    }
    state.SetItemsProcessed(state.iterations() * kProducers * kPerProducer);
}
BENCHMARK(BM_EnqueueMainQueue)->UseManualTime();

void BM_PushMutexDeque(benchmark::State& state) {
    std::mutex mutex;
    std::deque<Ptr<MTQueuedAction>> queue;
    Producers producers([&](const Batch& batch) {
        for (const Ptr<MTQueuedAction>& action : batch) {
            std::lock_guard<std::mutex> lock(mutex);
            queue.push_back(action);
        }
    });
    for (auto _ : state) {
        state.SetIterationTime(producers.Pass());
        queue.clear();
    }
    state.SetItemsProcessed(state.iterations() * kProducers * kPerProducer);
}
BENCHMARK(BM_PushMutexDeque)->UseManualTime();

// Both, a pass of each in turn on the same producers, so that a machine
// busy with other work slows both alike; `ratio` is Enqueue's time over the
// baseline's.
void BM_EnqueueOverMutexDeque(benchmark::State& state) {
    MTQueuedActionQueue& actions = MTQueuedActionQueue::GetMainQueue();
    std::mutex mutex;
    std::deque<Ptr<MTQueuedAction>> plain;
    const Producers::Part enqueue = [&actions](const Batch& batch) {
        for (const Ptr<MTQueuedAction>& action : batch)
            actions.Enqueue(action);
    };
    const Producers::Part push = [&](const Batch& batch) {
        for (const Ptr<MTQueuedAction>& action : batch) {
            std::lock_guard<std::mutex> lock(mutex);
            plain.push_back(action);
        }
    };
    Producers producers;
    double enqueueSeconds = 0, pushSeconds = 0;
    for (auto _ : state) {
        producers.SetPart(enqueue);
        const double a = producers.Pass();
        actions.Clear();
        producers.SetPart(push);
        const double b = producers.Pass();
        plain.clear();
        enqueueSeconds += a;
        pushSeconds += b;
        state.SetIterationTime(a + b);
    }
    state.counters["ratio"] = pushSeconds > 0 ? enqueueSeconds / pushSeconds : 0.0;
}
BENCHMARK(BM_EnqueueOverMutexDeque)->UseManualTime();

}  // namespace
}  // namespace enqueue_bench
