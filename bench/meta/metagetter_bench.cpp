// The getter's fast path after registration against reading a plain static
// pointer, the floor any getter could reach. Each iteration makes 64 reads,
// so the timing loop's own cost does not hide the difference.
#include <benchmark/benchmark.h>

#include "gameengine/meta/system/types/metamath.h"

namespace {

constexpr int kReadsPerIteration = 64;

MetaClassDescription* gPlainPointer = nullptr;

void BM_Getter_PlainStaticPointer(benchmark::State& state) {
    gPlainPointer = GetMetaClassDescription<Vector3>();
    for (auto _ : state) {
        for (int i = 0; i < kReadsPerIteration; ++i) {
            // Reloaded on every read, as the getter reloads its flag.
            MetaClassDescription* d = *static_cast<MetaClassDescription* volatile*>(&gPlainPointer);
            benchmark::DoNotOptimize(d);
        }
    }
    state.SetItemsProcessed(state.iterations() * kReadsPerIteration);
}

void BM_Getter_RegisteredDescription(benchmark::State& state) {
    GetMetaClassDescription<Vector3>();
    for (auto _ : state) {
        for (int i = 0; i < kReadsPerIteration; ++i) {
            MetaClassDescription* d = GetMetaClassDescription<Vector3>();
            benchmark::DoNotOptimize(d);
        }
    }
    state.SetItemsProcessed(state.iterations() * kReadsPerIteration);
}

BENCHMARK(BM_Getter_PlainStaticPointer);
BENCHMARK(BM_Getter_RegisteredDescription);

}  // namespace
