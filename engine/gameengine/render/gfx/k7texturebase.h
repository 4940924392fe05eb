// K7TextureBase: the texture description (sizes, surface format, layout,
// usage) every texture layer shares, and the surface-format table.
#pragma once

#include <cstdint>

#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/render/gfx/k7renderresource.h"
#include "gameengine/render/gfx/k7renderstateblock.h"
#include "gameengine/render/gfx/rendermemorystats.h"

class QVAllocator;

// Surface formats; codes without a name have sizes and device formats only.
enum SurfaceFormat : int32_t {
    eSurface_Unknown = -1,
    eSurface_ARGB8 = 0,
    eSurface_ARGB16 = 1,
    eSurface_RGB565 = 2,
    eSurface_ARGB1555 = 3,
    eSurface_ARGB4 = 4,
    eSurface_ARGB2101010 = 5,
    eSurface_R16 = 6,
    eSurface_RG16 = 7,
    eSurface_RGBA16 = 8,
    eSurface_RG8 = 9,
    eSurface_RGBA8 = 10,
    eSurface_R8 = 14,
    eSurface_A8 = 16,
    eSurface_L8 = 17,
    eSurface_AL8 = 18,
    eSurface_L16 = 19,
    eSurface_R16F = 32,
    eSurface_RG16F = 33,
    eSurface_RGBA16F = 34,
    eSurface_R32F = 35,
    eSurface_RG32F = 36,
    eSurface_RGBA32F = 37,
    eSurface_DepthPCF16 = 48,
    eSurface_DepthPCF24 = 49,
    eSurface_Depth16 = 50,
    eSurface_Depth24 = 51,
    eSurface_DepthStencil32 = 52,
    eSurface_Depth32F = 53,
    eSurface_Depth32F_Stencil8 = 54,
    eSurface_DXT1 = 64,
    eSurface_DXT3 = 65,
    eSurface_DXT5 = 66,
    eSurface_DXT5A = 67,
    eSurface_DXN = 68,
    eSurface_CTX1 = 69,
    eSurface_BC6 = 70,
    eSurface_BC7 = 71,
    eSurface_PVRTC2 = 80,
    eSurface_PVRTC4 = 81,
    eSurface_PVRTC2a = 82,
    eSurface_PVRTC4a = 83,
    eSurface_ATC_RGB = 96,
    eSurface_ATC_RGB1A = 97,
    eSurface_ATC_RGBA = 98,
    eSurface_ETC1_RGB = 112,
    eSurface_ETC2_RGB = 113,
    eSurface_ETC2_RGB1A = 114,
    eSurface_ETC2_RGBA = 115,
    eSurface_ETC2_R = 116,
    eSurface_ETC2_RG = 117,
    eSurface_ATSC_RGBA_4x4 = 128,
    eSurface_Count = 145,  // codes 0 to 144 have a device-format row
};

enum TextureLayout : int32_t {
    eTextureLayout_Unknown = -1,
    eTextureLayout_2D = 0,
    eTextureLayout_Cube = 1,
    eTextureLayout_3D = 2,
    eTextureLayout_2DArray = 3,
    eTextureLayout_CubeArray = 4,
};

enum SurfaceGamma : int32_t { eSurfaceGamma_Unknown = -1, eSurfaceGamma_Linear = 0, eSurfaceGamma_sRGB = 1 };

enum SurfaceMultisample : int32_t {
    eSurfaceMultisample_None = 0,
    eSurfaceMultisample_2x = 1,
    eSurfaceMultisample_4x = 2,
    eSurfaceMultisample_8x = 3,
    eSurfaceMultisample_16x = 4,
};

// In memory the field also takes 3 (render target) and 4 (unordered-access target).
enum ResourceUsage : int32_t {
    eResourceUsage_Static = 0,
    eResourceUsage_Dynamic = 1,
    eResourceUsage_System = 2,
    eResourceUsage_RenderTarget = 3,
    eResourceUsage_UnorderedAccess = 4,
};

struct SurfaceFormatInfo {
    int32_t mBlockWidth = 1;
    int32_t mBlockHeight = 1;
    int32_t mBitsPerBlock = 0;
    int32_t mBitsPerTexel = 0;
    int32_t mBytesPerBlock = 1;
};
void GetSurfaceFormatInfo(int32_t format, SurfaceFormatInfo* out);
// A memory estimate: mips smaller than a block count their texels only. A mip
// count of 0 takes the full chain. Held at INT32_MAX.
int32_t ComputeTextureDataSize(int32_t layout, int32_t format, uint32_t width, uint32_t height,
                               uint32_t depth, uint32_t arraySize, uint32_t mipCount);
// Depth formats take depth-stencil bindings (48 to 55).
inline bool IsDepthSurfaceFormat(int32_t format) { return format >= 48 && format <= 55; }

// What K7Texture::Create and the device layer take (K7Texture::CreateParams).
struct K7TextureCreateParams {
    uint32_t mMemoryUsage = 0;  // RenderMemoryUsage; 0 = chosen from the resource usage
    int32_t mLayout = eTextureLayout_2D;
    int32_t mFormat = eSurface_Unknown;
    int32_t mGamma = eSurfaceGamma_Linear;
    int32_t mMultisample = eSurfaceMultisample_None;
    int32_t mResourceUsage = eResourceUsage_Static;
    int32_t mTargetKind = 0;
    uint16_t mWidth = 0;
    uint16_t mHeight = 0;
    uint16_t mDepth = 1;
    uint16_t mArraySize = 1;
    uint16_t mMipCount = 0;      // 0 = the full chain
    bool mbTypedFormat = false;  // the device texture takes the shader-view format, not the resource format
    Symbol mMemoryCategory;
};

class K7TextureBase : public K7RenderResource {
public:
    // A surface lock request and what a lock hands back (see K7Texture_DX11::LockSurface).
    struct LockParams {
        QVAllocator* mpAllocator = nullptr;  // CPU copies; null = the default allocator
        int32_t mFormat = eSurface_Unknown;  // -1 = the texture's own
        int32_t mMipIndex = 0;
        int32_t mFaceIndex = 0;
        bool mbRead = false;
        bool mbWrite = false;
        bool mbFlag3 = false;  // copied into the context only
    };
    struct LockContext {
        QVAllocator* mpAllocator = nullptr;
        void* mpData = nullptr;
        uint32_t mRowPitch = 0;
        uint32_t mSlicePitch = 0;
        int32_t mFormat = eSurface_Unknown;
        int32_t mMip = -1;
        int32_t mFace = 0;
        int32_t mSurfaceCount = 0;
        int32_t mWidthInBlocks = 0;
        int32_t mHeightInBlocks = 0;
        int32_t mDepth = 1;
        int32_t mBitsPerBlock = 0;
        bool mbRead = false;
        bool mbWrite = false;
        bool mbFlag3 = false;
        bool mbMapped = false;  // the data is the device's mapping, not a CPU copy
        void Reset() { *this = LockContext{}; }
    };

    K7TextureBase() = default;
    ~K7TextureBase() override;

    void SetManagerCategory(uint32_t kind);
    // Aligned to 16.
    void SetMemorySize(uint32_t bytes);
    // Moves the booking to another memory category as one change, so the statistics stay balanced.
    void SetMemoryCategory(Symbol category);
    void SetName(const String& name);

    String mName;
    Symbol mRenderResourceName;  // the name the frame's target tables and captures know it by
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    uint32_t mDepth = 1;
    uint32_t mArraySize = 1;
    uint32_t mNumMipLevels = 0;
    int32_t mTextureLayout = eTextureLayout_2D;
    int32_t mSurfaceFormat = eSurface_Unknown;
    int32_t mSurfaceMultisample = eSurfaceMultisample_None;
    int32_t mSurfaceGamma = eSurfaceGamma_Unknown;
    int32_t mTargetKind = 0;  // 1 render targets, 2 swap-chain buffers
    int32_t mResourceUsage = eResourceUsage_Static;
    // Mip levels the device texture holds (the smallest ones), and the streaming counts.
    uint32_t mNumMipLevelsAllocated = 0;
    uint32_t mNumSurfacesRequested = 0;
    uint32_t mNumSurfacesRequired = 0;
    uint32_t mNumSurfacesLoaded = 0;
    K7SamplerStateBlock mSamplerState = K7SamplerStateBlock::sDefault;
    RenderMemoryRecord mMemory;
};
