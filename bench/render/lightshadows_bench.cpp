// Shadows of scene lights, each against a baseline in the same run:
// - the grid quads of a full 20 x 10 caster grid (FillShadowGridQuads, the
//   body of BuildShadowGridQuads) vs copying the same 800 vertices from a
//   ready array; goal at most 4x;
// - the main-thread part of a four-cascade light's build over 256 casters
//   (the caster records and their grid jobs queued behind the gate, the
//   cascade slices and their fitted, texel-snapped cameras and map
//   matrices), the gate then released and the jobs drained, vs creating
//   and queueing 256 empty generic jobs behind a gate and draining them;
//   goal at most 3x.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "gameengine/core/jobcounter.h"
#include "gameengine/core/jobscheduler.h"
#include "gameengine/core/jobtrigger.h"
#include "gameengine/core/linearheap.h"
#include "gameengine/core/memory.h"
#include "gameengine/core/thread.h"
#include "gameengine/render/gfx/k7renderstateblock.h"
#include "gameengine/render/lighting/shadows/lightshadowpasses.h"
#include "gameengine/render/lighting/shadows/shadowcamerafit.h"
#include "gameengine/render/lighting/shadows/shadowtilegrid.h"
#include "gameengine/scene/camera.h"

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

struct CasterField {
    std::vector<Vector3> centres;
    CasterField() {
        for (int32_t i = 0; i < kCasters; ++i)
            centres.emplace_back(float(i % 16) * 3.0f - 24.0f, 0.5f, float(i / 16) * 3.0f + 4.0f);
    }
};

void BM_LightShadowBuildFourCascades256Casters(benchmark::State& state) {
    EnsureEngine();
    const CasterField field;
    Camera view;
    ViewCamera(view);
    LinearHeap heap(0x200000);
    const Vector3 direction(0.3f, -0.8f, 0.52f);
    for (auto _ : state) {
        heap.Reset();
        auto* frame = heap.New<LightShadowFrame>();
        JobHandleBase gate = LightShadowJobs::CreateGate();
        Vector3 boxMin(1e30f, 1e30f, 1e30f), boxMax(-1e30f, -1e30f, -1e30f);
        for (int32_t i = 0; i < kCasters; ++i) {
            auto* record = heap.New<LightShadowCasterRecord>();
            record->mCentre = field.centres[size_t(i)];
            for (int32_t k = 0; k < 8; ++k) {
                const Vector3 c = record->mCentre + Vector3((k & 1) ? 0.5f : -0.5f, (k & 2) ? 0.5f : -0.5f,
                                                            (k & 4) ? 0.5f : -0.5f);
                record->mCorners[k] = c;
                boxMin = Vector3(std::min(boxMin.x, c.x), std::min(boxMin.y, c.y), std::min(boxMin.z, c.z));
                boxMax = Vector3(std::max(boxMax.x, c.x), std::max(boxMax.y, c.y), std::max(boxMax.z, c.z));
            }
            record->mpFrame = frame;
            LightShadowJobs::QueueShadowGridJob(gate, record);  // no grid: the job only counts down
        }
        const Vector3 centre = (boxMin + boxMax) * 0.5f;
        const Vector3 eye = centre - direction * 100.0f;
        float start[LightShadowCascades::kMaxCascades + 1], end[LightShadowCascades::kMaxCascades + 1];
        const int32_t n = LightShadowCascades::ComputeSlices(4, view.GetNearClip(), view.GetFarClip(), 100.0f,
                                                             start, end);
        for (int32_t i = n - 1; i >= 0; --i) {
            Camera* camera = heap.New<Camera>();
            if (!ShadowCameraFit::FitCascadeShadowCamera(*camera, view, 4096.0f, eye, centre, boxMin, boxMax,
                                                         start[i], end[i]))
                continue;
            auto* pass = heap.New<LightShadowPass>();
            LightShadowSetup::SetShadowPassMatrix(*pass, 0.01f, *camera, 4096.0f, ShadowCameraFit::kBorderTexels);
            LightShadowSetup::SetShadowApplyState(pass->mState);
            frame->mShadowMaps.Append(pass);
        }
        LightShadowJobs::ReleaseGate(gate);
        frame->mCounter.WaitAll();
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
