// The post-effect chain as recorded, with stand-in programs of chosen pass
// counts and parameters: what id -1 and missing programs answer; producers
// run once and only for targets no pass used yet; in-place effects through a
// transient swapped in at the pass end, direct writes otherwise; 0-pass
// programs and the mips; explicit targets, input overrides, the final
// output, child views, compute dispatch sizes; the multisampled variants the
// antialias type selects; the swap on the render thread's table with a
// texture from outside; and the installation beside the depth-of-field stage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/render/post/depthoffield.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/effects/k7effecttypes.h"
#include "gameengine/render/gfx/effects/k7shaderpackageformat.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/post/posteffectchain.h"
#include "gameengine/render/gfx/renderdevice.h"
#include "gameengine/render/gfx/rendertargetpool.h"
#include "gameengine/render/pipeline/scenepipeline.h"
#include "gameengine/render/frame/sceneframesteps.h"
#include "gameengine/stream/datastreamfactory.h"
#include "render/rendertest.h"
#include "render/scenepipelinetest.h"

namespace posteffectchain_test {

using namespace scenepipelinetest;

int32_t TypeOf(const char* name) {
    for (int32_t t = 0; t < 219; ++t)
        if (const char* n = GetEffectTypeName(t); n && std::string(n) == name) return t;
    ADD_FAILURE() << "no effect type " << name;
    return -1;
}

// A stand-in program: its pass count and the parameters its shader reads.
struct Program {
    const char* mpEffect;
    int32_t mPasses = 1;
    std::vector<uint32_t> mParameters = {137, 138, 139, 140, 141};
    int32_t mDynamicFeature = -1;  // the dynamic feature it is filed under (none: -1)
};

// Loads the programs into a fresh effect cache, created, so that the chain finds them.
void LoadPrograms(const std::vector<Program>& programs) {
    rendertest::FreshEffectCache();
    K7EffectCache* cache = K7EffectCache::Get();
    ASSERT_NE(cache, nullptr);
    std::vector<K7ShaderPackageShader> shaders(1);
    shaders[0].mStage = eEffectShader_Vertex;
    std::vector<K7ShaderPackageProgram> records;
    for (const Program& p : programs) {
        const int32_t type = TypeOf(p.mpEffect);
        const bool compute = GetEffectDescription(type).mCategory == eEffectCategory_Compute;
        K7ShaderPackageShader s;
        s.mStage = compute ? eEffectShader_Compute : eEffectShader_Pixel;
        for (uint32_t id : p.mParameters)
            s.mMask.Set(id);
        shaders.push_back(s);
        K7ShaderPackageProgram r;
        r.mType = uint32_t(type);
        r.mQuality = uint32_t(cache->FindEffect(type, K7EffectStaticFeatures(), 0, -1)->mQuality);
        if (p.mDynamicFeature >= 0) r.mFeatures.Set(kEffectStaticFeatureCount + p.mDynamicFeature);
        for (int32_t i = 0; i < p.mPasses; ++i) {
            K7ShaderPackagePass pass;
            if (compute) {
                pass.mShaders[0] = uint32_t(shaders.size() - 1);
                pass.mGroupSize[0] = pass.mGroupSize[1] = 8;
                pass.mGroupSize[2] = 1;
            } else {
                pass.mShaders[0] = 0;
                pass.mShaders[1] = uint32_t(shaders.size() - 1);
            }
            r.mPasses.push_back(pass);
        }
        records.push_back(r);
    }
    std::vector<std::vector<uint8_t>> code(shaders.size(), std::vector<uint8_t>(4, 0));
    static std::vector<uint8_t> sPackage;
    sPackage = WriteShaderPackage(196, shaders, code, records);
    ASSERT_TRUE(cache->LoadShaderPackage(DataStreamFactory::CreateBufferStream(
                                             ResourceAddress(Symbol("post.k7fxpack")), sPackage.data(), sPackage.size()),
                                         "test"));
    for (const Program& p : programs) {
        const K7EffectDynamicFeatures dynamic = p.mDynamicFeature >= 0 ? 1u << p.mDynamicFeature : 0u;
        K7EffectCacheProgram* program = cache->FindProgram(
            cache->FindEffect(TypeOf(p.mpEffect), K7EffectStaticFeatures(), 0, -1), dynamic, false);
        ASSERT_NE(program, nullptr) << p.mpEffect;
        cache->SetProgramState(program, eProgramState_Created);
    }
}

std::vector<RenderPass*> PassesOf(const RenderView* view) {
    std::vector<RenderPass*> out;
    for (RenderFrame::Record* r = view->mChildren.mpHead; r; r = r->mpNext)
        if (static_cast<RenderViewChild*>(r)->mKind == RenderViewChild::eKind_Pass)
            out.push_back(static_cast<RenderPass*>(r));
    return out;
}

// The target a draw or dispatch of the pass binds to the parameter, -1 without one.
int32_t BoundTarget(const K7EffectParameterList& list, uint32_t parameter, bool* writable = nullptr) {
    for (const K7EffectParameterList* n = &list; n; n = n->mpNext) {
        const K7EffectParameterGroup* g = n->mpGroup;
        if (!g) continue;
        const int32_t e = g->FindEntry(parameter);
        if (e < 0) continue;
        const uint8_t kind = g->GetEntry(uint32_t(e)).mKind;
        if (kind != eEffectBinding_TargetRead && kind != eEffectBinding_TargetWrite) continue;
        if (writable) *writable = kind == eEffectBinding_TargetWrite;
        uint32_t id = 0;
        __builtin_memcpy(&id, g->SlotOf(uint32_t(e)) + 8, 4);
        return int32_t(id);
    }
    return -1;
}

int32_t CallbackCount(const RenderPass* pass) { return pass->mPostCallbacks.mList.mCount; }

class PostEffectChainTest : public ::testing::Test {
protected:
    void SetUp() override {
        Memory::InitializeAllocators();
        RenderTargets::SetupForQuality(0);
        mpView = mFrame.AddView("Camera");
    }
    void TearDown() override { K7EffectCache::Destroy(); }
    bool Render(int32_t id, const PostEffectParams& params = PostEffectParams()) {
        return PostEffectChain::Render(mpView, &mFrame.mRegistry, id, params);
    }
    std::vector<std::string> Names() { return Describe(mpView); }
    // Marks the targets used, as the scene passes before the effects would.
    void Used(std::initializer_list<int32_t> ids) {
        for (int32_t id : ids)
            mFrame.mRegistry.AddUse(id);
    }

    RecordedFrame mFrame;
    RenderView* mpView = nullptr;
};

TEST_F(PostEffectChainTest, NoIdNoEntryOrNoProgramRecordsNothing) {
    LoadPrograms({{"FX_Copy"}});
    struct Case {
        int32_t mId;
        const char* mpWhy;
    } const cases[] = {{-1, "id -1"}, {65, "beyond the table"}, {17, "motion blur has no program here"}};
    for (const Case& c : cases) {
        EXPECT_FALSE(Render(c.mId)) << c.mpWhy;
        EXPECT_EQ(mpView->mChildren.mCount, 0) << c.mpWhy;
    }
    EXPECT_FALSE(PostEffectChain::Render(nullptr, &mFrame.mRegistry, 22, PostEffectParams()));
    EXPECT_TRUE(PostEffectChain::RenderIf(false, mpView, &mFrame.mRegistry, 17, PostEffectParams()))
        << "a false condition renders nothing and answers true";
    EXPECT_FALSE(PostEffectChain::RenderIf(true, mpView, &mFrame.mRegistry, 17, PostEffectParams()));
    EXPECT_EQ(mpView->mChildren.mCount, 0);
}

// Producers run first for inputs no pass used yet, once each: the second
// effect of the chain reading the same target finds it used.
TEST_F(PostEffectChainTest, ProducersRunOnceAndOnlyForUnusedTargets) {
    LoadPrograms({{"FX_SMAA_EdgeDetect"}, {"FX_SMAA_BlendWeight"}, {"FX_SMAA_Final"}, {"FX_GlowPrepare"},
                  {"FX_GaussianBlur"}, {"FX_Glow"}});
    struct Case {
        const char* mpLabel;
        int32_t mId;
        std::vector<std::string> mPasses;
    } const cases[] = {
        {"SMAA: blend weights from edges, each first",
         20,
         {"Post Effect \"FX_SMAA_EdgeDetect\", pass 0", "Post Effect \"FX_SMAA_BlendWeight\", pass 0",
          "Post Effect \"FX_SMAA_Final\", pass 0"}},
        {"SMAA again: its inputs are used now", 20, {"Post Effect \"FX_SMAA_Final\", pass 0"}},
        // 45's producer 5 reads 44, which 3 wrote for the first input: 3 runs once.
        {"glow: prepare once, then the blur chain",
         2,
         {"Post Effect \"FX_GlowPrepare\", pass 0", "Post Effect \"FX_GaussianBlur\", pass 0",
          "Post Effect \"FX_GaussianBlur\", pass 0", "Post Effect \"FX_GaussianBlur\", pass 0",
          "Post Effect \"FX_Glow\", pass 0"}},
    };
    Used({eRenderTargetID_BackBuffer, eRenderTargetID_BackBufferHDR, eRenderTargetID_GlowIntensity});
    for (const Case& c : cases) {
        const int32_t before = mpView->mChildren.mCount;
        ASSERT_TRUE(Render(c.mId)) << c.mpLabel;
        std::vector<std::string> names = Names();
        names.erase(names.begin(), names.begin() + before);
        EXPECT_EQ(names, c.mPasses) << c.mpLabel;
    }
    const std::vector<RenderPass*> passes = PassesOf(mpView);
    ASSERT_EQ(passes.size(), 9u);
    // The blur chain's passes read what the one before wrote.
    EXPECT_EQ(BoundTarget(passes[5]->mpDraws->mParameters, 137), eRenderTargetID_GlowBlur1x);
    EXPECT_EQ(passes[5]->mParams.mTargets.mColor[0].mId, eRenderTargetID_GlowBlur2x);
    EXPECT_EQ(BoundTarget(passes[7]->mpDraws->mParameters, 137), eRenderTargetID_GlowBlur3x);
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(BoundTarget(passes[8]->mpDraws->mParameters, 137 + i),
                  RenderTargets::GetPostPassDef(2).mInputs[i].mTarget);
}

// A producer whose own input names the effect back (the table's glow and
// new-glow entries both write the HDR target) ends in false, not in a loop.
TEST_F(PostEffectChainTest, AProducerLoopFailsInsteadOfRecursing) {
    LoadPrograms({{"FX_Glow"}, {"FX_NewGlowPresent"}, {"FX_GlowPrepare"}, {"FX_GaussianBlur"}});
    EXPECT_FALSE(Render(2)) << "the HDR target is unused: its producers name each other";
    EXPECT_EQ(mpView->mChildren.mCount, 0);
}

TEST_F(PostEffectChainTest, InPlaceEffectsGoThroughATransientAndOthersWriteDirectly) {
    LoadPrograms({{"FX_Copy"}, {"FX_FXAA", 2}});
    Used({eRenderTargetID_BackBuffer, eRenderTargetID_BackBufferHDR});
    const int32_t firstTransient = mFrame.mRegistry.GetNextId();
    ASSERT_TRUE(Render(22));  // the back buffer into itself
    ASSERT_TRUE(Render(24));  // the HDR target into the TAA output
    ASSERT_TRUE(Render(21));  // two passes over the back buffer
    const std::vector<RenderPass*> passes = PassesOf(mpView);
    ASSERT_EQ(passes.size(), 4u);

    EXPECT_EQ(passes[0]->mParams.mTargets.mColor[0].mId, firstTransient);
    EXPECT_EQ(passes[0]->mParams.mTargets.mDepth.mId, eRenderTargetID_DepthBuffer);
    EXPECT_EQ(CallbackCount(passes[0]), 1) << "the swap into the back buffer";
    const TransientTarget* t = mFrame.mRegistry.FindTransient(firstTransient);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->mpName, "\"FX_Copy\" pass0 output0");
    RenderTargetDesc back;
    ASSERT_TRUE(mFrame.mRegistry.GetTargetDesc(back, eRenderTargetID_BackBuffer));
    EXPECT_EQ(t->mDesc.mWidth, back.mWidth);
    EXPECT_EQ(t->mDesc.mUsage, back.mUsage);
    EXPECT_EQ(BoundTarget(passes[0]->mpDraws->mParameters, 137), eRenderTargetID_BackBuffer);
    EXPECT_EQ(UseIds(passes[0]->mTargetUses),
              (std::vector<int32_t>{eRenderTargetID_BackBuffer, eRenderTargetID_BackBuffer}))
        << "written through the transient, read as the input";

    EXPECT_EQ(passes[1]->mParams.mTargets.mColor[0].mId, eRenderTargetID_BackBufferHDR_TAAOutput);
    EXPECT_EQ(CallbackCount(passes[1]), 0);

    // Two passes: the first into a transient, the second reads it and swaps its own.
    EXPECT_STREQ(passes[2]->mpName, "Post Effect \"FX_FXAA\", pass 0");
    EXPECT_STREQ(passes[3]->mpName, "Post Effect \"FX_FXAA\", pass 1");
    const int32_t first = passes[2]->mParams.mTargets.mColor[0].mId;
    EXPECT_GE(first, eRenderTargetID_FixedCount);
    EXPECT_EQ(CallbackCount(passes[2]), 0);
    EXPECT_EQ(BoundTarget(passes[3]->mpDraws->mParameters, 137), first);
    EXPECT_GE(passes[3]->mParams.mTargets.mColor[0].mId, eRenderTargetID_FixedCount);
    EXPECT_EQ(CallbackCount(passes[3]), 1);
    EXPECT_EQ(passes[3]->mpDraws->mEffectPass, 1);
    EXPECT_EQ(passes[3]->mpDraws->mpProgram, passes[2]->mpDraws->mpProgram);
}

// A post pass clears what its entry says; binding targets anew (after a
// pass into others) clears them only with the clear-targets option, so a
// depth target the scene drew keeps its contents through the entries that
// bind it.
TEST_F(PostEffectChainTest, ATargetChangeClearsOnlyWithTheClearTargetsOption) {
    LoadPrograms({{"FX_Copy"}});
    Used({eRenderTargetID_BackBufferHDR});
    PostEffectParams clear;
    clear.mPassFlags = PostEffectParams::eOption_ClearTargets;
    ASSERT_TRUE(Render(24));
    ASSERT_TRUE(Render(24, clear));
    const std::vector<RenderPass*> passes = PassesOf(mpView);
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_EQ(passes[0]->mParams.mbClearWhenTargetsChange, 0);
    EXPECT_FALSE(passes[0]->mParams.mbClearColor || passes[0]->mParams.mbClearDepth);
    EXPECT_EQ(passes[1]->mParams.mbClearWhenTargetsChange, 1);
}

// Every pass of a draw effect carries its entry's rectangle and depth range
// (the view's own viewport stays in force: no pass here has one of its own),
// clear switches, state word and pass switch.
TEST_F(PostEffectChainTest, EachPassCarriesItsEntrysViewportClearsStateWordAndSwitch) {
    struct Case {
        int32_t mId;
        const char* mpEffect;
        uint8_t mClearDepth, mClearStencil;
        uint32_t mStateWord;
        uint8_t mSwitch;
    } const cases[] = {
        {44, "FX_BrushOutlineBlurPrepare", 1, 1, 1, 1},
        {45, "FX_BrushOutlineBlur", 0, 0, 2, 0},
        {24, "FX_Copy", 0, 0, 0, 0},
    };
    Used({eRenderTargetID_BackBufferHDR, eRenderTargetID_Outline, eRenderTargetID_LinearDepth});
    for (const Case& c : cases) {
        LoadPrograms({{c.mpEffect, 2}});
        RenderView* view = mFrame.AddView("Entry");
        ASSERT_TRUE(PostEffectChain::Render(view, &mFrame.mRegistry, c.mId, PostEffectParams())) << c.mId;
        const std::vector<RenderPass*> passes = PassesOf(view);
        ASSERT_EQ(passes.size(), 2u) << c.mId;
        for (const RenderPass* pass : passes) {
            const RenderPassParams& d = pass->mParams;
            EXPECT_EQ(d.mViewport.mWidth, 0.0f) << c.mId;
            EXPECT_EQ(d.mViewport.mHeight, 0.0f) << c.mId;
            EXPECT_EQ(d.mViewport.mX, 0.0f) << c.mId;
            EXPECT_EQ(d.mViewport.mY, 0.0f) << c.mId;
            EXPECT_EQ(d.mViewport.mMinDepth, 1.0f) << c.mId;
            EXPECT_EQ(d.mViewport.mMaxDepth, 0.0f) << c.mId;
            EXPECT_EQ(d.mbOwnViewport, 0) << c.mId;
            EXPECT_EQ(d.mbClearColor, 0) << c.mId;
            EXPECT_EQ(d.mbClearDepth, c.mClearDepth) << c.mId;
            EXPECT_EQ(d.mbClearStencil, c.mClearStencil) << c.mId;
            EXPECT_EQ(d.mAnyPassMask, c.mStateWord) << c.mId;
            EXPECT_EQ(d.mbOwnClearValues, c.mSwitch) << c.mId;
        }
    }
}

// No pass: true, or what the mips answer; the copy into the resolved target
// makes its mips with the blurring programs.
TEST_F(PostEffectChainTest, ZeroPassProgramsAndTheMips) {
    struct Case {
        int32_t mPasses;
        int32_t mId;
        std::vector<std::string> mTree;
    } const cases[] = {
        {0, 24, {}},
        {0, 29, {"[ComputeMipMaps1 SubView]", "  Generate Mip 1", "Generate Mip 1 Pass1", "[ComputeMipMaps2 SubView]",
                 "  Generate Mip 2", "Generate Mip 2 Pass1", "[ComputeMipMaps3 SubView]", "  Generate Mip 3",
                 "Generate Mip 3 Pass1"}},
        {1, 29, {"Post Effect \"FX_Copy\", pass 0", "[ComputeMipMaps1 SubView]", "  Generate Mip 1",
                 "Generate Mip 1 Pass1", "[ComputeMipMaps2 SubView]", "  Generate Mip 2", "Generate Mip 2 Pass1",
                 "[ComputeMipMaps3 SubView]", "  Generate Mip 3", "Generate Mip 3 Pass1"}},
    };
    Used({eRenderTargetID_BackBufferHDR});
    for (const Case& c : cases) {
        LoadPrograms({{"FX_Copy", c.mPasses}});
        RenderView* view = mFrame.AddView("Resolve");
        EXPECT_TRUE(PostEffectChain::Render(view, &mFrame.mRegistry, c.mId, PostEffectParams()));
        EXPECT_EQ(Describe(view), c.mTree) << c.mId << " with " << c.mPasses << " passes";
    }
}

// The program is looked up with the view's program-selection value: a view
// selecting a variant the packages hold draws that variant (here the one of
// two passes), a view selecting none the plain program.
TEST_F(PostEffectChainTest, TheViewsProgramSelectionChoosesTheVariant) {
    constexpr int32_t kVariant = 3;
    LoadPrograms({{"FX_Copy", 1}, {"FX_Copy", 2, {137, 138, 139, 140, 141}, kVariant}});
    const struct {
        uint32_t mSelection;
        size_t mPasses;
    } cases[] = {{0u, 1}, {1u << kVariant, 2}};
    Used({eRenderTargetID_BackBuffer});
    for (const auto& c : cases) {
        RenderView* view = mFrame.AddView("Selection");
        view->mParams.mProgramSelection = c.mSelection;
        EXPECT_TRUE(PostEffectChain::Render(view, &mFrame.mRegistry, 22, PostEffectParams())) << c.mSelection;
        EXPECT_EQ(PassesOf(view).size(), c.mPasses) << c.mSelection;
    }
}

TEST_F(PostEffectChainTest, ExplicitTargetsAndInputOverrides) {
    LoadPrograms({{"FX_Copy"}, {"FX_SMAA_Final"}, {"FX_SMAA_BlendWeight"}});
    Used({eRenderTargetID_BackBuffer});
    PostEffectParams own;
    own.mbUseExplicitTargets = true;
    own.mExplicitTargets.SetColor(eRenderTargetID_BackBufferUnscaled, 0);
    own.mExplicitTargets.SetDepth(eRenderTargetID_DepthBufferUnscaled);
    const int32_t next = mFrame.mRegistry.GetNextId();
    ASSERT_TRUE(Render(22, own));
    EXPECT_EQ(mFrame.mRegistry.GetNextId(), next) << "no transient";

    // The override replaces the blend weights: their producers do not run.
    PostEffectParams over;
    over.mInputOverrides[1] = eRenderTargetID_SMAA_Edges;
    ASSERT_TRUE(Render(20, over));
    const std::vector<RenderPass*> passes = PassesOf(mpView);
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_EQ(passes[0]->mParams.mTargets.mColor[0].mId, eRenderTargetID_BackBufferUnscaled);
    EXPECT_EQ(passes[0]->mParams.mTargets.mDepth.mId, eRenderTargetID_DepthBufferUnscaled);
    EXPECT_EQ(CallbackCount(passes[0]), 0);
    EXPECT_STREQ(passes[1]->mpName, "Post Effect \"FX_SMAA_Final\", pass 0");
    EXPECT_EQ(BoundTarget(passes[1]->mpDraws->mParameters, 138), eRenderTargetID_SMAA_Edges);
    EXPECT_FALSE(mFrame.mRegistry.IsTargetUsed(eRenderTargetID_SMAA_Blend));
}

// A producer renders its own table entry: the caller's explicit targets,
// input overrides, final output and pass-end callback stay with the caller.
TEST_F(PostEffectChainTest, ProducersKeepTheirOwnTargetsAndLeaveTheCallersExtras) {
    LoadPrograms({{"FX_SMAA_EdgeDetect"}, {"FX_SMAA_BlendWeight"}, {"FX_SMAA_Final"}});
    Used({eRenderTargetID_BackBuffer});
    PostEffectParams caller;
    caller.mbFinalOutput = true;
    caller.mInputOverrides[0] = eRenderTargetID_BackBufferUnscaled;
    caller.mPassEnd.mpFunction = [](RenderView*, uint32_t, void*) {};
    caller.mPassFlags = PostEffectParams::eOption_WideBackBuffer;  // the copy keeps the pass flags
    ASSERT_TRUE(Render(20, caller));
    const std::vector<RenderPass*> passes = PassesOf(mpView);
    ASSERT_EQ(passes.size(), 3u);
    struct Case {
        const char* mpName;
        int32_t mReads;   // parameter 137
        int32_t mWrites;  // colour 0
    } const producers[] = {
        {"Post Effect \"FX_SMAA_EdgeDetect\", pass 0", eRenderTargetID_BackBuffer, eRenderTargetID_SMAA_Edges},
        {"Post Effect \"FX_SMAA_BlendWeight\", pass 0", eRenderTargetID_SMAA_Edges, eRenderTargetID_SMAA_Blend},
    };
    for (size_t i = 0; i < 2; ++i) {
        const Case& c = producers[i];
        EXPECT_STREQ(passes[i]->mpName, c.mpName);
        EXPECT_FALSE(passes[i]->mParams.mbBackBuffer) << c.mpName;
        EXPECT_EQ(passes[i]->mParams.mTargets.mColor[0].mId, c.mWrites) << c.mpName;
        EXPECT_EQ(BoundTarget(passes[i]->mpDraws->mParameters, 137), c.mReads) << c.mpName;
        EXPECT_EQ(CallbackCount(passes[i]), 0) << c.mpName;
        EXPECT_EQ(passes[i]->mParams.mValue, uint32_t(PostEffectParams::eOption_WideBackBuffer)) << c.mpName;
    }
    EXPECT_TRUE(passes[2]->mParams.mbBackBuffer);
    EXPECT_EQ(BoundTarget(passes[2]->mpDraws->mParameters, 137), eRenderTargetID_BackBufferUnscaled);
    EXPECT_EQ(BoundTarget(passes[2]->mpDraws->mParameters, 138), eRenderTargetID_SMAA_Blend);
    EXPECT_EQ(CallbackCount(passes[2]), 1) << "the caller's pass-end callback, once";
}

// The last pass presents through the letterboxed viewport, clearing; it
// makes no transient, since nothing would be swapped in from it.
TEST_F(PostEffectChainTest, TheFinalOutputPresentsLetterboxed) {
    LoadPrograms({{"FX_FXAA", 2}});
    Used({eRenderTargetID_BackBuffer});
    PostEffectParams last;
    last.mbFinalOutput = true;
    last.mbFirstPassSwitch = true;
    last.mPassFlags = PostEffectParams::eOption_WideBackBuffer;
    ASSERT_TRUE(Render(21, last));
    const std::vector<RenderPass*> passes = PassesOf(mpView);
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_FALSE(passes[0]->mParams.mbBackBuffer);
    EXPECT_TRUE(passes[0]->mParams.mbDiscard) << "the first-pass switch";
    EXPECT_FALSE(passes[1]->mParams.mbDiscard);
    const RenderPassParams& p = passes[1]->mParams;
    EXPECT_TRUE(p.mbBackBuffer);
    EXPECT_TRUE(p.mbClearColor && p.mbClearDepth && p.mbClearStencil);
    float sx = 1, sy = 1, bx = 0, by = 0;
    RenderDevice::GetViewportInsetRect(sx, sy, bx, by);
    EXPECT_FLOAT_EQ(p.mViewport.mWidth, sx);
    EXPECT_FLOAT_EQ(p.mViewport.mHeight, sy);
    EXPECT_FLOAT_EQ(p.mViewport.mX, bx);
    EXPECT_FLOAT_EQ(p.mViewport.mY, by);
    EXPECT_EQ(p.mValue, uint32_t(PostEffectParams::eOption_WideBackBuffer));
    EXPECT_EQ(CallbackCount(passes[1]), 0);
    EXPECT_EQ(BoundTarget(passes[1]->mpDraws->mParameters, 137), passes[0]->mParams.mTargets.mColor[0].mId);
}

TEST_F(PostEffectChainTest, OwnAndGroupingChildViews) {
    LoadPrograms({{"FX_Copy"}});
    Used({eRenderTargetID_BackBufferHDR});
    struct Case {
        bool mbOwn, mbGrouping;
        uint8_t mThirdFlag;
    } const cases[] = {{true, false, 0}, {false, true, 1}, {true, true, 0}};
    for (const Case& c : cases) {
        RenderView* view = mFrame.AddView("Camera");
        PostEffectParams params;
        params.mbOwnChildView = c.mbOwn;
        params.mbGroupingChildView = c.mbGrouping;
        ASSERT_TRUE(PostEffectChain::Render(view, &mFrame.mRegistry, 24, params));
        EXPECT_EQ(Describe(view),
                  (std::vector<std::string>{"[Post Effect \"FX_Copy\"]", "  Post Effect \"FX_Copy\", pass 0"}));
        auto* entry = static_cast<RenderSubViewEntry*>(view->mChildren.mpHead);
        EXPECT_EQ(entry->mFlags[2], c.mThirdFlag) << c.mbOwn << c.mbGrouping;
    }
}

TEST_F(PostEffectChainTest, ComputeEffectsDispatchOverTheOutputOrTheGivenSize) {
    LoadPrograms({{"CS_ComputeTest", 1, {133, 137}}});
    Used({eRenderTargetID_BackBuffer});
    RenderTargetDesc back;
    ASSERT_TRUE(mFrame.mRegistry.GetTargetDesc(back, eRenderTargetID_BackBuffer));
    struct Case {
        int32_t mWidth, mHeight;
        uint32_t mThreads[2];
    } const cases[] = {
        {-1, -1, {uint32_t(back.mWidth), uint32_t(back.mHeight)}},
        {10, -1, {10, uint32_t(back.mHeight)}},
        {0, 7, {0, 7}},
    };
    for (const Case& c : cases) {
        RenderView* view = mFrame.AddView("Compute");
        PostEffectParams params;
        params.mDispatchWidth = c.mWidth;
        params.mDispatchHeight = c.mHeight;
        ASSERT_TRUE(PostEffectChain::Render(view, &mFrame.mRegistry, 64, params));
        const std::vector<RenderPass*> passes = PassesOf(view);
        ASSERT_EQ(passes.size(), 1u);
        EXPECT_EQ(passes[0]->mDrawCount, 0u);
        ASSERT_EQ(passes[0]->mDispatchCount, 1u);
        const GFXDispatch* d = passes[0]->mpDispatches;
        EXPECT_EQ(d->mThreads[0], c.mThreads[0]) << c.mWidth;
        EXPECT_EQ(d->mThreads[1], c.mThreads[1]) << c.mHeight;
        EXPECT_EQ(d->mThreads[2], 1u);
        bool writable = false;
        EXPECT_EQ(BoundTarget(d->mParameters, 133, &writable), passes[0]->mParams.mTargets.mColor[0].mId);
        EXPECT_TRUE(writable);
        EXPECT_EQ(BoundTarget(d->mParameters, 137), eRenderTargetID_BackBuffer);
    }
}

// The antialias type's sample count picks the resolves' variants; the
// multisampled targets name the shadow apply that writes them as producer.
TEST_F(PostEffectChainTest, TheSampleCountSelectsTheResolveVariants) {
    struct Case {
        int32_t mAntialias;
        const char* mpSuffix;
    } const cases[] = {{0, "2x"}, {3, "2x"}, {4, "4x"}, {5, "8x"}, {6, "2x"}, {7, "4x"}, {8, "8x"}};
    for (const Case& c : cases) {
        ScopedRenderSettings settings(c.mAntialias, 0);
        RenderTargets::SetupForQuality(0);
        const std::string n = c.mpSuffix;
        const std::string names[] = {"FX_MSAASceneResolve_" + n, "FX_MSAASceneResolve_TAA_" + n,
                                     "FX_MSAAGBufferResolve_" + n, "FX_MSAAResolve_" + n};
        std::vector<Program> programs;
        for (const std::string& name : names)
            programs.push_back({name.c_str(), 1, {}});
        LoadPrograms(programs);
        for (int32_t i = 0; i < 4; ++i) {
            const PostEffectDesc& def = RenderTargets::GetPostPassDef(25 + i);
            EXPECT_EQ(GetEffectTypeName(def.mEffectType), names[i]) << c.mAntialias;
            RenderView* view = mFrame.AddView("Resolve");
            ASSERT_TRUE(PostEffectChain::Render(view, &mFrame.mRegistry, 25 + i, PostEffectParams()))
                << names[i];
            EXPECT_EQ(Describe(view).at(0), "Post Effect \"" + names[i] + "\", pass 0");
        }
        const bool msaa = c.mAntialias >= 3;
        const PostEffectDesc& apply = RenderTargets::GetPostPassDef(50);
        EXPECT_EQ(apply.mOutputs[0], msaa ? eRenderTargetID_BackBufferHDR_MSAA : eRenderTargetID_BackBufferHDR);
        EXPECT_EQ(apply.mDepthTarget, msaa ? eRenderTargetID_DepthBuffer_MSAA : eRenderTargetID_DepthBuffer);
        if (msaa) {
            EXPECT_EQ(RenderTargets::GetPostPassDef(25).mInputs[0].mProducer, 50);
        }
        EXPECT_EQ(RenderTargets::GetPostPassDef(53).mInputCount, msaa ? 0 : 1);
    }
}

// The swap as the render thread runs it after the pass: the history texture
// assigned from outside leaves the slot with one use less, the transient's
// texture takes its place without a copy.
class PostEffectSwap : public rendertest::BackendTest {
protected:
    PostEffectSwap() : rendertest::BackendTest(rendertest::Device::Null) {}
    void TearDown() override {
        K7EffectCache::Destroy();
        RenderTargetPool::Shutdown();
        rendertest::BackendTest::TearDown();
    }
};

TEST_F(PostEffectSwap, TheOutputTakesTheTransientsTextureAndAnOutsideTextureLeaves) {
    RecordedFrame frame;
    RenderTargets::SetupForQuality(0);
    LoadPrograms({{"FX_GaussianBlur"}});
    K7Texture history;
    frame.mRegistry.SetFixedTargetTexture(nullptr, eRenderTargetID_GlowBlur1x, &history);
    RenderView* view = frame.AddView("Glow");
    ASSERT_TRUE(PostEffectChain::Render(view, &frame.mRegistry, 4, PostEffectParams())) << "44 blurred in place";
    const std::vector<RenderPass*> passes = PassesOf(view);
    ASSERT_EQ(passes.size(), 1u);
    const int32_t transient = passes[0]->mParams.mTargets.mColor[0].mId;
    ASSERT_GE(transient, eRenderTargetID_FixedCount);
    frame.mViews.Finish(&frame.mRegistry);
    RenderTargetTable* table = frame.mViews.GetTargetTable();
    RenderTargetTable::BeginExecution(table);
    RenderTargetTableEntry& out = table->mpEntries[eRenderTargetID_GlowBlur1x];
    EXPECT_EQ(RenderTargetTable::GetTextureForBinding(table, eRenderTargetID_GlowBlur1x, 0, 0, 1), &history);
    K7Texture* written = RenderTargetTable::GetTextureForBinding(table, transient, 0, 0, 1);
    ASSERT_NE(written, nullptr);
    const int32_t uses = out.mRemainingUses;

    passes[0]->mPostCallbacks.Run(view, 1);
    EXPECT_EQ(out.mpCurrentTexture, written);
    EXPECT_TRUE(out.mbAllocated);
    EXPECT_FALSE(out.mbPersistent);
    EXPECT_EQ(out.mRemainingUses, uses - 1) << "the outside texture's use ends";
    EXPECT_EQ(RenderTargetTable::GetTexture(table, transient), nullptr);
    EXPECT_FALSE(table->mpEntries[transient].mbAllocated);
    RenderTargetTable::EndFrame(table);
}

// The engine's frame steps carry the chain and the temporal resolve (the
// frame builder's full pipeline and TAA types need both); an entry of -1
// or one without a view records nothing.
TEST(SceneFrameStepsTest, TheEngineStepsCarryTheChainAndAnEmptyEntryRecordsNothing) {
    SceneFrameSteps& steps = ScenePipeline::GetFrameSteps();
    EXPECT_TRUE(steps.HasPostEffectChain());
    EXPECT_TRUE(steps.HasTemporalResolve());
    LinearHeap heap(0x10000);
    RenderTargetRegistry registry(&heap);
    EXPECT_FALSE(steps.RenderPostEffect(nullptr, &registry, ePostEffect_CopyScaled, PostEffectParams()));
}

}  // namespace posteffectchain_test
