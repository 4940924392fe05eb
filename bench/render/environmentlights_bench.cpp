// The environment lights' hot paths, each against its plain baseline in the
// same run:
// - ShadowAtlasSlot::Allocate of one-cell and quarter blocks on a
//   fragmented 32-page cache, against a loop testing the same block
//   patterns against 32 masks (goal: at most 3x);
// - LightClusteringJob::Run with 256 small lights at 1920 x 1080, against
//   every light tested on every cluster by the same sphere test (goal: at
//   most 0.2x);
// - ObjectLightSelection::Update, unchanged, among 64 lights, against the
//   same gathering into a std::vector and std::sort (goal: at most 1x);
// - 1,000 sub-threshold "EnvLight - Local Position" changes on a light
//   watched by 64 selections, against 1,000 real moves (goal: at most 0.1x).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/gfx/k7gfxbufferpool.h"
#include "gameengine/render/lighting/environmentlight.h"
#include "gameengine/render/lighting/lightclustering.h"
#include "gameengine/render/lighting/lightclusteringjob.h"
#include "gameengine/render/lighting/lightmanager.h"
#include "gameengine/render/lighting/objectlightselection.h"
#include "gameengine/render/lighting/shadows/shadowatlas.h"
#include "gameengine/render/gfx/renderframe.h"

namespace environmentlightsbench {

// ---- the shadow cache ------------------------------------------------------------

ShadowAtlasDesc Desc() {
    // UpdateShadowAtlas gets these same settings both times, and the count of 32 must agree with
    // the 32 masks that the plain baseline copies and scans.
    ShadowAtlasDesc d;
    d.mFormat = eShadowAtlasFormat_R16;
    d.mSize = 1024;
    d.mCount = 32;
    d.mbEnabled = 1;
    return d;
}

// Every page but the last with one cell left in its bottom row, then a
// steady stream of requests that each take and give back a block.
struct FragmentedAtlas {
    // Holding the slots by pointer keeps each one at a fixed address while the vector grows.
    std::vector<std::unique_ptr<ShadowAtlasSlot>> fill;
    FragmentedAtlas() {
        // The atlas state is global, so whatever an earlier benchmark left is dropped before the
        // fill begins.
        DestroyShadowAtlas();
        UpdateShadowAtlas(nullptr, nullptr, Desc());
        // That is 465 one-cell requests against 32 pages of 16 cells, 512 in all, so 47 cells stay
        // free if every request succeeds.
        for (uint32_t i = 0; i < 31 * 15; ++i) {
            fill.push_back(std::make_unique<ShadowAtlasSlot>());
            fill.back()->Allocate(2);
        }
        UpdateShadowAtlas(nullptr, nullptr, Desc());  // the fill is old but not evicted: room remains
    }
    ~FragmentedAtlas() {
        // The slots go first, while the atlas they were allocated from still exists.
        fill.clear();
        DestroyShadowAtlas();
    }
};

void BM_ShadowAtlasAllocate(benchmark::State& state) {
    FragmentedAtlas atlas;
    ShadowAtlasSlot a, b;
    // Both blocks are held at once, so the second request has to search around the first.
    // Releasing both at the end of the pass gives the next one the same occupancy to search.
    for (auto _ : state) {
        benchmark::DoNotOptimize(a.Allocate(2));
        benchmark::DoNotOptimize(b.Allocate(1));
        a.Release();
        b.Release();
    }
}
BENCHMARK(BM_ShadowAtlasAllocate);

void BM_ShadowAtlasPlainMasks(benchmark::State& state) {
    FragmentedAtlas atlas;
    uint16_t masks[32];
    // The baseline works on its own copy of the masks, so setting and clearing bits here leaves
    // the shared atlas as it was.
    std::copy(GetShadowAtlasState().mAtlas.mLayerMasks, GetShadowAtlasState().mAtlas.mLayerMasks + 32, masks);
    // First fit by page, then row, then column. A hit is marked as taken at once and returned as
    // page * 16 plus the bit of the block's first cell; -1 means that no page has room.
    auto find = [&](uint32_t level) -> int32_t {
        static const uint16_t kPatterns[3] = {0xFFFF, 0x0033, 0x0001};
        // A page is 4 x 4 cells, split into n blocks a side of b cells each. Level 1 gives n = 2
        // and b = 2, so its blocks start at bits 0, 2, 8 and 10.
        const uint32_t n = 1u << level, b = 4u >> level;
        for (uint32_t p = 0; p < 32; ++p)
            for (uint32_t j = 0; j < n; ++j)
                for (uint32_t k = 0; k < n; ++k) {
                    // Four bits make a row, so for level 1 with j = 1 and k = 1 the pattern 0x0033
                    // moves up by 10 to 0xCC00, the last quarter of the page.
                    const uint16_t shifted = uint16_t(kPatterns[level] << (j * b * 4 + k * b));
                    if (!(masks[p] & shifted)) {
                        masks[p] |= shifted;
                        return int32_t(p * 16 + j * b * 4 + k * b);
                    }
                }
        return -1;
    };
    for (auto _ : state) {
        const int32_t x = find(2), y = find(1);
        benchmark::DoNotOptimize(x);
        benchmark::DoNotOptimize(y);
        // The result is split back into page and bit to undo the marking: y = 42 is page 2, bit
        // 10, and clears 0xCC00 there. A result of -1 marked nothing and must not be used as an
        // index.
        if (x >= 0) masks[x / 16] &= uint16_t(~(1u << (x % 16)));
        if (y >= 0) masks[y / 16] &= uint16_t(~(0x0033u << (y % 16)));
    }
}
BENCHMARK(BM_ShadowAtlasPlainMasks);

// ---- clustering -------------------------------------------------------------------

LightViewRecord View() {
    LightViewRecord v;
    // The eye sits at the origin and looks along -z, which is why SmallLights puts its lights at
    // negative z.
    MatrixLookAtRH(v.mView, Vector3(0, 0, 0), Vector3(0, 0, -1), Vector3(0, 1, 0));
    const float fov = 1.0471976f;
    v.mAspect = 1920.0f / 1080.0f;
    MatrixPerspectiveFovRH(v.mProjection, fov, v.mAspect, 0.1f, 200.0f);
    v.mNearClip = 0.1f;
    v.mFarClip = 200.0f;
    v.mWidth = 1920;
    v.mHeight = 1080;
    // Taken from the same angle as the projection, 60 degrees, so the two must change together;
    // the tangent is about 0.577.
    v.mTanHalfFovY = std::tan(fov * 0.5f);
    return v;
}

std::vector<ClusterLight> SmallLights() {
    // A fixed seed gives both clustering benchmarks the same lights.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<ClusterLight> lights(256);
    for (ClusterLight& l : lights) {
        // Depths run from 10 to 130. The sideways offsets grow with depth, up to 0.9 and 0.5 of
        // it, and so stay inside the view's half extents of about 1.03 and 0.58 of the depth.
        const float depth = 10.0f + (u(random) + 1.0f) * 60.0f;
        l.mDesc.mType = eLightEnvType_Point;
        l.mDesc.mPosition = Vector3(u(random) * depth * 0.9f, u(random) * depth * 0.5f, -depth);
        l.mDesc.mRadius = 1.0f + (u(random) + 1.0f);
        l.mViewMask = 1;
    }
    return lights;
}

void BM_LightClusteringJobRun(benchmark::State& state) {
    const std::vector<ClusterLight> lights = SmallLights();
    std::vector<uint32_t> out(ComputeLightClusterConstants(1920, 1080, 0.1f, 100.0f, false).GridElements());
    auto job = std::make_unique<LightClusteringJob>();
    // Setup stays outside the loop so that only Run is timed. The job is handed pointers to the
    // lights and the output, so both vectors are kept alive and unresized through the loop.
    job->Setup(View(), 0, lights.data(), 256, out.data());
    for (auto _ : state) {
        job->Run();
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_LightClusteringJobRun)->Unit(benchmark::kMillisecond);

void BM_LightClusteringEveryCluster(benchmark::State& state) {
    const std::vector<ClusterLight> lights = SmallLights();
    std::vector<uint32_t> out(ComputeLightClusterConstants(1920, 1080, 0.1f, 100.0f, false).GridElements());
    auto job = std::make_unique<LightClusteringJob>();
    // Setup is called only for the grid size, slice and tangent values read below; this job is
    // never run.
    job->Setup(View(), 0, lights.data(), 256, out.data());
    const uint32_t W = job->mGridWidth, H = job->mGridHeight;
    // Sixteen slices need 17 boundaries, held as fractions of the far distance. The inner ones
    // invert slice = log2(fraction) * scale + bias, so the slices get thicker with depth.
    float b[17];
    b[0] = job->mNearClip / job->mFarClip;
    for (int i = 1; i < 16; ++i) b[i] = std::exp2((float(i) - job->mSliceBias) / job->mSliceScale);
    b[16] = 1.0f;
    std::vector<Vector3> views(256);
    // View-space positions are worked out once, outside the timing, leaving the loop with the
    // clearing and the cluster tests.
    for (uint32_t i = 0; i < 256; ++i) views[i] = lights[i].mDesc.mPosition * job->mView.mView;
    for (auto _ : state) {
        // Bits are only ever set below, so without this a pass would keep the bits of the one
        // before.
        std::fill(out.begin(), out.end(), 0u);
        for (uint32_t i = 0; i < 256; ++i) {
            const Vector3 p = views[i];
            const float r = lights[i].mDesc.mRadius;
            for (uint32_t k = 0; k < 16; ++k)
                for (uint32_t y = 0; y < H; ++y)
                    for (uint32_t x = 0; x < W; ++x) {
                        const float fn = b[k], ff = b[k + 1];
                        // The factor 64 is twice a 32-pixel tile, because the range from -1 to 1
                        // is two units wide: column 30 starts at 0 and column 60 at +1. Rows count
                        // down from the top, hence the reversed sign.
                        const float top = (1.0f - float(y) * 64.0f / 1080.0f) * job->mTanY;
                        const float bottom = (1.0f - float(y + 1) * 64.0f / 1080.0f) * job->mTanY;
                        const float left = (float(x) * 64.0f / 1920.0f - 1.0f) * job->mTanX;
                        const float right = (float(x + 1) * 64.0f / 1920.0f - 1.0f) * job->mTanX;
                        // A cluster widens in proportion to its depth, so the same edges are
                        // scaled by the near and the far fraction of the slice.
                        const float xs[2][2] = {{left * fn, right * fn}, {left * ff, right * ff}};
                        const float ys[2][2] = {{bottom * fn, top * fn}, {bottom * ff, top * ff}};
                        const float zs[2] = {-job->mFarClip * fn, -job->mFarClip * ff};
                        // The midpoint of two opposite corners, near top left and far bottom
                        // right.
                        const Vector3 centre = (Vector3(xs[0][0], ys[0][1], zs[0]) + Vector3(xs[1][1], ys[1][0], zs[1])) * 0.5f;
                        const Vector3 n = (centre - p).Normalized();
                        float best = 3.4e38f;
                        for (int f = 0; f < 2; ++f) {
                            // On each of the two faces this picks the corner that lies least far
                            // along n, so two dot products stand in for eight. If even that corner
                            // is r or more away from the light along n, the sphere cannot reach
                            // the cluster.
                            const float cx = n.x * xs[f][0] < n.x * xs[f][1] ? xs[f][0] : xs[f][1];
                            const float cy = n.y * ys[f][0] < n.y * ys[f][1] ? ys[f][0] : ys[f][1];
                            best = std::min(best, Dot(Vector3(cx, cy, zs[f]) - p, n));
                        }
                        // Each cluster has eight 32-bit words, one bit per light, ordered by
                        // slice, row and column. Light 70 is bit 6 of word 2.
                        if (best < r) out[((k * H + y) * W + x) * 8 + i / 32] |= 1u << (i % 32);
                    }
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_LightClusteringEveryCluster)->Unit(benchmark::kMillisecond);

// ---- object light selection ----------------------------------------------------------

struct SelectionScene {
    // An 8 x 8 grid of lights one unit apart, with x and z from -4 to 3. The scene keeps a pointer
    // into this vector, so it must not be resized afterwards.
    std::vector<LightSceneEntry> entries{std::vector<LightSceneEntry>(64)};
    LightSceneLights scene;
    SelectionScene() {
        for (uint32_t i = 0; i < 64; ++i) {
            LightSceneEntry& e = entries[i];
            e.mDesc.mType = eLightEnvType_Point;
            e.mDesc.mPosition = Vector3(float(i % 8) - 4.0f, 0.0f, float(i / 8) - 4.0f);
            e.mDesc.mRadius = 3.0f;
            // The multiplication wraps at 32 bits and scatters the importances repeatably: lights
            // 0, 1 and 2 get 0, 40503 and 15470. The chain is therefore not already in sorted
            // order.
            e.mImportance = (i * 2654435761u) >> 16;
            // The lights form one chain by index, ended by -1 at light 63.
            e.mNext[0] = i + 1 < 64 ? int32_t(i + 1) : -1;
        }
        scene.mpEntries = entries.data();
        scene.mEntryCount = 64;
        scene.mGroups[0].mFirst[eLightEnvMobility_Moveable] = 0;
        scene.mGroups[0].mTotal = 64;
        scene.mLightGroupCount = 1;
    }
};

void BM_ObjectLightSelectionUpdate(benchmark::State& state) {
    SelectionScene s;
    ObjectLightInfo info;
    info.mRadius = 1.0f;
    ObjectLightSelection selection;
    selection.Attach(nullptr, &info, 0);
    LinearHeap heap(0x10000);
    K7GFXBufferPoolContext pool;
    RenderFrame frame(&heap, &pool, 1, 0);
    // The first update does the initial selection outside the timing, so the loop measures updates
    // where nothing has changed.
    selection.Update(s.scene, &frame, &info);
    for (auto _ : state) benchmark::DoNotOptimize(selection.Update(s.scene, &frame, &info));
    // Released here while the pool and the frame still exist; the selection is declared before
    // them and so is destroyed after them.
    ObjectLightSelection::ReleaseParameterBuffer(selection);
}
BENCHMARK(BM_ObjectLightSelectionUpdate);

void BM_ObjectLightSelectionStdSort(benchmark::State& state) {
    SelectionScene s;
    const Vector3 centre;
    const float radius = 1.0f;
    for (auto _ : state) {
        // Made anew in each pass, so its allocations count towards the baseline.
        std::vector<std::pair<uint32_t, uint32_t>> candidates;
        // The -1 that ends the chain becomes 4294967295 as unsigned and fails the i < 64 test. The
        // literal 2 has to match the slot SelectionScene fills through eLightEnvMobility_Moveable.
        for (uint32_t i = uint32_t(s.scene.mGroups[0].mFirst[2]); i < 64; i = uint32_t(s.entries[i].mNext[0])) {
            const LightSceneEntry& e = s.entries[i];
            const float reach = radius + e.mDesc.mRadius;
            // Squared lengths avoid a square root, and exact contact counts. With a reach of 4
            // around the origin, the light at (-4, 0, 0) passes with 16 <= 16, and 47 of the 64
            // remain to be sorted.
            if ((centre - e.mDesc.mPosition).LengthSquared() <= reach * reach) candidates.emplace_back(e.mImportance, i);
        }
        std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        benchmark::DoNotOptimize(candidates.data());
    }
}
BENCHMARK(BM_ObjectLightSelectionStdSort);

// ---- local position changes -------------------------------------------------------------

// A light in a manager watched by 64 selections; each iteration runs 1,000
// calls of the key's callback with the given step.
void RunLocalPositionChanges(benchmark::State& state, float step) {
    LightManager manager(nullptr);
    LightManager::SetSelectionHandler(nullptr);
    std::vector<ObjectLightSelection> selections(64);
    ObjectLightInfo info;
    // The vector already has its final size, so the selections do not move once attached.
    for (ObjectLightSelection& s : selections) s.Attach(&manager, &info, 0);
    EnvironmentLight light;
    light.mpLightManager = &manager;
    light.mGroups.mFlags.mFlags = 1;
    light.mRadius = 1.0f;
    manager.AddEnvironmentLight(&light);
    // Kept across passes, so the moving light carries on from its last position instead of
    // starting over.
    float x = 0.0f;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            x += step;
            // A zero step leaves x alone and switches between 0 and 0.00005 instead, so the
            // argument differs from call to call while the light barely moves.
            light.SetLocalPosition(Vector3(step > 0.0f ? x : 0.00005f * float(i & 1), 0.0f, 0.0f));
        }
        benchmark::DoNotOptimize(light.mWorldTransform);
    }
    // Taken apart while the manager is still alive: the light leaves it and drops its pointer
    // before its own destructor runs, then the selections detach.
    manager.RemoveEnvironmentLight(&light);
    light.mpLightManager = nullptr;
    for (ObjectLightSelection& s : selections) s.Detach(&manager);
}

void BM_EnvLightSubThresholdMoves(benchmark::State& state) { RunLocalPositionChanges(state, 0.0f); }
BENCHMARK(BM_EnvLightSubThresholdMoves);
// A step of 0.01 is 200 times the jitter used for the sub-threshold case.
void BM_EnvLightRealMoves(benchmark::State& state) { RunLocalPositionChanges(state, 0.01f); }
BENCHMARK(BM_EnvLightRealMoves);

}  // namespace environmentlightsbench
