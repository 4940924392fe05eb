// The light scene's per-frame work, each against its plain baseline in the
// same run:
// - LightManager::FillLightScene for 2000 render objects (shadow-casting
//   meshes) and 64 lights (key, ambient and local) on the frame heap, at
//   Mid and at High (where the casters also carry their matrix keys),
//   against the same gathering with one heap allocation per record
//   (std::vector of std::unique_ptr; goal: at most 1.0x);
// - the light-environment blocks of 20 groups x 4 entries in one buffer,
//   against the same fills into one heap block per group (goal: at most 1.0x);
// - 10,000 reservations of 8 shadow instances, against appending the same
//   words to a std::vector (goal: at most 2.0x).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/renderobjects/rendermesh.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/settings/scenerender.h"
#include "gameengine/render/gfx/k7gfxbufferpool.h"
#include "gameengine/render/gfx/k7gfxresource.h"
#include "gameengine/render/lighting/environmentlight.h"
#include "gameengine/render/lighting/lightmanager.h"
#include "gameengine/render/lighting/lightscene.h"
#include "gameengine/render/gfx/effects/k7lightblocks.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/pipeline/environmenttile.h"

namespace lightscenebench {

constexpr uint32_t kOn = EnvironmentLight::eFlag_Enabled | EnvironmentLight::eFlag_TileVisible |
                         EnvironmentLight::eFlag_GroupEnabled | EnvironmentLight::eFlag_LODMask;

// A manager of no scene with 64 lights: 4 key lights, 4 ambient ones and
// 56 moveable point lights over the 8 light groups, and 3 tiles.
struct LitManager {
    LightManager manager{nullptr};
    EnvironmentTile tiles[3];
    std::vector<std::unique_ptr<EnvironmentLight>> lights;
    LitManager() {
        for (EnvironmentTile& t : tiles) manager.AddEnvironmentTile(&t);
        for (int i = 0; i < 64; ++i) {
            auto l = std::make_unique<EnvironmentLight>();
            l->mType = i < 4 ? eLightEnvType_DirectionalKey : i < 8 ? eLightEnvType_Ambient : eLightEnvType_Point;
            l->mMobility = i < 4 ? eLightEnvMobility_Stationary : eLightEnvMobility_Moveable;
            l->mGroups.mFlags.mFlags = 1u << (i % 8);
            l->mFlags = kOn;
            l->mColor = Color{1.0f, 0.5f, 0.25f, 1.0f};
            l->mIntensity = l->mIntensityDiffuse = 1.0f;
            if (i < 4) l->mpTile = &tiles[i % 3];
            l->mpLightManager = &manager;
            manager.AddEnvironmentLight(l.get());
            lights.push_back(std::move(l));
        }
    }
    ~LitManager() {
        lights.clear();
        for (EnvironmentTile& t : tiles) manager.RemoveEnvironmentTile(&t);
    }
};

constexpr int kObjects = 2000;

// A scene of 2000 shadow-casting meshes (unit boxes in a row) with the 64
// lights, seen by one view.
struct LitScene {
    Scene* scene = nullptr;
    std::unique_ptr<LitManager> lit;
    std::vector<std::unique_ptr<RenderObject_Mesh>> meshes;
    LightSceneView view;
    LitScene() {
        Memory::InitializeAllocators();
        ::Thread::InitMainThread();
        RenderConfig::Initialize();
        RenderConfig::SetShadowQuality(1);
        scene = new Scene();
        lit = std::make_unique<LitManager>();
        lit->manager.scene = scene;
        meshes.reserve(kObjects);
        for (int i = 0; i < kObjects; ++i) {
            auto mesh = std::make_unique<RenderObject_Mesh>(Ptr<Scene>(scene));
            mesh->mBoundingBox.mMin = Vector3(float(i) - 0.5f, 0.0f, -0.5f);
            mesh->mBoundingBox.mMax = Vector3(float(i) + 0.5f, 1.0f, 0.5f);
            mesh->mBoundingSphere.mCenter = Vector3(float(i), 0.5f, 0.0f);
            mesh->mBoundingSphere.mRadius = 0.87f;
            meshes.push_back(std::move(mesh));
        }
        view.mProjection.m[1][1] = 1.7f;
        view.mPosition = Vector3(0.0f, 2.0f, 10.0f);
    }
    ~LitScene() {
        meshes.clear();
        lit->manager.scene = nullptr;
        lit.reset();
        delete scene;
        RenderConfig::Shutdown();
    }
};

void PrepareFrameAt(benchmark::State& state, int32_t level) {
    LitScene s;
    LinearHeap heap(1 << 22);
    for (auto _ : state) {
        auto* ls = heap.New<LightScene>(&s.lit->manager, &heap);
        ls->qualityLevel = level;
        ls->lodIndex = LightSceneLODIndex(level);
        ls->views = &s.view;
        ls->viewCount = 1;
        s.lit->manager.FillLightScene(*ls, nullptr, false);
        benchmark::DoNotOptimize(ls->visibleLightCount + ls->casterCount);
        heap.Reset();
    }
}
void BM_PrepareFrame(benchmark::State& state) { PrepareFrameAt(state, 1); }
BENCHMARK(BM_PrepareFrame);
// At High the casters also carry their world-matrix keys (the cascade bands').
void BM_PrepareFrameHigh(benchmark::State& state) { PrepareFrameAt(state, 0); }
BENCHMARK(BM_PrepareFrameHigh);

// The same records made one heap allocation each: the casters (the same
// fields, corner boxes and coverage), the entries, key lights and lights.
void BM_PrepareFrameBaseline(benchmark::State& state) {
    LitScene s;
    const float threshold = RenderConfig::GetShadowVisibilityThreshold(1);
    for (auto _ : state) {
        std::vector<std::unique_ptr<ShadowCaster>> casters;
        BoundingBox bounds;
        bounds.SetEmpty();
        for (SceneRenderObject* o : SceneRender::GetRenderObjectOrder(s.scene)) {
            auto* object = dynamic_cast<RenderObjectInterface*>(o);
            RenderObject_Mesh* mesh =
                object && object->GetVisibleMesh() ? dynamic_cast<RenderObject_Mesh*>(object) : nullptr;
            if (!mesh || !mesh->CastsShadowThisFrame(false)) continue;
            auto c = std::make_unique<ShadowCaster>();
            c->mpObject = object;
            c->mCastFlags = (mesh->mbCastShadows ? 1u : 0u) | (mesh->mbEnvShadowCaster ? 2u : 0u);
            c->mLightGroupMask = mesh->mLightEnvGroupSet.mFlags.mFlags;
            c->mSortKeys[0] = uint32_t(mesh->GetRebuildCacheKey());
            c->mSortKeys[1] = uint32_t(mesh->GetChangeCacheKey());
            c->mLODFactor = mesh->mLODScale;
            const Sphere sphere = mesh->GetWorldBoundingSphere();
            const Vector3 r(sphere.mRadius, sphere.mRadius, sphere.mRadius);
            c->mBoundsMin = sphere.mCenter - r;
            c->mBoundsMax = sphere.mCenter + r;
            WorldCornerBox(mesh->mBoundingBox, Transform(), c->mCornersMin, c->mCornersMax);
            c->mEntry = 0;
            c->mCoverage = ComputeScreenFade(ComputeScreenSize(s.view, sphere.mCenter, sphere.mRadius),
                                             threshold * c->mLODFactor);
            bounds.mMin = Vector3(std::min(bounds.mMin.x, c->mCornersMin.x), std::min(bounds.mMin.y, c->mCornersMin.y),
                                  std::min(bounds.mMin.z, c->mCornersMin.z));
            bounds.mMax = Vector3(std::max(bounds.mMax.x, c->mCornersMax.x), std::max(bounds.mMax.y, c->mCornersMax.y),
                                  std::max(bounds.mMax.z, c->mCornersMax.z));
            casters.push_back(std::move(c));
        }
        std::vector<std::unique_ptr<LightEnvEntry>> entries;
        entries.push_back(std::make_unique<LightEnvEntry>());
        std::vector<std::unique_ptr<KeyLightRecord>> keys;
        std::vector<std::unique_ptr<EnvironmentLight*>> visible;
        for (auto& l : s.lit->lights) {
            if (l->mType == eLightEnvType_DirectionalKey) {
                auto r = std::make_unique<KeyLightRecord>();
                r->mpLight = l.get();
                r->mColor = l->mColor;
                keys.push_back(std::move(r));
                entries.push_back(std::make_unique<LightEnvEntry>());
                entries.back()->mpTile = l->mpTile;
            } else if (l->mType == eLightEnvType_Point) {
                visible.push_back(std::make_unique<EnvironmentLight*>(l.get()));
            }
        }
        benchmark::DoNotOptimize(visible.size() + keys.size() + entries.size() + casters.size());
        benchmark::DoNotOptimize(bounds);
    }
}
BENCHMARK(BM_PrepareFrameBaseline);

// The light scene of the 64 lights with 4 entries, prepared once; each
// iteration lays out and fills its blocks in a new frame.
struct BlockScene {
    LitManager lit;
    LinearHeap sceneHeap{1 << 20};
    LinearHeap frameHeap{1 << 20};
    LightScene* ls = nullptr;
    BlockScene() {
        K7GFXResourceManager::Shutdown();
        K7GFXResourceManager::Initialize();
        ls = sceneHeap.New<LightScene>(&lit.manager, &sceneHeap);
        lit.manager.FillLightScene(*ls, nullptr, false);
        ls->envEntryCount = 4 <= ls->envEntryCapacity ? 4 : ls->envEntryCount;
        ls->mpHeap = &frameHeap;
    }
    ~BlockScene() { K7GFXResourceManager::Shutdown(); }
};

void BM_LightEnvironmentBlocks(benchmark::State& state) {
    BlockScene b;
    K7GFXBufferPoolContext context;
    for (auto _ : state) {
        {
            RenderFrame frame(&b.frameHeap, &context, 1, 0);
            b.ls->renderFrame = &frame;
            b.lit.manager.BuildLightEnvironmentBlocks(*b.ls);
            benchmark::DoNotOptimize(b.ls->groups[19].mpDefaultParameters);
        }
        state.PauseTiming();
        K7GFXBufferPool::CloseFrame(&context, 0);
        b.frameHeap.Reset();
        state.ResumeTiming();
    }
    b.ls->renderFrame = nullptr;
}
BENCHMARK(BM_LightEnvironmentBlocks);

// The same fills into one heap block per group: its light-env block, its
// ambient block and one light-env block per entry.
void BM_LightEnvironmentBlocksBaseline(benchmark::State& state) {
    BlockScene b;
    for (auto _ : state) {
        std::vector<std::unique_ptr<float[]>> blocks;
        for (int32_t j = 0; j < kLightSceneGroupCount; ++j) {
            blocks.push_back(std::make_unique<float[]>(80 + 32 + 4 * 80));
            float* block = blocks.back().get();
            KeyLightFogDesc desc;
            desc.mEnvLightCount = uint32_t(b.ls->visibleLightCount);
            FillBufferLightEnvParameters(block, desc);
            Vector4 diffuse[4], specular[4];
            FillBufferLightAmbientParameters(block + 80, diffuse, specular);
            for (int32_t i = 0; i < 4; ++i) {
                KeyLightFogDesc entry = desc;
                const LightEnvGroupSlot& slot = b.ls->envEntries[i].mSlots[j];
                if (slot.mKeyLight >= 0) {
                    entry.mKeyPresence = 7;
                    entry.mKey.mDirection = b.ls->keyLights[slot.mKeyLight].mDirection;
                }
                FillBufferLightEnvParameters(block + 112 + 80 * i, entry);
            }
        }
        benchmark::DoNotOptimize(blocks.data());
    }
}
BENCHMARK(BM_LightEnvironmentBlocksBaseline);

void BM_ReserveShadowInstances(benchmark::State& state) {
    K7GFXResourceManager::Shutdown();
    K7GFXResourceManager::Initialize();
    for (auto _ : state) {
        state.PauseTiming();
        LinearHeap heap(1 << 20);
        K7GFXBufferPoolContext context;
        {
            RenderFrame frame(&heap, &context, 1, 0);
            LightScene ls(nullptr, &heap);
            const ShadowInstanceOwner* owner = ls.OwnerFor(&frame, &heap, nullptr);
            state.ResumeTiming();
            ShadowInstanceReservation r;
            for (int i = 0; i < 10000; ++i) {
                ls.ReserveShadowInstances(owner, r, 8);
                std::memset(r.mpBatchData, 1, 8 * 32);
            }
            benchmark::DoNotOptimize(r.mFirstInstance);
            state.PauseTiming();
        }
        K7GFXBufferPool::CloseFrame(&context, 0);
        state.ResumeTiming();
    }
    K7GFXResourceManager::Shutdown();
}
BENCHMARK(BM_ReserveShadowInstances);

void BM_ReserveShadowInstancesBaseline(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<uint32_t> words;
        for (int i = 0; i < 10000; ++i) words.insert(words.end(), 8 * 8, 0x01010101u);
        benchmark::DoNotOptimize(words.data());
    }
}
BENCHMARK(BM_ReserveShadowInstancesBaseline);

}  // namespace lightscenebench
