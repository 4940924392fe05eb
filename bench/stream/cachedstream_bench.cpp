// Whole-stream memory copies over kept cache pages against copies whose
// pages come from the heap each time, and random reads through a cached
// stream served by its in-memory copy against the same reads from the file
// behind it (the two passes alternating within each iteration).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "benchclock.h"
#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/string.h"
#include "gameengine/stream/cachepageallocator.h"
#include "gameengine/stream/datastreamcached.h"
#include "gameengine/stream/datastreamfactory.h"
#include "gameengine/stream/datastreamfile.h"

namespace {

constexpr uint64_t kCopyBytes = 32ull << 20;
constexpr uint64_t kFileBytes = 64ull << 20;
constexpr uint32_t kReadBytes = 4096;
constexpr int kReadsPerPass = 20000;

// Both benchmarks call this, and the static makes the second call do nothing, whichever of them
// runs first.
void SetUp() {
    static const bool done = [] {
        Memory::InitializeAllocators();
        AsyncHeap::Create();
        CachePageAllocator::Initialize();
        return true;
    }();
    (void)done;
}

std::vector<uint8_t> Bytes(uint64_t size) {
    std::vector<uint8_t> bytes(size);
    // The product alone repeats every 256 bytes. Adding the number of the 4 KiB block makes
    // neighbouring blocks differ: byte 0 is 0, while byte 4096 is 0 + 1 = 1.
    for (uint64_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(i * 13 + (i >> 12));
    return bytes;
}

// Counters: milliseconds per copy and heap pages / kept pages.
void BM_MemoryCopy_KeptPagesVsHeapPages(benchmark::State& state) {
    SetUp();
    std::vector<uint8_t> bytes = Bytes(kCopyBytes);
    Ptr<DataStream> source = DataStreamFactory::CreateBufferStream(ResourceAddress("memory:copy-source"),
                                                                   bytes.data(), bytes.size());
    // The first copy fills the allocator's free list; later ones reuse it.
    DataStreamFactory::CreateMemoryCopy(source);
    benchclock::Timing kept, heap;
    for (auto _ : state) {
        // The copy's reference is dropped inside the timed lambda, so giving the pages back counts
        // as well as getting them. The same holds for the kept variant.
        heap.Measure([&] {
            Ptr<DataStream> copy = DataStreamFactory::CreateMemoryStream(
                source->GetResourceAddress(), CachePageAllocator::kPageSize, GetDefaultAllocator());
            benchmark::DoNotOptimize(source->Copy(copy, 0, 0, kCopyBytes));
        });
        kept.Measure([&] {
            Ptr<DataStream> copy = DataStreamFactory::CreateMemoryCopy(source);
            benchmark::DoNotOptimize(copy.get());
        });
    }
    const double n = double(state.iterations());
    state.counters["kept_ms"] = 1000.0 * kept.wall / n;
    state.counters["heap_ms"] = 1000.0 * heap.wall / n;
    // Above 1 means the kept pages are faster.
    state.counters["heap_vs_kept"] = heap.wall / kept.wall;
    // Doubled because each iteration makes two copies, 64 MiB together.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kCopyBytes) * 2);
}

BENCHMARK(BM_MemoryCopy_KeptPagesVsHeapPages)->Unit(benchmark::kMillisecond);

// Counters: milliseconds per pass of random 4 KiB reads and file / cache.
void BM_CachedRead_CacheVsFile(benchmark::State& state) {
    SetUp();
    Ptr<DataStream> file = DataStreamFile_Linux::CreateTemporary(ResourceAddress("memory:cached-bench"));
    if (!file) {
        state.SkipWithError("no temporary file");
        return;
    }
    {
        // The inner scope frees this 64 MiB buffer and its stream before the memory copy is made
        // and the reads are timed.
        std::vector<uint8_t> bytes = Bytes(kFileBytes);
        Ptr<DataStream> buffer =
            DataStreamFactory::CreateBufferStream(file->GetResourceAddress(), bytes.data(), bytes.size());
        buffer->Copy(file, 0, 0, kFileBytes);
    }
    // Keep this reference until the loop is done: the cached stream is handed only a WeakPtr to
    // the copy.
    Ptr<DataStream> copy = DataStreamFactory::CreateMemoryCopy(file);
    Ptr<DataStream> cached = DataStreamFactory::CreateCachedStream(WeakPtr<DataStream>(copy.get()), file);
    // Getting the file itself back means there is no cache in front of it, and the benchmark would
    // then compare the file with itself.
    if (!copy || cached.get() == file.get()) {
        state.SkipWithError("no memory copy");
        return;
    }
    std::vector<uint64_t> offsets(kReadsPerPass);
    // A fixed seed gives the same offsets in every run, so results can be compared between runs.
    std::mt19937_64 random(7);
    // The modulus keeps each read inside the file: the largest offset, 67104767, ends at 67108863,
    // one byte short of the 64 MiB.
    for (uint64_t& o : offsets)
        o = random() % (kFileBytes - kReadBytes);
    std::vector<uint8_t> buffer(kReadBytes);
    // Both streams get the same offsets in the same order and read into the same buffer, so only
    // the source of the bytes differs.
    auto pass = [&](const Ptr<DataStream>& s) {
        for (uint64_t o : offsets) {
            DataStreamOp op;
            op.mpBuffer = buffer.data();
            op.mSize = kReadBytes;
            op.mOffset = o;
            benchmark::DoNotOptimize(s->Read(op));
        }
    };
    benchclock::Timing fromFile, fromCache;
    for (auto _ : state) {
        // Alternating the passes spreads changes in machine load over both timings.
        fromFile.Measure([&] { pass(file); });
        fromCache.Measure([&] { pass(cached); });
    }
    const double n = double(state.iterations());
    state.counters["cache_ms"] = 1000.0 * fromCache.wall / n;
    state.counters["file_ms"] = 1000.0 * fromFile.wall / n;
    // Above 1 means the in-memory copy is faster.
    state.counters["file_vs_cache"] = fromFile.wall / fromCache.wall;
    // Two passes of 20000 reads of 4096 bytes: 163840000 bytes for each iteration.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kReadsPerPass) * kReadBytes * 2);
}

BENCHMARK(BM_CachedRead_CacheVsFile)->Unit(benchmark::kMillisecond);

}  // namespace
