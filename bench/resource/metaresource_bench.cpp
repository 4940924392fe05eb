// What a save costs its caller: the synchronous default save (serialize,
// finish, write and commit the file) against the asynchronous save, whose
// caller only serializes into memory and submits the job that finishes,
// copies and commits on a worker. Both write the same 1 MiB object to a file
// of a temporary folder.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/jobs/jobcallbacks.h"
#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/resource/tree/metaresource.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcelocation.h"

namespace {

// Both benchmarks save the same array under the same name through one shared set-up, so each save
// replaces the file left by the one before. The first times the whole save, while the second stops
// the clock once the job is submitted and waits for it untimed. At four bytes a float, the 262,144
// values give the 1 MiB.
constexpr int kFloats = 1 << 18;
constexpr char kName[] = "save.bin";

struct Setup {
    Setup() {
        Memory::InitializeAllocators();
        AsyncHeap::Create();
        Thread::InitMainThread();
        JobScheduler::Initialize();
        JobCallbackQueues::Initialize();
        InitializeAddressInterning();
        ResourceCreateRootLocation();
        Meta::RegisterEngineTypes();
        // mkdtemp fills in the X characters in place, so this must be a writable array. The folder
        // string keeps its own copy of the result.
        char pattern[] = "/tmp/qvsavebench-XXXXXX";
        folder = mkdtemp(pattern);
        // The temporary stream closes at the end of this statement, so the file exists before the
        // location is made and even the first save has something to replace.
        std::ofstream(folder + "/" + kName) << "old";
        location = ResourceConcreteLocation_Directory::CreateForPath(Symbol("<SaveBench>/"),
                                                                     String((folder + "/").c_str()), false);
        values.Resize(kFloats);
        // Quarter steps are exact in a float, up to 65535.75 for the last one.
        for (int i = 0; i < kFloats; ++i)
            values.PushBack(float(i) * 0.25f);
    }
    ~Setup() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    std::string folder;
    Ptr<ResourceConcreteLocation> location;
    DCArray<float> values;
};

Setup& SaveSetup() {
    static Setup setup;
    return setup;
}

void BM_Save_SynchronousDefaultSave(benchmark::State& state) {
    // This comes before the type lookup because the set-up registers the engine types.
    Setup& s = SaveSetup();
    MetaClassDescription* type = GetMetaClassDescription<DCArray<float>>();
    for (auto _ : state) {
        ObjectStorageRequest request(nullptr, ResourceAddress(Symbol(kName)), s.location);
        if (Meta::DefaultSave(&s.values, type, nullptr, &request) != eMetaOp_Succeed) {
            state.SkipWithError("the save failed");
            // SkipWithError does not leave the loop by itself, so the break is needed.
            break;
        }
    }
}
BENCHMARK(BM_Save_SynchronousDefaultSave)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Save_AsyncCallerCost(benchmark::State& state) {
    Setup& s = SaveSetup();
    MetaClassDescription* type = GetMetaClassDescription<DCArray<float>>();
    // Declared outside the loop so that the last job can still be asked for its result afterwards.
    JobCallbackRef slot;
    for (auto _ : state) {
        ObjectStorageRequest request(nullptr, ResourceAddress(Symbol(kName)), s.location);
        if (!Meta::SaveAsync(&s.values, type, nullptr, &request, &slot, nullptr)) {
            state.SkipWithError("the save failed");
            break;
        }
        // The worker's part is not the caller's cost.
        state.PauseTiming();
        // Waiting on every pass also keeps saves from overlapping: the next one starts only when
        // the file is no longer being written.
        JobCallbackQueues::Wait(slot, 0);
        state.ResumeTiming();
    }
    // The slot is tested first because it may be empty if no job was submitted. A result of 0
    // counts as success.
    if (slot && slot.Get()->GetHandle().GetResult() != 0) state.SkipWithError("the copy failed");
}
BENCHMARK(BM_Save_AsyncCallerCost)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
