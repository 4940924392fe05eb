// Scene passes: one pass per view in the first view's child list with Scene
// Clear passes in front of the later views, the standard definitions by
// antialias mode, and the draw group of every blend mode.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "gameengine/render/gfx/k7renderstateblock.h"
#include "gameengine/render/gfx/rendertargets.h"
#include "gameengine/render/pipeline/scenepasses.h"
#include "render/scenepipelinetest.h"

namespace scenepasses_test {

using namespace scenepipelinetest;

// Fixture shared by the pass tests. GoogleTest builds a new instance for each test, so mFrame
// starts empty and the pointers in mViews start null. The views belong to the frame; mViews only
// points at them.
class ScenePasses : public ::testing::Test {
protected:
    // Fills the first n slots with views named View0, View1 and so on, in the order they are
    // added. n must stay within the four slots of mViews, and slots past n keep their null.
    void MakeViews(int32_t n) {
        for (int32_t i = 0; i < n; ++i)
            mViews[i] = mFrame.AddView(("View" + std::to_string(i)).c_str());
    }
    RecordedFrame mFrame;
    RenderView* mViews[4] = {};
};

// What the tests compare for one recorded pass. mpOwner is the view the pass draws for, which can
// differ from the view whose child list holds it.
struct Child {
    std::string mName;
    RenderView* mpOwner;
    bool mbClears;
    int32_t mSortMode;
};

// Flattens one view's child list into values, in list order. Sub-views are skipped and not
// entered, so passes nested in one don't show up here; Describe is used where the nesting matters.
std::vector<Child> Children(RenderView* view) {
    std::vector<Child> out;
    for (RenderFrame::Record* r = view->mChildren.mpHead; r; r = r->mpNext) {
        auto* c = static_cast<RenderViewChild*>(r);
        // The kind must be checked before the cast below, because the list mixes passes with other
        // children.
        if (c->mKind != RenderViewChild::eKind_Pass) continue;
        auto* p = static_cast<RenderPass*>(c);
        out.push_back({p->mpName, p->mpView, p->HasClear() != 0, p->mParams.mSortMode});
    }
    return out;
}

// With three views the count is 1 + 2 * 2 = 5: one scene pass for the first view, then a clear
// pass and a scene pass for each later one.
TEST_F(ScenePasses, LaterViewsGetAClearPassAndTheFirstViewClearsItselfAllInTheFirstViewsList) {
    ScopedRenderSettings settings(0, 1);
    MakeViews(3);
    ScenePassDef def;
    def.passId = eScenePass_Glow;
    // Both flags are set. clearInFirstView is what makes the first view's own scene pass carry the
    // clear.
    def.clearColor = def.clearInFirstView = true;
    RenderPass* last = AddScenePass(def, mViews, 3, &mFrame.mRegistry, "Glow");
    const std::vector<Child> c = Children(mViews[0]);
    ASSERT_EQ(c.size(), 5u);
    const std::vector<std::string> names = {"Scene \"Glow\"", "Scene Clear \"Glow\"", "Scene \"Glow\"",
                                            "Scene Clear \"Glow\"", "Scene \"Glow\""};
    // Read alongside the names: entries 1 and 2 belong to the second view and 3 and 4 to the
    // third, though all five hang in the first view's list.
    const RenderView* owners[] = {mViews[0], mViews[1], mViews[1], mViews[2], mViews[2]};
    // A later view's scene pass must not clear, since the clear pass just before it already has.
    const bool clears[] = {true, true, false, true, false};
    for (size_t i = 0; i < c.size(); ++i) {
        EXPECT_EQ(c[i].mName, names[i]) << i;
        EXPECT_EQ(c[i].mpOwner, owners[i]) << i;
        EXPECT_EQ(c[i].mbClears, clears[i]) << i;
    }
    // A clear pass has sort mode -1, while the scene pass gets 1 here without the test setting a
    // sort mode.
    EXPECT_EQ(c[1].mSortMode, -1);
    EXPECT_EQ(c[0].mSortMode, 1);
    EXPECT_TRUE(Children(mViews[1]).empty()) << "later views own their passes but list nothing";
    // The returned pass is the scene pass of the last view, so a caller that changes it reaches
    // that view only.
    EXPECT_EQ(last->mpView, mViews[2]);
    EXPECT_EQ(mViews[2]->GetPass(eScenePass_Glow), last) << "the pass fills the owner's slot";

    // The Downsampled definition clears in the first view too, and every
    // clear of the quarter buffer is to transparent black (the target's own
    // colour is opaque black), which the quarter composite lays over the scene.
    RecordedFrame other;
    // A second frame gives views with empty child lists, so the five Glow passes above don't enter
    // the counts below.
    RenderView* views[3] = {other.AddView("a"), other.AddView("b"), other.AddView("c")};
    AddDownsampledPass(views, 3, &other.mRegistry);
    const std::vector<Child> d = Children(views[0]);
    ASSERT_EQ(d.size(), 5u);
    EXPECT_TRUE(d[0].mbClears);
    EXPECT_EQ(d[1].mName, "Scene Clear \"Downsampled\"");
    EXPECT_TRUE(d[1].mbClears);
    EXPECT_EQ(d[3].mName, "Scene Clear \"Downsampled\"");
    // Walks the records directly because Child doesn't carry the clear values. The cast has no
    // kind check, so it relies on this list holding nothing but passes.
    for (RenderFrame::Record* r = views[0]->mChildren.mpHead; r; r = r->mpNext) {
        const RenderPassParams& p = static_cast<RenderPass*>(r)->mParams;
        EXPECT_TRUE(p.mbOwnClearValues);
        // Copying the four floats into a vector compares the whole colour at once, alpha included.
        EXPECT_EQ(std::vector<float>(p.mClearColor, p.mClearColor + 4), std::vector<float>(4, 0.0f));
    }
}

// The view array is valid, so the count alone decides. The result is null and the view's list
// stays untouched, both for a hand-made definition and for a standard one.
TEST_F(ScenePasses, ACountOfZeroMakesNothing) {
    MakeViews(1);
    ScenePassDef def;
    def.clearColor = true;
    EXPECT_EQ(AddScenePass(def, mViews, 0, &mFrame.mRegistry, "None"), nullptr);
    EXPECT_EQ(AddGBufferPass(mViews, 0, &mFrame.mRegistry), nullptr);
    EXPECT_EQ(mViews[0]->mChildren.mCount, 0);
}

// Passes with their targets, clears, sort modes, tags and added dependencies
// at Mid without antialiasing, one view.
TEST_F(ScenePasses, TheStandardPassTable) {
    // Must stay alive for the whole test, because the expected target ids and the flat,
    // sub-view-free layout depend on the antialias mode.
    ScopedRenderSettings settings(0, 1);
    using Adder = RenderPass* (*)(RenderView**, int32_t, RenderTargetRegistry*);
    struct Row {
        const char* mpName;
        // A plain function pointer, so a table entry may be a free function or a lambda without
        // captures. Adders with more parameters need such a wrapper.
        Adder mAdd;
        // Expected pass id, then the bound targets. eRenderTargetID_None marks a slot with nothing
        // bound, as in the depth slot of Downsampled.
        int32_t mId, mDepth, mColor0, mColor1;
        bool mClearColor, mClearDepth, mClearStencil;
        int32_t mSortMode, mTag;
        // The ids expected in mTargetUses, in order. Bound targets don't count as uses: Clear
        // binds depth and colour, yet its list is empty.
        std::vector<int32_t> mDependencies;
    };
    // The uses common to the opaque pass and the main alpha passes, in the order they are
    // recorded.
    const std::vector<int32_t> lighting = {eRenderTargetID_DeferredDecalBuffer0, eRenderTargetID_DeferredDecalBuffer1,
                                           eRenderTargetID_DeferredLight0, eRenderTargetID_DeferredLight1,
                                           eRenderTargetID_DeferredShadows};
    // Works on a copy, so lighting stays the same for the other rows. The extra ids go last:
    // Main_Alpha expects the five lighting ids and then the resolved back buffer.
    auto with = [&](std::vector<int32_t> extra) {
        std::vector<int32_t> v = lighting;
        v.insert(v.end(), extra.begin(), extra.end());
        return v;
    };
    // Fixes the three extra flags so the call fits Adder. It must capture nothing, or it would no
    // longer convert to a function pointer.
    auto opaque = [](RenderView** v, int32_t n, RenderTargetRegistry* r) {
        return AddMainOpaquePass(v, n, r, true, false, true);
    };
    const int32_t D = eRenderTargetID_DepthBuffer, HDR = eRenderTargetID_BackBufferHDR, N = eRenderTargetID_None;
    const Row rows[] = {
        {"Clear", &AddClearPass, 0, D, HDR, N, true, true, false, 1, -1, {}},
        {"GBuffer", &AddGBufferPass, 1, D, eRenderTargetID_GBuffer0, eRenderTargetID_Velocity, true, true, true, 0, -1, {}},
        {"GBuffer_Simple", &AddGBufferSimplePass, 2, D, HDR, N, true, true, true, 0, -1, {}},
        {"DeferredDecal_GBuffer", &AddDeferredDecalGBufferPass, 4, D, eRenderTargetID_DeferredDecalBuffer0,
         eRenderTargetID_DeferredDecalBuffer1, true, false, false, 1, -1,
         {eRenderTargetID_LinearDepth, eRenderTargetID_GBuffer0}},
        {"Main_Opaque", opaque, 6, D, HDR, N, true, false, true, 1, 1, lighting},
        {"Main_Alpha_Antialiased", &AddMainAlphaAntialiasedPass, 7, D, HDR, N, false, false, false, 1, -1, lighting},
        {"DeferredDecal_Emissive", &AddDeferredDecalEmissivePass, 8, D, HDR, N, false, false, false, 1, -1,
         {eRenderTargetID_LinearDepth, eRenderTargetID_GBuffer0}},
        {"Main_Alpha_PreResolve", &AddMainAlphaPreResolvePass, 9, D, HDR, N, false, false, false, 1, -1, lighting},
        {"Main_Alpha", &AddMainAlphaPass, 10, D, HDR, N, false, false, false, 1, 2,
         with({eRenderTargetID_BackBufferHDRResolved})},
        {"Main_AfterSSLines", &AddMainAfterSSLinesPass, 13, D, HDR, N, false, false, false, 1, -1,
         with({eRenderTargetID_BackBufferHDRResolved})},
        {"Downsampled", &AddDownsampledPass, 14, N, eRenderTargetID_BackBufferQuarter, N, true, false, false, 1, -1,
         {eRenderTargetID_LinearDepthQuarter}},
        {"ForceLinearDepth", &AddForceLinearDepthPass, 16, D, eRenderTargetID_AlphaMeshLinearDepth, N, true, false,
         false, 1, -1, {}},
        {"Glow", &AddGlowPass, 17, D, eRenderTargetID_GlowIntensity, N, true, false, false, 1, -1,
         {eRenderTargetID_BackBufferHDRResolved, eRenderTargetID_LinearDepth, eRenderTargetID_GBuffer0}},
        {"Main_Lines", &AddMainLinesPass, 18, D, HDR, N, false, false, false, 0, -1, {}},
    };
    // Every row gets its own frame and registry, so no pass can influence the targets or uses seen
    // by the next.
    for (const Row& row : rows) {
        RecordedFrame frame;
        RenderView* view = frame.AddView("v");
        // The address of the single pointer serves as an array of one view. With no later view
        // there is no clear pass, so the returned pass is the only scene pass.
        RenderPass* pass = row.mAdd(&view, 1, &frame.mRegistry);
        // Has to be an ASSERT, as the checks below dereference the pass.
        ASSERT_NE(pass, nullptr) << row.mpName;
        EXPECT_EQ(std::string(pass->mpName), std::string("Scene \"") + row.mpName + "\"");
        EXPECT_EQ(pass->mParams.mPassId, row.mId) << row.mpName;
        EXPECT_EQ(pass->mParams.mTargets.mDepth.mId, row.mDepth) << row.mpName;
        EXPECT_EQ(pass->mParams.mTargets.mColor[0].mId, row.mColor0) << row.mpName;
        EXPECT_EQ(pass->mParams.mTargets.mColor[1].mId, row.mColor1) << row.mpName;
        EXPECT_EQ(bool(pass->mParams.mbClearColor), row.mClearColor) << row.mpName;
        EXPECT_EQ(bool(pass->mParams.mbClearDepth), row.mClearDepth) << row.mpName;
        EXPECT_EQ(bool(pass->mParams.mbClearStencil), row.mClearStencil) << row.mpName;
        EXPECT_EQ(pass->mParams.mSortMode, row.mSortMode) << row.mpName;
        EXPECT_EQ(pass->mParams.mTag, row.mTag) << row.mpName;
        // Compared as whole vectors, so a missing, repeated or reordered use fails the row.
        EXPECT_EQ(UseIds(pass->mTargetUses), row.mDependencies) << row.mpName;
        // The passes that add to the scene's picture keep it when they bind its
        // targets anew (after a post effect into other targets), and so do
        // those that bind the scene's depth beside a colour they clear
        // themselves (the alpha passes test against that depth later); the
        // others clear targets they bind anew.
        const std::vector<std::string> keeping = {"Main_Opaque", "Main_Alpha_Antialiased", "DeferredDecal_Emissive",
                                                  "Main_Alpha_PreResolve", "Main_Alpha", "Main_AfterSSLines",
                                                  "Main_Lines", "DeferredDecal_GBuffer", "ForceLinearDepth",
                                                  "Glow"};
        // Ten of the fourteen rows are in the list and expect 0; Clear, GBuffer, GBuffer_Simple
        // and Downsampled expect 1. This flag is separate from the ordinary clears: Main_Opaque
        // clears colour and stencil and still expects 0.
        const bool keeps = std::find(keeping.begin(), keeping.end(), row.mpName) != keeping.end();
        EXPECT_EQ(pass->mParams.mbClearWhenTargetsChange, keeps ? 0 : 1) << row.mpName;
    }

    // The after passes: the back-buffer viewport without targets, or the back buffer and its depth.
    RecordedFrame frame;
    RenderView* view = frame.AddView("v");
    // The last argument picks the form: true gives the back-buffer viewport with no targets, false
    // binds the back buffer and its depth.
    RenderPass* post = AddMainAfterPass(nullptr, &view, 1, &frame.mRegistry, eScenePass_Main_AfterPostEffects, true);
    ASSERT_NE(post, nullptr);
    EXPECT_STREQ(post->mpName, "Scene \"Main_AfterPostEffects\"");
    EXPECT_TRUE(post->mParams.mbBackBuffer);
    EXPECT_EQ(post->mParams.mTargets.mColor[0].mId, eRenderTargetID_None);
    RenderPass* aa = AddMainAfterPass(nullptr, &view, 1, &frame.mRegistry, eScenePass_Main_AfterAntialiasing, false);
    EXPECT_STREQ(aa->mpName, "Scene \"Main_AfterAntialiasing\"");
    EXPECT_EQ(aa->mParams.mTargets.mColor[0].mId, eRenderTargetID_BackBuffer);
    EXPECT_EQ(aa->mParams.mTargets.mDepth.mId, eRenderTargetID_DepthBuffer);
    EXPECT_EQ(post->mParams.mbClearWhenTargetsChange, 0);
    EXPECT_EQ(aa->mParams.mbClearWhenTargetsChange, 0) << "drawn over the finished picture";

    // Takes one view instead of an array, plus a size. Its pass id 5 is one the table above leaves
    // out.
    RenderPass* compute = AddSceneComputePass(view, &frame.mRegistry, 32, 24);
    EXPECT_STREQ(compute->mpName, "Scene Compute");
    EXPECT_EQ(compute->mParams.mPassId, 5);
    EXPECT_EQ(compute->mWidth, 32);
}

// MSAA changes the GBuffer, scene-target and LinesCS_GBuffer ids and puts the
// decal G-buffer and forced-depth passes into sub-views.
TEST_F(ScenePasses, MSAAChangesTargetsAndMakesSubViews) {
    // One antialias mode with the ids and layout it must give. Modes 4 and 7 expect the _MSAA
    // targets and sub-views, 9 and 0 the plain ones; 9 shows that a non-zero mode alone doesn't
    // switch the targets.
    struct Case {
        int32_t mAntialias;
        int32_t mDepth, mGBuffer0, mVelocity, mSceneColor;
        bool mSubViews;
    } const cases[] = {
        {4, eRenderTargetID_DepthBuffer_MSAA, eRenderTargetID_GBuffer0_MSAA, eRenderTargetID_Velocity_MSAA,
         eRenderTargetID_BackBufferHDR_MSAA, true},
        {7, eRenderTargetID_DepthBuffer_MSAA, eRenderTargetID_GBuffer0_MSAA, eRenderTargetID_Velocity_MSAA,
         eRenderTargetID_BackBufferHDR_MSAA, true},
        {9, eRenderTargetID_DepthBuffer, eRenderTargetID_GBuffer0, eRenderTargetID_Velocity,
         eRenderTargetID_BackBufferHDR, false},
        {0, eRenderTargetID_DepthBuffer, eRenderTargetID_GBuffer0, eRenderTargetID_Velocity,
         eRenderTargetID_BackBufferHDR, false},
    };
    for (const Case& c : cases) {
        RecordedFrame frame;
        // Must be in force before any pass is added, because the targets and sub-views checked
        // below follow the mode. It ends with the iteration, ahead of the next mode.
        ScopedRenderSettings settings(c.mAntialias, 0);
        RenderView* views[2] = {frame.AddView("a"), frame.AddView("b")};
        // With two views this returns the second view's pass, so the target checks look at the
        // last view.
        RenderPass* g = AddGBufferPass(views, 2, &frame.mRegistry);
        EXPECT_EQ(g->mParams.mTargets.mDepth.mId, c.mDepth) << c.mAntialias;
        EXPECT_EQ(g->mParams.mTargets.mColor[0].mId, c.mGBuffer0) << c.mAntialias;
        EXPECT_EQ(g->mParams.mTargets.mColor[1].mId, c.mVelocity) << c.mAntialias;
        RenderPass* opaque = AddMainOpaquePass(views, 2, &frame.mRegistry, true, false, false);
        EXPECT_EQ(opaque->mParams.mTargets.mDepth.mId, c.mDepth) << c.mAntialias;
        EXPECT_EQ(opaque->mParams.mTargets.mColor[0].mId, c.mSceneColor) << c.mAntialias;
        // Compared with the effective type RenderConfig reports under these settings, not with the
        // mode number of the case.
        EXPECT_EQ(opaque->mParams.mAntialiasType, RenderConfig::GetEffectiveAntialiasType());
        // Line objects present and the DOF line state off: the first condition alone is enough to
        // get the pass.
        RenderPass* lines = AddLinesCSGBufferPass(nullptr, true, false, views, 2, &frame.mRegistry);
        ASSERT_NE(lines, nullptr);
        EXPECT_EQ(lines->mParams.mTargets.mDepth.mId, c.mDepth) << c.mAntialias;

        // A fresh frame, so the description below holds just the decal and forced-depth passes.
        RecordedFrame sub;
        RenderView* sv[2] = {sub.AddView("a"), sub.AddView("b")};
        AddDeferredDecalGBufferPass(sv, 2, &sub.mRegistry);
        AddForceLinearDepthPass(sv, 2, &sub.mRegistry);
        // Neither definition puts a clear pass before the first view's scene pass, so two views
        // give three passes per definition, six lines in all.
        const std::vector<std::string> plain = {
            "Scene \"DeferredDecal_GBuffer\"", "Scene Clear \"DeferredDecal_GBuffer\"", "Scene \"DeferredDecal_GBuffer\"",
            "Scene \"ForceLinearDepth\"",      "Scene Clear \"ForceLinearDepth\"",      "Scene \"ForceLinearDepth\""};
        // One sub-view per view and definition: four headers plus the same six passes, indented.
        // The second view's clear pass sits inside that view's sub-view, directly before the scene
        // pass it clears for.
        const std::vector<std::string> nested = {"[SubView \"DeferredDecal_GBuffer\"]",
                                                 "  Scene \"DeferredDecal_GBuffer\"",
                                                 "[SubView \"DeferredDecal_GBuffer\"]",
                                                 "  Scene Clear \"DeferredDecal_GBuffer\"",
                                                 "  Scene \"DeferredDecal_GBuffer\"",
                                                 "[SubView \"ForceLinearDepth\"]",
                                                 "  Scene \"ForceLinearDepth\"",
                                                 "[SubView \"ForceLinearDepth\"]",
                                                 "  Scene Clear \"ForceLinearDepth\"",
                                                 "  Scene \"ForceLinearDepth\""};
        // Only the first view is described, so this also shows that the second view's sub-views
        // hang in the first view's list.
        EXPECT_EQ(Describe(sv[0]), c.mSubViews ? nested : plain) << c.mAntialias;
    }
}

// The two booleans after the first argument are the alternatives: either one yields the pass and
// neither yields null. Device flag bit 15 overrules both.
TEST_F(ScenePasses, LinesCSGBufferNeedsLineObjectsOrTheDOFLineState) {
    // Starts from no device flags, so the first two results depend on the arguments alone.
    rendertargetstest::ScopedDeviceFlags none(0);
    MakeViews(1);
    EXPECT_EQ(AddLinesCSGBufferPass(nullptr, false, false, mViews, 1, &mFrame.mRegistry), nullptr);
    EXPECT_NE(AddLinesCSGBufferPass(nullptr, false, true, mViews, 1, &mFrame.mRegistry), nullptr)
        << "dof on and the line flag set";
    rendertargetstest::ScopedDeviceFlags flag15(1u << 15);
    // Both conditions hold here and the result is still null, so bit 15 is what decides.
    EXPECT_EQ(AddLinesCSGBufferPass(nullptr, true, true, mViews, 1, &mFrame.mRegistry), nullptr);
}

// The second argument of BlendModeToSortClass is the fallback, returned for mode 0 and for values
// outside 1 to 14. Passing 7, which no blended mode returns, makes the fallback visible: mode 9
// gives 3, mode 10 gives 2, and mode 15 gives 7.
TEST(BlendModes, SortClassesAndAlphaTest) {
    struct Case {
        int32_t mMode;
        uint8_t mClass;
    } const cases[] = {{-1, 7}, {0, 7}, {1, 3}, {2, 2}, {3, 2}, {4, 2}, {5, 3}, {6, 3}, {7, 3}, {8, 3},
                       {9, 3},  {10, 2}, {11, 2}, {12, 2}, {13, 2}, {14, 2}, {15, 7}, {-5, 7}};
    for (const Case& c : cases) {
        EXPECT_EQ(BlendModeToSortClass(c.mMode, 7), c.mClass) << c.mMode;
        // Ties the two functions together: a mode is alpha-tested exactly when its class is 2. The
        // fallback must differ from 2 for this check to work, or modes such as 0 and 15 would
        // count as alpha-tested.
        EXPECT_EQ(IsAlphaTestBlendMode(c.mMode), c.mClass == 2) << c.mMode;
    }
    // A different fallback shows that the argument itself comes back and not a fixed 7.
    EXPECT_EQ(BlendModeToSortClass(BlendMode::eNormal, 1), 1);
}

}  // namespace scenepasses_test
