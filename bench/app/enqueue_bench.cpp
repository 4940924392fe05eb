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

#include "gameengine/core/handles/mtqueuedaction.h"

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

// The two ways of queuing, each with its emptying between passes.
struct EngineQueue {
    MTQueuedActionQueue& queue = MTQueuedActionQueue::GetMainQueue();
    void Add(const Batch& batch) {
        for (const Ptr<MTQueuedAction>& action : batch)
            queue.Enqueue(action);
    }
    void Empty() { queue.Clear(); }
};

struct PlainQueue {
    std::mutex mutex;
    std::deque<Ptr<MTQueuedAction>> queue;
    void Add(const Batch& batch) {
        for (const Ptr<MTQueuedAction>& action : batch) {
            std::lock_guard<std::mutex> lock(mutex);
            queue.push_back(action);
        }
    }
    void Empty() { queue.clear(); }
};

template <class Queue>
double TimedPass(Producers& producers, Queue& queue) {
    producers.SetPart([&queue](const Batch& batch) { queue.Add(batch); });
    const double seconds = producers.Pass();
    queue.Empty();
    return seconds;
}

template <class Queue>
void BM_Queue(benchmark::State& state) {
    Queue queue;
    Producers producers;
    for (auto _ : state)
        state.SetIterationTime(TimedPass(producers, queue));
    state.SetItemsProcessed(state.iterations() * kProducers * kPerProducer);
}
BENCHMARK_TEMPLATE(BM_Queue, EngineQueue)->Name("BM_EnqueueMainQueue")->UseManualTime();
BENCHMARK_TEMPLATE(BM_Queue, PlainQueue)->Name("BM_PushMutexDeque")->UseManualTime();

// Both, a pass of each in turn on the same producers, so that a machine
// busy with other work slows both alike; `ratio` is Enqueue's time over the
// baseline's.
void BM_EnqueueOverMutexDeque(benchmark::State& state) {
    EngineQueue engine;
    PlainQueue plain;
    Producers producers;
    double enqueueSeconds = 0, pushSeconds = 0;
    for (auto _ : state) {
        const double a = TimedPass(producers, engine);
        const double b = TimedPass(producers, plain);
        enqueueSeconds += a;
        pushSeconds += b;
        state.SetIterationTime(a + b);
    }
    state.counters["ratio"] = pushSeconds > 0 ? enqueueSeconds / pushSeconds : 0.0;
}
BENCHMARK(BM_EnqueueOverMutexDeque)->UseManualTime();

}  // namespace
}  // namespace enqueue_bench
