// Mip generation and render textures as recorded: one pass per mip at the
// halved sizes, two passes and a transient target per mip with the blur,
// array mips per slice, the error answers; a render texture's size, its
// view and targets, and one render per frame however many materials show it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gameengine/core/base/memory.h"
#include "gameengine/render/gfx/effects/k7effectfeatures.h"
#include "gameengine/render/gfx/k7occlusion.h"
#include "gameengine/render/draw/mipgeneration.h"
#include "gameengine/render/gfx/rendertexture.h"
#include "gameengine/render/pipeline/scenepipeline.h"
#include "gameengine/render/post/posteffectchain.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "render/scenepipelinetest.h"

namespace mipgeneration_test {

using namespace scenepipelinetest;

// The tests record into one RecordedFrame and read the passes, targets and views back from it.
// None of them runs the frame, so sizes, names and target ids are what they compare, not pixels.
class MipGeneration : public ::testing::Test {
protected:
    // Registers a transient RGBA8 target and returns its registry id, the number that passes and
    // use lists carry. The mip count includes mip 0, so a target made with 9 mips leaves 8 to
    // generate.
    int32_t Target(int32_t width, int32_t height, int32_t mips, int32_t arraySize = 1) {
        RenderTargetDesc desc;
        desc.mUsage = eRenderTargetUsage_RGBA8;
        desc.mWidth = width;
        desc.mHeight = height;
        desc.mMipCount = mips;
        desc.mArraySize = arraySize;
        return RenderView::AddTransientTarget(&mFrame.mRegistry, desc);
    }
    // Collects the passes that hang directly under the view, in recording order. Sub views and the
    // passes inside them are left out, which the blur test relies on to pick out its second
    // passes.
    std::vector<RenderPass*> Passes(RenderView* view) {
        std::vector<RenderPass*> out;
        // The children are records of mixed kinds, so mKind has to be read before a record is cast
        // to RenderPass.
        for (RenderFrame::Record* r = view->mChildren.mpHead; r; r = r->mpNext)
            if (static_cast<RenderViewChild*>(r)->mKind == RenderViewChild::eKind_Pass)
                out.push_back(static_cast<RenderPass*>(r));
        return out;
    }
    RecordedFrame mFrame;
};

TEST_F(MipGeneration, OnePassPerMipAtTheHalvedSizes) {
    const int32_t id = Target(256, 64, 9);
    RenderView* view = mFrame.AddView("Mips");
    ASSERT_TRUE(RenderUtility::ComputeMipMaps(view, &mFrame.mRegistry, {id, false}, 0));
    const std::vector<RenderPass*> passes = Passes(view);
    // Each side is halved on its own and stops at 1. The height of 64 gets there at mip 6 (4 x 1),
    // and the width goes on alone through 2 x 1 to 1 x 1 at mip 8.
    const int32_t sizes[][2] = {{128, 32}, {64, 16}, {32, 8}, {16, 4}, {8, 2}, {4, 1}, {2, 1}, {1, 1}};
    ASSERT_EQ(passes.size(), 8u);
    for (size_t i = 0; i < passes.size(); ++i) {
        EXPECT_EQ(passes[i]->mpName, "Generate Mip " + std::to_string(i + 1));
        EXPECT_EQ(passes[i]->mWidth, sizes[i][0]) << i;
        EXPECT_EQ(passes[i]->mHeight, sizes[i][1]) << i;
        EXPECT_EQ(passes[i]->mParams.mTargets.mColor[0].mId, id);
        EXPECT_EQ(passes[i]->mParams.mTargets.mColor[0].mMip, int32_t(i + 1));
        // Without the blur no other target takes part, so the use list holds the mipped target
        // once and nothing else.
        EXPECT_EQ(UseIds(passes[i]->mTargetUses), std::vector<int32_t>{id});
    }
}

TEST_F(MipGeneration, TheBlurTakesTwoPassesAndOneTransientTargetPerMip) {
    const int32_t id = Target(64, 32, 4);
    RenderView* view = mFrame.AddView("Mips");
    // The registry hands out ids in sequence, so the id read here becomes the first transient
    // target's, and before + i belongs to mip i + 1. It must be read before ComputeMipMaps runs.
    const int32_t before = mFrame.mRegistry.GetNextId();
    ASSERT_TRUE(RenderUtility::ComputeMipMaps(view, &mFrame.mRegistry, {id, true}, 0));
    EXPECT_EQ(mFrame.mRegistry.GetNextId() - before, 3) << "one transient target per mip";
    // For each mip the first pass sits in a sub view of its own, and the second, named Pass1,
    // follows directly under the parent view. The order matters, since the second pass uses the
    // target that belongs to its mip's sub view.
    const std::vector<std::string> tree = {
        "[ComputeMipMaps1 SubView]", "  Generate Mip 1", "Generate Mip 1 Pass1",
        "[ComputeMipMaps2 SubView]", "  Generate Mip 2", "Generate Mip 2 Pass1",
        "[ComputeMipMaps3 SubView]", "  Generate Mip 3", "Generate Mip 3 Pass1"};
    EXPECT_EQ(Describe(view), tree);
    const int32_t sizes[][2] = {{32, 16}, {16, 8}, {8, 4}};
    // Each transient target has the size of the mip it serves and the source's format, but a
    // single mip: for the 64 x 32 source, 32 x 16, 16 x 8 and 8 x 4.
    for (int32_t i = 0; i < 3; ++i) {
        RenderTargetDesc d;
        ASSERT_TRUE(mFrame.mRegistry.GetTargetDesc(d, before + i));
        EXPECT_EQ(d.mWidth, sizes[i][0]);
        EXPECT_EQ(d.mHeight, sizes[i][1]);
        EXPECT_EQ(d.mMipCount, 1);
        EXPECT_EQ(d.mUsage, eRenderTargetUsage_RGBA8);
    }
    // Only direct children are collected, so the three entries are the second passes. Entry 1
    // writes mip 2 and uses the source target together with the second transient one, before + 1.
    const std::vector<RenderPass*> second = Passes(view);
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(second[1]->mParams.mTargets.mColor[0].mMip, 2);
    EXPECT_EQ(UseIds(second[1]->mTargetUses), (std::vector<int32_t>{id, before + 1}));
}

TEST_F(MipGeneration, ArrayMipsOfOneSliceAndTheAnswers) {
    // Three mips and four slices. Only slice 2 is asked for, so two passes are expected, for mips
    // 1 and 2, and not two for each slice.
    const int32_t id = Target(32, 32, 3, 4);
    RenderView* view = mFrame.AddView("Array");
    const float rects[][4] = {{0.0f, 0.0f, 0.5f, 0.5f}};
    ASSERT_TRUE(RenderUtility::GenerateArrayMips(view, &mFrame.mRegistry, {id, false}, 2, rects, 1, 0));
    const std::vector<RenderPass*> passes = Passes(view);
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_STREQ(passes[0]->mpName, "Generate Array 2 Mip 1");
    EXPECT_STREQ(passes[1]->mpName, "Generate Array 2 Mip 2");
    EXPECT_EQ(passes[1]->mParams.mTargets.mColor[0].mSlice, 2);
    EXPECT_EQ(passes[1]->mParams.mTargets.mColor[0].mMip, 2);

    // An id the registry does not know answers false, from both functions.
    EXPECT_FALSE(RenderUtility::ComputeMipMaps(view, &mFrame.mRegistry, {999, false}, 0)) << "unknown target";
    EXPECT_FALSE(RenderUtility::GenerateArrayMips(view, &mFrame.mRegistry, {999, false}, 0, rects, 1, 0));
    const int32_t single = Target(16, 16, 1);
    // A fresh view is needed here, because the earlier one already holds the array passes and its
    // child count could not show that nothing was recorded. A single mip leaves nothing to
    // generate, which counts as success even with the blur asked for.
    RenderView* none = mFrame.AddView("None");
    EXPECT_TRUE(RenderUtility::ComputeMipMaps(none, &mFrame.mRegistry, {single, true}, 0)) << "one mip";
    EXPECT_EQ(none->mChildren.mCount, 0);
}

// The shadow atlas's page mips after its regions were drawn: one pass per
// lower mip of that page, drawn inside the regions only.
TEST_F(MipGeneration, AtlasRegionMipsOfOnePage) {
    const int32_t id = Target(64, 64, 3, 8);
    RenderView* view = mFrame.AddView("Atlas");
    const float regions[][4] = {{0.5f, 0.0f, 0.25f, 0.25f}, {0.0f, 0.5f, 0.5f, 0.5f}};
    ASSERT_TRUE(RenderUtility::GenerateAtlasRegionMips(view, &mFrame.mRegistry, id, 5, regions, 2, 0));
    const std::vector<RenderPass*> passes = Passes(view);
    // Two regions still give one pass per lower mip: the pass count follows the target's 3 mips,
    // not the number of regions.
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_STREQ(passes[0]->mpName, "Generate Array 5 Mip 1");
    EXPECT_STREQ(passes[1]->mpName, "Generate Array 5 Mip 2");
    EXPECT_EQ(passes[0]->mParams.mTargets.mColor[0].mSlice, 5);
    EXPECT_FALSE(RenderUtility::GenerateAtlasRegionMips(view, &mFrame.mRegistry, 999, 0, regions, 2, 0));
}

// Resolution 1 divides both sides by 4, 2 halves them, 3 keeps them, and 0 keeps them apart from
// the floor. The floor of 16 works on each side alone: 40 x 40 at resolution 1 would be 10 x 10
// and becomes 16 x 16, while 30 x 10 at 0 becomes 30 x 16.
TEST(RenderTextureSizes, AQuarterOfTheViewportButAtLeast16) {
    struct Case {
        int32_t mResolution, mWidth, mHeight, mExpectedWidth, mExpectedHeight;
    } const cases[] = {
        {1, 40, 40, 16, 16}, {1, 1280, 720, 320, 180}, {2, 1280, 720, 640, 360},
        {3, 1280, 720, 1280, 720}, {4, 1280, 720, 1920, 1080}, {0, 30, 10, 30, 16},
    };
    for (const Case& c : cases) {
        int32_t w = 0, h = 0;
        RenderTexture::ComputeSize(c.mResolution, c.mWidth, c.mHeight, &w, &h);
        EXPECT_EQ(w, c.mExpectedWidth) << c.mResolution;
        EXPECT_EQ(h, c.mExpectedHeight) << c.mResolution;
    }
}

// Two materials asking for one render texture in a frame render it once; the
// scene's frame reset lets the next frame render it again.
TEST_F(MipGeneration, ARenderTextureRendersOncePerFrame) {
    Memory::InitializeAllocators();
    // Both render texture tests need the effect features, and they may run in one process, so
    // whichever comes second must not initialize them again.
    if (!AreEffectFeaturesInitialized()) InitializeEffectFeatures();
    std::unique_ptr<Scene> owner = std::make_unique<Scene>();  // counted pointers to scenes count nothing
    Ptr<Scene> scene(owner.get());
    Camera camera;
    // Declared after the scene and the camera, so it is destroyed before the objects it refers to.
    RenderTexture texture(scene);
    texture.SetCachedCamera(&camera);
    texture.SetClearColor(Color{0.25f, 0.5f, 0.75f, 1.0f});
    SceneRenderItem item;
    item.mpScene = scene.get();
    texture.Render(&mFrame.mViews, &item, 1, &item, &mFrame.mRegistry);
    const int32_t target = texture.mTargetId;
    ASSERT_GE(target, int32_t(eRenderTargetID_FixedCount));
    // Stands for a second material asking in the same frame. The target id must stay the same, and
    // the walk over the frame's views below must count just one.
    texture.Render(&mFrame.mViews, &item, 1, &item, &mFrame.mRegistry);
    EXPECT_EQ(texture.mTargetId, target);
    int32_t views = 0;
    for (const RenderFrame::Record* r = mFrame.mViews.GetViews().mpHead; r; r = r->mpNext) {
        auto* v = static_cast<const RenderView*>(r);
        ++views;
        EXPECT_STREQ(v->mpName, "\"\" RenderTexture View");
        EXPECT_EQ(v->mParams.mKind, 5);
        const RenderPass* compute = v->GetPass(5);
        ASSERT_NE(compute, nullptr);
        EXPECT_EQ(compute->mParams.mTargets.mColor[0].mId, target);
        EXPECT_TRUE(compute->mParams.mbClearColor);
        // Component 2 is the blue value set above. The four components all differ, so a mixed-up
        // order would show.
        EXPECT_FLOAT_EQ(compute->mParams.mClearColor[2], 0.75f);
    }
    EXPECT_EQ(views, 1);
    RenderTargetDesc d;
    ASSERT_TRUE(mFrame.mRegistry.GetTargetDesc(d, target));
    EXPECT_EQ(d.mWidth, 64) << "the scaled 64 x 48 game viewport at Default";
    EXPECT_EQ(d.mHeight, 48);
    EXPECT_EQ(d.mUsage, eRenderTargetUsage_RGB10A2) << "without device flag 19";
    EXPECT_NE(item.mpSceneRecord, nullptr) << "the item's record was ensured";

    // The reset also prepares the last check: with the id back at -1, a Render that does nothing
    // leaves it at -1, where a stale id would have hidden the difference.
    SceneRender::PrepareFrameCamera(scene.get());
    EXPECT_EQ(texture.mTargetId, -1) << "the scene's frame reset reaches the record";
    EXPECT_EQ(texture.mpView, nullptr);

    // A scene name no item has, or no camera: nothing rendered.
    texture.SetSceneName(Symbol("elsewhere.scene"));
    texture.Render(&mFrame.mViews, &item, 1, &item, &mFrame.mRegistry);
    EXPECT_EQ(texture.mTargetId, -1);
    texture.Release();
}

// The render texture's view tests its objects against the render texture's
// own camera, with no minimum size: one set of the frame's occlusion frame.
TEST_F(MipGeneration, ARenderTextureViewCullsAgainstItsOwnCamera) {
    Memory::InitializeAllocators();
    if (!AreEffectFeaturesInitialized()) InitializeEffectFeatures();
    mFrame.mViews.Begin();
    K7OcclusionFrame* occlusion = mFrame.mViews.GetOcclusionFrame();
    ASSERT_NE(occlusion, nullptr);
    std::unique_ptr<Scene> owner = std::make_unique<Scene>();
    Ptr<Scene> scene(owner.get());
    Camera camera;
    camera.SetHFOV(60.0f);
    camera.SetAspectRatio(1.0f);
    camera.SetNearClip(0.5f);
    camera.SetFarClip(100.0f);
    camera.SetPositionAndTarget(Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, -1.0f));
    RenderTexture texture(scene);
    texture.SetCachedCamera(&camera);
    SceneRenderItem item;
    item.mpScene = scene.get();
    texture.Render(&mFrame.mViews, &item, 1, &item, &mFrame.mRegistry);
    const auto* view = static_cast<const RenderView*>(mFrame.mViews.GetViews().mpHead);
    ASSERT_NE(view, nullptr);
    K7OcclusionQuerySet* set = view->mParams.mpOcclusionSet;
    ASSERT_NE(set, nullptr) << "the render texture's camera gets a query set";
    // The set made for the render texture is the one at the head of the occlusion frame's active
    // list.
    EXPECT_EQ(occlusion->GetFirstActive(), set);
    EXPECT_EQ(set->GetCamera().mVisibilityThreshold, 0.0f);
    EXPECT_EQ(set->GetCamera().mPlaneCount, 6);
    EXPECT_EQ(set->GetCamera().mNearClip, 0.5f);

    // The camera sits at the origin looking down -Z with a 60 degree field of view. At depth 10
    // the view reaches about 5.8 to each side (10 times tan 30), so a sphere of radius 1 at x = 50
    // is well outside.
    const struct {
        Vector3 mCentre;
        bool mbVisible;
    } cases[] = {
        {Vector3(0.0f, 0.0f, -10.0f), true},   // ahead of the camera
        {Vector3(0.0f, 0.0f, 10.0f), false},   // behind it
        {Vector3(50.0f, 0.0f, -10.0f), false}, // far to its side
    };
    for (const auto& c : cases) {
        K7OcclusionQueryDesc d;
        d.mMaxDistance = -1.0f;
        d.mAreaFactor = 1.0f;
        d.mSphere.mCenter = c.mCentre;
        d.mSphere.mRadius = 1.0f;
        K7OcclusionQuery* result = set->QueryObject(d);
        EXPECT_EQ(K7OcclusionQuery::IsNotHidden(result), c.mbVisible) << c.mCentre.x << " " << c.mCentre.z;
    }
    texture.Release();
}

}  // namespace mipgeneration_test
