// Populating a cache-directory location from a folder of 200 files of
// 16 KiB, against a loop that reads and writes each file whole through the
// folder directories' own streams (the two alternating). Goal: within 1.5x.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "benchclock.h"
#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/jobs/jobcallbacks.h"
#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/resource/locations/resourcelocationcachedirectory.h"
#include "platform/os/file.h"

namespace cachedirectory_bench {

// Builds its folders once, on first use, then runs both copies in each iteration, each with its
// own timer, so the ratio compares work done under the same conditions. Both sides read the same
// persistent directory but write to separate targets, so neither touches the other's output. The
// loop walks the list of names kept at set-up, while the location is handed just the two
// directories.
constexpr int kFiles = 200;
constexpr uint32_t kFileBytes = 16 << 10;

struct CacheFolders {
    std::string root;
    std::vector<String> names;
    Ptr<ResourceDirectory> persistent, loopTarget, cacheTarget;

    // The engine start-up calls come first because the Strings and directories made further down
    // rely on them. The directory objects are created last, when the source files are already on
    // disk to be found.
    CacheFolders() {
        Memory::InitializeAllocators();
        AsyncHeap::Create();
        Thread::InitMainThread();
        JobScheduler::Initialize();
        JobCallbackQueues::Initialize();
        InitializeAddressInterning();
        // The process id keeps two runs at the same time in separate folders, so the clean-up of
        // one cannot delete the files of the other.
        root = os::GetTempFolder() + "/qvres-cachedir-bench-" + std::to_string(::getpid());
        for (const char* sub : {"/persistent", "/loop", "/cache"})
            std::filesystem::create_directories(root + sub);
        std::vector<uint8_t> bytes(kFileBytes);
        for (int i = 0; i < kFiles; ++i) {
            char name[32];
            std::snprintf(name, sizeof(name), "save_%03d.dat", i);
            names.emplace_back(name);
            // The cast wraps at 256: file 5 begins 5, 8, 11, and its byte 84 is 257, stored as 1.
            // With 200 files the first bytes all differ, so no two files have the same content.
            for (uint32_t k = 0; k < kFileBytes; ++k)
                bytes[k] = uint8_t(i + k * 3);
            const int fd = os::FileOpen((root + "/persistent/" + name).c_str(), os::kFileAccessWrite,
                                        os::kFileCreateAlways);
            os::FileWriteAt(fd, bytes.data(), bytes.size(), 0, nullptr);
            os::FileClose(fd);
        }
        persistent = ResourceDirectory::GetOrCreate(String((root + "/persistent/").c_str()), false);
        loopTarget = ResourceDirectory::GetOrCreate(String((root + "/loop/").c_str()), false);
        cacheTarget = ResourceDirectory::GetOrCreate(String((root + "/cache/").c_str()), false);
    }
    // The error_code overload reports a failed removal without throwing, which from a destructor
    // would end the process. The Ptr members are released after this body, so the directory
    // objects briefly outlive their folder.
    ~CacheFolders() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

CacheFolders& Folders() {
    static CacheFolders folders;
    return folders;
}

// Counters: milliseconds per pass of each and the ratio populate / loop.
void BM_CacheDirectory_PopulateVsLoop(benchmark::State& state) {
    CacheFolders& f = Folders();
    std::vector<uint8_t> buffer(kFileBytes);
    benchclock::Timing loop, populate;
    int copied = 0, round = 0;
    for (auto _ : state) {
        loop.Measure([&] {
            for (const String& name : f.names) {
                Ptr<DataStream> from = f.persistent->OpenStream(Symbol(name), kResourceStreamRead, 0);
                Ptr<DataStream> to = f.loopTarget->CreateStream(name, kResourceStreamWrite);
                // A file that fails at any step is passed over without being counted, and the
                // total checked after the loop shows it.
                if (!from || !to) continue;
                DataStreamOp read;
                read.mpBuffer = buffer.data();
                read.mSize = kFileBytes;
                if (!from->Read(read)) continue;
                DataStreamOp write;
                write.mpBuffer = buffer.data();
                write.mSize = read.mDone;
                if (to->Write(write) && to->Commit()) ++copied;
            }
        });
        // A location name is bound once, so each pass makes a new one.
        char name[48];
        std::snprintf(name, sizeof(name), "<CacheBench%d>/", ++round);
        populate.Measure([&] {
            Ptr<ResourceConcreteLocation> location =
                ResourceConcreteLocation_CacheDirectory::Create(Symbol(name), f.persistent, f.cacheTarget);
            // The wait belongs inside the measured part: without it, copies still under way would
            // be missing from the populate time.
            ResourceConcreteLocation_CacheDirectory::WaitForPopulate(location.get());
            // The frame's update releases the finished copies.
            static_cast<ResourceConcreteLocation_CacheDirectory*>(location.get())->Update();
        });
    }
    // Three iterations of 200 files must give 600 copies.
    if (copied != kFiles * int(state.iterations())) state.SkipWithError("a loop copy failed");
    const double n = double(state.iterations());
    state.counters["loop_ms"] = 1000.0 * loop.wall / n;
    state.counters["populate_ms"] = 1000.0 * populate.wall / n;
    state.counters["populate_vs_loop"] = populate.wall / loop.wall;
}

BENCHMARK(BM_CacheDirectory_PopulateVsLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace cachedirectory_bench
