// Engine heap, TLSF regions and String against the C library and std::string.
//
// Two allocation patterns: a batch (64 blocks of 16 to 1024 bytes allocated,
// then freed) and a steady ring (256 live blocks of random size, the oldest
// freed as each new one comes), which is how string text and I/O buffers live.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/base/tlsf.h"

namespace memory_bench {

constexpr size_t kSizes[] = {16, 24, 48, 64, 100, 128, 256, 384, 512, 1024};
constexpr int kBatch = 64;
constexpr int kRing = 256;

template <class Alloc, class Free>
void Batch(benchmark::State& state, Alloc alloc, Free release) {
    void* blocks[kBatch];
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            blocks[i] = alloc(kSizes[i % 10]);
        benchmark::DoNotOptimize(blocks);
        for (int i = 0; i < kBatch; ++i)
            release(blocks[i]);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

template <class Alloc, class Free>
void Ring(benchmark::State& state, Alloc alloc, Free release) {
    void* ring[kRing] = {};
    uint32_t seed = 1;
    unsigned idx = 0;
    for (auto _ : state) {
        seed = seed * 1664525u + 1013904223u;
        release(ring[idx]);
        ring[idx] = alloc(16 + (seed >> 8) % 1009);
        idx = (idx + 1) % kRing;
    }
    for (void* p : ring)
        release(p);
    state.SetItemsProcessed(state.iterations());
}

auto EngineAlloc = [](size_t n) { return Memory::Alloc(n, 16); };
auto EngineFree = [](void* p) { Memory::Free(p); };
auto GlibcAlloc = [](size_t n) { return std::malloc(n); };
auto GlibcFree = [](void* p) { std::free(p); };

void BM_Batch_EngineHeap(benchmark::State& s) { Batch(s, EngineAlloc, EngineFree); }
void BM_Batch_Glibc(benchmark::State& s) { Batch(s, GlibcAlloc, GlibcFree); }
void BM_Ring_EngineHeap(benchmark::State& s) { Ring(s, EngineAlloc, EngineFree); }
void BM_Ring_Glibc(benchmark::State& s) { Ring(s, GlibcAlloc, GlibcFree); }
BENCHMARK(BM_Batch_EngineHeap)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_Batch_Glibc)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_Ring_EngineHeap)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_Ring_Glibc)->Threads(1)->Threads(8)->UseRealTime();

// A bare TLSF region, as the async heap and the script allocator use it.
class TlsfRegion {
public:
    TlsfRegion() : mem_(Memory::Alloc(kBytes, 32)), tlsf_(tlsf_create_with_pool(mem_, kBytes)) {}
    ~TlsfRegion() { Memory::Free(mem_); }
    tlsf_t get() const { return tlsf_; }

private:
    static constexpr size_t kBytes = 1 << 20;
    void* mem_;
    tlsf_t tlsf_;
};

void BM_Batch_Tlsf(benchmark::State& s) {
    TlsfRegion r;
    tlsf_t t = r.get();
    Batch(
        s, [t](size_t n) { return tlsf_malloc(t, n); }, [t](void* p) { tlsf_free(t, p); });
}
void BM_Ring_Tlsf(benchmark::State& s) {
    TlsfRegion r;
    tlsf_t t = r.get();
    Ring(
        s, [t](size_t n) { return tlsf_malloc(t, n); }, [t](void* p) { tlsf_free(t, p); });
}
// Timed on the same clock as their C library baselines.
BENCHMARK(BM_Batch_Tlsf)->UseRealTime();
BENCHMARK(BM_Ring_Tlsf)->UseRealTime();

// The string pool: TLSF under its lock.
void BM_Batch_StringPool(benchmark::State& s) {
    Batch(
        s, [](size_t n) { return StringAllocator::Alloc(n); }, [](void* p) { StringAllocator::Free(p); });
}
void BM_Ring_StringPool(benchmark::State& s) {
    Ring(
        s, [](size_t n) { return StringAllocator::Alloc(n); }, [](void* p) { StringAllocator::Free(p); });
}
BENCHMARK(BM_Batch_StringPool);
BENCHMARK(BM_Ring_StringPool);

// std::string as the C library serves it, without the engine's heap.
template <class T>
struct MallocAllocator {
    using value_type = T;
    MallocAllocator() = default;
    template <class U>
    MallocAllocator(const MallocAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(std::malloc(n * sizeof(T))); }
    void deallocate(T* p, size_t) { std::free(p); }
    bool operator==(const MallocAllocator&) const { return true; }
};
using StdString = std::basic_string<char, std::char_traits<char>, MallocAllocator<char>>;

// Enough text for the longest case.
const char kText[] =
    "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"
    "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789";
static_assert(sizeof(kText) > 200);

template <class S>
void BM_StringConstruct(benchmark::State& state) {
    const size_t n = size_t(state.range(0));
    const char* text = kText;
    for (auto _ : state) {
        benchmark::DoNotOptimize(text);
        S s(text, n);
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK_TEMPLATE(BM_StringConstruct, String)->Arg(8)->Arg(40)->Arg(200);
BENCHMARK_TEMPLATE(BM_StringConstruct, StdString)->Arg(8)->Arg(40)->Arg(200);

// From a NUL-terminated text, whose length the constructor has to find.
template <class S>
void BM_StringConstructCString(benchmark::State& state) {
    const std::string source(kText, size_t(state.range(0)));
    const char* text = source.c_str();
    for (auto _ : state) {
        benchmark::DoNotOptimize(text);
        S s(text);
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK_TEMPLATE(BM_StringConstructCString, String)->Arg(40)->Arg(200);
BENCHMARK_TEMPLATE(BM_StringConstructCString, StdString)->Arg(40)->Arg(200);

template <class S>
void BM_StringCopy(benchmark::State& state) {
    const S source(kText, size_t(state.range(0)));
    for (auto _ : state) {
        S copy(source);
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK_TEMPLATE(BM_StringCopy, String)->Arg(8)->Arg(40)->Arg(200);
BENCHMARK_TEMPLATE(BM_StringCopy, StdString)->Arg(8)->Arg(40)->Arg(200);

}  // namespace memory_bench
