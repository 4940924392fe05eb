// Light clustering and deferred lighting through the light manager on the
// recording null device: the per-view grid and slicing constants (and a
// far clip at or before the slicing near), the depth bins as bytes, the
// BufferLightEnvView words, the view's lighting parameters and the groups'
// bins, the job path (the lights' culling data copied, the frame waiting
// for the job, the grid it fills), the compute path's pass, secondary
// views, the "Compute Deferred Lighting" dispatch and its targets, and the
// "Filter Deferred Lighting" pass and program by what was recorded.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/jobtest.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/k7effectparametertable.h"
#include "gameengine/render/gfx/k7gfxbufferpool.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/lighting/environmentlight.h"
#include "gameengine/render/lighting/lightclustering.h"
#include "gameengine/render/lighting/lightmanager.h"
#include "gameengine/render/lighting/lightscene.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/gfx/rendertargets.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "render/renderframetest.h"
#include "render/scenepipelinetest.h"

namespace deferredlighting_test {
namespace {

constexpr uint32_t kLit = EnvironmentLight::eFlag_Enabled | EnvironmentLight::eFlag_TileVisible |
                          EnvironmentLight::eFlag_GroupEnabled;

void SetFeature(const char* name, bool on) {
    const int32_t f = RenderConfig::FindFeature(Symbol(name));
    ASSERT_GE(f, 0) << name;
    RenderConfig::SetFeatureEnabled(f, on);
}

std::vector<RenderPass*> PassesNamed(const RenderView* view, const std::string& name) {
    std::vector<RenderPass*> out;
    for (RenderFrame::Record* r = view->mChildren.mpHead; r; r = r->mpNext)
        if (static_cast<RenderViewChild*>(r)->mKind == RenderViewChild::eKind_Pass &&
            name == static_cast<RenderPass*>(r)->mpName)
            out.push_back(static_cast<RenderPass*>(r));
    return out;
}

const K7EffectParameterGroup* GroupWith(const K7EffectParameterList& list, uint32_t parameter) {
    for (const K7EffectParameterList* n = &list; n; n = n->mpNext)
        if (n->mpGroup && n->mpGroup->FindEntry(parameter) >= 0) return n->mpGroup;
    return nullptr;
}

// The target bound to the parameter in the list, -1 without one.
int32_t TargetOf(const K7EffectParameterList& list, uint32_t parameter, bool* writable = nullptr) {
    const K7EffectParameterGroup* g = GroupWith(list, parameter);
    if (!g) return -1;
    const int32_t e = g->FindEntry(parameter);
    const uint8_t kind = g->GetEntry(uint32_t(e)).mKind;
    if (kind != eEffectBinding_TargetRead && kind != eEffectBinding_TargetWrite) return -1;
    if (writable) *writable = kind == eEffectBinding_TargetWrite;
    uint32_t id = 0;
    std::memcpy(&id, g->SlotOf(uint32_t(e)) + 8, 4);
    return int32_t(id);
}

ResourceViewDesc BufferViewOf(const K7EffectParameterGroup* g, uint32_t parameter) {
    ResourceViewDesc view = ZeroResourceView();
    if (const void* data = g ? const_cast<K7EffectParameterGroup*>(g)->FindData(parameter) : nullptr)
        std::memcpy(&view, data, sizeof(view));
    return view;
}

float FloatWord(const uint32_t* words, int i) {
    float f;
    std::memcpy(&f, words + i, 4);
    return f;
}

// A light manager of no scene, one frame's views on the recording device,
// a render frame with the buffer pool, and a camera of 1280 x 720 looking
// along world +z from the origin.
class DeferredLightingFrame : public ::testing::Test {
protected:
    void SetUp() override {
        DeclareParameterBuffers();
        // These frames ask no effect cache for programs unless a test makes
        // one: a cache left by an earlier test of the process (the effect
        // features' set-up makes one) goes.
        if (K7EffectCache::Get()) K7EffectCache::Destroy();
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
    EnvironmentLight* AddLight(int32_t type, uint32_t groups, const Vector3& at, float radius) {
        lights.push_back(std::make_unique<EnvironmentLight>());
        EnvironmentLight* l = lights.back().get();
        l->mType = type;
        l->mMobility = eLightEnvMobility_Moveable;
        l->mGroups.mFlags.mFlags = groups;
        l->mFlags = kLit;
        l->mRadius = radius;
        l->mWorldTransform.mTrans = at;
        l->mIntensity = 1.0f;
        l->mIntensityDimmer = 1.0f;
        l->mColor = Color{1.0f, 1.0f, 1.0f, 1.0f};
        l->mSpotAngleOuter = 60.0f;
        l->mpLightManager = &manager;
        manager.AddEnvironmentLight(l);
        return l;
    }
    // The frame's light scene at the level with one camera view per render view.
    ::LightScene* Frame(int32_t level, RenderFrame* frame, std::vector<RenderView*> views, int32_t width = 1280,
                        int32_t height = 720) {
        RenderConfig::SetQualityLevel(level);
        auto* ls = heap.New<::LightScene>(&manager, &heap);
        ls->qualityLevel = level;
        ls->lodIndex = LightSceneLODIndex(level);
        ls->renderFrame = frame;
        ls->targets = &recorded.mRegistry;
        manager.FillLightScene(*ls, nullptr, false);
        ls->views = heap.NewArray<LightSceneView>(int32_t(views.size()));
        ls->viewCount = int32_t(views.size());
        const Vector4* planes = camera.GetFrustumPlanes();
        for (size_t v = 0; v < views.size(); ++v) {
            LightSceneView& out = ls->views[v];
            out.mpView = views[v];
            out.mView = camera.GetViewMatrix();
            out.mProjection = camera.GetProjectionMatrix();
            out.mViewProjection = out.mView * out.mProjection;
            for (int i = 0; i < 6; ++i) out.mPlanes[i] = planes[i];
            out.mNear = camera.GetNearClip();
            out.mFar = camera.GetFarClip();
            out.mWidth = width;
            out.mHeight = height;
        }
        return ls;
    }

    // The light-assignment view the frame builder gives a view drawn
    // through the full pipeline (after its G-buffer's resolve).
    RenderView* AddAssignmentView(RenderView* view) {
        RenderViewParams p;
        p.mpCamera = view->mParams.mpCamera;
        p.mKind = eRenderView_Light;
        RenderView* assignment = recorded.mViews.AddView(recorded.mpScene, p);
        if (assignment) view->mpLightAssignmentView = assignment;
        return assignment;
    }

    renderframetest::ScopedGfxResources gfx;
    scenepipelinetest::RecordedFrame recorded;
    LinearHeap heap{0x400000};
    K7GFXBufferPoolContext context;
    LightManager manager{nullptr};
    Camera camera;
    std::vector<std::unique_ptr<EnvironmentLight>> lights;
};

TEST(LightClusterConstantsTest, TilesSlicingAndTheSlicingNearOfShortViews) {
    const float log20 = std::log2(20.0f);
    const struct {
        int32_t width, height;
        float nearClip, farClip;
        bool secondary;
        uint32_t tilesX, tilesY, elements, bins, stride;
        float sliceNear, scale;
    } cases[] = {
        {1280, 720, 0.1f, 100.0f, false, 40, 23, 117760, 4096, 2048, 5.0f, 16.0f / log20},
        {1280, 720, 10.0f, 100.0f, false, 40, 23, 117760, 4096, 2048, 10.0f, 16.0f / std::log2(10.0f)},
        {33, 1, 0.1f, 100.0f, true, 2, 1, 2 * 16 * 8, 2, 0, 5.0f, 16.0f / log20},
        // A far clip at or before the slicing near slices from half of it.
        {64, 64, 0.1f, 4.0f, false, 2, 2, 2 * 2 * 16 * 8, 4096, 2048, 2.0f, 16.0f},
        {64, 64, 0.1f, 5.0f, false, 2, 2, 2 * 2 * 16 * 8, 4096, 2048, 2.5f, 16.0f},
        {64, 64, 8.0f, 6.0f, false, 2, 2, 2 * 2 * 16 * 8, 4096, 2048, 3.0f, 16.0f},
    };
    for (const auto& c : cases) {
        const LightClusterConstants k =
            ComputeLightClusterConstants(c.width, c.height, c.nearClip, c.farClip, c.secondary);
        EXPECT_EQ(k.mTilesX, c.tilesX) << c.width;
        EXPECT_EQ(k.mTilesY, c.tilesY) << c.height;
        EXPECT_EQ(k.GridElements(), c.elements) << c.width;
        EXPECT_EQ(k.mBins, c.bins);
        EXPECT_EQ(k.mGroupCount, c.bins / 2);
        EXPECT_EQ(k.mGroupStride, c.stride);
        EXPECT_FLOAT_EQ(k.mSliceNear, c.sliceNear) << c.farClip;
        EXPECT_TRUE(std::isfinite(k.mDepthScale) && k.mDepthScale > 0.0f) << c.farClip;
        EXPECT_NEAR(k.mDepthScale, c.scale, 1e-4f) << c.farClip;
        EXPECT_NEAR(k.mDepthBias, 16.0f, 1e-4f) << c.farClip;
    }
    // The job slices a short view the same way, its slices within 0..15.
    LightViewRecord view;
    view.mWidth = view.mHeight = 64;
    view.mNearClip = 0.1f;
    view.mFarClip = 4.0f;
    LightClusteringJob job;
    job.Setup(view, 0, nullptr, 0, nullptr);
    EXPECT_FLOAT_EQ(job.mSliceScale, 16.0f);
    EXPECT_EQ(job.GetSlice(4.0f), 15u);
    EXPECT_EQ(job.GetSlice(0.2f), 0u);
    EXPECT_EQ(job.GetSlice(2.5f), 5u);
}

TEST(LightClusterConstantsTest, TheViewBlockWords) {
    DeclareParameterBuffers();
    const LightClusterConstants c = ComputeLightClusterConstants(1280, 720, 0.1f, 100.0f, false);
    const LightClusterConstants s = ComputeLightClusterConstants(1280, 720, 0.1f, 100.0f, true);
    const struct {
        const LightClusterConstants* constants;
        bool secondary, lowRes;
        float binCells;
        uint32_t stride, shift;
    } cases[] = {{&c, false, false, 4096.0f, 4096, 2}, {&c, false, true, 4096.0f, 4096, 1}, {&s, true, false, 2.0f, 0, 2}};
    for (const auto& k : cases) {
        uint32_t words[64];
        std::memset(words, 0xAB, sizeof(words));
        FillLightEnvViewBlock(words, *k.constants, k.secondary, k.lowRes);
        // The members sit where the parameter table puts them.
        const struct {
            const char* name;
            uint32_t word;
        } members[] = {{"sLightGridDepthScale", 0},  {"sLightGridDepthBias", 1},    {"sLightInvZBinCellSize", 2},
                       {"sLightGridLog2TileSize", 4}, {"sLightGridRowPitch", 5},     {"sLightGridSlicePitch", 6},
                       {"sLightGridCellPitch", 7},    {"sLightGridDepthSliceMax", 8}, {"sLightZBinGroupStride", 9},
                       {"sLightComputeGroupToTileShift", 10}};
        for (const auto& m : members) {
            const int32_t member = K7EffectParameterTable::FindMember(m.name);
            ASSERT_GE(member, 0) << m.name;
            EXPECT_EQ(K7EffectParameterTable::GetMember(uint32_t(member)).mOffset, m.word) << m.name;
        }
        EXPECT_FLOAT_EQ(FloatWord(words, 0), 16.0f / std::log2(20.0f));
        EXPECT_NEAR(FloatWord(words, 1), 16.0f, 1e-4f);
        EXPECT_EQ(FloatWord(words, 2), k.binCells);
        EXPECT_EQ(words[3], 0u);
        EXPECT_EQ(words[4], 5u);
        EXPECT_EQ(words[5], 40u * 32u);
        EXPECT_EQ(words[6], 40u * 23u * 32u);
        EXPECT_EQ(words[7], 32u);
        EXPECT_EQ(words[8], 15u);
        EXPECT_EQ(words[9], k.stride);
        EXPECT_EQ(words[10], k.shift);
    }
}

TEST(LightDepthBinsTest, BytesOfTheLowestAndHighestLightPerGroupAndBin) {
    std::vector<uint8_t> bins(4096 * 8 * 2);
    // Light 0 over depths 10 to 20 in groups 0 and 2, light 1 over 15 to 30
    // in group 0, light 2 out of the view, light 3 behind the camera to
    // past the far clip in group 7.
    const LightBinRange lights[4] = {{10.0f, 20.0f, 0x5, true},
                                     {15.0f, 30.0f, 0x1, true},
                                     {40.0f, 50.0f, 0x1, false},
                                     {-3.0f, 400.0f, 0x80, true}};
    BuildLightDepthBins(bins.data(), 4096, 100.0f, lights, 4, true);
    const auto at = [&](uint32_t group, uint32_t bin) {
        const uint8_t* p = bins.data() + 2 * (4096 * group + bin);
        return std::pair<int, int>(p[0], p[1]);
    };
    const struct {
        uint32_t group, bin;
        int lowest, highest;
    } cases[] = {
        {0, 408, 255, 0}, {0, 409, 0, 0}, {0, 613, 0, 0},     {0, 614, 0, 1},   {0, 819, 0, 1},
        {0, 820, 1, 1},   {0, 1228, 1, 1}, {0, 1229, 255, 0}, {2, 409, 0, 0},   {2, 819, 0, 0},
        {2, 820, 255, 0}, {1, 500, 255, 0}, {0, 1700, 255, 0}, {7, 0, 3, 3},    {7, 4095, 3, 3},
        {3, 409, 255, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(at(c.group, c.bin), std::make_pair(c.lowest, c.highest)) << c.group << " " << c.bin;
    // With the group switch off every light is in all eight groups.
    BuildLightDepthBins(bins.data(), 4096, 100.0f, lights, 2, false);
    EXPECT_EQ(at(5, 409), std::make_pair(0, 0));
    EXPECT_EQ(at(5, 1000), std::make_pair(1, 1));
}

TEST_F(DeferredLightingFrame, TheJobPathCopiesTheLightsFillsTheGridAndTheFrameWaitsForIt) {
    jobtest::ScopedScheduler scheduler{2, 2};
    ASSERT_TRUE(scheduler.ok);
    // A point light over depths 10 to 20 straight ahead, in groups 0 and 1.
    EnvironmentLight* ahead = AddLight(eLightEnvType_Point, 0x3, Vector3(0.0f, 0.0f, 15.0f), 5.0f);
    RenderView* view = recorded.AddView("camera");
    SetFeature("computelightcluster", false);
    const LightScene* seen = nullptr;
    uint32_t cellBits[2] = {0, 0};
    {
        RenderFrame frame(&heap, &context, 7, 0);
        ::LightScene* ls = Frame(0, &frame, {view});
        manager.RenderLighting(*ls);
        seen = ls;
        ASSERT_EQ(ls->visibleLightCount, 1);
        EXPECT_EQ(frame.GetCount(RenderFrame::eList_JobDependencies), 1) << "the frame waits for the view's job";
        EXPECT_TRUE(PassesNamed(view, "Light Clustering 3D").empty()) << "no compute pass on the job path";
        const LightSceneView& v = ls->views[0];
        ASSERT_NE(v.mpLightGrid, nullptr);
        EXPECT_EQ(v.mpLightGrid->mCount, 117760u);
        ASSERT_NE(v.mpDepthBins, nullptr);
        const uint8_t* g0 = v.mpDepthBins;
        EXPECT_EQ(g0[2 * 408], 255);
        EXPECT_EQ(g0[2 * 409], 0);
        EXPECT_EQ(g0[2 * 819 + 1], 0);
        EXPECT_EQ(g0[2 * 820], 255);
        EXPECT_EQ(v.mpDepthBins[2 * (4096 * 1 + 500)], 0) << "group 1 too";
        EXPECT_EQ(v.mpDepthBins[2 * (4096 * 2 + 500)], 255) << "not group 2";
        // The view's lighting parameters: the block, the grid and the bins.
        const K7EffectParameterGroup* group = GroupWith(v.mLightingParameters, kLightGridParameter);
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->GetBoundResource(kLightGridParameter), v.mpLightGrid);
        EXPECT_GE(group->FindEntry(kLightZBinParameter), 0);
        EXPECT_GE(group->FindEntry(kBufferLightEnvView), 0);
        ASSERT_NE(v.mpEnvViewBlock, nullptr);
        EXPECT_EQ(v.mpEnvViewBlock[9], 4096u);
        EXPECT_EQ(v.mpEnvViewBlock[10], 2u);
        // Each group's list binds its own bins: 2048 four-byte units on from g x 2048.
        for (uint32_t g = 0; g < 8; ++g) {
            const K7EffectParameterGroup* bins = GroupWith(v.mGroupParameters[g], kLightZBinParameter);
            ASSERT_NE(bins, nullptr) << g;
            const ResourceViewDesc d = BufferViewOf(bins, kLightZBinParameter);
            EXPECT_EQ(d.BufferFirst(), g * 2048u) << g;
            EXPECT_EQ(d.BufferCount(), 2048u) << g;
            EXPECT_NE(GroupWith(v.mGroupParameters[g], kLightGridParameter), nullptr) << g;
        }
        ASSERT_NE(v.mpLightGridWords, nullptr);
        // The frame goes: it waits for the job that writes its memory.
        (void)ahead;
    }
    // The grid: the centre tile's cell at depth 15 holds light 0; a corner
    // tile's nearest slice does not.
    const LightSceneView& v = seen->views[0];
    const LightClusterConstants& c = v.mClusters;
    const auto cell = [&](uint32_t x, uint32_t y, uint32_t k) {
        return v.mpLightGridWords[((k * c.mTilesY + y) * c.mTilesX + x) * 8u];
    };
    const uint32_t slice = uint32_t(std::log2(15.0f / 100.0f) * c.mDepthScale + c.mDepthBias);
    cellBits[0] = cell(20, 11, slice);
    cellBits[1] = cell(0, 0, 0);
    EXPECT_EQ(cellBits[0] & 1u, 1u);
    EXPECT_EQ(cellBits[1] & 1u, 0u);
    K7GFXBufferPool::CloseFrame(&context, 0);
}

// With "computelightcluster" on but an effect cache that holds no
// clustering program (none of its packages has it), a compute pass would be
// skipped in every frame and leave the pooled grid unwritten: the worker job
// fills the grid instead, and the frame waits for it.
TEST_F(DeferredLightingFrame, WithoutAClusteringProgramTheJobFillsTheGrid) {
    jobtest::ScopedScheduler scheduler{2, 2};
    ASSERT_TRUE(scheduler.ok);
    AddLight(eLightEnvType_Point, 0x1, Vector3(0.0f, 0.0f, 15.0f), 5.0f);
    RenderView* view = recorded.AddView("camera");
    SetFeature("computelightcluster", true);
    ASSERT_EQ(K7EffectCache::Get(), nullptr);
    K7EffectCache::Create();
    ASSERT_NE(K7EffectCache::Get(), nullptr);
    const LightScene* seen = nullptr;
    {
        RenderFrame frame(&heap, &context, 7, 0);
        ::LightScene* ls = Frame(0, &frame, {view});
        manager.RenderLighting(*ls);
        seen = ls;
        EXPECT_TRUE(PassesNamed(view, "Light Clustering 3D").empty()) << "no pass that would never run";
        EXPECT_EQ(frame.GetCount(RenderFrame::eList_JobDependencies), 1) << "the frame waits for the view's job";
        ASSERT_NE(ls->views[0].mpLightGridWords, nullptr);
        // The frame goes: it waits for the job that writes its memory.
    }
    K7EffectCache::Destroy();
    const LightClusterConstants& c = seen->views[0].mClusters;
    const uint32_t slice = uint32_t(std::log2(15.0f / 100.0f) * c.mDepthScale + c.mDepthBias);
    EXPECT_EQ(seen->views[0].mpLightGridWords[((slice * c.mTilesY + 11) * c.mTilesX + 20) * 8u] & 1u, 1u)
        << "the light in the cell straight ahead";
    SetFeature("computelightcluster", false);
    K7GFXBufferPool::CloseFrame(&context, 0);
}

// The GPU grid: a compute pass per view, placed ahead of a view's passes
// when the view has no light-assignment view; the secondary view's grid.
TEST_F(DeferredLightingFrame, TheComputePathAndSecondaryViews) {
    AddLight(eLightEnvType_Point, 0x1, Vector3(0.0f, 0.0f, 15.0f), 5.0f);
    RenderView* main = recorded.AddView("camera");
    RenderViewParams p;
    p.mKind = 2;
    RenderView* secondary = recorded.mViews.AddView(recorded.mpScene, p);
    ASSERT_NE(secondary->mFlags & RenderView::eFlag_SecondaryKind, 0u);
    SetFeature("computelightcluster", true);
    // A view without a light-assignment view, whose Main pass is placed.
    RenderPassParams mainParams;
    mainParams.mWidth = 1280;
    mainParams.mHeight = 720;
    RenderPass* mainPass = main->AddPass(mainParams, nullptr);
    ASSERT_NE(mainPass, nullptr);
    mainPass->SetName("Main_Opaque");
    const struct {
        int32_t level;
        bool secondaryGrid;
    } cases[] = {{0, true}, {1, false}};
    for (const auto& c : cases) {
        RenderFrame frame(&heap, &context, 7, 0);
        const size_t secondaryBefore = PassesNamed(secondary, "Light Clustering 3D").size();
        ::LightScene* ls = Frame(c.level, &frame, {main, secondary});
        manager.RenderLighting(*ls);
        // The main view: the compute pass, eight threads a cell, ahead of
        // the Main pass that reads the grid in the same frame.
        const std::vector<RenderPass*> passes = PassesNamed(main, "Light Clustering 3D");
        ASSERT_FALSE(passes.empty()) << c.level;
        EXPECT_EQ(static_cast<RenderFrame::Record*>(passes.front()), main->mChildren.mpHead) << c.level;
        const GFXDispatch* d = passes.front()->mpDispatches;
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->mThreads[0], 40u * 8u);
        EXPECT_EQ(d->mThreads[1], 23u);
        EXPECT_EQ(d->mThreads[2], 16u);
        EXPECT_NE(GroupWith(d->mParameters, kBufferLightEnv), nullptr);
        EXPECT_NE(GroupWith(d->mParameters, kLightZBinParameter), nullptr);
        EXPECT_EQ(frame.GetCount(RenderFrame::eList_JobDependencies), 0) << "no job on the GPU path";
        // The secondary view: none at level 1; at level 0 the shared empty bins, stride 0.
        const LightSceneView& s = ls->views[1];
        EXPECT_EQ(s.mpLightGrid != nullptr, c.secondaryGrid) << c.level;
        if (c.secondaryGrid) {
            ASSERT_NE(s.mpEnvViewBlock, nullptr);
            EXPECT_EQ(s.mpEnvViewBlock[9], 0u);
            EXPECT_EQ(FloatWord(s.mpEnvViewBlock, 2), 2.0f);
            const K7EffectParameterGroup* g = GroupWith(s.mLightingParameters, kLightZBinParameter);
            ASSERT_NE(g, nullptr);
            const auto* bins = static_cast<const K7GFXBuffer*>(g->GetBoundResource(kLightZBinParameter));
            ASSERT_NE(bins, nullptr);
            EXPECT_EQ(bins->mCount, 16u);
            for (uint32_t k = 0; k < 8; ++k)
                EXPECT_EQ(BufferViewOf(GroupWith(s.mGroupParameters[k], kLightZBinParameter), kLightZBinParameter)
                              .BufferFirst(),
                          0u);
        } else {
            EXPECT_TRUE(s.mLightingParameters.IsEmpty());
        }
        EXPECT_EQ(PassesNamed(secondary, "Light Clustering 3D").size() - secondaryBefore, c.secondaryGrid ? 1u : 0u);
    }
    SetFeature("computelightcluster", false);
    K7GFXBufferPool::CloseFrame(&context, 0);
}

TEST_F(DeferredLightingFrame, DeferredLightingWritesItsTargetsAndTheFilterBringsThemUp) {
    AddLight(eLightEnvType_Point, 0x1, Vector3(0.0f, 0.0f, 15.0f), 5.0f);
    AddLight(eLightEnvType_Spot, 0x1, Vector3(2.0f, 0.0f, 30.0f), 6.0f);
    RenderView* view = recorded.AddView("camera");
    const struct {
        int32_t level;
        bool lowRes, shadowWork, debug;
        int32_t light0, light1, shadows, depth, gbuffer, overlay;
        std::vector<int32_t> filterTargets;
        int32_t filterEffect;
    } cases[] = {
        {1, false, false, false, 24, 25, 28, 21, 13, -1, {}, -1},
        {1, true, false, true, 26, 27, 30, 36, 14, 33, {24, 25, 32}, kEffectDeferredFilterLight},
        {1, true, true, false, 26, 27, 30, 36, 14, -1, {24, 25, 28}, kEffectDeferredFilterLightShadow},
        // Level 0 computes no deferred lighting: the filter takes the shadows only.
        {0, true, true, false, -1, -1, -1, -1, -1, -1, {28}, kEffectDeferredFilterShadow},
        {0, false, true, false, -1, -1, -1, -1, -1, -1, {}, -1},
    };
    for (const auto& c : cases) {
        SetFeature("lowreslight", c.lowRes);
        RenderFrame frame(&heap, &context, 7, 0);
        ::LightScene* ls = Frame(c.level, &frame, {view});
        ls->views[0].mbDebugOverlay = c.debug;
        ls->deferredShadowWork = c.shadowWork;
        const size_t filtersBefore = PassesNamed(view, "Filter Deferred Lighting").size();
        RenderView* assignment = AddAssignmentView(view);
        ASSERT_NE(assignment, nullptr);
        manager.RenderLighting(*ls);
        view->mpLightAssignmentView = nullptr;
        const std::vector<RenderPass*> passes = PassesNamed(assignment, "Compute Deferred Lighting");
        ASSERT_EQ(passes.size(), c.light0 >= 0 ? 1u : 0u) << c.level << c.lowRes;
        if (c.light0 >= 0) {
            const GFXDispatch* d = passes.back()->mpDispatches;
            ASSERT_NE(d, nullptr);
            bool writable = false;
            EXPECT_EQ(TargetOf(d->mParameters, kDeferredLight0Parameter, &writable), c.light0);
            EXPECT_TRUE(writable);
            EXPECT_EQ(TargetOf(d->mParameters, kDeferredLight1Parameter, &writable), c.light1);
            EXPECT_TRUE(writable);
            EXPECT_EQ(TargetOf(d->mParameters, kDeferredShadowsParameter, &writable), c.shadows);
            EXPECT_TRUE(writable);
            EXPECT_EQ(TargetOf(d->mParameters, kDeferredLinearDepthParameter), c.depth);
            EXPECT_EQ(TargetOf(d->mParameters, kDeferredGBuffer0Parameter), c.gbuffer);
            EXPECT_EQ(TargetOf(d->mParameters, kDeferredDebugOverlayParameter), c.overlay);
            const K7EffectParameterGroup* masks = GroupWith(d->mParameters, kLightGroupMaskParameter);
            ASSERT_NE(masks, nullptr);
            EXPECT_EQ(masks->GetBoundResource(kLightGroupMaskParameter), ls->lightGroupMaskBuffer);
            EXPECT_NE(GroupWith(d->mParameters, kLightGridParameter), nullptr) << "the view's lighting parameters";
            // Sized from the first output (its size follows the configured back buffer).
            RenderTargetDesc desc;
            ASSERT_TRUE(recorded.mRegistry.GetTargetDesc(desc, c.light0));
            EXPECT_EQ(d->mThreads[0], uint32_t(desc.mWidth));
            EXPECT_EQ(d->mThreads[1], uint32_t(desc.mHeight));
            EXPECT_EQ(d->mThreads[2], 1u);
        }
        // The light alone is filtered in the light-assignment view, with the
        // shadows at the end of the view.
        const std::vector<RenderPass*> filters = PassesNamed(view, "Filter Deferred Lighting");
        const std::vector<RenderPass*> assignmentFilters = PassesNamed(assignment, "Filter Deferred Lighting");
        const bool inAssignment = c.light0 >= 0 && !c.shadowWork;
        const size_t filtered = c.filterTargets.empty() ? 0u : 1u;
        ASSERT_EQ(filters.size() - filtersBefore, inAssignment ? 0u : filtered) << c.level << c.lowRes;
        ASSERT_EQ(assignmentFilters.size(), inAssignment ? filtered : 0u) << c.level << c.lowRes;
        EXPECT_EQ(ls->deferredFilterPass != nullptr, !c.filterTargets.empty());
        if (c.filterTargets.empty()) continue;
        const RenderPass* f = inAssignment ? assignmentFilters.back() : filters.back();
        std::vector<int32_t> colours;
        for (int32_t i = 0; i < RenderPassTargets::kColorSlots && f->mParams.mTargets.mColor[i].mId >= 0; ++i)
            colours.push_back(f->mParams.mTargets.mColor[i].mId);
        EXPECT_EQ(colours, c.filterTargets);
        EXPECT_EQ(f->mParams.mTargets.mDepth.mId, int32_t(eRenderTargetID_DepthBuffer));
        EXPECT_EQ(DeferredFilterEffect(c.light0 >= 0, c.shadowWork), c.filterEffect);
        const GFXDrawCall* draw = f->mpDraws;
        ASSERT_NE(draw, nullptr);
        EXPECT_EQ(TargetOf(draw->mParameters, kDeferredFilterDepthParameter), 36);
        EXPECT_EQ(TargetOf(draw->mParameters, kDeferredLight0Parameter), c.light0 >= 0 ? 26 : -1);
        EXPECT_EQ(TargetOf(draw->mParameters, kDeferredLight1Parameter), c.light0 >= 0 ? 27 : -1);
        EXPECT_EQ(TargetOf(draw->mParameters, kDeferredShadowsParameter), c.shadowWork ? 30 : -1);
        EXPECT_EQ(TargetOf(draw->mParameters, kDeferredDebugOverlayParameter), c.debug ? 33 : -1);
    }
    SetFeature("lowreslight", true);
    K7GFXBufferPool::CloseFrame(&context, 0);
}

// The word offset a group binds its parameter buffer at (the slot's second half).
uint64_t BufferOffsetOf(const K7EffectParameterGroup* g, uint32_t parameter) {
    const int32_t e = g ? g->FindEntry(parameter) : -1;
    if (e < 0 || g->GetEntry(uint32_t(e)).mKind != eEffectBinding_Buffer) return ~0ull;
    return ReadSlot<uint64_t>(g->SlotOf(uint32_t(e)), 8);
}

TEST_F(DeferredLightingFrame, DeferredLightingReadsTheKeyLightsOwnEntryBlock) {
    AddLight(eLightEnvType_Point, 0x85, Vector3(0.0f, 0.0f, 15.0f), 5.0f);
    RenderView* view = recorded.AddView("camera");
    SetFeature("lowreslight", false);
    const struct {
        int32_t group, entry;
    } cases[] = {{0, 0}, {2, 0}, {7, 0}};
    for (const auto& c : cases) {
        RenderFrame frame(&heap, &context, 7, 0);
        ::LightScene* ls = Frame(1, &frame, {view});
        ls->keyLightGroup = c.group;
        ls->keyLightEntry = c.entry;
        RenderView* assignment = AddAssignmentView(view);
        ASSERT_NE(assignment, nullptr);
        manager.RenderLighting(*ls);
        view->mpLightAssignmentView = nullptr;
        const std::vector<RenderPass*> passes = PassesNamed(assignment, "Compute Deferred Lighting");
        ASSERT_EQ(passes.size(), 1u) << c.group;
        const GFXDispatch* d = passes.back()->mpDispatches;
        ASSERT_NE(d, nullptr);
        const K7EffectParameterGroup* key = GroupWith(d->mParameters, kBufferLightEnv);
        ASSERT_NE(key, nullptr) << c.group;
        EXPECT_EQ(ReadSlot<K7EffectParameterBuffer*>(key->SlotOf(uint32_t(key->FindEntry(kBufferLightEnv))), 0),
                  manager.lightEnvBuffer);
        // The block the slot's own lists bind, where the buffer's layout puts it.
        const K7EffectParameterGroup* slot = ls->envEntries[c.entry].mSlots[c.group].mpParameters[0];
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(BufferOffsetOf(key, kBufferLightEnv), BufferOffsetOf(slot, kBufferLightEnv)) << c.group;
        EXPECT_EQ(BufferOffsetOf(key, kBufferLightEnv),
                  uint64_t(LightEnvironmentEntryOffset(c.group, c.entry, ls->envEntryCount)))
            << c.group;
    }
    SetFeature("lowreslight", true);
    K7GFXBufferPool::CloseFrame(&context, 0);
}

TEST_F(DeferredLightingFrame, TheFramesViewsBecomeViewRecordsWithTheirRenderViewsMarks) {
    // The scene's views of the recording device: the main camera's, one the
    // frame does not execute, a secondary one (kind 2, which the scene's own
    // list leaves out) and the light-assignment kind (no record).
    const struct {
        int32_t kind;
        uint8_t execute;
        const char* name;
    } made[] = {{0, 1, "main"}, {5, 0, "skipped"}, {2, 1, "secondary"}, {eRenderView_Light, 1, "lights"}};
    for (const auto& m : made) {
        RenderViewParams p;
        p.mpCamera = &camera;
        p.mKind = m.kind;
        p.mbExecute = m.execute;
        RenderView* v = recorded.mViews.AddView(recorded.mpScene, p);
        ASSERT_NE(v, nullptr);
        v->SetName("%s", m.name);
        RenderPassParams pass;
        pass.mPassId = 0;
        ASSERT_NE(v->AddPass(pass, &recorded.mRegistry), nullptr) << m.name;
    }
    AddLight(eLightEnvType_Point, 0x1, Vector3(0.0f, 0.0f, 15.0f), 5.0f);
    SetFeature("computelightcluster", false);
    SetFeature("lowreslight", false);
    for (int32_t debugMode : {0, 9}) {
        RenderConfig::SetDebugRenderMode(debugMode);
        RenderConfig::SetQualityLevel(1);
        RenderFrame frame(&heap, &context, 7, 0);
        auto* ls = heap.New<::LightScene>(&manager, &heap);
        ls->qualityLevel = 1;
        ls->lodIndex = LightSceneLODIndex(1);
        ls->renderFrame = &frame;
        ls->targets = &recorded.mRegistry;
        manager.FillLightScene(*ls, recorded.mpScene, false);
        // The scene's views first, then the secondary one.
        ASSERT_EQ(ls->viewCount, 3) << debugMode;
        const struct {
            const char* name;
            bool skip, debug;
        } want[] = {{"main", false, debugMode != 0}, {"skipped", true, false}, {"secondary", true, false}};
        for (int32_t v = 0; v < 3; ++v) {
            SCOPED_TRACE(want[v].name);
            ASSERT_NE(ls->views[v].mpView, nullptr);
            EXPECT_STREQ(ls->views[v].mpView->mpName, want[v].name);
            EXPECT_EQ(ls->views[v].mbSkipLighting, want[v].skip);
            EXPECT_EQ(ls->views[v].mbDebugOverlay, want[v].debug);
            EXPECT_FLOAT_EQ(ls->views[v].mFar, 100.0f);
        }
        RenderView* const main = ls->views[0].mpView;
        RenderView* assignment = AddAssignmentView(main);
        ASSERT_NE(assignment, nullptr);
        manager.RenderLighting(*ls);
        main->mpLightAssignmentView = nullptr;
        // Deferred lighting for the main view alone, with the debug overlay
        // bound while a debug render mode is chosen.
        const std::vector<RenderPass*> passes = PassesNamed(assignment, "Compute Deferred Lighting");
        ASSERT_EQ(passes.size(), 1u) << debugMode;
        ASSERT_NE(passes.back()->mpDispatches, nullptr);
        EXPECT_EQ(TargetOf(passes.back()->mpDispatches->mParameters, kDeferredDebugOverlayParameter),
                  debugMode != 0 ? int32_t(eRenderTargetID_DebugOverlayColor) : -1);
        for (int32_t v = 1; v < 3; ++v)
            EXPECT_TRUE(PassesNamed(ls->views[v].mpView, "Compute Deferred Lighting").empty()) << v;
        EXPECT_EQ(ls->views[2].mpLightGrid, nullptr) << "a secondary view gets no grid at level 1";
    }
    RenderConfig::SetDebugRenderMode(0);
    SetFeature("lowreslight", true);
    K7GFXBufferPool::CloseFrame(&context, 0);
}

TEST_F(DeferredLightingFrame, ViewsThatSkipLightingOrSeeNoLightRecordNothing) {
    RenderView* view = recorded.AddView("camera");
    SetFeature("computelightcluster", false);
    {
        // No visible light: neither clustering nor deferred lighting.
        RenderFrame frame(&heap, &context, 7, 0);
        ::LightScene* ls = Frame(1, &frame, {view});
        manager.RenderLighting(*ls);
        EXPECT_EQ(ls->views[0].mpLightGrid, nullptr);
        EXPECT_EQ(frame.GetCount(RenderFrame::eList_JobDependencies), 0);
        EXPECT_TRUE(PassesNamed(view, "Compute Deferred Lighting").empty());
    }
    AddLight(eLightEnvType_Point, 0x1, Vector3(0.0f, 0.0f, 15.0f), 5.0f);
    {
        RenderFrame frame(&heap, &context, 7, 0);
        ::LightScene* ls = Frame(1, &frame, {view});
        ls->views[0].mbSkipLighting = true;
        manager.RenderLighting(*ls);
        EXPECT_NE(ls->views[0].mpLightGrid, nullptr) << "clustered all the same";
        EXPECT_TRUE(PassesNamed(view, "Compute Deferred Lighting").empty());
    }
    {
        // Levels 2 to 4 cluster nothing.
        RenderFrame frame(&heap, &context, 7, 0);
        ::LightScene* ls = Frame(2, &frame, {view});
        manager.RenderLighting(*ls);
        EXPECT_EQ(ls->views[0].mpLightGrid, nullptr);
    }
    K7GFXBufferPool::CloseFrame(&context, 0);
}

// A view with a light-assignment view (the frame builder makes one after the
// G-buffer's resolve, ahead of the Main passes) gets the deferred lighting
// there, and the light-only filter with it, each a pass of the camera view
// itself; the view's record then holds the full targets 24 and 25 as read,
// which its Main draws take.
TEST_F(DeferredLightingFrame, DeferredLightingRunsInTheLightAssignmentViewAheadOfTheMainDraws) {
    AddLight(eLightEnvType_Point, 0x1, Vector3(0.0f, 0.0f, 15.0f), 5.0f);
    RenderView* view = recorded.AddView("camera");
    SetFeature("computelightcluster", false);
    for (const bool lowRes : {false, true}) {
        SCOPED_TRACE(lowRes ? "low resolution" : "full resolution");
        SetFeature("lowreslight", lowRes);
        RenderFrame frame(&heap, &context, 7, 0);
        ::LightScene* ls = Frame(1, &frame, {view});
        EXPECT_TRUE(ls->views[0].mDeferredLightParameters.IsEmpty()) << "nothing before the lighting";
        RenderViewParams p;
        p.mpCamera = view->mParams.mpCamera;
        RenderView* assignment = recorded.mViews.AddView(recorded.mpScene, p);
        ASSERT_NE(assignment, nullptr);
        view->mpLightAssignmentView = assignment;
        const size_t before = PassesNamed(view, "Compute Deferred Lighting").size();
        manager.RenderLighting(*ls);
        view->mpLightAssignmentView = nullptr;
        EXPECT_EQ(PassesNamed(view, "Compute Deferred Lighting").size(), before) << "not at the end of the view";
        const std::vector<RenderPass*> lighting = PassesNamed(assignment, "Compute Deferred Lighting");
        ASSERT_EQ(lighting.size(), 1u);
        EXPECT_EQ(lighting[0]->mpView, view) << "a pass of the camera view";
        EXPECT_EQ(PassesNamed(assignment, "Filter Deferred Lighting").size(), lowRes ? 1u : 0u);
        const K7EffectParameterList& read = ls->views[0].mDeferredLightParameters;
        bool writable = true;
        EXPECT_EQ(TargetOf(read, kDeferredLight0Parameter, &writable), int32_t(eRenderTargetID_DeferredLight0));
        EXPECT_FALSE(writable);
        EXPECT_EQ(TargetOf(read, kDeferredLight1Parameter, &writable), int32_t(eRenderTargetID_DeferredLight1));
        EXPECT_FALSE(writable);
    }
    SetFeature("lowreslight", true);
    K7GFXBufferPool::CloseFrame(&context, 0);
}

// A view without a light-assignment view (a scene drawn without its full
// pipeline, an extra camera's view) has no G-buffer of its own, and its
// Main programs light the lights of its light grid: it gets the grid but
// no deferred lighting, no deferred-light targets for its draws, and no
// light filter; the shadows are still filtered up. Beside a view of the
// full pipeline, that view alone gets the lighting.
TEST_F(DeferredLightingFrame, AViewWithoutALightAssignmentViewGetsItsGridButNoDeferredLighting) {
    AddLight(eLightEnvType_Point, 0x1, Vector3(0.0f, 0.0f, 15.0f), 5.0f);
    RenderView* main = recorded.AddView("camera");
    RenderViewParams extraParams;
    extraParams.mKind = 6;
    RenderView* extra = recorded.mViews.AddView(recorded.mpScene, extraParams);
    ASSERT_NE(extra, nullptr);
    SetFeature("computelightcluster", false);
    const struct {
        const char* name;
        bool fullPipeline, lowRes, shadowWork;
        std::vector<int32_t> filterTargets;
    } cases[] = {
        {"drawn alone", false, false, false, {}},
        {"drawn alone, low resolution", false, true, false, {}},
        {"drawn alone, low resolution, shadows", false, true, true, {28}},
        {"full pipeline and an extra camera", true, false, false, {}},
        {"full pipeline and an extra camera, low resolution", true, true, false, {24, 25}},
        {"full pipeline and an extra camera, low resolution, shadows", true, true, true, {24, 25, 28}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetFeature("lowreslight", c.lowRes);
        RenderFrame frame(&heap, &context, 7, 0);
        ::LightScene* ls = Frame(1, &frame, {main, extra});
        ls->deferredShadowWork = c.shadowWork;
        const size_t mainBefore = PassesNamed(main, "Compute Deferred Lighting").size();
        const size_t extraBefore = PassesNamed(extra, "Compute Deferred Lighting").size();
        RenderView* assignment = c.fullPipeline ? AddAssignmentView(main) : nullptr;
        if (c.fullPipeline) {
            ASSERT_NE(assignment, nullptr);
        }
        manager.RenderLighting(*ls);
        main->mpLightAssignmentView = nullptr;
        // Nothing at the end of either view.
        EXPECT_EQ(PassesNamed(main, "Compute Deferred Lighting").size(), mainBefore);
        EXPECT_EQ(PassesNamed(extra, "Compute Deferred Lighting").size(), extraBefore);
        EXPECT_EQ(assignment ? PassesNamed(assignment, "Compute Deferred Lighting").size() : 0u,
                  c.fullPipeline ? 1u : 0u);
        EXPECT_EQ(ls->views[0].mDeferredLightParameters.IsEmpty(), !c.fullPipeline);
        // The extra camera's draws light from its own grid, and read no
        // deferred-light target.
        const LightSceneView& e = ls->views[1];
        EXPECT_NE(e.mpLightGrid, nullptr);
        EXPECT_NE(GroupWith(e.mLightingParameters, kLightGridParameter), nullptr);
        EXPECT_TRUE(e.mDeferredLightParameters.IsEmpty());
        if (!c.fullPipeline) {
            EXPECT_NE(ls->views[0].mpLightGrid, nullptr);
            EXPECT_EQ(TargetOf(ls->views[0].mDeferredLightParameters, kDeferredLight0Parameter), -1);
        }
        // The filter: the light only where it was computed.
        ASSERT_EQ(ls->deferredFilterPass != nullptr, !c.filterTargets.empty());
        if (c.filterTargets.empty()) continue;
        const RenderPass* f = ls->deferredFilterPass;
        EXPECT_EQ(f->mpView, main);
        std::vector<int32_t> colours;
        for (int32_t i = 0; i < RenderPassTargets::kColorSlots && f->mParams.mTargets.mColor[i].mId >= 0; ++i)
            colours.push_back(f->mParams.mTargets.mColor[i].mId);
        EXPECT_EQ(colours, c.filterTargets);
        ASSERT_NE(f->mpDraws, nullptr);
        EXPECT_EQ(TargetOf(f->mpDraws->mParameters, kDeferredLight0Parameter), c.fullPipeline ? 26 : -1);
        EXPECT_EQ(TargetOf(f->mpDraws->mParameters, kDeferredShadowsParameter), c.shadowWork ? 30 : -1);
    }
    SetFeature("lowreslight", true);
    K7GFXBufferPool::CloseFrame(&context, 0);
}

}  // namespace
}  // namespace deferredlighting_test
