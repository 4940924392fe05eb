// Finishing 10,000 completed load records through the manager's completed
// queue (a head and a heap by due time) against a std::priority_queue of
// the same due times (the two alternating). Goal: within 1.5x.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <queue>
#include <vector>

#include "benchclock.h"
#include "gameengine/resource/loading/asyncloadmanager.h"

namespace asyncload_bench {

constexpr int kRecords = 10000;

struct Setup {
    std::vector<AsyncLoadInfo> records;
    Setup() : records(kRecords) {
        uint32_t x = 12345;
        for (AsyncLoadInfo& r : records) {
            x = x * 1664525u + 1013904223u;
            r.mDueTime = float(x >> 8) / float(1 << 24) * 30.0f;
        }
    }
};

struct LaterDue {
    bool operator()(const AsyncLoadInfo* a, const AsyncLoadInfo* b) const {
        return a->mDueTime > b->mDueTime;
    }
};

// Counters: microseconds per pass of each and the ratio completed queue / std. The first
// record is the head (the first arrival), the rest come by due time.
void BM_AsyncLoad_CompletedQueueVsPriorityQueue(benchmark::State& state) {
    static Setup s;
    benchclock::Timing ours, standard;
    int countOurs = 0, countStd = 0;
    bool ordered = true;
    for (auto _ : state) {
        ours.Measure([&] {
            AsyncLoadCompletedQueue queue;
            queue.Reserve(kRecords);
            for (AsyncLoadInfo& r : s.records)
                queue.Push(&r);
            // The head is the first arrival; the heap gives the rest by due time.
            int popped = queue.Pop() ? 1 : 0;
            float previous = -1.0f;
            while (AsyncLoadInfo* r = queue.Pop()) {
                ordered = ordered && r->mDueTime >= previous;
                previous = r->mDueTime;
                ++popped;
            }
            countOurs = popped;
        });
        standard.Measure([&] {
            std::vector<AsyncLoadInfo*> storage;
            storage.reserve(kRecords);
            std::priority_queue<AsyncLoadInfo*, std::vector<AsyncLoadInfo*>, LaterDue> queue(
                LaterDue(), std::move(storage));
            for (AsyncLoadInfo& r : s.records)
                queue.push(&r);
            int popped = 0;
            while (!queue.empty()) {
                benchmark::DoNotOptimize(queue.top()->mDueTime);
                queue.pop();
                ++popped;
            }
            countStd = popped;
        });
    }
    if (!ordered || countOurs != kRecords || countStd != kRecords) state.SkipWithError("the queues disagree");
    const double n = double(state.iterations());
    state.counters["completed_queue_us"] = 1e6 * ours.wall / n;
    state.counters["priority_queue_us"] = 1e6 * standard.wall / n;
    state.counters["completed_vs_std"] = ours.wall / standard.wall;
}

BENCHMARK(BM_AsyncLoad_CompletedQueueVsPriorityQueue)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace asyncload_bench
