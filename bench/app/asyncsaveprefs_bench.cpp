// Saving the preferences: what AsyncSavePrefs costs the main thread for a
// set of 500 keys, against the same main-thread steps done directly here as
// the baseline (finding the location that holds the file, copying the keys
// into a snapshot, opening the write stream there, serializing the snapshot
// into memory through a MetaStream). The goal: at most 1.2 times the
// baseline. The job's copy into the file and the commit are not timed: each
// save is waited for after its timed part, and the baseline's stream is let
// go outside its timing. Each timed pass starts after a millisecond's pause.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "benchclock.h"
#include "gameengine/app/prefs/asyncsaveprefs.h"
#include "gameengine/app/prefs/propertyfiles.h"
#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/jobs/jobcallbacks.h"
#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/resource/tree/metaresource.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/stream/cachepageallocator.h"

namespace asyncsaveprefs_bench {
namespace {

constexpr int kKeys = 500;
constexpr char kName[] = "prefs.prop";

struct Setup {
    Setup() {
        Memory::InitializeAllocators();
        AsyncHeap::Create();
        Thread::InitMainThread();
        JobScheduler::Initialize();
        JobCallbackQueues::Initialize();
        CachePageAllocator::Initialize();
        InitializeAddressInterning();
        ResourceCreateRootLocation();
        Meta::RegisterEngineTypes();
        char pattern[] = "/tmp/qvprefsbench-XXXXXX";
        folder = mkdtemp(pattern);
        location = ResourceConcreteLocation_Directory::CreateForPath(Symbol("<PrefsBench>/"),
                                                                     String((folder + "/").c_str()), false);
        ResourceGetRootLocation()->AddChild(Symbol("prefs"), 0, location.get());
        // Mixed as the preferences are: counters, volumes, switches, texts.
        for (int i = 0; i < kKeys; ++i) {
            const std::string key = "bench key " + std::to_string(i);
            switch (i % 4) {
                case 0:
                    prefs.SetKeyValue<int32_t>(key.c_str(), i);
                    break;
                case 1:
                    prefs.SetKeyValue<float>(key.c_str(), float(i) * 0.5f);
                    break;
                case 2:
                    prefs.SetKeyValue<bool>(key.c_str(), (i & 8) != 0);
                    break;
                default:
                    prefs.SetKeyValue<String>(key.c_str(), String(("value of " + key).c_str()));
                    break;
            }
        }
        // The file exists, as after the first start.
        PropertySet empty;
        if (!PropertyFiles::WriteSet(location.get(), kName, empty) ||
            !AsyncSavePrefs(prefs, kName, Handle<PropertySet>(), false)) {
            std::fprintf(stderr, "asyncsaveprefs bench: no preferences file in %s\n", folder.c_str());
            std::exit(1);
        }
        PendingPrefsSaves::WaitForAll();
    }
    ~Setup() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    std::string folder;
    Ptr<ResourceConcreteLocation> location;
    PropertySet prefs;
};

Setup& PrefsSetup() {
    static Setup setup;
    return setup;
}

// Before each timed pass: the workers of the last write go idle, as they
// are when a save is asked for, whichever pass comes next.
void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

// What the baseline keeps alive past its timing.
struct Direct {
    Ptr<DataStream> mpDestination;
    Ptr<DataStream> mpBytes;
};

void DirectSteps(Setup& s, Direct& out) {
    const Symbol file(kName);
    const Ptr<ResourceConcreteLocation> location = ResourceFindConcreteLocation(file);
    PropertySet snapshot;
    snapshot.CopyFrom(s.prefs, false, false, nullptr, true, false);
    out.mpDestination =
        ResourceConcreteLocation::OpenResource(location.get(), String(kName), kResourceStreamWrite);
    MetaStream stream;
    bool compress = false;
    const ResourceAddress address = out.mpDestination->GetResourceAddress();
    stream.BeginWrite(&address, &compress);
    Meta::SerializeObject(&stream, &snapshot, GetMetaClassDescription<PropertySet>());
    stream.CloseAndDetachStream(out.mpBytes);
}

void BM_AsyncSavePrefs(benchmark::State& state) {
    Setup& s = PrefsSetup();
    for (auto _ : state) {
        Settle();
        benchclock::Timing timing;
        timing.Measure(
            [&] { benchmark::DoNotOptimize(AsyncSavePrefs(s.prefs, kName, Handle<PropertySet>(), false)); });
        state.SetIterationTime(timing.wall);
        PendingPrefsSaves::WaitForAll();
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_AsyncSavePrefs)->UseManualTime();

void BM_DirectMainThreadSteps(benchmark::State& state) {
    Setup& s = PrefsSetup();
    for (auto _ : state) {
        Direct kept;
        Settle();
        benchclock::Timing timing;
        timing.Measure([&] { DirectSteps(s, kept); });
        state.SetIterationTime(timing.wall);
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_DirectMainThreadSteps)->UseManualTime();

// Both, one of each in turn, so that other work on the machine slows both
// alike, the one that goes first changing every iteration; `ratio` is
// AsyncSavePrefs' main-thread time over the baseline's.
void BM_AsyncSavePrefsOverDirectSteps(benchmark::State& state) {
    Setup& s = PrefsSetup();
    benchclock::Timing async, direct;
    const auto asyncPass = [&] {
        Settle();
        async.Measure(
            [&] { benchmark::DoNotOptimize(AsyncSavePrefs(s.prefs, kName, Handle<PropertySet>(), false)); });
        PendingPrefsSaves::WaitForAll();
    };
    const auto directPass = [&] {
        Direct kept;
        Settle();
        direct.Measure([&] { DirectSteps(s, kept); });
    };
    bool asyncFirst = true;
    for (auto _ : state) {
        const double before = async.wall + direct.wall;
        if (asyncFirst) {
            asyncPass();
            directPass();
        } else {
            directPass();
            asyncPass();
        }
        asyncFirst = !asyncFirst;
        state.SetIterationTime(async.wall + direct.wall - before);
    }
    state.counters["ratio"] = direct.wall > 0 ? async.wall / direct.wall : 0.0;
    state.counters["async_us"] = async.wall * 1e6 / double(state.iterations());
    state.counters["direct_us"] = direct.wall * 1e6 / double(state.iterations());
}
BENCHMARK(BM_AsyncSavePrefsOverDirectSteps)->UseManualTime();

}  // namespace
}  // namespace asyncsaveprefs_bench
