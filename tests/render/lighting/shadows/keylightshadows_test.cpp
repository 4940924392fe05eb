// The key light's shadows through the light manager: the distances and
// cascade splits, the level plan, the cascades computed at level 0 (the
// budget, the passes, the atlas, the EVSM conversion and its blurs), the
// layers of level 3 and their deferred application, the render states of
// the mark, apply and clear draws, level 1's static map cache and slices,
// the local lights' volume draws and the traced shadows' program, distance
// and targets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gameengine/app/tunables/tunables.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/math/quaternion.h"
#include "gameengine/render/gfx/effects/k7effecttypes.h"
#include "gameengine/render/gfx/k7gfxbuffer.h"
#include "gameengine/render/gfx/k7occlusion.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/k7effectparametertable.h"
#include "gameengine/render/gfx/k7gfxbuffer.h"
#include "gameengine/render/gfx/k7gfxbufferpool.h"
#include "gameengine/render/lighting/environmentlight.h"
#include "gameengine/render/lighting/keylightrecording.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/lighting/shadows/keylightshadows.h"
#include "gameengine/render/lighting/lightmanager.h"
#include "gameengine/render/lighting/lightscene.h"
#include "gameengine/render/lighting/shadows/shadowatlas.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/gfx/rendertargets.h"
#include "gameengine/render/gfx/rendertargettable.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/render/pipeline/scenepasses.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "render/renderframetest.h"
#include "render/scenepipelinetest.h"

namespace keylightshadows_test {
namespace {

using RS = K7RenderStateBlock;
constexpr uint32_t kOn = EnvironmentLight::eFlag_Enabled | EnvironmentLight::eFlag_TileVisible |
                         EnvironmentLight::eFlag_GroupEnabled;

ShadowAtlasDesc Atlas() {
    ShadowAtlasDesc d;
    d.mFormat = eShadowAtlasFormat_Depth16;
    d.mSize = 512;
    d.mCount = 4;
    d.mbEnabled = 1;
    return d;
}

// A moveable point light of group 0 with its own shadow, radius 3, at `at`.
void ShadowedPoint(EnvironmentLight& l, const Vector3& at) {
    l.mType = eLightEnvType_Point;
    l.mMobility = eLightEnvMobility_Moveable;
    l.mShadowType = eLightEnvShadowType_PerLight;
    l.mGroups.mFlags.mFlags = 1;
    l.mFlags = kOn;
    l.mRadius = 3.0f;
    l.mWorldTransform.mTrans = at;
}

// A view's sub-view of the name, or null.
RenderView* SubView(const RenderView* view, const std::string& name) {
    for (const RenderFrame::Record* r = view ? view->mChildren.mpHead : nullptr; r; r = r->mpNext) {
        const auto* child = static_cast<const RenderViewChild*>(r);
        if (child->mKind != RenderViewChild::eKind_SubView) continue;
        RenderView* sub = static_cast<const RenderSubViewEntry*>(child)->mpView;
        if (sub && name == sub->mpName) return sub;
    }
    return nullptr;
}

const RenderPass* PassNamed(const RenderView* view, const std::string& name) {
    for (const RenderFrame::Record* r = view ? view->mChildren.mpHead : nullptr; r; r = r->mpNext) {
        const auto* child = static_cast<const RenderViewChild*>(r);
        if (child->mKind == RenderViewChild::eKind_Pass && name == static_cast<const RenderPass*>(child)->mpName)
            return static_cast<const RenderPass*>(child);
    }
    return nullptr;
}

// A directional key light looking straight down over a floor and a box
// (two static casters), the camera above and in front looking at them.
class KeyLightFrame : public ::testing::Test {
protected:
    void SetUp() override {
        DeclareParameterBuffers();
        K7RenderStateBlock::InitializeFieldTable();
        RenderConfig::Initialize();
        RenderConfig::SetShadowQuality(1);
        RenderConfig::SetFeatureEnabled(KeyLightShadows::eFeature_LowResLight, false);
        DestroyShadowAtlas();
        UpdateShadowAtlas(nullptr, nullptr, Atlas());
        light.mType = eLightEnvType_DirectionalKey;
        light.mMobility = eLightEnvMobility_Moveable;
        light.mShadowType = eLightEnvShadowType_PerLight;
        light.mGroups.mFlags.mFlags = 1;
        light.mFlags = kOn;
        light.mIntensity = 1.0f;
        light.mShadowSoftness = 1.0f;
        light.mEVSMBlur = 1.0f;
        // Down: the light's +z turned onto -y.
        light.mWorldTransform.mRot = Quaternion::FromAxisAngle(Vector3(1, 0, 0), 1.5707964f);
        light.mpLightManager = &manager;
        manager.AddEnvironmentLight(&light);
    }
    void TearDown() override {
        manager.RemoveEnvironmentLight(&light);
        light.FreeShadowState();
        DestroyShadowAtlas();
        RenderConfig::Shutdown();
    }
    ::LightScene* Frame(int32_t level, float boxX = 0.0f) {
        auto* ls = frame.mHeap.New<::LightScene>(&manager, &frame.mHeap);
        ls->qualityLevel = level;
        ls->lodIndex = LightSceneLODIndex(level);
        ls->shadowAtlasDesc = Atlas();
        manager.FillLightScene(*ls, nullptr, false);
        camera.SetAllowReversedDepth(false);
        camera.SetHFOV(60.0f);
        camera.SetAspectRatio(1.0f);
        camera.SetNearClip(0.5f);
        camera.SetFarClip(100.0f);
        Matrix4 world;
        world.SetIdentity();
        world.m[3][1] = 4.0f;
        world.m[3][2] = -12.0f;  // looking along +z at the floor
        camera.SetWorldMatrix(world);
        RenderViewParams vp;
        vp.mpCamera = &camera;
        RenderView* main = frame.mViews.AddView(frame.mpScene, vp);
        main->SetName("main");
        ls->views = frame.mHeap.NewArray<LightSceneView>(1);
        ls->viewCount = 1;
        ls->views[0].mpView = main;
        ls->views[0].mWidth = 64;
        ls->views[0].mHeight = 48;
        ls->targets = &frame.mRegistry;
        ls->envLightShadowView = frame.AddView("shadows");
        ls->shadowAtlasTarget = 70;
        ls->casters = frame.mHeap.NewArray<ShadowCaster>(2);
        ls->casterCount = 2;
        // The box stands at the floor's edge, so that it bounds the static casters' box.
        const Vector3 lo[2] = {Vector3(-10, -0.1f, -10), Vector3(boxX + 9, 0, -1)};
        const Vector3 hi[2] = {Vector3(10, 0, 10), Vector3(boxX + 11, 2, 1)};
        for (int i = 0; i < 2; ++i) {
            ShadowCaster& c = ls->casters[i];
            c.mpObject = reinterpret_cast<RenderObjectInterface*>(&objects[i]);
            c.mObjectIndex = i;
            c.mLightGroupMask = 1;
            c.mCoverage = 1.0f;
            c.mBoundsMin = c.mCornersMin = lo[i];
            c.mBoundsMax = c.mCornersMax = hi[i];
            c.mSortKeys[0] = uint32_t(100 + i);
            c.mFlags = eShadowCaster_Static;
        }
        ls->shadowBoundsMin = lo[0];
        ls->shadowBoundsMax = Vector3(11, 2, 10);
        return ls;
    }
    const RenderView* CasterView(::LightScene& ls, int i, int k = 0) {
        const RenderObjectViewList* list =
            ls.GetCasterShadowViews(reinterpret_cast<const RenderObjectInterface*>(&objects[i]));
        return list && k < list->mCount ? list->GetView(k) : nullptr;
    }

    scenepipelinetest::RecordedFrame frame;
    LightManager manager{nullptr};
    EnvironmentLight light;
    Camera camera;
    int objects[2] = {0, 0};
    int far = 0;
};

TEST(KeyLightShadowMath, DistancesAndSplits) {
    // Near 0.5, far 100 at level 3 (far held to 40) with split bias 1: lambda 0.75.
    const KeyLightShadows::Distances d = KeyLightShadows::ShadowDistances(0.5f, 100.0f, true, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(d.mNear, 0.5f);
    EXPECT_FLOAT_EQ(d.mFar, 40.0f);
    const KeyLightShadows::Splits s = KeyLightShadows::CascadeSplits(3, 1.0f, d.mNear, d.mFar);
    EXPECT_FLOAT_EQ(s.mLambda, 0.75f);
    const float s1 = 0.75f * 0.5f * std::pow(80.0f, 1.0f / 3.0f) + 0.25f * (0.5f + 39.5f / 3.0f);
    const float s2 = 0.75f * 0.5f * std::pow(80.0f, 2.0f / 3.0f) + 0.25f * (0.5f + 2.0f * 39.5f / 3.0f);
    EXPECT_FLOAT_EQ(s.mStart[0], 0.5f);
    EXPECT_NEAR(s.mStart[1], s1, 1e-4f);
    EXPECT_NEAR(s.mStart[2], s2, 1e-4f);
    EXPECT_NEAR(s.mEnd[0], s1 * 1.005f, 1e-4f);
    EXPECT_NEAR(s.mEnd[1], s2 * 1.005f, 1e-4f);
    EXPECT_FLOAT_EQ(s.mEnd[2], 40.0f);

    // Scene minimum 2 and maximum 30 with camera near 0.1, far 1000, with and without the limit.
    for (bool limit : {false, true}) {
        const KeyLightShadows::Distances m = KeyLightShadows::ShadowDistances(0.1f, 1000.0f, limit, 2.0f, 30.0f);
        EXPECT_FLOAT_EQ(m.mNear, 2.0f) << limit;
        EXPECT_FLOAT_EQ(m.mFar, 30.0f) << limit;
    }
}

TEST(KeyLightShadowMath, SlicesAndCascadesCutPixelsByViewDistance) {
    // Level 1's slices (dynamic maximum 20, camera near 0.1, far 500) and
    // level 3's cascades (near 0.5, far 40) both give their ranges as view
    // distances, the units of the linear depth the apply program compares
    // them with: every distance of near..far falls in a slice, and only the
    // blend band in two.
    const KeyLightShadows::Slices s = KeyLightShadows::DeferredSlices(500.0f, 0.1f, 20.0f);
    const struct {
        int32_t slice;
        float nearEnd, farEnd;
    } ranges[] = {{0, 20.0f, 500.0f}, {1, 19.005f, 20.0f}, {2, 0.1f, 19.005f}};
    for (const auto& r : ranges) {
        const KeyLightShadows::SliceRange got = KeyLightShadows::DeferredSliceRange(s, r.slice);
        EXPECT_NEAR(got.mNear, r.nearEnd, 1e-4f) << r.slice;
        EXPECT_NEAR(got.mFar, r.farEnd, 1e-4f) << r.slice;
    }
    EXPECT_FLOAT_EQ(
        KeyLightShadows::DeferredSliceRange(KeyLightShadows::DeferredSlices(500.0f, 0.0f, 20.0f), 2).mNear,
        1e-6f)
        << "a near end of 0 stays above it";
    const KeyLightShadows::SliceRange none = KeyLightShadows::DeferredSliceRange(s, 3);
    EXPECT_EQ(none.mNear, 0.0f);
    EXPECT_EQ(none.mFar, 0.0f);
    for (float distance : {0.5f, 10.0f, 19.5f, 100.0f}) {
        int inside = 0;
        for (int32_t slice = 0; slice < 3; ++slice) {
            const KeyLightShadows::SliceRange r = KeyLightShadows::DeferredSliceRange(s, slice);
            inside += distance >= r.mNear && distance <= r.mFar;
        }
        EXPECT_EQ(inside, 1) << distance;
    }
    const KeyLightShadows::Splits c = KeyLightShadows::CascadeSplits(3, 1.0f, 0.5f, 40.0f);
    EXPECT_FLOAT_EQ(c.mStart[0], 0.5f);
    EXPECT_FLOAT_EQ(c.mEnd[2], 40.0f);
    for (int j = 1; j < 3; ++j) EXPECT_LT(c.mStart[j], c.mEnd[j - 1]) << "cascades overlap by 0.5 %";

    // The full-screen mark stands at the far plane and the applies at the
    // near plane, whichever way depth runs.
    EXPECT_EQ(KeyLightShadows::KeyMarkDepth(false), 1.0f);
    EXPECT_EQ(KeyLightShadows::KeyMarkDepth(true), 0.0f);
    EXPECT_EQ(KeyLightShadows::KeyApplyDepth(false), 0.0f);
    EXPECT_EQ(KeyLightShadows::KeyApplyDepth(true), 1.0f);
}

TEST(KeyLightShadowMath, MarkApplyClearAndVolumeStates) {
    K7RenderStateBlock::InitializeFieldTable();
    auto f = [](const K7RenderStateBlock& s, uint32_t field) { return RS::GetField(s, field); };
    for (bool hi : {false, true})
        for (bool reversed : {false, true}) {
            SCOPED_TRACE(int(hi) * 2 + int(reversed));
            const K7RenderStateBlock mark = KeyLightShadows::KeyMarkState(reversed, hi);
            EXPECT_EQ(f(mark, eRenderState_DepthTest), 1u);
            EXPECT_EQ(f(mark, eRenderState_DepthFunc), reversed ? 6u : 3u);
            EXPECT_EQ(f(mark, eRenderState_DepthWrite), 0u);
            EXPECT_EQ(f(mark, eRenderState_ColorWriteMask), 0u);
            EXPECT_EQ(f(mark, eRenderState_StencilFunc), 7u);
            EXPECT_EQ(f(mark, eRenderState_StencilPassOp), 1u);
            EXPECT_EQ(f(mark, eRenderState_StencilFailOp), 2u);
            EXPECT_EQ(f(mark, eRenderState_StencilDepthFailOp), 2u);
            EXPECT_EQ(f(mark, eRenderState_StencilWriteMask), hi ? 255u : 1u);
            const K7RenderStateBlock apply = KeyLightShadows::KeyApplyState(reversed, hi, 3);
            EXPECT_EQ(f(apply, eRenderState_StencilFunc), 2u);
            EXPECT_EQ(f(apply, eRenderState_StencilReadMask), 1u);
            EXPECT_EQ(f(apply, eRenderState_StencilRef), 1u);
            EXPECT_EQ(f(apply, eRenderState_StencilWriteMask), hi ? 0u : 1u);
            EXPECT_EQ(f(apply, eRenderState_BlendEnable), 1u);
            EXPECT_EQ(f(apply, eRenderState_BlendOp), 3u) << "minimum";
            EXPECT_EQ(f(apply, eRenderState_SrcBlend), 1u);
            EXPECT_EQ(f(apply, eRenderState_DestBlend), 1u);
            EXPECT_EQ(f(apply, eRenderState_ColorWriteMask), 8u) << "alpha only";
            const K7RenderStateBlock volume = KeyLightShadows::VolumeMarkState(reversed, hi);
            EXPECT_EQ(f(volume, eRenderState_DepthFunc), reversed ? 3u : 6u);
            EXPECT_EQ(f(volume, eRenderState_CullMode), 1u);
            EXPECT_EQ(f(volume, eRenderState_StencilPassOp), 2u);
            EXPECT_EQ(f(volume, eRenderState_StencilFailOp), 1u);
        }
    const K7RenderStateBlock clear = KeyLightShadows::CascadeClearState();
    EXPECT_EQ(RS::GetField(clear, eRenderState_ColorWriteMask), 0u);
    EXPECT_EQ(RS::GetField(clear, eRenderState_StencilWriteMask), 255u);
    EXPECT_EQ(RS::GetField(clear, eRenderState_StencilPassOp), 1u);
    // A point light whose volume reaches past the near plane: depth test off, back faces culled.
    EXPECT_TRUE(KeyLightShadows::CameraInsideVolume(0.1f, -2.0f, 2.0f));
    EXPECT_FALSE(KeyLightShadows::CameraInsideVolume(0.1f, -20.0f, 2.0f));
    const K7RenderStateBlock inside = KeyLightShadows::VolumeApplyState(true, false, 2);
    const K7RenderStateBlock outside = KeyLightShadows::VolumeApplyState(false, false, 2);
    EXPECT_EQ(RS::GetField(inside, eRenderState_DepthTest), 0u);
    EXPECT_EQ(RS::GetField(inside, eRenderState_CullMode), 1u);
    EXPECT_EQ(RS::GetField(outside, eRenderState_CullMode), 2u);
    EXPECT_EQ(RS::GetField(outside, eRenderState_DepthTest), RS::GetField(RS::sDefault, eRenderState_DepthTest));
    EXPECT_EQ(RS::GetField(inside, eRenderState_ColorWriteMask), 4u) << "channel 2: blue";
}

TEST(KeyLightShadowMath, SlicesStaticBoundsAndTheStaticMapTest) {
    // Dynamic maximum 20 with camera near 0.1 and far 500.
    const KeyLightShadows::Slices s = KeyLightShadows::DeferredSlices(500.0f, 0.1f, 20.0f);
    EXPECT_FLOAT_EQ(s.mFrom[0], 500.0f);
    EXPECT_FLOAT_EQ(s.mTo[0], 20.0f);
    EXPECT_FLOAT_EQ(s.mFrom[1], 20.0f);
    EXPECT_NEAR(s.mTo[1], 19.005f, 1e-5f);
    EXPECT_NEAR(s.mFrom[2], 19.005f, 1e-5f);
    EXPECT_FLOAT_EQ(s.mTo[2], 0.1f);

    Vector3 lo(-5, -5, -5), hi(5, 5, 5);
    EXPECT_FALSE(KeyLightShadows::ClampToStaticBounds(lo, hi, Vector3(-1, 2, -1), Vector3(1, 1, 1)))
        << "min above max on y";
    EXPECT_FLOAT_EQ(lo.y, -5.0f);
    EXPECT_TRUE(KeyLightShadows::ClampToStaticBounds(lo, hi, Vector3(-1, -1, -1), Vector3(1, 1, 1)));
    EXPECT_FLOAT_EQ(hi.x, 1.0f);

    KeyLightShadows::StaticMapState kept;
    kept.mSize = 2048;
    kept.mMin = Vector3(0, 0, 0);
    kept.mMax = Vector3(1, 1, 1);
    kept.mKeptCount = 2;
    const struct {
        const char* what;
        uint32_t size;
        bool fresh;
        uint32_t cached;
        float move;
        bool rerender;
    } cases[] = {
        {"unchanged", 2048, false, 2, 0.0f, false},
        {"moved 0.00001", 2048, false, 2, 0.00001f, false},
        {"moved 0.001", 2048, false, 2, 0.001f, true},
        {"a new caster", 2048, true, 2, 0.0f, true},
        {"one caster gone", 2048, false, 1, 0.0f, true},
        {"resized", 4096, false, 2, 0.0f, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeyLightShadows::StaticMapNeedsRender(kept, c.size, c.fresh, c.cached, Vector3(c.move, 0, 0),
                                                        Vector3(1, 1, 1)),
                  c.rerender)
            << c.what;
}

TEST(KeyLightShadowMath, TracedShadowProgramAndDistance) {
    const struct {
        bool ao;
        int32_t quality;
        bool msaa;
        const char* program;
    } cases[] = {
        {true, 3, true, "ShadowTrace_HBAOMid_MSAA"}, {true, 0, false, "ShadowTrace_HBAOLow"},
        {true, 4, false, "ShadowTrace_HBAOHigh"},    {true, 7, true, "ShadowTrace_MSAA"},
        {false, 3, false, "ShadowTrace"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(KeyLightShadows::TracedShadowProgram(c.ao, c.quality, c.msaa), c.program);
    EXPECT_FLOAT_EQ(KeyLightShadows::TraceDistance(2.0f, true, 10.0f), 10.0f);
    EXPECT_FLOAT_EQ(KeyLightShadows::TraceDistance(2.0f, false, 10.0f), 2.0f);
}

// The traced pass's HBAO words: the settings' intensity scaled by the
// render configuration's ambient occlusion and shadow scale, the radius
// scaled to the screen and the bias terms.
TEST(KeyLightShadowMath, TheHBAOBlockScalesTheIntensityByTheConfiguredScale) {
    SceneSettings s;
    s.mHBAOIntensity = 2.0f;
    s.mHBAORadius = 0.5f;
    s.mHBAOHemisphereBias = 0.5f;
    s.mHBAOMaxRadiusPercent = 0.1f;
    Camera camera;
    camera.SetHFOV(90.0f);
    camera.SetAspectRatio(1.0f);
    camera.SetNearClip(0.5f);
    camera.SetFarClip(100.0f);
    float horizontal = 0.0f, vertical = 0.0f;
    camera.GetFieldOfView(horizontal, vertical);
    for (const float scale : {1.0f, 0.5f, 0.0f}) {
        Tunables::gAmbientOcclusionAndShadowScale.mValue = scale;
        float block[64] = {};
        KeyLightShadows::FillHBAOBlock(block, s, camera, 200.0f, 100.0f);
        EXPECT_FLOAT_EQ(block[KeyLightShadows::eHBAO_Intensity], 2.0f * scale) << scale;
        EXPECT_FLOAT_EQ(block[KeyLightShadows::eHBAO_Radius], 0.25f / std::tan(vertical * 0.5f) * 100.0f * 0.5f);
        EXPECT_FLOAT_EQ(block[KeyLightShadows::eHBAO_NegInvRadius2], -4.0f);
        EXPECT_FLOAT_EQ(block[KeyLightShadows::eHBAO_MaxRadiusPixels], 20.0f);
        EXPECT_FLOAT_EQ(block[KeyLightShadows::eHBAO_AOMultiplier], 4.0f);
        EXPECT_FLOAT_EQ(block[KeyLightShadows::eHBAO_NoiseTexSize], 4.0f);
        EXPECT_FLOAT_EQ(block[KeyLightShadows::eHBAO_DepthRange], 99.5f);
    }
    Tunables::gAmbientOcclusionAndShadowScale.RestoreDefault();
}

TEST(KeyLightShadowMath, TheProgramFlagsAndTheFeaturesEachTypeKeeps) {
    if (!AreEffectFeaturesInitialized()) InitializeEffectFeatures();
    using namespace KeyLightShadows;
    // Entry 0 (the default environment) and -1 (every entry) keep to no tile.
    EXPECT_EQ(ShadowProgramFlags(false, -1, 3, false), 0u);
    EXPECT_EQ(ShadowProgramFlags(false, 0, 3, false), 0u);
    EXPECT_EQ(ShadowProgramFlags(true, 2, 3, false), uint32_t(eShadowProgram_Modulated | eShadowProgram_EntryValid));
    EXPECT_EQ(ShadowProgramFlags(false, 3, 3, true), uint32_t(eShadowProgram_Baked)) << "past the entries there are";
    const int32_t modulated = FindEffectFeatureByToken("SHADOW_APPLY_MODULATED");
    const int32_t tile = FindEffectFeatureByToken("SHADOW_APPLY_TILE");
    const int32_t baked = FindEffectFeatureByToken("STATIC_SHADOW_TEXTURE");
    K7EffectStaticFeatures all;
    all.Set(modulated), all.Set(tile), all.Set(baked);
    const struct {
        const char* effect;
        bool keepsFlags;
    } cases[] = {{"FX_Null", false},
                 {"EnvLightShadowApply_Point", true},
                 {"EnvLightShadowApply_Spot", true},
                 {"EnvLightShadowApply_Directional", true},
                 {"EnvLightShadowApply_SDSM_Directional", true}};
    for (const auto& c : cases) {
        const K7EffectStaticFeatures kept = NormalizeStaticFeatures(FindEffectTypeByName(c.effect), all, 2);
        EXPECT_EQ(kept.Has(modulated), c.keepsFlags) << c.effect;
        EXPECT_EQ(kept.Has(tile), c.keepsFlags) << c.effect;
        EXPECT_FALSE(kept.Has(baked)) << c.effect << ": no program type here takes a baked shadow";
    }
}

TEST(KeyLightShadowMath, TheSceneAsksForTracedShadowsByItsTraceDistanceOrItsAmbientOcclusion) {
    DeclareParameterBuffers();
    RenderConfig::Initialize();
    RenderConfig::SetShadowQuality(1);
    const struct {
        float distance;
        bool hbao;
        bool wanted;
    } cases[] = {{0.0f, false, false}, {2.0f, false, true}, {0.0f, true, true}, {-1.0f, false, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(KeyLightShadows::TracedShadowsWanted(c.distance, c.hbao), c.wanted) << c.distance << " " << c.hbao;
        scenepipelinetest::RecordedFrame frame;
        Scene scene;
        scene.mSettings.mLightShadowTraceMaxDistance = c.distance;
        scene.mSettings.mbHBAOEnabled = c.hbao;
        LightManager manager(&scene);
        auto* ls = frame.mHeap.New<::LightScene>(&manager, &frame.mHeap);
        ls->qualityLevel = 1;
        ls->lodIndex = 1;
        manager.FillLightScene(*ls, frame.mpScene, false);
        EXPECT_EQ(ls->tracedShadowsWanted, c.wanted) << c.distance << " " << c.hbao;
    }
    RenderConfig::Shutdown();
}

TEST(KeyLightShadowMath, DepthCullingEnablesTheCastersInsideTheReadRange) {
    // Camera and light at the origin, both looking down -z of their view
    // space; a 90 degree frustum from 1 to 100.
    KeyLightShadows::DepthCullRecord r;
    r.mCameraNear = r.mFittedNear = 1.0f;
    r.mCameraFar = r.mFittedFar = 100.0f;
    r.mFieldOfView = 1.5707964f;
    r.mAspect = 1.0f;
    const struct {
        Vector3 centre;
        float lod;
    } casters[] = {{Vector3(0, 0, -5), 0.5f}, {Vector3(50, 0, -5), 0.5f}, {Vector3(0, 0, -50), 0.5f},
                   {Vector3(0, 0, -5), 2.0f}};
    KeyLightShadows::DepthCullCaster entries[4];
    for (int i = 0; i < 4; ++i) {
        entries[i].mValues[6] = casters[i].centre.x;
        entries[i].mValues[7] = casters[i].centre.y;
        entries[i].mValues[8] = casters[i].centre.z;
        entries[i].mValues[9] = 1.0f;
        entries[i].mValues[10] = casters[i].lod;
        entries[i].mObjectIndex = i;
    }
    r.mpCasters = entries;
    r.mCasterCount = 4;
    // The visible depth spans the first tenth: far becomes 1 + 0.1 x 99.
    const float range[2] = {0.0f, 0.1f};
    r.mpDepthRange = range;
    KeyLightShadows::CullCascadeCastersByDepth(r, nullptr);
    EXPECT_NEAR(r.mRefitFar, 10.9f, 1e-4f);
    EXPECT_EQ(r.mEnabled, 1) << "only the near caster of small LOD factor";
    // Unreadable: the fitted range, whose light-space box reaches the far
    // caster and the one to the side; the large LOD factor still keeps one out.
    r.mpDepthRange = nullptr;
    KeyLightShadows::CullCascadeCastersByDepth(r, nullptr);
    EXPECT_FLOAT_EQ(r.mRefitFar, 100.0f);
    EXPECT_EQ(r.mEnabled, 3);
    // A readback whose staging buffer was never written reads nothing: the
    // fitted range again.
    r.mbReadback = true;
    r.mReadback = DepthReduction::Result{};
    KeyLightShadows::CullCascadeCastersByDepth(r, nullptr);
    EXPECT_FLOAT_EQ(r.mRefitFar, 100.0f);
    EXPECT_EQ(r.mEnabled, 3);
}

TEST_F(KeyLightFrame, LevelZeroComputesFourCascadesTakesTheBudgetAndConvertsEachToEVSM) {
    ::LightScene* ls = Frame(0);
    ASSERT_EQ(ls->keyLightCount, 1);
    ls->shadowUpdateBudget = 3;
    manager.ComputeShadowCascades(*ls, 0);
    const KeyLightRecord& r = ls->keyLights[0];
    ASSERT_NE(r.mpShadowData, nullptr);
    EXPECT_EQ(ls->shadowUpdateBudget, 0) << "budget 3 less min(3, 4)";
    EXPECT_EQ(r.mpShadowData->mCascadeCount, 4u);
    EXPECT_FLOAT_EQ(r.mpShadowData->mMaxDistance, 100.0f);
    // The two compute passes on the main view, one dispatch each.
    const RenderView* main = ls->views[0].mpView;
    const RenderPass* distances = PassNamed(main, "Compute shadow cascade distances");
    const RenderPass* frustum = PassNamed(main, "Compute shadow cascade frustum");
    ASSERT_NE(distances, nullptr);
    ASSERT_NE(frustum, nullptr);
    ASSERT_EQ(frustum->mDispatchCount, 1u);
    EXPECT_EQ(frustum->mpDispatches->mThreads[0], 4u);
    // The atlas R x 4R is the record's shadow target; the cascade view draws it.
    ASSERT_GE(r.mShadowTarget, 0);
    RenderTargetDesc desc;
    ASSERT_TRUE(frame.mRegistry.GetTargetDesc(desc, r.mShadowTarget));
    EXPECT_EQ(desc.mWidth, 512);
    EXPECT_EQ(desc.mHeight, 4 * 512);
    // The main view: the two computes, then the map's view (its two passes,
    // the clear of the whole atlas, then one sub-view per cascade drawing its
    // band), then the conversion, in that order.
    std::vector<std::string> order;
    for (const RenderFrame::Record* c = main->mChildren.mpHead; c; c = c->mpNext) {
        const auto* child = static_cast<const RenderViewChild*>(c);
        order.push_back(child->mKind == RenderViewChild::eKind_SubView
                            ? "[" + std::string(static_cast<const RenderSubViewEntry*>(child)->mpView->mpName) + "]"
                            : std::string(static_cast<const RenderPass*>(child)->mpName));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"Compute shadow cascade distances", "Compute shadow cascade frustum",
                                               "[Cascade ShadowMap ]", "[Convert Key EVSM ]"}));
    EXPECT_EQ(SubView(ls->envLightShadowView, "Cascade ShadowMap "), nullptr) << "not ahead of the computes";
    const RenderView* cascade = SubView(main, "Cascade ShadowMap ");
    ASSERT_NE(cascade, nullptr);
    EXPECT_EQ(scenepipelinetest::Describe(cascade),
              (std::vector<std::string>{"Cascade ShadowMap Compute", "Cascade ShadowMap Pass",
                                        "[Cascade ShadowMap  0]", "  Cascade ShadowMap Pass 0",
                                        "[Cascade ShadowMap  1]", "  Cascade ShadowMap Pass 1",
                                        "[Cascade ShadowMap  2]", "  Cascade ShadowMap Pass 2",
                                        "[Cascade ShadowMap  3]", "  Cascade ShadowMap Pass 3"}));
    const RenderPass* clear = cascade->GetPass(kShadowFacePassId);
    EXPECT_EQ(clear->mParams.mTargets.mDepth.mId, r.mShadowTarget);
    EXPECT_TRUE(clear->mParams.mbClearDepth);
    // Each cascade's band: a quarter of the atlas, j quarters down, drawn
    // through the camera of the cascade's fit (the light's view, the box of
    // the frustum part between two split distances), the casters in it.
    const Matrix4 lightView = cascade->mParams.mpCamera->GetViewMatrix();
    const Matrix4 toLight = camera.GetViewMatrix().Inverse() * lightView;
    const float lambda = 0.0f;  // no scene: split bias 0, linear splits
    std::vector<const RenderView*> bands;
    for (int j = 0; j < 4; ++j) {
        SCOPED_TRACE(j);
        const RenderView* band = SubView(cascade, "Cascade ShadowMap  " + std::to_string(j));
        ASSERT_NE(band, nullptr);
        const RenderPass* pass = band->GetPass(kShadowFacePassId);
        ASSERT_NE(pass, nullptr);
        EXPECT_EQ(pass->mParams.mTargets.mDepth.mId, r.mShadowTarget);
        EXPECT_FALSE(pass->mParams.mbClearDepth);
        EXPECT_EQ(pass->mViewport.mHeight, 512);
        EXPECT_EQ(pass->mViewport.mY, 512 * j);
        Camera* c = band->mParams.mpCamera;
        ASSERT_NE(c, nullptr);
        EXPECT_TRUE(c->GetViewMatrix() == lightView);
        // The slice's far corner (+x, +y) at the split, in the band's 0..1 map.
        auto split = [&](int i) {
            const float t = float(i) / 4.0f, n = camera.GetNearClip(), f = camera.GetFarClip();
            const float linear = n + (f - n) * t, logarithmic = n * std::pow(f / n, t);
            return linear + (logarithmic - linear) * std::min(lambda, 1.0f);
        };
        const float z = split(j + 1);
        const Matrix4& proj = camera.GetProjectionMatrix();
        const Vector3 corner = Vector3(z / proj.m[0][0], z / proj.m[1][1], -z) * toLight;
        const Vector4 clip = Vector4(corner.x, corner.y, corner.z, 1.0f) * c->GetProjectionMatrix();
        EXPECT_LE(std::fabs(clip.x), 1.0001f) << "the split's corner lies in the band";
        EXPECT_LE(std::fabs(clip.y), 1.0001f);
        EXPECT_GE(std::max(std::fabs(clip.x), std::fabs(clip.y)), 0.9999f) << "on the band's edge";
        bands.push_back(band);
    }
    // The casters draw in the bands they reach, never in the map's own view.
    for (int i : {0, 1}) {
        ASSERT_NE(CasterView(*ls, i), nullptr) << i;
        for (int k = 0; CasterView(*ls, i, k); ++k)
            EXPECT_NE(std::find(bands.begin(), bands.end(), CasterView(*ls, i, k)), bands.end()) << i;
    }
    // One "Make EVSM" per cascade with blurs 3, 1.5, 0, 0.
    const RenderView* convert = SubView(main, "Convert Key EVSM ");
    ASSERT_NE(convert, nullptr);
    EXPECT_EQ(scenepipelinetest::Describe(convert), std::vector<std::string>(4, "Make EVSM"));
    const float blurs[4] = {3.0f, 1.5f, 0.0f, 0.0f};
    for (int j = 0; j < 4; ++j) EXPECT_FLOAT_EQ(r.mpShadowData->mCascadeBlur[j], blurs[j]) << j;
    EXPECT_EQ(ls->shadowMapsRendered, 4u);
    EXPECT_EQ(ls->shadowTexelLoad, 4u * 16u) << "four 512-texel layers of 128 x 128 blocks";
}

// The cascades' conversion blur follows the light's EVSM blur value, not its
// shadow softness (the filter width of the lower levels' applies): above
// 0.001 the cascades take 3, 1.5, 0 and 0 texels, else every cascade keeps
// the value as it is, which converts it without a blur.
TEST_F(KeyLightFrame, LevelZeroBlursTheCascadesByTheLightsEVSMBlurValueNotItsSoftness) {
    EXPECT_FLOAT_EQ(EnvironmentLight().mEVSMBlur, 0.0f) << "a light's own value is 0";
    const struct {
        float evsmBlur, softness;
        float blurs[4];
    } cases[] = {
        {0.0f, 1.0f, {0.0f, 0.0f, 0.0f, 0.0f}},
        {0.0f, 0.3f, {0.0f, 0.0f, 0.0f, 0.0f}},
        {0.0005f, 1.0f, {0.0005f, 0.0005f, 0.0005f, 0.0005f}},
        {0.002f, 0.0f, {3.0f, 1.5f, 0.0f, 0.0f}},
        {1.0f, 0.0f, {3.0f, 1.5f, 0.0f, 0.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "blur " << c.evsmBlur << ", softness " << c.softness);
        light.mEVSMBlur = c.evsmBlur;
        light.mShadowSoftness = c.softness;
        ::LightScene* ls = Frame(0);
        manager.ComputeShadowCascades(*ls, 0);
        const EnvLightCascadeCacheEntry* data = light.GetDirectionalShadowState();
        ASSERT_NE(data, nullptr);
        ASSERT_EQ(data->mCascadeCount, 4u);
        for (int j = 0; j < 4; ++j) EXPECT_FLOAT_EQ(data->mCascadeBlur[j], c.blurs[j]) << j;
    }
}

// An atlas with mip levels gets each converted cascade layer's lower mips,
// a whole page each, after the conversions; one without mips gets none.
TEST_F(KeyLightFrame, LevelZeroGeneratesTheMipsOfEachConvertedLayerWhenTheAtlasHasThem) {
    for (uint8_t mips : {uint8_t(0), uint8_t(1)}) {
        SCOPED_TRACE(int(mips));
        ::LightScene* ls = Frame(0);
        ls->shadowAtlasDesc.mbMips = mips;
        RenderTargetDesc atlas;
        atlas.mTargetKind = 2;
        atlas.mWidth = atlas.mHeight = int32_t(ls->shadowAtlasDesc.mSize);
        atlas.mArraySize = int32_t(ls->shadowAtlasDesc.mCount);
        atlas.mMipCount = mips ? 0 : 1;
        atlas.mUsage = ls->shadowAtlasDesc.mFormat;
        ls->shadowAtlasTarget = RenderView::AddTransientTarget(&frame.mRegistry, atlas);
        ASSERT_GE(ls->shadowAtlasTarget, 0);
        manager.ComputeShadowCascades(*ls, 0);
        const KeyLightRecord& r = ls->keyLights[0];
        ASSERT_NE(r.mpShadowData, nullptr);
        ASSERT_EQ(r.mpShadowData->mCascadeCount, 4u);
        // The main view's children after the conversion view, in order.
        std::vector<std::string> after;
        bool converted = false;
        for (const RenderFrame::Record* c = ls->views[0].mpView->mChildren.mpHead; c; c = c->mpNext) {
            const auto* child = static_cast<const RenderViewChild*>(c);
            if (child->mKind == RenderViewChild::eKind_SubView) {
                const RenderView* sub = static_cast<const RenderSubViewEntry*>(child)->mpView;
                converted = converted || std::string(sub->mpName).rfind("Convert Key EVSM ", 0) == 0;
            } else if (converted) {
                after.push_back(static_cast<const RenderPass*>(child)->mpName);
            }
        }
        ASSERT_TRUE(converted);
        std::vector<std::string> want;
        if (mips)
            for (uint32_t j = 0; j < 4; ++j)
                for (int m = 1; m <= 9; ++m)  // a 512 page: mips 1 to 9
                    want.push_back("Generate Array " + std::to_string(r.mpShadowData->mSlots[j].mLayer) + " Mip " +
                                   std::to_string(m));
        EXPECT_EQ(after, want);
    }
}

// A level-0 cascade whose band draws what its layer was converted from keeps
// the layer: no "Make EVSM" for it. A band's key follows what is drawn in
// it (a caster moved, turned, changed or skinned), and a layer's its blur
// and its page. (Here no effect program is made, so a conversion is never
// kept by itself: the first frame's keys are taken as kept, as a frame whose
// programs were all made keeps them.)
TEST_F(KeyLightFrame, LevelZeroConvertsOnlyTheLayersWhoseBandsDrawSomethingElse) {
    // The cascades the box (caster 1) draws in.
    const auto boxBands = [&](::LightScene& ls) {
        const RenderView* cascade = SubView(ls.views[0].mpView, "Cascade ShadowMap ");
        uint32_t bands = 0;
        for (int k = 0; CasterView(ls, 1, k); ++k)
            for (int j = 0; j < 4; ++j)
                if (CasterView(ls, 1, k) == SubView(cascade, "Cascade ShadowMap  " + std::to_string(j))) bands |= 1u << j;
        return bands;
    };
    const struct {
        const char* what;
        float boxX;
        void (*change)(::LightScene&, EnvironmentLight&);
        // The cascades converted again: these, and those of the box when set.
        uint32_t converted;
        bool boxBandsToo;
    } cases[] = {
        {"nothing changed", 0.0f, [](::LightScene&, EnvironmentLight&) {}, 0u, false},
        {"the box moved", 1.0f, [](::LightScene&, EnvironmentLight&) {}, 0u, true},
        {"the box turned", 0.0f, [](::LightScene& ls, EnvironmentLight&) { ls.casters[1].mTransformKey = 7; }, 0u, true},
        {"the box changed", 0.0f, [](::LightScene& ls, EnvironmentLight&) { ls.casters[1].mSortKeys[1] += 1u << 28; },
         0u, true},
        {"the box is skinned", 0.0f,
         [](::LightScene& ls, EnvironmentLight&) { ls.casters[1].mFlags |= eShadowCaster_NeverCached; }, 0u, true},
        {"no blur", 0.0f, [](::LightScene&, EnvironmentLight& l) { l.mEVSMBlur = 0.0f; }, 0x3u, false},
        {"cascade 2's page taken anew", 0.0f,
         [](::LightScene&, EnvironmentLight& l) { l.GetDirectionalShadowState()->mSlots[2].Release(); }, 0x4u, false},
        {"the light's cache invalidated", 0.0f,
         [](::LightScene&, EnvironmentLight& l) { l.GetDirectionalShadowState()->Invalidate(false); }, 0xFu, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        light.mEVSMBlur = 1.0f;
        ::LightScene* first = Frame(0);
        manager.ComputeShadowCascades(*first, 0);
        EnvLightCascadeCacheEntry* data = light.GetDirectionalShadowState();
        ASSERT_NE(data, nullptr);
        for (int j = 0; j < 4; ++j) {
            ASSERT_NE(data->mLastBandKeys[j], 0u) << j;
            data->mConvertedKeys[j] = data->mLastBandKeys[j];
        }
        const uint32_t before = boxBands(*first);
        ASSERT_NE(before, 0u);
        ::LightScene* second = Frame(0, c.boxX);
        c.change(*second, light);
        manager.ComputeShadowCascades(*second, 0);
        const uint32_t want = c.converted | (c.boxBandsToo ? before | boxBands(*second) : 0u);
        uint32_t got = 0;
        for (int j = 0; j < 4; ++j)
            if (data->mConvertedKeys[j] == 0) got |= 1u << j;
        EXPECT_EQ(got, want);
        // One "Make EVSM" a converted layer; the count and texel load are the conversions'.
        const int count = __builtin_popcount(want);
        EXPECT_EQ(scenepipelinetest::Describe(SubView(second->views[0].mpView, "Convert Key EVSM ")),
                  std::vector<std::string>(size_t(count), "Make EVSM"));
        EXPECT_EQ(second->shadowMapsRendered, uint32_t(count));
        EXPECT_EQ(second->shadowTexelLoad, uint32_t(count) * 16u);
    }
    light.mEVSMBlur = 1.0f;
    // A skinned caster's bands are converted every frame: their key is never one to keep.
    ::LightScene* ls = Frame(0);
    ls->casters[1].mFlags |= eShadowCaster_NeverCached;
    manager.ComputeShadowCascades(*ls, 0);
    const EnvLightCascadeCacheEntry* data = light.GetDirectionalShadowState();
    const uint32_t skinned = boxBands(*ls);
    for (int j = 0; j < 4; ++j) EXPECT_EQ(data->mLastBandKeys[j] == 0, (skinned >> j) & 1u) << j;
}

// The key light's apply passes bind the debug overlay target (113) only for
// a view that shows the overlay: the full target, or its quarter with the
// low resolution lighting.
TEST_F(KeyLightFrame, TheApplyPassesTakeTheDebugOverlayTargetOnlyForAViewShowingIt) {
    ::LightScene* ls = Frame(3);
    RenderView* main = ls->views[0].mpView;
    RenderView* other = frame.AddView("other");
    const struct {
        bool overlay, lowRes;
        const RenderView* view;
        int32_t target;
    } cases[] = {
        {false, false, main, -1},
        {false, true, main, -1},
        {true, false, main, eRenderTargetID_DebugOverlayColor},
        {true, true, main, eRenderTargetID_DebugOverlayColorQuarter},
        {true, false, other, -1},
        {true, false, nullptr, -1},
    };
    for (const auto& c : cases) {
        ls->views[0].mbDebugOverlay = c.overlay;
        EXPECT_EQ(KeyLightShadows::ApplyDebugOverlayTarget(*ls, c.view, c.lowRes), c.target)
            << c.overlay << c.lowRes << (c.view == main);
    }
    // The level's cascades still record their applies with the overlay on.
    ls->views[0].mbDebugOverlay = true;
    manager.RenderKeyLightCascadeLayers(*ls, 0);
    manager.RecordDeferredShadows(*ls);
    ASSERT_NE(ls->deferredModulatedShadowsView, nullptr);
    EXPECT_NE(PassNamed(ls->deferredModulatedShadowsView, "Mark Deferred Shadow "), nullptr);
}

// Whenever shadows are on and the frame has a main view, the shadow step
// adds both deferred-shadow views under it, each with its pass of that name,
// even when nothing draws into them this frame.
TEST_F(KeyLightFrame, TheShadowStepAddsBothDeferredShadowViewsWhetherOrNotAnythingDrawsThere) {
    const struct {
        const char* what;
        int32_t level;
        int32_t shadowQuality;
        bool camera;
        bool views;
    } cases[] = {
        {"High", 0, 1, true, true},
        {"Mid", 1, 1, true, true},
        {"Low+", 2, 1, true, true},
        {"Low", 3, 1, true, true},
        {"Lowest: no shadows", 4, 1, true, false},
        {"shadows switched off", 1, 0, true, false},
        {"no main view", 1, 1, false, false},
    };
    const std::vector<std::string> both = {"[Deferred Shadows]", "  Deferred Shadows", "[Deferred Modulated Shadows]",
                                           "  Deferred Modulated Shadows"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RenderConfig::SetShadowQuality(c.shadowQuality);
        ::LightScene* ls = Frame(c.level);
        ls->keyLightCount = 0;  // no key light, no local light: nothing to draw
        RenderView* main = ls->views[0].mpView;
        if (!c.camera) main->mParams.mpCamera = nullptr;
        manager.RecordDeferredShadows(*ls);
        EXPECT_FALSE(ls->deferredShadowWork);
        if (!c.views) {
            EXPECT_EQ(ls->deferredShadowsView, nullptr);
            EXPECT_EQ(ls->deferredModulatedShadowsView, nullptr);
            EXPECT_TRUE(scenepipelinetest::Describe(main).empty());
            continue;
        }
        EXPECT_EQ(scenepipelinetest::Describe(main), both);
        EXPECT_EQ(SubView(main, "Deferred Shadows"), ls->deferredShadowsView);
        EXPECT_EQ(SubView(main, "Deferred Modulated Shadows"), ls->deferredModulatedShadowsView);
        EXPECT_EQ(PassNamed(ls->deferredShadowsView, "Deferred Shadows"), ls->deferredShadowsPass);
        EXPECT_EQ(PassNamed(ls->deferredModulatedShadowsView, "Deferred Modulated Shadows"),
                  ls->deferredModulatedShadowsPass);
        ASSERT_NE(ls->deferredShadowsPass, nullptr);
        ASSERT_NE(ls->deferredModulatedShadowsPass, nullptr);
        EXPECT_EQ(ls->deferredShadowsView->mParams.mpCamera, &camera);
    }
    RenderConfig::SetShadowQuality(1);
}

TEST_F(KeyLightFrame, LevelZeroAppliesTheGPUCascadesWithTheirBuffers) {
    ::LightScene* ls = Frame(0);
    manager.ComputeShadowCascades(*ls, 0);
    KeyLightRecord& r = ls->keyLights[0];
    ASSERT_GE(r.mShadowTarget, 0);
    // Without the two cascade buffers (this frame has no buffer pool) nothing is applied.
    ASSERT_EQ(r.mpCascadeDistances, nullptr);
    manager.ApplyKeyLightCascades(*ls, 0);
    EXPECT_EQ(ls->deferredShadowsView, nullptr);
    // With them every cascade of the atlas is applied, the last first, after one mark.
    K7GFXBuffer distances, cascades;
    r.mpCascadeDistances = &distances;
    r.mpCascadeBuffer = &cascades;
    manager.ApplyKeyLightCascades(*ls, 0);
    ASSERT_NE(ls->deferredShadowsView, nullptr);
    EXPECT_EQ(scenepipelinetest::Describe(ls->deferredShadowsView),
              (std::vector<std::string>{"Deferred Shadows", "Mark Deferred Shadow ", "Apply Deferred Shadow Cascade  3",
                                        "Apply Deferred Shadow Cascade  2", "Apply Deferred Shadow Cascade  1",
                                        "Apply Deferred Shadow Cascade  0"}));
    EXPECT_TRUE(ls->deferredShadowWork);
    // Each reads its cascade's converted moments, the frame's atlas, not the
    // cascade atlas's depth.
    for (int32_t j = 0; j < 4; ++j) {
        const std::string name = "Apply Deferred Shadow Cascade  " + std::to_string(j);
        const RenderPass* apply = PassNamed(ls->deferredShadowsView, name.c_str());
        ASSERT_NE(apply, nullptr) << name;
        const std::vector<int32_t> uses = scenepipelinetest::UseIds(apply->mTargetUses);
        EXPECT_NE(std::find(uses.begin(), uses.end(), ls->shadowAtlasTarget), uses.end()) << name;
        EXPECT_EQ(std::find(uses.begin(), uses.end(), r.mShadowTarget), uses.end()) << name;
    }
    r.mpCascadeDistances = r.mpCascadeBuffer = nullptr;
}

TEST_F(KeyLightFrame, HiStencilShadowsBelongToLowPlusWhichThisPlatformDoesNotRun) {
    using namespace KeyLightShadows;
    // The level table gives "histencilshadow" to Low+ (2) alone; this
    // platform runs High and Mid, where the feature cannot be switched on.
    EXPECT_EQ(RenderConfig::GetAllowedQualityLevels(), 0x3u);
    for (int32_t level = 0; level < 2; ++level) {
        RenderConfig::SetQualityLevel(level);
        RenderConfig::SetFeatureEnabled(eFeature_HiStencilShadow, true);
        EXPECT_FALSE(RenderConfig::IsFeatureSupported(eFeature_HiStencilShadow)) << level;
        EXPECT_FALSE(RenderConfig::IsFeatureEnabled(eFeature_HiStencilShadow)) << level;
    }
    // So a level-2 frame's cascades clear no stencil between them.
    ::LightScene* ls = Frame(2);
    manager.RecordDeferredShadows(*ls);
    ASSERT_NE(ls->deferredShadowsView, nullptr);
    int applies = 0;
    for (const std::string& name : scenepipelinetest::Describe(ls->deferredShadowsView)) {
        applies += name.rfind("Apply Deferred Shadow Cascade  ", 0) == 0;
        EXPECT_EQ(name.rfind("Clear Cascade Deferred Shadow", 0), std::string::npos) << name;
    }
    EXPECT_GE(applies, 2) << "the floor and the box fall in several cascades";
    RenderConfig::SetFeatureEnabled(eFeature_HiStencilShadow, false);
}

TEST_F(KeyLightFrame, TheShadowViewsCullTheirCastersInTheirOwnSets) {
    // Level 0's cascade view, level 1's dynamic and static views, level 2's
    // per-frame cascade maps and level 3's layer views: each has a culling
    // set of its camera, and a caster the set finds hidden stays out.
    for (int32_t level : {0, 1, 2, 3}) {
        SCOPED_TRACE(level);
        ::LightScene* ls = Frame(level);
        // A third caster far behind the camera and outside every shadow camera.
        ShadowCaster* casters = frame.mHeap.NewArray<ShadowCaster>(3);
        casters[0] = ls->casters[0];
        casters[1] = ls->casters[1];
        casters[2] = ls->casters[1];
        casters[2].mpObject = reinterpret_cast<RenderObjectInterface*>(&far);
        casters[2].mObjectIndex = 2;
        casters[2].mBoundsMin = casters[2].mCornersMin = Vector3(500, 500, -900);
        casters[2].mBoundsMax = casters[2].mCornersMax = Vector3(501, 501, -899);
        casters[2].mFlags = 0;  // dynamic: it takes no part in the static box
        ls->casters = casters;
        ls->casterCount = 3;
        if (level == 0)
            manager.ComputeShadowCascades(*ls, 0);
        else if (level == 3)
            manager.RenderKeyLightCascadeLayers(*ls, 0);
        else
            manager.RecordDeferredShadows(*ls);
        // Level 0: the first cascade's band, which sees the whole floor.
        const char* names[2] = {level == 0   ? "Cascade ShadowMap  0"
                                : level == 1 ? "Dynamic ShadowMap "
                                             : "EnvLight Shadow View  0",
                                level == 1 ? "Static ShadowMap " : nullptr};
        for (const char* name : names) {
            if (!name) continue;
            const RenderView* view = level == 0 ? SubView(SubView(ls->views[0].mpView, "Cascade ShadowMap "), name)
                                                : SubView(ls->envLightShadowView, name);
            ASSERT_NE(view, nullptr) << name;
            ASSERT_NE(view->mParams.mpOcclusionSet, nullptr) << name;
            // Levels 2 and 3 ask the set for the casters inside the cascade's camera alone.
            EXPECT_GE(view->mParams.mpOcclusionSet->GetResultCount(), level >= 2 ? 1u : 2u)
                << name << ": the casters' bounds were queried";
            bool floorIn = false, farIn = false;
            for (int i : {0, 2}) {
                const RenderObjectViewList* list = ls->GetCasterShadowViews(
                    reinterpret_cast<const RenderObjectInterface*>(i == 0 ? (void*)&objects[0] : (void*)&far));
                for (int k = 0; list && k < list->mCount; ++k)
                    if (list->GetView(k) == view) (i == 0 ? floorIn : farIn) = true;
            }
            EXPECT_TRUE(floorIn) << name;
            EXPECT_FALSE(farIn) << name;
        }
    }
}

TEST_F(KeyLightFrame, LevelZeroAutomaticDistancesNarrowTheGPUCascadesAndTheBandsToTheRangeReadBack) {
    // A scene asking for automatic depth bounds. The distance pass narrows
    // its distances to a range (sBufferDepthRange) only when the frame has
    // a depth reduction and the render thread has read an earlier frame's
    // range back; the pass then reads that range, uploaded, and the band
    // cameras are fitted to the same narrowed distances: the bands of the
    // distances set by hand to that range. Otherwise both keep the
    // distances set by hand.
    renderframetest::ScopedGfxResources gfx;
    K7GFXBufferPoolContext context;
    auto owner = std::make_unique<Scene>();
    manager.scene = owner.get();
    K7GFXBuffer reduction;
    const float readBack[2] = {5.0f, 30.0f};
    const struct {
        const char* what;
        bool automatic, reduced, readBack;
        float minDistance, maxDistance;
        bool narrowed;  // the range's bands (else the camera's)
    } cases[] = {
        {"by hand", false, false, false, 0.0f, 0.0f, false},
        {"automatic, no reduction", true, false, true, 0.0f, 0.0f, false},
        {"automatic, nothing read back yet", true, true, false, 0.0f, 0.0f, false},
        {"automatic, a range read back", true, true, true, 0.0f, 0.0f, true},
        {"by hand, distances set to the range", false, false, false, 5.0f, 30.0f, true},
    };
    Matrix4 bands[2][4];
    bool seen[2] = {};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        owner->mSettings.mbLightEnvShadowAutoDepthBounds = c.automatic;
        owner->mSettings.mLightEnvShadowMinDistance = c.minDistance;
        owner->mSettings.mLightEnvShadowMaxDistance = c.maxDistance;
        RenderFrame renderFrame(&frame.mHeap, &context, 7, 0);
        ::LightScene* ls = Frame(0);
        ls->renderFrame = &renderFrame;
        if (c.reduced) ls->depthBoundsTexture = &reduction;
        if (c.readBack) {
            ls->depthBoundsRange[0] = readBack[0], ls->depthBoundsRange[1] = readBack[1];
            ls->depthBoundsRangeValid = true;
        }
        manager.ComputeShadowCascades(*ls, 0);
        const RenderPass* distances = PassNamed(ls->views[0].mpView, "Compute shadow cascade distances");
        ASSERT_NE(distances, nullptr);
        ASSERT_NE(distances->mpDispatches, nullptr);
        const K7EffectParameterGroup* bound = nullptr;
        for (const K7EffectParameterList* n = &distances->mpDispatches->mParameters; n; n = n->mpNext)
            if (n->mpGroup && n->mpGroup->FindEntry(KeyLightShadows::eParam_DepthBounds) >= 0) bound = n->mpGroup;
        const bool automatic = c.automatic && c.narrowed;
        ASSERT_EQ(bound != nullptr, automatic);
        if (automatic) {
            const K7GFXBuffer* range = static_cast<const K7GFXBuffer*>(bound->GetBoundResource(KeyLightShadows::eParam_DepthBounds));
            ASSERT_NE(range, nullptr);
            EXPECT_NE(range, &reduction) << "the range read back, not this frame's, which the bands cannot know";
        }
        const RenderView* cascade = SubView(ls->views[0].mpView, "Cascade ShadowMap ");
        ASSERT_NE(cascade, nullptr);
        for (int j = 0; j < 4; ++j) {
            const RenderView* band = SubView(cascade, "Cascade ShadowMap  " + std::to_string(j));
            ASSERT_NE(band, nullptr) << j;
            ASSERT_NE(band->mParams.mpCamera, nullptr) << j;
            const Matrix4 projection = band->mParams.mpCamera->GetProjectionMatrix();
            Matrix4& kept = bands[c.narrowed][j];
            if (!seen[c.narrowed]) kept = projection;
            else EXPECT_TRUE(projection == kept) << "band " << j;
        }
        seen[c.narrowed] = true;
        K7GFXBufferPool::CloseFrame(&context, 0);
    }
    EXPECT_FALSE(bands[0][0] == bands[1][0]) << "the range narrows the first band";
    manager.scene = nullptr;
}

TEST_F(KeyLightFrame, LevelThreeLayersAreAppliedAsModulatedCascades) {
    ::LightScene* ls = Frame(3);
    manager.RenderKeyLightCascadeLayers(*ls, 0);
    const KeyLightRecord& r = ls->keyLights[0];
    ASSERT_NE(r.mpShadowData, nullptr);
    EXPECT_EQ(r.mpShadowData->mCascadeCount, 3u);
    EXPECT_FLOAT_EQ(r.mpShadowData->mMaxDistance, 40.0f);
    EXPECT_NE(r.mRenderedCascades, 0u) << "the floor is seen by some cascade";
    EXPECT_EQ(ls->shadowMapsRendered, uint32_t(__builtin_popcount(r.mRenderedCascades)));
    const uint32_t blocks = (ls->shadowAtlasDesc.mSize / 128u) * (ls->shadowAtlasDesc.mSize / 128u);
    ASSERT_GT(blocks, 1u);
    EXPECT_EQ(ls->shadowTexelLoad, ls->shadowMapsRendered * blocks) << "each layer's size in 128 x 128 blocks";
    const RenderView* layer = SubView(ls->envLightShadowView, "EnvLight Shadow View  0");
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->GetPass(kShadowFacePassId)->mParams.mTargets.mDepth.mId, 70);
    EXPECT_EQ(CasterView(*ls, 0), layer) << "the floor casts into the first layer drawn";

    manager.RecordDeferredShadows(*ls);
    ASSERT_NE(ls->deferredModulatedShadowsView, nullptr);
    // The rendered cascades only, the last first, after one mark.
    std::vector<std::string> want = {"Deferred Modulated Shadows", "Mark Deferred Shadow "};
    for (int j = 2; j >= 0; --j)
        if (r.mRenderedCascades & (1u << j)) want.push_back("Apply Deferred Shadow Cascade  " + std::to_string(j));
    EXPECT_EQ(scenepipelinetest::Describe(ls->deferredModulatedShadowsView), want);
    const RenderPass* mark = PassNamed(ls->deferredModulatedShadowsView, "Mark Deferred Shadow ");
    ASSERT_NE(mark, nullptr);
    EXPECT_GE(scenepipelinetest::UseIds(mark->mTargetUses).size(), 2u) << "the linear depth and the G-buffer";
    EXPECT_EQ(mark->mParams.mTargets.mColor[0].mId, eRenderTargetID_DeferredModulatedShadows);
    EXPECT_EQ(mark->mParams.mbClearColor, 1) << "the first pass into the target clears it";
    // The mark stands at the far plane, the applies at the near plane.
    EXPECT_EQ(mark->mViewport.mMinDepth, 1.0f);
    EXPECT_EQ(mark->mViewport.mMaxDepth, 1.0f);
    for (int j = 2; j >= 0; --j)
        if (const RenderPass* apply = PassNamed(ls->deferredModulatedShadowsView,
                                                "Apply Deferred Shadow Cascade  " + std::to_string(j))) {
            EXPECT_EQ(apply->mViewport.mMinDepth, 0.0f) << j;
            EXPECT_EQ(apply->mViewport.mMaxDepth, 0.0f) << j;
        }
    EXPECT_TRUE(ls->deferredShadowWork);
    EXPECT_EQ(PassNamed(ls->deferredShadowsView, "Mark Deferred Shadow "), nullptr);
}

// Which key-light shadows are applied modulated: every one at level 3; a
// modulated light that is not static; and a light whose quality entry at the
// frame's LOD index has bit 1 (0x2) set, the bit the gather of the visible
// lights reads as well. Bit 0 (0x1), or bit 1 of another entry, does not.
TEST_F(KeyLightFrame, ModulatedKeyShadowsFollowTheLevelTheShadowTypeAndBitOneOfTheQualityEntry) {
    const struct {
        const char* what;
        int32_t level;
        int32_t shadowType, mobility;
        uint32_t entryFlags;
        bool otherEntry;  // the flags go to another LOD index's entry
        bool modulated;
    } cases[] = {
        {"a per-light shadow", 2, eLightEnvShadowType_PerLight, eLightEnvMobility_Moveable, 0u, false, false},
        {"bit 1 of the entry", 2, eLightEnvShadowType_PerLight, eLightEnvMobility_Moveable, 0x2u, false,
         true},
        {"bits 0 and 1 of the entry", 2, eLightEnvShadowType_PerLight, eLightEnvMobility_Stationary, 0x3u,
         false, true},
        {"bit 0 of the entry", 2, eLightEnvShadowType_PerLight, eLightEnvMobility_Moveable, 0x1u, false,
         false},
        {"bit 1 of another entry", 2, eLightEnvShadowType_PerLight, eLightEnvMobility_Moveable, 0x2u, true,
         false},
        {"a modulated moveable light", 2, eLightEnvShadowType_Modulated, eLightEnvMobility_Moveable, 0u,
         false, true},
        {"a modulated static light", 2, eLightEnvShadowType_Modulated, eLightEnvMobility_Static, 0u, false,
         false},
        {"level 3", 3, eLightEnvShadowType_PerLight, eLightEnvMobility_Moveable, 0u, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        light.mShadowType = c.shadowType;
        light.mMobility = c.mobility;
        ::LightScene* ls = Frame(c.level);
        for (auto& entry : light.mInternalData.mEntryForQuality)
            entry.mFlags.mFlags = 0;
        light.mInternalData.mEntryForQuality[c.otherEntry ? (ls->lodIndex + 1) % 4 : ls->lodIndex]
            .mFlags.mFlags = c.entryFlags;
        EXPECT_EQ(KeyLightShadows::IsModulatedShadow(*ls, light), c.modulated);
        if (c.level == 3) manager.RenderKeyLightCascadeLayers(*ls, 0);
        manager.RecordDeferredShadows(*ls);
        RenderView* used = c.modulated ? ls->deferredModulatedShadowsView : ls->deferredShadowsView;
        RenderView* unused = c.modulated ? ls->deferredShadowsView : ls->deferredModulatedShadowsView;
        ASSERT_NE(used, nullptr);
        EXPECT_NE(PassNamed(used, "Mark Deferred Shadow "), nullptr);
        EXPECT_TRUE(unused == nullptr || PassNamed(unused, "Mark Deferred Shadow ") == nullptr);
    }
    for (auto& entry : light.mInternalData.mEntryForQuality)
        entry.mFlags.mFlags = 0;
}

TEST_F(KeyLightFrame, LevelOneKeepsTheStaticMapUntilItsCastersMove) {
    const struct {
        const char* what;
        float boxX;
        bool rendered;
    } steps[] = {
        {"first frame", 0.0f, true},
        {"unchanged", 0.0f, false},
        {"moved 0.00001", 0.00001f, false},
        {"moved 0.001", 0.001f + 0.00001f, true},
    };
    for (const auto& step : steps) {
        ::LightScene* ls = Frame(1, step.boxX);
        manager.RecordDeferredShadows(*ls);
        const KeyLightRecord& r = ls->keyLights[0];
        ASSERT_NE(r.mpShadowData, nullptr) << step.what;
        EXPECT_EQ(SubView(ls->envLightShadowView, "Static ShadowMap ") != nullptr, step.rendered) << step.what;
        EXPECT_NE(SubView(ls->envLightShadowView, "Dynamic ShadowMap "), nullptr) << step.what;
        EXPECT_EQ(r.mpShadowData->mCasters.size(), 2u) << step.what;
        EXPECT_EQ(r.mpShadowData->mStaticSize, 4u * 512u) << step.what;
        ASSERT_NE(r.mpShadowData->mpResource, nullptr) << step.what;
        EXPECT_EQ(r.mpShadowData->mpResource->mName, String("StaticShadowMap")) << step.what;
        // Three slices after the mark, into the deferred-shadow target.
        EXPECT_EQ(scenepipelinetest::Describe(ls->deferredShadowsView),
                  (std::vector<std::string>{"Deferred Shadows", "Mark Deferred Shadow ",
                                            "Apply Deferred Shadow Cascade  0", "Apply Deferred Shadow Cascade  1",
                                            "Apply Deferred Shadow Cascade  2"}))
            << step.what;
        const RenderPass* apply = PassNamed(ls->deferredShadowsView, "Apply Deferred Shadow Cascade  1");
        ASSERT_NE(apply, nullptr);
        EXPECT_EQ(apply->mParams.mTargets.mColor[0].mId, eRenderTargetID_DeferredShadows);
        EXPECT_EQ(apply->mParams.mTargets.mDepth.mId, eRenderTargetID_DepthBuffer);
        EXPECT_EQ(apply->mViewport.mMaxDepth, 0.0f) << "at the near plane";
        const RenderPass* mark = PassNamed(ls->deferredShadowsView, "Mark Deferred Shadow ");
        ASSERT_NE(mark, nullptr);
        EXPECT_EQ(mark->mViewport.mMinDepth, 1.0f) << "at the far plane";
        // The marks and slices test the scene's depth and write its stencil:
        // binding the depth buffer never clears it. The mark, the first pass
        // into the target, clears the colour alone, to fully lit.
        EXPECT_TRUE(mark->mParams.mbClearColor && mark->mParams.mbOwnClearValues) << step.what;
        EXPECT_EQ(mark->mParams.mClearColor[3], 1.0f) << step.what;
        for (const RenderPass* pass : {mark, apply}) {
            EXPECT_EQ(pass->mParams.mbClearWhenTargetsChange, 0) << step.what << " " << pass->mpName;
            EXPECT_EQ(pass->mParams.mbClearDepth + pass->mParams.mbClearStencil, 0)
                << step.what << " " << pass->mpName;
        }
        EXPECT_EQ(apply->mParams.mbClearColor, 0) << step.what;
        // The slices that read the frame's dynamic map hold it until they ran
        // (else its texture goes back to the pool after the map's pass).
        ASSERT_GE(r.mShadowTarget, 0) << step.what;
        for (const char* slice : {"Apply Deferred Shadow Cascade  1", "Apply Deferred Shadow Cascade  2"}) {
            const RenderPass* reader = PassNamed(ls->deferredShadowsView, slice);
            ASSERT_NE(reader, nullptr) << slice;
            const std::vector<int32_t> uses = scenepipelinetest::UseIds(reader->mTargetUses);
            EXPECT_NE(std::find(uses.begin(), uses.end(), r.mShadowTarget), uses.end()) << step.what << " " << slice;
        }
    }
}

// The static map holds its casters by key, whatever order a frame lists
// them in: the same two listed the other way round keep it, one of them
// under another key re-renders it, and the next frame keeps that.
TEST_F(KeyLightFrame, LevelOneKeepsTheStaticMapForItsCastersInAnyOrder) {
    const struct {
        const char* what;
        bool swapped;
        uint32_t secondKey;
        bool rendered;
    } steps[] = {
        {"first frame", false, 101, true},
        {"listed the other way round", true, 101, false},
        {"listed as the first frame", false, 101, false},
        {"another caster", false, 102, true},
        {"the same again, the other way round", true, 102, false},
    };
    for (const auto& step : steps) {
        ::LightScene* ls = Frame(1);
        ls->casters[1].mSortKeys[0] = step.secondKey;
        if (step.swapped) std::swap(ls->casters[0], ls->casters[1]);
        manager.RecordDeferredShadows(*ls);
        const KeyLightRecord& r = ls->keyLights[0];
        ASSERT_NE(r.mpShadowData, nullptr) << step.what;
        EXPECT_EQ(SubView(ls->envLightShadowView, "Static ShadowMap ") != nullptr, step.rendered) << step.what;
        EXPECT_EQ(r.mpShadowData->mCasters, (std::vector<uint64_t>{100, step.secondKey})) << step.what;
        // Both casters draw into the dynamic map, and into the static map when it is drawn.
        for (int i = 0; i < 2; ++i) {
            const RenderObjectViewList* list =
                ls->GetCasterShadowViews(reinterpret_cast<const RenderObjectInterface*>(&objects[i]));
            ASSERT_NE(list, nullptr) << step.what << " " << i;
            EXPECT_EQ(list->mCount, step.rendered ? 2 : 1) << step.what << " " << i;
        }
    }
}

TEST_F(KeyLightFrame, TracedShadowsNeedTheDeferredShadowTarget) {
    ::LightScene* ls = Frame(1);
    const RenderView* main = ls->views[0].mpView;
    RenderTargetDesc desc;
    if (!frame.mRegistry.GetTargetDesc(desc, eRenderTargetID_DeferredShadows)) {
        manager.RenderRayTracedShadows(*ls);
        EXPECT_EQ(PassNamed(main, "Ray Traced Shadows"), nullptr) << "no deferred-shadow target, nothing recorded";
        EXPECT_TRUE(ls->firstShadowClear);
        GTEST_SKIP() << "the recorded frame describes no deferred-shadow target";
    }
    for (bool lowRes : {false, true}) {
        RenderConfig::SetFeatureEnabled(KeyLightShadows::eFeature_LowResLight, lowRes);
        ::LightScene* f = Frame(1);
        manager.RenderRayTracedShadows(*f);
        const RenderPass* pass = PassNamed(f->views[0].mpView, "Ray Traced Shadows");
        ASSERT_NE(pass, nullptr) << lowRes;
        EXPECT_EQ(pass->mParams.mTargets.mDepth.mId,
                  lowRes ? eRenderTargetID_DepthBufferQuarter : eRenderTargetID_DepthBuffer);
        RenderTargetDesc want, got;
        ASSERT_TRUE(frame.mRegistry.GetTargetDesc(
            want, lowRes ? eRenderTargetID_DeferredShadowsQuarter : eRenderTargetID_DeferredShadows));
        ASSERT_TRUE(frame.mRegistry.GetTargetDesc(got, pass->mParams.mTargets.mColor[0].mId));
        EXPECT_EQ(got.mWidth, want.mWidth);
        EXPECT_EQ(got.mHeight, want.mHeight);
        EXPECT_FALSE(f->firstShadowClear);
    }
    RenderConfig::SetFeatureEnabled(KeyLightShadows::eFeature_LowResLight, false);
}

// The traced draw's lighting inputs: the light scene's parameters (here the
// shadow atlas) over the first group's light-environment block, and a traced
// key light's slot over both; without a key light the trace still reads a
// light-environment block, with one it reads the slot's. The draw's own
// inputs stay below.
TEST_F(KeyLightFrame, TheTracedDrawTakesTheSceneParametersAndTheKeyLightsSlot) {
    const auto groupWith = [](const K7EffectParameterList& list, uint32_t parameter) {
        for (const K7EffectParameterList* n = &list; n; n = n->mpNext)
            if (n->mpGroup && n->mpGroup->FindEntry(parameter) >= 0) return n->mpGroup;
        return static_cast<K7EffectParameterGroup*>(nullptr);
    };
    for (const bool keyLight : {false, true}) {
        SCOPED_TRACE(keyLight ? "with a traced key light" : "without");
        ::LightScene* ls = Frame(1);
        manager.BindLightScene(*ls);
        K7EffectParameterGroup* atlas = groupWith(ls->sceneParameters, kShadowAtlasParameter);
        ASSERT_NE(atlas, nullptr);
        K7EffectParameterGroup* environment =
            K7EffectParameterGroup::CreateSingle(&frame.mHeap, kBufferLightEnv);
        ls->groups[0].mpDefaultParameters = environment;
        K7EffectParameterGroup* slot = nullptr;
        if (keyLight) {
            ls->envEntries = frame.mHeap.NewArray<LightEnvEntry>(1);
            ls->envEntryCount = 1;
            slot = K7EffectParameterGroup::CreateSingle(&frame.mHeap, kBufferLightEnv);
            ls->envEntries[0].mSlots[0].mpParameters[0] = slot;
            ls->keyLightEntry = 0;
            ls->keyLightGroup = 0;
        }
        K7EffectParameterList list;
        K7EffectParameterGroup* own =
            list.AddSingleParameter(&frame.mHeap, KeyLightShadows::eParam_LinearDepth);
        ls->AddTracedShadowParameters(&frame.mHeap, list);
        EXPECT_EQ(groupWith(list, kShadowAtlasParameter), atlas);
        EXPECT_EQ(groupWith(list, kBufferLightEnv), keyLight ? slot : environment);
        EXPECT_EQ(groupWith(list, KeyLightShadows::eParam_LinearDepth), own);
    }
}

// The traced pass picks its ambient occlusion program by the render
// configuration's ambient occlusion quality.
TEST_F(KeyLightFrame, TracedShadowsTakeTheConfiguredAmbientOcclusionQuality) {
    RenderTargetDesc desc;
    if (!frame.mRegistry.GetTargetDesc(desc, eRenderTargetID_DeferredShadows))
        GTEST_SKIP() << "the recorded frame describes no deferred-shadow target";
    Scene scene;
    scene.mSettings.mbHBAOEnabled = true;
    LightManager traced(&scene);
    const bool msaa = IsMSAAAntialiasType(RenderConfig::GetEffectiveAntialiasType());
    const struct {
        int32_t quality;
        const char* program;
    } cases[] = {{0, "ShadowTrace_HBAOLow"}, {2, "ShadowTrace_HBAOMid"}, {3, "ShadowTrace_HBAOMid"},
                 {4, "ShadowTrace_HBAOHigh"}, {7, "ShadowTrace"}};
    for (const auto& c : cases) {
        Tunables::gHBAOQualityLevel.mValue.mVal = c.quality;
        ::LightScene* ls = Frame(1);
        traced.RenderRayTracedShadows(*ls);
        ASSERT_NE(ls->traceProgram, nullptr) << c.quality;
        EXPECT_EQ(std::string(ls->traceProgram), std::string(c.program) + (msaa ? "_MSAA" : "")) << c.quality;
    }
    Tunables::gHBAOQualityLevel.RestoreDefault();
}

// A local light's deferred-shadow volume: its shape and the world rows
// that scale the unit volume to 1.05 x the range, turn it onto the light
// and move it there.
TEST(KeyLightShadowMath, ALocalLightsVolumeIsASphereOrACone) {
    struct Case {
        int32_t type;
        float outer;  // the spot's full cone angle, radians
        bool cone;
    };
    const Case cases[] = {
        {eLightEnvType_Point, 0.0f, false},
        {eLightEnvType_Spot, 1.0f, true},
        {eLightEnvType_Spot, 2.5f, true},
        {eLightEnvType_Spot, 3.0f, false},  // half angle 86 degrees: no cone holds it
    };
    const Quaternion down = Quaternion::FromAxisAngle(Vector3(1, 0, 0), 1.5707964f);
    for (const Case& c : cases) {
        EnvironmentLight light;
        light.mType = c.type;
        light.mSpotAngleOuter = c.outer;
        light.mRadius = 4.0f;
        light.mWorldTransform.mTrans = Vector3(1, 5, -2);
        light.mWorldTransform.mRot = down;
        const KeyLightShadows::LightVolume v = KeyLightShadows::LocalLightVolume(light);
        EXPECT_EQ(v.mbCone, c.cone) << c.type << " " << c.outer;
        const Vector3 centre = Vector3(0, 0, 0) * v.mWorld;
        const Vector3 tip = Vector3(0, 0, 1) * v.mWorld;
        const Vector3 axis = Vector3(0, 0, 1) * down;
        EXPECT_NEAR(centre.x, 1.0f, 1e-5f);
        EXPECT_NEAR(centre.y, 5.0f, 1e-5f);
        EXPECT_NEAR(centre.z, -2.0f, 1e-5f);
        EXPECT_NEAR(tip.x, 1.0f + 4.2f * axis.x, 1e-4f) << "1.05 x the range along the light's direction";
        EXPECT_NEAR(tip.y, 5.0f + 4.2f * axis.y, 1e-4f);
        EXPECT_NEAR(tip.z, -2.0f + 4.2f * axis.z, 1e-4f);
    }
}

// A local light's BufferShadow words: a spot light's direction and the
// cosine and sine of its cone's half angle; a point light keeps none of them.
TEST(KeyLightShadowMath, ALocalLightsShadowBlockCarriesItsConesCosineAndSine) {
    struct Case {
        int32_t type;
        float outer;
        float dir[3], cosine, sine;
    };
    const Case cases[] = {
        {eLightEnvType_Spot, 1.0f, {0.0f, -1.0f, 0.0f}, 0.87758255f, 0.47942555f},
        {eLightEnvType_Spot, 2.5f, {0.0f, -1.0f, 0.0f}, 0.31532236f, 0.94898462f},
        {eLightEnvType_Point, 1.0f, {0.0f, 0.0f, 0.0f}, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        EnvironmentLight light;
        light.mType = c.type;
        light.mSpotAngleOuter = c.outer;
        light.mRadius = 4.0f;
        light.mShadowSoftness = 1.5f;
        light.mWorldTransform.mTrans = Vector3(1, 5, -2);
        light.mWorldTransform.mRot = Quaternion::FromAxisAngle(Vector3(1, 0, 0), 1.5707964f);
        Matrix4 face, inverseView;
        face.SetIdentity();
        face.m[3][0] = 7.0f;
        inverseView.SetIdentity();
        inverseView.m[3][1] = 2.0f;
        float b[160] = {};
        KeyLightShadows::FillLocalShadowBlock(b, light, 256, 3, &face, 1, inverseView);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(b[KeyLightShadows::eShadow_Direction + k], c.dir[k], 1e-5f) << k;
        EXPECT_NEAR(b[KeyLightShadows::eShadow_CosOuterAngle], c.cosine, 1e-6f) << c.type << " " << c.outer;
        EXPECT_NEAR(b[KeyLightShadows::eShadow_SinOuterAngle], c.sine, 1e-6f) << c.type << " " << c.outer;
        EXPECT_FLOAT_EQ(b[KeyLightShadows::eShadow_Position + 1], 5.0f);
        EXPECT_FLOAT_EQ(b[KeyLightShadows::eShadow_InvRadius], 0.25f);
        EXPECT_FLOAT_EQ(b[KeyLightShadows::eShadow_FilterRadius], 3.0f) << "2 x the shadow filter value";
        EXPECT_FLOAT_EQ(b[KeyLightShadows::eShadow_MapResolution], 256.0f);
        uint32_t layer = 0;
        std::memcpy(&layer, b + KeyLightShadows::eShadow_ArrayIndex, 4);
        EXPECT_EQ(layer, 3u);
        EXPECT_FLOAT_EQ(b[KeyLightShadows::eShadow_Matrix0 + 12], 7.0f) << "the inverse view times the face's matrix";
        EXPECT_FLOAT_EQ(b[KeyLightShadows::eShadow_Matrix0 + 13], 2.0f);
        EXPECT_FLOAT_EQ(b[KeyLightShadows::eShadow_Matrix0 + 16 + 15], 0.0f) << "no second face";
    }
}

TEST_F(KeyLightFrame, LevelTwoLocalLightsTakeChannelsAndAreStencilMarked) {
    // Two point lights that overlap and a third far from both.
    EnvironmentLight points[3];
    const Vector3 at[3] = {Vector3(0, 1, 0), Vector3(1, 1, 0), Vector3(40, 1, 0)};
    ::LightScene* ls = Frame(2);
    ls->visibleLights = frame.mHeap.NewArray<EnvironmentLight*>(3);
    ls->visibleShadows = frame.mHeap.NewArray<VisibleLightShadow>(3);
    ls->visibleLightCount = 3;
    for (int i = 0; i < 3; ++i) {
        ShadowedPoint(points[i], at[i]);
        ls->visibleLights[i] = &points[i];
        EXPECT_TRUE(manager.AddToDeferredShadowList(*ls, i)) << i;
    }
    EXPECT_EQ(ls->deferredShadowCount, 3);
    EXPECT_EQ(ls->visibleShadows[0].mChannel, 0);
    EXPECT_EQ(ls->visibleShadows[1].mChannel, 1) << "it overlaps the first";
    EXPECT_EQ(ls->visibleShadows[2].mChannel, 0) << "far from both";
    EXPECT_FALSE(manager.AddToDeferredShadowList(*ls, 3)) << "past the visible lights there are";

    manager.RecordDeferredShadows(*ls);
    // No camera made a map for them: each is only stencil-marked, into the plain target.
    const std::vector<std::string> passes = scenepipelinetest::Describe(ls->deferredShadowsView);
    int marks = 0;
    for (const std::string& p : passes) marks += p == "Apply Stencil Mark ";
    EXPECT_EQ(marks, 3);
    EXPECT_EQ(PassNamed(ls->deferredShadowsView, "Apply Deferred Shadow "), nullptr);
    const RenderPass* mark = PassNamed(ls->deferredShadowsView, "Apply Stencil Mark ");
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->mParams.mTargets.mColor[0].mId, eRenderTargetID_DeferredShadows);
    EXPECT_EQ(mark->mParams.mTargets.mDepth.mId, eRenderTargetID_DepthBuffer);
    EXPECT_EQ(mark->mViewport.mMinDepth, 0.0f) << "the volume stands at its own depth";
    EXPECT_EQ(mark->mViewport.mMaxDepth, 1.0f);

    // With a camera and a caster the far light's map is drawn now, into a
    // face view that culls in its own set, and applied.
    ::LightScene* again = Frame(2);
    again->visibleLights = ls->visibleLights;
    again->visibleShadows = ls->visibleShadows;
    again->visibleLightCount = 3;
    again->deferredShadowHead = ls->deferredShadowHead;
    again->deferredShadowCount = ls->deferredShadowCount;
    Camera* camera = frame.mHeap.New<Camera>();
    ASSERT_NE(camera, nullptr);
    camera->SetPositionAndTarget(at[2], Vector3(40, 0, 0));
    again->visibleShadows[2].mpCameras = camera;
    again->visibleShadows[2].mCameraCount = 1;
    ShadowCasterEntry caster;
    caster.mKey = LocalShadowMaps::MakeCasterKey(0x1, 7);
    again->visibleShadows[2].mCasters.mpEntries[ShadowCasterLists::eDynamicNew] = &caster;
    again->visibleShadows[2].mCasters.mCounts[ShadowCasterLists::eDynamicNew] = 1;
    manager.RecordDeferredShadows(*again);
    const RenderView* face = SubView(again->envLightShadowView, "EnvLight Shadow View  0");
    ASSERT_NE(face, nullptr);
    EXPECT_NE(face->mParams.mpOcclusionSet, nullptr) << "the face's culling set";
    EXPECT_NE(PassNamed(again->deferredShadowsView, "Apply Deferred Shadow "), nullptr);

    // A camera without casters makes no map: the light is only stencil-marked.
    again->visibleShadows[2].mCasters = ShadowCasterLists();
    ::LightScene* empty = Frame(2);
    empty->visibleLights = ls->visibleLights;
    empty->visibleShadows = ls->visibleShadows;
    empty->visibleLightCount = 3;
    empty->deferredShadowHead = ls->deferredShadowHead;
    empty->deferredShadowCount = ls->deferredShadowCount;
    manager.RecordDeferredShadows(*empty);
    EXPECT_EQ(PassNamed(empty->deferredShadowsView, "Apply Deferred Shadow "), nullptr);
    again->visibleShadows[2].mpCameras = nullptr;
    again->visibleShadows[2].mCameraCount = 0;
    for (EnvironmentLight& p : points) p.FreeShadowState();
}

// At level 2 a light takes the first channel whose blocked groups miss its
// own and none of whose lights it overlaps: a channel that blocks one of its
// groups is passed over even when it is empty.
TEST_F(KeyLightFrame, LevelTwoLightsPassOverChannelsThatBlockTheirGroups) {
    const struct {
        uint32_t blocked[4];
        int32_t channel;  // -1: no channel, no deferred shadow
    } cases[] = {
        {{0, 0, 0, 0}, 0},
        {{0x2, 0, 0, 0}, 0},
        {{0x1, 0, 0, 0}, 1},
        {{0x3, 0x1, 0, 0}, 2},
        {{0x1, 0x1, 0x1, 0x1}, -1},
    };
    for (const auto& c : cases) {
        EnvironmentLight point;
        ShadowedPoint(point, Vector3(0, 1, 0));
        ::LightScene* ls = Frame(2);
        ASSERT_EQ(ls->deferredChannelCount, 4u);
        ls->visibleLights = frame.mHeap.NewArray<EnvironmentLight*>(1);
        ls->visibleShadows = frame.mHeap.NewArray<VisibleLightShadow>(1);
        ls->visibleLightCount = 1;
        ls->visibleLights[0] = &point;
        for (int k = 0; k < 4; ++k) ls->channels[k].mGroupMask = c.blocked[k];
        EXPECT_EQ(manager.AddToDeferredShadowList(*ls, 0), c.channel >= 0) << c.channel;
        EXPECT_EQ(ls->visibleShadows[0].mChannel, c.channel);
        EXPECT_EQ(ls->deferredShadowCount, c.channel >= 0 ? 1 : 0);
        point.FreeShadowState();
    }
}

// The manager keeps what the key light's shadows of the latest frame were
// made with: its records' defaults until a key light casts, then per level
// the light, the cascades drawn, the far distance of the shadows and the
// light's depth bias; where one shadow camera draws them (the GPU cascades'
// fit, level 1's dynamic map) its view, projection, their product and the
// receivers' transform, else identities.
TEST_F(KeyLightFrame, TheManagerRecordsTheKeyLightShadowsOfEachLevel) {
    EXPECT_EQ(manager.shadowPass.mpOwner, nullptr);
    EXPECT_EQ(manager.shadowPass.mPassCount, 0);
    EXPECT_EQ(manager.shadowParameters.mCascadeCount, 2);
    EXPECT_EQ(manager.shadowParameters.mShadowDistance, 10.0f);
    light.mShadowDepthBias = 0.25f;
    const struct {
        int32_t level;
        int32_t cascades;
        float far;
        const char* cameraView;  // the view drawn through the one shadow camera; null: none
    } cases[] = {
        {0, 4, 100.0f, "Cascade ShadowMap "},
        {1, 0, 100.0f, "Dynamic ShadowMap "},
        {2, 3, 40.0f, nullptr},  // shadow quality 1: three cascades
        {3, 3, 40.0f, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        manager.shadowPass = LightShadowPassRecord();
        manager.shadowParameters = LightShadowRenderParameters();
        ::LightScene* ls = Frame(c.level);
        if (c.level == 0)
            manager.ComputeShadowCascades(*ls, 0);
        else if (c.level == 3)
            manager.RenderKeyLightCascadeLayers(*ls, 0);
        else
            manager.RecordDeferredShadows(*ls);
        const LightShadowPassRecord& pass = manager.shadowPass;
        const LightShadowRenderParameters& p = manager.shadowParameters;
        EXPECT_EQ(pass.mpOwner, &light);
        EXPECT_EQ(pass.mPassCount, c.cascades);
        EXPECT_EQ(pass.mFrame, 7u);
        EXPECT_EQ(p.mCascadeCount, c.cascades);
        EXPECT_FLOAT_EQ(p.mShadowDistance, c.far);
        EXPECT_FLOAT_EQ(p.mDepthBias, 0.25f);
        EXPECT_EQ(p.mDepthScale, 1.0f) << "what the steps do not set keeps its default";
        using M = LightShadowPassRecord;
        if (!c.cameraView) {
            for (const Matrix4& m : pass.mMatrices)
                EXPECT_TRUE(m.IsIdentity(1e-6f));
            continue;
        }
        const RenderView* drawn = SubView(c.level == 0 ? ls->views[0].mpView : ls->envLightShadowView, c.cameraView);
        ASSERT_NE(drawn, nullptr);
        Camera* shadow = drawn->mParams.mpCamera;
        ASSERT_NE(shadow, nullptr);
        const Matrix4 view = shadow->GetViewMatrix();
        const Matrix4 projection = shadow->GetProjectionMatrix();
        EXPECT_TRUE(pass.mMatrices[M::eMatrix_View] == view);
        EXPECT_TRUE(pass.mMatrices[M::eMatrix_Projection] == projection);
        EXPECT_TRUE(pass.mMatrices[M::eMatrix_ViewProjection] == view * projection);
        EXPECT_TRUE(pass.mMatrices[M::eMatrix_Texture].IsIdentity(1e-6f));
        EXPECT_TRUE(pass.mMatrices[M::eMatrix_Receiver] == camera.GetViewMatrix().Inverse() * view);
    }
}

}  // namespace
}  // namespace keylightshadows_test
