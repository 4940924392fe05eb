// The mesh render object's per-frame draw-data call: BuildRenderData over
// 1,000 prepared objects (the early return) against the two configuration
// reads it is made of (the render quality level and the lighting mode),
// made 1,000 times.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/render/gfx/k7effectparametertable.h"
#include "gameengine/render/gfx/k7gfxresource.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/renderobjects/rendermesh.h"

namespace rendermeshbench {

constexpr int kObjects = 1000;

struct Objects {
    Objects() {
        Memory::InitializeAllocators();
        ::Thread::InitMainThread();
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
        K7GFXResourceManager::Initialize();
        DeclareParameterBuffers();
        mObjects.reserve(kObjects);
        for (int i = 0; i < kObjects; ++i) {
            mObjects.emplace_back(new RenderObject_Mesh(Ptr<Scene>()));
            mObjects.back()->BuildRenderData(nullptr);
        }
    }
    std::vector<std::unique_ptr<RenderObject_Mesh>> mObjects;
};

Objects& TheObjects() {
    static Objects* objects = new Objects();
    return *objects;
}

// The lighting mode is a constant of this engine; read through a volatile so
// that the loop keeps both reads.
volatile int32_t gLightingMode = 1;

void BM_ConfigurationReads(benchmark::State& state) {
    TheObjects();
    for (auto _ : state) {
        int32_t sum = 0;
        for (int i = 0; i < kObjects; ++i)
            sum += RenderConfig::GetQualityLevel() + gLightingMode;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_ConfigurationReads);

void BM_BuildRenderDataPrepared(benchmark::State& state) {
    Objects& objects = TheObjects();
    for (auto _ : state) {
        int32_t built = 0;
        for (const auto& object : objects.mObjects)
            built += object->BuildRenderData(nullptr);
        benchmark::DoNotOptimize(built);
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_BuildRenderDataPrepared);

}  // namespace rendermeshbench
