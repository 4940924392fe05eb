// A dialog preload from its start node reads only the dialog's package:
// PreloadDialogCommon over a package whose start node lists 2,000
// resources (one every 0.02 s of dialog time), window 10 s, against
// queueing, in the same run, exactly the 501 resources whose times lie in
// the window straight through AsyncLoadManager::QueueHandle (their handles
// made from their names, as the preload makes them from the package's). The resources are not
// in any location: after the first pass each queue ends at the handle's
// failed-load mark, the same work on both sides. Goal: within 1.2x. A
// second case preloads the same package for a dialog of 2,000 nodes: the
// cost does not grow with the graph (ratio to the small graph about 1).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "benchclock.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/dialog/graph/dlg.h"
#include "gameengine/dialog/nodes/conversation/dlgnodeexchange.h"
#include "gameengine/dialog/nodes/dlgnodes.h"
#include "gameengine/dialog/scriptapi/dlgpreload.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/resource/loading/asyncloadmanager.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/resource/loading/preloadpackage.h"
#include "gameengine/resource/tree/resourcelocation.h"

namespace dlgpreload_bench {

constexpr int32_t kResources = 2000;
constexpr float kSpacing = 0.02f;
constexpr float kWindow = 10.0f;
constexpr int32_t kBigGraphNodes = 2000;

using PreloadPackage::RuntimeDataDialog;

std::string ResourceName(int32_t i) { return "dlgpreload_bench_" + std::to_string(i) + ".prop"; }

// One dialog with its start node (and `extra` more nodes) whose package is
// in memory.
struct Dialog {
    Dialog(const char* name, int32_t extra) {
        dlg = new Dlg();
        dlg->mName = name;
        DlgObjID::FromName(dlg->mDlgObjID, String(name));
        const Symbol record(name);
        HandleObjectTable::AddCacheObject(handle, dlg, GetMetaClassDescription<Dlg>(), true, &record);
        start = AddNode<DlgNodeStart>("start");
        for (int32_t i = 0; i < extra; ++i)
            AddNode<DlgNodeText>(("text " + std::to_string(i)).c_str());

        RuntimeDataDialog::DlgObjIdAndResourceVector vector;
        vector.mID = start->mDlgObjID;
        const uint64_t type = GetMetaClassDescription<PropertySet>()->GetCleanTypeSymbol().GetCRC();
        for (int32_t i = 0; i < kResources; ++i) {
            RuntimeDataDialog::DialogResourceInfo info;
            info.mResourceKey.mResourceName = Symbol(ResourceName(i).c_str());
            info.mResourceKey.mMetaClassDescriptionCrc = type;
            info.mResourceSeenTimes.mfEarliest = float(i) * kSpacing;
            info.mResourceSeenTimes.mfLatest = float(i) * kSpacing + 1.0f;
            vector.mVector.PushBack(info);
        }
        package.mDialogResourceVectors.PushBack(vector);
        const Symbol packageName(PreloadPackage::GetRuntimeDataDialogName(String(name), false).c_str());
        HandleObjectTable::AddCacheObject(packageHandle, &package, GetMetaClassDescription<RuntimeDataDialog>(),
                                          false, &packageName);
        dlg->mhPreload = packageHandle;
    }

    template <class T>
    T* AddNode(const char* name) {
        T* node = new T();
        node->mName = Symbol(name);
        DlgObjID::FromName(node->mDlgObjID, String(name));
        node->PostLoadFixup();
        dlg->AddNode(node);
        return node;
    }

    Dlg* dlg = nullptr;
    Handle<Dlg> handle;
    DlgNode* start = nullptr;
    RuntimeDataDialog package;
    Handle<RuntimeDataDialog> packageHandle;
};

struct Setup {
    Setup() {
        Memory::InitializeAllocators();
        Thread::InitMainThread();
        InitializeAddressInterning();
        ResourceCreateRootLocation();
        Meta::RegisterEngineTypes();
        HandleObjectTable::Initialize();
        HandleObjectInfo::CreateEmptyInfo();
        ObjCacheMgr::Initialize();
        AsyncLoadManager::Create();
        small = std::make_unique<Dialog>("dlgpreload_small.dlog", 0);
        big = std::make_unique<Dialog>("dlgpreload_big.dlog", kBigGraphNodes);
        for (int32_t i = 0; i < kResources; ++i)
            if (float(i) * kSpacing <= kWindow) inWindow.push_back(Symbol(ResourceName(i).c_str()));
    }

    std::unique_ptr<Dialog> small;
    std::unique_ptr<Dialog> big;
    std::vector<Symbol> inWindow;
};

Setup& GetSetup() {
    static Setup* setup = new Setup();
    return *setup;
}

DlgPreloadParams Params() {
    DlgPreloadParams params;
    params.mWindow = kWindow;
    return params;
}

void Preload(const Dialog& dialog) {
    // A start node served recently is not requested again.
    PreloadPackage::ClearSeenQueue();
    PreloadDialogCommon(dialog.handle, Symbol("start"), DlgObjID::GetNull(), Params());
}

// Lets the loads the passes queued finish (untimed).
void Drain() {
    for (int32_t i = 0; i < 100 && AsyncLoadManager::GetOutstanding() > 0; ++i)
        AsyncLoadManager::ServiceCompleted();
}

// Counters: microseconds per pass and the ratio preload / direct queueing.
void BM_DlgPreload_FromStartNodeVsQueueHandle(benchmark::State& state) {
    Setup& s = GetSetup();
    AsyncLoadRequest request;
    request.mPriority = -1;
    request.mDeadline = -1.0f;
    benchclock::Timing preload, direct;
    for (auto _ : state) {
        preload.Measure([&] { Preload(*s.small); });
        Drain();
        direct.Measure([&] {
            for (Symbol name : s.inWindow) {
                HandleBase handle;
                handle.SetObjectAddress(ResourceAddress(name), GetMetaClassDescription<PropertySet>());
                benchmark::DoNotOptimize(AsyncLoadManager::QueueHandle(handle, request));
            }
        });
        Drain();
    }
    const double n = double(state.iterations());
    state.counters["preload_us"] = 1e6 * preload.wall / n;
    state.counters["queue_handle_us"] = 1e6 * direct.wall / n;
    state.counters["preload_vs_queue"] = preload.wall / direct.wall;
    state.counters["resources_in_window"] = double(s.inWindow.size());
}

// Counters: microseconds per preload of each dialog and the ratio big / small.
void BM_DlgPreload_BigGraphVsSmallGraph(benchmark::State& state) {
    Setup& s = GetSetup();
    benchclock::Timing small, big;
    for (auto _ : state) {
        small.Measure([&] { Preload(*s.small); });
        Drain();
        big.Measure([&] { Preload(*s.big); });
        Drain();
    }
    const double n = double(state.iterations());
    state.counters["small_graph_us"] = 1e6 * small.wall / n;
    state.counters["big_graph_us"] = 1e6 * big.wall / n;
    state.counters["big_vs_small"] = big.wall / small.wall;
}

BENCHMARK(BM_DlgPreload_FromStartNodeVsQueueHandle)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DlgPreload_BigGraphVsSmallGraph)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace dlgpreload_bench
