/*
 * Draws a fixed sample frame through the render utility's quad, billboard, string and sphere
 * calls, and works out on the CPU which pixels that frame should leave. Prepare fills the shared
 * gResources and has to succeed before a frame shows more than its clear; Release empties them
 * again. Record adds an empty scene, lets RecordViews fill one view with a pass per drawing, and
 * finishes the frame. GetExpectedPixels repeats the same positions and sizes as plain arithmetic,
 * so a change to a drawing in RecordViews needs the matching change there.
 */
#include "gameengine/render/engine/renderutilitysample.h"

#include <cmath>
#include <cstring>

#include "gameengine/core/math/matrix4.h"
#include "gameengine/render/gfx/dx11/gfxplatformcontext_dx11.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/base/renderlog.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/render/text/font.h"
#include "gameengine/render/text/utilitytext.h"
#include "gameengine/scene/world/cameras/camera.h"

namespace RenderUtilitySample {

namespace {

// mbPrepared turns true only once the texture, font and camera all exist, so RecordViews tests it
// rather than the single pointers.
struct Resources {
    Camera* mpCamera = nullptr;
    K7Texture* mpTexture = nullptr;
    Font* mpFont = nullptr;
    bool mbPrepared = false;
};
Resources gResources;

constexpr float kBillboardSize[2] = {16, 12};
constexpr float kSphereRadius = 0.25f;  // of clip space

RenderPassParams BackBufferPass(int32_t id = 21) {
    RenderPassParams p;
    p.mbBackBuffer = 1;
    p.mPassId = id;
    return p;
}

}  // namespace

K7Texture* MakeQuadTexture() {
    auto* t = new K7Texture();
    K7Texture::CreateParams p;
    p.mFormat = eSurface_RGBA8;
    p.mWidth = 2;
    p.mHeight = 1;
    p.mMipCount = 1;
    K7TextureBase::LockParams lp;
    lp.mbWrite = true;
    K7TextureBase::LockContext lock;
    // The lock is tried only after Create has succeeded; whichever of the two fails, the texture
    // is destroyed and the caller gets null.
    if (!t->Create(p) || !t->LockSurface(&lock, lp)) {
        K7RenderResource::Destroy(t);
        return nullptr;
    }
    // One row of two RGBA texels: with no second row, the copy needs no row pitch.
    const uint8_t texels[8] = {0, 255, 0, 255, 255, 0, 0, 255};
    std::memcpy(lock.mpData, texels, sizeof texels);
    t->UnlockSurface(&lock);
    // Without filtering the change from green to red stays a hard edge at half the width, which is
    // what the px < W / 2 test of GetExpectedPixels counts on.
    K7SamplerStateBlock::SetField(t->mSamplerState, eSamplerState_Filtered, 0);
    return t;
}

bool Prepare() {
    Resources& r = gResources;
    if (r.mbPrepared) return true;
    K7EffectCache* cache = K7EffectCache::Get();
    // SceneSimple, SceneSimple_Texture and SceneText, plain and with a clip plane.
    for (int32_t effect : {8, 9, 60})
        for (K7EffectDynamicFeatures features : {0u, 0x2000u}) {
            K7EffectCacheProgram* p =
                cache ? cache->GetProgram(nullptr, 0, effect, K7EffectStaticFeatures{}, features, -1, "")
                      : nullptr;
            // A missing cache leaves p null, so the first test ends the chain before cache is
            // used. Each program is waited for before the next is requested, and the first that is
            // not in the created state ends Prepare before the texture, font or camera is made.
            if (!p || cache->WaitForProgram(p) != 0 || p->mState != eProgramState_Created) {
                RenderLog("render: utility sample: no program of effect %d (are the engine shaders mounted?)",
                          effect);
                return false;
            }
        }
    r.mpTexture = MakeQuadTexture();
    if (!r.mpTexture) return false;
    r.mpFont = MakeSquareFont();
    if (!r.mpFont) return false;
    r.mpCamera = new Camera();
    Matrix4 identity;
    // With an identity projection the sphere's world position (-0.5, -0.5, 0.5) serves as its clip
    // position, as GetExpectedPixels assumes.
    r.mpCamera->SetProjectionMatrix(identity);
    r.mbPrepared = true;
    return true;
}

void Release() {
    Resources& r = gResources;
    K7RenderResource::DestroyAndClear(r.mpTexture);
    K7RenderResource::DestroyAndClear(r.mpFont);
    delete r.mpCamera;
    r.mpCamera = nullptr;
    r.mbPrepared = false;
}

Font* MakeSquareFont() {
    auto* font = new Font;
    font->mName = "square.font";
    font->mHeight = 12.0f;
    font->mBase = 10.0f;
    font->mBasePointSize = 12.0f;
    // Only printable ASCII gets a glyph of this size; the other entries keep the defaults of a new
    // Font.
    for (uint32_t c = ' '; c <= '~'; ++c) {
        Font::GlyphInfo& g = font->mGlyphInfo[c];
        g.mGlyph = {0.0f, 1.0f, 0.0f, 1.0f};
        g.mWidth = g.mHeight = 8.0f;
        // Two pixels wider than the glyph. In "a b" the letter a and the space advance 10 each, so
        // b starts 20 pixels after a, the offset GetExpectedPixels tests.
        g.mXAdvance = 10.0f;
    }
    // The page belongs to the font's own list, so a failure destroys the font and not the page
    // separately.
    K7Texture* page = font->mTexturePages.AddDefault();
    if (!page || !page->CreateSolidColor(Color{1, 1, 1, 1}, eTextureLayout_2D)) {
        K7RenderResource::Destroy(font);
        return nullptr;
    }
    return font;
}

Font* GetFont() { return gResources.mpFont; }
Camera* GetCamera() { return gResources.mpCamera; }

void RecordViews(RenderFrameViews* views, RenderSceneData* scene) {
    Resources& r = gResources;
    if (!views || !scene) return;
    RenderViewParams params;
    params.mpCamera = r.mpCamera;
    RenderView* view = views->AddView(scene, params);
    if (!view) return;
    view->SetName("Utility Sample");
    RenderPassParams clear = BackBufferPass();
    clear.mbClearColor = clear.mbClearDepth = clear.mbClearStencil = 1;
    clear.mbOwnClearValues = 1;
    // Blue and alpha are set to 1. The textured quad covers the whole screen afterwards, so blue
    // left in a prepared frame shows that the quad was not drawn.
    clear.mClearColor[2] = clear.mClearColor[3] = 1.0f;
    view->AddPass(clear, nullptr);
    if (!r.mbPrepared) return;
    int32_t width = 0, height = 0;
    GFXPlatformContext_DX11::GetBackBufferSize(&width, &height);

    RenderUtilityDrawParams quad;
    quad.mpTexture = r.mpTexture;
    // Every drawing gets a pass of its own because a view runs its passes one after another, while
    // the draws inside one pass are reordered by sort key.
    RenderUtility::DrawTexturedQuad(view->AddPass(BackBufferPass(), nullptr), quad, false, false);

    RenderUtilityDrawParams bill;
    bill.mColor = Color{1, 1, 0, 1};
    bill.mViewportWidth = width;
    bill.mViewportHeight = height;
    RenderUtility::DrawBillboard(view->AddPass(BackBufferPass(), nullptr), bill, Vector2(0.25f, 0.25f),
                                 Vector2(kBillboardSize[0], kBillboardSize[1]), 0.0f);

    RenderUtilityDrawParams text;
    text.mpFont = r.mpFont;
    text.mColor = Color{1, 0, 1, 1};
    text.mViewportWidth = width;
    text.mViewportHeight = height;
    RenderUtility::DrawString(view->AddPass(BackBufferPass(), nullptr), text, Vector2(0.5f, 0.75f), "a b", 3);

    // DrawSphereUniform is given the view and not a pass, so the pass of id 11 is added beforehand
    // and mPassIndex carries the same number.
    view->AddPass(BackBufferPass(11), nullptr);
    RenderUtilityPrimitiveParams sphere;
    sphere.mPassIndex = 11;
    sphere.mColor = Color{0, 1, 1, 1};
    sphere.mpCamera = r.mpCamera;
    // With depth test and writing off, the sphere covers the earlier drawings whatever the depth
    // buffer holds.
    K7RenderStateBlock::SetField(sphere.mRenderState, eRenderState_DepthTest, 0);
    K7RenderStateBlock::SetField(sphere.mRenderState, eRenderState_DepthWrite, 0);
    MatrixTranslation(sphere.mWorld, Vector3(-0.5f, -0.5f, 0.5f));
    RenderUtility::DrawSphereUniform(view, sphere, 0, kSphereRadius);
}

void Record(RenderFrameViews* views, void*) {
    if (!views) return;
    // When no scene can be added, RecordViews returns at once and the frame is still finished,
    // empty.
    RecordViews(views, views->AddEmptyScene());
    views->Finish();
}

void GetExpectedPixels(int32_t width, int32_t height, std::vector<uint8_t>* rgba,
                       std::vector<uint8_t>* compared) {
    // A negative size counts as 0 and leaves both arrays empty. Either array pointer may be null.
    const size_t n = size_t(width > 0 ? width : 0) * size_t(height > 0 ? height : 0);
    if (rgba) rgba->assign(n * 4, 0);
    if (compared) compared->assign(n, 1);
    if (!rgba || n == 0) return;
    const double W = width, H = height;
    // The drawings are tested in the reverse of the order they are recorded, sphere first and quad
    // last, so the first hit is the topmost one.
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* out = rgba->data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
            auto set = [out](uint8_t r, uint8_t g, uint8_t b) {
                out[0] = r;
                out[1] = g;
                out[2] = b;
                out[3] = 255;
            };
            const double px = x + 0.5, py = y + 0.5;
            // The sphere: clip centre (-0.5, -0.5), radius a quarter of clip space.
            const double dx = (px - 0.25 * W) / (W * kSphereRadius / 2.0);
            // Clip y points up and pixel rows run down, so clip -0.5 is three quarters of the
            // height. On a 64 x 64 target the centre is (16, 48) and the radius 64 * 0.25 / 2 = 8
            // pixels.
            const double dy = (py - 0.75 * H) / (H * kSphereRadius / 2.0);
            const double radius = std::sqrt(dx * dx + dy * dy);
            // One and a half pixels, expressed in radii of the shorter axis. With a radius of 8
            // pixels it is 0.1875, so pixels 6.5 to 9.5 from the centre get the sphere's colour
            // but are marked as not compared.
            const double edge = 1.5 / std::min(W * kSphereRadius / 2.0, H * kSphereRadius / 2.0);
            if (radius < 1.0 - edge) {
                set(0, 255, 255);
                continue;
            }
            if (radius < 1.0 + edge) {
                set(0, 255, 255);
                if (compared) (*compared)[size_t(y) * size_t(width) + size_t(x)] = 0;
                continue;
            }
            // "a b" at (W / 2, 3 H / 4): glyphs 8 x 8, the second 20 pixels on.
            const double tx = px - 0.5 * W, ty = py - 0.75 * H;
            if (ty >= 0 && ty < 8 && ((tx >= 0 && tx < 8) || (tx >= 20 && tx < 28))) {
                set(255, 0, 255);
                continue;
            }
            // The billboard's position is its top left corner: on a 64 x 48 target it covers
            // columns 16 to 31 and rows 12 to 23.
            const double bx = px - 0.25 * W, by = py - 0.25 * H;
            if (bx >= 0 && bx < kBillboardSize[0] && by >= 0 && by < kBillboardSize[1]) {
                set(255, 255, 0);
                continue;
            }
            if (px < 0.5 * W)
                set(0, 255, 0);
            else
                set(255, 0, 0);
        }
}

}  // namespace RenderUtilitySample
