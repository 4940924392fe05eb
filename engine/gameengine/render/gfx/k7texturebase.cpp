// K7TextureBase: the surface-format table, texture sizes and memory booking.
#include "gameengine/render/gfx/k7texturebase.h"

#include "gameengine/render/gfx/gfxplatform.h"
#include "gameengine/render/gfx/k7texture.h"

// Maps surface formats to block and texel sizes, estimates from them how much memory a texture
// takes, and keeps each texture's memory record in step with the render-memory statistics. The
// size estimate draws on the format table for its bits per texel and on K7Texture for the length
// of a full mip chain. The booking setters work on the texture's own mMemory and reach the
// statistics only while a graphics context exists; the destructor untracks that record.
void GetSurfaceFormatInfo(int32_t format, SurfaceFormatInfo* out) {
    SurfaceFormatInfo info;
    switch (format) {
        case eSurface_R8:
        case eSurface_A8:
        case eSurface_L8:
            info.mBitsPerTexel = 8;
            break;
        case eSurface_RGB565:
        case eSurface_ARGB1555:
        case eSurface_ARGB4:
        case eSurface_R16:
        case eSurface_RG8:
        case eSurface_AL8:
        case eSurface_L16:
        case 22:
        case eSurface_R16F:
        case eSurface_DepthPCF16:
        case eSurface_Depth16:
            info.mBitsPerTexel = 16;
            break;
        case eSurface_ARGB8:
        case eSurface_ARGB2101010:
        case eSurface_RG16:
        case eSurface_RGBA8:
        case 11:
        case 15:
        case 20:
        case 23:
        case eSurface_RG16F:
        case eSurface_R32F:
        case 38:
        case eSurface_DepthPCF24:
        case eSurface_Depth24:
        case eSurface_DepthStencil32:
        case eSurface_Depth32F:
        case 55:
        case 144:
            info.mBitsPerTexel = 32;
            break;
        case eSurface_ARGB16:
        case eSurface_RGBA16:
        case 12:
        case 21:
        case eSurface_RGBA16F:
        case eSurface_RG32F:
        case eSurface_Depth32F_Stencil8:
            info.mBitsPerTexel = 64;
            break;
        case 13:
        case eSurface_RGBA32F:
            info.mBitsPerTexel = 128;
            break;
        case eSurface_DXT1:
        case eSurface_DXT5A:
        case eSurface_CTX1:
        case eSurface_ETC1_RGB:
        case eSurface_ETC2_RGB:
        case eSurface_ETC2_RGB1A:
        case eSurface_ETC2_R:
        case eSurface_ATC_RGB:
            // Fields run block width, block height, bits per block, bits per texel, bytes per
            // block: 4 x 4 texels at 4 bits make 64 bits, or 8 bytes.
            info = SurfaceFormatInfo{4, 4, 64, 4, 8};
            break;
        case eSurface_DXT3:
        case eSurface_DXT5:
        case eSurface_DXN:
        case eSurface_BC6:
        case eSurface_BC7:
        case eSurface_ETC2_RGBA:
        case eSurface_ETC2_RG:
        case eSurface_ATSC_RGBA_4x4:
        case eSurface_ATC_RGB1A:
        case eSurface_ATC_RGBA:
            info = SurfaceFormatInfo{4, 4, 128, 8, 16};
            break;
        case eSurface_PVRTC2:
        case eSurface_PVRTC2a:
            info = SurfaceFormatInfo{4, 8, 64, 2, 32};
            break;
        case eSurface_PVRTC4:
        case eSurface_PVRTC4a:
            info = SurfaceFormatInfo{4, 4, 64, 4, 32};
            break;
        // An unlisted format keeps 0 bits per texel, so ComputeTextureDataSize returns 0 for it.
        default:
            break;
    }
    // Uncompressed formats set only their texel bits above, so a texel serves as the block here:
    // 16 bits become 2 bytes. Unlisted formats still get 1 byte per block.
    if (info.mBlockWidth == 1 && info.mBlockHeight == 1) {
        info.mBitsPerBlock = info.mBitsPerTexel;
        info.mBytesPerBlock = (info.mBitsPerBlock + 7) / 8;
        if (info.mBytesPerBlock < 1) info.mBytesPerBlock = 1;
    }
    *out = info;
}

int32_t ComputeTextureDataSize(int32_t layout, int32_t format, uint32_t width, uint32_t height,
                               uint32_t depth, uint32_t arraySize, uint32_t mipCount) {
    SurfaceFormatInfo info;
    GetSurfaceFormatInfo(format, &info);
    uint32_t mips =
        mipCount ? mipCount : uint32_t(K7Texture::ComputeMipCount(format, int32_t(width), int32_t(height)));
    uint64_t total = 0;
    uint64_t w = width, h = height, d = depth;
    for (uint32_t m = 0; m < mips; ++m) {
        // Bits round up to whole bytes per mip: a 1 x 1 DXT1 mip has 4 bits and counts 1 byte, not
        // its 8-byte block.
        total += (d * h * w * uint64_t(info.mBitsPerTexel) + 7) / 8;
        // Ends the sum after the 1 x 1 x 1 mip even if mipCount is larger: 4 x 4 RGBA8 with
        // mipCount 10 gives 64 + 16 + 4 = 84 bytes.
        if (w <= 1 && h <= 1 && d <= 1) break;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
        d = d > 1 ? d / 2 : 1;
    }
    if (layout == eTextureLayout_Cube) total *= 6;
    total *= arraySize;
    // The sum is kept in 64 bits so that the clamp sees the true total before narrowing.
    return total > 0x7FFFFFFFull ? 0x7FFFFFFF : int32_t(total);
}

K7TextureBase::~K7TextureBase() { RenderMemoryRecord::Untrack(&mMemory); }

// Without a context the call is dropped, and the kind is not remembered for later.
void K7TextureBase::SetManagerCategory(uint32_t kind) {
    if (!GFXPlatform::GetContext()) return;
    RenderMemoryRecord::SetUsage(&GFXPlatform::GetMemoryStats(), &mMemory, kind);
}

void K7TextureBase::SetMemorySize(uint32_t bytes) {
    if (!GFXPlatform::GetContext()) return;
    RenderMemoryRecord::SetSize(&GFXPlatform::GetMemoryStats(), &mMemory, bytes, 16);
}

void K7TextureBase::SetMemoryCategory(Symbol category) {
    if (mMemory.mCategory == category) return;
    // Read once, so that the Untrack and Track below either both run or are both skipped.
    const bool tracked = GFXPlatform::GetContext() != nullptr;
    // The record must leave the statistics while it still carries the old category, or the old
    // category would keep its bytes.
    if (tracked) GFXPlatform::GetMemoryStats().Untrack(&mMemory);
    mMemory.mCategory = category;
    if (tracked) GFXPlatform::GetMemoryStats().Track(&mMemory);
}

void K7TextureBase::SetName(const String& name) {
    if (&name == &mName) return;
    mName = name;
}
