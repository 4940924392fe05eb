// Sequential read of a 256 MiB file through a stream a folder location
// opens, in 1 MiB and 64 KiB requests, against plain pread of the same sizes
// (the two alternating).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "benchclock.h"
#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/stream/datastream.h"
#include "platform/os/file.h"

namespace fileread_bench {

constexpr uint64_t kFileBytes = 256ull << 20;

// The file lives in its own folder under the temporary folder for the run.
struct BenchFile {
    std::string folder;
    std::string path;

    BenchFile() {
        Memory::InitializeAllocators();
        AsyncHeap::Create();
        folder = os::GetTempFolder() + "/qvres-bench-" + std::to_string(::getpid());
        os::CreateFolders(folder.c_str());
        path = folder + "/data.bin";
        const int fd = os::FileOpen(path.c_str(), os::kFileAccessWrite, os::kFileCreateAlways);
        if (fd == os::kInvalidFile) {
            std::fprintf(stderr, "cannot create %s\n", path.c_str());
            std::exit(1);
        }
        std::vector<uint8_t> block(1 << 20);
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = uint8_t(i * 13);
        for (uint64_t at = 0; at < kFileBytes; at += block.size())
            os::FileWriteAt(fd, block.data(), block.size(), at, nullptr);
        os::FileClose(fd);
    }
    ~BenchFile() {
        os::DeleteFile(path.c_str());
        rmdir(folder.c_str());
    }
};

BenchFile& File() {
    static BenchFile file;
    return file;
}

// One pass of each reader per iteration, plain pread first, so that a shared machine's load
// falls on both alike. Counters: milliseconds per pass and the ratios stream / pread (goal:
// within 1.1 at 1 MiB).
void BM_FileRead_StreamVsPread(benchmark::State& state) {
    const size_t request = size_t(state.range(0));
    const int fd = ::open(File().path.c_str(), O_RDONLY | O_CLOEXEC);
    Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation_Directory::CreateForPath(
        Symbol("<BenchData>/"), String((File().folder + "/").c_str()), false);
    Ptr<DataStream> stream = location ? location->OpenStream(Symbol("data.bin"), 1, 0) : Ptr<DataStream>();
    if (fd < 0 || !stream) {
        state.SkipWithError("the file did not open");
        if (fd >= 0) ::close(fd);
        return;
    }
    std::vector<uint8_t> buffer(request);
    benchclock::Timing plain, through;
    for (auto _ : state) {
        plain.Measure([&] {
            for (uint64_t at = 0; at < kFileBytes; at += request) {
                const ssize_t n = ::pread(fd, buffer.data(), request, off_t(at));
                benchmark::DoNotOptimize(n);
            }
        });
        through.Measure([&] {
            for (uint64_t at = 0; at < kFileBytes; at += request) {
                DataStreamOp op;
                op.mpBuffer = buffer.data();
                op.mSize = uint32_t(request);
                op.mOffset = at;
                benchmark::DoNotOptimize(stream->Read(op));
            }
        });
    }
    ::close(fd);
    const double n = double(state.iterations());
    state.counters["pread_ms"] = 1000.0 * plain.wall / n;
    state.counters["stream_ms"] = 1000.0 * through.wall / n;
    state.counters["stream_vs_pread"] = through.wall / plain.wall;
    state.counters["cpu_stream_vs_pread"] = through.cpu / plain.cpu;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes) * 2);
}

BENCHMARK(BM_FileRead_StreamVsPread)->Arg(1 << 20)->Arg(64 << 10)->Unit(benchmark::kMillisecond);

}  // namespace fileread_bench
