// K7Texture: mip chains, creation and render targets.
#include "gameengine/render/k7texture.h"

#include "gameengine/render/gfxplatform.h"
#include "gameengine/render/renderframe.h"
#include "gameengine/render/texturestreamqueue.h"

// Creates textures and render targets, derives their mip, face and slice counts, and hands them to
// a frame for streaming. Both creation paths end in Create, which settles the mip count, drops the
// old resources, lets CreateFromParams build the new ones and then fills in the surface counters.
// Those counters and the layout queries read members, so they describe the texture only once
// creation has succeeded.
void K7Texture::MarkUsedInFrame(RenderFrame* frame) {
    if (!frame) return;
    if (!frame->RequestTextureStream(this, 2, float(mNumMipLevels)))
        K7RenderResource::MarkUsedInFrame(this, frame->GetFrameNumber());
}

// The texture leaves the stream queue before its resources go, so the queue keeps no pointer to a
// texture that is being destroyed.
K7Texture::~K7Texture() {
    TextureStreamQueue::Remove(this);
    ReleaseResources();
}

// Counts by halving both sides until one would be smaller than a block. With 4x4 blocks, 256x64
// gives 5 levels, the last 16x4, since the next would be 8x2. The result is at least 1, even for a
// texture smaller than a block.
int32_t K7Texture::ComputeMipCount(int32_t format, int32_t width, int32_t height) {
    SurfaceFormatInfo info;
    GetSurfaceFormatInfo(format, &info);
    int32_t w = width / 2;
    if (w < info.mBlockWidth) return 1;
    int32_t h = height / 2;
    int32_t n = 1;
    while (h >= info.mBlockHeight) {
        h /= 2;
        w /= 2;
        ++n;
        if (w < info.mBlockWidth) break;
    }
    return n;
}

uint32_t K7Texture::GetNumFaces() const {
    switch (mTextureLayout) {
        case eTextureLayout_Cube:
            return 6;
        case eTextureLayout_2DArray:
            return mArraySize;
        case eTextureLayout_CubeArray:
            // Six faces for each cube: an array of 4 cubes has 24 faces here but 4 slices in
            // GetNumSlices.
            return 6 * mArraySize;
        default:
            return 1;
    }
}

uint32_t K7Texture::GetNumSlices() const {
    switch (mTextureLayout) {
        case eTextureLayout_3D:
            return mDepth;
        case eTextureLayout_2DArray:
        case eTextureLayout_CubeArray:
            return mArraySize;
        default:
            return 1;
    }
}

bool K7Texture::Create(const CreateParams& in) {
    // A zero side is refused before anything is released, so the present texture survives this
    // failure but not a later one in CreateFromParams.
    if (in.mWidth == 0 || in.mHeight == 0) return false;
    CreateParams params = in;
    const int32_t full = ComputeMipCount(in.mFormat, in.mWidth, in.mHeight);
    // Zero asks for the full chain, and a larger request is cut to it: 12 levels asked of a
    // 5-level chain give 5.
    params.mMipCount = uint16_t(in.mMipCount && in.mMipCount < full ? in.mMipCount : full);
    ReleaseResources();
    mSwizzle = RenderSwizzleParams{};
    if (params.mMemoryUsage)
        mMemory.mUsage = params.mMemoryUsage;
    else
        SetManagerCategory(params.mResourceUsage == eResourceUsage_RenderTarget ? eRenderMemory_RenderTarget
                                                                                : eRenderMemory_MiscTexture);
    if (!CreateFromParams(params)) return false;
    mNumMipLevelsAllocated = mNumMipLevels;
    // One surface per face and mip, so a cube with 9 levels counts 54, all taken as loaded.
    mNumSurfacesLoaded = mNumSurfacesRequested = mNumSurfacesRequired = GetNumFaces() * mNumMipLevels;
    if (params.mResourceUsage == eResourceUsage_System) SetFlags(eFlag_NoGpuWait);
    // The booking moves to the asked category as one change, so the statistics stay balanced.
    if (mMemory.mCategory != params.mMemoryCategory) {
        // Untrack has to see the old category and Track the new one. Without a context only the
        // category changes.
        if (GFXPlatform::GetContext()) GFXPlatform::GetMemoryStats().Untrack(&mMemory);
        mMemory.mCategory = params.mMemoryCategory;
        if (GFXPlatform::GetContext()) GFXPlatform::GetMemoryStats().Track(&mMemory);
    }
    return true;
}

bool K7Texture::CreateRenderTarget(uint32_t width, uint32_t height, int32_t format, bool typedFormat) {
    CreateParams p;
    p.mLayout = eTextureLayout_2D;
    p.mFormat = format;
    p.mGamma = eSurfaceGamma_Linear;
    p.mMultisample = eSurfaceMultisample_None;
    p.mResourceUsage = eResourceUsage_RenderTarget;
    p.mTargetKind = 1;
    // Sizes are clamped because a plain cast would wrap: 70000 would become 4464 instead of 65535.
    // Zero passes through and makes Create fail.
    p.mWidth = uint16_t(width > 0xFFFF ? 0xFFFF : width);
    p.mHeight = uint16_t(height > 0xFFFF ? 0xFFFF : height);
    p.mMipCount = 1;
    p.mbTypedFormat = typedFormat;
    p.mMemoryCategory = Symbol("RenderTarget");
    return Create(p);
}
