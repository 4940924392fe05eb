// Writing then reading a 1 MiB dynamic-archive entry over a memory stream,
// against DataStream::Write and Read of the same bytes on that stream
// directly (the two alternating). Goal: within 3x; every byte passes the
// page cache once each way.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "benchclock.h"
#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/resource/archives/resourcedynamicarchive.h"
#include "gameengine/stream/datastreammemory.h"

namespace dynamicarchive_bench {

// Both sides share one memory stream: the archive occupies its front, and the plain transfers use
// a range behind the archive's pages. The set-up is built once and fixes that offset, and one
// helper does every transfer, so the two sides differ only in the stream and offset they pass.
// Each side writes the pattern and reads it into the same second buffer.
constexpr uint32_t kEntryBytes = 1u << 20;
// The division drops a remainder, so the entry size has to stay a whole multiple of the page size,
// or the last part would have no page.
constexpr uint32_t kPages = kEntryBytes / ResourceDynamicArchive::kPageBytes;

struct ArchiveSetup {
    Ptr<DataStream> memory;
    Ptr<ResourceDynamicArchive> archive;
    std::vector<uint8_t> bytes, back;
    uint64_t plainOffset = 0;  // past the archive's pages

    ArchiveSetup() : bytes(kEntryBytes), back(kEntryBytes) {
        Memory::InitializeAllocators();
        AsyncHeap::Create();
        InitializeAddressInterning();
        memory = new DataStreamMemory(ResourceAddress("memory:bench-dynamic-archive"),
                                      DataStreamMemory::kDefaultPageSize, nullptr);
        ResourceDynamicArchive::Capacity capacity{4, 28 + 50 * 4 + 4098ull * kPages};
        archive = ResourceDynamicArchive::Create(memory, capacity);
        // The next step dereferences the archive, so a failed creation ends the run here.
        if (!archive) {
            std::fprintf(stderr, "no dynamic archive\n");
            std::exit(1);
        }
        plainOffset = archive->GetPagesOffset() + uint64_t(kPages) * ResourceDynamicArchive::kPageBytes;
        // The first term repeats every 256 bytes, and the second adds one per 4096-byte block.
        // Byte 0 is 0 and byte 4096 is 1, so exchanged blocks would show in the comparison.
        for (uint32_t i = 0; i < kEntryBytes; ++i)
            bytes[i] = uint8_t(i * 17 + i / 4096);
    }
};

ArchiveSetup& Setup() {
    static ArchiveSetup setup;
    return setup;
}

// The buffer must hold kEntryBytes. A short transfer counts as a failure, even when the call
// itself succeeds.
bool Transfer(DataStream* stream, uint8_t* buffer, uint64_t offset, bool write) {
    DataStreamOp op;
    op.mpBuffer = buffer;
    op.mSize = kEntryBytes;
    op.mOffset = offset;
    return (write ? stream->Write(op) : stream->Read(op)) && op.mDone == kEntryBytes;
}

// Counters: milliseconds per pass of each and the ratio entry / stream.
void BM_DynamicArchive_EntryVsStream(benchmark::State& state) {
    ArchiveSetup& s = Setup();
    benchclock::Timing plain, entry;
    bool ok = true;
    for (auto _ : state) {
        plain.Measure([&] {
            // Transfer stands before ok so that it still runs after an earlier failure, while ok,
            // once false, stays false.
            ok = Transfer(s.memory.get(), s.bytes.data(), s.plainOffset, true) && ok;
            ok = Transfer(s.memory.get(), s.back.data(), s.plainOffset, false) && ok;
        });
        entry.Measure([&] {
            // The stream is created and released within the measured part, so both costs count
            // towards the entry. Offsets are now relative to the entry, hence 0.
            Ptr<DataStream> stream = s.archive->CreateStream("entry.bin", 3);
            ok = stream && Transfer(stream.get(), s.bytes.data(), 0, true) && ok;
            ok = stream && Transfer(stream.get(), s.back.data(), 0, false) && ok;
        });
        benchmark::DoNotOptimize(s.back.data());
    }
    if (!ok || s.back != s.bytes) state.SkipWithError("a transfer failed");
    const double n = double(state.iterations());
    state.counters["stream_ms"] = 1000.0 * plain.wall / n;
    state.counters["entry_ms"] = 1000.0 * entry.wall / n;
    state.counters["entry_vs_stream"] = entry.wall / plain.wall;
    // Four transfers per iteration, a write and a read on each side, make 4 MiB.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kEntryBytes) * 4);
}

BENCHMARK(BM_DynamicArchive_EntryVsStream)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace dynamicarchive_bench
