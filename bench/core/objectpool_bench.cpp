// Object pools and the async heap against the engine heap and the C library.
//
// Three patterns, each on 1 and 8 threads sharing the same pools: a pair (one
// 64-byte element allocated and freed at once), a batch (64 elements of 16 to
// 1024 bytes allocated, then freed) and a ring (256 live elements of random
// size, the oldest freed as each new one comes). The async heap runs a ring
// of I/O-sized buffers against the engine heap; I/O jobs run a few at a time,
// so 2 threads is its usual load and 8 its worst.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/objectpool.h"

namespace objectpool_bench {

constexpr int kSizes[] = {16, 24, 48, 64, 100, 128, 256, 384, 512, 1024};
constexpr int kSizeCount = int(sizeof(kSizes) / sizeof(kSizes[0]));
constexpr int kBatch = 64;
constexpr int kRing = 256;

// Users keep the pool of their size, so the lookup is not timed.
struct PoolAllocator {
    ObjectPool* pools[kSizeCount];
    PoolAllocator() {
        for (int i = 0; i < kSizeCount; ++i)
            pools[i] = ObjectPool::FindForSize(kSizes[i]);
    }
    void* Alloc(int sizeIndex) { return pools[sizeIndex]->Alloc(size_t(kSizes[sizeIndex]), "Bench"); }
    void Free(int sizeIndex, void* p) { pools[sizeIndex]->Free(p); }
};

struct EngineHeapAllocator {
    void* Alloc(int sizeIndex) { return Memory::Alloc(size_t(kSizes[sizeIndex]), 16); }
    void Free(int, void* p) { Memory::Free(p); }
};

struct GlibcAllocator {
    void* Alloc(int sizeIndex) { return std::malloc(size_t(kSizes[sizeIndex])); }
    void Free(int, void* p) { std::free(p); }
};

template <class A>
void BM_Pair(benchmark::State& state) {
    A a;
    const int index = 3;  // 64 bytes
    for (auto _ : state) {
        void* p = a.Alloc(index);
        benchmark::DoNotOptimize(p);
        a.Free(index, p);
    }
    state.SetItemsProcessed(state.iterations());
}

template <class A>
void BM_Batch(benchmark::State& state) {
    A a;
    void* blocks[kBatch];
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            blocks[i] = a.Alloc(i % kSizeCount);
        benchmark::DoNotOptimize(blocks);
        for (int i = 0; i < kBatch; ++i)
            a.Free(i % kSizeCount, blocks[i]);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

template <class A>
void BM_Ring(benchmark::State& state) {
    A a;
    void* ring[kRing] = {};
    int sizeOf[kRing] = {};
    uint32_t seed = 1u + uint32_t(state.thread_index()) * 7919u;
    unsigned idx = 0;
    for (int i = 0; i < kRing; ++i) {
        sizeOf[i] = i % kSizeCount;
        ring[i] = a.Alloc(sizeOf[i]);
    }
    for (auto _ : state) {
        seed = seed * 1664525u + 1013904223u;
        a.Free(sizeOf[idx], ring[idx]);
        sizeOf[idx] = int((seed >> 8) % kSizeCount);
        ring[idx] = a.Alloc(sizeOf[idx]);
        idx = (idx + 1) % kRing;
    }
    for (int i = 0; i < kRing; ++i)
        a.Free(sizeOf[i], ring[i]);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK_TEMPLATE(BM_Pair, PoolAllocator)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Pair, EngineHeapAllocator)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Pair, GlibcAllocator)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Batch, PoolAllocator)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Batch, EngineHeapAllocator)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Batch, GlibcAllocator)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Ring, PoolAllocator)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Ring, EngineHeapAllocator)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Ring, GlibcAllocator)->Threads(1)->Threads(8)->UseRealTime();

// Stream pages and job buffers: 16 live buffers of 1 to 32 KiB per thread.
constexpr int kIoRing = 16;

template <class Alloc, class Free>
void IoRing(benchmark::State& state, Alloc alloc, Free release) {
    void* ring[kIoRing] = {};
    uint32_t seed = 3u + uint32_t(state.thread_index()) * 104729u;
    unsigned idx = 0;
    for (auto _ : state) {
        seed = seed * 1664525u + 1013904223u;
        release(ring[idx]);
        ring[idx] = alloc(1024 + (seed >> 8) % (31 << 10));
        idx = (idx + 1) % kIoRing;
    }
    for (void* p : ring)
        release(p);
    state.SetItemsProcessed(state.iterations());
}

void BM_IoRing_AsyncHeap(benchmark::State& state) {
    AsyncHeap::Create();  // once; later calls do nothing
    IoRing(
        state, [](size_t n) { return AsyncHeap::Alloc(n, 16); }, [](void* p) { AsyncHeap::Free(p); });
}
void BM_IoRing_EngineHeap(benchmark::State& state) {
    IoRing(
        state, [](size_t n) { return Memory::Alloc(n, 16); }, [](void* p) { Memory::Free(p); });
}
BENCHMARK(BM_IoRing_AsyncHeap)->Threads(1)->Threads(2)->Threads(8)->UseRealTime();
BENCHMARK(BM_IoRing_EngineHeap)->Threads(1)->Threads(2)->Threads(8)->UseRealTime();

}  // namespace objectpool_bench
