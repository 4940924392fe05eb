// Shadows of scene lights, each against a baseline in the same run:
// - the grid quads of a full 20 x 10 caster grid (FillShadowGridQuads, the
//   body of BuildShadowGridQuads) vs copying the same 800 vertices from a
//   ready array; goal at most 4x;
// - BuildLightShadowPasses for a scene of one four-cascade light over 256
//   casters at quality level 0 (caster collection, the receiver grid, the
//   caster records and their grid jobs behind the gate, the cascade slices,
//   fitted cameras, map matrices, the maps' targets, views and passes), the
//   gate released and the grid jobs drained, vs creating and queueing 256
//   empty generic jobs behind a gate and draining them; goal at most 3x.
//   On 2 cores of the development machine: 4.3x (848 us against 195) while the
//   clip ordered its caps by the arc tangent and cleared its scratch; 3.7-4.0x
//   (about 500 us against 130) since. The rest is the grid jobs' clipping of
//   every receiver cell against the caster's shadow volume.
//   On 4 cores beside other builds (load 23 to 36), five rounds of 3
//   repetitions: 3.04x (median; 2.45 to 3.40) while every clipped cell took
//   the grid's lock, 3.03x (2.24 to 3.58) since a caster's job takes it once.
//   CPU per build (sampled): main thread 16 us caster collection, 24 the
//   receiver grid, 48 the caster records and their jobs, 3 the cascades'
//   slices, fits and matrices, 4 the maps' targets, views and passes; the
//   workers 316 us clipping, 50 shadow volumes, 105 (196 before) the extents
//   and their merge under the lock.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "gameengine/core/jobs/jobcounter.h"
#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/jobs/jobtrigger.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/render/gfx/k7renderstateblock.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/gfx/rendertargettable.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/render/lights/lightinstance.h"
#include "gameengine/render/lighting/shadows/lightshadowpasses.h"
#include "gameengine/render/lighting/shadows/shadowtilegrid.h"
#include "gameengine/render/pipeline/renderobjectinterface.h"
#include "gameengine/render/materials/k7materialinstance.h"
#include "gameengine/render/renderobjects/rendermesh.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/settings/scenerender.h"

namespace lightshadowsbench {

void EnsureEngine() {
    static const bool ready = [] {
        Thread::InitMainThread();
        Memory::InitializeAllocators();
        K7RenderStateBlock::InitializeFieldTable();
        if (!JobScheduler::IsInitialized()) JobScheduler::Initialize();
        return true;
    }();
    (void)ready;
}

void ViewCamera(Camera& camera) {
    camera.SetHFOV(60.0f);
    camera.SetAspectRatio(16.0f / 9.0f);
    camera.SetNearClip(1.0f);
    camera.SetFarClip(200.0f);
}

// ---- grid quads ---------------------------------------------------------------------

struct FullGrid {
    ShadowTileGrid frustum;
    std::vector<ShadowCasterCell> cells = std::vector<ShadowCasterCell>(200);
    ShadowCasterGrid grid;
    Camera camera;
    FullGrid() {
        frustum.mColumns = 20;
        frustum.mRows = 10;
        grid.mpFrustum = &frustum;
        grid.mpCells = cells.data();
        for (size_t i = 0; i < cells.size(); ++i) {
            ShadowCasterCell& c = cells[i];
            c.mMinX = c.mMinY = -1.0f + 0.001f * float(i % 7);
            c.mMaxX = c.mMaxY = 1.0f;
            c.mMinDepth = 2.0f + float(i % 13);
            c.mMaxDepth = 50.0f;
        }
        ViewCamera(camera);
    }
};

void BM_ShadowGridQuadsFullGrid(benchmark::State& state) {
    FullGrid g;
    std::vector<float> vertices(200 * 20);
    for (auto _ : state) {
        benchmark::DoNotOptimize(FillShadowGridQuads(g.grid, g.camera, 1.0f, 100.0f, vertices.data(), 200));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ShadowGridQuadsFullGrid);

void BM_ShadowGridQuadsCopyBaseline(benchmark::State& state) {
    FullGrid g;
    std::vector<float> ready(200 * 20);
    FillShadowGridQuads(g.grid, g.camera, 1.0f, 100.0f, ready.data(), 200);
    std::vector<float> vertices(ready.size());
    for (auto _ : state) {
        std::memcpy(vertices.data(), ready.data(), ready.size() * sizeof(float));
        benchmark::DoNotOptimize(vertices.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ShadowGridQuadsCopyBaseline);

// ---- the cascade build -----------------------------------------------------------------

constexpr int32_t kCasters = 256;

// A scene of 256 shadow-casting unit boxes in a 16 x 16 field in front of
// the view camera and one "Directional scene shadows" light of four
// cascades reaching 100.
struct CasterScene {
    Scene* scene = nullptr;
    LightInstance light;
    std::vector<std::unique_ptr<RenderObject_Mesh>> meshes;
    CasterScene() {
        scene = new Scene();
        light.type.mLightType = 9;
        light.turnedOn = true;
        light.shadowCascades = 4;
        light.shadowMaxDistance = 100.0f;
        light.shadowBias = 0.01f;
        SceneRender::RegisterLight(scene, &light);
        meshes.reserve(kCasters);
        for (int32_t i = 0; i < kCasters; ++i) {
            const Vector3 c(float(i % 16) * 3.0f - 24.0f, 0.5f, float(i / 16) * 3.0f + 4.0f);
            auto mesh = std::make_unique<RenderObject_Mesh>(Ptr<Scene>(scene));
            mesh->SetCategoryFlag(eRenderCategory_Visible, true);
            mesh->mBoundingBox.mMin = c - Vector3(0.5f, 0.5f, 0.5f);
            mesh->mBoundingBox.mMax = c + Vector3(0.5f, 0.5f, 0.5f);
            mesh->mBoundingSphere.mCenter = c;
            mesh->mBoundingSphere.mRadius = 0.87f;
            // Its draw data built (no model: no materials), then a material
            // that casts, which keeps the flag set while the data is current.
            mesh->BuildRenderData(nullptr);
            mesh->mMaterialInstances.emplace_back();
            mesh->mMaterialInstances.back().mFlags = eMaterialInstance_ShadowCast;
            mesh->mbCastShadows = true;
            meshes.push_back(std::move(mesh));
        }
    }
    ~CasterScene() {
        meshes.clear();
        SceneRender::UnregisterLight(scene, &light);
        delete scene;
    }
};

void BM_LightShadowBuildFourCascades256Casters(benchmark::State& state) {
    EnsureEngine();
    CasterScene s;
    Camera view;
    ViewCamera(view);
    LinearHeap heap(0x400000);
    for (auto _ : state) {
        heap.Reset();
        auto* views = heap.New<RenderFrameViews>(&heap, 3u, nullptr, nullptr);
        auto* registry = heap.New<RenderTargetRegistry>(&heap);
        LightShadowBuildArgs args;
        args.mpScene = s.scene;
        args.mpView = views->AddView(views->AddEmptyScene(), RenderViewParams());
        args.mpRegistry = registry;
        args.mpHeap = &heap;
        args.mpCamera = &view;
        args.mQualityLevel = 0;
        auto* frame = heap.New<LightShadowFrame>();
        const bool made = LightShadowBuilder::BuildLightShadowPasses(*frame, args);
        frame->mCounter.WaitAll();
        benchmark::DoNotOptimize(made);
        benchmark::DoNotOptimize(frame->mShadowMaps.mCount);
    }
}
BENCHMARK(BM_LightShadowBuildFourCascades256Casters);

void BM_LightShadowBuildEmptyJobsBaseline(benchmark::State& state) {
    EnsureEngine();
    for (auto _ : state) {
        JobCounter counter;
        JobHandleBase gate = JobTrigger<void*>::Create(nullptr);
        for (int32_t i = 0; i < kCasters; ++i) {
            counter.Increment();
            JobHandleBase job = JobScheduler::CreateGenericJobAfterCancelOnFailure(
                [](void* user) { static_cast<JobCounter*>(user)->Decrement(true); }, &counter, eJobQueue_Default,
                JobPriority::Now(), 0, gate);
            job.Clear();
        }
        JobTrigger<void*>::Trigger(gate);
        counter.WaitAll();
    }
}
BENCHMARK(BM_LightShadowBuildEmptyJobsBaseline);

}  // namespace lightshadowsbench
