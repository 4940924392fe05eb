// Constant values against a plain copy: 10,000 SingleValue<Vector3> values
// evaluated through the value interface into a result array, against
// writing the same vectors and contribution into a result array directly.
// The two passes alternate within one iteration; the counters give the
// ratio (wall and thread CPU time) and the heap blocks the evaluation took
// (0).
#include <benchmark/benchmark.h>

#include <vector>

#include "animation/animationbench.h"
#include "benchclock.h"
#include "gameengine/animation/values/singlevalue.h"
#include "gameengine/core/base/memory.h"

namespace singlevalue_bench {

constexpr int kValues = 10000;

// Goal: the evaluation within 4x of the copy.
void BM_SingleVector3VsCopy(benchmark::State& state) {
    animationbench::Environment();
    std::vector<SingleValue<Vector3>> values(kValues);
    std::vector<AnimationValueInterfaceBase*> interfaces;
    std::vector<Vector3> vectors;
    for (int i = 0; i < kValues; ++i) {
        values[size_t(i)].mValue = Vector3(float(i), float(i % 7), -float(i % 13));
        interfaces.push_back(&values[size_t(i)]);
        vectors.push_back(values[size_t(i)].mValue);
    }
    std::vector<AnimatedValueResult<Vector3>> evaluated(kValues), copied(kValues);
    benchclock::Timing single, copy;
    uint64_t blocks = 0;
    const float contribution = 0.75f;
    for (auto _ : state) {
        const uint64_t before = Memory::GetThreadAllocationCount();
        single.Measure([&] {
            for (int i = 0; i < kValues; ++i)
                interfaces[size_t(i)]->ComputeValue(&evaluated[size_t(i)], nullptr, 1.0f, &contribution);
            benchmark::ClobberMemory();
        });
        blocks += Memory::GetThreadAllocationCount() - before;
        copy.Measure([&] {
            for (int i = 0; i < kValues; ++i) {
                copied[size_t(i)].mValue = vectors[size_t(i)];
                copied[size_t(i)].mContribution = contribution;
            }
            benchmark::ClobberMemory();
        });
    }
    benchmark::DoNotOptimize(evaluated.data());
    benchmark::DoNotOptimize(copied.data());
    const double n = double(state.iterations()) * kValues;
    state.counters["single_ns"] = 1e9 * single.wall / n;
    state.counters["copy_ns"] = 1e9 * copy.wall / n;
    state.counters["single_vs_copy"] = single.wall / copy.wall;
    state.counters["single_vs_copy_cpu"] = single.cpu / copy.cpu;
    state.counters["heap_blocks"] = double(blocks);
}
BENCHMARK(BM_SingleVector3VsCopy)->Unit(benchmark::kMicrosecond);

}  // namespace singlevalue_bench
