// Device textures and their views: formats by the surface-format table, sRGB
// and linear views, depth and stencil planes, BC1, cube faces, the view
// caches, surface locks, buffer views, and bindings through the slot caches.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gameengine/core/base/memory.h"
#include "gameengine/render/gfx/dx11/dx11devicestate.h"
#include "gameengine/render/gfx/k7texture.h"
#include "platform/gpu/format.h"
#include "platform/gpu/nulldevice.h"
#include "render/rendertest.h"

namespace dx11texture_test {

using namespace rendertest;

// The target kind follows the usage: 1 for a render target, otherwise 0. The mip count is left at
// its default, which makes the full chain, so tests that want a single level set mMipCount
// themselves.
K7Texture::CreateParams Params(int32_t format, uint16_t w, uint16_t h, int32_t usage = eResourceUsage_Static,
                               int32_t layout = eTextureLayout_2D) {
    K7Texture::CreateParams p;
    p.mFormat = format;
    p.mWidth = w;
    p.mHeight = h;
    p.mResourceUsage = usage;
    p.mLayout = layout;
    p.mTargetKind = usage == eResourceUsage_RenderTarget ? 1 : 0;
    return p;
}

// Draws a full-screen triangle with `ps` (shader resources at parameters 30, 31) into `target`.
class TexturesGl : public BackendTest {
protected:
    // The three corners reach to 3, so one triangle covers the whole clip square and every pixel
    // of the target runs the pixel shader.
    void SetUp() override {
        BackendTest::SetUp();
        ASSERT_TRUE(mTarget.CreateRenderTarget(8, 8, eSurface_RGBA8, false));
        const float cover[] = {-1, -1, 3, -1, -1, 3};
        mpCover =
            MakePositionState(PositionShader(), MakeBuffer(eGFXPlatformBuffer_Vertex, 0, 0, 8, cover, 24));
    }
    void TearDown() override {
        mTarget.ReleaseResources();
        BackendTest::TearDown();
    }
    // Goes with the shared position shader; `directives` is extra text for the pixel shader, such
    // as the #qvsampler line of the BC1 test.
    GFXPlatformProgram_DX11* Program(const std::vector<StreamEntry>& entries, const std::string& glsl,
                                     const std::string& directives = "") {
        return MakeProgram(PositionShader(), MakeShader(1, entries, glsl, 0, directives));
    }
    // Despite the name it draws nothing: it binds and clears the target and sets the program.
    // Shader resources are set after it, because their parameters are looked up in the bound
    // program, and Draw() comes last.
    void DrawInto(K7Texture* target, GFXPlatformProgram_DX11* program) {
        GFXClearParams clear;
        clear.mbClearColor = true;
        Context()->SetRenderTargets(RenderTargetSetDesc(target), clear, true, false, true);
        Context()->SetProgram(program);
    }
    void Draw() { Context()->Draw(TriangleDraw(mpCover, 3)); }

    K7Texture mTarget;
    GFXPlatformVertexState_DX11* mpCover = nullptr;
};

// The resource is typeless, so one piece of memory can be viewed as sRGB or as linear. The last
// argument of the view getters asks for one or the other, and the texture's own gamma has a say in
// the answer.
TEST_F(TexturesGl, SRGBAndLinearTargetViews) {
    K7Texture t;
    K7Texture::CreateParams p = Params(eSurface_RGBA8, 4, 4, eResourceUsage_RenderTarget);
    p.mGamma = eSurfaceGamma_sRGB;
    p.mMipCount = 1;
    ASSERT_TRUE(t.Create(p));
    EXPECT_EQ(t.GetResource()->GetDesc().format, gpu::Format::R8G8B8A8_TYPELESS);
    EXPECT_TRUE(t.GetBindFlags() & gpu::BindFlag::RenderTarget);
    EXPECT_TRUE(t.GetBindFlags() & gpu::BindFlag::ShaderResource);
    gpu::RenderTargetView* srgb = t.GetRenderTargetView(0, 0, true);
    gpu::RenderTargetView* linear = t.GetRenderTargetView(0, 0, false);
    ASSERT_NE(srgb, nullptr);
    ASSERT_NE(linear, nullptr);
    EXPECT_EQ(srgb->GetDesc().format, gpu::Format::R8G8B8A8_UNORM_SRGB);
    EXPECT_EQ(linear->GetDesc().format, gpu::Format::R8G8B8A8_UNORM);
    // Half grey written through each: encoded once, or stored as given.
    const float half[4] = {0.5f, 0.5f, 0.5f, 1};
    // Through the sRGB view 0.5 is encoded to about 0.735, which is 188 of 255. Through the linear
    // view it is stored as 0.5 * 255, rounded to 128.
    GpuContext()->ClearRenderTargetView(srgb, half);
    EXPECT_NEAR(ReadRgba8(&t)[0].r, 188, 2);
    GpuContext()->ClearRenderTargetView(linear, half);
    EXPECT_NEAR(ReadRgba8(&t)[0].r, 128, 1);

    // A linear texture has one form only.
    K7Texture plain;
    ASSERT_TRUE(plain.CreateRenderTarget(4, 4, eSurface_RGBA8, false));
    // Asking a linear texture for sRGB is not an error; the request falls back to the linear
    // format.
    EXPECT_EQ(plain.GetRenderTargetView(0, 0, true)->GetDesc().format, gpu::Format::R8G8B8A8_UNORM);
    EXPECT_EQ(plain.GetShaderResourceView(ResourceViewDesc{}, true)->GetDesc().format,
              gpu::Format::R8G8B8A8_UNORM);
    // The flag in the description outweighs the `true` argument, even on an sRGB texture.
    ResourceViewDesc noSRGB;
    noSRGB.mFlags = ResourceViewDesc::eFlag_NoSRGB;
    EXPECT_EQ(t.GetShaderResourceView(noSRGB, true)->GetDesc().format, gpu::Format::R8G8B8A8_UNORM);
    EXPECT_EQ(t.GetShaderResourceView(ResourceViewDesc{}, true)->GetDesc().format,
              gpu::Format::R8G8B8A8_UNORM_SRGB);
    // A typed-format target takes the shader-view format for its resource.
    K7Texture typed;
    ASSERT_TRUE(typed.CreateRenderTarget(4, 4, eSurface_RGBA8, true));
    EXPECT_EQ(typed.GetResource()->GetDesc().format, gpu::Format::R8G8B8A8_UNORM);
    t.ReleaseResources();
    plain.ReleaseResources();
    typed.ReleaseResources();
}

// One depth texture carries two planes that are read through two views of the same resource: depth
// as a normalised number, stencil as an integer. eFlag_Alternate selects the second.
TEST_F(TexturesGl, DepthAndStencilPlanesReadBack) {
    K7Texture depth;
    ASSERT_TRUE(depth.CreateRenderTarget(8, 8, eSurface_DepthStencil32, false));
    EXPECT_EQ(depth.GetResource()->GetDesc().format, gpu::Format::R24G8_TYPELESS);
    EXPECT_EQ(depth.GetBindFlags(), uint32_t(gpu::BindFlag::DepthStencil | gpu::BindFlag::ShaderResource));
    // A depth texture has no colour target view, and asking for one gives null.
    EXPECT_EQ(depth.GetRenderTargetView(0, 0, false), nullptr);
    gpu::DepthStencilView* dsv = depth.GetDepthStencilView(0, 0);
    ASSERT_NE(dsv, nullptr);
    EXPECT_EQ(dsv->GetDesc().format, gpu::Format::D24_UNORM_S8_UINT);
    ResourceViewDesc stencil;
    stencil.mFlags = ResourceViewDesc::eFlag_Alternate;
    gpu::ShaderResourceView* depthView = depth.GetShaderResourceView(ResourceViewDesc{}, true);
    gpu::ShaderResourceView* stencilView = depth.GetShaderResourceView(stencil, true);
    ASSERT_NE(depthView, nullptr);
    ASSERT_NE(stencilView, nullptr);
    EXPECT_EQ(depthView->GetDesc().format, gpu::Format::R24_UNORM_X8_TYPELESS);
    EXPECT_EQ(stencilView->GetDesc().format, gpu::Format::X24_TYPELESS_G8_UINT);

    GpuContext()->ClearDepthStencilView(dsv, gpu::ClearFlag::Depth | gpu::ClearFlag::Stencil, 0.25f, 7);
    // The stencil view has an integer format, so its sampler is a usampler2D. Dividing by 255
    // makes the 8-bit target store the stencil value unchanged.
    GFXPlatformProgram_DX11* program = Program({{30, 0, 0}, {31, 0, 1}}, R"(
layout(binding = QV_SRV(0)) uniform sampler2D depthPlane;
layout(binding = QV_SRV(1)) uniform usampler2D stencilPlane;
layout(location = 0) out vec4 outColor;
void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    outColor = vec4(texelFetch(depthPlane, p, 0).r, float(texelFetch(stencilPlane, p, 0).r) / 255.0, 0.0, 1.0);
}
)");
    DrawInto(&mTarget, program);
    Context()->SetShaderResources(30, &depth, K7SamplerStateBlock::sDefault, ResourceViewDesc{});
    Context()->SetShaderResources(31, &depth, K7SamplerStateBlock::sDefault, stencil);
    Draw();
    const Rgba8 p = ReadRgba8(&mTarget)[3 * 8 + 3];
    // 0.25 * 255 is 63.75, stored as 64. The stencil value 7 travels as 7 / 255 and comes back as
    // 7.
    EXPECT_NEAR(p.r, 64, 1) << Describe(p);
    EXPECT_EQ(p.g, 7) << Describe(p);
    // Takes both views out of their slots before the texture that owns them gives them up.
    Context()->FlushBindings();
    depth.ReleaseResources();
}

TEST_F(TexturesGl, ABC1BlockUploadedThroughALock) {
    K7Texture bc1;
    ASSERT_TRUE(bc1.Create(Params(eSurface_DXT1, 4, 4)));
    // 4 x 4 is a single BC1 block, where the mip chain of this format ends.
    EXPECT_EQ(bc1.mNumMipLevels, 1u);
    EXPECT_EQ(bc1.GetResource()->GetDesc().format, gpu::Format::BC1_TYPELESS);
    K7TextureBase::LockParams lp;
    // A write lock on a texture the CPU cannot map: the lock hands out memory to fill, and
    // unlocking passes it to the device. Sizes in the context count blocks and not texels, so a 4
    // x 4 surface is 1 by 1.
    lp.mbWrite = true;
    K7TextureBase::LockContext ctx;
    ASSERT_TRUE(bc1.LockSurface(&ctx, lp));
    EXPECT_FALSE(ctx.mbMapped);
    EXPECT_EQ(ctx.mWidthInBlocks, 1);
    EXPECT_EQ(ctx.mHeightInBlocks, 1);
    EXPECT_EQ(ctx.mBitsPerBlock, 64);
    EXPECT_EQ(ctx.mRowPitch, 16u);  // 8 bytes, held to 16
    // Every texel colour 0: pure red (5:6:5).
    const uint8_t block[8] = {0x00, 0xF8, 0x00, 0x00, 0, 0, 0, 0};
    // The first colour is 0xF800 with its low byte first: the top five bits are set, which is red
    // 31 of 31. The last four bytes hold two index bits per texel, and zeros choose that colour
    // sixteen times.
    std::memcpy(ctx.mpData, block, 8);
    bc1.UnlockSurface(&ctx);
    // Unlocking resets the pointer, so the context has to be locked again before it is used.
    EXPECT_EQ(ctx.mpData, nullptr);

    // This shader samples with texture() and therefore needs a sampler slot in its entry and the
    // directive; the depth test gets by without a directive because texelFetch reads texels
    // unfiltered.
    DrawInto(&mTarget, Program({{30, 0, 0, 0}}, R"(
layout(binding = QV_SRV(0)) uniform sampler2D tex;
layout(location = 0) out vec4 outColor;
void main() { outColor = texture(tex, vec2(0.5)); }
)",
                               "#qvsampler 0 0\n"));
    Context()->SetShaderResources(30, &bc1, K7SamplerStateBlock::sDefault, ResourceViewDesc{});
    Draw();
    const Rgba8 p = ReadRgba8(&mTarget)[0];
    EXPECT_TRUE(Near(p, 255, 0, 0, 255)) << Describe(p);
    Context()->FlushBindings();
    bc1.ReleaseResources();
}

// The 11/11/10 and 9/9/9/5 float formats make device textures, but the
// surface table gives them no texel size: a lock for writing has no memory
// layout to offer and fails with a log line, instead of handing the device a
// block it reads past.
TEST_F(TexturesGl, ASurfaceFormatWithoutATexelSizeCannotBeWrittenThroughALock) {
    // The same two codes come back in SizedFormatsHaveTheDeviceFormatsRowBytes as the mapped
    // formats without a size.
    for (int32_t format : {39, 40}) {
        SCOPED_TRACE(format);
        K7Texture texture;
        ASSERT_TRUE(texture.Create(Params(format, 4, 4)));
        mLog.Clear();
        K7TextureBase::LockParams lp;
        lp.mbWrite = true;
        K7TextureBase::LockContext ctx;
        EXPECT_FALSE(texture.LockSurface(&ctx, lp));
        // The refused lock leaves the context without memory, so there is nothing to write to or
        // unlock.
        EXPECT_EQ(ctx.mpData, nullptr);
        EXPECT_EQ(mLog.Count("has no texel size"), 1) << ::testing::PrintToString(mLog.Lines());
        texture.ReleaseResources();
    }
}

// A cube is stored as a 2D texture array of six slices. Rendering goes through a view of one
// slice, sampling through a cube view of them all.
TEST_F(TexturesGl, CubeFacesAreSlices) {
    K7Texture cube;
    K7Texture::CreateParams p =
        Params(eSurface_RGBA8, 4, 4, eResourceUsage_RenderTarget, eTextureLayout_Cube);
    p.mMipCount = 1;
    ASSERT_TRUE(cube.Create(p));
    EXPECT_EQ(cube.GetResource()->GetDesc().arraySize, 6u);
    EXPECT_TRUE(cube.GetResource()->GetDesc().miscFlags & gpu::ResourceMisc::TextureCube);
    EXPECT_EQ(cube.GetNumFaces(), 6u);
    // The arguments are mip, face, sRGB. The view starts at slice 3 and is one slice long, so
    // clearing it cannot touch another face.
    gpu::RenderTargetView* face3 = cube.GetRenderTargetView(0, 3, false);
    ASSERT_NE(face3, nullptr);
    EXPECT_EQ(face3->GetDesc().dimension, gpu::ViewDimension::Texture2DArray);
    EXPECT_EQ(face3->GetDesc().firstArraySlice, 3u);
    EXPECT_EQ(face3->GetDesc().arraySize, 1u);
    const float blue[4] = {0, 0, 1, 1};
    GpuContext()->ClearRenderTargetView(face3, blue);
    EXPECT_TRUE(Near(ReadRgba8(&cube, 3)[5], 0, 0, 255, 255));
    // The neighbouring face was never cleared and reads zero even in alpha, which tells it apart
    // from a clear to opaque black.
    EXPECT_TRUE(Near(ReadRgba8(&cube, 2)[5], 0, 0, 0, 0));
    gpu::ShaderResourceView* view = cube.GetShaderResourceView(ResourceViewDesc{}, false);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetDesc().dimension, gpu::ViewDimension::TextureCube);
    cube.ReleaseResources();
}

// Views are cached by their description together with the sRGB choice. Each new combination adds
// one to the count, and a repeated one returns the same pointer.
TEST_F(TexturesGl, ViewsAreMadeOnceAndClampedToTheMips) {
    K7Texture t;
    K7Texture::CreateParams p = Params(eSurface_RGBA8, 16, 16);
    p.mGamma = eSurfaceGamma_sRGB;
    ASSERT_TRUE(t.Create(p));
    // 16, 8, 4, 2, 1.
    ASSERT_EQ(t.mNumMipLevels, 5u);
    gpu::ShaderResourceView* a = t.GetShaderResourceView(ResourceViewDesc{}, true);
    EXPECT_EQ(t.GetShaderResourceView(ResourceViewDesc{}, true), a);
    gpu::ShaderResourceView* linear = t.GetShaderResourceView(ResourceViewDesc{}, false);
    EXPECT_NE(linear, a);
    EXPECT_EQ(t.GetViewCount(), 2u);
    // Mips asked for past the last are held to it.
    ResourceViewDesc far;
    // Level 9 does not exist. The view is held to the last level, index 4, and to the one mip that
    // remains there.
    far.mFirstMip = 9;
    gpu::ShaderResourceView* last = t.GetShaderResourceView(far, true);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->GetDesc().mip, 4u);
    EXPECT_EQ(last->GetDesc().mipCount, 1u);
    ResourceViewDesc some;
    some.mFirstMip = 1;
    some.mMipCount = 2;
    EXPECT_EQ(t.GetShaderResourceView(some, true)->GetDesc().mipCount, 2u);
    // The sRGB and the linear view of the whole texture, the one held to the last mip, and the one
    // of two mips.
    EXPECT_EQ(t.GetViewCount(), 4u);
    // A texture without the target bind flags has no such views.
    EXPECT_EQ(t.GetRenderTargetView(0, 0, true), nullptr);
    EXPECT_EQ(t.GetDepthStencilView(0, 0), nullptr);
    EXPECT_EQ(t.GetUnorderedAccessView(ResourceViewDesc{}), nullptr);

    // Swapping gives the views and the resource to the other texture.
    K7Texture other;
    gpu::Texture* resource = t.GetResource();
    // `other` was empty, so after the swap t is the empty one. Views belong to the resource and
    // must move with it; left behind, they would refer to a texture t no longer has.
    other.Swap(t);
    EXPECT_EQ(other.GetResource(), resource);
    EXPECT_EQ(other.GetViewCount(), 4u);
    EXPECT_EQ(t.GetViewCount(), 0u);
    other.ReleaseResources();
    EXPECT_EQ(other.GetViewCount(), 0u);
    EXPECT_EQ(other.GetResource(), nullptr);
    EXPECT_EQ(other.mNumMipLevelsAllocated, 0u);
}

// Three requests fail but two log lines are expected, so a failure is not always reported and the
// return value is what counts.
TEST_F(TexturesGl, TexturesTheTableCannotMake) {
    K7Texture t;
    mLog.Clear();
    EXPECT_FALSE(t.Create(Params(eSurface_BC7, 8, 8)));
    EXPECT_FALSE(t.Create(Params(eSurface_BC6, 8, 8)));
    EXPECT_FALSE(t.Create(Params(eSurface_RGBA8, 0, 8)));
    EXPECT_EQ(t.GetResource(), nullptr);
    EXPECT_EQ(mLog.Count("could not be created"), 2);
    // Streaming makes the smallest mips only, once.
    ASSERT_TRUE(t.Create(Params(eSurface_RGBA8, 16, 16)));
    // The qualified call drops the device part alone. The description of format, size and mips
    // stays, and EnsureCreated builds from it.
    t.K7Texture_DX11::ReleaseResources();
    ASSERT_TRUE(t.EnsureCreated(2));
    // Of the five levels 16 to 1, the two smallest are 2 x 2 and 1 x 1, hence a resource 2 texels
    // wide.
    EXPECT_EQ(t.mNumMipLevelsAllocated, 2u);
    EXPECT_EQ(t.GetResource()->GetDesc().width, 2u);
    gpu::Texture* made = t.GetResource();
    // Asking for more mips later still succeeds, but the existing resource is kept and does not
    // grow.
    EXPECT_TRUE(t.EnsureCreated(5));
    EXPECT_EQ(t.GetResource(), made);
    t.ReleaseResources();
}

// System textures live in staging memory without bind flags, so a lock maps the surface directly;
// mbMapped tells the two kinds of lock apart.
TEST_F(TexturesGl, SystemTexturesMapTheirSurfaces) {
    K7Texture sys;
    ASSERT_TRUE(sys.Create(Params(eSurface_RGBA8, 4, 4, eResourceUsage_System)));
    EXPECT_EQ(sys.GetResource()->GetDesc().usage, gpu::Usage::Staging);
    EXPECT_EQ(sys.GetBindFlags(), 0u);
    EXPECT_TRUE(sys.GetFlags() & K7RenderResource::eFlag_NoGpuWait);
    K7TextureBase::LockParams lp;
    lp.mbWrite = true;
    lp.mMipIndex = 1;
    K7TextureBase::LockContext ctx;
    ASSERT_TRUE(sys.LockSurface(&ctx, lp));
    EXPECT_TRUE(ctx.mbMapped);
    EXPECT_EQ(ctx.mWidthInBlocks, 2);
    // Level 1 is 2 x 2 texels of four bytes, 8 bytes a row. Rows are placed by the pitch the lock
    // reports, which may be more than 8.
    for (uint32_t y = 0; y < 2; ++y)
        std::memset(static_cast<uint8_t*>(ctx.mpData) + y * ctx.mRowPitch, int(0x40 + y), 8);
    sys.UnlockSurface(&ctx);
    lp.mbWrite = false;
    lp.mbRead = true;
    ASSERT_TRUE(sys.LockSurface(&ctx, lp));
    // The last written byte of the second row, read through a fresh lock; the earlier pointer
    // ended with its unlock.
    EXPECT_EQ(static_cast<uint8_t*>(ctx.mpData)[ctx.mRowPitch + 7], 0x41);
    sys.UnlockSurface(&ctx);

    // A read lock of a device-only surface has nothing to give; a mip that was never made cannot be mapped.
    K7Texture device;
    ASSERT_TRUE(device.Create(Params(eSurface_RGBA8, 4, 4)));
    // Here success does not mean there is data: the lock returns true with a null pointer, so a
    // reader has to test mpData.
    ASSERT_TRUE(device.K7Texture_DX11::LockSurface(&ctx, lp));
    EXPECT_EQ(ctx.mpData, nullptr);
    device.K7Texture_DX11::UnlockSurface(&ctx);
    sys.K7Texture_DX11::ReleaseResources();
    // Makes the smallest level alone. Mip indices still count from the full chain of 4, 2 and 1,
    // so index 0 fails and index 2 is the level that exists.
    ASSERT_TRUE(sys.EnsureCreated(1));
    lp.mMipIndex = 0;
    EXPECT_FALSE(sys.K7Texture_DX11::LockSurface(&ctx, lp));
    lp.mMipIndex = 2;
    EXPECT_TRUE(sys.K7Texture_DX11::LockSurface(&ctx, lp));
    sys.K7Texture_DX11::UnlockSurface(&ctx);
    device.ReleaseResources();
    sys.ReleaseResources();
}

// ForBuffer takes an offset and a length in four-byte words. The view getter turns them into
// elements of the buffer and adds the start of the current copy.
TEST_F(TexturesGl, BufferViews) {
    // Two copies of 100 four-float elements; the second is current.
    GFXPlatformBuffer_DX11* typed =
        MakeBuffer(eGFXPlatformBuffer_ShaderResource, 4, eGFXPlatformFormat_F32x4, 16, nullptr, 3200);
    // 3200 bytes hold 200 elements of 16 bytes. Setting the count to 100 and the slot to 1 makes
    // the buffer look like two copies with the second in use.
    typed->mElementCount = 100;
    typed->mCurrentSlot = 1;
    gpu::ShaderResourceView* v =
        GFXPlatformBuffer_DX11::GetShaderResourceView(typed, ResourceViewDesc::ForBuffer(8, 16));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->GetDesc().format, gpu::Format::R32G32B32A32_FLOAT);
    // Eight words are 32 bytes, two elements, on top of the 100 of the first copy: 102. Sixteen
    // words are 64 bytes, four elements.
    EXPECT_EQ(v->GetDesc().firstElement, 102u);
    EXPECT_EQ(v->GetDesc().numElements, 4u);
    EXPECT_EQ(GFXPlatformBuffer_DX11::GetShaderResourceView(typed, ResourceViewDesc::ForBuffer(8, 16)), v);
    // Changing the current copy changes the first element and so the cached view: the same request
    // now starts at 2, and both views are kept.
    typed->mCurrentSlot = 0;
    gpu::ShaderResourceView* first =
        GFXPlatformBuffer_DX11::GetShaderResourceView(typed, ResourceViewDesc::ForBuffer(8, 16));
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, v);
    EXPECT_EQ(first->GetDesc().firstElement, 2u);
    EXPECT_EQ(typed->mSRViews.size(), 2u);
    EXPECT_EQ(GFXPlatformBuffer_DX11::GetUnorderedAccessView(typed, ResourceViewDesc::ForBuffer(8, 16)),
              nullptr);
    // A refused view leaves no empty entry behind in the cache.
    EXPECT_TRUE(typed->mUAViews.empty());
    EXPECT_EQ(GFXPlatformBuffer_DX11::GetShaderResourceView(nullptr, ResourceViewDesc{}), nullptr);

    GFXPlatformBuffer_DX11* raw = MakeBuffer(
        eGFXPlatformBuffer_ShaderResource | eGFXPlatformBuffer_UnorderedAccess | eGFXPlatformBuffer_Raw, 4,
        eGFXPlatformFormat_U32, 4, nullptr, 256);
    gpu::UnorderedAccessView* u =
        GFXPlatformBuffer_DX11::GetUnorderedAccessView(raw, ResourceViewDesc::ForBuffer(8, 16));
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->GetDesc().format, gpu::Format::R32_TYPELESS);
    EXPECT_EQ(u->GetDesc().flags, uint32_t(gpu::ViewFlag::Raw));
    // A raw view counts in words, so the offset of 8 and the length of 16 pass through unchanged.
    EXPECT_EQ(u->GetDesc().firstElement, 8u);
    EXPECT_EQ(u->GetDesc().numElements, 16u);

    // Structured elements count in strides.
    GFXPlatformBuffer_DX11* structured =
        MakeBuffer(eGFXPlatformBuffer_ShaderResource, 4, 0, 32, nullptr, 640);
    gpu::ShaderResourceView* s =
        GFXPlatformBuffer_DX11::GetShaderResourceView(structured, ResourceViewDesc::ForBuffer(8, 16));
    ASSERT_NE(s, nullptr);
    // With a stride of 32 bytes, eight words are one element and sixteen are two. The 640 bytes
    // make 20 elements.
    EXPECT_EQ(s->GetDesc().firstElement, 1u);
    EXPECT_EQ(s->GetDesc().numElements, 2u);
    EXPECT_EQ(structured->mElementCount, 20u);
}

// Slot filtering shows in which calls reach the device, so these tests read the recorded log;
// taking it empties it.
class BindingsNull : public BackendTest {
protected:
    BindingsNull() : BackendTest(Device::Null) {}
    std::string Log() { return gpu::NullDevice::From(GpuDevice())->TakeCallLog(); }
};

// Parameter 30 is used by both stages, at vertex slot 2 and pixel slot 5, so one call on the
// context gives two device binds. Parameter 31 is pixel slot 9.
TEST_F(BindingsNull, RedundantBindsAreFilteredAndUnbindClearsTheRange) {
    GFXPlatformShader_DX11* vs = MakeShader(0, {{30, 0, 2}}, "void main() {}", 0);
    GFXPlatformShader_DX11* ps = MakeShader(1, {{30, 0, 5}, {31, 0, 9}}, "void main() {}");
    Context()->SetProgram(MakeProgram(vs, ps));
    K7Texture a, b;
    ASSERT_TRUE(a.Create(Params(eSurface_RGBA8, 4, 4)));
    ASSERT_TRUE(b.Create(Params(eSurface_RGBA8, 4, 4)));
    Log();
    Context()->SetShaderResources(30, &a, K7SamplerStateBlock::sDefault, ResourceViewDesc{});
    Context()->SetShaderResources(30, &a, K7SamplerStateBlock::sDefault, ResourceViewDesc{});
    Context()->SetShaderResources(31, &b, K7SamplerStateBlock::sDefault, ResourceViewDesc{});
    std::string log = Log();
    EXPECT_NE(log.find("SetShaderResources vertex 2 1"), std::string::npos) << log;
    EXPECT_NE(log.find("SetShaderResources pixel 5 1"), std::string::npos) << log;
    // Searches again from just after the first hit: the repeated bind must not have reached the
    // device.
    EXPECT_EQ(log.find("SetShaderResources pixel 5 1", log.find("SetShaderResources pixel 5 1") + 1),
              std::string::npos)
        << log;
    // The value is one past the highest slot in use: 10 for pixel slot 9, 3 for vertex slot 2.
    EXPECT_EQ(Context()->GetHighestSlot(uint32_t(gpu::Stage::Pixel)), 10u);
    EXPECT_EQ(Context()->GetHighestSlot(uint32_t(gpu::Stage::Vertex)), 3u);

    Context()->FlushBindings();
    log = Log();
    // The flush clears from slot 0 up to that mark in one call per stage, unused slots in between
    // included, and resets the mark. A second flush then has nothing to do and records nothing.
    EXPECT_NE(log.find("SetShaderResources vertex 0 3 [null, null, null]"), std::string::npos) << log;
    EXPECT_NE(log.find("SetShaderResources pixel 0 10"), std::string::npos) << log;
    EXPECT_EQ(Context()->GetHighestSlot(uint32_t(gpu::Stage::Pixel)), 0u);
    Context()->FlushBindings();
    EXPECT_EQ(Log(), "");

    // A texture giving its views back leaves its slots: a new view is bound again.
    Context()->SetShaderResources(30, &a, K7SamplerStateBlock::sDefault, ResourceViewDesc{});
    // Released while still bound. The new view may get the address of the old one, so if the slot
    // kept the old pointer, the next bind would be filtered as redundant and the device would be
    // left without it.
    a.ReleaseResources();
    ASSERT_TRUE(a.Create(Params(eSurface_RGBA8, 4, 4)));
    Log();
    Context()->SetShaderResources(30, &a, K7SamplerStateBlock::sDefault, ResourceViewDesc{});
    log = Log();
    EXPECT_NE(log.find("SetShaderResources pixel 5 1"), std::string::npos) << log;
    Context()->SetProgram(nullptr);
    a.ReleaseResources();
    b.ReleaseResources();
}

// Three tables check block sizes, mip counts and byte sizes without a device.
TEST(SurfaceFormats, BlocksMipChainsAndSizes) {
    const struct {
        int32_t format;
        SurfaceFormatInfo info;
    } kInfo[] = {
        {eSurface_RGBA8, {1, 1, 32, 32, 4}},
        {eSurface_R8, {1, 1, 8, 8, 1}},
        {eSurface_RGBA32F, {1, 1, 128, 128, 16}},
        {eSurface_DXT1, {4, 4, 64, 4, 8}},
        {eSurface_BC7, {4, 4, 128, 8, 16}},
        {eSurface_PVRTC2, {4, 8, 64, 2, 32}},
        {9999, {1, 1, 0, 0, 1}},  // a code the table does not list
    };
    for (const auto& c : kInfo) {
        SurfaceFormatInfo got;
        GetSurfaceFormatInfo(c.format, &got);
        EXPECT_EQ(std::memcmp(&got, &c.info, sizeof got), 0)
            << c.format << ": " << got.mBlockWidth << "x" << got.mBlockHeight << " " << got.mBitsPerBlock
            << " " << got.mBitsPerTexel << " " << got.mBytesPerBlock;
    }

    // The chain ends when the smaller side reaches one block. RGBA8 at 64 x 16 has the five levels
    // of 16, and 256 x 1 has one. DXT1 stops at 4, so 256 gives seven levels; PVRTC2 blocks are 8
    // high, which leaves four for 64.
    const struct {
        int32_t format, width, height, mips;
    } kChains[] = {
        {eSurface_RGBA8, 256, 256, 9}, {eSurface_DXT1, 256, 256, 7}, {eSurface_RGBA8, 1, 1, 1},
        {eSurface_RGBA8, 256, 1, 1},   {eSurface_DXT1, 4, 4, 1},     {eSurface_DXT1, 8, 8, 2},
        {eSurface_RGBA8, 64, 16, 5},   {eSurface_PVRTC2, 64, 64, 4},
    };
    for (const auto& c : kChains)
        EXPECT_EQ(K7Texture::ComputeMipCount(c.format, c.width, c.height), c.mips)
            << c.format << " " << c.width << "x" << c.height;

    // A mip count of 0 stands for the full chain: RGBA8 at 4 x 4 is 64 + 16 + 4 = 84 bytes, times
    // six faces and two cubes for the second row. In a 3D texture the depth halves as well, 64 + 8
    // + 1. The last row comes to over four million million bytes and is held to the largest
    // int32_t.
    const struct {
        int32_t layout, format;
        uint32_t width, height, depth, arraySize, mips;
        int32_t bytes;
    } kSizes[] = {
        {eTextureLayout_2D, eSurface_RGBA8, 4, 4, 1, 1, 0, 64 + 16 + 4},
        {eTextureLayout_Cube, eSurface_RGBA8, 4, 4, 1, 2, 0, 84 * 6 * 2},
        {eTextureLayout_2D, eSurface_DXT1, 8, 8, 1, 1, 0, 32 + 8},
        // Mips below a block count their texels only.
        {eTextureLayout_2D, eSurface_DXT1, 8, 8, 1, 1, 4, 32 + 8 + 2 + 1},
        // The chain stops at 1 x 1 x 1 whatever the count asks.
        {eTextureLayout_2D, eSurface_R8, 2, 2, 1, 1, 10, 4 + 1},
        {eTextureLayout_3D, eSurface_R8, 4, 4, 4, 1, 3, 64 + 8 + 1},
        {eTextureLayout_2DArray, eSurface_RGBA32F, 65535, 65535, 1, 64, 1, 0x7FFFFFFF},
    };
    for (const auto& c : kSizes)
        EXPECT_EQ(ComputeTextureDataSize(c.layout, c.format, c.width, c.height, c.depth, c.arraySize, c.mips),
                  c.bytes)
            << c.layout << " " << c.format << " " << c.width << "x" << c.height << "x" << c.depth << " mips "
            << c.mips;
}

// Where the surface table sizes a format the device table maps, the two agree
// on the bytes of a row of texels or blocks: uploads are laid out by the one
// and read by the other. The two float formats without a size are the only
// mapped ones left unsized, and locks refuse them.
TEST(SurfaceFormats, SizedFormatsHaveTheDeviceFormatsRowBytes) {
    // The lookups below need the tables, and no fixture has built them for a plain TEST.
    ASSERT_TRUE(GFXPlatformContext_DX11::InitFormatTables());
    std::vector<int32_t> unsized;
    for (int32_t surface = 0; surface < eSurface_Count; ++surface) {
        const gpu::Format device = SurfaceDeviceFormat(surface, eFormatColumn_Resource);
        // Formats the device table does not map have nothing to compare with.
        if (device == gpu::Format::UNKNOWN) continue;
        SurfaceFormatInfo info;
        GetSurfaceFormatInfo(surface, &info);
        // Collected instead of skipped, so that the list can be checked exactly at the end.
        if (info.mBitsPerBlock <= 0) {
            unsized.push_back(surface);
            continue;
        }
        // Width is given in texels and the result is in bytes. For DXT1, three blocks are 12
        // texels and 3 * 64 / 8 = 24 bytes.
        for (uint32_t blocks : {1u, 3u})
            EXPECT_EQ(gpu::FormatRowPitch(device, blocks * uint32_t(info.mBlockWidth)),
                      blocks * uint32_t(info.mBitsPerBlock) / 8)
                << "surface " << surface << " (" << gpu::FormatName(device) << "), " << blocks << " blocks";
    }
    // Mapping a new format without giving it a size fails here, and so does giving a size to 39 or
    // 40; either way the lock test above needs another look.
    EXPECT_EQ(unsized, (std::vector<int32_t>{39, 40}));
}

// Six device formats per surface code, depending on what the format is for. Depth codes show why:
// 48 is typeless as a resource, R16_UNORM where it is read and D16_UNORM where it is a depth
// target.
TEST(SurfaceFormats, TheDeviceFormatTable) {
    ASSERT_TRUE(GFXPlatformContext_DX11::InitFormatTables());
    struct Row {
        int32_t surface;
        gpu::Format columns[6];
    };
    using F = gpu::Format;
    // Codes without an sRGB form, such as 15 and 67, repeat the linear format in the columns where
    // 0 and 66 have an sRGB one. For 54 the last column is the stencil plane. A row written {}
    // expects the zero value of the enum in all six columns.
    const Row kRows[] = {
        {0,
         {F::B8G8R8A8_TYPELESS, F::B8G8R8A8_UNORM, F::B8G8R8A8_UNORM, F::B8G8R8A8_UNORM_SRGB,
          F::B8G8R8A8_UNORM_SRGB, F::B8G8R8A8_UNORM}},
        {4,
         {F::B4G4R4A4_UNORM, F::B4G4R4A4_UNORM, F::B4G4R4A4_UNORM, F::B4G4R4A4_UNORM, F::B4G4R4A4_UNORM,
          F::B4G4R4A4_UNORM}},
        {15,
         {F::R8G8B8A8_TYPELESS, F::R8G8B8A8_SNORM, F::R8G8B8A8_SNORM, F::R8G8B8A8_SNORM, F::R8G8B8A8_SNORM,
          F::R8G8B8A8_SNORM}},
        {40,
         {F::R9G9B9E5_SHAREDEXP, F::R9G9B9E5_SHAREDEXP, F::R9G9B9E5_SHAREDEXP, F::R9G9B9E5_SHAREDEXP,
          F::R9G9B9E5_SHAREDEXP, F::R9G9B9E5_SHAREDEXP}},
        {48, {F::R16_TYPELESS, F::R16_UNORM, F::D16_UNORM, F::R16_UNORM, F::D16_UNORM, F::R16_UNORM}},
        {54,
         {F::R32G8X24_TYPELESS, F::R32_FLOAT_X8X24_TYPELESS, F::D32_FLOAT_S8X24_UINT,
          F::R32_FLOAT_X8X24_TYPELESS, F::D32_FLOAT_S8X24_UINT, F::X32_TYPELESS_G8X24_UINT}},
        {66,
         {F::BC3_TYPELESS, F::BC3_UNORM, F::BC3_UNORM, F::BC3_UNORM_SRGB, F::BC3_UNORM_SRGB, F::BC3_UNORM}},
        {67, {F::BC4_TYPELESS, F::BC4_UNORM, F::BC4_UNORM, F::BC4_UNORM, F::BC4_UNORM, F::BC4_UNORM}},
        {24, {}},
        {71, {}},
        {144, {}},
    };
    for (const Row& r : kRows)
        for (uint32_t c = 0; c < eFormatColumnCount; ++c)
            EXPECT_EQ(SurfaceDeviceFormat(r.surface, SurfaceFormatColumn(c)), r.columns[c])
                << "surface " << r.surface << " column " << c;
    // Codes past the end and below zero have to give UNKNOWN instead of reading outside the table.
    EXPECT_EQ(SurfaceDeviceFormat(145, eFormatColumn_Resource), F::UNKNOWN);
    EXPECT_EQ(SurfaceDeviceFormat(-1, eFormatColumn_Resource), F::UNKNOWN);
    // The way back is not one to one. R16_UNORM also stands in the row of code 48, yet it returns
    // 19, so a code turned into a device format and back may change. Formats without a surface
    // code give -1.
    const std::pair<F, int32_t> kBack[] = {
        {F::R8G8B8A8_UNORM_SRGB, 10}, {F::B8G8R8X8_UNORM, 0}, {F::D24_UNORM_S8_UINT, 51}, {F::R16_UNORM, 19},
        {F::BC1_UNORM_SRGB, 64},      {F::R32_SINT, -1},      {F::BC7_UNORM, -1}};
    for (const auto& [format, surface] : kBack)
        EXPECT_EQ(SurfaceFormatFromDevice(format), surface) << gpu::FormatName(format);
}

}  // namespace dx11texture_test
