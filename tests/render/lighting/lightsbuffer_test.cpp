// The scene's lights buffer through the light manager on the recording null
// device: every visible light packed into the five arrays (position and
// the range's signed reciprocal, a spot light's axis and cone terms, the
// colour bytes and intensity halves), the buffer's kind by LOD index (made
// again when the index changes, none at the low indexes), its group on the
// light scene's scene parameters and on the clustering and deferred
// lighting dispatches; and the LOD enable rule the light scene shares with
// the views' gathering (a light in its default state is kept by both).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gameengine/core/math/compactencoding.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/k7effectparametertable.h"
#include "gameengine/render/gfx/k7gfxbufferpool.h"
#include "gameengine/render/lighting/environmentlight.h"
#include "gameengine/render/lighting/lightclustering.h"
#include "gameengine/render/lighting/lightclusteringjob.h"
#include "gameengine/render/lighting/lightmanager.h"
#include "gameengine/render/lighting/lightscene.h"
#include "gameengine/render/gfx/effects/k7lightblocks.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "render/renderframetest.h"
#include "render/scenepipelinetest.h"

namespace lightsbuffer_test {
namespace {

constexpr uint32_t kOn = EnvironmentLight::eFlag_Enabled | EnvironmentLight::eFlag_TileVisible |
                         EnvironmentLight::eFlag_GroupEnabled;

float Low(uint32_t word) { return HalfToFloat(uint16_t(word & 0xFFFFu)); }
float High(uint32_t word) { return HalfToFloat(uint16_t(word >> 16)); }
float FloatOf(uint32_t word) {
    float f;
    std::memcpy(&f, &word, 4);
    return f;
}

const K7EffectParameterGroup* GroupWithParameter(const K7EffectParameterList& list, uint32_t parameter) {
    for (const K7EffectParameterList* n = &list; n; n = n->mpNext)
        if (n->mpGroup && n->mpGroup->FindEntry(parameter) >= 0) return n->mpGroup;
    return nullptr;
}

// The parameter buffer a group binds under the id (the slot's first half).
const K7EffectParameterBuffer* BufferOf(const K7EffectParameterGroup* g, uint32_t parameter) {
    const int32_t e = g ? g->FindEntry(parameter) : -1;
    if (e < 0) return nullptr;
    return ReadSlot<K7EffectParameterBuffer*>(g->SlotOf(uint32_t(e)), 0);
}

std::vector<RenderPass*> NamedPasses(const RenderView* view, const std::string& name) {
    std::vector<RenderPass*> out;
    for (RenderFrame::Record* r = view->mChildren.mpHead; r; r = r->mpNext)
        if (static_cast<RenderViewChild*>(r)->mKind == RenderViewChild::eKind_Pass &&
            name == static_cast<RenderPass*>(r)->mpName)
            out.push_back(static_cast<RenderPass*>(r));
    return out;
}

// A light manager of no scene and a camera of 1280 x 720 at the origin
// looking along world +z.
class LightsBufferFrame : public ::testing::Test {
protected:
    void SetUp() override {
        DeclareParameterBuffers();
        RenderConfig::Initialize();
        RenderConfig::SetShadowQuality(1);
        camera.SetAllowReversedDepth(false);
        camera.SetHFOV(90.0f);
        camera.SetAspectRatio(1280.0f / 720.0f);
        camera.SetNearClip(0.1f);
        camera.SetFarClip(100.0f);
        camera.SetWorldMatrix(Matrix4());
    }
    void TearDown() override {
        lights.clear();
        RenderConfig::Shutdown();
    }
    EnvironmentLight* AddLight(int32_t type, const Vector3& at, float radius, const Color& colour) {
        lights.push_back(std::make_unique<EnvironmentLight>());
        EnvironmentLight* l = lights.back().get();
        l->mType = type;
        l->mMobility = eLightEnvMobility_Moveable;
        l->mGroups.mFlags.mFlags = 0x1;
        l->mFlags = kOn;
        l->mRadius = radius;
        l->mWorldTransform.mTrans = at;
        l->mIntensity = 2.0f;
        l->mIntensityDimmer = 1.0f;
        l->mIntensityDiffuse = 0.5f;
        l->mIntensitySpecular = 0.25f;
        l->mColor = colour;
        l->mSpotAngleInner = 0.5f;
        l->mSpotAngleOuter = 1.0f;
        l->mpLightManager = &manager;
        manager.AddEnvironmentLight(l);
        return l;
    }
    ::LightScene* Frame(int32_t level, RenderFrame* frame, RenderView* view) {
        RenderConfig::SetQualityLevel(level);
        auto* ls = heap.New<::LightScene>(&manager, &heap);
        ls->qualityLevel = level;
        ls->lodIndex = LightSceneLODIndex(level);
        ls->renderFrame = frame;
        ls->targets = &recorded.mRegistry;
        manager.FillLightScene(*ls, nullptr, false);
        ls->views = heap.NewArray<LightSceneView>(1);
        ls->viewCount = 1;
        LightSceneView& out = ls->views[0];
        out.mpView = view;
        out.mView = camera.GetViewMatrix();
        out.mProjection = camera.GetProjectionMatrix();
        out.mViewProjection = out.mView * out.mProjection;
        const Vector4* planes = camera.GetFrustumPlanes();
        for (int i = 0; i < 6; ++i) out.mPlanes[i] = planes[i];
        out.mNear = camera.GetNearClip();
        out.mFar = camera.GetFarClip();
        out.mWidth = 1280;
        out.mHeight = 720;
        return ls;
    }

    renderframetest::ScopedGfxResources gfx;
    scenepipelinetest::RecordedFrame recorded;
    LinearHeap heap{0x400000};
    K7GFXBufferPoolContext context;
    LightManager manager{nullptr};
    Camera camera;
    std::vector<std::unique_ptr<EnvironmentLight>> lights;
};

TEST_F(LightsBufferFrame, EveryVisibleLightIsPackedIntoTheBufferOfItsLevel) {
    // Nearest first: the red point light, the spot light, the blue point light.
    AddLight(eLightEnvType_Point, Vector3(-3.0f, 0.0f, 20.0f), 4.0f, Color{0.0f, 0.0f, 1.0f, 1.0f});
    EnvironmentLight* spot = AddLight(eLightEnvType_Spot, Vector3(1.0f, 0.0f, 12.0f), 5.0f, Color{1.0f, 1.0f, 1.0f, 1.0f});
    AddLight(eLightEnvType_Point, Vector3(2.0f, 1.0f, 8.0f), 2.0f, Color{1.0f, 0.0f, 0.0f, 1.0f});
    // The spot light looks along world x.
    spot->mWorldTransform.mRot = Quaternion(Vector3(0.0f, 1.0f, 0.0f), 1.5707963f);
    RenderView* view = recorded.AddView("camera");
    const struct {
        int32_t level;
        int32_t kind;  // -1: no buffer
    } cases[] = {{0, 16}, {1, 17}, {1, 17}, {2, -1}, {0, 16}};
    const K7EffectParameterBuffer* previous = nullptr;
    int32_t previousKind = -1;
    for (const auto& c : cases) {
        RenderFrame frame(&heap, &context, 7, 0);
        ::LightScene* ls = Frame(c.level, &frame, view);
        // Drawn through the full pipeline: the deferred lighting of level 1
        // goes into the view's light-assignment view.
        RenderViewParams assignmentParams;
        assignmentParams.mKind = eRenderView_Light;
        RenderView* assignment = recorded.mViews.AddView(recorded.mpScene, assignmentParams);
        ASSERT_NE(assignment, nullptr);
        view->mpLightAssignmentView = assignment;
        manager.RenderLighting(*ls);
        view->mpLightAssignmentView = nullptr;
        ASSERT_EQ(ls->visibleLightCount, 3) << c.level;
        const int32_t kind = c.kind;
        if (kind < 0) {
            // Level 2: no buffer for LOD index 2, nothing bound.
            EXPECT_EQ(manager.lightsBuffer, nullptr);
            EXPECT_EQ(GroupWithParameter(ls->sceneParameters, 16), nullptr);
            EXPECT_EQ(GroupWithParameter(ls->sceneParameters, 17), nullptr);
            previous = nullptr;
            previousKind = -1;
            continue;
        }
        ASSERT_NE(manager.lightsBuffer, nullptr) << c.level;
        EXPECT_EQ(manager.lightsBuffer->GetSize(), K7EffectParameterTable::GetEntry(uint32_t(kind)).mSize);
        EXPECT_EQ(manager.lightsBufferLOD, ls->lodIndex);
        if (previousKind == kind) {
            EXPECT_EQ(manager.lightsBuffer, previous) << "kept while the LOD index stays";
        }
        previous = manager.lightsBuffer;
        previousKind = kind;
        // Bound under its kind on the scene parameters, the other kind not.
        const K7EffectParameterGroup* g = GroupWithParameter(ls->sceneParameters, uint32_t(kind));
        ASSERT_NE(g, nullptr) << c.level;
        EXPECT_EQ(BufferOf(g, uint32_t(kind)), manager.lightsBuffer);
        EXPECT_EQ(GroupWithParameter(ls->sceneParameters, uint32_t(kind == 16 ? 17 : 16)), nullptr);

        const uint32_t* w = ls->lightsWords;
        ASSERT_NE(w, nullptr);
        struct Expect {
            float x, y, z, range;
            bool spot;
            uint32_t rgb;
        } expect[] = {{2.0f, 1.0f, 8.0f, 2.0f, false, 0x0000FFu},
                      {1.0f, 0.0f, 12.0f, 5.0f, true, 0xFFFFFFu},
                      {-3.0f, 0.0f, 20.0f, 4.0f, false, 0xFF0000u}};
        for (uint32_t i = 0; i < 3; ++i) {
            const Expect& e = expect[i];
            EXPECT_FLOAT_EQ(FloatOf(w[i * 4 + 0]), e.x) << i;
            EXPECT_FLOAT_EQ(FloatOf(w[i * 4 + 1]), e.y) << i;
            EXPECT_FLOAT_EQ(FloatOf(w[i * 4 + 2]), e.z) << i;
            EXPECT_NEAR(Low(w[i * 4 + 3]), (e.spot ? -1.0f : 1.0f) / e.range, 1e-3f) << i;
            EXPECT_EQ(w[2048 + i * 4] & 0xFFFFFFu, e.rgb) << i;
            EXPECT_NEAR(Low(w[2048 + i * 4 + 1]), 2.0f * 0.5f, 1e-3f) << "intensity x diffuse " << i;
            EXPECT_NEAR(High(w[2048 + i * 4 + 1]), 2.0f * 0.25f, 1e-3f) << "intensity x specular " << i;
            EXPECT_EQ(w[2048 + i * 4 + 3], 0xFFFFu) << "no stationary or deferred channel " << i;
            if (!e.spot) {
                EXPECT_EQ(w[1024 + i * 4], 0u) << "a point light has no axis";
            }
        }
        // The spot light: its world axis in 10:10:10 (along x, turned from
        // +z) and its cone terms.
        const Vector3 a = (Vector3(0.0f, 0.0f, 1.0f) * spot->mWorldTransform.mRot).Normalized();
        EXPECT_NEAR(std::fabs(a.x), 1.0f, 1e-4f);
        EXPECT_EQ(w[1024 + 4], PackDirection101010(a));
        const float outer = std::cos(0.5f), inner = std::cos(0.25f);
        EXPECT_NEAR(Low(w[1024 + 5]), outer, 1e-3f);
        EXPECT_NEAR(High(w[1024 + 5]), 1.0f / (inner - outer), 0.05f);

        // The deferred lighting of level 1 binds the buffer through the scene parameters.
        const std::vector<RenderPass*> passes = NamedPasses(assignment, "Compute Deferred Lighting");
        if (c.level == 1) {
            ASSERT_EQ(passes.size(), 1u);
            const GFXDispatch* d = passes.back()->mpDispatches;
            ASSERT_NE(d, nullptr);
            const K7EffectParameterGroup* bound = GroupWithParameter(d->mParameters, 17);
            ASSERT_NE(bound, nullptr);
            EXPECT_EQ(bound, g);
        }
    }
    K7GFXBufferPool::CloseFrame(&context, 0);
}

// The flags word of a group's entry blocks starts with 8 at levels 0 and 1
// when the group has a visible point or spot light, whatever its mobility.
TEST_F(LightsBufferFrame, AGroupWithVisibleLocalLightsFlagsItsEntriesAtTheTwoHighestLevels) {
    EnvironmentLight* light = AddLight(eLightEnvType_Point, Vector3(0.0f, 0.0f, 10.0f), 3.0f, Color{1, 1, 1, 1});
    RenderView* view = recorded.AddView("camera");
    const struct {
        int32_t mobility, level;
        uint32_t flags;
    } cases[] = {
        {eLightEnvMobility_Static, 0, 8u},   {eLightEnvMobility_Static, 1, 8u},
        {eLightEnvMobility_Stationary, 1, 8u}, {eLightEnvMobility_Moveable, 0, 8u},
        {eLightEnvMobility_Moveable, 2, 0u}, {eLightEnvMobility_Static, 3, 0u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mobility " << c.mobility << " level " << c.level);
        manager.RemoveEnvironmentLight(light);
        light->mMobility = c.mobility;
        manager.AddEnvironmentLight(light);
        RenderFrame frame(&heap, &context, 7, 0);
        ::LightScene* ls = Frame(c.level, &frame, view);
        manager.RenderLighting(*ls);
        ASSERT_EQ(ls->visibleLightCount, 1);
        ASSERT_NE(ls->envEntries, nullptr);
        EXPECT_EQ(ls->envEntries[0].mSlots[0].mFlags & 8u, c.flags);
        EXPECT_EQ(ls->envEntries[0].mSlots[1].mFlags & 8u, 0u) << "a group without the light";
    }
    K7GFXBufferPool::CloseFrame(&context, 0);
}

TEST_F(LightsBufferFrame, TheComputeClusteringReadsTheBufferAsTheHighArrays) {
    AddLight(eLightEnvType_Point, Vector3(0.0f, 0.0f, 15.0f), 5.0f, Color{1.0f, 1.0f, 1.0f, 1.0f});
    RenderView* view = recorded.AddView("camera");
    const int32_t f = RenderConfig::FindFeature(Symbol("computelightcluster"));
    ASSERT_GE(f, 0);
    RenderConfig::SetFeatureEnabled(f, true);
    for (int32_t level : {0, 1}) {
        RenderFrame frame(&heap, &context, 7, 0);
        ::LightScene* ls = Frame(level, &frame, view);
        manager.RenderLighting(*ls);
        const std::vector<RenderPass*> passes = NamedPasses(view, "Light Clustering 3D");
        ASSERT_FALSE(passes.empty());
        // This frame's pass: each goes ahead of the view's passes.
        const GFXDispatch* d = passes.front()->mpDispatches;
        ASSERT_NE(d, nullptr);
        const K7EffectParameterGroup* high = GroupWithParameter(d->mParameters, 16);
        ASSERT_NE(high, nullptr) << level;
        EXPECT_EQ(BufferOf(high, 16), manager.lightsBuffer) << level;
    }
    RenderConfig::SetFeatureEnabled(f, false);
    K7GFXBufferPool::CloseFrame(&context, 0);
}

// The LOD rule: a LOD bit marks where the light's LOD behaviour applies.
// The light scene's test and the views' gathering agree on every light
// that is not static (static lights the light scene leaves to the bake).
TEST(LightsBufferLOD, TheLightSceneAndTheGatheringKeepTheSameLights) {
    const struct {
        uint32_t lodBits;
        int32_t behaviour;
        int32_t lod;
        bool baked;
        bool kept;
    } cases[] = {
        {0, eLightEnvLODBehavior_Disable, 0, false, true},  // the default light: on everywhere
        {0, eLightEnvLODBehavior_Disable, 1, true, true},
        {EnvironmentLight::eFlag_LODHigh, eLightEnvLODBehavior_Disable, 0, false, false},
        {EnvironmentLight::eFlag_LODHigh, eLightEnvLODBehavior_Disable, 1, false, true},  // another quality
        {EnvironmentLight::eFlag_LODLow, eLightEnvLODBehavior_Disable, 3, false, false},
        {EnvironmentLight::eFlag_LODLow, eLightEnvLODBehavior_Disable, 2, false, false},
        {EnvironmentLight::eFlag_LODMedium, eLightEnvLODBehavior_BakeOnly, 1, false, true},
        {EnvironmentLight::eFlag_LODMedium, eLightEnvLODBehavior_BakeOnly, 1, true, false},  // left to the bake
        {EnvironmentLight::eFlag_LODMask, eLightEnvLODBehavior_BakeOnly, 0, false, true},
    };
    for (const auto& c : cases) {
        EnvironmentLight light;
        light.mType = eLightEnvType_Point;
        light.mMobility = eLightEnvMobility_Moveable;
        light.mRadius = 3.0f;
        light.mIntensity = light.mIntensityDimmer = 1.0f;
        light.mColor = Color{1.0f, 1.0f, 1.0f, 1.0f};
        light.mFlags = kOn | c.lodBits;
        light.mLODBehavior = c.behaviour;
        EXPECT_EQ(IsLightEnabledForLOD(light, c.lod, c.baked), c.kept) << c.lodBits << " " << c.lod << c.baked;
        EXPECT_EQ(LightAffectsView(MakeEnvLightData(light), c.lod, false, !c.baked), c.kept)
            << c.lodBits << " " << c.lod << c.baked;
    }
    // A light that is off stays off at every LOD index.
    EnvironmentLight off;
    off.mFlags = EnvironmentLight::eFlag_TileVisible | EnvironmentLight::eFlag_GroupEnabled;
    for (int32_t lod = 0; lod < 4; ++lod) EXPECT_FALSE(IsLightEnabledForLOD(off, lod));
}

}  // namespace
}  // namespace lightsbuffer_test
