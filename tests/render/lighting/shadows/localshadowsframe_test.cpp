// The frame's visible lights and their shadow maps through the light
// manager: the views' culling, the limit of 256 with its warning, the order,
// the stationary slots, the group lists, slot masks and light table; a
// shadowed light's atlas block, its update modes over frames (placed, kept,
// redrawn when a caster moves), the budget, the face views drawn under the
// dynamic shadow view, and the block given back when the light goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gameengine/core/math/compactencoding.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/diag/messagelog.h"
#include "gameengine/core/math/quaternion.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/k7effectparameterlist.h"
#include "gameengine/render/gfx/k7effectparametertable.h"
#include "gameengine/render/gfx/k7occlusion.h"
#include "gameengine/render/lighting/environmentlight.h"
#include "gameengine/render/lighting/lightmanager.h"
#include "gameengine/render/lighting/lightscene.h"
#include "gameengine/render/lighting/shadows/shadowatlas.h"
#include "gameengine/render/lighting/shadows/shadowcamera.h"
#include "gameengine/render/lighting/visiblelights.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/pipeline/environmenttile.h"
#include "gameengine/render/pipeline/renderobjectinterface.h"
#include "gameengine/render/gfx/rendertargets.h"
#include "gameengine/render/gfx/rendertargettable.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "render/renderframetest.h"
#include "render/scenepipelinetest.h"

namespace localshadowsframe_test {
namespace {

constexpr uint32_t kOn = EnvironmentLight::eFlag_Enabled | EnvironmentLight::eFlag_TileVisible |
                         EnvironmentLight::eFlag_GroupEnabled;

ShadowAtlasDesc AtlasDesc() {
    ShadowAtlasDesc d;
    d.mFormat = eShadowAtlasFormat_Depth16;
    d.mSize = 1024;
    d.mCount = 4;
    d.mbEnabled = 1;
    return d;
}

// The children of a view: passes by name, sub-views as "view <name>".
std::vector<std::string> ChildNames(const RenderView* view) {
    std::vector<std::string> out;
    for (const RenderFrame::Record* r = view->mChildren.mpHead; r; r = r->mpNext) {
        const auto* child = static_cast<const RenderViewChild*>(r);
        if (child->mKind == RenderViewChild::eKind_Pass)
            out.push_back(static_cast<const RenderPass*>(child)->mpName);
        else
            out.push_back(std::string("view ") + static_cast<const RenderSubViewEntry*>(child)->mpView->mpName);
    }
    return out;
}

class LocalShadowsFrame : public ::testing::Test {
protected:
    void SetUp() override {
        DeclareParameterBuffers();
        RenderConfig::Initialize();
        RenderConfig::SetShadowQuality(1);
        DestroyShadowAtlas();
        MessageLog::Create();
    }
    void TearDown() override {
        lights.clear();  // their blocks go back before the atlas goes
        DestroyShadowAtlas();
        MessageLog::Destroy();
        RenderConfig::Shutdown();
    }
    EnvironmentLight* AddLight(int32_t type, int32_t mobility, uint32_t groups, const Vector3& at, float radius,
                               int32_t shadowType = eLightEnvShadowType_None) {
        lights.push_back(std::make_unique<EnvironmentLight>());
        EnvironmentLight* l = lights.back().get();
        l->mType = type;
        l->mMobility = mobility;
        l->mShadowType = shadowType;
        l->mGroups.mFlags.mFlags = groups;
        l->mFlags = kOn;
        l->mRadius = radius;
        l->mWorldTransform.mTrans = at;
        l->mIntensity = 1.0f;
        l->mIntensityDimmer = 1.0f;
        l->mColor = Color{1.0f, 1.0f, 1.0f, 1.0f};
        l->mpLightManager = &manager;
        manager.AddEnvironmentLight(l);
        return l;
    }
    // A shadowing spot light of group 1 ten units over the origin, of range
    // 30, its 90-degree cone turned down onto the ground.
    EnvironmentLight* DownwardSpot(int32_t mobility) {
        EnvironmentLight* spot =
            AddLight(eLightEnvType_Spot, mobility, 0x1, Vector3(0, 10, 0), 30.0f, eLightEnvShadowType_PerLight);
        spot->mWorldTransform.mRot = Quaternion::FromAxisAngle(Vector3(1, 0, 0), 1.5707964f);
        spot->mSpotAngleOuter = 1.5707964f;
        return spot;
    }
    // A frame's light scene at the level, on a fresh heap block.
    ::LightScene* Frame(int32_t level) {
        auto* ls = heap.New<::LightScene>(&manager, &heap);
        ls->qualityLevel = level;
        ls->lodIndex = LightSceneLODIndex(level);
        return ls;
    }
    // A frame's light scene at the level over the atlas (target 70) with its
    // target registry (a new one unless given) and an empty shadow view, as
    // the light manager fills it.
    ::LightScene* ShadowFrame(int32_t level, const ShadowAtlasDesc& desc, RenderFrameViews& views,
                              RenderTargetRegistry* registry = nullptr) {
        ::LightScene* ls = Frame(level);
        ls->shadowAtlasDesc = desc;
        ls->shadowAtlasTarget = 70;
        ls->targets = registry ? registry : heap.New<RenderTargetRegistry>(&heap);
        ls->envLightShadowView = views.AddView(views.AddEmptyScene(), RenderViewParams());
        manager.FillLightScene(*ls, nullptr, false);
        return ls;
    }
    // The light scene's one caster: the object in light group 1 within the bounds.
    void OneCaster(::LightScene& ls, void* object, const Vector3& min, const Vector3& max) {
        ls.casters = heap.NewArray<ShadowCaster>(1);
        ls.casterCount = 1;
        ls.casters[0].mpObject = reinterpret_cast<RenderObjectInterface*>(object);
        ls.casters[0].mLightGroupMask = 1;
        ls.casters[0].mBoundsMin = min;
        ls.casters[0].mBoundsMax = max;
    }
    // One view looking down -z from the origin (a 90 degree camera, 0.1 to 100).
    void AddView(::LightScene& ls) {
        camera.SetAllowReversedDepth(false);
        camera.SetHFOV(90.0f);
        camera.SetAspectRatio(1.0f);
        camera.SetNearClip(0.1f);
        camera.SetFarClip(100.0f);
        camera.SetWorldMatrix(Matrix4());
        ls.views = heap.NewArray<LightSceneView>(1);
        ls.viewCount = 1;
        ls.views[0].mView = camera.GetViewMatrix();
        const Vector4* planes = camera.GetFrustumPlanes();
        for (int i = 0; i < 6; ++i) ls.views[0].mPlanes[i] = planes[i];
    }

    LinearHeap heap{0x100000};
    LightManager manager{nullptr};
    Camera camera;
    std::vector<std::unique_ptr<EnvironmentLight>> lights;
};

TEST_F(LocalShadowsFrame, ThreeHundredLightsKeep256) {
    // 300 lights in front of the camera (world +z is what it looks at) and
    // one far behind it, which the view (it has no occlusion frame) sees
    // too: the last of the set, it is one the limit drops.
    for (int i = 0; i < 300; ++i)
        AddLight(eLightEnvType_Point, eLightEnvMobility_Moveable, 0x1, Vector3(float(i % 10) * 0.1f, 0.0f, 5.0f + float(i) * 0.1f),
                 1.0f);
    EnvironmentLight* behind = AddLight(eLightEnvType_Point, eLightEnvMobility_Moveable, 0x1,
                                        Vector3(0.0f, 0.0f, -500.0f), 1.0f);
    ::LightScene* ls = Frame(1);
    ls->lightsDropped = 3;
    manager.FillLightScene(*ls, nullptr, false);
    AddView(*ls);
    ASSERT_EQ(ls->visibleLightCount, 301);
    manager.RenderLighting(*ls);
    EXPECT_EQ(ls->visibleLightCount, 256);
    EXPECT_EQ(ls->lightsDropped, 3u + 45u);
    for (int32_t i = 0; i < ls->visibleLightCount; ++i) EXPECT_NE(ls->visibleLights[i], behind);
    const MessageLog::Entry* entry = MessageLog::Get()->GetOldest();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->mKey, Symbol("EnvLightOverflow").GetCRC());
    EXPECT_EQ(std::string(entry->mText), "Scene '' has 301 lights visible; only 256 may be displayed per frame");
    // Nearest first.
    for (int32_t i = 1; i < ls->visibleLightCount; ++i)
        EXPECT_LE(ls->visibleLights[i - 1]->mWorldTransform.mTrans.z, ls->visibleLights[i]->mWorldTransform.mTrans.z)
            << i;
}

// A view without an occlusion frame sees every light: one behind its camera
// (outside the camera's frustum) keeps its bit like one in front of it.
TEST_F(LocalShadowsFrame, ALightOutsideAViewWithoutQueriesKeepsItsBit) {
    EnvironmentLight* ahead =
        AddLight(eLightEnvType_Point, eLightEnvMobility_Moveable, 0x1, Vector3(0.0f, 0.0f, 5.0f), 1.0f);
    EnvironmentLight* behind =
        AddLight(eLightEnvType_Point, eLightEnvMobility_Moveable, 0x1, Vector3(0.0f, 0.0f, -50.0f), 1.0f);
    ::LightScene* ls = Frame(1);
    manager.FillLightScene(*ls, nullptr, false);
    AddView(*ls);
    ASSERT_EQ(ls->views[0].mpView, nullptr);  // no view, so no occlusion frame
    manager.RenderLighting(*ls);
    ASSERT_EQ(ls->visibleLightCount, 2);
    ASSERT_NE(ls->visibleViewMasks, nullptr);
    for (EnvironmentLight* light : {ahead, behind}) {
        int32_t found = -1;
        for (int32_t i = 0; i < ls->visibleLightCount; ++i)
            if (ls->visibleLights[i] == light) found = i;
        ASSERT_GE(found, 0) << "light at z " << light->mWorldTransform.mTrans.z;
        EXPECT_EQ(ls->visibleViewMasks[found], 1u) << "light at z " << light->mWorldTransform.mTrans.z;
    }
}

// The manager's visible list is the gathering's: a light the enable test
// turns off (no intensity) is not lit even though the view sees it.
TEST_F(LocalShadowsFrame, TheVisibleListIsTheGatheredOne) {
    EnvironmentLight* lit = AddLight(eLightEnvType_Point, eLightEnvMobility_Moveable, 0x1, Vector3(0.0f, 0.0f, 5.0f), 1.0f);
    EnvironmentLight* dark = AddLight(eLightEnvType_Point, eLightEnvMobility_Moveable, 0x1, Vector3(0.0f, 0.0f, 6.0f), 1.0f);
    dark->mIntensity = 0.0f;
    ::LightScene* ls = Frame(1);
    manager.FillLightScene(*ls, nullptr, false);
    AddView(*ls);
    ASSERT_EQ(ls->visibleLightCount, 2);
    manager.RenderLighting(*ls);
    ASSERT_EQ(ls->visibleLightCount, 1);
    EXPECT_EQ(ls->visibleLights[0], lit);
    ASSERT_NE(ls->visibleViewMasks, nullptr);
    EXPECT_EQ(ls->visibleViewMasks[0], 1u);
}

// Views with an occlusion query set cull the lights by their queries: a
// point light by its sphere, a spot light by its cone (so one whose apex is
// behind the camera still lights what its cone reaches), a light too small
// on the screen for the set's threshold fails however central it is, and a
// light keeps the bits of the views whose query passed. A light whose query
// fails in every view is removed.
TEST_F(LocalShadowsFrame, ALightFailingEveryViewsQueryIsRemoved) {
    EnvironmentLight* ahead = AddLight(eLightEnvType_Point, eLightEnvMobility_Moveable, 0x1, Vector3(0, 0, 10), 2.0f);
    EnvironmentLight* both = AddLight(eLightEnvType_Point, eLightEnvMobility_Moveable, 0x1, Vector3(0, 0, -5), 8.0f);
    EnvironmentLight* tiny = AddLight(eLightEnvType_Point, eLightEnvMobility_Moveable, 0x1, Vector3(0, 0, 90), 0.01f);
    EnvironmentLight* cone = AddLight(eLightEnvType_Spot, eLightEnvMobility_Moveable, 0x1, Vector3(0, 0, -3), 20.0f);
    cone->mSpotAngleOuter = 1.0f;  // opens along +z: into the first view, away from the second
    EnvironmentLight* behindPoint =
        AddLight(eLightEnvType_Point, eLightEnvMobility_Moveable, 0x1, Vector3(30, 0, -3), 2.0f);
    const struct {
        EnvironmentLight* light;
        uint32_t views;  // 0: removed
    } expected[] = {{ahead, 0x1}, {both, 0x3}, {tiny, 0}, {cone, 0x1}, {behindPoint, 0}};

    // The first camera looks along world +z from the origin, the second along -z from z = -10.
    Camera cameras[2];
    Matrix4 turned;
    MatrixRotationTranslation(turned, Quaternion::FromAxisAngle(Vector3(0, 1, 0), 3.14159265f), Vector3(0, 0, -10));
    for (int v = 0; v < 2; ++v) {
        cameras[v].SetAllowReversedDepth(false);
        cameras[v].SetHFOV(90.0f);
        cameras[v].SetAspectRatio(1.0f);
        cameras[v].SetNearClip(0.1f);
        cameras[v].SetFarClip(100.0f);
        cameras[v].SetWorldMatrix(v == 0 ? Matrix4() : turned);
    }
    scenepipelinetest::RecordedFrame recorded;
    K7OcclusionFrame* occlusion = K7OcclusionFrame::Create(&heap);
    ASSERT_NE(occlusion, nullptr);
    ::LightScene* ls = Frame(1);
    manager.FillLightScene(*ls, nullptr, false);
    ls->views = heap.NewArray<LightSceneView>(2);
    ls->viewCount = 2;
    for (int v = 0; v < 2; ++v) {
        RenderViewParams params;
        params.mpOcclusionSet = occlusion->CreateQuerySet(&cameras[v], 0.001f);
        ls->views[v].mpView = recorded.mViews.AddView(recorded.mpScene, params);
        ASSERT_NE(ls->views[v].mpView, nullptr);
        ls->views[v].mView = cameras[v].GetViewMatrix();
    }
    manager.RenderLighting(*ls);

    int32_t kept = 0;
    for (const auto& e : expected) {
        int32_t found = -1;
        for (int32_t i = 0; i < ls->visibleLightCount; ++i)
            if (ls->visibleLights[i] == e.light) found = i;
        if (!e.views) {
            EXPECT_EQ(found, -1) << "light at z " << e.light->mWorldTransform.mTrans.z;
            continue;
        }
        ++kept;
        ASSERT_GE(found, 0) << "light at z " << e.light->mWorldTransform.mTrans.z;
        EXPECT_EQ(ls->visibleViewMasks[found], e.views) << "light at z " << e.light->mWorldTransform.mTrans.z;
    }
    EXPECT_EQ(ls->visibleLightCount, kept);
    // Each light's query went to each view's set.
    for (int v = 0; v < 2; ++v) EXPECT_GE(ls->views[v].mpView->mParams.mpOcclusionSet->GetResultCount(), 1u) << v;
}

TEST_F(LocalShadowsFrame, GroupListsSlotMasksStationarySlotsAndTheLightTable) {
    manager.internalData.mStationaryLightCount = 3;
    EnvironmentLight* spot = AddLight(eLightEnvType_Spot, eLightEnvMobility_Moveable, 0x3, Vector3(0, 0, 4), 2.0f);
    EnvironmentLight* point = AddLight(eLightEnvType_Point, eLightEnvMobility_Stationary, 0x2, Vector3(0, 0, 8), 2.0f);
    point->mInternalData.mStationaryLightIndex = 1;
    EnvironmentLight* fixed = AddLight(eLightEnvType_Point, eLightEnvMobility_Static, 0x1, Vector3(0, 0, 12), 2.0f);
    ::LightScene* ls = Frame(1);
    manager.FillLightScene(*ls, nullptr, false);
    AddView(*ls);
    manager.RenderLighting(*ls);
    ASSERT_EQ(ls->visibleLightCount, 3);
    // Nearest first: the spot (0), the point (1), the static light (2).
    EXPECT_EQ(ls->visibleLights[0], spot);
    EXPECT_EQ(ls->visibleLights[1], point);
    EXPECT_EQ(ls->visibleLights[2], fixed);
    ASSERT_NE(ls->stationarySlots, nullptr);
    EXPECT_EQ(ls->stationarySlots[0], -1);
    EXPECT_EQ(ls->stationarySlots[1], 1);
    EXPECT_EQ(ls->stationarySlots[2], -1);

    // The light table: group 1 lists the spot (moveable) and the point (stationary).
    ASSERT_EQ(ls->lights.mEntryCount, 3u);
    EXPECT_EQ(ls->lights.mGroups[1].mFirst[eLightEnvMobility_Moveable], 0);
    EXPECT_EQ(ls->lights.mGroups[1].mFirst[eLightEnvMobility_Stationary], 1);
    EXPECT_EQ(ls->lights.mGroups[1].mTotal, 2u);
    EXPECT_EQ(ls->lights.mGroups[0].mFirst[eLightEnvMobility_Static], 2);
    EXPECT_EQ(ls->lights.mGroups[0].mTotal, 2u);
    EXPECT_EQ(ls->lights.mpStationaryChannels[1], 1);
    EXPECT_EQ(ls->lights.mpSources[2], fixed);

    // The default entry's masks: word 2 (i / 32) + 1 for a point light, + 0 for a spot.
    const LightEnvGroupSlot& g0 = ls->envEntries[0].mSlots[0];
    const LightEnvGroupSlot& g1 = ls->envEntries[0].mSlots[1];
    EXPECT_EQ(g0.mMasks[0][0], 1u << 0) << "the spot, index 0";
    EXPECT_EQ(g0.mMasks[0][1], 1u << 2) << "the static point, index 2";
    EXPECT_EQ(g0.mMasks[1][1], 0u) << "a static light is not in the stationary-and-moveable mask";
    EXPECT_EQ(g1.mMasks[1][1], 1u << 1);
    EXPECT_EQ(ls->groups[1].mLightCounts[eLightEnvMobility_Stationary], 1);

    // The bounds: 0 to 1e-6 without lights, else the lights' spheres.
    EXPECT_FLOAT_EQ(ls->lightBoundsScale.z, 1.0f / 12.0f);
    EXPECT_FLOAT_EQ(ls->lightBoundsBias.z, -2.0f / 12.0f);
}

// A spot light over a floor and a box at level 1: its block is placed and
// drawn in the first frame, kept while nothing moves, redrawn when the box
// moves, and given back when the light goes.
TEST_F(LocalShadowsFrame, ASpotLightsMapIsPlacedKeptRedrawnAndItsBlockGivenBack) {
    RenderFrameViews views(&heap, 3, nullptr, nullptr);
    auto* registry = heap.New<RenderTargetRegistry>(&heap);
    EnvironmentLight* spot = DownwardSpot(eLightEnvMobility_Stationary);
    int floorObject = 0, boxObject = 0;
    float boxX = 0.0f;

    struct Step {
        const char* what;
        float boxX;
        int32_t budget;
        int32_t mode;     // of the light's map
        uint32_t drawn;   // maps drawn this frame
    } steps[] = {
        {"placed", 0.0f, -1, VisibleLightRules::eUpdate_Placed, 1},
        {"kept", 0.0f, -1, VisibleLightRules::eUpdate_Cached, 0},
        {"the box moved, no budget", 2.0f, 0, VisibleLightRules::eUpdate_Rerender, 0},
        {"still wanted", 2.0f, -1, VisibleLightRules::eUpdate_Rerender, 1},
        {"kept again", 2.0f, -1, VisibleLightRules::eUpdate_Cached, 0},
    };
    for (const Step& step : steps) {
        UpdateShadowAtlas(nullptr, nullptr, AtlasDesc());
        boxX = step.boxX;
        ::LightScene* ls = ShadowFrame(1, AtlasDesc(), views, registry);
        ls->shadowUpdateBudget = step.budget;
        ls->casters = heap.NewArray<ShadowCaster>(2);
        ls->casterCount = 2;
        ls->casters[0].mpObject = reinterpret_cast<RenderObjectInterface*>(&floorObject);
        ls->casters[0].mLightGroupMask = 1;
        ls->casters[0].mBoundsMin = Vector3(-10, -0.1f, -10);
        ls->casters[0].mBoundsMax = Vector3(10, 0, 10);
        ls->casters[1].mpObject = reinterpret_cast<RenderObjectInterface*>(&boxObject);
        ls->casters[1].mObjectIndex = 1;
        ls->casters[1].mLightGroupMask = 1;
        ls->casters[1].mBoundsMin = Vector3(boxX - 1, 0, -1);
        ls->casters[1].mBoundsMax = Vector3(boxX + 1, 2, 1);
        manager.RenderLighting(*ls);

        ASSERT_EQ(ls->visibleLightCount, 1) << step.what;
        const VisibleLightShadow& shadow = ls->visibleShadows[0];
        ASSERT_NE(shadow.mpState, nullptr) << step.what;
        EXPECT_EQ(shadow.mCameraCount, 1);
        EXPECT_EQ(shadow.mCasters.mCounts[ShadowCasterLists::eDynamicNew] +
                      shadow.mCasters.mCounts[ShadowCasterLists::eDynamicCached],
                  2u)
            << step.what << ": the floor and the box";
        EXPECT_EQ(shadow.mMode, step.mode) << step.what;
        EXPECT_EQ(ls->shadowMapsRendered, step.drawn) << step.what;
        EXPECT_EQ(ls->shadowMapsInUse, 1u);
        EXPECT_TRUE(shadow.mpState->mSlot.IsAllocated());
        EXPECT_EQ(shadow.mpState->mSettings.mSize, 1024u) << "a whole page at level 1";
        const auto* floorCaster = reinterpret_cast<RenderObjectInterface*>(&floorObject);
        const auto* boxCaster = reinterpret_cast<RenderObjectInterface*>(&boxObject);
        if (step.drawn) {
            // The light's one face under the dynamic shadow view, into the
            // atlas's page: the shadow pass over the whole page, which it clears.
            EXPECT_EQ(ChildNames(ls->envLightShadowView), std::vector<std::string>{"view EnvLight  0"});
            const RenderView* face =
                static_cast<const RenderSubViewEntry*>(ls->envLightShadowView->mChildren.mpHead)->mpView;
            const RenderPass* pass = face->GetPass(kShadowFacePassId);
            ASSERT_NE(pass, nullptr) << step.what;
            EXPECT_EQ(pass->mParams.mTargets.mDepth.mId, 70);
            EXPECT_EQ(pass->mParams.mbOwnViewport, 1);
            EXPECT_FLOAT_EQ(pass->mParams.mViewport.mWidth, 1.0f);
            EXPECT_EQ(pass->mParams.mbClearDepth, 1);
            // Both casters draw into it as they render.
            for (const RenderObjectInterface* caster : {floorCaster, boxCaster}) {
                const RenderObjectViewList* list = ls->GetCasterShadowViews(caster);
                ASSERT_NE(list, nullptr) << step.what;
                ASSERT_EQ(list->mCount, 1) << step.what;
                EXPECT_EQ(list->GetView(0), face) << step.what;
            }
        } else {
            EXPECT_TRUE(ChildNames(ls->envLightShadowView).empty()) << step.what;
            EXPECT_EQ(ls->GetCasterShadowViews(floorCaster), nullptr) << step.what << ": a kept map draws no caster";
            EXPECT_EQ(ls->GetCasterShadowViews(boxCaster), nullptr) << step.what;
        }
        EXPECT_EQ(ls->GetCasterShadowViews(reinterpret_cast<const RenderObjectInterface*>(&step)), nullptr)
            << "no caster";
        registry = heap.New<RenderTargetRegistry>(&heap);
    }
    EXPECT_EQ(spot->GetLocalShadowState()->mSettings.mRenderCount, 2u);
    EXPECT_EQ(GetShadowAtlasState().mAtlas.mList.GetCount(), 1);
    lights.clear();
    EXPECT_EQ(GetShadowAtlasState().mAtlas.mList.GetCount(), 0) << "the light's block is given back";
}

// A light that asks for its map again, its block and casters unchanged,
// is updated in mode 1 at levels 0 and 1 (and drawn then), and is kept in
// the frame after; above level 1 every map is drawn again anyway.
TEST_F(LocalShadowsFrame, ALightAskingForARefreshIsRedrawnInModeOne) {
    EnvironmentLight* spot = DownwardSpot(eLightEnvMobility_Stationary);
    int object = 0;
    const struct {
        const char* what;
        bool refresh;  // asked before the frame
        int32_t mode;
        uint32_t drawn;
    } steps[] = {
        {"placed", false, VisibleLightRules::eUpdate_Placed, 1},
        {"kept", false, VisibleLightRules::eUpdate_Cached, 0},
        {"asked for a refresh", true, VisibleLightRules::eUpdate_Refresh, 1},
        {"kept after it", false, VisibleLightRules::eUpdate_Cached, 0},
    };
    for (const auto& step : steps) {
        RenderFrameViews views(&heap, 3, nullptr, nullptr);
        UpdateShadowAtlas(nullptr, nullptr, AtlasDesc());
        if (step.refresh) spot->RequestShadowRefresh();
        ::LightScene* ls = ShadowFrame(1, AtlasDesc(), views);
        ls->shadowUpdateBudget = -1;
        OneCaster(*ls, &object, Vector3(-1, 0, -1), Vector3(1, 2, 1));
        manager.RenderLighting(*ls);
        ASSERT_EQ(ls->visibleLightCount, 1) << step.what;
        EXPECT_EQ(ls->visibleShadows[0].mMode, step.mode) << step.what;
        EXPECT_EQ(ls->shadowMapsRendered, step.drawn) << step.what;
        EXPECT_FALSE(spot->GetLocalShadowState()->mbRefreshRequested) << step.what << ": answered once drawn";
    }
}

// A map drawn on the spot: the dynamic casters of the lists (the first
// list's and the cached ones, never the static lists) into a new target
// "ShadowMap <name>" through one "EnvLight Shadow View" per camera; an
// empty first list answers -1 and records nothing.
TEST_F(LocalShadowsFrame, AMapDrawnOnTheSpotTakesTheDynamicCastersIntoItsOwnTarget) {
    int objects[3] = {};
    const struct {
        const char* what;
        uint32_t counts[ShadowCasterLists::eListCount];  // one entry per caster, objects 0, 1, 2 in list order
        int32_t cameras;
        bool made;
        std::vector<bool> drawn;  // per object
    } cases[] = {
        {"one dynamic caster, one camera", {1, 0, 0, 0}, 1, true, {true, false, false}},
        {"new, static and cached casters, four cameras", {1, 1, 1, 0}, 4, true, {true, false, true}},
        {"only cached casters", {0, 1, 1, 1}, 1, false, {false, false, false}},
        {"no caster", {0, 0, 0, 0}, 4, false, {false, false, false}},
    };
    for (const auto& c : cases) {
        RenderFrameViews views(&heap, 3, nullptr, nullptr);
        ::LightScene* ls = Frame(2);
        ls->targets = heap.New<RenderTargetRegistry>(&heap);
        RenderView* parent = views.AddView(views.AddEmptyScene(), RenderViewParams());
        ls->casters = heap.NewArray<ShadowCaster>(3);
        ls->casterCount = 3;
        for (int i = 0; i < 3; ++i) ls->casters[i].mpObject = reinterpret_cast<RenderObjectInterface*>(&objects[i]);
        ShadowCasterLists lists;
        uint32_t object = 0;
        for (int32_t l = 0; l < ShadowCasterLists::eListCount; ++l) {
            if (!c.counts[l]) continue;
            lists.mCounts[l] = c.counts[l];
            lists.mpEntries[l] = heap.NewArray<ShadowCasterEntry>(c.counts[l]);
            for (uint32_t e = 0; e < c.counts[l]; ++e, ++object) {
                lists.mpEntries[l][e].mRenderObjectIndex = object % 3;
                lists.mpEntries[l][e].mKey = LocalShadowMaps::MakeCasterKey(0x1, object + 1);
            }
        }
        Camera* cameras[4] = {};
        for (int32_t i = 0; i < c.cameras; ++i) {
            cameras[i] = heap.New<Camera>();
            cameras[i]->SetAllowReversedDepth(false);
        }
        RenderView* faces[4] = {};
        const int32_t id = ls->RenderShadowMapView(parent, nullptr, lists, cameras, c.cameras, 256, "lamp", faces);
        if (!c.made) {
            EXPECT_EQ(id, -1) << c.what;
            EXPECT_TRUE(ChildNames(parent).empty()) << c.what;
            EXPECT_EQ(faces[0], nullptr) << c.what;
            continue;
        }
        ASSERT_GE(id, 0) << c.what;
        ASSERT_NE(ls->targets->FindTransient(id), nullptr) << c.what;
        EXPECT_STREQ(ls->targets->FindTransient(id)->mpName, "ShadowMap lamp") << c.what;
        // One camera's face straight under the view; four faces under their master view.
        const std::vector<std::string> children = ChildNames(parent);
        ASSERT_EQ(children.size(), 1u) << c.what;
        EXPECT_EQ(children[0], c.cameras == 1 ? "view EnvLight Shadow View lamp 0"
                                              : "view Master EnvLight Shadow View lamp")
            << c.what;
        if (c.cameras == 4) {
            EXPECT_EQ(ChildNames(faces[0]).size(), 1u) << c.what << ": the face's pass";
        }
        for (int32_t i = 0; i < c.cameras; ++i) EXPECT_NE(faces[i], nullptr) << c.what << " " << i;
        for (int i = 0; i < 3; ++i) {
            const RenderObjectViewList* list =
                ls->GetCasterShadowViews(reinterpret_cast<RenderObjectInterface*>(&objects[i]));
            EXPECT_EQ(list != nullptr, bool(c.drawn[size_t(i)])) << c.what << " " << i;
            if (list) {
                EXPECT_EQ(list->GetView(0), faces[0]) << c.what << " " << i;
            }
        }
    }
}

TEST_F(LocalShadowsFrame, TheBudgetAndLevelTwo) {
    // Three stationary spot lights over one caster: placed in the first
    // frame (mode 3 renders whatever the budget is); no schedule at level 2.
    for (int i = 0; i < 3; ++i) {
        EnvironmentLight* l = AddLight(eLightEnvType_Spot, eLightEnvMobility_Stationary, 0x1,
                                       Vector3(float(i), 10, 0), 30.0f, eLightEnvShadowType_PerLight);
        l->mWorldTransform.mRot = Quaternion::FromAxisAngle(Vector3(1, 0, 0), 1.5707964f);
        l->mSpotAngleOuter = 1.5707964f;
    }
    int object = 0;
    const struct {
        int32_t level, budget, requests, budgetAfter;
    } cases[] = {{1, 1, 3, 0}, {2, 1, 0, 1}};
    for (const auto& c : cases) {
        RenderFrameViews views(&heap, 3, nullptr, nullptr);
        UpdateShadowAtlas(nullptr, nullptr, AtlasDesc());
        ::LightScene* ls = ShadowFrame(c.level, AtlasDesc(), views);
        ls->shadowUpdateBudget = c.budget;
        OneCaster(*ls, &object, Vector3(-1, 0, -1), Vector3(1, 2, 1));
        manager.RenderLighting(*ls);
        EXPECT_EQ(ls->shadowRequestCount, c.requests) << c.level;
        EXPECT_EQ(int32_t(ls->shadowMapsRendered), c.requests) << c.level;
        EXPECT_EQ(ls->shadowUpdateBudget, c.budgetAfter) << c.level;
    }
}

// At level 0 a small light takes one cell of a page: the cell is drawn over
// at the far depth and its face draws inside it; the rest of the slice,
// other lights' maps, is left alone.
TEST_F(LocalShadowsFrame, ASmallLightsFaceDrawsOnlyInItsCellOfThePage) {
    RenderFrameViews views(&heap, 3, nullptr, nullptr);
    EnvironmentLight* spot = AddLight(eLightEnvType_Spot, eLightEnvMobility_Stationary, 0x1, Vector3(0, 2, 0), 2.0f,
                                      eLightEnvShadowType_PerLight);
    spot->mWorldTransform.mRot = Quaternion::FromAxisAngle(Vector3(1, 0, 0), 1.5707964f);
    spot->mSpotAngleOuter = 0.5f;
    int box = 0;
    UpdateShadowAtlas(nullptr, nullptr, AtlasDesc());
    // Another light's block first, so that this one is not at the origin.
    EnvLightShadowCacheEntry other;
    ASSERT_EQ(other.mSlot.Allocate(2), 256u);
    ::LightScene* ls = ShadowFrame(0, AtlasDesc(), views);
    OneCaster(*ls, &box, Vector3(-0.2f, 0, -0.2f), Vector3(0.2f, 0.4f, 0.2f));
    manager.RenderLighting(*ls);
    ASSERT_EQ(ls->shadowMapsRendered, 1u);
    const ShadowAtlasSlot& slot = spot->GetLocalShadowState()->mSlot;
    EXPECT_EQ(spot->GetLocalShadowState()->mSettings.mSize, 256u) << "one cell of a 1024 page";
    // The cell drawn over at the far depth, then the face inside it.
    ASSERT_EQ(ChildNames(ls->envLightShadowView),
              (std::vector<std::string>{"Shadow Block Clear EnvLight ", "view EnvLight  0"}));
    const RenderView* face =
        static_cast<const RenderSubViewEntry*>(ls->envLightShadowView->mChildren.mpTail)->mpView;
    const RenderPass* pass = face->GetPass(kShadowFacePassId);
    ASSERT_NE(pass, nullptr);
    EXPECT_EQ(pass->mParams.mTargets.mDepth.mSlice, int32_t(slot.mLayer));
    EXPECT_FLOAT_EQ(pass->mParams.mViewport.mWidth, 0.25f);
    EXPECT_FLOAT_EQ(pass->mParams.mViewport.mHeight, 0.25f);
    EXPECT_FLOAT_EQ(pass->mParams.mViewport.mX, slot.GetUVOffset().x);
    EXPECT_FLOAT_EQ(pass->mParams.mViewport.mY, slot.GetUVOffset().y);
    EXPECT_GT(slot.GetUVOffset().x + slot.GetUVOffset().y, 0.0f);
    EXPECT_EQ(pass->mParams.mbClearDepth, 0);
    EXPECT_EQ(pass->mParams.mbClearWhenTargetsChange, 0);
    ASSERT_NE(ls->GetCasterShadowViews(reinterpret_cast<RenderObjectInterface*>(&box)), nullptr);
    other.mSlot.Release();
}

// A point light's four faces under their master: a caster below the light
// draws into the faces that see it, not into all four.
TEST_F(LocalShadowsFrame, APointLightsCasterDrawsIntoTheFacesThatSeeIt) {
    RenderFrameViews views(&heap, 3, nullptr, nullptr);
    AddLight(eLightEnvType_Point, eLightEnvMobility_Stationary, 0x1, Vector3(0, 5, 0), 10.0f,
             eLightEnvShadowType_PerLight);
    int box = 0;
    UpdateShadowAtlas(nullptr, nullptr, AtlasDesc());
    ::LightScene* ls = ShadowFrame(1, AtlasDesc(), views);
    OneCaster(*ls, &box, Vector3(-0.5f, 0, -0.5f), Vector3(0.5f, 1, 0.5f));
    manager.RenderLighting(*ls);
    ASSERT_EQ(ls->shadowMapsRendered, 1u);
    EXPECT_EQ(ls->visibleShadows[0].mCameraCount, 4);
    ASSERT_EQ(ChildNames(ls->envLightShadowView), std::vector<std::string>{"view Master EnvLight "});
    const RenderView* master =
        static_cast<const RenderSubViewEntry*>(ls->envLightShadowView->mChildren.mpHead)->mpView;
    std::vector<const RenderView*> faces;
    for (const RenderFrame::Record* r = master->mChildren.mpHead; r; r = r->mpNext)
        faces.push_back(static_cast<const RenderSubViewEntry*>(r)->mpView);
    ASSERT_EQ(faces.size(), 4u);
    const RenderObjectViewList* list = ls->GetCasterShadowViews(reinterpret_cast<RenderObjectInterface*>(&box));
    ASSERT_NE(list, nullptr);
    EXPECT_GE(list->mCount, 1);
    EXPECT_LT(list->mCount, 4) << "the faces looking up do not see it";
    for (int32_t v = 0; v < list->mCount; ++v)
        EXPECT_NE(std::find(faces.begin(), faces.end(), list->GetView(v)), faces.end()) << v;
}

// A point light's face cameras cull with the level's shadow visibility
// threshold and each with the three side planes of its tetrahedron face: a
// caster in face 0's part, outside face 1's part but in its wider frustum,
// goes to face 0 alone, and one too small on the map goes to no face.
TEST_F(LocalShadowsFrame, APointLightsFacesCullBySidePlanesAndTheShadowThreshold) {
    const Vector3 at(0, 5, 0);
    constexpr float kDistance = 6.0f;
    // A direction inside face 0's side planes and face 1's frustum but
    // outside face 1's side planes, by a margin.
    LinearHeap scratch(0x10000);
    LocalShadowLight point;
    point.mType = eLightEnvType_Point;
    point.mPosition = at;
    point.mRange = 10.0f;
    point.mNearClip = VisibleLightRules::kMinShadowNear;
    int32_t count = 0;
    Camera* cameras = ShadowCamera::MakeLocalShadowCameras(&scratch, nullptr, count, point, 0.0f);
    ASSERT_EQ(count, 4);
    Vector4 sides[3], sides1[3];
    ShadowCamera::FacePlanes(sides, 0, at);
    ShadowCamera::FacePlanes(sides1, 1, at);
    K7OcclusionCamera face1;
    face1.SetFromCamera(&cameras[1]);
    // How far inside all the planes a point is (negative: outside one).
    const auto depth = [](const Vector4* planes, int32_t n, const Vector3& p) {
        float d = 3.402823466e38f;
        for (int32_t i = 0; i < n; ++i)
            d = std::min(d, planes[i].x * p.x + planes[i].y * p.y + planes[i].z * p.z + planes[i].w);
        return d;
    };
    Vector3 edge, middle = at + cameras[0].GetWorldMatrix().GetRow3(2) * kDistance;
    float margin = 0.0f;
    for (int32_t i = 0; i < 4000; ++i) {
        const float z = 1.0f - 2.0f * (float(i) + 0.5f) / 4000.0f;
        const float r = std::sqrt(1.0f - z * z), a = float(i) * 2.3999632f;
        const Vector3 c = at + Vector3(r * std::cos(a), r * std::sin(a), z) * kDistance;
        const float m = std::min({depth(sides, 3, c), depth(face1.mPlanes, face1.mPlaneCount, c), -depth(sides1, 3, c)});
        if (m > margin) {
            margin = m;
            edge = c;
        }
    }
    ASSERT_GT(margin, 0.05f) << "the faces' frustums overlap past their parts";
    const float kEdgeRadius = margin * 0.8f;

    const struct {
        const char* mName;
        Vector3 mCentre;
        float mRadius;
        float mThreshold;  // the level's shadow visibility threshold, < 0 to keep it
        uint32_t mFaces;   // the faces whose queries hold the caster
    } kCases[] = {
        {"in face 0's part, in face 1's frustum only", edge, kEdgeRadius, 0.0f, 0x1u},
        {"too small for the threshold", middle, 0.02f, -1.0f, 0x0u},
    };
    const float threshold = RenderConfig::GetShadowVisibilityThreshold(1);
    ASSERT_GT(threshold, 0.0f);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mName);
        RenderConfig::SetShadowVisibilityThreshold(c.mThreshold < 0.0f ? threshold : c.mThreshold, 1);
        lights.clear();
        DestroyShadowAtlas();
        AddLight(eLightEnvType_Point, eLightEnvMobility_Stationary, 0x1, at, 10.0f, eLightEnvShadowType_PerLight);
        RenderFrameViews views(&heap, 3, nullptr, nullptr);
        int box = 0;
        UpdateShadowAtlas(nullptr, nullptr, AtlasDesc());
        ::LightScene* ls = ShadowFrame(1, AtlasDesc(), views);
        // The caster's sphere is its box's: half-extent r / sqrt(3).
        const float h = c.mRadius / std::sqrt(3.0f);
        OneCaster(*ls, &box, c.mCentre - Vector3(h, h, h), c.mCentre + Vector3(h, h, h));
        manager.RenderLighting(*ls);
        ASSERT_EQ(ls->visibleLightCount, 1);
        const ShadowCasterLists& lists = ls->visibleShadows[0].mCasters;
        uint32_t faces = 0;
        for (int32_t l = 0; l < ShadowCasterLists::eListCount; ++l)
            for (uint32_t e = 0; e < lists.mCounts[l]; ++e)
                for (uint32_t f = 0; f < 4; ++f)
                    if (lists.mpEntries[l][e].mpQueries[f]) faces |= 1u << f;
        EXPECT_EQ(faces, c.mFaces);
    }
}

// A stationary light's casters by their flags: a locked one is static (its
// key cached apart), a locked skinned one never cached (with the dynamic
// ones); a moved dynamic caster redraws the map with every caster in it.
TEST_F(LocalShadowsFrame, StaticAndDynamicCastersGoToTheirListsAndAllDrawIntoTheMap) {
    DownwardSpot(eLightEnvMobility_Stationary);
    int objects[3] = {};
    const uint32_t flags[3] = {eShadowCaster_Static, eShadowCaster_Static | eShadowCaster_NeverCached, 0};
    const struct {
        float dynamicX;
        uint32_t counts[4];  // dynamic new, static new, dynamic cached, static cached
        uint32_t drawn;
    } frames[] = {
        {0.0f, {2, 1, 0, 0}, 1},
        {0.0f, {0, 0, 2, 1}, 1},  // the never-cached caster redraws the map in every update
        {3.0f, {1, 0, 1, 1}, 1},
    };
    for (const auto& f : frames) {
        RenderFrameViews views(&heap, 3, nullptr, nullptr);
        UpdateShadowAtlas(nullptr, nullptr, AtlasDesc());
        ::LightScene* ls = ShadowFrame(1, AtlasDesc(), views);
        ls->casters = heap.NewArray<ShadowCaster>(3);
        ls->casterCount = 3;
        for (int i = 0; i < 3; ++i) {
            ShadowCaster& c = ls->casters[i];
            c.mpObject = reinterpret_cast<RenderObjectInterface*>(&objects[i]);
            c.mObjectIndex = i;
            c.mLightGroupMask = 1;
            c.mFlags = flags[i];
            const float x = i == 2 ? f.dynamicX : float(i) * 2.0f - 2.0f;
            c.mBoundsMin = Vector3(x - 0.5f, 0, -0.5f);
            c.mBoundsMax = Vector3(x + 0.5f, 1, 0.5f);
        }
        manager.RenderLighting(*ls);
        ASSERT_EQ(ls->visibleLightCount, 1);
        const ShadowCasterLists& lists = ls->visibleShadows[0].mCasters;
        for (int l = 0; l < 4; ++l) EXPECT_EQ(lists.mCounts[l], f.counts[l]) << "list " << l << " at x " << f.dynamicX;
        EXPECT_EQ(ls->shadowMapsRendered, f.drawn);
        for (int& object : objects) {
            const RenderObjectViewList* list = ls->GetCasterShadowViews(reinterpret_cast<RenderObjectInterface*>(&object));
            ASSERT_NE(list, nullptr) << "no static copy holds the static casters: each draws";
            EXPECT_EQ(list->mCount, 1);
        }
    }
}

// A light of an environment entry takes only that entry's casters: the
// light of a tile those of its tile's entry, a light of no tile those of
// entry 0.
TEST_F(LocalShadowsFrame, ALightTakesOnlyTheCastersOfItsEnvironmentEntry) {
    EnvironmentTile tile;
    int objects[2] = {};  // of entry 0 and of the tile's entry 1
    const struct {
        const char* what;
        EnvironmentTile* tile;
        int kept;  // the object whose caster is listed
    } cases[] = {{"a light of the tile", &tile, 1}, {"a light of no tile", nullptr, 0}};
    for (const auto& c : cases) {
        lights.clear();
        EnvironmentLight* spot = DownwardSpot(eLightEnvMobility_Stationary);
        spot->mpTile = c.tile;
        RenderFrameViews views(&heap, 3, nullptr, nullptr);
        UpdateShadowAtlas(nullptr, nullptr, AtlasDesc());
        ::LightScene* ls = ShadowFrame(1, AtlasDesc(), views);
        LightEnvEntry* entries = heap.NewArray<LightEnvEntry>(2);
        ls->envEntries = entries;
        ls->envEntryCapacity = 2;
        ls->envEntryCount = 1;
        ASSERT_EQ(ls->AddGroup(&tile), 1);
        ls->casters = heap.NewArray<ShadowCaster>(2);
        ls->casterCount = 2;
        for (int i = 0; i < 2; ++i) {
            ShadowCaster& caster = ls->casters[i];
            caster.mpObject = reinterpret_cast<RenderObjectInterface*>(&objects[i]);
            caster.mObjectIndex = i;
            caster.mLightGroupMask = 1;
            caster.mEntry = i;
            caster.mBoundsMin = Vector3(float(i) * 2 - 1.5f, 0, -0.5f);
            caster.mBoundsMax = Vector3(float(i) * 2 - 0.5f, 1, 0.5f);
        }
        manager.RenderLighting(*ls);
        ASSERT_EQ(ls->visibleLightCount, 1) << c.what;
        const ShadowCasterLists& lists = ls->visibleShadows[0].mCasters;
        ASSERT_EQ(lists.mCounts[ShadowCasterLists::eDynamicNew], 1u) << c.what;
        EXPECT_EQ(lists.mpEntries[ShadowCasterLists::eDynamicNew][0].mRenderObjectIndex, uint32_t(c.kept)) << c.what;
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(ls->GetCasterShadowViews(reinterpret_cast<RenderObjectInterface*>(&objects[i])) != nullptr,
                      i == c.kept)
                << c.what << " " << i;
        spot->mpTile = nullptr;
    }
}

// An atlas that takes no depth (the single-channel forms) gets no face
// views: the light's map stays wanted.
TEST_F(LocalShadowsFrame, AnAtlasThatTakesNoDepthGetsNoMapDrawn) {
    RenderFrameViews views(&heap, 3, nullptr, nullptr);
    DownwardSpot(eLightEnvMobility_Stationary);
    int box = 0;
    for (int32_t format : {int32_t(eShadowAtlasFormat_R32UI)}) {
        ShadowAtlasDesc desc = AtlasDesc();
        desc.mFormat = format;
        UpdateShadowAtlas(nullptr, nullptr, desc);
        ::LightScene* ls = ShadowFrame(1, desc, views);
        OneCaster(*ls, &box, Vector3(-1, 0, -1), Vector3(1, 2, 1));
        manager.RenderLighting(*ls);
        EXPECT_EQ(ls->shadowMapsRendered, 0u) << format;
        EXPECT_TRUE(ChildNames(ls->envLightShadowView).empty()) << format;
        EXPECT_EQ(ls->visibleShadows[0].mMode, VisibleLightRules::eUpdate_Placed) << format << ": still wanted";
    }
}

// At level 0 the atlas holds packed moments: a light's casters draw into
// maps of its own (the static ones into its static map, the dynamic ones
// into "Dynamic ShadowMap %s"), each cleared whole, and a conversion view
// after them writes the light's block. A static light (which draws no
// dynamic casters) draws only its static map.
TEST_F(LocalShadowsFrame, AtLevelZeroTheMapsAreDrawnApartAndConvertedAfterThem) {
    int objects[2] = {};
    const struct {
        const char* what;
        int32_t mobility;
        uint32_t dynamicFlags;  // of the second caster (the first is static)
        std::vector<std::string> children;
    } cases[] = {
        {"static and dynamic casters", eLightEnvMobility_Stationary, 0,
         {"view EnvLight Static Shadow View  0", "view EnvLight Dynamic Shadow View  0",
          "view Convert Cached EVSM "}},
        {"a static light", eLightEnvMobility_Static, 0,
         {"view EnvLight Static Shadow View  0", "view Convert Cached EVSM "}},
    };
    for (const auto& c : cases) {
        lights.clear();
        EnvironmentLight* spot = AddLight(eLightEnvType_Spot, c.mobility, 0x1, Vector3(0, 10, 0), 30.0f,
                                          eLightEnvShadowType_PerLight);
        spot->mWorldTransform.mRot = Quaternion::FromAxisAngle(Vector3(1, 0, 0), 1.5707964f);
        spot->mSpotAngleOuter = 1.5707964f;
        RenderFrameViews views(&heap, 3, nullptr, nullptr);
        ShadowAtlasDesc desc = AtlasDesc();
        desc.mFormat = eShadowAtlasFormat_R32UI;
        UpdateShadowAtlas(nullptr, nullptr, desc);
        ::LightScene* ls = ShadowFrame(0, desc, views);
        ls->casters = heap.NewArray<ShadowCaster>(2);
        ls->casterCount = 2;
        for (int i = 0; i < 2; ++i) {
            ShadowCaster& caster = ls->casters[i];
            caster.mpObject = reinterpret_cast<RenderObjectInterface*>(&objects[i]);
            caster.mObjectIndex = i;
            caster.mLightGroupMask = 1;
            caster.mFlags = i == 0 ? uint32_t(eShadowCaster_Static) : c.dynamicFlags;
            caster.mBoundsMin = Vector3(float(i) * 2 - 1.5f, 0, -0.5f);
            caster.mBoundsMax = Vector3(float(i) * 2 - 0.5f, 1, 0.5f);
        }
        manager.RenderLighting(*ls);
        ASSERT_EQ(ls->shadowMapsRendered, 1u) << c.what;
        ASSERT_EQ(ChildNames(ls->envLightShadowView), c.children) << c.what;
        // Each map's one face: its own target, the whole of it, cleared; the
        // static caster in the first, the dynamic one in the second.
        const RenderFrame::Record* r = ls->envLightShadowView->mChildren.mpHead;
        for (size_t m = 0; m + 1 < c.children.size(); ++m, r = r->mpNext) {
            const RenderView* face = static_cast<const RenderSubViewEntry*>(r)->mpView;
            const RenderPass* pass = face->GetPass(kShadowFacePassId);
            ASSERT_NE(pass, nullptr) << c.what;
            EXPECT_NE(pass->mParams.mTargets.mDepth.mId, 70) << c.what << ": not the atlas";
            EXPECT_FLOAT_EQ(pass->mParams.mViewport.mWidth, 1.0f) << c.what;
            EXPECT_EQ(pass->mParams.mbClearDepth, 1) << c.what;
            const TransientTarget* map = ls->targets->FindTransient(pass->mParams.mTargets.mDepth.mId);
            ASSERT_NE(map, nullptr) << c.what;
            EXPECT_STREQ(map->mpName, m == 0 ? "Static ShadowMap " : "Dynamic ShadowMap ") << c.what;
            const RenderObjectViewList* list =
                ls->GetCasterShadowViews(reinterpret_cast<RenderObjectInterface*>(&objects[m]));
            ASSERT_NE(list, nullptr) << c.what << " " << m;
            ASSERT_EQ(list->mCount, 1) << c.what << " " << m;
            EXPECT_EQ(list->GetView(0), face) << c.what << " " << m;
        }
    }
}

// The conversion's blur follows the light's shadow softness: each update
// hands the light's softness to its cache, whose blur kind picks the
// program (none up to 0.01, 3x3 up to 1.5, 9x9 above).
TEST_F(LocalShadowsFrame, TheConversionsBlurFollowsTheLightsShadowSoftness) {
    int object = 0;
    const struct {
        float softness;
        int32_t blur;
    } cases[] = {{0.0f, 0}, {0.01f, 0}, {0.3f, 1}, {1.5f, 1}, {1.6f, 2}};
    for (const auto& c : cases) {
        lights.clear();
        EnvironmentLight* spot = DownwardSpot(eLightEnvMobility_Stationary);
        spot->mShadowSoftness = c.softness;
        RenderFrameViews views(&heap, 3, nullptr, nullptr);
        ShadowAtlasDesc desc = AtlasDesc();
        desc.mFormat = eShadowAtlasFormat_R32UI;
        UpdateShadowAtlas(nullptr, nullptr, desc);
        ::LightScene* ls = ShadowFrame(0, desc, views);
        ls->shadowUpdateBudget = -1;
        OneCaster(*ls, &object, Vector3(-1, 0, -1), Vector3(1, 2, 1));
        manager.RenderLighting(*ls);
        ASSERT_EQ(ls->shadowMapsRendered, 1u) << c.softness;
        const LocalShadowMapCache& cache = spot->GetLocalShadowState()->mLocalCache;
        EXPECT_FLOAT_EQ(cache.mSoftness, c.softness);
        EXPECT_EQ(LocalShadowMaps::BlurKind(cache.mSoftness), c.blur) << c.softness;
    }
}

// At level 0 the lights buffer carries each shadowed light's map as the
// receivers read it: a spot light over a caster and a point light beside
// it, both placed in the atlas, get their layer, their block in cells (x, y
// and level), the block as the part of its page (offset and scale as
// halves), the cameras' near and far clip as floats in the direction
// entry's last two words, and the matrices as halves: the spot light's four
// columns, column 2 of each of the point light's tetrahedral faces.
TEST_F(LocalShadowsFrame, TheLightsBufferCarriesEachShadowedLightsBlockMatricesAndClips) {
    int box = 0;
    EnvironmentLight* spot = AddLight(eLightEnvType_Spot, eLightEnvMobility_Moveable, 0x1, Vector3(0, 10, -20),
                                      30.0f, eLightEnvShadowType_PerLight);
    spot->mWorldTransform.mRot = Quaternion::FromAxisAngle(Vector3(1, 0, 0), 1.5707964f);
    spot->mSpotAngleOuter = 1.5707964f;
    spot->mShadowNearClip = 0.5f;
    EnvironmentLight* point = AddLight(eLightEnvType_Point, eLightEnvMobility_Moveable, 0x1, Vector3(4, 3, -20),
                                       8.0f, eLightEnvShadowType_PerLight);
    RenderFrameViews views(&heap, 3, nullptr, nullptr);
    ShadowAtlasDesc desc = AtlasDesc();
    desc.mFormat = eShadowAtlasFormat_R32UI;
    UpdateShadowAtlas(nullptr, nullptr, desc);
    ::LightScene* ls = ShadowFrame(0, desc, views);
    OneCaster(*ls, &box, Vector3(-1, 0, -21), Vector3(3, 2, -19));
    manager.RenderLighting(*ls);
    ASSERT_EQ(ls->visibleLightCount, 2);
    ASSERT_NE(ls->lightsWords, nullptr);
    const uint32_t* w = ls->lightsWords;
    const auto half = [](uint32_t word, int high) { return HalfToFloat(uint16_t(high ? word >> 16 : word & 0xFFFFu)); };
    const auto floatOf = [](uint32_t word) {
        float f;
        std::memcpy(&f, &word, 4);
        return f;
    };
    struct Case {
        EnvironmentLight* light;
        float near, far;
    };
    for (const Case& c : {Case{spot, 0.5f, 30.0f}, Case{point, VisibleLightRules::kMinShadowNear, 8.0f}}) {
        const bool isSpot = c.light == spot;
        SCOPED_TRACE(isSpot ? "spot" : "point");
        int32_t i = 0;
        while (i < ls->visibleLightCount && ls->visibleLights[i] != c.light) ++i;
        ASSERT_LT(i, ls->visibleLightCount);
        const EnvLightShadowCacheEntry* state = c.light->GetLocalShadowState();
        ASSERT_NE(state, nullptr);
        ASSERT_TRUE(state->mSettings.mbVisible) << "the caster is seen";
        const ShadowAtlasSlot& slot = state->mSlot;
        ASSERT_TRUE(slot.IsAllocated());
        const uint32_t* viewport = w + 3072 + i * 4;
        EXPECT_EQ(viewport[0] & 0xFFu, slot.mLayer) << "the page";
        EXPECT_EQ(viewport[1] & 0xFFFFu, slot.mX | slot.mY << 3 | slot.mLevel << 6) << "the block in cells";
        EXPECT_EQ(half(viewport[2], 0), slot.GetUVOffset().x);
        EXPECT_EQ(half(viewport[2], 1), slot.GetUVOffset().y);
        EXPECT_EQ(half(viewport[3], 0), slot.GetUVScale());
        EXPECT_EQ(half(viewport[3], 1), slot.GetUVScale());
        const uint32_t* direction = w + 1024 + i * 4;
        EXPECT_FLOAT_EQ(floatOf(direction[2]), c.near) << "the cameras' near clip";
        EXPECT_FLOAT_EQ(floatOf(direction[3]), c.far) << "and their far clip";
        const VisibleLightShadow& shadow = ls->visibleShadows[i];
        const uint32_t* matrix = w + 4096 + i * 8;
        const auto near = [](float packed, float value) {
            EXPECT_NEAR(packed, value, std::max(std::fabs(value) * 1e-3f, 1e-4f));
        };
        if (isSpot) {
            ASSERT_EQ(shadow.mCameraCount, 1);
            const Matrix4& m = shadow.mMatrices[0];
            for (int col = 0; col < 4; ++col)
                for (int row = 0; row < 4; ++row) {
                    SCOPED_TRACE(::testing::Message() << "column " << col << " row " << row);
                    near(half(matrix[col * 2 + row / 2], row & 1), m.m[row][col]);
                }
        } else {
            ASSERT_EQ(shadow.mCameraCount, 4);
            for (int f = 0; f < 4; ++f)
                for (int row = 0; row < 4; ++row) {
                    SCOPED_TRACE(::testing::Message() << "face " << f << " row " << row);
                    near(half(matrix[f * 2 + row / 2], row & 1), shadow.mMatrices[f].m[row][2]);
                }
        }
    }
}

// The scene's parameter list gets the frame's shadow atlas as the receivers'
// shadow texture (103) when the frame has an atlas, and nothing without one.
TEST_F(LocalShadowsFrame, TheSceneParametersHoldTheShadowAtlas) {
    for (int32_t atlas : {70, -1}) {
        RenderFrameViews views(&heap, 3, nullptr, nullptr);
        ::LightScene* ls = Frame(1);
        ls->shadowAtlasDesc = AtlasDesc();
        ls->shadowAtlasTarget = atlas;
        ls->targets = heap.New<RenderTargetRegistry>(&heap);
        RenderSceneData* scene = views.AddEmptyScene();
        manager.FillLightScene(*ls, nullptr, false);
        ls->sceneRenderData = scene;
        manager.RenderLighting(*ls);
        const K7EffectParameterGroup* group = scene->mParameters.mpGroup;
        if (atlas < 0) {
            EXPECT_EQ(group, nullptr);
            continue;
        }
        ASSERT_NE(group, nullptr);
        const int32_t e = group->FindEntry(103);
        ASSERT_GE(e, 0);
        uint32_t id = 0;
        std::memcpy(&id, group->SlotOf(uint32_t(e)) + 8, 4);
        EXPECT_EQ(int32_t(id), atlas);
        EXPECT_EQ(group->FindEntry(102), -1) << "no static shadow volume";
    }
}

// Levels 2 and 3 list the lights whose shadows are seen for the deferred
// shadows: at level 2 each takes the first channel none of whose lights it
// overlaps (four channels there: a fifth overlapping light gets none), at
// level 3 every light with its block is listed, without a channel.
TEST_F(LocalShadowsFrame, DeferredShadowChannelsAtLevelsTwoAndThree) {
    int objects[5] = {};
    const struct {
        int32_t level, lights;
        float spacing;                  // between the lights along x
        std::vector<int32_t> channels;  // per visible light
        int32_t listed;
    } cases[] = {
        {2, 3, 1.0f, {0, 1, 2}, 3},
        {2, 5, 1.0f, {0, 1, 2, 3, -1}, 4},
        {2, 2, 100.0f, {0, 0}, 2},
        {3, 2, 1.0f, {-1, -1}, 2},
    };
    for (const auto& c : cases) {
        lights.clear();
        for (int i = 0; i < c.lights; ++i) {
            EnvironmentLight* l = AddLight(eLightEnvType_Spot, eLightEnvMobility_Stationary, 0x1,
                                           Vector3(float(i) * c.spacing, 10, 0), 30.0f, eLightEnvShadowType_PerLight);
            l->mWorldTransform.mRot = Quaternion::FromAxisAngle(Vector3(1, 0, 0), 1.5707964f);
            l->mSpotAngleOuter = 1.5707964f;
        }
        RenderFrameViews views(&heap, 3, nullptr, nullptr);
        UpdateShadowAtlas(nullptr, nullptr, AtlasDesc());
        ::LightScene* ls = ShadowFrame(c.level, AtlasDesc(), views);
        // A caster under each light.
        ls->casters = heap.NewArray<ShadowCaster>(c.lights);
        ls->casterCount = c.lights;
        for (int i = 0; i < c.lights; ++i) {
            ShadowCaster& caster = ls->casters[i];
            caster.mpObject = reinterpret_cast<RenderObjectInterface*>(&objects[i]);
            caster.mObjectIndex = i;
            caster.mLightGroupMask = 1;
            caster.mBoundsMin = Vector3(float(i) * c.spacing - 1, 0, -1);
            caster.mBoundsMax = Vector3(float(i) * c.spacing + 1, 2, 1);
        }
        manager.RenderLighting(*ls);
        ASSERT_EQ(ls->visibleLightCount, c.lights) << c.level;
        // A light's channel counts only at level 2 and only while it is listed.
        std::vector<bool> listed(size_t(ls->visibleLightCount), false);
        int32_t walked = 0;
        for (int32_t i = ls->deferredShadowHead; i >= 0; i = ls->visibleShadows[i].mDeferredNext, ++walked)
            listed[size_t(i)] = true;
        std::vector<int32_t> channels;
        for (int32_t i = 0; i < ls->visibleLightCount; ++i)
            channels.push_back(c.level == 2 && listed[size_t(i)] ? ls->visibleShadows[i].mChannel : -1);
        EXPECT_EQ(channels, c.channels) << c.level << " " << c.lights;
        EXPECT_EQ(ls->deferredShadowCount, c.listed) << c.level << " " << c.lights;
        EXPECT_EQ(walked, c.listed);
    }
}

// At level 0 a light's atlas block is sized from its shadow quality (low 0
// to high 2: sqrt(area) x 16, 32 or 64 texels), one lower per distance step.
TEST_F(LocalShadowsFrame, TheShadowQualityIsTheLevelZeroSizesStartingValue) {
    // Cone pi/2 and range 12: sqrt(area) = 12 sqrt(pi), 340, 680 and 1361
    // texels wanted; in a 2048 page that is a cell, a quarter or the page.
    const struct {
        int32_t quality;
        uint32_t level, lod;
    } cases[] = {{0, 2, 0}, {1, 1, 1}, {2, 0, 2}, {5, 0, 2}, {-1, 2, 0}};
    for (const auto& c : cases) {
        lights.clear();
        ShadowAtlasDesc desc = AtlasDesc();
        desc.mFormat = eShadowAtlasFormat_R32UI;
        desc.mSize = 2048;
        UpdateShadowAtlas(nullptr, nullptr, desc);
        RenderFrameViews views(&heap, 3, nullptr, nullptr);
        EnvironmentLight* spot = AddLight(eLightEnvType_Spot, eLightEnvMobility_Moveable, 0x1, Vector3(0, 10, 0),
                                          12.0f, eLightEnvShadowType_PerLight);
        spot->mWorldTransform.mRot = Quaternion::FromAxisAngle(Vector3(1, 0, 0), 1.5707964f);
        spot->mSpotAngleOuter = 1.5707964f;
        spot->mShadowQuality = c.quality;
        int box = 0;
        ::LightScene* ls = ShadowFrame(0, desc, views);
        OneCaster(*ls, &box, Vector3(-1, 0, -1), Vector3(1, 2, 1));
        manager.RenderLighting(*ls);
        const EnvLightShadowCacheEntry* state = spot->GetLocalShadowState();
        ASSERT_TRUE(state && state->mSlot.IsAllocated()) << c.quality;
        EXPECT_EQ(uint32_t(state->mSlot.mLevel), c.level) << c.quality;
        EXPECT_EQ(state->mSettings.mLODValue, c.lod) << c.quality;
        EXPECT_EQ(state->mSettings.mSize, 2048u >> c.level) << c.quality;
    }
}

// A stationary light whose quality entry at the frame's LOD index names a
// shadow layer has that deferred channel: at level 2 it is not searched for
// (and other lights search around it), and the lights buffer carries it.
TEST_F(LocalShadowsFrame, StationaryLightsTakeTheirBakedShadowLayerAsTheirChannel) {
    int objects[3] = {};
    const uint32_t none = 0xFFFFFFFFu;
    const struct {
        int32_t level;
        std::vector<uint32_t> layers;   // per light, at the level's LOD index
        std::vector<int32_t> channels;  // per light
    } cases[] = {
        {2, {2, none, none}, {2, 0, 1}},
        {2, {0, 0, none}, {0, 0, 1}},
        {2, {none, none, none}, {0, 1, 2}},
        {2, {9, none, none}, {0, 1, 2}},  // beyond the channels: none
        {1, {3, none, 1}, {3, -1, 1}},
    };
    for (const auto& c : cases) {
        lights.clear();
        std::vector<EnvironmentLight*> made;
        const int32_t lod = LightSceneLODIndex(c.level);
        for (size_t i = 0; i < c.layers.size(); ++i) {
            EnvironmentLight* l = AddLight(eLightEnvType_Spot, eLightEnvMobility_Stationary, 0x1,
                                           Vector3(float(i), 10, 0), 30.0f, eLightEnvShadowType_PerLight);
            l->mWorldTransform.mRot = Quaternion::FromAxisAngle(Vector3(1, 0, 0), 1.5707964f);
            l->mSpotAngleOuter = 1.5707964f;
            l->mInternalData.mEntryForQuality[lod].mShadowLayer = c.layers[i];
            made.push_back(l);
        }
        RenderFrameViews views(&heap, 3, nullptr, nullptr);
        UpdateShadowAtlas(nullptr, nullptr, AtlasDesc());
        ::LightScene* ls = ShadowFrame(c.level, AtlasDesc(), views);
        ls->casters = heap.NewArray<ShadowCaster>(3);
        ls->casterCount = 3;
        for (int i = 0; i < 3; ++i) {
            ShadowCaster& caster = ls->casters[i];
            caster.mpObject = reinterpret_cast<RenderObjectInterface*>(&objects[i]);
            caster.mObjectIndex = i;
            caster.mLightGroupMask = 1;
            caster.mBoundsMin = Vector3(float(i) - 1, 0, -1);
            caster.mBoundsMax = Vector3(float(i) + 1, 2, 1);
        }
        manager.RenderLighting(*ls);
        ASSERT_EQ(ls->visibleLightCount, 3) << c.level;
        std::vector<int32_t> channels(3, -2);
        for (int32_t i = 0; i < ls->visibleLightCount; ++i) {
            const auto at = std::find(made.begin(), made.end(), ls->visibleLights[i]) - made.begin();
            channels[size_t(at)] = ls->visibleShadows[i].mChannel;
            if (ls->lightsWords) {
                const uint32_t word = ls->lightsWords[2048 + uint32_t(i) * 4 + 3];
                const uint32_t expected = ls->visibleShadows[i].mChannel >= 0 ? uint32_t(ls->visibleShadows[i].mChannel) : 255u;
                EXPECT_EQ((word >> 8) & 0xFFu, expected) << "the lights buffer's deferred channel";
            }
        }
        EXPECT_EQ(channels, c.channels) << c.level << " " << c.layers[0];
        if (c.level == 1) {
            EXPECT_NE(ls->lightsWords, nullptr) << "level 1 has the lights buffer";
        }
    }
}

// A light with a precomputed shadow map (found by name in the scene's table)
// carries its index in the lights buffer and is listed for the deferred
// shadows at level 3 without a block of the atlas.
TEST_F(LocalShadowsFrame, APrecomputedShadowMapIsFoundByNameAndNeedsNoBlock) {
    ::LightScene* ls = Frame(3);
    EXPECT_EQ(ls->FindBakedShadowIndex(Symbol("lamp b")), -1) << "no table";
    const Symbol names[] = {Symbol("lamp a"), Symbol("lamp b")};
    ls->bakedShadowMapNames = names;
    ls->bakedShadowMapCount = 2;
    EXPECT_EQ(ls->FindBakedShadowIndex(Symbol("lamp b")), 1);
    EXPECT_EQ(ls->FindBakedShadowIndex(Symbol("lamp a")), 0);
    EXPECT_EQ(ls->FindBakedShadowIndex(Symbol("lamp c")), -1);
    EXPECT_EQ(ls->FindBakedShadowIndex(Symbol()), -1) << "a light without a name";

    EnvironmentLight* spot = AddLight(eLightEnvType_Spot, eLightEnvMobility_Stationary, 0x1, Vector3(0, 10, 0), 30.0f);
    EnvironmentLight* lights2[2] = {spot, spot};
    ls->visibleLights = lights2;
    ls->visibleLightCount = 2;
    ls->visibleShadows = heap.NewArray<VisibleLightShadow>(2);
    ls->visibleShadows[0].mBakedShadowIndex = 1;
    EXPECT_TRUE(manager.AddToDeferredShadowList(*ls, 0)) << "the baked map is its shadow";
    EXPECT_FALSE(manager.AddToDeferredShadowList(*ls, 1)) << "neither a baked map nor a block";
    EXPECT_EQ(ls->deferredShadowHead, 0);

    std::vector<uint32_t> words(8192, 0);
    PackVisibleLight(words.data(), 0, 1, *spot, &ls->visibleShadows[0], -1, -1);
    PackVisibleLight(words.data(), 1, 1, *spot, &ls->visibleShadows[1], -1, -1);
    EXPECT_EQ((words[3072 + 0] >> 8) & 0xFFu, 1u) << "the baked shadow index";
    EXPECT_EQ((words[3072 + 4] >> 8) & 0xFFu, 255u) << "none";
}

// Without depth arrays (a device without capability 10) the atlas is
// single-channel colour: a light's faces draw into the page as colour over
// a temporary depth target ("DepthToColorTemp"), flagged 0x20000, the page
// cleared to 1.0 by the first face.
TEST_F(LocalShadowsFrame, WithoutDepthArraysTheMapsAreDrawnAsColour) {
    // What GetShadowAtlasDesc chooses on such a device (shadowatlas_test
    // asks the recording device).
    const ShadowAtlasDesc desc = MakeShadowAtlasDesc(1, 3, false);
    ASSERT_EQ(desc.mFormat, eShadowAtlasFormat_R16);
    ASSERT_NE(desc.mSize, 0u);

    for (int32_t type : {int32_t(eLightEnvType_Spot), int32_t(eLightEnvType_Point)}) {
        lights.clear();
        RenderFrameViews views(&heap, 3, nullptr, nullptr);
        EnvironmentLight* l = AddLight(type, eLightEnvMobility_Moveable, 0x1, Vector3(0, 10, 0), 30.0f,
                                       eLightEnvShadowType_PerLight);
        l->mWorldTransform.mRot = Quaternion::FromAxisAngle(Vector3(1, 0, 0), 1.5707964f);
        l->mSpotAngleOuter = 1.5707964f;
        int box = 0;
        UpdateShadowAtlas(nullptr, nullptr, desc);
        auto* registry = heap.New<RenderTargetRegistry>(&heap);
        ::LightScene* ls = ShadowFrame(1, desc, views, registry);
        OneCaster(*ls, &box, Vector3(-1, 0, -1), Vector3(1, 2, 1));
        manager.RenderLighting(*ls);
        ASSERT_EQ(ls->shadowMapsRendered, 1u) << type;
        // The faces: the spot light's one under the shadow view, the point
        // light's four under their master.
        const RenderView* owner = ls->envLightShadowView;
        const auto* last = static_cast<const RenderSubViewEntry*>(owner->mChildren.mpTail);
        ASSERT_NE(last, nullptr);
        if (type == eLightEnvType_Point) owner = last->mpView;
        int32_t faces = 0;
        int32_t temporary = -1;
        for (const RenderFrame::Record* r = owner->mChildren.mpHead; r; r = r->mpNext) {
            const auto* child = static_cast<const RenderViewChild*>(r);
            if (child->mKind != RenderViewChild::eKind_SubView) continue;
            const RenderView* face = static_cast<const RenderSubViewEntry*>(child)->mpView;
            EXPECT_NE(face->mFlags & kShadowViewDepthToColor, 0u) << type;
            const RenderPass* pass = face->GetPass(kShadowFacePassId);
            ASSERT_NE(pass, nullptr);
            EXPECT_EQ(pass->mParams.mTargets.mColor[0].mId, 70) << "the page as colour";
            EXPECT_NE(pass->mParams.mTargets.mDepth.mId, 70);
            if (temporary < 0) temporary = pass->mParams.mTargets.mDepth.mId;
            EXPECT_EQ(pass->mParams.mTargets.mDepth.mId, temporary) << "one temporary depth";
            EXPECT_EQ(pass->mParams.mbClearColor, faces == 0 ? 1 : 0) << "only the first face clears the page";
            EXPECT_FLOAT_EQ(pass->mParams.mClearColor[0], 1.0f);
            ++faces;
        }
        EXPECT_EQ(faces, type == eLightEnvType_Point ? 4 : 1);
        RenderTargetDesc d;
        ASSERT_TRUE(registry->GetTargetDesc(d, temporary));
        EXPECT_EQ(d.mUsage, eShadowAtlasFormat_Depth16);
        EXPECT_EQ(uint32_t(d.mWidth), desc.mSize);
    }
}

// With an atlas that has mip levels, each page's lights drawn this frame
// get the page's lower mips inside their regions; the cascades' owner asks
// for a whole page the same way.
TEST_F(LocalShadowsFrame, AnAtlasWithMipsGetsThemInsideTheDrawnRegions) {
    for (uint8_t mips : {uint8_t(0), uint8_t(1)}) {
        lights.clear();
        RenderFrameViews views(&heap, 3, nullptr, nullptr);
        EnvironmentLight* spot = DownwardSpot(eLightEnvMobility_Moveable);
        int box = 0;
        ShadowAtlasDesc desc = AtlasDesc();
        desc.mbMips = mips;
        UpdateShadowAtlas(nullptr, nullptr, desc);
        ::LightScene* ls = Frame(1);
        ls->shadowAtlasDesc = desc;
        auto* registry = heap.New<RenderTargetRegistry>(&heap);
        RenderTargetDesc atlas;
        atlas.mTargetKind = 2;
        atlas.mWidth = atlas.mHeight = int32_t(desc.mSize);
        atlas.mArraySize = int32_t(desc.mCount);
        atlas.mMipCount = mips ? 0 : 1;
        atlas.mUsage = desc.mFormat;
        ls->shadowAtlasTarget = RenderView::AddTransientTarget(registry, atlas);
        ls->targets = registry;
        ls->envLightShadowView = views.AddView(views.AddEmptyScene(), RenderViewParams());
        manager.FillLightScene(*ls, nullptr, false);
        OneCaster(*ls, &box, Vector3(-1, 0, -1), Vector3(1, 2, 1));
        manager.RenderLighting(*ls);
        ASSERT_EQ(ls->shadowMapsRendered, 1u);
        const uint32_t page = spot->GetLocalShadowState()->mSlot.mLayer;
        std::vector<std::string> generated;
        for (const std::string& name : ChildNames(ls->envLightShadowView))
            if (name.rfind("Generate Array", 0) == 0) generated.push_back(name);
        if (!mips) {
            EXPECT_TRUE(generated.empty());
        } else {
            ASSERT_EQ(generated.size(), 10u) << "mips 1 to 10 of a 1024 page";
            EXPECT_EQ(generated[0], "Generate Array " + std::to_string(page) + " Mip 1");
        }
        // A whole page, as the cascades ask.
        const float whole[1][4] = {{0.0f, 0.0f, 1.0f, 1.0f}};
        RenderView* cascades = views.AddView(views.AddEmptyScene(), RenderViewParams());
        EXPECT_EQ(ls->GenerateShadowAtlasMips(cascades, 3, whole, 1), mips != 0);
        EXPECT_FALSE(ls->GenerateShadowAtlasMips(cascades, desc.mCount, whole, 1)) << "no such page";
        const std::vector<std::string> names = ChildNames(cascades);
        EXPECT_EQ(names.empty(), !mips);
        if (mips) {
            EXPECT_EQ(names[0], "Generate Array 3 Mip 1");
        }
    }
}

// A point light's four face views each place their camera on its
// tetrahedron face, at the position and clip range the caller gave it.
TEST(LocalShadowsFaces, EachFaceViewPlacesItsTetrahedronFace) {
    LinearHeap heap(0x40000);
    RenderFrameViews views(&heap, 3, nullptr, nullptr);
    RenderView* parent = views.AddView(views.AddEmptyScene(), RenderViewParams());
    Camera cameras[4];
    Camera* pointers[4];
    for (int i = 0; i < 4; ++i) {
        cameras[i].SetWorldPosition(Vector3(1, 2, 3));
        cameras[i].SetNearClip(0.5f);
        cameras[i].SetFarClip(12.0f);
        pointers[i] = &cameras[i];
    }
    ShadowFaceViewRequest r;
    r.mpRegistry = heap.New<RenderTargetRegistry>(&heap);
    r.mpParent = parent;
    r.mpCameras = pointers;
    r.mFaceCount = 4;
    r.mSize = 512;
    RenderView* out[4] = {};
    ASSERT_EQ(CreateShadowFaceViews(out, r), 4u);
    for (int i = 0; i < 4; ++i) {
        Camera expected;
        ShadowCamera::SetupTetrahedronFace(expected, i, Vector3(1, 2, 3), 12.0f, 0.5f);
        const Matrix4 a = cameras[i].GetViewMatrix(), b = expected.GetViewMatrix();
        const Matrix4 pa = cameras[i].GetProjectionMatrix(), pb = expected.GetProjectionMatrix();
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 4; ++col) {
                EXPECT_NEAR(a.m[row][col], b.m[row][col], 1e-5f) << "face " << i;
                EXPECT_NEAR(pa.m[row][col], pb.m[row][col], 1e-5f) << "face " << i;
            }
    }
}

// The light scene's culling takes the light's mobility, environment group
// and cache as it is given them: a static caster goes to the static lists
// only with a cache, a static light takes no dynamic caster, a caster of
// another group is skipped, and static casters go when they are not wanted.
TEST_F(LocalShadowsFrame, TheCullingTakesTheGivenMobilityGroupAndCache) {
    RenderFrameViews views(&heap, 3, nullptr, nullptr);
    UpdateShadowAtlas(nullptr, nullptr, AtlasDesc());
    EnvironmentLight* spot = DownwardSpot(eLightEnvMobility_Stationary);
    ::LightScene* ls = ShadowFrame(1, AtlasDesc(), views);
    int objects[2] = {};  // a static caster and a dynamic one, of entry 0
    ls->casters = heap.NewArray<ShadowCaster>(2);
    ls->casterCount = 2;
    for (int i = 0; i < 2; ++i) {
        ShadowCaster& caster = ls->casters[i];
        caster.mpObject = reinterpret_cast<RenderObjectInterface*>(&objects[i]);
        caster.mObjectIndex = i;
        caster.mLightGroupMask = 1;
        caster.mFlags = i == 0 ? uint32_t(eShadowCaster_Static) : 0u;
        caster.mBoundsMin = Vector3(float(i) * 2 - 1.5f, 0, -0.5f);
        caster.mBoundsMax = Vector3(float(i) * 2 - 0.5f, 1, 0.5f);
    }
    manager.RenderLighting(*ls);
    ASSERT_EQ(ls->visibleLightCount, 1);
    const VisibleLightShadow& shadow = ls->visibleShadows[0];
    ASSERT_EQ(shadow.mCameraCount, 1);
    K7OcclusionFrame* occlusion = K7OcclusionFrame::Create(&heap);
    ASSERT_NE(occlusion, nullptr);
    K7OcclusionQuerySet* sets[1] = {occlusion->CreateQuerySet(&shadow.mpCameras[0], 0.0f)};
    ShadowCasterLight settings;
    settings.mType = spot->mType;
    settings.mLightGroupMask = 1;
    settings.mPosition = spot->mWorldTransform.mTrans;
    settings.mDirection = Vector3(0, -1, 0);
    settings.mRange = spot->mRadius;
    settings.mConeAngle = spot->mSpotAngleOuter;
    settings.mMobility = 2;      // the arguments' mobility and group are the ones taken
    settings.mEnvGroupIndex = 5;
    LocalShadowMapCache cache;
    const struct {
        const char* what;
        int32_t mobility;
        int32_t group;
        bool withCache;
        bool staticWanted;
        uint32_t counts[4];  // dynamic new, static new, dynamic cached, static cached
        uint32_t mask;
    } cases[] = {
        {"stationary, no cache: both dynamic", 1, -1, false, true, {2, 0, 0, 0}, 1},
        {"stationary with a cache: the static one static", 1, -1, true, true, {1, 1, 0, 0}, 1},
        {"static light, no cache: nothing", 0, -1, false, true, {0, 0, 0, 0}, 0},
        {"static light with a cache: only the static one", 0, -1, true, true, {0, 1, 0, 0}, 1},
        {"static casters not wanted", 1, -1, true, false, {1, 0, 0, 0}, 1},
        {"the casters' own group", 1, 0, false, true, {2, 0, 0, 0}, 1},
        {"another group", 1, 1, false, true, {0, 0, 0, 0}, 0},
    };
    for (const auto& c : cases) {
        ShadowCasterLists lists;
        const uint32_t mask = ls->CullShadowCasters(lists, c.mobility, settings, c.group,
                                                    c.withCache ? &cache : nullptr, sets, 1, c.staticWanted);
        EXPECT_EQ(mask, c.mask) << c.what;
        for (int l = 0; l < ShadowCasterLists::eListCount; ++l)
            EXPECT_EQ(lists.mCounts[l], c.counts[l]) << c.what << " " << l;
    }
    ShadowCasterLists none;
    EXPECT_EQ(ls->CullShadowCasters(none, 1, settings, -1, nullptr, sets, 0, true), 0u) << "no camera";
}

// A light's maps are drawn under the view they are given, named after the
// name given, into the output block's target and slice; without cameras,
// a block or a target nothing is drawn.
TEST_F(LocalShadowsFrame, TheMapsAreDrawnUnderTheGivenViewWithTheGivenName) {
    RenderFrameViews views(&heap, 3, nullptr, nullptr);
    UpdateShadowAtlas(nullptr, nullptr, AtlasDesc());
    EnvironmentLight* spot = DownwardSpot(eLightEnvMobility_Stationary);
    ::LightScene* ls = ShadowFrame(1, AtlasDesc(), views);
    int object = 0;
    OneCaster(*ls, &object, Vector3(-1, 0, -1), Vector3(1, 1, 1));
    manager.RenderLighting(*ls);
    ASSERT_EQ(ls->visibleLightCount, 1);
    VisibleLightShadow& shadow = ls->visibleShadows[0];
    ASSERT_NE(shadow.mpState, nullptr);
    ASSERT_TRUE(shadow.mpState->mSlot.IsAllocated());
    Camera* cameras[1] = {&shadow.mpCameras[0]};
    EVSMOutputBlock block;
    block.mTarget = 70;
    block.mSlice = int32_t(shadow.mpState->mSlot.mLayer);
    RenderView* given = views.AddView(views.AddEmptyScene(), RenderViewParams());
    ASSERT_TRUE(ls->RenderShadowMapViews(given, nullptr, ls->targets, 0, *spot, shadow.mCasters, *shadow.mpState,
                                         block, cameras, 1, true, "Lamp"));
    EXPECT_EQ(ChildNames(given), std::vector<std::string>{"view EnvLight Lamp 0"});
    const RenderView* face = static_cast<const RenderSubViewEntry*>(given->mChildren.mpHead)->mpView;
    const RenderPass* pass = face->GetPass(kShadowFacePassId);
    ASSERT_NE(pass, nullptr);
    EXPECT_EQ(pass->mParams.mTargets.mDepth.mId, 70);
    const RenderObjectViewList* list = ls->GetCasterShadowViews(reinterpret_cast<RenderObjectInterface*>(&object));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetView(list->mCount - 1), face) << "the caster draws into the face it is seen by";
    EXPECT_EQ(shadow.mpState->mLocalCache.mResolution, 1024u) << "the cache keeps the maps' size";

    EVSMOutputBlock noTarget;
    EnvLightShadowCacheEntry unplaced;
    const struct {
        const char* what;
        Camera* const* cameras;
        int32_t count;
        EnvLightShadowCacheEntry* entry;
        const EVSMOutputBlock* output;
    } refused[] = {{"no cameras", nullptr, 1, shadow.mpState, &block},
                   {"no camera count", cameras, 0, shadow.mpState, &block},
                   {"no block", cameras, 1, &unplaced, &block},
                   {"no target", cameras, 1, shadow.mpState, &noTarget}};
    for (const auto& r : refused) {
        RenderView* view = views.AddView(views.AddEmptyScene(), RenderViewParams());
        EXPECT_FALSE(ls->RenderShadowMapViews(view, nullptr, ls->targets, 0, *spot, shadow.mCasters, *r.entry,
                                              *r.output, r.cameras, r.count, true, "Lamp"))
            << r.what;
        EXPECT_EQ(view->mChildren.mCount, 0) << r.what;
    }
}

}  // namespace
}  // namespace localshadowsframe_test
