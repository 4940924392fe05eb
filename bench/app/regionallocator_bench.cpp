// TextureRegionAllocator::Allocate with its records recycled through the spare list
// and taken from the owner's linear heap, against the same allocator taking
// every record from the general heap (new and delete), built here as the
// baseline.
//
// A glyph cache's pattern: 4,096 boxes of 6 to 37 by 8 to 39 texels with a
// border of 1 into 512 x 512 pages, the allocator and its heap made afresh
// for each pass. The goal: the recycled records take at most 1.05 times the
// baseline's time.
#include <benchmark/benchmark.h>

#include "gameengine/app/graphics/regionallocator.h"
#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/base/memory.h"

namespace regionallocator_bench {
namespace {

constexpr int kBoxes = 4096;

void Ready() {
    static const bool ready = [] {
        Memory::InitializeAllocators();
        return true;
    }();
    (void)ready;
}

void RunPass(TextureRegionAllocator::RecordSource source, LinearHeap& heap) {
    TextureRegionAllocator::Config c;
    c.mMinWidth = c.mMinHeight = 512;
    c.mAlignWidth = c.mAlignHeight = 4;
    c.mBorder = 1;
    c.mRecords = source;
    TextureRegionAllocator alloc(heap, c);
    TextureRegionAllocator::Result r;
    uint32_t seed = 12345;
    for (int i = 0; i < kBoxes; ++i) {
        seed = seed * 1664525u + 1013904223u;
        alloc.Allocate(&r, 6 + (seed >> 27), 8 + ((seed >> 22) & 31), 1);
        benchmark::DoNotOptimize(r);
    }
}

void Bench(benchmark::State& state, TextureRegionAllocator::RecordSource source) {
    Ready();
    LinearHeap heap(0x80000);
    for (auto _ : state) {
        RunPass(source, heap);
        state.PauseTiming();
        heap.Reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kBoxes);
}

void BM_RegionAllocateRecycled(benchmark::State& state) { Bench(state, TextureRegionAllocator::eRecords_Recycled); }
void BM_RegionAllocateGeneralHeapBaseline(benchmark::State& state) {
    Bench(state, TextureRegionAllocator::eRecords_GeneralHeap);
}

BENCHMARK(BM_RegionAllocateRecycled)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RegionAllocateGeneralHeapBaseline)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace regionallocator_bench
