// K7Texture_DX11: device textures from descriptions, swap-chain buffers,
// surface locks, the view caches and the surface-format table.
#include "gameengine/render/gfx/dx11/k7texture_dx11.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "gameengine/core/base/memory.h"
#include "gameengine/render/gfx/dx11/dx11devicestate.h"
#include "gameengine/render/gfx/gfxplatform.h"
#include "gameengine/render/base/renderlog.h"
#include "platform/gpu/format.h"

using gpu::Format;

namespace {

// Creates device textures from stored descriptions, moves texel data in and out of them, and hands
// out cached views. A table maps each surface format to the device formats for the resource and
// its views, so InitFormatTables must run before a texture is created. CreateTexture may leave out
// the largest mips; locks and read-backs count mips from the full description and Subresource
// converts them, while view requests count from the largest mip the device holds. Views belong to
// the texture's caches and last until ReleaseViews, which also runs whenever the device texture is
// replaced.
struct FormatRow {
    int32_t mSurface;
    Format mColumns[eFormatColumnCount];
};

// One name stands for all six columns.
constexpr FormatRow Same(int32_t surface, Format f) { return {surface, {f, f, f, f, f, f}}; }

// InitFormatTables copies the six formats by position, so their order must follow
// SurfaceFormatColumn. Rows may stand in any order because each carries its own surface number. A
// typeless resource format lets one texture be viewed in several ways: surface 51 is read by
// shaders as R24_UNORM_X8_TYPELESS and bound as a target as D24_UNORM_S8_UINT.
constexpr FormatRow kFormatRows[] = {
    {0,
     {Format::B8G8R8A8_TYPELESS, Format::B8G8R8A8_UNORM, Format::B8G8R8A8_UNORM, Format::B8G8R8A8_UNORM_SRGB,
      Format::B8G8R8A8_UNORM_SRGB, Format::B8G8R8A8_UNORM}},
    Same(1, Format::R16G16B16A16_UNORM),
    Same(2, Format::B5G6R5_UNORM),
    Same(3, Format::B5G5R5A1_UNORM),
    Same(4, Format::B4G4R4A4_UNORM),
    Same(5, Format::R10G10B10A2_UNORM),
    {6,
     {Format::R16_TYPELESS, Format::R16_UNORM, Format::R16_UNORM, Format::R16_UNORM, Format::R16_UNORM,
      Format::R16_UNORM}},
    Same(7, Format::R16G16_UNORM),
    Same(8, Format::R16G16B16A16_UNORM),
    Same(9, Format::R8G8_UNORM),
    {10,
     {Format::R8G8B8A8_TYPELESS, Format::R8G8B8A8_UNORM, Format::R8G8B8A8_UNORM, Format::R8G8B8A8_UNORM_SRGB,
      Format::R8G8B8A8_UNORM_SRGB, Format::R8G8B8A8_UNORM}},
    Same(11, Format::R32_UINT),
    Same(12, Format::R32G32_UINT),
    Same(13, Format::R32G32B32A32_UINT),
    Same(14, Format::R8_UNORM),
    {15,
     {Format::R8G8B8A8_TYPELESS, Format::R8G8B8A8_SNORM, Format::R8G8B8A8_SNORM, Format::R8G8B8A8_SNORM,
      Format::R8G8B8A8_SNORM, Format::R8G8B8A8_SNORM}},
    Same(16, Format::A8_UNORM),
    Same(17, Format::R8_UNORM),
    Same(18, Format::R8G8_UNORM),
    Same(19, Format::R16_UNORM),
    Same(20, Format::R16G16_SNORM),
    Same(21, Format::R16G16B16A16_SNORM),
    Same(22, Format::R16_UINT),
    Same(23, Format::R16G16_UINT),
    Same(32, Format::R16_FLOAT),
    Same(33, Format::R16G16_FLOAT),
    Same(34, Format::R16G16B16A16_FLOAT),
    Same(35, Format::R32_FLOAT),
    Same(36, Format::R32G32_FLOAT),
    Same(37, Format::R32G32B32A32_FLOAT),
    Same(39, Format::R11G11B10_FLOAT),
    Same(40, Format::R9G9B9E5_SHAREDEXP),
    {48,
     {Format::R16_TYPELESS, Format::R16_UNORM, Format::D16_UNORM, Format::R16_UNORM, Format::D16_UNORM,
      Format::R16_UNORM}},
    {50,
     {Format::R16_TYPELESS, Format::R16_UNORM, Format::D16_UNORM, Format::R16_UNORM, Format::D16_UNORM,
      Format::R16_UNORM}},
    {49,
     {Format::R24G8_TYPELESS, Format::R24_UNORM_X8_TYPELESS, Format::D24_UNORM_S8_UINT,
      Format::R24_UNORM_X8_TYPELESS, Format::D24_UNORM_S8_UINT, Format::R24_UNORM_X8_TYPELESS}},
    {51,
     {Format::R24G8_TYPELESS, Format::R24_UNORM_X8_TYPELESS, Format::D24_UNORM_S8_UINT,
      Format::R24_UNORM_X8_TYPELESS, Format::D24_UNORM_S8_UINT, Format::R24_UNORM_X8_TYPELESS}},
    {52,
     {Format::R24G8_TYPELESS, Format::R24_UNORM_X8_TYPELESS, Format::D24_UNORM_S8_UINT,
      Format::R24_UNORM_X8_TYPELESS, Format::D24_UNORM_S8_UINT, Format::X24_TYPELESS_G8_UINT}},
    {53,
     {Format::R32_TYPELESS, Format::R32_FLOAT, Format::D32_FLOAT, Format::R32_FLOAT, Format::D32_FLOAT,
      Format::R32_FLOAT}},
    {54,
     {Format::R32G8X24_TYPELESS, Format::R32_FLOAT_X8X24_TYPELESS, Format::D32_FLOAT_S8X24_UINT,
      Format::R32_FLOAT_X8X24_TYPELESS, Format::D32_FLOAT_S8X24_UINT, Format::X32_TYPELESS_G8X24_UINT}},
    {64,
     {Format::BC1_TYPELESS, Format::BC1_UNORM, Format::BC1_UNORM, Format::BC1_UNORM_SRGB,
      Format::BC1_UNORM_SRGB, Format::BC1_UNORM}},
    {65,
     {Format::BC2_TYPELESS, Format::BC2_UNORM, Format::BC2_UNORM, Format::BC2_UNORM_SRGB,
      Format::BC2_UNORM_SRGB, Format::BC2_UNORM}},
    {66,
     {Format::BC3_TYPELESS, Format::BC3_UNORM, Format::BC3_UNORM, Format::BC3_UNORM_SRGB,
      Format::BC3_UNORM_SRGB, Format::BC3_UNORM}},
    {67,
     {Format::BC4_TYPELESS, Format::BC4_UNORM, Format::BC4_UNORM, Format::BC4_UNORM, Format::BC4_UNORM,
      Format::BC4_UNORM}},
    {68,
     {Format::BC5_TYPELESS, Format::BC5_UNORM, Format::BC5_UNORM, Format::BC5_UNORM, Format::BC5_UNORM,
      Format::BC5_UNORM}},
};

// Values other than the four listed count as single-sampled.
uint32_t SampleCountOf(int32_t multisample) {
    switch (multisample) {
        case eSurfaceMultisample_2x:
            return 2;
        case eSurfaceMultisample_4x:
            return 4;
        case eSurfaceMultisample_8x:
            return 8;
        case eSurfaceMultisample_16x:
            return 16;
        default:
            return 1;
    }
}

// Rounds a count that has no setting of its own up to the next one: 3 becomes 4x, 6 becomes 8x,
// and anything above 8 becomes 16x. Counts of 0 and 1 mean no multisampling.
int32_t MultisampleOfCount(uint32_t samples) {
    if (samples > 8) return eSurfaceMultisample_16x;
    if (samples >= 5) return eSurfaceMultisample_8x;
    if (samples >= 3) return eSurfaceMultisample_4x;
    if (samples == 2) return eSurfaceMultisample_2x;
    return eSurfaceMultisample_None;
}

// Slice counts: 0xFFFF is "to the last".
uint32_t SliceCount(uint16_t n) { return n == 0xFFFF ? ~0u : n; }

}  // namespace

bool GFXPlatformContext_DX11::InitFormatTables() {
    DX11DeviceState& st = DX11State();
    // Clearing first makes every surface number without a row read as UNKNOWN, for instance 24 to
    // 31.
    for (auto& row : st.mFormatTable)
        for (Format& f : row)
            f = Format::UNKNOWN;
    // The surface number is used as an index without a check, so a new row must stay inside the
    // table. If two rows had the same number, the later one would win.
    for (const FormatRow& row : kFormatRows)
        for (uint32_t c = 0; c < eFormatColumnCount; ++c)
            st.mFormatTable[row.mSurface][c] = row.mColumns[c];
    return true;
}

gpu::Format SurfaceDeviceFormat(int32_t surfaceFormat, SurfaceFormatColumn column) {
    // Numbers outside the table give UNKNOWN, the same answer as for a surface without a row, so
    // callers have one case to handle.
    if (surfaceFormat < 0 || surfaceFormat >= eSurface_Count || column >= eFormatColumnCount)
        return Format::UNKNOWN;
    return DX11State().mFormatTable[surfaceFormat][column];
}

// Not an exact inverse of the table, because several surfaces share a device format and one of
// them has to be picked. Surface 14 maps to R8_UNORM, which comes back as 17; D24_UNORM_S8_UINT
// serves 49, 51 and 52 and comes back as 51. The sRGB forms return the same surface as the linear
// ones, so the gamma has to be kept separately.
int32_t SurfaceFormatFromDevice(gpu::Format format) {
    switch (format) {
        case Format::R32G32B32A32_FLOAT:
            return 37;
        case Format::R32G32B32A32_UINT:
            return 13;
        case Format::R16G16B16A16_FLOAT:
            return 34;
        case Format::R16G16B16A16_UNORM:
            return 1;
        case Format::R32G32_FLOAT:
            return 36;
        case Format::R32G32_UINT:
            return 12;
        case Format::D32_FLOAT_S8X24_UINT:
            return 54;
        case Format::R10G10B10A2_UNORM:
            return 5;
        case Format::R11G11B10_FLOAT:
            return 39;
        case Format::R8G8B8A8_UNORM:
        case Format::R8G8B8A8_UNORM_SRGB:
            return 10;
        case Format::R8G8B8A8_SNORM:
            return 15;
        case Format::R16G16_FLOAT:
            return 33;
        case Format::R16G16_UNORM:
            return 7;
        case Format::D32_FLOAT:
            return 53;
        case Format::R32_FLOAT:
            return 35;
        case Format::R32_UINT:
            return 11;
        case Format::D24_UNORM_S8_UINT:
            return 51;
        case Format::R8G8_UNORM:
            return 9;
        case Format::R16_FLOAT:
            return 32;
        case Format::D16_UNORM:
            return 50;
        case Format::R16_UNORM:
            return 19;
        case Format::R8_UNORM:
            return 17;
        case Format::A8_UNORM:
            return 16;
        case Format::BC1_UNORM:
        case Format::BC1_UNORM_SRGB:
            return 64;
        case Format::BC2_UNORM:
        case Format::BC2_UNORM_SRGB:
            return 65;
        case Format::BC3_UNORM:
        case Format::BC3_UNORM_SRGB:
            return 66;
        case Format::BC4_UNORM:
            return 67;
        case Format::BC5_UNORM:
            return 68;
        case Format::B5G6R5_UNORM:
            return 2;
        case Format::B5G5R5A1_UNORM:
            return 3;
        case Format::B8G8R8A8_UNORM:
        case Format::B8G8R8X8_UNORM:
        case Format::B8G8R8A8_UNORM_SRGB:
        case Format::B8G8R8X8_UNORM_SRGB:
            return 0;
        case Format::B4G4R4A4_UNORM:
            return 4;
        default:
            return eSurface_Unknown;
    }
}

// Lays the two 32-bit values over the first eight bytes of the description in place of its texture
// fields. A description made this way is meaningful only for buffer views; the texture view
// getters would read the bytes as mips and slices.
ResourceViewDesc ResourceViewDesc::ForBuffer(uint32_t first, uint32_t count) {
    ResourceViewDesc d;
    std::memcpy(reinterpret_cast<char*>(&d), &first, 4);
    std::memcpy(reinterpret_cast<char*>(&d) + 4, &count, 4);
    return d;
}

K7Texture_DX11::~K7Texture_DX11() { ReleaseResources(); }

void K7Texture_DX11::ReleaseViews() {
    if (GetViewCount() == 0) return;
    // The context drops its bindings while the views still exist; after the releases below it
    // could be left holding pointers to destroyed views. There may be no context instance, for
    // example when a texture outlives it.
    if (GFXPlatformContext_DX11* c = GFXPlatformContext_DX11::GetInstance()) c->ForgetBindingsOf(this);
    // Shader-resource, unordered-access, render-target, then depth-stencil views.
    for (SRView& v : mSRViews)
        v.Release();
    for (UAView& v : mUAViews)
        v.Release();
    for (RTView& v : mRTViews)
        v.Release();
    for (DSView& v : mDSViews)
        v.Release();
    mSRViews.clear();
    mUAViews.clear();
    mRTViews.clear();
    mDSViews.clear();
}

// Views go before the texture they look at. The object can be filled again afterwards, since the
// description fields stay and only the device texture, the views and the allocated mip count are
// reset.
void K7Texture_DX11::ReleaseResources() {
    ReleaseViews();
    if (gpu::Texture* r = mpResource) {
        mpResource = nullptr;
        r->Release();
    }
    // With no allocated mips the shader-resource and unordered-access getters return null, and
    // their "mips - 1" clamps are not reached.
    mNumMipLevelsAllocated = 0;
}

// Compares the linear and sRGB target columns. Surface 0 has B8G8R8A8_UNORM against its _SRGB twin
// and gives true; a depth surface such as 50 has D16_UNORM in both and gives false, as does a
// surface with no row, where both are UNKNOWN.
bool K7Texture_DX11::HasSRGBForm() const {
    return SurfaceDeviceFormat(mSurfaceFormat, eFormatColumn_SRGBTargetView) !=
           SurfaceDeviceFormat(mSurfaceFormat, eFormatColumn_TargetView);
}

bool K7Texture_DX11::CreateFromParams(const K7TextureCreateParams& p) {
    // CreateTexture reads the description from these members and takes only mbTypedFormat from the
    // parameters, so all of them must be set before the call. They stay set if creation fails,
    // which lets EnsureCreated try again later.
    mTextureLayout = p.mLayout;
    mSurfaceFormat = p.mFormat;
    mSurfaceGamma = p.mGamma;
    mSurfaceMultisample = p.mMultisample;
    mResourceUsage = p.mResourceUsage;
    mTargetKind = p.mTargetKind;
    mWidth = p.mWidth;
    mHeight = p.mHeight;
    mDepth = p.mDepth;
    mArraySize = p.mArraySize;
    mNumMipLevels = p.mMipCount;
    return CreateTexture(&p, 0);
}

// Creates the texture on first need with only its mipCount smallest mips: of 10 levels, a request
// for 4 skips 6. A texture that already exists is kept whatever its mip count, so this does not
// add mips to it. A count of 0 would skip every level, which CreateTexture turns into the full
// chain.
bool K7Texture_DX11::EnsureCreated(uint32_t mipCount) {
    if (!mpResource) {
        const uint32_t skip = mipCount < mNumMipLevels ? mNumMipLevels - mipCount : 0;
        CreateTexture(nullptr, skip);
    }
    return mpResource != nullptr;
}

bool K7Texture_DX11::CreateTexture(const K7TextureCreateParams* params, uint32_t skip) {
    gpu::Device* device = DX11State().mpDevice;
    SurfaceFormatInfo info;
    GetSurfaceFormatInfo(mSurfaceFormat, &info);
    // At least one mip must remain, and the shifts below are undefined for a count of 32 or more.
    if (skip >= mNumMipLevels || skip >= 32) skip = 0;
    const uint32_t bw = uint32_t(std::max(info.mBlockWidth, 1)),
                   bh = uint32_t(std::max(info.mBlockHeight, 1));
    // Block-compressed textures need a top level made of whole blocks. With 4-texel blocks a width
    // of 10 becomes (10 + 3) / 4 * 4 = 12; with 1-texel blocks the size is unchanged.
    const uint32_t width = ((mWidth >> skip) + bw - 1) / bw * bw;
    const uint32_t height = ((mHeight >> skip) + bh - 1) / bh * bh;
    // A volume's depth halves down to one slice, as the device's own mips do.
    const uint32_t depth = std::max(mDepth >> skip, 1u);
    const uint32_t mips = mNumMipLevels - skip;

    gpu::SampleDesc samples;
    samples.count = SampleCountOf(mSurfaceMultisample);
    samples.quality = samples.count > 1 ? gpu::kStandardMultisamplePattern : 0;

    gpu::Usage usage = gpu::Usage::Default;
    uint32_t bind = 0, cpu = 0;
    const Format shaderFormat = SurfaceDeviceFormat(mSurfaceFormat, eFormatColumn_ShaderView);
    switch (mResourceUsage) {
        case eResourceUsage_RenderTarget:
        case eResourceUsage_UnorderedAccess:
            // Depth surfaces are bound as depth-stencil instead of as a colour target, and stay
            // readable by shaders through the table's shader column.
            if (IsDepthSurfaceFormat(mSurfaceFormat)) {
                bind = gpu::BindFlag::DepthStencil | gpu::BindFlag::ShaderResource;
            } else {
                bind = gpu::BindFlag::ShaderResource;
                if (mResourceUsage == eResourceUsage_RenderTarget) bind |= gpu::BindFlag::RenderTarget;
                uint32_t support = 0;
                // Unordered access is added only where the device reports typed support for the
                // shader format and the texture is single-sampled. Otherwise the texture is still
                // created, and GetUnorderedAccessView returns null for it.
                if (samples.count == 1 && device &&
                    gpu::Succeeded(device->CheckFormatSupport(shaderFormat, &support)) &&
                    (support & gpu::FormatSupport::TypedUnorderedAccessView))
                    bind |= gpu::BindFlag::UnorderedAccess;
            }
            break;
        // Staging textures take no bind flags, so the view getters return null for them; they are
        // reached through Map in LockSurface.
        case eResourceUsage_System:
            usage = gpu::Usage::Staging;
            cpu = gpu::CpuAccess::Read | gpu::CpuAccess::Write;
            break;
        default:
            bind = gpu::BindFlag::ShaderResource;
            break;
    }
    // Normally the resource gets the table's resource format, often typeless, so that linear and
    // sRGB or depth and colour views can share it. A caller asking for a typed format gets the
    // shader format instead. EnsureCreated passes no parameters and so takes the first route.
    const Format format = params && params->mbTypedFormat
                              ? shaderFormat
                              : SurfaceDeviceFormat(mSurfaceFormat, eFormatColumn_Resource);

    gpu::Texture* texture = nullptr;
    gpu::Result r = gpu::Result::Fail;
    if (device) {
        switch (mTextureLayout) {
            case eTextureLayout_2D:
            case eTextureLayout_Cube:
            case eTextureLayout_2DArray:
            case eTextureLayout_CubeArray: {
                gpu::Texture2DDesc d;
                d.width = width;
                d.height = height;
                d.mipLevels = mips;
                const bool cube =
                    mTextureLayout == eTextureLayout_Cube || mTextureLayout == eTextureLayout_CubeArray;
                // The device counts cube faces as array slices: a cube array of 3 needs 18. A
                // plain 2D texture has one slice whatever mArraySize holds.
                d.arraySize = mTextureLayout == eTextureLayout_2D ? 1 : cube ? 6 * mArraySize : mArraySize;
                d.format = format;
                d.sampleDesc = samples;
                d.usage = usage;
                d.bindFlags = bind;
                d.cpuAccessFlags = cpu;
                d.miscFlags = cube ? uint32_t(gpu::ResourceMisc::TextureCube) : 0u;
                r = device->CreateTexture2D(d, nullptr, &texture);
                break;
            }
            case eTextureLayout_3D: {
                gpu::Texture3DDesc d;
                d.width = width;
                d.height = height;
                d.depth = depth;
                d.mipLevels = mips;
                d.format = format;
                d.usage = usage;
                d.bindFlags = bind;
                d.cpuAccessFlags = cpu;
                r = device->CreateTexture3D(d, nullptr, &texture);
                break;
            }
            // An unknown layout leaves r at Fail, so it ends in the same failure path as a device
            // error or a missing device.
            default:
                break;
        }
    }
    // Must come before the new texture is stored, since it clears mpResource and the allocated mip
    // count. It runs on failure too, so a failed call leaves the object with no device texture
    // rather than the previous one.
    ReleaseResources();
    if (gpu::Failed(r) || !texture) {
        if (texture) texture->Release();
        RenderLog("texture \"%s\" (%u x %u, format %d, layout %d) could not be created: %s", mName.c_str(),
                  mWidth, mHeight, mSurfaceFormat, mTextureLayout, gpu::ResultText(r));
        return false;
    }
    mpResource = texture;
    mNumMipLevelsAllocated = mips;
    mBindFlags = bind;
    // The size is that of what was allocated, with rounded dimensions and without the skipped
    // mips, not that of the full description.
    SetMemorySize(uint32_t(
        ComputeTextureDataSize(mTextureLayout, mSurfaceFormat, width, height, depth, mArraySize, mips)));
    return true;
}

void K7Texture_DX11::SetFromSwapChainBuffer(gpu::Texture* buffer) {
    ReleaseResources();
    if (!buffer) return;
    // The texture keeps its own reference, which balances the Release in ReleaseResources.
    // References from this object must be dropped, by another call here or by ReleaseResources,
    // before the swap chain can resize its buffers.
    buffer->AddRef();
    mpResource = buffer;
    const gpu::TextureDesc& d = buffer->GetDesc();
    mBindFlags = d.bindFlags;
    // From here the description is derived from the buffer instead of the other way round, so that
    // view creation and locks see its true size, format and sample count.
    mSurfaceFormat = SurfaceFormatFromDevice(d.format);
    mSurfaceMultisample = MultisampleOfCount(d.sampleDesc.count);
    mWidth = d.width;
    mHeight = d.height;
    mArraySize = d.arraySize;
    mNumMipLevels = mNumMipLevelsAllocated = d.mipLevels;
    mNumSurfacesRequested = mNumSurfacesRequired = mNumSurfacesLoaded = d.mipLevels;
    mDepth = 1;
    mTextureLayout = eTextureLayout_2D;
    // With this gamma GetRenderTargetView returns an sRGB view whenever the caller allows it and
    // the format has one, as surfaces 0 and 10 do.
    mSurfaceGamma = eSurfaceGamma_sRGB;
    mResourceUsage = eResourceUsage_RenderTarget;
    mTargetKind = 2;
}

// This texture's views are released first, so the other one ends up with empty caches while its
// views move here along with the device texture they belong to. Format, size, layout and mip
// counts are not exchanged, so the two textures must agree in them.
void K7Texture_DX11::Swap(K7Texture_DX11& other) {
    ReleaseViews();
    std::swap(mpResource, other.mpResource);
    std::swap(mSRViews, other.mSRViews);
    std::swap(mUAViews, other.mUAViews);
    std::swap(mRTViews, other.mRTViews);
    std::swap(mDSViews, other.mDSViews);
    std::swap(mBindFlags, other.mBindFlags);
}

// Turns a mip of the full description and a face into the device's index. With 10 mips described
// and 4 allocated, skip is 6, so mip 7 of face 2 is 1 + 2 * 4 = 9. The mip must not be below skip,
// as the subtraction would wrap to a huge index.
uint32_t K7Texture_DX11::Subresource(int32_t mip, int32_t face) const {
    const int32_t skip = int32_t(mNumMipLevels) - int32_t(mNumMipLevelsAllocated);
    return uint32_t(mip - skip) + uint32_t(face) * mNumMipLevelsAllocated;
}

// Fills the lock context with the geometry of one mip and touches no device memory. LockSurface
// starts with it; the context that MapReadBack takes needs its mip and face set in the same
// numbering.
bool K7Texture_DX11::DescribeSurface(LockContext* ctx, const LockParams& params) const {
    SurfaceFormatInfo info;
    const int32_t format = params.mFormat < 0 ? mSurfaceFormat : params.mFormat;
    GetSurfaceFormatInfo(format, &info);
    const int32_t mip = params.mMipIndex;
    // Keeps the shifts below defined. Whether the texture really has this mip is not decided here;
    // LockSurface checks that before it maps.
    if (mip < 0 || mip >= 32) return false;
    const int64_t bw = std::max(info.mBlockWidth, 1), bh = std::max(info.mBlockHeight, 1);
    // Sizes read from a file can be any 32-bit value: the block counts are kept in range.
    const auto blocks = [](uint32_t size, int64_t block) {
        // A mip that has shrunk to 0 still takes one block, and partial blocks count as whole
        // ones: with 4-texel blocks, size 5 gives 2 and size 0 gives 1. The sum is done in 64 bits
        // so that a size near the 32-bit limit does not wrap.
        return int32_t(std::min<int64_t>((std::max<int64_t>(size, 1) + block - 1) / block, INT32_MAX));
    };
    const int32_t across = blocks(mWidth >> mip, bw), down = blocks(mHeight >> mip, bh);
    const bool faced = mTextureLayout == eTextureLayout_Cube || mTextureLayout == eTextureLayout_2DArray ||
                       mTextureLayout == eTextureLayout_CubeArray;
    ctx->Reset();
    ctx->mFormat = format;
    ctx->mMip = mip;
    // Layouts without faces use face 0 whatever was asked, so Subresource gets a valid slice for
    // them.
    ctx->mFace = faced ? params.mFaceIndex : 0;
    ctx->mSurfaceCount = 1;
    ctx->mWidthInBlocks = across;
    ctx->mHeightInBlocks = down;
    // Only a volume has slices: a depth stored with any other layout is not the device texture's.
    ctx->mDepth = mTextureLayout == eTextureLayout_3D ? blocks(mDepth >> mip, 1) : 1;
    ctx->mBitsPerBlock = info.mBitsPerBlock;
    ctx->mbRead = params.mbRead;
    ctx->mbWrite = params.mbWrite;
    ctx->mbFlag3 = params.mbFlag3;
    return true;
}

// Has three outcomes that succeed. A system texture locked in its own format is mapped directly; a
// read-only lock of any other gives no memory; a write lock gets a temporary block that
// UnlockSurface uploads. The texture must not be recreated or swapped until the unlock, which
// works out the subresource again from its current state.
bool K7Texture_DX11::LockSurface(LockContext* ctx, const LockParams& params) {
    if (!DescribeSurface(ctx, params)) return false;
    const int32_t format = ctx->mFormat;
    const int32_t mip = ctx->mMip;
    SurfaceFormatInfo info;
    GetSurfaceFormatInfo(format, &info);
    const int32_t across = ctx->mWidthInBlocks, down = ctx->mHeightInBlocks;

    if (format == mSurfaceFormat && mResourceUsage == eResourceUsage_System) {
        // The staging texture holds only the smallest mips: a larger one has no surface to map.
        const int32_t skip = int32_t(mNumMipLevels) - int32_t(mNumMipLevelsAllocated);
        gpu::Context* context = DX11State().mpContext;
        if (!mpResource || !context || mip < skip || mip >= int32_t(mNumMipLevels)) return false;
        // A lock that asks for neither reading nor writing is mapped for writing.
        const gpu::MapType type = params.mbRead && params.mbWrite ? gpu::MapType::ReadWrite
                                  : params.mbRead                 ? gpu::MapType::Read
                                                                  : gpu::MapType::Write;
        gpu::MappedSubresource mapped;
        const gpu::Result r = context->Map(mpResource, Subresource(mip, ctx->mFace), type, 0, &mapped);
        if (gpu::Failed(r)) {
            RenderLog("texture \"%s\" mip %d could not be mapped: %s", mName.c_str(), mip,
                      gpu::ResultText(r));
            return false;
        }
        // The pitches are the device's own and may be larger than the row needs, so callers must
        // step by mRowPitch and not by the width.
        ctx->mpData = mapped.data;
        ctx->mRowPitch = mapped.rowPitch;
        ctx->mSlicePitch = mapped.depthPitch;
        ctx->mbMapped = true;
        return true;
    }
    // True here does not promise memory: nothing on this path sets mpData, so a caller must look
    // at it before reading.
    if (!params.mbWrite) return true;  // a read of a device-only surface gives no data
    // A format the surface table gives no size (the 11/11/10 and 9/9/9/5
    // float formats among them) has no memory layout to fill: the device
    // would read texels the block does not have.
    if (info.mBitsPerBlock <= 0) {
        RenderLog("texture \"%s\" mip %d: surface format %d has no texel size; it cannot be written", mName.c_str(),
                  mip, format);
        return false;
    }
    // Before the engine's allocators are up the heap serves directly.
    static QVAllocator_Default sHeapAllocator;
    QVAllocator* allocator = params.mpAllocator      ? params.mpAllocator
                             : GetDefaultAllocator() ? GetDefaultAllocator()
                                                     : &sHeapAllocator;
    // Bits are rounded up to bytes, then bytes to a multiple of 16. Five blocks of 64 bits are 320
    // bits, or 40 bytes, which gives a pitch of 48.
    const uint32_t rowPitch = uint32_t((int64_t(across) * info.mBitsPerBlock + 7) / 8 + 15) / 16 * 16;
    const size_t bytes = size_t(rowPitch) * size_t(down) * size_t(ctx->mDepth);
    void* block = allocator->Alloc(bytes, 16);
    if (!block) return false;
    // UnlockSurface frees the block through this pointer, so the allocator that was chosen must
    // live until then. It also tells a temporary block from memory the lock does not own.
    ctx->mpAllocator = allocator;
    ctx->mpData = block;
    ctx->mRowPitch = rowPitch;
    ctx->mSlicePitch = rowPitch * uint32_t(down);
    return true;
}

void K7Texture_DX11::UnlockSurface(LockContext* ctx) {
    gpu::Context* context = DX11State().mpContext;
    if (ctx->mbMapped) {
        if (context && mpResource) context->Unmap(mpResource, Subresource(ctx->mMip, ctx->mFace));
    } else if (ctx->mpData && ctx->mpAllocator) {
        // The upload reads from the block, so it has to come before the Free. A lock without write
        // access has nothing to upload.
        if (ctx->mbWrite) WriteSurface(*ctx, ctx->mpData, ctx->mRowPitch, ctx->mSlicePitch);
        ctx->mpAllocator->Free(ctx->mpData);
    }
    ctx->Reset();
}

// Uploads one mip of one face from caller memory. ctx gives the mip, the face, the size in blocks
// and the format of the data, which may differ from the texture's own; the checks below are made
// against the device format for that reason.
bool K7Texture_DX11::WriteSurface(const LockContext& ctx, const void* data, uint32_t rowPitch,
                                  uint32_t slicePitch) {
    gpu::Context* context = DX11State().mpContext;
    const int32_t skip = int32_t(mNumMipLevels) - int32_t(mNumMipLevelsAllocated);
    // A mip that was skipped at creation has no place on the device, so there is nothing to write.
    if (!context || !mpResource || ctx.mMip < skip) return false;
    // The data holds the surface as the description sizes it; the device's
    // mips of a block-rounded texture can be wider, so only that much of the
    // subresource is written.
    SurfaceFormatInfo info;
    GetSurfaceFormatInfo(ctx.mFormat, &info);
    const gpu::TextureDesc& t = mpResource->GetDesc();
    const uint32_t level = uint32_t(ctx.mMip - skip);
    const auto edge = [level](uint32_t size) { return std::max(size >> level, 1u); };
    gpu::Box box;
    // The smaller of data and device mip is written. At width 17 with 4-texel blocks the device
    // has 20: mip 2 is 5 wide there, the data covers one block, and 4 are written. At width 10 the
    // device has 12: mip 1 is 6 wide, the data covers 8, and 6 are written.
    box.right =
        std::min(uint32_t(ctx.mWidthInBlocks) * uint32_t(std::max(info.mBlockWidth, 1)), edge(t.width));
    box.bottom =
        std::min(uint32_t(ctx.mHeightInBlocks) * uint32_t(std::max(info.mBlockHeight, 1)), edge(t.height));
    box.back = std::min(uint32_t(ctx.mDepth), edge(std::max(t.depth, 1u)));
    // The data must hold what the device reads of it for the box.
    const uint32_t rows = gpu::FormatRowCount(t.format, box.bottom);
    // A lock in a format with smaller texels than the device's gives shorter rows, and the device
    // would read past them. The slice pitch matters only when the box is deeper than one slice.
    if (rows == 0 || rowPitch < gpu::FormatRowPitch(t.format, box.right) ||
        (box.back > 1 && slicePitch < rowPitch * rows)) {
        RenderLog("texture \"%s\" mip %d: rows of %u bytes are too short for its device format; not written",
                  mName.c_str(), ctx.mMip, rowPitch);
        return false;
    }
    context->UpdateSubresource(mpResource, Subresource(ctx.mMip, ctx.mFace), &box, data, rowPitch, slicePitch);
    return true;
}

// Makes a staging twin that the CPU can read and queues a copy into it. The caller owns the
// returned reference and must release it. The order of use is this call, then MapReadBack and
// UnmapReadBack once for each surface wanted.
gpu::Texture* K7Texture_DX11::CreateReadBackCopy() const {
    gpu::Device* device = DX11State().mpDevice;
    gpu::Context* context = DX11State().mpContext;
    if (!device || !context || !mpResource) return nullptr;
    const gpu::TextureDesc& t = mpResource->GetDesc();
    if (t.sampleDesc.count > 1) return nullptr;  // samples are resolved, not copied
    gpu::Texture* copy = nullptr;
    gpu::Result r = gpu::Result::Fail;
    if (t.dimension == gpu::ResourceDimension::Texture3D) {
        gpu::Texture3DDesc d;
        // A whole-resource copy needs the same size, format and mip count on both sides, so they
        // are taken from the device texture and not from the description, which may be unrounded
        // or have more mips.
        d.width = t.width;
        d.height = t.height;
        d.depth = t.depth;
        d.mipLevels = t.mipLevels;
        d.format = t.format;
        d.usage = gpu::Usage::Staging;
        d.cpuAccessFlags = gpu::CpuAccess::Read;
        r = device->CreateTexture3D(d, nullptr, &copy);
    } else {
        // The twin keeps the slices and mips, so subresource numbers match.
        gpu::Texture2DDesc d;
        d.width = t.width;
        d.height = t.height;
        d.mipLevels = t.mipLevels;
        d.arraySize = t.arraySize;
        d.format = t.format;
        d.usage = gpu::Usage::Staging;
        d.cpuAccessFlags = gpu::CpuAccess::Read;
        r = device->CreateTexture2D(d, nullptr, &copy);
    }
    if (gpu::Failed(r) || !copy) {
        if (copy) copy->Release();
        RenderLog("texture \"%s\" could not be copied for reading: %s", mName.c_str(), gpu::ResultText(r));
        return nullptr;
    }
    context->CopyResource(copy, mpResource);
    return copy;
}

// Maps one surface of a copy made by CreateReadBackCopy. The index comes from this texture's
// allocated mips, so the copy must have been made from its present device texture. mbMapped is
// left alone, because UnlockSurface would unmap the texture itself; the partner of this call is
// UnmapReadBack.
bool K7Texture_DX11::MapReadBack(gpu::Texture* copy, LockContext* ctx) const {
    gpu::Context* context = DX11State().mpContext;
    const int32_t skip = int32_t(mNumMipLevels) - int32_t(mNumMipLevelsAllocated);
    if (!copy || !context || ctx->mMip < skip || ctx->mMip >= int32_t(mNumMipLevels)) return false;
    gpu::MappedSubresource mapped;
    const gpu::Result r =
        context->Map(copy, Subresource(ctx->mMip, ctx->mFace), gpu::MapType::Read, 0, &mapped);
    if (gpu::Failed(r)) {
        RenderLog("texture \"%s\" mip %d could not be read back: %s", mName.c_str(), ctx->mMip,
                  gpu::ResultText(r));
        return false;
    }
    ctx->mpData = mapped.data;
    ctx->mRowPitch = mapped.rowPitch;
    ctx->mSlicePitch = mapped.depthPitch;
    return true;
}

void K7Texture_DX11::UnmapReadBack(gpu::Texture* copy, LockContext* ctx) const {
    gpu::Context* context = DX11State().mpContext;
    // mpData marks the surface as mapped. It is cleared below, so a repeated call does nothing.
    // The copy itself is not released here.
    if (copy && context && ctx->mpData) context->Unmap(copy, Subresource(ctx->mMip, ctx->mFace));
    ctx->mpData = nullptr;
}

// Returns a view owned by the cache, which callers must not release and which is valid until
// ReleaseViews. Null means that no device texture exists, that it was not created for shader
// reading, or that the device refused the view.
gpu::ShaderResourceView* K7Texture_DX11::GetShaderResourceView(const ResourceViewDesc& d, bool allowSRGB) {
    gpu::Device* device = DX11State().mpDevice;
    if (!device || !mpResource || !(mBindFlags & gpu::BindFlag::ShaderResource) ||
        mNumMipLevelsAllocated == 0)
        return nullptr;
    // An sRGB view needs all four: the caller allows it, the request does not forbid it, the
    // format has such a form, and the texture's content is marked as sRGB.
    const bool srgb = allowSRGB && !(d.mFlags & ResourceViewDesc::eFlag_NoSRGB) && HasSRGBForm() &&
                      mSurfaceGamma == eSurfaceGamma_sRGB;
    // The key is the request as given, before the mip clamps below. Two requests that clamp to the
    // same range are cached as separate views.
    const uint64_t key = d.Key();
    for (const SRView& v : mSRViews)
        if (v.mDesc == key && v.mSRGB == int32_t(srgb)) return v.mpView;

    // The first mip is held inside the texture's mips, and the count to what follows it.
    const uint32_t mips = mNumMipLevelsAllocated;
    // With 4 mips allocated, a first mip of 6 becomes 3 and the count is held to 1. With 10 mips,
    // first 2 and count 20 give mips 2 to 9.
    const uint32_t first = std::min<uint32_t>(d.mFirstMip, mips - 1);
    const uint32_t count = std::min<uint32_t>(d.mMipCount, mips - first);
    const Format shader = SurfaceDeviceFormat(mSurfaceFormat, eFormatColumn_ShaderView);
    const Format alternate = SurfaceDeviceFormat(mSurfaceFormat, eFormatColumn_Alternate);
    gpu::ViewDesc vd;
    // An alternate format that differs from the normal one wins over sRGB. For surface 52 it is
    // X24_TYPELESS_G8_UINT, which reads the stencil, where the shader column reads the depth.
    vd.format = (d.mFlags & ResourceViewDesc::eFlag_Alternate) && alternate != shader ? alternate
                : srgb ? SurfaceDeviceFormat(mSurfaceFormat, eFormatColumn_SRGBShaderView)
                       : shader;
    vd.mip = first;
    vd.mipCount = count;
    const bool multisampled = mSurfaceMultisample != eSurfaceMultisample_None;
    switch (mTextureLayout) {
        case eTextureLayout_2D:
            vd.dimension = multisampled ? gpu::ViewDimension::Texture2DMS : gpu::ViewDimension::Texture2D;
            break;
        case eTextureLayout_Cube:
            vd.dimension = gpu::ViewDimension::TextureCube;
            break;
        case eTextureLayout_CubeArray:
            vd.dimension = gpu::ViewDimension::TextureCubeArray;
            // The request counts whole cubes while the view starts at a face: cube 2 starts at
            // face 12.
            vd.firstArraySlice = uint32_t(d.mFirstSlice) * 6;
            vd.arraySize = SliceCount(d.mSliceCount);
            break;
        case eTextureLayout_3D:
            vd.dimension = gpu::ViewDimension::Texture3D;
            break;
        case eTextureLayout_2DArray:
            vd.dimension =
                multisampled ? gpu::ViewDimension::Texture2DMSArray : gpu::ViewDimension::Texture2DArray;
            vd.firstArraySlice = d.mFirstSlice;
            vd.arraySize = SliceCount(d.mSliceCount);
            break;
        default:
            return nullptr;
    }
    gpu::ShaderResourceView* view = nullptr;
    // A failure is not cached, so the next request tries the device again.
    if (gpu::Failed(device->CreateShaderResourceView(mpResource, &vd, &view)) || !view) return nullptr;
    SRView record;
    record.mpView = view;  // takes the creation's reference; the cache copy adds its own
    record.mDesc = key;
    record.mSRGB = int32_t(srgb);
    mSRViews.push_back(record);
    return view;
}

// Works like the shader-resource getter, but a view covers a single mip and there is no sRGB
// choice, so the request alone is the cache key.
gpu::UnorderedAccessView* K7Texture_DX11::GetUnorderedAccessView(const ResourceViewDesc& d) {
    gpu::Device* device = DX11State().mpDevice;
    if (!device || !mpResource || !(mBindFlags & gpu::BindFlag::UnorderedAccess) ||
        mNumMipLevelsAllocated == 0)
        return nullptr;
    const uint64_t key = d.Key();
    for (const UAView& v : mUAViews)
        if (v.mDesc == key) return v.mpView;
    gpu::ViewDesc vd;
    // The raw flag takes precedence over the alternate one and exposes texels as plain 32-bit
    // integers, whatever the surface format.
    if (d.mFlags & ResourceViewDesc::eFlag_RawUint)
        vd.format = Format::R32_UINT;
    else if (d.mFlags & ResourceViewDesc::eFlag_Alternate)
        vd.format = SurfaceDeviceFormat(mSurfaceFormat, eFormatColumn_Alternate);
    else
        vd.format = SurfaceDeviceFormat(mSurfaceFormat, eFormatColumn_ShaderView);
    vd.mip = std::min<uint32_t>(d.mFirstMip, mNumMipLevelsAllocated - 1);
    switch (mTextureLayout) {
        // For a volume the slice range selects depth slices of the chosen mip.
        case eTextureLayout_3D:
            vd.dimension = gpu::ViewDimension::Texture3D;
            vd.firstArraySlice = d.mFirstSlice;
            vd.arraySize = SliceCount(d.mSliceCount);
            break;
        case eTextureLayout_2D:
            vd.dimension = gpu::ViewDimension::Texture2D;
            break;
        // There is no cube dimension for unordered access, so cubes are opened as arrays of faces.
        // The first slice is therefore a face number here, not a cube number as in the shader view
        // of a cube array.
        case eTextureLayout_Cube:
        case eTextureLayout_2DArray:
        case eTextureLayout_CubeArray:
            vd.dimension = gpu::ViewDimension::Texture2DArray;
            vd.firstArraySlice = d.mFirstSlice;
            vd.arraySize = SliceCount(d.mSliceCount);
            break;
        default:
            return nullptr;
    }
    gpu::UnorderedAccessView* view = nullptr;
    if (gpu::Failed(device->CreateUnorderedAccessView(mpResource, &vd, &view)) || !view) return nullptr;
    UAView record;
    record.mpView = view;
    record.mDesc = key;
    mUAViews.push_back(record);
    return view;
}

namespace {

// Render-target and depth-stencil views share their dimensions; 3D has none.
bool TargetViewDimension(int32_t layout, bool multisampled, int32_t mip, int32_t slice, gpu::ViewDesc* vd) {
    vd->mip = uint32_t(mip);
    switch (layout) {
        case eTextureLayout_2D:
            vd->dimension = multisampled ? gpu::ViewDimension::Texture2DMS : gpu::ViewDimension::Texture2D;
            return true;
        case eTextureLayout_2DArray:
        case eTextureLayout_Cube:
        case eTextureLayout_CubeArray:
            // Only plain 2D arrays have a multisampled form here; cube faces are always given the
            // single-sampled array dimension.
            vd->dimension = multisampled && layout == eTextureLayout_2DArray
                                ? gpu::ViewDimension::Texture2DMSArray
                                : gpu::ViewDimension::Texture2DArray;
            // Each view covers one slice, and for cubes a slice is a face: face 2 of the second
            // cube in an array is slice 1 * 6 + 2 = 8.
            vd->firstArraySlice = uint32_t(slice);
            vd->arraySize = 1;
            return true;
        default:
            return false;
    }
}

}  // namespace

// The mip counts from the largest one the device holds and does not pass through Subresource. The
// returned view belongs to the cache and is valid until ReleaseViews.
gpu::RenderTargetView* K7Texture_DX11::GetRenderTargetView(int32_t mip, int32_t slice, bool allowSRGB) {
    gpu::Device* device = DX11State().mpDevice;
    if (!device || !mpResource || !(mBindFlags & gpu::BindFlag::RenderTarget)) return nullptr;
    const bool srgb = allowSRGB && HasSRGBForm() && mSurfaceGamma == eSurfaceGamma_sRGB;
    // The sRGB choice is part of the key, so one surface can have a linear and an sRGB view side
    // by side.
    for (const RTView& v : mRTViews)
        if (v.mMip == mip && v.mSlice == slice && v.mSRGB == int32_t(srgb)) return v.mpView;
    gpu::ViewDesc vd;
    vd.format =
        SurfaceDeviceFormat(mSurfaceFormat, srgb ? eFormatColumn_SRGBTargetView : eFormatColumn_TargetView);
    // The dimension is settled before the device is asked; a volume or an unknown layout ends here
    // with null.
    if (!TargetViewDimension(mTextureLayout, mSurfaceMultisample != eSurfaceMultisample_None, mip, slice,
                             &vd))
        return nullptr;
    gpu::RenderTargetView* view = nullptr;
    if (gpu::Failed(device->CreateRenderTargetView(mpResource, &vd, &view)) || !view) return nullptr;
    RTView record;
    record.mpView = view;
    record.mMip = mip;
    record.mSlice = slice;
    record.mSRGB = int32_t(srgb);
    mRTViews.push_back(record);
    return view;
}

// Needs the depth-stencil bind flag, which CreateTexture sets only for depth surfaces used as
// render targets or for unordered access. Mip, slice and ownership follow the same rules as for
// render-target views.
gpu::DepthStencilView* K7Texture_DX11::GetDepthStencilView(int32_t mip, int32_t slice) {
    gpu::Device* device = DX11State().mpDevice;
    if (!device || !mpResource || !(mBindFlags & gpu::BindFlag::DepthStencil)) return nullptr;
    for (const DSView& v : mDSViews)
        if (v.mMip == mip && v.mSlice == slice) return v.mpView;
    gpu::ViewDesc vd;
    // For depth surfaces the target column holds the D formats, such as D32_FLOAT for 53. Gamma
    // plays no part, so mip and slice alone identify the view.
    vd.format = SurfaceDeviceFormat(mSurfaceFormat, eFormatColumn_TargetView);
    if (!TargetViewDimension(mTextureLayout, mSurfaceMultisample != eSurfaceMultisample_None, mip, slice,
                             &vd))
        return nullptr;
    gpu::DepthStencilView* view = nullptr;
    if (gpu::Failed(device->CreateDepthStencilView(mpResource, &vd, &view)) || !view) return nullptr;
    DSView record;
    record.mpView = view;
    record.mMip = mip;
    record.mSlice = slice;
    mDSViews.push_back(record);
    return view;
}
