// K7Texture: the description queries and names, creation, copying, the
// texture-level surface lock, release and destruction.
#include "gameengine/render/gfx/k7texture.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/base/renderlog.h"
#include "gameengine/render/gfx/renderthread.h"
#include "gameengine/render/gfx/texturestreamqueue.h"
#include "gameengine/stream/datastream.h"

namespace {

// Creates, fills, copies, locks and releases textures on top of the K7Texture_DX11 base. The
// creation helpers fill in CreateParams and go through Create, which replaces the device resource;
// pixels are then written or copied between LockSurface and UnlockSurface. A texture allows one
// lock at a time, and mbLockTookDevice records whether that lock also took the device and so has
// to give it back. ReleaseResources ends streaming before it drops the surfaces and returns the
// streaming state and description to empty. Release callbacks run once, either when destruction is
// requested or on a release outside the render thread.
struct TypeRow {
    const char* mName;
    uint32_t mUsage;
};

// Indexed by the type value.
constexpr TypeRow kTypes[] = {
    {"Unknown", eRenderMemory_MiscTexture},
    {"LightMapV0", eRenderMemory_LightmapTexture},
    {"BumpMap", eRenderMemory_NormalmapTexture},
    {"NormalMap", eRenderMemory_NormalmapTexture},
    {"UNUSED0", eRenderMemory_MiscTexture},
    {"UNUSED1", eRenderMemory_MiscTexture},
    {"SubsurfaceScatteringMapV0", eRenderMemory_MiscTexture},
    {"SubsurfaceScatteringMap", eRenderMemory_MiscTexture},
    {"DetailMap", eRenderMemory_DetailTexture},
    {"StaticShadowMap", eRenderMemory_LightmapTexture},
    {"LightmapHDR", eRenderMemory_LightmapTexture},
    {"SharpDetailMap", eRenderMemory_DetailTexture},
    {"EnvMap", eRenderMemory_MiscTexture},
    {"SpecularColorMap", eRenderMemory_MiscTexture},
    {"ToonLookupMap", eRenderMemory_MiscTexture},
    {"DiffuseColorMap", eRenderMemory_DiffuseTexture},
    {"OutlineMap", eRenderMemory_MiscTexture},
    {"LightmapHDRScaled", eRenderMemory_LightmapTexture},
    {"EmissiveMap", eRenderMemory_MiscTexture},
    {"ParticleProperties", eRenderMemory_ParticleTexture},
    {"BrushNormalMap", eRenderMemory_NormalmapTexture},
    {"UNUSED2", eRenderMemory_MiscTexture},
    {"NormalGlossMap", eRenderMemory_NormalmapTexture},
    {"LookupMap", eRenderMemory_MiscTexture},
    {"AmbientOcclusionMap", eRenderMemory_AOTexture},
    {"PrefilteredEnvCubeMapHDR", eRenderMemory_MiscTexture},
    {"BrushLookupMap", eRenderMemory_MiscTexture},
    {"Vector2Map", eRenderMemory_MiscTexture},
    {"NormalDxDyMap", eRenderMemory_MiscTexture},
    {"PackedSDFMap", eRenderMemory_DetailTexture},
    {"SingleChannelSDFMap", eRenderMemory_DetailTexture},
    {"LightmapDirection", eRenderMemory_LightmapTexture},
    {"LightmapStaticShadows", eRenderMemory_LightmapTexture},
    {"LightStaticShadowMapAtlas", eRenderMemory_LightmapTexture},
    {"LightStaticShadowMap", eRenderMemory_LightmapTexture},
    {"PrefilteredEnvCubeMapHDRScaled", eRenderMemory_MiscTexture},
    {"InvalidMap", eRenderMemory_LightmapTexture},
    {"InvalidMap", eRenderMemory_LightmapTexture},
    {"NormalXYMap", eRenderMemory_MiscTexture},
    {"InvalidMap", eRenderMemory_LightmapTexture},
    {"LookupXYMap", eRenderMemory_MiscTexture},
    {"ObjectNormalMap", eRenderMemory_MiscTexture},
};

const TypeRow* TypeRowOf(int32_t type) {
    // The sign is tested before the cast, as a negative type would become a huge index. Callers
    // get null outside the table and supply their own fallback.
    return type >= 0 && size_t(type) < std::size(kTypes) ? &kTypes[type] : nullptr;
}

// Clamping comes first because converting a float outside the byte range is undefined. The
// fraction is cut off, not rounded: 0.5 gives 127.5 and is stored as 127.
uint8_t PackChannel(float v) { return uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f); }

void PackTexel(uint8_t* out, const Color& c) {
    out[0] = PackChannel(c.r);
    out[1] = PackChannel(c.g);
    out[2] = PackChannel(c.b);
    out[3] = PackChannel(c.a);
}

}  // namespace

K7Texture::DeviceScope::DeviceScope()
    : mbTook(Thread::GetCurrentRole() != eThreadRole_Render && !RenderThread::CanUseDeviceHere()) {
    // Taken only when this thread cannot use the device yet, and mbTook makes the destructor
    // release only what was taken here. A scope inside another one therefore leaves the device
    // with the outer one.
    if (mbTook) RenderThread::AcquireDevice();
}

K7Texture::DeviceScope::~DeviceScope() {
    if (mbTook) RenderThread::ReleaseDevice();
}

K7Texture::K7Texture() = default;

K7Texture::~K7Texture() {
    // Leaves the stream queue first, so the queue no longer refers to a texture whose surfaces are
    // being released.
    TextureStreamQueue::Remove(this);
    ReleaseResources();
    // A texture destroyed while locked lets the lock's device go with it.
    GiveBackLockDevice();
    mStreamJob.Clear();
    mStreamCallback.Clear();
    DropRegionStream();
    // The remaining members go in reverse order: the arrays, the tool
    // properties and import name, the callbacks, then the handle record.
}

// ---------------------------------------------------------------------------
// Description

int32_t K7Texture::ComputeMipCount(int32_t format, int32_t width, int32_t height) {
    SurfaceFormatInfo info;
    GetSurfaceFormatInfo(format, &info);
    // The base level counts even if it is smaller than a block; each further level must still
    // cover a whole block in both directions. With 4x4 blocks, 16x8 gives 2 levels (16x8 and 8x4).
    // With 1x1 blocks, 4x4 gives 3, but 64x1 gives 1 because the height cannot be halved.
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
            // Multiplied in 64 bits and capped, so a huge array size cannot wrap to a small count.
            // Four cubes give 24 faces, while GetNumSlices reports 4.
            return uint32_t(std::min<uint64_t>(6ull * mArraySize, UINT32_MAX));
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

const char* K7Texture::GetTypeName(int32_t type) {
    const TypeRow* row = TypeRowOf(type);
    return row ? row->mName : "InvalidMap";
}

const char* K7Texture::GetLayoutName(int32_t layout) {
    switch (layout) {
        case eTextureLayout_2D:
            return "2D";
        case eTextureLayout_Cube:
            return "Cube";
        case eTextureLayout_3D:
            return "3D";
        case eTextureLayout_2DArray:
            return "2DArray";
        case eTextureLayout_CubeArray:
            return "CubeArray";
        default:
            return "Unknown";
    }
}

uint32_t K7Texture::GetMemoryUsageOfType(int32_t type) {
    const TypeRow* row = TypeRowOf(type);
    // Types outside the table count as miscellaneous, whereas the InvalidMap rows inside it carry
    // the lightmap usage, so the name alone does not tell the category.
    return row ? row->mUsage : uint32_t(eRenderMemory_MiscTexture);
}

// ---------------------------------------------------------------------------
// Creation and copying

bool K7Texture::Create(const CreateParams& in) {
    // Rejected before anything is released, so a texture given a zero size keeps its present
    // surfaces.
    if (in.mWidth == 0 || in.mHeight == 0) return false;
    CreateParams params = in;
    const int32_t full = ComputeMipCount(in.mFormat, in.mWidth, in.mHeight);
    // Zero or too many levels means the full chain. For 256x256 with 1x1 blocks that is 9: a
    // request for 4 gives 4, while 0 or 20 gives 9.
    params.mMipCount = uint16_t(in.mMipCount && in.mMipCount < full ? in.mMipCount : full);
    // Calls the base release, not this class's own, so the release callbacks do not run and the
    // streaming records are not reset. After this point a failure does not bring the former
    // surfaces back.
    K7Texture_DX11::ReleaseResources();
    mSwizzle = RenderSwizzleParams{};
    if (params.mMemoryUsage)
        mMemory.mUsage = params.mMemoryUsage;
    else
        SetManagerCategory(params.mResourceUsage == eResourceUsage_RenderTarget ? eRenderMemory_RenderTarget
                                                                                : eRenderMemory_MiscTexture);
    if (!CreateFromParams(params)) return false;
    // Every level exists from the start, so the allocation test in LockSurface will not refuse any
    // of them.
    mNumMipLevelsAllocated = mNumMipLevels;
    StoreSurfaceCounts(GetNumFaces() * mNumMipLevels);
    // Lets K7RenderResource::Destroy on the main thread delete the texture without waiting for the
    // GPU.
    if (params.mResourceUsage == eResourceUsage_System) SetFlags(eFlag_NoGpuWait);
    SetMemoryCategory(params.mMemoryCategory);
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
    // Capped before narrowing: 65536 cast straight to 16 bits would become 0, which Create
    // rejects.
    p.mWidth = uint16_t(width > 0xFFFF ? 0xFFFF : width);
    p.mHeight = uint16_t(height > 0xFFFF ? 0xFFFF : height);
    p.mMipCount = 1;
    p.mbTypedFormat = typedFormat;
    p.mMemoryCategory = Symbol("RenderTarget");
    return Create(p);
}

bool K7Texture::CreateSolidColor(const Color& color, int32_t layout) {
    CreateParams p;
    p.mLayout = layout;
    p.mFormat = eSurface_RGBA8;
    p.mWidth = p.mHeight = 1;
    p.mMipCount = 1;
    if (!Create(p)) return false;
    // Each face is locked and written on its own. The return value reports the creation only; a
    // face whose lock gives no data is passed over.
    for (uint32_t face = 0; face < GetNumFaces(); ++face) {
        LockParams lock;
        lock.mFaceIndex = int32_t(face);
        lock.mbWrite = true;
        LockContext ctx;
        if (auto* texel = static_cast<uint8_t*>(LockSurface(&ctx, lock))) {
            PackTexel(texel, color);
            UnlockSurface(&ctx);
        }
    }
    mAlphaMode = eTxNoAlpha;
    mColorMode = eTxColorFull;
    return true;
}

bool K7Texture::CreateGradient(const Color& from, const Color& to, int32_t steps) {
    constexpr int32_t kWidth = 64;
    // Fewer than one band would divide by zero: one band it is.
    if (steps < 1) steps = 1;
    CreateParams p;
    p.mFormat = eSurface_RGBA8;
    p.mWidth = kWidth;
    p.mHeight = 1;
    p.mMipCount = 1;
    if (!Create(p)) return false;
    // The colours are steps - 1 intervals apart. Four steps divide by 3 and give bands of 16
    // texels, so texels 0 to 15 hold from and 48 to 63 hold to.
    const float divisor = steps > 1 ? float(steps - 1) : 1.0f;
    const Color delta{(to.r - from.r) / divisor, (to.g - from.g) / divisor, (to.b - from.b) / divisor,
                      (to.a - from.a) / divisor};
    // Rounded up, so the bands never outnumber the steps: 5 steps give bands of 13 texels, the
    // last one only 12.
    const int32_t band = (kWidth + steps - 1) / steps;
    LockParams lock;
    lock.mbWrite = true;
    LockContext ctx;
    if (auto* row = static_cast<uint8_t*>(LockSurface(&ctx, lock))) {
        Color c = from;
        for (int32_t i = 0; i < kWidth; ++i) {
            PackTexel(row + 4 * i, c);
            if ((i + 1) % band == 0) {
                c.r += delta.r;
                c.g += delta.g;
                c.b += delta.b;
                c.a += delta.a;
            }
        }
        UnlockSurface(&ctx);
    }
    mType = eTxToonLookup;
    // One band's width plus 1/256: 4 steps give 0.25390625.
    mToonGradientCutoff = 1.0f / float(steps) + 0.00390625f;
    mAlphaMode = eTxNoAlpha;
    mColorMode = eTxColorFull;
    return true;
}

bool K7Texture::CopyFrom(K7Texture& source, int32_t format, uint32_t maxMips) {
    // Recreating the texture would drop the surfaces it is to copy from.
    if (&source == this) return true;
    // A negative format means the source's own.
    if (format < 0) format = source.mSurfaceFormat;
    CreateParams p;
    p.mLayout = source.mTextureLayout;
    p.mFormat = format;
    p.mGamma = source.mSurfaceGamma;
    p.mResourceUsage = source.mResourceUsage;
    p.mWidth = uint16_t(source.mWidth);
    p.mHeight = uint16_t(source.mHeight);
    p.mDepth = uint16_t(source.mDepth);
    p.mArraySize = uint16_t(source.mArraySize);
    p.mMipCount = uint16_t(std::min(maxMips, source.mNumMipLevels));
    if (!Create(p)) return false;

    // A8 and L8 hold the same bytes: the source is read as it is.
    const bool sameBytes = (source.mSurfaceFormat == eSurface_A8 && format == eSurface_L8) ||
                           (source.mSurfaceFormat == eSurface_L8 && format == eSurface_A8);
    for (uint32_t face = 0; face < GetNumFaces(); ++face) {
        for (uint32_t mip = 0; mip < mNumMipLevels; ++mip) {
            LockParams read;
            // The source is locked in the target's format, so the bytes copied below are already
            // in the layout being written.
            read.mFormat = sameBytes ? source.mSurfaceFormat : format;
            read.mMipIndex = int32_t(mip);
            read.mFaceIndex = int32_t(face);
            read.mbRead = true;
            read.mbFlag3 = true;
            LockParams write = read;
            write.mFormat = eSurface_Unknown;
            write.mbRead = false;
            write.mbWrite = true;
            LockContext from, to;
            const auto* src = static_cast<const uint8_t*>(source.LockSurface(&from, read));
            auto* dst = static_cast<uint8_t*>(LockSurface(&to, write));
            if (src && dst) {
                // Bits are rounded up to whole bytes, and the smaller side decides. Four blocks of
                // 64 bits make 32 bytes. Rows are then stepped by each side's own pitch, because a
                // pitch may include padding.
                const uint32_t rowBytes =
                    uint32_t(std::min((int64_t(from.mWidthInBlocks) * from.mBitsPerBlock + 7) / 8,
                                      (int64_t(to.mWidthInBlocks) * to.mBitsPerBlock + 7) / 8));
                const int32_t rows = std::min(from.mHeightInBlocks, to.mHeightInBlocks);
                const int32_t slices = std::min(from.mDepth, to.mDepth);
                for (int32_t z = 0; z < slices; ++z)
                    for (int32_t y = 0; y < rows; ++y)
                        std::memcpy(dst + size_t(z) * to.mSlicePitch + size_t(y) * to.mRowPitch,
                                    src + size_t(z) * from.mSlicePitch + size_t(y) * from.mRowPitch,
                                    rowBytes);
            }
            // Each side is unlocked only if its own lock succeeded. UnlockSurface looks at
            // mbLocked alone, so calling it after a refused lock would end a lock held by someone
            // else.
            if (dst) UnlockSurface(&to);
            if (src) source.UnlockSurface(&from);
        }
    }
    // Copied only once the surfaces are done. Fields not listed here, such as mUVScale, keep this
    // texture's values.
    mName = source.mName;
    mType = source.mType;
    mSwizzle = source.mSwizzle;
    mSpecularGlossExponent = source.mSpecularGlossExponent;
    mHDRLightmapScale = source.mHDRLightmapScale;
    mAlphaMode = source.mAlphaMode;
    mColorMode = source.mColorMode;
    mSamplerState = source.mSamplerState;
    return true;
}

K7Texture& K7Texture::Assign(K7Texture& source) {
    CopyFrom(source);
    return *this;
}

void K7Texture::CopyConstruct(K7Texture& source) {
    // Releasing first would destroy the very surfaces to be copied.
    if (&source == this) return;
    ReleaseResources();
    // CopyFrom carries over only some fields, so the others are put back to starting values here
    // rather than keeping those of the former texture. If the copy fails, these values remain.
    mVersion = 0;
    mImportName = String();
    mImportScale = 1.0f;
    mToolProps = ToolProps{};
    mPlatform = EnumPlatformType{ePlatform_PC};
    mType = eTxStandard;
    mSpecularGlossExponent = 8.0f;
    mAlphaMode = eTxAlphaUnkown;
    mColorMode = eTxColorUnknown;
    mHDRLightmapScale = 6.0f;
    mToonGradientCutoff = -1.0f;
    mUVOffset = Vector2{0.0f, 0.0f};
    mUVScale = Vector2{1.0f, 1.0f};
    mToonRegions.Clear();
    CopyFrom(source);
}

// ---------------------------------------------------------------------------
// Surface locks

void* K7Texture::LockSurface(LockContext* out, const LockParams& params) {
    const int32_t role = Thread::GetCurrentRole();
    // kUncheckedMip skips both the streaming steps and the test for allocated levels.
    if (params.mMipIndex != kUncheckedMip) {
        // A read needs the surface contents, so regions still to be streamed are dealt with first,
        // by a different route on the render thread than on other threads.
        if (params.mbRead && HasRegionData()) {
            if (role == eThreadRole_Render) {
                RequireAllSurfaces();
            } else {
                StreamAllNow();
            }
        }
        if (role == eThreadRole_Render) WaitForStreaming();
        // Allocated levels are counted from the small end of the chain. With 10 levels and 6
        // allocated, mip 4 passes (10 - 4 = 6) and mip 3 is refused (7). The 64-bit subtraction
        // keeps an index beyond the chain from wrapping.
        if (int64_t(mNumMipLevels) - params.mMipIndex > int64_t(mNumMipLevelsAllocated)) {
            out->Reset();
            return nullptr;
        }
    }
    // Tested before mbLockTookDevice is written, so a refused second lock cannot overwrite what
    // the first has to give back.
    if (mbLocked) return nullptr;
    // On the main thread the lock holds the device until the unlock (a
    // synchronous stream gave it back when it finished): kept longer, it
    // would stay away from the render thread until the next submission and
    // the frame loop would render nothing. A main thread that held it
    // already keeps it: its own release gives it back.
    mbLockTookDevice = role == eThreadRole_Main && !RenderThread::CanUseDeviceHere();
    if (mbLockTookDevice) RenderThread::AcquireDevice();
    if (!K7Texture_DX11::LockSurface(out, params)) {
        out->Reset();
        GiveBackLockDevice();
        return nullptr;
    }
    if (!out->mpData) {
        // A surface the device cannot read gives no data: nothing stays locked.
        K7Texture_DX11::UnlockSurface(out);
        GiveBackLockDevice();
        return nullptr;
    }
    out->mbFlag3 = params.mbFlag3;
    // Fills in a missing slice pitch so that callers can step through slices: 16 block rows of 256
    // bytes make 4096.
    if (out->mSlicePitch == 0 && out->mRowPitch != 0)
        out->mSlicePitch = uint32_t(out->mHeightInBlocks) * out->mRowPitch;
    mbLocked = true;
    return out->mpData;
}

void K7Texture::UnlockSurface(LockContext* ctx) {
    if (!mbLocked) return;
    // A context without surfaces has nothing to unlock on the device and is only reset.
    if (ctx->mSurfaceCount != 0)
        K7Texture_DX11::UnlockSurface(ctx);
    else
        ctx->Reset();
    mbLocked = false;
    // Comes after the device unlock above, which still needs the device.
    GiveBackLockDevice();
}

void K7Texture::GiveBackLockDevice() {
    if (!mbLockTookDevice) return;
    // Cleared before the release, so a further call, such as the destructor's after a normal
    // unlock, does nothing.
    mbLockTookDevice = false;
    RenderThread::ReleaseDevice();
}

// ---------------------------------------------------------------------------
// Release

void K7Texture::ResetDescription() {
    mWidth = 0;
    mHeight = 0;
    mNumMipLevels = 0;
    mType = 0;
    mSwizzle = RenderSwizzleParams{};
    mSurfaceFormat = eSurface_Unknown;
}

void K7Texture::FreeAuxiliaryData() {
    while (AuxiliaryNode* node = mAuxiliaryData.GetHead()) {
        // The list owns its nodes. Each is unlinked before deletion, and the head is read afresh
        // every turn.
        mAuxiliaryData.Remove(node);
        delete node;
    }
}

void K7Texture::ReleaseResources() {
    const bool render = Thread::GetCurrentRole() == eThreadRole_Render;
    if (!render && !mReleaseCallbacks.IsEmpty()) {
        // Runs while the surfaces still exist, and the list is emptied afterwards so that a later
        // release does not call again. On the render thread the callbacks are left alone.
        mReleaseCallbacks.Call(this, GetMetaClassDescription<K7Texture>());
        mReleaseCallbacks.Clear();
    }
    // Only device work needs the device: a texture that never had any is let go at once.
    std::optional<DeviceScope> device;
    // Once taken, the device is kept until the function returns, covering the wait, the discarded
    // lock and the base release.
    if (mpResource || !mStreamJob.IsEmpty() || mStreamCallback || mStreamLock.mSurfaceCount) device.emplace();
    // Streaming has to finish before the stream lock and the surfaces it writes to are let go.
    WaitForStreaming();
    DiscardStreamLock();
    K7Texture_DX11::ReleaseResources();
    // What was still to stream belongs to the surfaces just let go.
    DropRegionStream();
    mRegionHeaders.Clear();
    // Both region positions return to the start along with the headers they index, so a later load
    // begins at region 0.
    mNextRegionToPlace.store(0, std::memory_order_relaxed);
    mNextRegionToRead = 0;
    mBytesStreamed = mBytesRead = 0;
    mNextStreamJob.Clear();
    mStreamReadEnd = 0;
    StoreSurfaceCounts(0);
    FreeAuxiliaryData();
    mArrayFrameNames.Clear();
    // Width and height are now zero, so CopyFrom with this texture as its source fails in Create.
    ResetDescription();
}

void K7Texture::OnDestroyRequested() {
    // Called at the request, which may come well before the deferred deletion, so listeners hear
    // of it early. With the list emptied, ReleaseResources in the destructor finds nothing left to
    // call.
    if (!mReleaseCallbacks.IsEmpty()) {
        mReleaseCallbacks.Call(this, GetMetaClassDescription<K7Texture>());
        mReleaseCallbacks.Clear();
    }
    // The handle is let go now instead of being held until the deletion.
    mhHandle.Clear();
}
