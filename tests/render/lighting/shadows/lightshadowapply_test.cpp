// The apply step of scene lights' shadows on a recording without a device:
// the marking draws of a light by the scene's groups, records skipped for
// maps without casters or grids without cells in range, the clear-mark
// draws of cascades, "Clear occlusion" switched off once a map was applied,
// and the frame's map views handed to the casters' draw lists.
#include <gtest/gtest.h>

#include <vector>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/gfx/k7renderstateblock.h"
#include "gameengine/render/lighting/lightmanager.h"
#include "gameengine/render/lighting/shadows/lightshadowpasses.h"
#include "gameengine/render/lighting/shadows/shadowtilegrid.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderdevice.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/renderobjects/rendermesh.h"
#include "gameengine/render/pipeline/renderobjectinterface.h"
#include "gameengine/render/gfx/rendertargettable.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/render/pipeline/scenepipeline.h"
#include "gameengine/render/frame/sceneframesteps.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "render/lighttest.h"

namespace lightshadowapply_test {
namespace {

using RS = K7RenderStateBlock;
using lighttest::LightScene;

std::vector<const GFXDrawCall*> DrawsOf(const RenderPass* pass) {
    std::vector<const GFXDrawCall*> out;
    for (const GFXDrawCall* d = pass->mpDraws; d; d = d->mpNext) out.insert(out.begin(), d);
    return out;
}

class LightShadowApply : public LightScene {
protected:
    void SetUp() override {
        LightScene::SetUp();
        RS::InitializeFieldTable();
        OpenLamps({"sun", "moon"});
        ASSERT_NE(mpScene, nullptr);
        mpSun = Lamp("sun");
        mpMoon = Lamp("moon");
        ASSERT_NE(mpSun, nullptr);
        // Eight groups in scene order, no light in any yet.
        for (const char* name : {"g1", "g2", "g3", "g4", "g5", "g6", "g7"}) Group(name, true);
        for (LightGroup* g = mpScene->mRender.mLightGroups.GetHead(); g; g = LinkedList<LightGroup, 0>::Next(g)) {
            g->RemoveLight(mpSun);
            g->RemoveLight(mpMoon);
        }
        mpScene->mRender.mStencilBitLightGroups = 4;
        mCells.resize(200);
        mFrustum.mColumns = 20;
        mFrustum.mRows = 10;
        mGrid.mpFrustum = &mFrustum;
        mGrid.mpCells = mCells.data();
        // Two cells with receivers between 10 and 20.
        for (int32_t column : {2, 3}) {
            ShadowCasterCell& c = mGrid.Cell(column, 4);
            c.mMinX = c.mMinY = -1.0f;
            c.mMaxX = c.mMaxY = 1.0f;
            c.mMinDepth = 10.0f;
            c.mMaxDepth = 20.0f;
        }
        mCamera.SetNearClip(1.0f);
        mCamera.SetFarClip(100.0f);
    }
    LightGroup* GroupAt(int32_t index) {
        LightGroup* g = mpScene->mRender.mLightGroups.GetHead();
        for (int32_t i = 0; g && i < index; ++i) g = LinkedList<LightGroup, 0>::Next(g);
        return g;
    }

    LightInstance* mpSun = nullptr;
    LightInstance* mpMoon = nullptr;
    ShadowTileGrid mFrustum;
    std::vector<ShadowCasterCell> mCells;
    ShadowCasterGrid mGrid;
    Camera mCamera;
};

TEST_F(LightShadowApply, MarkingDrawsFollowTheScenesGroups) {
    LinearHeap heap(0x40000);
    RenderFrameViews views(&heap, 3, nullptr, nullptr);
    RenderView* view = views.AddView(views.AddEmptyScene(), RenderViewParams());
    ASSERT_NE(view, nullptr);
    RenderPass* pass = view->AddPass(RenderPassParams(), nullptr);
    ASSERT_NE(pass, nullptr);
    int32_t groups = 0;
    EXPECT_EQ(RenderShadowPass::LightGroupBits(mpScene, mpSun, &groups), 0u);
    EXPECT_EQ(groups, 8);
    // In no group: no marking.
    EXPECT_EQ(RenderShadowPass::MarkLightPixels(pass, mpScene, &mCamera, mpSun, 0, 0.0f), 0);
    EXPECT_EQ(pass->mDrawCount, 0u);

    ASSERT_NE(GroupAt(6), nullptr);
    GroupAt(1)->AddLight(mpSun);
    GroupAt(6)->AddLight(mpSun);
    EXPECT_EQ(RenderShadowPass::LightGroupBits(mpScene, mpSun, nullptr), (1u << 1) | (1u << 6));
    ASSERT_EQ(RenderShadowPass::MarkLightPixels(pass, mpScene, &mCamera, mpSun, 0, 0.0f), 2);
    const std::vector<const GFXDrawCall*> draws = DrawsOf(pass);
    ASSERT_EQ(draws.size(), 2u);
    const struct {
        uint32_t func, readMask, reference;
    } expected[] = {{5, 0x02, 0x80}, {2, 0x30, 0xB0}};
    for (size_t i = 0; i < 2; ++i) {
        const RS& s = draws[i]->mRenderState;
        EXPECT_EQ(RS::GetField(s, eRenderState_StencilFunc), expected[i].func) << i;
        EXPECT_EQ(RS::GetField(s, eRenderState_StencilReadMask), expected[i].readMask) << i;
        EXPECT_EQ(RS::GetField(s, eRenderState_StencilRef), expected[i].reference) << i;
        EXPECT_EQ(RS::GetField(s, eRenderState_StencilWriteMask), 0x80u) << i;
        EXPECT_EQ(RS::GetField(s, eRenderState_ColorWriteMask), 0u) << i;
    }
}

TEST_F(LightShadowApply, RecordsDrawOverTheirCellsAndSkipWhatCannotShadow) {
    GroupAt(0)->AddLight(mpSun);
    GroupAt(0)->AddLight(mpMoon);
    LinearHeap heap(0x80000);
    RenderFrameViews views(&heap, 3, nullptr, nullptr);
    RenderViewParams params;
    params.mpCamera = &mCamera;
    RenderView* view = views.AddView(views.AddEmptyScene(), params);
    ASSERT_NE(view, nullptr);
    auto* registry = heap.New<RenderTargetRegistry>(&heap);
    Camera shadowCamera;

    const struct {
        const char* name;
        bool fading;  // cascade fading: no clear marks
        int32_t draws, clearMarks;
        bool clearOcclusionOn;
        int32_t level;  // 3 and above: the HDR scene colour is multiplied
    } cases[] = {{"cascades", false, 2, 1, false, 0},
                 {"fading", true, 2, 0, false, 1},
                 {"none applied", false, 0, 0, true, 0},
                 {"low quality", false, 2, 1, false, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool none = c.draws == 0;
        LightShadowFrame frame;
        frame.mpView = view;
        frame.mpScene = mpScene;
        frame.mpRegistry = registry;
        frame.mQualityLevel = c.level;
        RenderPass* clear = view->AddPass(RenderPassParams(), registry);
        frame.mpClearOcclusionPass = clear;
        // Three cascades of the sun: far (10..30), middle (no cells in its
        // range) and near (0..12); then the moon's map, which no caster draws in.
        ShadowDrawRecord cascades[3], moon;
        const float ranges[3][2] = {{10.0f, 30.0f}, {25.0f, 90.0f}, {0.0f, 12.0f}};
        for (int32_t i = 0; i < 3; ++i) {
            ShadowDrawRecord& r = cascades[i];
            r.mpLight = mpSun;
            ASSERT_NE(LightShadowViews::CreateShadowMapView(r, frame, view, registry, &shadowCamera, 512, 0, 1, "sun",
                                                            true),
                      nullptr);
            r.mCasterViews = none ? 0 : 1;
            r.mpGrid = &mGrid;
            r.mNear = ranges[i][0];
            r.mFar = ranges[i][1];
            r.mbClearMark = !c.fading && i != 2;
            r.mSortKey = 40;
            LightShadowSetup::SetShadowApplyState(r.mState);
            frame.mShadowMaps.Append(&r);
        }
        moon.mpLight = mpMoon;
        ASSERT_NE(
            LightShadowViews::CreateShadowMapView(moon, frame, view, registry, &shadowCamera, 512, 0, 1, "moon", true),
            nullptr);
        moon.mpGrid = &mGrid;
        moon.mNear = 0.0f;
        moon.mFar = 100.0f;
        frame.mShadowMaps.Append(&moon);
        DeferredLightPasses::PrepareDeferredLightPasses(frame, registry, 0, true);
        DeferredLightPasses::SetDeferredLightsPresent(true);

        const DeferredLightPasses::ApplyCounts counts = DeferredLightPasses::ApplyDeferredLights(frame, true);
        EXPECT_FALSE(DeferredLightPasses::AreDeferredLightsPresent());
        EXPECT_EQ(counts.mDraws[0], c.draws);
        EXPECT_EQ(counts.mDraws[1], 0);
        EXPECT_EQ(counts.mClearMarks, c.clearMarks);
        // The sun is in group 0 (of K = 4): one marking draw, before its first record only.
        EXPECT_EQ(counts.mMarks, none ? 0 : 1);
        EXPECT_EQ(clear->mParams.mbEnabled, c.clearOcclusionOn ? 1 : 0);
        // The moon's map drew nothing: skipped and its view's pass switched off.
        EXPECT_EQ(moon.mpShadowView->GetPass(15)->mParams.mbEnabled, 0);
        EXPECT_EQ(static_cast<RenderPass*>(moon.mpApplyPass)->mDrawCount, 0u);
        if (none) continue;
        // The far cascade: its mark, its apply draw over 2 cells and its clear-mark draw.
        const std::vector<const GFXDrawCall*> far = DrawsOf(static_cast<RenderPass*>(cascades[0].mpApplyPass));
        ASSERT_EQ(far.size(), c.fading ? 2u : 3u);
        EXPECT_EQ(RS::GetField(far[0]->mRenderState, eRenderState_StencilRef), 0x80u);  // the mark
        EXPECT_EQ(far[1]->mSortKey, 40u);
        EXPECT_EQ(far[1]->mIndexCount, 12u);  // 2 cells, 2 triangles each
        EXPECT_EQ(far[1]->mPrimitiveType, 4u);
        EXPECT_EQ(RS::GetField(far[1]->mRenderState, eRenderState_StencilReadMask), 0x80u);
        // Below level 3 the light amount joins the deferred shadow buffer by
        // the minimum in every channel; from level 3 it multiplies the scene colour.
        EXPECT_EQ(RS::GetField(far[1]->mRenderState, eRenderState_BlendEnable), 1u);
        if (c.level < 3) {
            EXPECT_EQ(RS::GetField(far[1]->mRenderState, eRenderState_BlendOp), 3u);  // minimum
            EXPECT_EQ(RS::GetField(far[1]->mRenderState, eRenderState_SrcBlend), 1u);
            EXPECT_EQ(RS::GetField(far[1]->mRenderState, eRenderState_DestBlend), 1u);
            EXPECT_EQ(RS::GetField(far[1]->mRenderState, eRenderState_ColorWriteMask), 15u);
        }
        if (!c.fading) {
            const RS& s = far[2]->mRenderState;
            EXPECT_EQ(far[2]->mSortKey, 41u);
            EXPECT_EQ(RS::GetField(s, eRenderState_ColorWriteMask), 0u);
            EXPECT_EQ(RS::GetField(s, eRenderState_StencilWriteMask), 0x80u);
            EXPECT_EQ(RS::GetField(s, eRenderState_StencilPassOp), 1u);  // zero
            EXPECT_EQ(RS::GetField(s, eRenderState_DepthFunc), 3u);      // less-or-equal
            EXPECT_EQ(far[2]->mIndexCount, 12u);
        }
        // The middle cascade has no cell in its range: no draw.
        EXPECT_EQ(static_cast<RenderPass*>(cascades[1].mpApplyPass)->mDrawCount, 0u);
        // The near one draws without marking again.
        EXPECT_EQ(static_cast<RenderPass*>(cascades[2].mpApplyPass)->mDrawCount, 1u);
    }
}

TEST_F(LightShadowApply, MapViewsJoinTheirCastersDrawLists) {
    LinearHeap heap(0x40000);
    RenderFrameViews views(&heap, 3, nullptr, nullptr);
    RenderView* view = views.AddView(views.AddEmptyScene(), RenderViewParams());
    RenderView* maps[2] = {views.AddView(views.AddEmptyScene(), RenderViewParams()),
                           views.AddView(views.AddEmptyScene(), RenderViewParams())};
    ASSERT_NE(maps[1], nullptr);
    RenderObject_Mesh a{Ptr<Scene>(mpScene)}, b{Ptr<Scene>(mpScene)}, stranger{Ptr<Scene>(mpScene)};
    // The item lists b and a; the first map's casters are a and b, the
    // second's the one mesh the item does not hold.
    RenderObjectListEntry entries[2];
    entries[0].mpObject = &b;
    entries[1].mpObject = &a;
    SceneRenderItem item;
    item.mpObjects = entries;
    item.mObjectCount = 2;
    RenderObject_Mesh* first[2] = {&a, &b};
    RenderObject_Mesh* second[1] = {&stranger};
    ShadowDrawRecord records[2];
    records[0].mpShadowView = maps[0];
    records[0].mpCasters = first;
    records[0].mCasterCount = 2;
    records[1].mpShadowView = maps[1];
    records[1].mpCasters = second;
    records[1].mCasterCount = 1;
    LightShadowFrame frame;
    frame.mpView = view;
    EXPECT_EQ(LightShadowServices::AddMapViewsToCasters(frame, &item, &heap), 0) << "no records yet";
    EXPECT_FALSE(item.mbViewListsStarted);
    frame.mShadowMaps.Append(&records[0]);
    frame.mShadowMaps.Append(&records[1]);
    EXPECT_EQ(LightShadowServices::AddMapViewsToCasters(frame, &item, &heap), 2);
    EXPECT_TRUE(item.mbViewListsStarted);
    EXPECT_EQ(records[0].mCasterViews, 2);
    EXPECT_EQ(records[1].mCasterViews, 0);
    for (const RenderObjectListEntry& e : entries) {
        ASSERT_EQ(e.mViews.mCount, 1);
        EXPECT_EQ(e.mViews.GetView(0), maps[0]);
    }
    EXPECT_EQ(LightShadowServices::AddMapViewsToCasters(frame, nullptr, &heap), 0);
}

// The frame builder's three shadow steps are the shadows' own functions;
// without a view or a scene the build makes nothing, and the passes and the
// apply step of no shadow frame do nothing.
TEST(LightShadowServicesTest, TheFrameStepsOfNoShadowFrameDoNothing) {
    SceneFrameSteps& steps = ScenePipeline::GetFrameSteps();
    Camera camera;
    EXPECT_EQ(LightShadowServices::BuildLightShadowPasses(nullptr, nullptr, nullptr, &camera, nullptr, 0, nullptr),
              nullptr);
    EXPECT_EQ(steps.BuildLightShadowPasses(nullptr, nullptr, nullptr, &camera, nullptr, 0, nullptr), nullptr);
    steps.PrepareDeferredLightPasses(nullptr, nullptr, 0, true, nullptr);
    steps.ApplyDeferredLights(nullptr, true);
}

// Every view's build takes the device's flag word as its feature word (bit
// 0 tight caster depths, bit 4 cascade fading) and effect 65 only with the
// configuration's shadows on (the lowest level has none).
TEST(LightShadowServicesTest, BuildsReadTheDeviceFlagsAndTheShadowSetting) {
    const uint32_t savedFlags = RenderDevice::GetDeviceFlags();
    for (uint32_t bit : {0u, 4u}) RenderDevice::ClearDeviceFlag(bit);
    LightShadowBuildArgs args;
    args.mRenderFeatures = 0xFFu;
    LightShadowServices::ReadRenderSettings(args);
    EXPECT_EQ(args.mRenderFeatures & 0x11u, 0u);
    EXPECT_FALSE(args.mbShadowSetting);  // no configuration
    RenderDevice::SetDeviceFlag(0);
    RenderDevice::SetDeviceFlag(4);
    const int32_t savedLevel = RenderConfig::GetQualityLevel();
    RenderConfig::Initialize();
    int32_t checked = 0;
    const struct {
        int32_t quality;
        int32_t level;
        bool setting;
    } cases[] = {{3, 0, true}, {1, 1, true}, {0, 0, false}, {0, 1, false}};
    for (const auto& c : cases) {
        RenderConfig::SetShadowQuality(c.quality);
        RenderConfig::SetQualityLevel(c.level);
        if (RenderConfig::GetQualityLevel() != c.level) continue;  // a level the platform does not offer
        LightShadowServices::ReadRenderSettings(args);
        EXPECT_EQ(args.mRenderFeatures & 0x11u, 0x11u);
        EXPECT_EQ(args.mbShadowSetting, c.setting) << c.quality << " " << c.level;
        ++checked;
    }
    EXPECT_GE(checked, 2);
    RenderConfig::Shutdown();
    RenderConfig::SetQualityLevel(savedLevel);
    for (uint32_t bit : {0u, 4u})
        if (!((savedFlags >> bit) & 1u)) RenderDevice::ClearDeviceFlag(bit);
}

}  // namespace
}  // namespace lightshadowapply_test
