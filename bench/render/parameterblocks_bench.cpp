// Constant-block filler benchmarks, each against its plain baseline in the
// same run: the bone rows of 128 bones against a memcpy of each bone's 48
// bytes of its skeleton matrix through the same index list; the camera
// block against the same matrix products and inverses with Matrix4 into a
// local array; the light-list walk over 256 point lights against a plain loop over the light
// array with the same squared-distance test.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "gameengine/core/math/matrix4.h"
#include "gameengine/render/gfx/k7effectparametertable.h"
#include "gameengine/render/materials/k7lightselection.h"
#include "gameengine/render/gfx/effects/k7parameterblocks.h"

namespace parameterblocksbench {

constexpr uint32_t kBones = 128;
constexpr uint32_t kLights = 256;

struct Bones {
    std::vector<Matrix4> matrices;
    std::vector<float> packed;  // 12 floats (48 bytes) per bone
    std::vector<int32_t> indices;
    Bones() : matrices(kBones), packed(kBones * 12), indices(kBones) {
        for (uint32_t i = 0; i < kBones; ++i) {
            MatrixRotationZ(matrices[i], 0.01f * float(i));
            matrices[i].m[3][0] = float(i);
            for (int k = 0; k < 12; ++k)
                packed[i * 12 + k] = float(i + k);
            indices[i] = int32_t((i * 37u) % kBones);
        }
    }
};

void BM_FillBoneMatrixRows(benchmark::State& state) {
    Bones b;
    alignas(64) Vector4 rows[kBones * 3];
    for (auto _ : state) {
        FillBoneMatrixRows(rows, b.matrices.data(), kBones, b.indices.data(), kBones);
        benchmark::DoNotOptimize(rows);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBones);
}
BENCHMARK(BM_FillBoneMatrixRows);

// The portable path, which processors without AVX-512F take.
void BM_FillBoneMatrixRowsPortable(benchmark::State& state) {
    SetBoneRowsWidePathAllowed(false);
    BM_FillBoneMatrixRows(state);
    SetBoneRowsWidePathAllowed(true);
}
BENCHMARK(BM_FillBoneMatrixRowsPortable);

// The goal's baseline: each listed bone's 48 bytes copied from its skeleton
// matrix, the same memory the filler reads, without the transposition.
void BM_BoneMemcpyBaseline(benchmark::State& state) {
    Bones b;
    alignas(64) float rows[kBones * 12];
    for (auto _ : state) {
        for (uint32_t i = 0; i < kBones; ++i)
            std::memcpy(rows + i * 12, b.matrices[size_t(b.indices[i])].m, 48);
        benchmark::DoNotOptimize(rows);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBones);
}
BENCHMARK(BM_BoneMemcpyBaseline);

// For reference: the same copies from rows already packed at 48 bytes a bone.
void BM_BoneMemcpyPackedBaseline(benchmark::State& state) {
    Bones b;
    alignas(64) float rows[kBones * 12];
    for (auto _ : state) {
        for (uint32_t i = 0; i < kBones; ++i)
            std::memcpy(rows + i * 12, b.packed.data() + size_t(b.indices[i]) * 12, 48);
        benchmark::DoNotOptimize(rows);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBones);
}
BENCHMARK(BM_BoneMemcpyPackedBaseline);

CameraRenderDesc SomeCamera() {
    CameraRenderDesc d;
    MatrixRotationY(d.mView, 0.3f);
    d.mView.m[3][2] = 5.0f;
    d.mProjection = Matrix4(1.5f, 0, 0, 0, 0, 2.0f, 0, 0, 0, 0, 1.001f, 1.0f, 0, 0, -0.1001f, 0);
    d.mPrevView = d.mView;
    d.mPrevProjection = d.mProjection;
    d.mJitter[0] = 0.5f;
    d.mJitter[1] = -0.5f;
    d.mTargetWidth = 1920;
    d.mTargetHeight = 1080;
    d.mViewport[2] = 1920;
    d.mViewport[3] = 1080;
    d.mSettings.mGameWidth = 1920;
    d.mSettings.mGameHeight = 1080;
    d.mSettings.mDecalVisibleDistance = 10.0f;
    return d;
}

void BM_FillBufferCameraParameters(benchmark::State& state) {
    const CameraRenderDesc d = SomeCamera();
    alignas(16) float block[192];
    for (auto _ : state) {
        FillBufferCameraParameters(block, d);
        benchmark::DoNotOptimize(block);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FillBufferCameraParameters);

// The filler's matrix work alone: the jittered projection, the products and
// the two inverses, stored into a local array.
void BM_CameraMatrixBaseline(benchmark::State& state) {
    const CameraRenderDesc d = SomeCamera();
    alignas(16) float block[192];
    for (auto _ : state) {
        Matrix4 jitter;
        MatrixTranslation(jitter, {d.mJitter[0] / 1920.0f, -d.mJitter[1] / 1080.0f, 0.0f});
        const Matrix4 projection = d.mProjection * jitter;
        const Matrix4 vp = d.mView * projection;
        const Matrix4 invV = d.mView.Inverse();
        const Matrix4 results[7] = {vp,          projection, d.mView, invV, vp.Inverse(),
                                    d.mPrevView * d.mPrevProjection, invV * d.mPrevView};
        std::memcpy(block, results, sizeof results);
        benchmark::DoNotOptimize(block);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CameraMatrixBaseline);

struct Lights {
    std::vector<LightSceneEntry> entries;
    LightSceneLights scene;
    std::vector<CollectedLight> out;
    Lights() : entries(kLights), out(kLights) {
        for (uint32_t i = 0; i < kLights; ++i) {
            LightSceneEntry& e = entries[i];
            e.mDesc.mPosition = {float(i % 16) * 4.0f, 0.0f, float(i / 16) * 4.0f};
            e.mDesc.mRadius = 3.0f;
            e.mLightGroup = 99;  // no particular group
            e.mImportance = i;
            e.mNext[0] = i + 1 < kLights ? int32_t(i + 1) : -1;
        }
        scene.mpEntries = entries.data();
        scene.mEntryCount = kLights;
        scene.mGroups[0].mFirst[2] = 0;
        scene.mGroups[0].mTotal = kLights;
        scene.mLightGroupCount = 1;
    }
};

void BM_CollectGroupLights(benchmark::State& state) {
    Lights l;
    const Vector3 centre{30.0f, 0.0f, 30.0f};
    for (auto _ : state) {
        uint32_t count = 0;
        CollectGroupLights(l.out.data(), count, l.scene, 0, 2, centre, 10.0f, false, 0);
        benchmark::DoNotOptimize(count);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kLights);
}
BENCHMARK(BM_CollectGroupLights);

void BM_LightLoopBaseline(benchmark::State& state) {
    Lights l;
    const Vector3 centre{30.0f, 0.0f, 30.0f};
    for (auto _ : state) {
        uint32_t count = 0;
        for (uint32_t i = 0; i < kLights; ++i) {
            const EnvLightDesc& d = l.entries[i].mDesc;
            const float reach = 10.0f + d.mRadius;
            if ((centre - d.mPosition).LengthSquared() <= reach * reach)
                l.out[count++] = {i, 1u, l.entries[i].mImportance};
        }
        benchmark::DoNotOptimize(count);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kLights);
}
BENCHMARK(BM_LightLoopBaseline);

}  // namespace parameterblocksbench
