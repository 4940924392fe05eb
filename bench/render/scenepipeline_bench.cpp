// The scene frame builder: RecordFrame of one scene of 1,000 test render
// objects, each recording one draw into Main_Opaque of its view (the
// simple path at Mid), against the same objects recording the same draws
// into one ready-made pass in a plain loop (goal: within 2x). The two
// alternate within every iteration, so a shared machine's load falls on
// both alike; the counter "ratio" is pipeline time over baseline time.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "benchclock.h"
#include "gameengine/app/tunables/tunables.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/render/gfx/effects/k7effectfeatures.h"
#include "gameengine/render/gfx/k7renderstateblock.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderdevice.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/gfx/rendertargets.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/render/pipeline/scenepasses.h"
#include "gameengine/render/pipeline/scenepipeline.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/cameras/cameralayer.h"
#include "gameengine/scene/world/scenes/scene.h"

namespace scenepipelinebench {



// Draw holds the work both sides share: the pipeline reaches it through Render and the baseline
// loop calls it directly, so the time between the two is what the frame builder adds around
// identical draws.
class DrawOnce : public RenderObjectInterface {
public:
    explicit DrawOnce(Scene* scene) : RenderObjectInterface(Ptr<Scene>(scene), eRenderCategory_Mesh, 0) {}
    void Draw(RenderPass* pass) {
        if (GFXDrawCall* d = pass->AddDrawCall()) d->SetSortKey(0, 0, 0);
    }
    void Render(RenderObjectViewList* views, SceneRenderContext*) override {
        // A view without a Main_Opaque pass is skipped, so the object adds one draw for each view
        // that has the pass.
        for (int32_t i = 0; i < views->mCount; ++i)
            if (RenderView* v = views->GetView(i))
                if (RenderPass* p = v->GetPass(eScenePass_Main_Opaque)) Draw(p);
    }
};

void BM_RenderSceneFrameVsPlainLoop(benchmark::State& state) {
    Memory::InitializeAllocators();
    // The library may call this function several times in one process, for each argument and while
    // it settles the iteration count, so set-up that outlives a run is checked first.
    if (!AreEffectFeaturesInitialized()) InitializeEffectFeatures();
    K7RenderStateBlock::InitializeFieldTable();
    K7SamplerStateBlock::InitializeFieldTable();
    RenderConfig::Initialize();
    RenderDevice::SetBackBufferSize(1280, 720, 0.0f);
    Tunables::gAntialiasType.mValue = EnumRenderAntialiasType(0);
    RenderConfig::SetQualityLevel(1);
    RenderConfig::SetFeatureEnabled(RenderConfig::FindFeature(Symbol("finalresolve")), false);

    Ptr<Scene> scene(new Scene());
    Scene::GetSceneList().AddTail(scene.get());
    Camera camera;
    // The layer gets the address of a local camera, so the layers have to be deleted before this
    // function returns.
    SceneCameras::PushCameraLayer(scene.get(), String("bench"), nullptr)->SetCamera(&camera);
    std::vector<std::unique_ptr<DrawOnce>> objects;
    for (int64_t i = 0; i < state.range(0); ++i)
        objects.push_back(std::make_unique<DrawOnce>(scene.get()));

    LinearHeap heap(0x100000);
    benchclock::Timing pipeline, baseline;
    // Both sides take numbers from this one counter: the pipeline gets 2, 4, 6 and the baseline 3,
    // 5, 7, so neither repeats the other's frame number.
    uint32_t frame = 2;
    for (auto _ : state) {
        pipeline.Measure([&] {
            RenderFrameViews views(&heap, frame++, nullptr, nullptr);
            ScenePipeline::RecordFrame(&views, false);
            benchmark::DoNotOptimize(views.GetViews().mCount);
            views.Release();
        });
        // The views were built on this heap, so it is reset only after their Release, and outside
        // the timing. The baseline then starts from a reset heap too.
        heap.Reset();
        baseline.Measure([&] {
            RenderFrameViews views(&heap, frame++, nullptr, nullptr);
            RenderSceneData* record = views.AddEmptyScene();
            RenderView* view = views.AddView(record, RenderViewParams());
            RenderPassParams p;
            p.mbBackBuffer = 1;
            RenderPass* pass = view->AddPass(p, nullptr);
            for (auto& o : objects)
                o->Draw(pass);
            benchmark::DoNotOptimize(pass->mDrawCount);
            views.Release();
        });
        heap.Reset();
    }
    // The Timing sums seconds over all iterations: 0.5 s over 1,000 iterations gives 500
    // microseconds a frame.
    state.counters["pipeline_us"] = pipeline.cpu * 1e6 / double(state.iterations());
    state.counters["baseline_us"] = baseline.cpu * 1e6 / double(state.iterations());
    state.counters["ratio"] = baseline.cpu > 0 ? pipeline.cpu / baseline.cpu : 0.0;

    // The objects were built with the scene, so they go first, while it is still listed and its
    // camera layers exist.
    objects.clear();
    Scene::GetSceneList().Remove(scene.get());
    SceneCameras::DeleteCameraLayers(scene.get());
    SceneCameras::Shutdown();
    RenderConfig::Shutdown();
    RenderTargets::Shutdown();
}
// With argument 0 there are no objects, which leaves the fixed cost of an empty frame on both
// sides.
BENCHMARK(BM_RenderSceneFrameVsPlainLoop)->Arg(1000)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace scenepipelinebench
