// The engine's format tables reach GL: every buffer format feeds vertex inputs, and every
// surface-format row creates its texture with each of its views.
#include "gputest.h"

namespace gputest {
namespace {

using namespace gpu;
using F = Format;

// The engine's buffer formats 1 to 41 (formats 39, 40 and 42 have no format of their own).
const Format kBufferFormats[] = {
    F::R32_FLOAT,          F::R32G32_FLOAT,       F::R32G32B32_FLOAT,   F::R32G32B32A32_FLOAT,
    F::R16G16_FLOAT,       F::R16G16B16A16_FLOAT, F::R32_SINT,          F::R32_UINT,
    F::R32G32_SINT,        F::R32G32_UINT,        F::R32G32B32_SINT,    F::R32G32B32_UINT,
    F::R32G32B32A32_SINT,  F::R32G32B32A32_UINT,  F::R16_SINT,          F::R16_UINT,
    F::R16G16_SINT,        F::R16G16_UINT,        F::R16G16B16A16_SINT, F::R16G16B16A16_UINT,
    F::R16_SNORM,          F::R16_UNORM,          F::R16G16_SNORM,      F::R16G16_UNORM,
    F::R16G16B16A16_SNORM, F::R16G16B16A16_UNORM, F::R8_SINT,           F::R8_UINT,
    F::R8G8_SINT,          F::R8G8_UINT,          F::R8G8B8A8_SINT,     F::R8G8B8A8_UINT,
    F::R8_SNORM,           F::R8_UNORM,           F::R8G8_SNORM,        F::R8G8_UNORM,
    F::R8G8B8A8_SNORM,     F::R8G8B8A8_UNORM,     F::R10G10B10A2_UNORM,
};

// One row of the engine's surface-format table: resource, shader view, target view,
// sRGB shader view, sRGB target view, alternate shader view.
struct SurfaceRow {
    // The numbers have gaps (7 is followed by 9, 16 by 20), so the table is walked row by row and
    // must not be indexed by this field. It names the row in a failure trace and picks out two
    // exceptions in the target check.
    int surface;
    Format resource, shader, target, srgbShader, srgbTarget, alternate;
};

// Two rows can share a resource format and still differ in use. Rows 6 and 48 both store
// R16_TYPELESS, but row 6 targets R16_UNORM and row 48 targets D16_UNORM. Rows 49 and 52 agree in
// all formats but the last, where 52 reads the stencil part instead of the depth.
const SurfaceRow kSurfaceRows[] = {
    {0, F::B8G8R8A8_TYPELESS, F::B8G8R8A8_UNORM, F::B8G8R8A8_UNORM, F::B8G8R8A8_UNORM_SRGB,
     F::B8G8R8A8_UNORM_SRGB, F::B8G8R8A8_UNORM},
    {1, F::R16G16B16A16_UNORM, F::R16G16B16A16_UNORM, F::R16G16B16A16_UNORM, F::R16G16B16A16_UNORM,
     F::R16G16B16A16_UNORM, F::R16G16B16A16_UNORM},
    {2, F::B5G6R5_UNORM, F::B5G6R5_UNORM, F::B5G6R5_UNORM, F::B5G6R5_UNORM, F::B5G6R5_UNORM, F::B5G6R5_UNORM},
    {3, F::B5G5R5A1_UNORM, F::B5G5R5A1_UNORM, F::B5G5R5A1_UNORM, F::B5G5R5A1_UNORM, F::B5G5R5A1_UNORM,
     F::B5G5R5A1_UNORM},
    {4, F::B4G4R4A4_UNORM, F::B4G4R4A4_UNORM, F::B4G4R4A4_UNORM, F::B4G4R4A4_UNORM, F::B4G4R4A4_UNORM,
     F::B4G4R4A4_UNORM},
    {5, F::R10G10B10A2_UNORM, F::R10G10B10A2_UNORM, F::R10G10B10A2_UNORM, F::R10G10B10A2_UNORM,
     F::R10G10B10A2_UNORM, F::R10G10B10A2_UNORM},
    {6, F::R16_TYPELESS, F::R16_UNORM, F::R16_UNORM, F::R16_UNORM, F::R16_UNORM, F::R16_UNORM},
    {7, F::R16G16_UNORM, F::R16G16_UNORM, F::R16G16_UNORM, F::R16G16_UNORM, F::R16G16_UNORM, F::R16G16_UNORM},
    {9, F::R8G8_UNORM, F::R8G8_UNORM, F::R8G8_UNORM, F::R8G8_UNORM, F::R8G8_UNORM, F::R8G8_UNORM},
    {10, F::R8G8B8A8_TYPELESS, F::R8G8B8A8_UNORM, F::R8G8B8A8_UNORM, F::R8G8B8A8_UNORM_SRGB,
     F::R8G8B8A8_UNORM_SRGB, F::R8G8B8A8_UNORM},
    {11, F::R32_UINT, F::R32_UINT, F::R32_UINT, F::R32_UINT, F::R32_UINT, F::R32_UINT},
    {12, F::R32G32_UINT, F::R32G32_UINT, F::R32G32_UINT, F::R32G32_UINT, F::R32G32_UINT, F::R32G32_UINT},
    {13, F::R32G32B32A32_UINT, F::R32G32B32A32_UINT, F::R32G32B32A32_UINT, F::R32G32B32A32_UINT,
     F::R32G32B32A32_UINT, F::R32G32B32A32_UINT},
    {14, F::R8_UNORM, F::R8_UNORM, F::R8_UNORM, F::R8_UNORM, F::R8_UNORM, F::R8_UNORM},
    {15, F::R8G8B8A8_TYPELESS, F::R8G8B8A8_SNORM, F::R8G8B8A8_SNORM, F::R8G8B8A8_SNORM, F::R8G8B8A8_SNORM,
     F::R8G8B8A8_SNORM},
    {16, F::A8_UNORM, F::A8_UNORM, F::A8_UNORM, F::A8_UNORM, F::A8_UNORM, F::A8_UNORM},
    {20, F::R16G16_SNORM, F::R16G16_SNORM, F::R16G16_SNORM, F::R16G16_SNORM, F::R16G16_SNORM,
     F::R16G16_SNORM},
    {21, F::R16G16B16A16_SNORM, F::R16G16B16A16_SNORM, F::R16G16B16A16_SNORM, F::R16G16B16A16_SNORM,
     F::R16G16B16A16_SNORM, F::R16G16B16A16_SNORM},
    {22, F::R16_UINT, F::R16_UINT, F::R16_UINT, F::R16_UINT, F::R16_UINT, F::R16_UINT},
    {23, F::R16G16_UINT, F::R16G16_UINT, F::R16G16_UINT, F::R16G16_UINT, F::R16G16_UINT, F::R16G16_UINT},
    {32, F::R16_FLOAT, F::R16_FLOAT, F::R16_FLOAT, F::R16_FLOAT, F::R16_FLOAT, F::R16_FLOAT},
    {33, F::R16G16_FLOAT, F::R16G16_FLOAT, F::R16G16_FLOAT, F::R16G16_FLOAT, F::R16G16_FLOAT,
     F::R16G16_FLOAT},
    {34, F::R16G16B16A16_FLOAT, F::R16G16B16A16_FLOAT, F::R16G16B16A16_FLOAT, F::R16G16B16A16_FLOAT,
     F::R16G16B16A16_FLOAT, F::R16G16B16A16_FLOAT},
    {35, F::R32_FLOAT, F::R32_FLOAT, F::R32_FLOAT, F::R32_FLOAT, F::R32_FLOAT, F::R32_FLOAT},
    {36, F::R32G32_FLOAT, F::R32G32_FLOAT, F::R32G32_FLOAT, F::R32G32_FLOAT, F::R32G32_FLOAT,
     F::R32G32_FLOAT},
    {37, F::R32G32B32A32_FLOAT, F::R32G32B32A32_FLOAT, F::R32G32B32A32_FLOAT, F::R32G32B32A32_FLOAT,
     F::R32G32B32A32_FLOAT, F::R32G32B32A32_FLOAT},
    {39, F::R11G11B10_FLOAT, F::R11G11B10_FLOAT, F::R11G11B10_FLOAT, F::R11G11B10_FLOAT, F::R11G11B10_FLOAT,
     F::R11G11B10_FLOAT},
    {40, F::R9G9B9E5_SHAREDEXP, F::R9G9B9E5_SHAREDEXP, F::R9G9B9E5_SHAREDEXP, F::R9G9B9E5_SHAREDEXP,
     F::R9G9B9E5_SHAREDEXP, F::R9G9B9E5_SHAREDEXP},
    {48, F::R16_TYPELESS, F::R16_UNORM, F::D16_UNORM, F::R16_UNORM, F::D16_UNORM, F::R16_UNORM},
    {49, F::R24G8_TYPELESS, F::R24_UNORM_X8_TYPELESS, F::D24_UNORM_S8_UINT, F::R24_UNORM_X8_TYPELESS,
     F::D24_UNORM_S8_UINT, F::R24_UNORM_X8_TYPELESS},
    {52, F::R24G8_TYPELESS, F::R24_UNORM_X8_TYPELESS, F::D24_UNORM_S8_UINT, F::R24_UNORM_X8_TYPELESS,
     F::D24_UNORM_S8_UINT, F::X24_TYPELESS_G8_UINT},
    {53, F::R32_TYPELESS, F::R32_FLOAT, F::D32_FLOAT, F::R32_FLOAT, F::D32_FLOAT, F::R32_FLOAT},
    {54, F::R32G8X24_TYPELESS, F::R32_FLOAT_X8X24_TYPELESS, F::D32_FLOAT_S8X24_UINT,
     F::R32_FLOAT_X8X24_TYPELESS, F::D32_FLOAT_S8X24_UINT, F::X32_TYPELESS_G8X24_UINT},
    {64, F::BC1_TYPELESS, F::BC1_UNORM, F::BC1_UNORM, F::BC1_UNORM_SRGB, F::BC1_UNORM_SRGB, F::BC1_UNORM},
    {65, F::BC2_TYPELESS, F::BC2_UNORM, F::BC2_UNORM, F::BC2_UNORM_SRGB, F::BC2_UNORM_SRGB, F::BC2_UNORM},
    {66, F::BC3_TYPELESS, F::BC3_UNORM, F::BC3_UNORM, F::BC3_UNORM_SRGB, F::BC3_UNORM_SRGB, F::BC3_UNORM},
    {67, F::BC4_TYPELESS, F::BC4_UNORM, F::BC4_UNORM, F::BC4_UNORM, F::BC4_UNORM, F::BC4_UNORM},
    {68, F::BC5_TYPELESS, F::BC5_UNORM, F::BC5_UNORM, F::BC5_UNORM, F::BC5_UNORM, F::BC5_UNORM},
};

using GpuFormats = GlDeviceTest;

// EXPECT rather than ASSERT keeps the loop going after a failure, so one run names every format
// that lacks the vertex bit.
TEST_F(GpuFormats, BufferFormatsFeedVertexInputs) {
    for (Format f : kBufferFormats) {
        // Starts at zero so that a query which fails without writing the bits also fails the check
        // below, rather than testing an indeterminate value.
        uint32_t support = 0;
        EXPECT_EQ(device_->CheckFormatSupport(f, &support), Result::Ok) << FormatName(f);
        EXPECT_TRUE(support & FormatSupport::VertexBuffer) << FormatName(f);
    }
}

// Works out from the row which bindings its texture can carry, creates the texture with them, then
// makes a view for each column that applies. A refused texture ends the whole test through its
// ASSERT, so the rows after it go unchecked; a refused view is reported and the loop goes on.
TEST_F(GpuFormats, SurfaceRowsCreateTheirTexturesAndViews) {
    for (const SurfaceRow& row : kSurfaceRows) {
        SCOPED_TRACE("surface format " + std::to_string(row.surface) + " " + FormatName(row.resource));
        // The target column decides, because a typeless resource does not say whether it holds
        // depth: R16_TYPELESS serves a colour row and a depth row alike.
        const bool depth = GetFormatInfo(row.target).flags & FormatFlag::Depth;
        const bool compressed = GetFormatInfo(row.resource).flags & FormatFlag::Compressed;
        uint32_t targetSupport = 0;
        // If the render-target bit is missing, the target binding is dropped without a message
        // here. The check at the end of the loop turns that into a failure for the rows that have
        // to be renderable.
        device_->CheckFormatSupport(row.target, &targetSupport);
        const bool renderable = !depth && (targetSupport & FormatSupport::RenderTarget);
        Texture2DDesc d;
        // BC formats store blocks of 4x4 texels, so a side of 8 gives them two whole blocks each
        // way.
        d.width = d.height = 8;
        d.format = row.resource;
        // A row gets at most one target binding, since renderable is false for depth rows. A row
        // with neither is created for shader reads alone.
        d.bindFlags = BindFlag::ShaderResource | (depth ? BindFlag::DepthStencil : 0u) |
                      (renderable ? BindFlag::RenderTarget : 0u);
        Ref<Texture> t;
        ASSERT_EQ(device_->CreateTexture2D(d, nullptr, t.Out()), Result::Ok);
        // One description serves all views of the row and just its format changes in between, so
        // another member set for one view would carry over to the next.
        ViewDesc v;
        v.dimension = ViewDimension::Texture2D;
        // Many rows repeat one format in these three columns and so create equal views. Row 10
        // differs in the sRGB column, and row 54 in the last one: R32_FLOAT_X8X24_TYPELESS reads
        // the depth and X32_TYPELESS_G8X24_UINT the stencil.
        for (Format f : {row.shader, row.srgbShader, row.alternate}) {
            v.format = f;
            Ref<ShaderResourceView> srv;
            EXPECT_EQ(device_->CreateShaderResourceView(t.get(), &v, srv.Out()), Result::Ok) << FormatName(f);
        }
        // A row that is neither depth nor renderable falls through both branches and makes no
        // target view.
        for (Format f : {row.target, row.srgbTarget}) {
            v.format = f;
            if (depth) {
                Ref<DepthStencilView> dsv;
                EXPECT_EQ(device_->CreateDepthStencilView(t.get(), &v, dsv.Out()), Result::Ok)
                    << FormatName(f);
            } else if (renderable) {
                Ref<RenderTargetView> rtv;
                EXPECT_EQ(device_->CreateRenderTargetView(t.get(), &v, rtv.Out()), Result::Ok)
                    << FormatName(f);
            }
        }
        // Colour formats GL renders to are the ones the engine renders to.
        if (!depth && !compressed && row.surface != 16 && row.surface != 40) {
            // Without this check a colour format that lost its render support would skip its
            // target views and still pass. Row 16 (A8_UNORM), row 40 (R9G9B9E5_SHAREDEXP) and the
            // block-compressed rows are exempt.
            EXPECT_TRUE(renderable);
        }
    }
}

// A typed buffer view reads its elements as GL's buffer textures take them, and refuses the
// formats they do not take.
TEST_F(GpuFormats, TypedBufferViewsFollowTheSupportBits) {
    for (Format f : kBufferFormats) {
        uint32_t support = 0;
        device_->CheckFormatSupport(f, &support);
        BufferDesc d;
        d.byteWidth = 256;
        d.bindFlags = BindFlag::ShaderResource;
        Ref<Buffer> b;
        ASSERT_EQ(device_->CreateBuffer(d, nullptr, b.Out()), Result::Ok);
        ViewDesc v;
        v.format = f;
        v.dimension = ViewDimension::Buffer;
        // The division rounds down, so the view stays inside the buffer: a 16-byte element gives
        // 16 elements, and the 12-byte R32G32B32_FLOAT gives 21, which cover 252 of the 256 bytes.
        v.numElements = 256 / FormatElementBytes(f);
        Ref<ShaderResourceView> srv;
        Result r = device_->CreateShaderResourceView(b.get(), &v, srv.Out());
        // Compares in both directions: a format with the bit must get its view, and one without it
        // must be refused. The kind of refusal does not matter, as each result other than Ok
        // counts.
        EXPECT_EQ(r == Result::Ok, (support & FormatSupport::Buffer) != 0) << FormatName(f);
    }
}

}  // namespace
}  // namespace gputest
