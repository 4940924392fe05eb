// Containers: a sequential read of a 64 MiB deflate container against
// inflating the same chunks in a loop with the same codec, and writing a
// container at level 1 against plain zlib raw deflate of the same chunks.
// The reads run on schedulers of 1 and 2 worker groups (Arg): one group
// shows the cost of the jobs, two let chunks decode side by side.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/stream/chunkcodec.h"
#include "gameengine/stream/datastreamcontainer.h"
#include "gameengine/stream/datastreamcontainercache.h"
#include "gameengine/stream/datastreamfactory.h"
#include "stream/chunkcorpus.h"

namespace container_bench {

constexpr uint32_t kWindow = 0x10000;
constexpr uint32_t kReadChunks = 1024;  // 64 MiB
constexpr uint32_t kWriteChunks = 256;  // 16 MiB
constexpr uint32_t kReadBytes = 0x100000;

void WriteBytes(const Ptr<DataStream>& stream, const std::vector<uint8_t>& bytes) {
    DataStreamOp op;
    op.mpBuffer = const_cast<uint8_t*>(bytes.data());
    op.mSize = uint32_t(bytes.size());
    if (!stream->Write(op) || op.mDone != bytes.size()) {
        std::fprintf(stderr, "cannot fill a memory stream\n");
        std::exit(1);
    }
}

std::vector<uint8_t> ReadBytes(const Ptr<DataStream>& stream) {
    std::vector<uint8_t> bytes(size_t(stream->GetSize()));
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = uint32_t(bytes.size());
    stream->Read(op);
    return bytes;
}

// The scheduler shape a benchmark asks for.
void UseScheduler(int32_t groups) {
    static int32_t current = 0;
    if (current == groups) return;
    JobScheduler::Shutdown();
    JobSchedulerConfig config;
    config.mProcessorCount = groups;
    if (!JobScheduler::Initialize(config)) {
        std::fprintf(stderr, "no job scheduler\n");
        std::exit(1);
    }
    current = groups;
}

struct Corpus {
    std::vector<uint8_t> plain;
    Ptr<DataStream> packed;                      // the container's bytes in memory
    std::vector<std::vector<uint8_t>> deflated;  // the same chunks, each on its own

    Corpus() : plain(size_t(kWindow) * kReadChunks) {
        Thread::InitMainThread();
        Memory::InitializeAllocators();
        AsyncHeap::Create();
        Codec::Initialize();
        DataStreamContainerCache::Initialize();
        UseScheduler(2);
        std::mt19937 rng(2024);
        for (uint32_t i = 0; i < kReadChunks; ++i)
            FillChunk(&plain[size_t(i) * kWindow], kWindow, int(i % 5), rng);
        DataStreamContainerParams params;
        params.mpDestination = DataStreamFactory::CreateMemoryStream(Symbol("packed"), nullptr);
        params.mpSource = DataStreamFactory::CreateMemoryStream(Symbol("plain"), nullptr);
        WriteBytes(params.mpSource, plain);
        params.mWindow = kWindow;
        params.mbCompress = true;
        const uint64_t size = DataStreamContainer::Create(params, nullptr);
        if (size == 0) std::exit(1);
        packed = params.mpDestination;
        const std::vector<uint8_t> bytes = ReadBytes(packed);
        const uint8_t* offsets = bytes.data() + 12;
        for (uint32_t i = 0; i < kReadChunks; ++i) {
            uint64_t from, to;
            std::memcpy(&from, offsets + 8 * i, 8);
            std::memcpy(&to, offsets + 8 * (i + 1), 8);
            deflated.emplace_back(bytes.begin() + long(from), bytes.begin() + long(to));
        }
        std::fprintf(stderr, "container: %u chunks of 64 KiB, %.1f%% of the plain size\n", kReadChunks,
                     100.0 * double(size) / double(plain.size()));
    }
};

Corpus& GetCorpus() {
    static Corpus corpus;
    return corpus;
}

// Baseline: every chunk inflated in turn with the engine's codec, into a
// 1 MiB buffer as the container reads fill it.
void BM_InflateChunksInALoop(benchmark::State& state) {
    Corpus& corpus = GetCorpus();
    std::vector<uint8_t> out(kReadBytes);
    const uint32_t perRead = kReadBytes / kWindow;
    for (auto _ : state) {
        for (uint32_t i = 0; i < kReadChunks; ++i) {
            const std::vector<uint8_t>& in = corpus.deflated[i];
            uint8_t* into = out.data() + size_t(i % perRead) * kWindow;
            if (in.size() == kWindow)
                std::memcpy(into, in.data(), kWindow);
            else if (!Codec::InflateChunk(into, kWindow, in.data(), uint32_t(in.size())))
                state.SkipWithError("inflate");
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kWindow * kReadChunks);
}
BENCHMARK(BM_InflateChunksInALoop)->Unit(benchmark::kMillisecond);

// The container read front to back in reads of `size` bytes.
void ReadContainer(benchmark::State& state, uint32_t size) {
    Corpus& corpus = GetCorpus();
    UseScheduler(int32_t(state.range(0)));
    Ptr<DataStream> container;
    if (!DataStreamContainer::Open(&container, corpus.packed, 0)) {
        state.SkipWithError("open");
        return;
    }
    std::vector<uint8_t> out(size);
    for (auto _ : state) {
        for (uint64_t at = 0; at < corpus.plain.size(); at += size) {
            DataStreamOp op;
            op.mpBuffer = out.data();
            op.mSize = size;
            op.mOffset = at;
            if (!container->Read(op) || op.mDone != size) state.SkipWithError("read");
        }
        benchmark::DoNotOptimize(out.data());
    }
    if (std::memcmp(out.data(), corpus.plain.data() + corpus.plain.size() - size, size) != 0)
        state.SkipWithError("the bytes read differ");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(corpus.plain.size()));
}

// Reads of 1 MiB: runs of whole chunks, one source read and one decode job per chunk.
void BM_ContainerSequentialRead(benchmark::State& state) { ReadContainer(state, kReadBytes); }
BENCHMARK(BM_ContainerSequentialRead)
    ->Arg(1)
    ->Arg(2)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Reads of 16 KiB: every chunk decoded once into the chunk cache and copied out.
void BM_ContainerSequentialSmallReads(benchmark::State& state) { ReadContainer(state, 0x4000); }
BENCHMARK(BM_ContainerSequentialSmallReads)
    ->Arg(1)
    ->Arg(2)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Baseline: plain zlib raw deflate at level 1 (memory level 9), one stream per chunk.
void BM_ZlibDeflateChunks(benchmark::State& state) {
    Corpus& corpus = GetCorpus();
    std::vector<uint8_t> out(kWindow);
    uint64_t total = 0;
    for (auto _ : state) {
        total = 0;
        for (uint32_t i = 0; i < kWriteChunks; ++i) {
            z_stream z = {};
            deflateInit2(&z, 1, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
            z.next_in = corpus.plain.data() + size_t(i) * kWindow;
            z.avail_in = kWindow;
            z.next_out = out.data();
            z.avail_out = kWindow;
            total += deflate(&z, Z_FINISH) == Z_STREAM_END ? z.total_out : kWindow;
            deflateEnd(&z);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["ratio"] = double(total) / (double(kWindow) * kWriteChunks);
    state.SetBytesProcessed(int64_t(state.iterations()) * kWindow * kWriteChunks);
}
BENCHMARK(BM_ZlibDeflateChunks)->Unit(benchmark::kMillisecond);

// The container writer at level 1 over the same chunks, into a memory stream.
void BM_ContainerWrite(benchmark::State& state) {
    Corpus& corpus = GetCorpus();
    UseScheduler(int32_t(state.range(0)));
    Ptr<DataStream> source = DataStreamFactory::CreateMemoryBufferStream(Symbol("plain"), corpus.plain.data(),
                                                                         size_t(kWindow) * kWriteChunks);
    uint64_t size = 0;
    for (auto _ : state) {
        DataStreamContainerParams params;
        params.mpDestination = DataStreamFactory::CreateMemoryStream(Symbol("packed"), nullptr);
        params.mpSource = source;
        params.mWindow = kWindow;
        params.mbCompress = true;
        size = DataStreamContainer::Create(params, nullptr);
        if (size == 0) state.SkipWithError("create");
    }
    state.counters["ratio"] = double(size) / (double(kWindow) * kWriteChunks);
    state.SetBytesProcessed(int64_t(state.iterations()) * kWindow * kWriteChunks);
}
BENCHMARK(BM_ContainerWrite)
    ->Arg(1)
    ->Arg(2)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace container_bench
