// HttpResourceSink taking a 64 MiB body in 16 KiB blocks, as libcurl hands
// them over, into a resource of a memory-backed folder location (tmpfs
// /dev/shm when the system has it), against OpenSSL's MD5 of the same bytes
// plus a memcpy of them, the two alternating. Counters: milliseconds per pass
// and the ratio sink / (MD5 + memcpy) (goal: at most 1.5).
// Beyond the MD5 both sides compute, a pass is the kernel's: about 20 ms to
// take 16,384 fresh page-cache pages for the new file (and charge them),
// 8 ms to copy into them and 4 ms of write calls, and, until the old file was
// let go apart, 8 ms in the rename freeing the replaced file's pages; the
// page work is what grows beside other work. On 4 cores at a load of 35 to
// 46: 1.52x (1.67, 1.44, 1.46) before, 1.34x (1.35, 1.35, 1.32) since.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "benchclock.h"
#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/online/http/httpsinks.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "platform/os/file.h"

namespace httpsink_bench {

constexpr size_t kBodyBytes = 64u << 20;
constexpr size_t kBlockBytes = 16u << 10;

struct SinkBenchData {
    std::string folder;
    std::vector<char> body;
    std::vector<char> copy;

    SinkBenchData() : body(kBodyBytes), copy(kBodyBytes) {
        Memory::InitializeAllocators();
        AsyncHeap::Create();
        const std::string base = os::PathExists("/dev/shm") ? std::string("/dev/shm") : os::GetTempFolder();
        folder = base + "/qvsink-bench-" + std::to_string(::getpid());
        os::CreateFolders(folder.c_str());
        for (size_t i = 0; i < body.size(); ++i)
            body[i] = char(i * 31 + (i >> 10));
    }
    ~SinkBenchData() {
        os::DeleteFile((folder + "/body.bin").c_str());
        rmdir(folder.c_str());
    }
};

SinkBenchData& Data() {
    static SinkBenchData data;
    return data;
}

void BM_HttpResourceSink_VsMd5AndCopy(benchmark::State& state) {
    SinkBenchData& data = Data();
    Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation_Directory::CreateForPath(
        Symbol("<SinkBench>/"), String((data.folder + "/").c_str()), false);
    if (!location) {
        state.SkipWithError("no location");
        return;
    }
    benchclock::Timing baseline, sink;
    String digest;
    for (auto _ : state) {
        baseline.Measure([&] {
            EVP_MD_CTX* ctx = EVP_MD_CTX_new();
            EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
            for (size_t offset = 0; offset < kBodyBytes; offset += kBlockBytes) {
                EVP_DigestUpdate(ctx, data.body.data() + offset, kBlockBytes);
                std::memcpy(data.copy.data() + offset, data.body.data() + offset, kBlockBytes);
            }
            unsigned char out[EVP_MAX_MD_SIZE];
            unsigned int length = 0;
            EVP_DigestFinal_ex(ctx, out, &length);
            EVP_MD_CTX_free(ctx);
            benchmark::DoNotOptimize(out[0]);
            benchmark::DoNotOptimize(data.copy[kBodyBytes - 1]);
        });
        sink.Measure([&] {
            Ptr<ResourceConcreteLocation> taken = location;
            HttpResourceSink writer(taken, String("body.bin"), nullptr);
            for (size_t offset = 0; offset < kBodyBytes; offset += kBlockBytes)
                if (HttpResourceSink::Write(data.body.data() + offset, 1, kBlockBytes, &writer) != kBlockBytes)
                    break;
            writer.Close();
            digest = writer.GetDigest();
        });
    }
    if (digest.size() != 32) state.SkipWithError("no digest");
    const double n = double(state.iterations());
    state.counters["md5_and_copy_ms"] = 1000.0 * baseline.wall / n;
    state.counters["sink_ms"] = 1000.0 * sink.wall / n;
    state.counters["sink_vs_baseline"] = sink.wall / baseline.wall;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBodyBytes) * 2);
}

BENCHMARK(BM_HttpResourceSink_VsMd5AndCopy)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace httpsink_bench
