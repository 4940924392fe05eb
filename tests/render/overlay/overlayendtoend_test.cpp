// Overlays end to end on the headless GL device, through the render area's
// start-up and the render thread's overlay pass: an overlay shown without a
// fade (the saving indicator's way) is in the very next frame, its text
// drawn over the scene and its background not; hidden, it is gone the frame
// after. The game's pointer, drawn in a view over the overlays, lies over an
// overlay's text where both are; in a plain view the text lies over it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/jobtest.h"
#include "gameengine/app/shell/input/cursor.h"
#include "gameengine/app/services/engineservices.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/render/overlay/k7overlaydata.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/overlay/overlaysystem.h"
#include "gameengine/render/engine/renderengine.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/gfx/renderthread.h"
#include "gameengine/render/draw/renderutility.h"
#include "gameengine/render/engine/renderutilitysample.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/render/text/font.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "render/rendertest.h"

namespace overlayendtoend_test {

constexpr int32_t kWidth = 160, kHeight = 120;

// The scene: the back buffer cleared to dark blue.
void AddClear(RenderFrameViews* views) {
    RenderView* view = views->AddView(views->AddEmptyScene(), RenderViewParams());
    RenderPassParams clear;
    clear.mbBackBuffer = 1;
    clear.mbClearColor = clear.mbClearDepth = clear.mbClearStencil = 1;
    clear.mbOwnClearValues = 1;
    clear.mClearColor[2] = 0.5f;
    clear.mClearColor[3] = 1.0f;
    if (view) view->AddPass(clear, nullptr);
}

void RecordClear(RenderFrameViews* views, void*) {
    AddClear(views);
    views->Finish();
}

// The scene's clear, and a view that draws the cursors into its Main_Alpha
// pass: over the overlays or not.
void RecordClearAndCursors(RenderFrameViews* views, void* user) {
    AddClear(views);
    RenderViewParams params;
    params.mbOverOverlays = *static_cast<const bool*>(user) ? 1 : 0;
    RenderView* view = views->AddView(views->AddEmptyScene(), params);
    RenderPassParams pass;
    pass.mbBackBuffer = 1;
    pass.mPassId = 10;
    if (view && view->AddPass(pass, nullptr)) RenderUtility::DrawCursors(view);
    views->Finish();
}

// A red 2 x 2 texture.
K7Texture* RedTexture() {
    auto* t = new K7Texture();
    K7Texture::CreateParams p;
    p.mFormat = eSurface_RGBA8;
    p.mWidth = p.mHeight = 2;
    p.mMipCount = 1;
    K7TextureBase::LockParams lp;
    lp.mbWrite = true;
    K7TextureBase::LockContext lock;
    if (!t->Create(p) || !t->LockSurface(&lock, lp)) {
        K7RenderResource::Destroy(t);
        return nullptr;
    }
    for (int32_t y = 0; y < 2; ++y) {
        const uint8_t red[8] = {255, 0, 0, 255, 255, 0, 0, 255};
        std::memcpy(static_cast<uint8_t*>(lock.mpData) + size_t(y) * lock.mRowPitch, red, sizeof red);
    }
    t->UnlockSurface(&lock);
    return t;
}

class OverlayEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mScheduler.ok);
        mpRenderer = rendertest::OpenSceneRenderer(QV_ENGINE_SHADER_PACKAGE, &mpShaders);
        ASSERT_NE(mpRenderer, nullptr) << ::testing::PrintToString(mLog.Lines());
        mpRenderer->AcquireDevice();
        mbReady = RenderUtility::Initialize() && RenderUtilitySample::Prepare();
        // The overlay: a background and the word "Saving" in the square font.
        Font* font = RenderUtilitySample::MakeSquareFont();
        K7Texture* background = RedTexture();
        mbReady = mbReady && font && background;
        HandleBase h;
        ObjCacheMgr::AddCachedObject(h, ResourceAddress("square.font"), font,
                                     GetMetaClassDescription<Font>());
        mhFont = Handle<Font>(h);
        ObjCacheMgr::AddCachedObject(h, ResourceAddress("red.d3dtx"), background,
                                     GetMetaClassDescription<K7Texture>());
        mhBackground = Handle<K7Texture>(h);
        auto* data = new K7OverlayData();
        data->mParams.mhBackgroundTexture = mhBackground;
        K7OverlayObjectData_Text text;
        text.mName = Symbol("saving");
        text.mParams.mhFont = mhFont;
        text.mParams.mText = "Saving";
        text.mParams.mInitialPosition = Vector2(0.25f, 0.25f);
        data->mTextObjects.PushBack(text);
        ObjCacheMgr::AddCachedObject(h, ResourceAddress("saving.overlay"), data,
                                     GetMetaClassDescription<K7OverlayData>());
        mhOverlay = Handle<K7OverlayData>(h);
        RenderThread::ReleaseDevice();
        OverlaySystem::Initialize();
        RenderEngine::SetFrameRecorder(&RecordClear, nullptr);
    }
    void TearDown() override {
        OverlaySystem::Shutdown();
        if (mpRenderer) {
            mpRenderer->AcquireDevice();
            // Unlocked now, they leave the cache with the device held.
            gRenderStamp.fetch_add(1, std::memory_order_relaxed);
            for (HandleBase* h : std::initializer_list<HandleBase*>{&mhOverlay, &mhFont, &mhBackground}) {
                if (HandleObjectInfo* info = h->GetObjectInfo()) info->Unload();
                h->Clear();
            }
            RenderUtilitySample::Release();
            RenderThread::ReleaseDevice();
        }
        rendertest::CloseSceneRenderer(mpRenderer, &mpShaders);
    }

    // One frame rendered and read back: the pixels near white, and near red.
    void Frame(int32_t* white, int32_t* red) {
        ASSERT_TRUE(mpRenderer->RenderSceneFrame());
        std::vector<uint8_t> pixels;
        int32_t width = 0, height = 0;
        ASSERT_TRUE(RenderEngine::ReadBackBuffer(&pixels, &width, &height));
        ASSERT_EQ(width, kWidth);
        *white = *red = 0;
        for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
            *white += pixels[i] > 200 && pixels[i + 1] > 200 && pixels[i + 2] > 200;
            *red += pixels[i] > 200 && pixels[i + 1] < 50 && pixels[i + 2] < 50;
        }
    }
    Handle<K7Texture> RedHandle() const { return mhBackground; }

    rendertest::DisplayPrefs mPrefs{true, float(kWidth), float(kHeight)};
    jobtest::ScopedScheduler mScheduler{2, 2};
    rendertest::RenderLogCapture mLog;
    Ptr<ResourceConcreteLocation> mpShaders;
    EngineRenderer* mpRenderer = nullptr;
    bool mbReady = false;
    Handle<Font> mhFont;
    Handle<K7Texture> mhBackground;
    Handle<K7OverlayData> mhOverlay;
};

TEST_F(OverlayEndToEnd, AnOverlayShownWithoutFadeIsInTheNextFrameWithoutItsBackground) {
    ASSERT_TRUE(mbReady) << ::testing::PrintToString(mLog.Lines());
    int32_t white = 0, red = 0;
    Frame(&white, &red);
    EXPECT_EQ(white, 0) << "nothing shown yet";

    OverlaySystem::Show(mhOverlay, OverlaySystem::eMode_Show);
    Frame(&white, &red);
    // Six glyphs of 8 x 8 pixels.
    EXPECT_GE(white, 6 * 8 * 8 * 3 / 4) << "the text, at once";
    EXPECT_EQ(red, 0) << "no background without a fade";

    OverlaySystem::Show(mhOverlay, OverlaySystem::eMode_Hide);
    Frame(&white, &red);
    EXPECT_EQ(white, 0) << "hidden at once";
    EXPECT_EQ(mLog.Count("gpu:"), 0);
}

TEST_F(OverlayEndToEnd, ThePointerOverTheOverlaysLiesOverTheirTextWhereAPlainViewsDoesNot) {
    ASSERT_TRUE(mbReady) << ::testing::PrintToString(mLog.Lines());
    // A red square of 64 pixels from (36, 26): over the whole word, whose
    // six glyphs of 8 x 8 begin at (40, 30).
    Cursor* cursor = Cursor::Create();
    ASSERT_NE(cursor, nullptr);
    cursor->SetTexture(RedHandle());
    cursor->SetSize(64.0f);
    cursor->SetOffset(0.0f, 0.0f);
    cursor->SetHidden(false);
    cursor->SetDevicePosQuiet(36, 26);
    OverlaySystem::Show(mhOverlay, OverlaySystem::eMode_Show);
    const struct {
        bool mbOver;
        bool mbPointerOnTop;
    } cases[] = {{true, true}, {false, false}};
    for (const auto& c : cases) {
        bool over = c.mbOver;
        RenderEngine::SetFrameRecorder(&RecordClearAndCursors, &over);
        int32_t white = 0, red = 0;
        Frame(&white, &red);
        if (c.mbPointerOnTop) {
            EXPECT_EQ(white, 0) << "the pointer hides the text under it";
            EXPECT_GE(red, 64 * 64 * 3 / 4);
        } else {
            EXPECT_GE(white, 6 * 8 * 8 * 3 / 4) << "the text lies over a pointer drawn before the overlays";
            EXPECT_GE(red, 64 * 64 / 2);
        }
    }
    RenderEngine::SetFrameRecorder(&RecordClear, nullptr);
    OverlaySystem::Show(mhOverlay, OverlaySystem::eMode_Hide);
    Cursor::DestroyAll();
    EXPECT_EQ(mLog.Count("gpu:"), 0);
}

}  // namespace overlayendtoend_test
