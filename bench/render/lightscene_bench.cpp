// The light scene's per-frame work, each against its plain baseline in the
// same run:
// - LightManager::PrepareFrame with 64 lights (key, ambient and local) on
//   the frame heap, against the same gathering with one heap allocation
//   per record (std::vector of std::unique_ptr; goal: at most 1.0x);
// - the light-environment blocks of 20 groups x 4 entries in one buffer,
//   against the same fills into one heap block per group (goal: at most 1.0x);
// - 10,000 reservations of 8 shadow instances, against appending the same
//   words to a std::vector (goal: at most 2.0x).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "gameengine/core/linearheap.h"
#include "gameengine/render/k7gfxbufferpool.h"
#include "gameengine/render/k7gfxresource.h"
#include "gameengine/render/lighting/environmentlight.h"
#include "gameengine/render/lighting/lightmanager.h"
#include "gameengine/render/lighting/lightscene.h"
#include "gameengine/render/materials/k7lightblocks.h"
#include "gameengine/render/renderframe.h"
#include "gameengine/render/renderobjects/environmenttile.h"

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
            l->mGroups.mFlags = 1u << (i % 8);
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

void BM_PrepareFrame(benchmark::State& state) {
    LitManager lit;
    LinearHeap heap(1 << 20);
    for (auto _ : state) {
        auto* ls = heap.New<LightScene>(&lit.manager, &heap);
        ls->qualityLevel = 0;
        ls->lodIndex = 0;
        lit.manager.PrepareFrame(*ls, nullptr, false);
        benchmark::DoNotOptimize(ls->visibleLightCount);
        heap.Reset();
    }
}
BENCHMARK(BM_PrepareFrame);

// The same records made one heap allocation each.
void BM_PrepareFrameBaseline(benchmark::State& state) {
    LitManager lit;
    for (auto _ : state) {
        std::vector<std::unique_ptr<LightEnvEntry>> entries;
        entries.push_back(std::make_unique<LightEnvEntry>());
        std::vector<std::unique_ptr<KeyLightRecord>> keys;
        std::vector<std::unique_ptr<EnvironmentLight*>> visible;
        for (auto& l : lit.lights) {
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
        benchmark::DoNotOptimize(visible.size() + keys.size() + entries.size());
    }
}
BENCHMARK(BM_PrepareFrameBaseline);

void BM_LightEnvironmentBlocks(benchmark::State& state) {
    LitManager lit;
    LinearHeap heap(1 << 20);
    for (auto _ : state) {
        auto* ls = heap.New<LightScene>(&lit.manager, &heap);
        lit.manager.PrepareFrame(*ls, nullptr, false);
        ls->envEntryCount = 4 <= ls->envEntryCapacity ? 4 : ls->envEntryCount;
        lit.manager.BuildLightEnvironmentBlocks(*ls);
        benchmark::DoNotOptimize(ls->groups[19].mpDefaultParameters);
        heap.Reset();
    }
}
BENCHMARK(BM_LightEnvironmentBlocks);

// One heap block per group, filled with the same blocks.
void BM_LightEnvironmentBlocksBaseline(benchmark::State& state) {
    LitManager lit;
    LinearHeap heap(1 << 20);
    for (auto _ : state) {
        auto* ls = heap.New<LightScene>(&lit.manager, &heap);
        lit.manager.PrepareFrame(*ls, nullptr, false);
        std::vector<std::unique_ptr<float[]>> blocks;
        for (int32_t j = 0; j < kLightSceneGroupCount; ++j) {
            blocks.push_back(std::make_unique<float[]>((80 + 32 + 4 * 80)));
            float* b = blocks.back().get();
            KeyLightFogDesc desc;
            FillBufferLightEnvParameters(b, desc);
            Vector4 diffuse[4], specular[4];
            FillBufferLightAmbientParameters(b + 80, diffuse, specular);
            for (int i = 0; i < 4; ++i) FillBufferLightEnvParameters(b + 112 + 80 * i, desc);
        }
        benchmark::DoNotOptimize(blocks.data());
        heap.Reset();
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
