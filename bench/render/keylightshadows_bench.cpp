// The key light's level-1 maps, against a baseline in the same run:
// RenderShadowMaps with 500 unchanged static casters (the static map kept,
// the dynamic map and the three slices recorded) vs the same frame forced
// to re-render the static map; then each caster records its shadow draw
// into every view it casts into. Goal at most 0.75x.
//
// The casters are large enough for the dynamic map's culling set to keep
// them (the map covers the view out to its far plane), so the kept frame
// still queries and draws every caster once. Each run checks its frame
// before it times it: a key light recorded, the static map kept (or, forced,
// rendered) and every caster drawn; it stops with an error otherwise, so
// that a scene which records nothing cannot pass for a fast one.
#include <benchmark/benchmark.h>

#include <vector>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/math/quaternion.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/render/gfx/k7effectparametertable.h"
#include "gameengine/render/lighting/environmentlight.h"
#include "gameengine/render/lighting/lightmanager.h"
#include "gameengine/render/lighting/lightscene.h"
#include "gameengine/render/lighting/shadows/shadowatlas.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/pipeline/renderobjectinterface.h"
#include "gameengine/render/gfx/rendertargettable.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/scene/world/cameras/camera.h"

namespace keylightshadowsbench {

struct EngineReady {
    EngineReady() {
        static const bool ready = [] {
            Thread::InitMainThread();
            Memory::InitializeAllocators();
            return true;
        }();
        (void)ready;
    }
};

struct KeyLightScene : EngineReady {
    LinearHeap mFrameHeap{0x400000};
    LightManager mManager{nullptr};
    EnvironmentLight mLight;
    Camera mCamera;
    std::vector<ShadowCaster> mCasters;
    std::vector<int> mObjects = std::vector<int>(500);
    GFXDrawCall mDraw;

    static ShadowAtlasDesc Desc() {
        ShadowAtlasDesc d;
        d.mFormat = eShadowAtlasFormat_Depth16;
        d.mSize = 1024;
        d.mCount = 4;
        d.mbEnabled = 1;
        return d;
    }
    KeyLightScene() {
        DeclareParameterBuffers();
        K7RenderStateBlock::InitializeFieldTable();
        RenderConfig::Initialize();
        RenderConfig::SetShadowQuality(1);
        mLight.mType = eLightEnvType_DirectionalKey;
        mLight.mMobility = eLightEnvMobility_Moveable;
        mLight.mShadowType = eLightEnvShadowType_PerLight;
        mLight.mGroups.mFlags.mFlags = 1;
        mLight.mFlags = EnvironmentLight::eFlag_Enabled | EnvironmentLight::eFlag_TileVisible |
                        EnvironmentLight::eFlag_GroupEnabled;
        mLight.mWorldTransform.mRot = Quaternion::FromAxisAngle(Vector3(1, 0, 0), 1.5707964f);
        mLight.mpLightManager = &mManager;
        mManager.AddEnvironmentLight(&mLight);
        mCamera.SetAllowReversedDepth(false);
        mCamera.SetHFOV(60.0f);
        mCamera.SetNearClip(0.5f);
        mCamera.SetFarClip(30.0f);
        Matrix4 world;
        world.m[3][1] = 4.0f;
        world.m[3][2] = -12.0f;  // looking along +z at the casters
        mCamera.SetWorldMatrix(world);
        for (int i = 0; i < 500; ++i) {
            ShadowCaster c;
            c.mObjectIndex = i;
            c.mpObject = reinterpret_cast<RenderObjectInterface*>(&mObjects[size_t(i)]);
            c.mLightGroupMask = 1;
            c.mCoverage = 1.0f;
            c.mFlags = eShadowCaster_Static;
            c.mSortKeys[0] = uint32_t(1000 + i);
            const Vector3 centre(float(i % 25) * 0.6f - 7.5f, float(i % 3) * 0.5f, float(i / 25) * 0.6f - 6.0f);
            c.mBoundsMin = c.mCornersMin = centre - Vector3(0.3f, 0.3f, 0.3f);
            c.mBoundsMax = c.mCornersMax = centre + Vector3(0.3f, 0.3f, 0.3f);
            mCasters.push_back(c);
        }
    }
    ~KeyLightScene() {
        mManager.RemoveEnvironmentLight(&mLight);
        mLight.FreeShadowState();
        DestroyShadowAtlas();
        RenderConfig::Shutdown();
    }
    struct FrameResult {
        int32_t keyLights = 0;
        int32_t staticMaps = 0;  // static maps rendered this frame
        int32_t draws = 0;       // caster draws into the shadow views
    };
    FrameResult Frame(bool forceRedraw) {
        mFrameHeap.Reset();
        if (forceRedraw)
            if (EnvLightCascadeCacheEntry* s = mLight.GetDirectionalShadowState()) s->Invalidate(true);
        RenderFrameViews* views = mFrameHeap.New<RenderFrameViews>(&mFrameHeap, 3, nullptr, nullptr);
        RenderSceneData* scene = views->AddEmptyScene();
        auto* ls = mFrameHeap.New<LightScene>(&mManager, &mFrameHeap);
        ls->qualityLevel = 1;
        ls->lodIndex = 1;
        ls->shadowAtlasDesc = Desc();
        mManager.FillLightScene(*ls, nullptr, false);
        RenderViewParams vp;
        vp.mpCamera = &mCamera;
        ls->views = mFrameHeap.NewArray<LightSceneView>(1);
        ls->viewCount = 1;
        ls->views[0].mpView = views->AddView(scene, vp);
        ls->targets = mFrameHeap.New<RenderTargetRegistry>(&mFrameHeap);
        ls->envLightShadowView = views->AddView(scene, RenderViewParams());
        ls->casters = mFrameHeap.NewArray<ShadowCaster>(int32_t(mCasters.size()));
        std::copy(mCasters.begin(), mCasters.end(), ls->casters);
        ls->casterCount = int32_t(mCasters.size());
        ls->shadowBoundsMin = Vector3(-8, -0.4f, -6.4f);
        ls->shadowBoundsMax = Vector3(7.5f, 1.4f, 6.2f);
        mManager.RecordDeferredShadows(*ls);
        FrameResult r;
        r.keyLights = ls->keyLightCount;
        r.staticMaps = int32_t(ls->shadowMapsRendered);
        for (int& object : mObjects)
            if (const RenderObjectViewList* list =
                    ls->GetCasterShadowViews(reinterpret_cast<RenderObjectInterface*>(&object)))
                for (int32_t v = 0; v < list->mCount; ++v)
                    if (RenderView* view = list->GetView(v))
                        r.draws += view->AddDrawCallToPass(kShadowFacePassId, mDraw) != nullptr;
        return r;
    }
    // False, with the reason on the state, when the frame is not the one
    // the benchmark is meant to time.
    bool Check(benchmark::State& state, bool forceRedraw) {
        Frame(false);
        const FrameResult r = Frame(forceRedraw);
        const int32_t casters = int32_t(mCasters.size());
        const char* fault = r.keyLights != 1                          ? "no key-light record"
                            : r.staticMaps != (forceRedraw ? 1 : 0)   ? "the static map was not kept or not re-rendered"
                            : r.draws != casters * (forceRedraw ? 2 : 1) ? "not every caster drawn into its maps"
                                                                         : nullptr;
        if (fault) state.SkipWithError(fault);
        state.counters["draws"] = double(r.draws);
        return !fault;
    }
};

void BM_KeyLightStaticMap500Kept(benchmark::State& state) {
    KeyLightScene scene;
    if (!scene.Check(state, false)) return;
    for (auto _ : state)
        benchmark::DoNotOptimize(scene.Frame(false));
}
BENCHMARK(BM_KeyLightStaticMap500Kept);

void BM_KeyLightStaticMap500ForcedBaseline(benchmark::State& state) {
    KeyLightScene scene;
    if (!scene.Check(state, true)) return;
    for (auto _ : state)
        benchmark::DoNotOptimize(scene.Frame(true));
}
BENCHMARK(BM_KeyLightStaticMap500ForcedBaseline);

}  // namespace keylightshadowsbench
