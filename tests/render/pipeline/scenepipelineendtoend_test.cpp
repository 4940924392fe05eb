// The scene pipeline end to end on the headless GL device: a demo scene with
// a camera and a test render object drawing into Main_Opaque, rendered each
// engine frame through the renderer's RenderSceneFrame at Mid on the simple
// path (no antialiasing, "finalresolve" off), handed to the render thread,
// presented and read back (and written as render-shot writes its images);
// skipped frames keep the object's jobs coming; a requested display-mode
// change applied between frames; the lower mips that ComputeMipMaps draws,
// read back from the device.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/jobtest.h"
#include "gameengine/app/services/engineservices.h"
#include "gameengine/app/tunables/tunables.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/render/gfx/dx11/dx11devicestate.h"
#include "gameengine/render/gfx/dx11/gfxplatformcontext_dx11.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/draw/mipgeneration.h"
#include "gameengine/render/post/posteffectchain.h"
#include "gameengine/render/gfx/rendertargettable.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/engine/renderengine.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/gfx/renderthread.h"
#include "gameengine/render/draw/renderutility.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/render/pipeline/scenepasses.h"
#include "gameengine/render/pipeline/scenepipeline.h"
#include "gameengine/render/post/posteffectchain.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/resource/tree/resourcepatchset.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/cameras/cameralayer.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "render/rendertest.h"
#include "support/glsession.h"

namespace scenepipelineendtoend_test {

constexpr int32_t kWidth = 64, kHeight = 36;  // the default aspect: no letterbox bars

// Draws one full-viewport quad of its colour into Main_Opaque of each view.
class QuadObject : public RenderObjectInterface {
public:
    explicit QuadObject(Scene* scene) : RenderObjectInterface(Ptr<Scene>(scene), eRenderCategory_Mesh, 0) {}
    void PrepareDrawJobs(RenderObjectJobList*, LinearHeap*, RenderObjectListEntry*, bool) override {
        ++mJobCalls;
    }
    void Render(RenderObjectViewList* views, SceneRenderContext*) override {
        for (int32_t i = 0; i < views->mCount; ++i) {
            RenderView* view = views->GetView(i);
            RenderPass* pass = view ? view->GetPass(eScenePass_Main_Opaque) : nullptr;
            if (!pass) continue;
            RenderUtilityDrawParams p;
            p.mColor = mColor;
            p.SetBlendMode(0);
            if (RenderUtility::DrawTexturedQuad(pass, p, false, false)) ++mDraws;
        }
    }
    Color mColor{1, 0, 0, 1};
    int32_t mDraws = 0, mJobCalls = 0;
};

class ScenePipelineEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mScheduler.ok);
        mpRenderer = rendertest::OpenSceneRenderer(QV_ENGINE_SHADER_PACKAGE, &mpShaders);
        ASSERT_NE(mpRenderer, nullptr) << ::testing::PrintToString(mLog.Lines());

        mpScene = std::make_unique<Scene>();
        rendertest::AddSceneWithCamera(mpScene.get(), &mCamera, "demo");
        mpObject = std::make_unique<QuadObject>(mpScene.get());
    }
    void TearDown() override {
        mpObject.reset();
        rendertest::RemoveSceneWithCamera(mpScene.get());
        mpScene = nullptr;
        rendertest::CloseSceneRenderer(mpRenderer, &mpShaders);
    }
    // The pixels that are not the colour, as a count.
    int32_t CountOther(const std::vector<uint8_t>& rgba, int r, int g, int b) {
        int32_t n = 0;
        for (size_t i = 0; i + 3 < rgba.size(); i += 4)
            n += !rendertest::Near(rendertest::Rgba8{rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]}, r, g, b,
                                   255);
        return n;
    }

    rendertest::DisplayPrefs mPrefs{true, float(kWidth), float(kHeight)};
    jobtest::ScopedScheduler mScheduler{2, 2};
    rendertest::RenderLogCapture mLog;
    Ptr<ResourceConcreteLocation> mpShaders;
    EngineRenderer* mpRenderer = nullptr;
    std::unique_ptr<Scene> mpScene;  // counted pointers to scenes count nothing
    Camera mCamera;
    std::unique_ptr<QuadObject> mpObject;
};

TEST_F(ScenePipelineEndToEnd, EachEngineFrameDrawsTheSceneIntoTheBackBuffer) {
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(mpRenderer->RenderSceneFrame());
    EXPECT_EQ(mpObject->mDraws, 2) << "one draw in the camera view each frame";
    std::vector<uint8_t> pixels;
    int32_t width = 0, height = 0;
    ASSERT_TRUE(RenderEngine::ReadBackBuffer(&pixels, &width, &height));
    ASSERT_EQ(width, kWidth);
    ASSERT_EQ(height, kHeight);
    EXPECT_EQ(CountOther(pixels, 255, 0, 0), 0);
    // Exactly the object's colour, opaque, everywhere; render-shot's writer
    // gives an image that decodes to the same pixels.
    std::vector<uint8_t> expected(pixels.size(), 0);
    for (size_t i = 0; i + 3 < expected.size(); i += 4)
        expected[i] = expected[i + 3] = 255;
    EXPECT_EQ(rendertest::Opaque(pixels), expected);
    EXPECT_EQ(rendertest::ThroughRenderShotPng(pixels, width, height), expected);

    // The next frame shows what the object draws now.
    mpObject->mColor = Color{0, 1, 0, 1};
    ASSERT_TRUE(mpRenderer->RenderSceneFrame());
    ASSERT_TRUE(RenderEngine::ReadBackBuffer(&pixels, &width, &height));
    EXPECT_EQ(CountOther(pixels, 0, 255, 0), 0);

    // A skipped frame records no view but keeps the object's jobs coming (once
    // the mesh object registers its rebuild; until then nothing is a mesh).
    const int32_t draws = mpObject->mDraws;
    mpRenderer->RenderSkippedFrame();
    EXPECT_EQ(mpObject->mDraws, draws);
    EXPECT_EQ(mLog.Count("gpu:"), 0);

    // With the scene hidden the frame is the cleared back buffer.
    mpScene->SetHidden(true);
    ASSERT_TRUE(mpRenderer->RenderSceneFrame());
    ASSERT_TRUE(RenderEngine::ReadBackBuffer(&pixels, &width, &height));
    EXPECT_GT(CountOther(pixels, 0, 255, 0), 0);
}

// A display-mode change asks for new back buffers; the frame that follows
// makes them once the render thread is done, and the next frame draws at the
// new size.
TEST_F(ScenePipelineEndToEnd, AFrameAppliesARequestedDisplayModeChange) {
    ASSERT_TRUE(mpRenderer->RenderSceneFrame());
    EXPECT_FALSE(GFXPlatformContext_DX11::IsResetRequested());
    mPrefs.Get()->SetKeyValue(Symbol("Window Size"), Vector2(32, 18));
    DX11State().mbResetRequested = true;  // as leaving full screen for that window size does
    ASSERT_TRUE(mpRenderer->RenderSceneFrame());
    EXPECT_FALSE(GFXPlatformContext_DX11::IsResetRequested());
    int32_t width = 0, height = 0;
    GFXPlatformContext_DX11::GetBackBufferSize(&width, &height);
    EXPECT_EQ(width, 32);
    EXPECT_EQ(height, 18);

    ASSERT_TRUE(mpRenderer->RenderSceneFrame());
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(RenderEngine::ReadBackBuffer(&pixels, &width, &height));
    ASSERT_EQ(width, 32);
    ASSERT_EQ(height, 18);
    EXPECT_EQ(CountOther(pixels, 255, 0, 0), 0) << "the scene fills the new back buffer";
    EXPECT_EQ(mLog.Count("gpu:"), 0);
}

// An 8 x 8 target with four mips: mip 0 red with its two rightmost columns
// blue, the lower mips drawn by ComputeMipMaps in the same frame and kept.
struct MipFrame {
    RenderTargetKeep mHolder;
    bool mbRecorded = false;

    static void Record(RenderFrameViews* views, void* user) {
        auto* self = static_cast<MipFrame*>(user);
        LinearHeap* heap = views->GetHeap();
        auto* registry = heap->New<RenderTargetRegistry>(heap);
        RenderView* view = views->AddView(views->AddEmptyScene(), RenderViewParams());
        RenderTargetDesc desc;
        desc.mUsage = eRenderTargetUsage_RGBA8;
        desc.mWidth = desc.mHeight = 8;
        desc.mMipCount = 4;
        const int32_t id = registry->AddKeptTransientTarget(&self->mHolder, desc);
        RenderPassParams clear;
        clear.mTargets.SetColor(id, 0);
        clear.mbClearColor = clear.mbOwnClearValues = 1;
        clear.mClearColor[0] = clear.mClearColor[3] = 1.0f;
        RenderPass* red = view->AddPass(clear, registry);
        RenderPassParams right;
        right.mTargets.SetColor(id, 0);
        right.mbOwnViewport = 1;
        right.mViewport = GFXNormalizedViewport{0.25f, 1.0f, 0.75f, 0.0f, 0.0f, 1.0f};
        RenderPass* blue = view->AddPass(right, registry);
        RenderUtilityDrawParams p;
        p.mColor = Color{0, 0, 1, 1};
        p.SetBlendMode(0);
        self->mbRecorded = red && blue && RenderUtility::DrawTexturedQuad(blue, p, false, false) &&
                           RenderUtility::ComputeMipMaps(view, registry, {id, false}, 0);
        views->Finish(registry);
    }
};

// A pass clearing one mip of one slice of the target to the colour.
RenderPass* ClearSurface(RenderView* view, RenderTargetRegistry* registry, int32_t id, int32_t mip, int32_t slice,
                         const Color& colour) {
    RenderPassParams clear;
    clear.mTargets.SetColor(id, 0, mip, slice);
    clear.mbClearColor = clear.mbOwnClearValues = 1;
    clear.mClearColor[0] = colour.r;
    clear.mClearColor[1] = colour.g;
    clear.mClearColor[2] = colour.b;
    clear.mClearColor[3] = colour.a;
    return view->AddPass(clear, registry);
}

// An 8 x 8 array target of two slices and two mips: mip 0 of slice 1 red,
// mip 1 of slice 1 green and of slice 0 blue; GenerateArrayMips for slice 1
// inside the left half only.
struct ArrayMipFrame {
    RenderTargetKeep mHolder;
    bool mbRecorded = false;

    static void Record(RenderFrameViews* views, void* user) {
        auto* self = static_cast<ArrayMipFrame*>(user);
        LinearHeap* heap = views->GetHeap();
        auto* registry = heap->New<RenderTargetRegistry>(heap);
        RenderView* view = views->AddView(views->AddEmptyScene(), RenderViewParams());
        RenderTargetDesc desc;
        desc.mUsage = eRenderTargetUsage_RGBA8;
        desc.mWidth = desc.mHeight = 8;
        desc.mMipCount = 2;
        desc.mArraySize = 2;
        desc.mLayout = eTextureLayout_2DArray;
        const int32_t id = registry->AddKeptTransientTarget(&self->mHolder, desc);
        const float leftHalf[1][4] = {{0.0f, 0.0f, 0.5f, 1.0f}};
        self->mbRecorded = ClearSurface(view, registry, id, 0, 1, Color{1, 0, 0, 1}) &&
                           ClearSurface(view, registry, id, 1, 1, Color{0, 1, 0, 1}) &&
                           ClearSurface(view, registry, id, 1, 0, Color{0, 0, 1, 1}) &&
                           RenderUtility::GenerateArrayMips(view, registry, {id, false}, 1, leftHalf, 1, 0);
        views->Finish(registry);
    }
};

// Mip m of the texture (of one slice) as RGBA8 rows, read through a staging copy.
std::vector<uint8_t> ReadMip(K7Texture* texture, int32_t mip, int32_t size, int32_t slice = 0) {
    std::vector<uint8_t> out;
    gpu::Texture* copy = texture->CreateReadBackCopy();
    if (!copy) return out;
    K7TextureBase::LockParams lp;
    lp.mbRead = true;
    lp.mMipIndex = mip;
    lp.mFaceIndex = slice;
    K7TextureBase::LockContext ctx;
    if (texture->DescribeSurface(&ctx, lp) && texture->MapReadBack(copy, &ctx)) {
        for (int32_t y = 0; y < size; ++y) {
            const auto* row = static_cast<const uint8_t*>(ctx.mpData) + size_t(y) * ctx.mRowPitch;
            out.insert(out.end(), row, row + size_t(size) * 4);
        }
        texture->UnmapReadBack(copy, &ctx);
    }
    copy->Release();
    return out;
}

// The HDR target cleared green, copied by the chain's FX_Copy entry into the
// TAA output (a direct write), and that presented through the same entry with
// its input overridden: the back buffer shows the green the copies carried.
struct PostCopyFrame {
    bool mbRecorded = false;

    static void Record(RenderFrameViews* views, void* user) {
        auto* self = static_cast<PostCopyFrame*>(user);
        LinearHeap* heap = views->GetHeap();
        auto* registry = heap->New<RenderTargetRegistry>(heap);
        RenderView* view = views->AddView(views->AddEmptyScene(), RenderViewParams());
        RenderPassParams clear;
        clear.mTargets.SetColor(eRenderTargetID_BackBufferHDR, 0);
        clear.mbClearColor = clear.mbOwnClearValues = 1;
        clear.mClearColor[1] = clear.mClearColor[3] = 1.0f;
        PostEffectParams present;
        present.mInputOverrides[0] = eRenderTargetID_BackBufferHDR_TAAOutput;
        present.mbFinalOutput = true;
        self->mbRecorded = view->AddPass(clear, registry) &&
                           PostEffectChain::Render(view, registry, 24, PostEffectParams()) &&
                           PostEffectChain::Render(view, registry, 22, present);
        views->Finish(registry);
    }
};

TEST_F(ScenePipelineEndToEnd, ThePostEffectChainsCopiesCarryTheSceneTargetToTheBackBuffer) {
    PostCopyFrame frame;
    RenderEngine::SetFrameRecorder(&PostCopyFrame::Record, &frame);
    ASSERT_TRUE(mpRenderer->RenderSceneFrame());
    RenderEngine::SetFrameRecorder(nullptr, nullptr);
    ASSERT_TRUE(frame.mbRecorded);
    std::vector<uint8_t> pixels;
    int32_t width = 0, height = 0;
    ASSERT_TRUE(RenderEngine::ReadBackBuffer(&pixels, &width, &height));
    EXPECT_EQ(CountOther(pixels, 0, 255, 0), 0);
    EXPECT_EQ(mLog.Count("gpu:"), 0);
}

TEST_F(ScenePipelineEndToEnd, ComputeMipMapsGivesEachMipTheAveragesOfTheOneAbove) {
    MipFrame frame;
    RenderEngine::SetFrameRecorder(&MipFrame::Record, &frame);
    ASSERT_TRUE(mpRenderer->RenderSceneFrame());
    ASSERT_TRUE(frame.mbRecorded);
    // The holder takes the texture when the frame's slot comes back: a few plain frames later.
    RenderEngine::SetFrameRecorder(nullptr, nullptr);
    for (int32_t i = 0; i < 6 && !frame.mHolder.GetTexture(); ++i)
        ASSERT_TRUE(mpRenderer->RenderSceneFrame());
    K7Texture* texture = frame.mHolder.GetTexture();
    ASSERT_NE(texture, nullptr);
    // Each row is the same: the red share of each column, per mip (blue is the rest).
    struct Level {
        int32_t mSize;
        std::vector<float> mRed;
    } const levels[] = {
        {8, {1, 1, 1, 1, 1, 1, 0, 0}},
        {4, {1, 1, 1, 0}},
        {2, {1, 0.5f}},
        {1, {0.75f}},
    };
    mpRenderer->AcquireDevice();
    for (int32_t mip = 0; mip < 4; ++mip) {
        SCOPED_TRACE("mip " + std::to_string(mip));
        const Level& level = levels[mip];
        const std::vector<uint8_t> texels = ReadMip(texture, mip, level.mSize);
        ASSERT_EQ(texels.size(), size_t(level.mSize * level.mSize * 4));
        for (int32_t y = 0; y < level.mSize; ++y)
            for (int32_t x = 0; x < level.mSize; ++x) {
                const uint8_t* t = &texels[size_t(y * level.mSize + x) * 4];
                const int red = int(level.mRed[size_t(x)] * 255.0f + 0.5f);
                EXPECT_TRUE(rendertest::Near(rendertest::Rgba8{t[0], t[1], t[2], t[3]}, red, 0, 255 - red, 255))
                    << x << "," << y << ": " << int(t[0]) << " " << int(t[1]) << " " << int(t[2]) << " " << int(t[3]);
            }
    }
    RenderThread::ReleaseDevice();
    EXPECT_EQ(mLog.Count("gpu:"), 0);
}

TEST_F(ScenePipelineEndToEnd, GenerateArrayMipsLeavesTexelsOutsideItsRectanglesAndSlice) {
    ArrayMipFrame frame;
    RenderEngine::SetFrameRecorder(&ArrayMipFrame::Record, &frame);
    ASSERT_TRUE(mpRenderer->RenderSceneFrame());
    ASSERT_TRUE(frame.mbRecorded);
    RenderEngine::SetFrameRecorder(nullptr, nullptr);
    for (int32_t i = 0; i < 6 && !frame.mHolder.GetTexture(); ++i)
        ASSERT_TRUE(mpRenderer->RenderSceneFrame());
    K7Texture* texture = frame.mHolder.GetTexture();
    ASSERT_NE(texture, nullptr);
    mpRenderer->AcquireDevice();
    // Mip 1 (4 x 4): slice 1 red from mip 0 in the two left columns, its
    // green clear kept on the right; slice 0 keeps its blue clear.
    struct Expected {
        int32_t mSlice;
        int32_t mColumn;
        int r, g, b;
    } const cases[] = {{1, 0, 255, 0, 0}, {1, 1, 255, 0, 0}, {1, 2, 0, 255, 0}, {1, 3, 0, 255, 0},
                       {0, 0, 0, 0, 255}, {0, 3, 0, 0, 255}};
    for (const Expected& c : cases) {
        SCOPED_TRACE("slice " + std::to_string(c.mSlice) + " column " + std::to_string(c.mColumn));
        const std::vector<uint8_t> texels = ReadMip(texture, 1, 4, c.mSlice);
        ASSERT_EQ(texels.size(), 64u);
        for (int32_t y = 0; y < 4; ++y) {
            const uint8_t* t = &texels[size_t(y * 4 + c.mColumn) * 4];
            EXPECT_TRUE(rendertest::Near(rendertest::Rgba8{t[0], t[1], t[2], t[3]}, c.r, c.g, c.b, 255))
                << "row " << y << ": " << int(t[0]) << " " << int(t[1]) << " " << int(t[2]) << " " << int(t[3]);
        }
    }
    RenderThread::ReleaseDevice();
    EXPECT_EQ(mLog.Count("gpu:"), 0);
}

}  // namespace scenepipelineendtoend_test
