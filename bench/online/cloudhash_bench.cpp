// The cloud file hash of a 64 MiB resource (1024-byte reads through the
// stream a folder location opens) against OpenSSL's MD5 over the same bytes
// in memory, the two alternating. Counters: milliseconds per pass and the
// ratio hash / memory MD5 (goal: at most 2).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "benchclock.h"
#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/online/cloud/cloudsyncfilemanager.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "platform/os/file.h"

namespace cloudhash_bench {

constexpr uint64_t kFileBytes = 64ull << 20;

// Holds the same bytes in memory and on disk, so both sides of the comparison digest identical
// data.
struct HashBenchFile {
    std::string folder;
    std::string path;
    std::vector<uint8_t> bytes;

    // The engine's allocators and async heap are set up here, before the benchmark body creates
    // its first location.
    HashBenchFile() : bytes(kFileBytes) {
        Memory::InitializeAllocators();
        AsyncHeap::Create();
        // The process id keeps two runs at the same time from sharing, and later deleting, one
        // folder.
        folder = os::GetTempFolder() + "/qvcloud-bench-" + std::to_string(::getpid());
        os::CreateFolders(folder.c_str());
        path = folder + "/resource.bin";
        // The shifted term changes the pattern every 4096 bytes: byte 0 is 0, while byte 4096 is
        // 53248 + 1, which truncates to 1.
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t(i * 13 + (i >> 12));
        const int fd = os::FileOpen(path.c_str(), os::kFileAccessWrite, os::kFileCreateAlways);
        if (fd == os::kInvalidFile) {
            std::fprintf(stderr, "cannot create %s\n", path.c_str());
            std::exit(1);
        }
        os::FileWriteAt(fd, bytes.data(), bytes.size(), 0, nullptr);
        os::FileClose(fd);
    }
    // The file goes first, because rmdir only removes an empty folder.
    ~HashBenchFile() {
        os::DeleteFile(path.c_str());
        rmdir(folder.c_str());
    }
};

// Built on the first call and destroyed at normal process exit, so a run that filters this
// benchmark out writes no file.
HashBenchFile& File() {
    static HashBenchFile file;
    return file;
}

void BM_CloudFileHash_VsMemoryMd5(benchmark::State& state) {
    HashBenchFile& file = File();
    Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation_Directory::CreateForPath(
        Symbol("<CloudBench>/"), String((file.folder + "/").c_str()), false);
    if (!location || !location->HasResource(Symbol("resource.bin"))) {
        state.SkipWithError("the resource did not open");
        return;
    }
    // Both timings accumulate over all iterations; the counters below divide by the iteration
    // count.
    benchclock::Timing memory, hashed;
    String digest;
    for (auto _ : state) {
        memory.Measure([&] {
            unsigned char out[EVP_MAX_MD_SIZE];
            size_t length = 0;
            EVP_Q_digest(nullptr, "MD5", nullptr, file.bytes.data(), file.bytes.size(), out, &length);
            benchmark::DoNotOptimize(out[0]);
        });
        hashed.Measure([&] {
            digest = NetworkCloudSyncFileManager::ComputeFileHash("resource.bin", location.get());
            benchmark::DoNotOptimize(digest.data());
        });
    }
    // An MD5 is 16 bytes, hence 32 hex digits. Only the last pass's digest is tested.
    if (digest.size() != 32) state.SkipWithError("no digest");
    const double n = double(state.iterations());
    state.counters["memory_md5_ms"] = 1000.0 * memory.wall / n;
    state.counters["file_hash_ms"] = 1000.0 * hashed.wall / n;
    // The ratios need no division by n, since both sides ran equally often.
    state.counters["hash_vs_memory"] = hashed.wall / memory.wall;
    state.counters["cpu_hash_vs_memory"] = hashed.cpu / memory.cpu;
    // Each iteration digests the bytes twice, so five iterations count 640 MiB.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes) * 2);
}

BENCHMARK(BM_CloudFileHash_VsMemoryMd5)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace cloudhash_bench
