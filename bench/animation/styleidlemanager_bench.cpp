// The per-frame pass of 1,000 style idle managers with two slots playing and
// no transitions instance (the Periodic list's pass over them), against
// iterating 1,000 std::map<uint64_t, void*> of two entries, alternating
// within one iteration (the counters give the ratio, wall and thread CPU).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "benchclock.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/animation/acting/styleidlemanager.h"
#include "gameengine/core/shared/periodic.h"

namespace styleidlemanager_bench {

constexpr int kCount = 1000;

// Goal: within 3x of the maps.
void BM_ManagerPassVsMaps(benchmark::State& state) {
    std::vector<std::unique_ptr<StyleIdleManager>> managers;
    std::vector<std::map<uint64_t, void*>> maps(kCount);
    Ptr<PlaybackController> idle(new PlaybackController());
    for (int i = 0; i < kCount; ++i) {
        managers.push_back(std::make_unique<StyleIdleManager>());
        managers.back()->SetCurrentController(StyleIdleManager::SlotKey(1), idle);
        managers.back()->SetCurrentController(StyleIdleManager::SlotKey(2), idle);
        maps[size_t(i)][1] = idle.get();
        maps[size_t(i)][2] = idle.get();
    }
    if (Periodic::GetCount() < kCount) {
        state.SkipWithError("the managers are not in the per-frame list");
        return;
    }
    benchclock::Timing passes, baseline;
    uintptr_t seen = 0;
    for (auto _ : state) {
        passes.Measure([&] { Periodic::UpdateAll(); });
        baseline.Measure([&] {
            for (const std::map<uint64_t, void*>& m : maps)
                for (const auto& [key, value] : m)
                    seen += key + reinterpret_cast<uintptr_t>(value);
        });
    }
    benchmark::DoNotOptimize(seen);
    const double n = double(state.iterations());
    state.counters["pass_us"] = 1e6 * passes.wall / n;
    state.counters["maps_us"] = 1e6 * baseline.wall / n;
    state.counters["pass_vs_maps"] = passes.wall / baseline.wall;
    state.counters["pass_vs_maps_cpu"] = passes.cpu / baseline.cpu;
    managers.clear();
    idle = nullptr;
    PlaybackController::KillAll();
    PlaybackController::DeleteUnreferenced();
}
BENCHMARK(BM_ManagerPassVsMaps)->Unit(benchmark::kMicrosecond);

}  // namespace styleidlemanager_bench
