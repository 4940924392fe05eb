// Render targets: the usages that decide a target texture's format and
// sampling, the description a target is made from, the table of the 68
// fixed target ids with their formats, sizes and clear values, and the
// post-processing pass definitions, all rebuilt for a quality level by
// RenderTargets::SetupForQuality.
#pragma once

#include <atomic>
#include <cstdint>

#include "gameengine/core/base/string.h"
#include "gameengine/meta/system/containers/set.h"
#include "gameengine/render/gfx/k7renderstateblock.h"

class K7Texture;

// The kind of surface a target is.
enum RenderTargetUsage : int32_t {
    eRenderTargetUsage_Unused = -1,
    eRenderTargetUsage_Default = 0,
    eRenderTargetUsage_RGBA8 = 1,
    eRenderTargetUsage_RGBA8Snorm = 2,
    eRenderTargetUsage_sRGBA8 = 3,
    eRenderTargetUsage_RGB565 = 4,
    eRenderTargetUsage_sRGB565 = 5,
    eRenderTargetUsage_RGB10A2 = 6,
    eRenderTargetUsage_RGBA16F = 7,
    eRenderTargetUsage_RGBA32F = 8,
    eRenderTargetUsage_Format38 = 9,  // no device format: creation fails
    eRenderTargetUsage_R11G11B10F = 10,
    eRenderTargetUsage_RGB9E5 = 11,
    eRenderTargetUsage_R8 = 12,
    eRenderTargetUsage_RG8 = 13,
    eRenderTargetUsage_RG16F = 14,
    eRenderTargetUsage_R16F = 15,
    eRenderTargetUsage_R32F = 16,
    eRenderTargetUsage_RG32F = 17,
    eRenderTargetUsage_RGBA16 = 18,
    eRenderTargetUsage_RG16 = 19,
    eRenderTargetUsage_RGBA16Snorm = 20,
    eRenderTargetUsage_RG16Snorm = 21,
    eRenderTargetUsage_R16 = 22,
    eRenderTargetUsage_R16UI = 23,
    eRenderTargetUsage_RG16UI = 24,
    eRenderTargetUsage_R32UI = 25,
    eRenderTargetUsage_RG32UI = 26,
    eRenderTargetUsage_RGBA32 = 27,
    eRenderTargetUsage_ShadowMap16 = 28,
    eRenderTargetUsage_ShadowMap24 = 29,
    eRenderTargetUsage_Depth16 = 30,
    eRenderTargetUsage_Depth = 31,
    eRenderTargetUsage_DepthStencil = 32,
    eRenderTargetUsage_Depth32F = 33,
    eRenderTargetUsage_LinearDepth = 34,
};

// The enumerator text for the usages that have one, "Unknown" for the others.
// Specified with no engine user named.
const char* GetRenderTargetUsageName(int32_t usage);

// What a usage makes of a texture: its surface format, gamma and sampling.
struct RenderTargetUsageFormat {
    int32_t mSurfaceFormat = 0;
    int32_t mGamma = 0;
    bool mbPointSampled = false;
    bool mbShadowMap = false;  // border addressing with a white border
};
// Render device flag 0 turns the shadow-map usages into filtered PCF formats.
RenderTargetUsageFormat GetRenderTargetUsageFormat(int32_t usage);

// The fixed target ids; ids from 68 on are a frame's transient targets and -1 is none.
enum RenderTargetID : int32_t {
    eRenderTargetID_None = -1,
    eRenderTargetID_BackBuffer = 0,
    eRenderTargetID_BackBufferUnscaled = 1,
    eRenderTargetID_BackBufferHDR = 2,
    eRenderTargetID_BackBufferHDR_LinearDepth = 3,
    eRenderTargetID_BackBufferHDR_TAAOutput = 4,
    eRenderTargetID_BackBufferHDRResolved = 5,
    eRenderTargetID_DepthBuffer = 6,
    eRenderTargetID_DepthBufferUnscaled = 7,
    eRenderTargetID_BackBufferHDR_MSAA = 8,
    eRenderTargetID_DepthBuffer_MSAA = 9,
    eRenderTargetID_GBuffer0_MSAA = 10,
    eRenderTargetID_GBuffer1_MSAA = 11,
    eRenderTargetID_Velocity_MSAA = 12,
    eRenderTargetID_GBuffer0 = 13,
    eRenderTargetID_GBuffer0Quarter = 14,
    eRenderTargetID_GBuffer1 = 15,
    eRenderTargetID_DeferredDecalBuffer0 = 16,
    eRenderTargetID_DeferredDecalBuffer1 = 17,
    eRenderTargetID_Velocity = 18,
    eRenderTargetID_VelocityQuarter = 19,
    eRenderTargetID_GlowIntensity = 20,
    eRenderTargetID_LinearDepth = 21,
    eRenderTargetID_LinearDepthMax = 22,
    eRenderTargetID_AlphaMeshLinearDepth = 23,
    eRenderTargetID_DeferredLight0 = 24,
    eRenderTargetID_DeferredLight1 = 25,
    eRenderTargetID_DeferredLightQuarter0 = 26,
    eRenderTargetID_DeferredLightQuarter1 = 27,
    eRenderTargetID_DeferredShadows = 28,
    eRenderTargetID_DeferredModulatedShadows = 29,
    eRenderTargetID_DeferredShadowsQuarter = 30,
    eRenderTargetID_DeferredModulatedShadowsQuarter = 31,
    eRenderTargetID_DebugOverlayColor = 32,
    eRenderTargetID_DebugOverlayColorQuarter = 33,
    eRenderTargetID_BackBufferQuarter = 34,
    eRenderTargetID_DepthBufferQuarter = 35,
    eRenderTargetID_LinearDepthQuarter = 36,
    eRenderTargetID_OutlineSrc = 37,
    eRenderTargetID_OutlineSrcQuarter = 38,
    eRenderTargetID_Outline = 39,
    eRenderTargetID_OutlineBlur1x = 40,
    eRenderTargetID_OutlineBlur2x = 41,
    eRenderTargetID_OutlineBlur3x = 42,
    eRenderTargetID_BrushOffset = 43,
    eRenderTargetID_GlowBlur1x = 44,
    eRenderTargetID_GlowBlur2x = 45,
    eRenderTargetID_GlowBlur3x = 46,
    eRenderTargetID_GlowBlur4x = 47,
    eRenderTargetID_NewGlowBuffer = 48,
    eRenderTargetID_NewGlowBlur1x = 49,
    eRenderTargetID_NewGlowBlur2x = 50,
    eRenderTargetID_NewGlowBlur3x = 51,
    eRenderTargetID_DepthOfField = 52,
    eRenderTargetID_DofBlur1x = 53,
    eRenderTargetID_DofBlur2x = 54,
    eRenderTargetID_DofBlur3x = 55,
    eRenderTargetID_NewDepthOfFieldHalf = 56,
    eRenderTargetID_NewDofNearH = 57,
    eRenderTargetID_NewDofNearV = 58,
    eRenderTargetID_NewDofFarH1x = 59,
    eRenderTargetID_NewDofFarV1x = 60,
    // 61 and 62 have no name and are never written.
    eRenderTargetID_Bokeh = 63,
    eRenderTargetID_RadialBlur = 64,
    eRenderTargetID_SMAA_Edges = 65,
    eRenderTargetID_SMAA_Blend = 66,
    eRenderTargetID_SSLines = 67,
    eRenderTargetID_FixedCount = 68,
};

// What a pass asks for and what a target texture is made from.
struct RenderTargetDesc {
    int32_t mMemoryUsage = 1;  // 1 books the memory as render target
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mDepth = 1;
    int32_t mArraySize = 1;
    int32_t mMipCount = 1;  // 0 asks for the full chain
    int32_t mUsage = eRenderTargetUsage_Unused;
    int32_t mTargetKind = 1;
    int32_t mLayout = 0;       // 2D
    int32_t mMultisample = 0;  // 1 2x, 2 4x, 3 8x
    float mClearColor[4] = {0, 0, 0, 0};
    float mClearDepth = 1.0f;
    int32_t mClearStencil = 0;
    int32_t mResourceUsage = 3;  // render target
    int32_t mSpare = -1;         // handed to texture creation, read by nothing

    bool operator==(const RenderTargetDesc&) const = default;
};

// One entry of the fixed target table. Unwritten entries are zero, but for a
// clear depth of 1.
struct RenderTargetInfo {
    const char* mpName = nullptr;
    int32_t mUsage = 0;
    int32_t mExternal = 0;  // written by scene passes or the device, not by a post pass
    float mClearColor[4] = {0, 0, 0, 0};
    float mClearDepth = 1.0f;
    int32_t mClearStencil = 0;
    float mWidthScale = 0;  // of the back buffer
    float mHeightScale = 0;
    int32_t mMultisample = 0;
    int32_t mTargetKind = 0;
    int32_t mSpare = 0;
    int32_t mMipCount = 0;
    uint8_t mScaled = 0;  // the size follows the render scale

    bool operator==(const RenderTargetInfo&) const = default;
};

// One full-screen post pass: its effect, the targets it reads (with the
// definition producing each), writes and clears, and its render state.
struct PostPassInput {
    int32_t mProducer = -1;
    int32_t mTarget = eRenderTargetID_None;
    int32_t mMip = 0;
    bool operator==(const PostPassInput&) const = default;
};

struct PostEffectDesc {
    static constexpr int32_t kMaxInputs = 8;
    static constexpr int32_t kMaxOutputs = 8;

    int32_t mEffectType = 219;  // none
    PostPassInput mInputs[kMaxInputs];
    int32_t mOutputs[kMaxOutputs] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int32_t mDepthTarget = eRenderTargetID_None;
    int32_t mInputCount = 0;
    int32_t mOutputCount = 0;
    // Copied into every pass of a draw effect: the normalised rectangle
    // (used only by a pass with a viewport of its own) and its depth range.
    float mViewport[4] = {0, 0, 0, 0};
    float mDepthRange[2] = {1.0f, 0.0f};
    float mClearColor[4] = {0, 0, 0, 0};
    float mClearDepth = 1.0f;
    int32_t mClearStencil = 0;
    uint8_t mbClearColor = 0;
    uint8_t mbClearDepth = 0;
    uint8_t mbClearStencil = 0;
    K7RenderStateBlock mRenderState;  // the default state without culling
    uint32_t mPassMask = 0;           // the any-pass mask of the pass made for it
    uint8_t mbUseOwnClearValues = 0;
    uint8_t mbGenerateMips = 0;  // of output 0, after the pass
    uint8_t mMipGenerationFlag = 0;

    bool operator==(const PostEffectDesc&) const = default;
};

// The process-wide record of the post effects' persistent textures, made by
// the first set-up. Set-up for a quality level rebuilds the fixed target table
// and the pass definitions, and drops the textures so that their users make
// them again for the new settings. Main thread.
class RenderTargets {
public:
    static constexpr int32_t kPostPassCount = 65;
    static constexpr int32_t kPersistentTextureCount = 6;  // three pairs

    // Render start-up: reads the game viewport size and does nothing else.
    static void Initialize();
    // Level -1 when none is chosen.
    static void SetupForQuality(int32_t level);
    // Rewrites the 66 named entries for the level and the current settings.
    static void BuildTargetTable(int32_t level);
    // No range check: callers pass 0..67.
    static const RenderTargetInfo& GetTargetInfo(int32_t id);
    // Raised by every BuildTargetTable: what was worked out from the entries
    // before is out of date when it differs.
    static uint32_t GetTargetTableGeneration();
    // No range check: callers pass 0..64.
    static const PostEffectDesc& GetPostPassDef(int32_t index);
    // The multisample code of the last set-up: 0 2x (or none), 1 4x, 2 8x.
    // Test double's entry: the set-up reads the mode itself; tests read it.
    static int32_t GetMSAAMode();
    // Test double's entry: the set-up reads the switch itself; tests read it.
    static bool IsMSAAEnabled();
    // One line "Render Target <name> (<width>x<height>)" per named target,
    // sized from the back buffer, for the debug print.
    static String DebugDump();
    // Engine shutdown: the textures go and the record is freed.
    static void Shutdown();
    static RenderTargets* Get();

    // Test double's entry: the engine never asks; tests read the count.
    int32_t GetRefCount() const { return mRefCount.load(std::memory_order_relaxed); }

    std::atomic<int32_t> mRefCount{0};
    Set<String> mNames;
    // Made by the post effects on demand; dropped by every set-up.
    K7Texture* mpPersistentTextures[kPersistentTextureCount] = {};
    // The temporal antialiasing's sub-pixel jitter of this frame and the
    // last, and the sample counter stepping through its pattern.
    float mJitter[2] = {0, 0};
    float mPreviousJitter[2] = {0, 0};
    uint32_t mTAAJitterIndex = 0;
};
