// LinearHeap against glibc malloc: a frame's worth of small blocks allocated,
// then released together (a reset against one free per block).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "gameengine/core/base/linearheap.h"

namespace {

constexpr int kBlocks = 1000;
constexpr size_t kSizes[] = {16, 24, 48, 64, 100, 128, 256, 32};

void BM_Frame_LinearHeap(benchmark::State& state) {
    LinearHeap heap;
    for (auto _ : state) {
        for (int i = 0; i < kBlocks; ++i)
            benchmark::DoNotOptimize(heap.Alloc(kSizes[i & 7], 16));
        heap.Reset();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBlocks);
}

void BM_Frame_GlibcMalloc(benchmark::State& state) {
    void* blocks[kBlocks];
    for (auto _ : state) {
        for (int i = 0; i < kBlocks; ++i)
            blocks[i] = std::malloc(kSizes[i & 7]);
        benchmark::DoNotOptimize(blocks);
        for (int i = 0; i < kBlocks; ++i)
            std::free(blocks[i]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBlocks);
}

BENCHMARK(BM_Frame_LinearHeap);
BENCHMARK(BM_Frame_GlibcMalloc);

}  // namespace
