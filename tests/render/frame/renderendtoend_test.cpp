// End to end, headless: the back end boots from the display preferences,
// clears the back buffer to the background colour, draws a textured triangle
// into a render target, draws that target onto the back buffer, presents,
// resizes and draws again; the pixels read back are the expected ones.
#include <gtest/gtest.h>

#include <cstring>

#include "gameengine/core/math/color.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/gfx/dx11/gfxplatformcontext_dx11.h"
#include "gameengine/render/gfx/gfxplatform.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/renderdevice.h"
#include "render/rendertest.h"

namespace renderendtoend_test {

using namespace rendertest;

const Rgba8 kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kWhite{255, 255, 255, 255};

class EndToEnd : public BackendTest {};

// Pixel (fx, fy) of the surface, as fractions of its size.
Rgba8 At(const std::vector<Rgba8>& px, int32_t w, int32_t h, float fx, float fy) {
    // Both products are truncated, so a 64 x 48 surface read at (0.9, 0.1) gives column 57, row 4
    // and index 4 * 64 + 57 = 313. Fractions must stay below 1, as 1 would index past the row or
    // the vector.
    return px[size_t(int32_t(fy * float(h))) * size_t(w) + size_t(int32_t(fx * float(w)))];
}

TEST_F(EndToEnd, ClearDrawIntoATargetDrawItOnTheBackBufferPresentResize) {
    // Booted again with a background colour in the preferences; their callbacks, added once, apply it.
    GFXPlatformContext_DX11::DestroyContext();
    mpPrefs->Get()->SetKeyValue(Symbol("Background Color"), Color{0.2f, 0.4f, 0.6f, 1.0f});
    ASSERT_TRUE(GFXPlatformContext_DX11::Initialize(nullptr));
    ASSERT_TRUE(GFXPlatform::Initialize());
    const Color background = RenderDevice::GetBackgroundColor();
    // The preference holds a display value and the device a linear one: 0.2 to the power 2.2 is
    // about 0.0290.
    EXPECT_NEAR(background.r, 0.0290f, 1e-3);

    // A 2 x 2 source texture: red, green over blue, white.
    K7Texture source;
    K7Texture::CreateParams p;
    p.mFormat = eSurface_RGBA8;
    p.mWidth = p.mHeight = 2;
    p.mMipCount = 1;
    ASSERT_TRUE(source.Create(p));
    K7TextureBase::LockParams lp;
    lp.mbWrite = true;
    K7TextureBase::LockContext lock;
    ASSERT_TRUE(source.LockSurface(&lock, lp));
    const Rgba8 texels[4] = {kRed, kGreen, kBlue, kWhite};
    // Copied row by row because the pitch of the locked surface may be larger than the 8 bytes of
    // two RGBA8 texels.
    for (int y = 0; y < 2; ++y)
        std::memcpy(static_cast<uint8_t*>(lock.mpData) + y * lock.mRowPitch, &texels[y * 2], 8);
    source.UnlockSurface(&lock);
    K7Texture target;
    ASSERT_TRUE(target.CreateRenderTarget(16, 16, eSurface_RGBA8, false));

    // The v coordinate is flipped: clip position (-1, 1), the top left, gets uv (0, 0), so the
    // first texel row lands at the top.
    GFXPlatformShader_DX11* vs = MakeShader(0, {}, R"(
layout(location = QV_IN_POSITION(0)) in vec2 pos;
layout(location = 0) out vec2 uv;
void main() {
    uv = vec2(pos.x * 0.5 + 0.5, 0.5 - pos.y * 0.5);
    gl_Position = vec4(pos, 0.0, 1.0);
}
)",
                                            1);
    // The 30 here is the number both SetShaderResources calls pass below; they have to agree for
    // the image to reach the sampler.
    GFXPlatformShader_DX11* ps = MakeShader(1, {{30, 0, 0, 0}}, R"(
layout(binding = QV_SRV(0)) uniform sampler2D image;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 outColor;
void main() { outColor = texture(image, uv); }
)",
                                            0, "#qvsampler 0 0\n");
    GFXPlatformProgram_DX11* program = MakeProgram(vs, ps);
    // The first triangle's long edge passes through (1, 1), so it covers the whole target. The
    // second one's runs from the top left to the bottom right corner and leaves the upper-right
    // half untouched. Each is three vertices of two floats, 24 bytes at a stride of 8.
    const float cover[] = {-1, -1, 3, -1, -1, 3}, corner[] = {-1, -1, 1, -1, -1, 1};
    GFXPlatformVertexState_DX11* full =
        MakePositionState(vs, MakeBuffer(eGFXPlatformBuffer_Vertex, 0, 0, 8, cover, 24));
    GFXPlatformVertexState_DX11* half =
        MakePositionState(vs, MakeBuffer(eGFXPlatformBuffer_Vertex, 0, 0, 8, corner, 24));
    const K7SamplerStateBlock point{0};  // clamped, unfiltered

    // A failed ASSERT inside this lambda leaves only the lambda; the test body carries on with the
    // check that follows.
    auto frame = [&]() {
        GFXPlatformContext_DX11* ctx = Context();
        GFXPlatform::BeginFrame();
        ASSERT_TRUE(ctx->BeginRendering());
        GFXClearParams clear;
        clear.mbClearColor = clear.mbClearDepth = clear.mbClearStencil = true;
        const Color c = RenderDevice::GetBackgroundColor();
        clear.mColor[0] = c.r;
        clear.mColor[1] = c.g;
        clear.mColor[2] = c.b;
        clear.mColor[3] = 1;
        ctx->BindBackBuffer(clear);
        // The triangle into the target, then the target onto the back buffer's lower-left half.
        GFXClearParams black;
        black.mbClearColor = true;
        ctx->PushRenderTargets(RenderTargetSetDesc(&target), black);
        ctx->SetProgram(program);
        ctx->SetShaderResources(30, &source, point, ResourceViewDesc{});
        ctx->Draw(TriangleDraw(full, 3));
        // The target has to be unbound as an output before the next draw samples it, and that draw
        // must go to the back buffer again.
        ctx->PopRenderTargets();
        ctx->SetProgram(program);
        ctx->SetShaderResources(30, &target, point, ResourceViewDesc{});
        ctx->Draw(TriangleDraw(half, 3));
        ctx->EndRendering();
        GFXPlatform::EndFrame();
        GFXPlatformContext_DX11::Present();
    };
    // The second triangle covers the points where fx < fy, and its uv there equals (fx, fy). So
    // (0.1, 0.4) is red, (0.1, 0.9) blue and (0.6, 0.9) white, while (0.6, 0.3) lies outside and
    // keeps the background, 0.2 * 255 = 51 in red. Green would need fx > 0.5 and fy < 0.5, which
    // the triangle never reaches, so it is checked in the target alone.
    auto check = [&](int32_t w, int32_t h) {
        const std::vector<Rgba8> px = ReadRgba8(GFXPlatformContext_DX11::GetBackBufferTexture());
        // Guards the indexing in At, which does no bounds check.
        ASSERT_EQ(px.size(), size_t(w) * size_t(h));
        EXPECT_TRUE(Near(At(px, w, h, 0.9f, 0.1f), 51, 102, 153, 255, 3))
            << Describe(At(px, w, h, 0.9f, 0.1f));
        EXPECT_TRUE(Near(At(px, w, h, 0.1f, 0.4f), 255, 0, 0, 255)) << Describe(At(px, w, h, 0.1f, 0.4f));
        EXPECT_TRUE(Near(At(px, w, h, 0.1f, 0.9f), 0, 0, 255, 255)) << Describe(At(px, w, h, 0.1f, 0.9f));
        EXPECT_TRUE(Near(At(px, w, h, 0.6f, 0.9f), 255, 255, 255, 255)) << Describe(At(px, w, h, 0.6f, 0.9f));
        EXPECT_TRUE(Near(At(px, w, h, 0.2f, 0.3f), 255, 0, 0, 255)) << Describe(At(px, w, h, 0.2f, 0.3f));
        EXPECT_TRUE(Near(At(px, w, h, 0.6f, 0.3f), 51, 102, 153, 255, 3))
            << Describe(At(px, w, h, 0.6f, 0.3f));
        const std::vector<Rgba8> rt = ReadRgba8(&target);
        EXPECT_TRUE(Near(rt[2], 255, 0, 0, 255));
        EXPECT_TRUE(Near(rt[15 * 16 + 15], 255, 255, 255, 255));
        // Index 15 is the last pixel of the 16-wide top row, the green quadrant.
        EXPECT_TRUE(Near(rt[15], 0, 255, 0, 255));
    };
    frame();
    check(64, 48);
    EXPECT_EQ(GFXPlatform::GetFrameNumber(), 1u);

    // The context is initialized again without being destroyed, so the second frame draws with the
    // textures, program and vertex states made before the resize. The sample points are fractions,
    // so the same check serves the new size.
    mpPrefs->Get()->SetKeyValue(Symbol("Window Size"), Vector2(32, 24));
    ASSERT_TRUE(GFXPlatformContext_DX11::Initialize(nullptr));
    int32_t w = 0, h = 0;
    RenderDevice::GetBackBufferSize(w, h);
    ASSERT_EQ(w, 32);
    ASSERT_EQ(h, 24);
    frame();
    check(32, 24);
    GFXPlatform::WaitForFrame(1);
    EXPECT_TRUE(GFXPlatform::IsFrameComplete(1, false));
    source.ReleaseResources();
    target.ReleaseResources();
    // The background colour is static state of the device, so it is put back for the tests that
    // run after this one.
    RenderDevice::SetBackgroundColor(Color{});
}

}  // namespace renderendtoend_test
