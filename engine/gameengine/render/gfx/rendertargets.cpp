// Render targets: the usage table, the fixed target table and the post-pass
// definitions, and their set-up for a quality level.
#include "gameengine/render/gfx/rendertargets.h"

#include <cstdio>
#include <initializer_list>

#include "gameengine/render/gfx/dx11/gfxplatformcontext_dx11.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderdevice.h"

namespace {

// ---- usages -------------------------------------------------------------------

struct UsageRow {
    // The surface format and gamma are passed on as they stand to texture creation. Some rows give
    // the format as a bare number.
    int32_t mFormat;
    int32_t mGamma;
    // True for formats that are read without filtering; K7Texture::CreateRenderTargetFromDesc
    // turns it into the sampler's Filtered field.
    bool mbPoint;
};

// Usages 0 to 34; the shadow maps (28, 29) are chosen by the device flag apart.
constexpr UsageRow kUsages[] = {
    {eSurface_RGBA8, eSurfaceGamma_Linear, false},             // 0 Default
    {eSurface_RGBA8, eSurfaceGamma_Linear, false},             // 1 RGBA8
    {15, eSurfaceGamma_Linear, false},                         // 2 RGBA8Snorm
    {eSurface_RGBA8, eSurfaceGamma_sRGB, false},               // 3 sRGBA8
    {eSurface_RGB565, eSurfaceGamma_Linear, false},            // 4 RGB565
    {eSurface_RGB565, eSurfaceGamma_sRGB, false},              // 5 sRGB565
    {eSurface_ARGB2101010, eSurfaceGamma_Linear, false},       // 6 RGB10A2
    {eSurface_RGBA16F, eSurfaceGamma_Linear, false},           // 7 RGBA16F
    {eSurface_RGBA32F, eSurfaceGamma_Linear, false},           // 8 RGBA32F
    {38, eSurfaceGamma_Linear, false},                         // 9 Format38
    {39, eSurfaceGamma_Linear, false},                         // 10 R11G11B10F
    {40, eSurfaceGamma_Linear, false},                         // 11 RGB9E5
    {eSurface_R8, eSurfaceGamma_Linear, false},                // 12 R8
    {eSurface_RG8, eSurfaceGamma_Linear, false},               // 13 RG8
    {eSurface_RG16F, eSurfaceGamma_Linear, false},             // 14 RG16F
    {eSurface_R16F, eSurfaceGamma_Linear, true},               // 15 R16F
    {eSurface_R32F, eSurfaceGamma_Linear, true},               // 16 R32F
    {eSurface_RG32F, eSurfaceGamma_Linear, false},             // 17 RG32F
    {eSurface_RGBA16, eSurfaceGamma_Linear, false},            // 18 RGBA16
    {eSurface_RG16, eSurfaceGamma_Linear, false},              // 19 RG16
    {21, eSurfaceGamma_Linear, false},                         // 20 RGBA16Snorm
    {20, eSurfaceGamma_Linear, false},                         // 21 RG16Snorm
    {eSurface_R16, eSurfaceGamma_Linear, false},               // 22 R16
    {22, eSurfaceGamma_Linear, true},                          // 23 R16UI
    {23, eSurfaceGamma_Linear, true},                          // 24 RG16UI
    {11, eSurfaceGamma_Linear, true},                          // 25 R32UI
    {12, eSurfaceGamma_Linear, true},                          // 26 RG32UI
    {13, eSurfaceGamma_Linear, true},                          // 27 RGBA32
    {eSurface_Depth16, eSurfaceGamma_Linear, true},            // 28 ShadowMap16
    {eSurface_Depth24, eSurfaceGamma_Linear, true},            // 29 ShadowMap24
    {eSurface_Depth16, eSurfaceGamma_Linear, true},            // 30 Depth16
    {eSurface_Depth32F, eSurfaceGamma_Linear, true},           // 31 Depth
    {eSurface_Depth32F_Stencil8, eSurfaceGamma_Linear, true},  // 32 DepthStencil
    {eSurface_Depth32F, eSurfaceGamma_Linear, true},           // 33 Depth32F
    {eSurface_R32F, eSurfaceGamma_Linear, true},               // 34 LinearDepth
};
// The usage number is the row index, so rows must stay in order and a new usage goes where its
// number says. The count bounds the lookup in GetRenderTargetUsageFormat.
constexpr int32_t kUsageCount = int32_t(sizeof kUsages / sizeof kUsages[0]);

// ---- the fixed table --------------------------------------------------------------

// Usages and scales that follow the settings, resolved when the table is built.
constexpr int32_t kUsageHDR = -100;
// These two markers are negative so that they cannot meet a real usage, which starts at 0.
// BuildTargetTable swaps them for a real usage before a row is stored.
constexpr int32_t kUsageDOF = -101;
// The scale markers are compared with ==, which is exact because -1 and -2 have exact float values
// and no real scale is negative.
constexpr float kScaleDOF = -1.0f;
constexpr float kScaleBokeh = -2.0f;

// mId is the place in gTargetInfo, so the order of the rows does not matter. Ids without a row,
// such as 61 and 62, keep a default-made entry.
struct FixedRow {
    int32_t mId;
    const char* mpName;
    int32_t mUsage;
    float mScale;
    // True for targets made outside the pass graph. BuildPostPassDefs then leaves inputs that read
    // them without a producer.
    bool mbExternal;
};

// Ids 8 to 12 are copies of other entries and are made after these.
constexpr FixedRow kFixedRows[] = {
    {0, "eRenderTargetID_BackBuffer", eRenderTargetUsage_sRGBA8, 1, true},
    {1, "eRenderTargetID_BackBufferUnscaled", eRenderTargetUsage_sRGBA8, 1, true},
    {2, "eRenderTargetID_BackBufferHDR", kUsageHDR, 1, false},
    {3, "eRenderTargetID_BackBufferHDR_LinearDepth", eRenderTargetUsage_RGBA16F, 1, false},
    {4, "eRenderTargetID_BackBufferHDR_TAAOutput", kUsageHDR, 1, false},
    {5, "eRenderTargetID_BackBufferHDRResolved", kUsageHDR, 1, false},
    {6, "eRenderTargetID_DepthBuffer", eRenderTargetUsage_DepthStencil, 1, true},
    {7, "eRenderTargetID_DepthBufferUnscaled", eRenderTargetUsage_DepthStencil, 1, true},
    {13, "eRenderTargetID_GBuffer0", eRenderTargetUsage_RGBA8, 1, true},
    {14, "eRenderTargetID_GBuffer0Quarter", eRenderTargetUsage_RGBA8, 0.5f, true},
    {15, "eRenderTargetID_GBuffer1", eRenderTargetUsage_R11G11B10F, 1, true},
    {16, "eRenderTargetID_DeferredDecalBuffer0", eRenderTargetUsage_sRGBA8, 1, true},
    {17, "eRenderTargetID_DeferredDecalBuffer1", eRenderTargetUsage_RGBA8Snorm, 1, true},
    {18, "eRenderTargetID_Velocity", eRenderTargetUsage_RG16Snorm, 1, true},
    {19, "eRenderTargetID_VelocityQuarter", eRenderTargetUsage_RG16Snorm, 0.5f, true},
    {20, "eRenderTargetID_GlowIntensity", eRenderTargetUsage_R8, 1, true},
    {21, "eRenderTargetID_LinearDepth", eRenderTargetUsage_RG32F, 1, true},
    {22, "eRenderTargetID_LinearDepthMax", eRenderTargetUsage_RG32F, 1, true},
    {23, "eRenderTargetID_AlphaMeshLinearDepth", eRenderTargetUsage_RG16, 1, true},
    {24, "eRenderTargetID_DeferredLight0", eRenderTargetUsage_RGBA8, 1, true},
    {25, "eRenderTargetID_DeferredLight1", eRenderTargetUsage_R11G11B10F, 1, true},
    {26, "eRenderTargetID_DeferredLightQuarter0", eRenderTargetUsage_RGBA8, 0.5f, true},
    {27, "eRenderTargetID_DeferredLightQuarter1", eRenderTargetUsage_R11G11B10F, 0.5f, true},
    {28, "eRenderTargetID_DeferredShadows", eRenderTargetUsage_RGBA8, 1, true},
    {29, "eRenderTargetID_DeferredModulatedShadows", eRenderTargetUsage_R8, 1, true},
    {30, "eRenderTargetID_DeferredShadowsQuarter", eRenderTargetUsage_RGBA8, 0.5f, true},
    {31, "eRenderTargetID_DeferredModulatedShadowsQuarter", eRenderTargetUsage_R8, 0.5f, true},
    {32, "eRenderTargetID_DebugOverlayColor", eRenderTargetUsage_sRGBA8, 1, true},
    {33, "eRenderTargetID_DebugOverlayColorQuarter", eRenderTargetUsage_sRGBA8, 0.5f, true},
    {34, "eRenderTargetID_BackBufferQuarter", eRenderTargetUsage_sRGBA8, 0.5f, true},
    {35, "eRenderTargetID_DepthBufferQuarter", eRenderTargetUsage_DepthStencil, 0.5f, true},
    {36, "eRenderTargetID_LinearDepthQuarter", eRenderTargetUsage_RG32F, 0.5f, true},
    {37, "eRenderTargetID_OutlineSrc", eRenderTargetUsage_RGBA8, 1, false},
    {38, "eRenderTargetID_OutlineSrcQuarter", eRenderTargetUsage_RGBA8, 0.5f, false},
    {39, "eRenderTargetID_Outline", eRenderTargetUsage_RGBA8, 0.5f, false},
    {40, "eRenderTargetID_OutlineBlur1x", eRenderTargetUsage_RGBA8, 0.25f, false},
    {41, "eRenderTargetID_OutlineBlur2x", eRenderTargetUsage_RGBA8, 0.125f, false},
    {42, "eRenderTargetID_OutlineBlur3x", eRenderTargetUsage_RGBA8, 0.0625f, false},
    {43, "eRenderTargetID_BrushOffset", eRenderTargetUsage_RG16F, 1, false},
    {44, "eRenderTargetID_GlowBlur1x", eRenderTargetUsage_sRGBA8, 0.5f, false},
    {45, "eRenderTargetID_GlowBlur2x", eRenderTargetUsage_sRGBA8, 0.25f, false},
    {46, "eRenderTargetID_GlowBlur3x", eRenderTargetUsage_sRGBA8, 0.125f, false},
    {47, "eRenderTargetID_GlowBlur4x", eRenderTargetUsage_sRGBA8, 0.0625f, false},
    // The new glow's quality is the constant 0 here: its targets have no size.
    {48, "eRenderTargetID_NewGlowBuffer", eRenderTargetUsage_sRGBA8, 0, false},
    {49, "eRenderTargetID_NewGlowBlur1x", eRenderTargetUsage_sRGBA8, 0, false},
    {50, "eRenderTargetID_NewGlowBlur2x", eRenderTargetUsage_sRGBA8, 0, false},
    {51, "eRenderTargetID_NewGlowBlur3x", eRenderTargetUsage_sRGBA8, 0, false},
    {52, "eRenderTargetID_DepthOfField", kUsageDOF, 1, false},
    {53, "eRenderTargetID_DofBlur1x", kUsageDOF, 0.5f, false},
    {54, "eRenderTargetID_DofBlur2x", kUsageDOF, 0.25f, false},
    {55, "eRenderTargetID_DofBlur3x", kUsageDOF, 0.125f, false},
    {56, "eRenderTargetID_NewDepthOfFieldHalf", kUsageDOF, 0.5f, false},
    {57, "eRenderTargetID_NewDofNearH", kUsageDOF, kScaleDOF, false},
    {58, "eRenderTargetID_NewDofNearV", kUsageDOF, kScaleDOF, false},
    {59, "eRenderTargetID_NewDofFarH1x", kUsageDOF, kScaleDOF, false},
    {60, "eRenderTargetID_NewDofFarV1x", kUsageDOF, kScaleDOF, false},
    {63, "eRenderTargetID_Bokeh", kUsageDOF, kScaleBokeh, false},
    {64, "eRenderTargetID_RadialBlur", eRenderTargetUsage_RGBA8, 0.5f, false},
    {65, "eRenderTargetID_SMAA_Edges", eRenderTargetUsage_RGBA8, 1, false},
    {66, "eRenderTargetID_SMAA_Blend", eRenderTargetUsage_RGBA8, 1, false},
    {67, "eRenderTargetID_SSLines", eRenderTargetUsage_R8, 1, false},
};

// The multisampled copies: {id, name, the entry copied}.
struct CopyRow {
    int32_t mId;
    const char* mpName;
    // Must be an id from kFixedRows, since the entry is copied once that table is filled. It may
    // not be another multisampled id.
    int32_t mSource;
};
// Also serves OfferedMultisample as the list of formats the device must support at the chosen
// sample count.
constexpr CopyRow kMultisampledRows[] = {
    {8, "eRenderTargetID_BackBufferHDR_MSAA", eRenderTargetID_BackBufferHDR},
    {9, "eRenderTargetID_DepthBuffer_MSAA", eRenderTargetID_DepthBuffer},
    {10, "eRenderTargetID_GBuffer0_MSAA", eRenderTargetID_GBuffer0},
    {11, "eRenderTargetID_GBuffer1_MSAA", eRenderTargetID_GBuffer1},
    {12, "eRenderTargetID_Velocity_MSAA", eRenderTargetID_Velocity},
};

// Indexed by target id and overwritten in place by each BuildTargetTable, so a reference from
// GetTargetInfo shows the new values after a rebuild.
RenderTargetInfo gTargetInfo[eRenderTargetID_FixedCount];
// Goes up by one per rebuild, so code that keeps something derived from the table can tell that it
// is out of date.
uint32_t gTargetTableGeneration = 0;

// Settings 1 to 4 force a format. With another value the tier decides: tier 3 takes RGBA16F, and
// lower tiers take R11G11B10F where the device has flag 19, else sRGBA8.
int32_t HDRUsage(int32_t level) {
    switch (RenderConfig::GetHDRSurfaceFormat()) {
        case 1:
            return eRenderTargetUsage_sRGBA8;
        case 2:
            return eRenderTargetUsage_RGB10A2;
        case 3:
            return eRenderTargetUsage_R11G11B10F;
        case 4:
            return eRenderTargetUsage_RGBA16F;
        default:
            if (RenderDevice::GetTierForKind(level) == 3) return eRenderTargetUsage_RGBA16F;
            return RenderDevice::HasDeviceFlag(19) ? eRenderTargetUsage_R11G11B10F
                                                   : eRenderTargetUsage_sRGBA8;
    }
}

// Needs both the device flag and a quality above 1 for the float format; either one missing falls
// back to sRGBA8.
int32_t DOFUsage() {
    return RenderDevice::HasDeviceFlag(19) && RenderConfig::GetDOFQuality() > 1 ? eRenderTargetUsage_RGBA16F
                                                                                : eRenderTargetUsage_sRGBA8;
}

// Applies to the near and far blur targets 57 to 60. With a 1920x1080 base, quality 1 gives
// 480x270 and qualities 2 and 3 give 960x540. Other qualities, 0 included, give full size.
float DOFScale() {
    switch (RenderConfig::GetDOFQuality()) {
        case 1:
            return 0.25f;
        case 2:
        case 3:
            return 0.5f;
        default:
            return 1.0f;
    }
}

float BokehScale() {
    switch (RenderConfig::GetBokehQuality()) {
        case 1:
            return 0.25f;
        case 2:
            return 0.5f;
        default:
            return 1.0f;
    }
}

// The multisample code (1..3: 2, 4, 8 samples) of `asked`, or, when the
// device cannot make every multisampled target's format with that many
// samples, the nearest code it can: the highest below, else the lowest
// above; `asked` when it offers none (or there is no device to ask).
int32_t OfferedMultisample(int32_t asked) {
    // No multisampling asked for means nothing to look up, and code 0 must not turn into a
    // supported code through the upward search.
    if (asked <= 0) return asked;
    // A code counts as offered when the format of each copied target supports it, because these
    // targets are drawn together and need one sample count. The shift turns the code into samples:
    // 1, 2, 3 give 2, 4, 8. It reads usages from gTargetInfo, so the fixed rows must be filled in
    // first.
    const auto offered = [](int32_t code) {
        for (const CopyRow& row : kMultisampledRows) {
            const int32_t surface = GetRenderTargetUsageFormat(gTargetInfo[row.mSource].mUsage).mSurfaceFormat;
            if (!GFXPlatformContext_DX11::OffersSampleCount(surface, 1u << code)) return false;
        }
        return true;
    };
    // Going down first prefers fewer samples to more. Asked for code 3 on a device that offers 2
    // and 4 samples, it tries 3, then returns 2.
    for (int32_t code = asked; code >= 1; --code)
        if (offered(code)) return code;
    // Reached when neither the asked code nor a lower one works: asked for code 1 on a device that
    // offers 4 samples but not 2, it returns 2.
    for (int32_t code = asked + 1; code <= 3; ++code)
        if (offered(code)) return code;
    return asked;
}

// Types 3 to 5 and 6 to 8 are two groups with the same three sample counts, so type 7 gives code
// 2, or 4 samples. The types with a code above 0 are just those for which SetupForQuality switches
// multisampling on.
int32_t MultisampleOfAntialias(int32_t type) {
    switch (type) {
        case 3:
        case 6:
            return 1;
        case 4:
        case 7:
            return 2;
        case 5:
        case 8:
            return 3;
        default:
            return 0;
    }
}

void SetClearColor(RenderTargetInfo& info, float r, float g, float b, float a) {
    info.mClearColor[0] = r;
    info.mClearColor[1] = g;
    info.mClearColor[2] = b;
    info.mClearColor[3] = a;
}

// ---- the post-pass definitions --------------------------------------------------------

// Effect types of the post passes.
enum : int32_t {
    kFX_GlowPrepare = 23,
    kFX_Glow = 24,
    kFX_DepthOfFieldPrepare = 25,
    kFX_GaussianBlur = 26,
    kFX_GaussianBlur_Outline = 28,
    kFX_BlurUp = 29,
    kFX_MotionBlur = 30,
    kFX_MergeColorDepth = 31,
    kFX_PostColor = 32,
    kFX_RadialBlur = 34,
    kFX_FXAA = 35,
    kFX_SMAA_EdgeDetect = 36,
    kFX_SMAA_BlendWeight = 37,
    kFX_SMAA_Final = 38,
    kFX_GBufferResolve = 39,
    kFX_GBufferDownSample = 40,
    kFX_LinearDownSampleDepth = 41,
    kFX_DownSampleDepth = 42,
    kFX_StencilMaskRestore = 43,
    kFX_OcclusionFilter = 44,
    kFX_Copy = 46,
    kFX_CompositeQuarter = 49,
    kFX_CreateOutlineSrc = 50,
    kFX_CreateOutline = 51,
    kFX_BrushOutline = 52,
    kFX_BrushOutline_Simple = 53,
    kFX_BrushOffsetApply = 54,
    kFX_BrushOutlineBlurPrepare = 55,
    kFX_BrushOutlineBlur = 56,
    kFX_ApplyModulatedShadow = 57,
    kFX_FinalResolve = 58,
    kFX_FinalDebugOverlay = 59,
    kFX_CreateOutlineSrcQuarter = 90,
    kFX_NewGlowPresent = 123,
    kFX_NewDepthOfFieldPrepareHalf = 124,
    kFX_DepthOfFieldBlurH1x = 125,
    kFX_DepthOfFieldBlurV1x = 126,
    kFX_DepthOfFieldBlurH1x_B = 127,
    kFX_DepthOfFieldBlurV1x_B = 128,
    kFX_DepthOfFieldBlurHNear1x = 129,
    kFX_DepthOfFieldBlurHFar1x = 130,
    kFX_DepthOfFieldBlurVNear1x = 131,
    kFX_DepthOfFieldBlurVFar1x = 132,
    kSSLines = 145,
    // This value and the other _2x ones are bases to which BuildPostPassDefs adds the mode 0 to 2
    // for 2, 4 or 8 samples. The plain scene resolve thus spans 157 to 159 and stops just below
    // kFX_SceneResolve_TAA at 160, so these numbers cannot be moved one by one.
    kFX_MSAAResolve_2x = 154,
    kFX_MSAASceneResolve_2x = 157,
    kFX_SceneResolve_TAA = 160,
    kFX_MSAASceneResolve_TAA_2x = 161,
    kFX_MSAAGBufferResolve_2x = 164,
    kCS_ComputeTest = 171,
    kCS_WaveformMonitor = 206,
};

// An input as the table gives it: a producer of -1 is linked afterwards.
struct In {
    // Written target first, so that most table entries need a single value. PostPassInput takes
    // the producer first, and Define reorders the fields.
    int32_t mTarget;
    int32_t mMip = 0;
    // A pass index that is given here survives the linking step. It is needed where the search
    // would settle on a lower-numbered writer of the same target.
    int32_t mProducer = -1;
};

// Indexed by pass number, the same number that an input's mProducer holds. Renumbering a pass
// means changing the producers written out in the table as well.
PostEffectDesc gPostPassDefs[RenderTargets::kPostPassCount];
// The one record of this module. It holds a counted reference from the first SetupForQuality until
// Shutdown.
RenderTargets* gRecord = nullptr;
// The offset of the resolve variants: 0, 1, 2 for 2, 4, 8 samples. It is also 0 without
// multisampling, so gMSAAOn is needed to tell the two cases apart.
int32_t gMSAAMode = 0;
bool gMSAAOn = false;
// The multisample code of the multisampled targets (1..3: 2, 4, 8 samples; 0 none).
int32_t gMultisample = 0;

// Appends to the definition's input and output counts, so the slot must have been reset and should
// be defined once per build. The lists must fit the arrays in PostEffectDesc, as their length is
// not checked here. The order given is the slot order.
void Define(int32_t index, int32_t effect, std::initializer_list<In> inputs,
            std::initializer_list<int32_t> outputs, int32_t depth = eRenderTargetID_None) {
    PostEffectDesc& d = gPostPassDefs[index];
    d.mEffectType = effect;
    for (const In& in : inputs)
        d.mInputs[d.mInputCount++] = PostPassInput{in.mProducer, in.mTarget, in.mMip};
    for (int32_t out : outputs)
        d.mOutputs[d.mOutputCount++] = out;
    d.mDepthTarget = depth;
}

// Adds after the outputs that Define has listed, so it must follow the Define of the same index,
// which AddInput must do too.
void AddOutput(int32_t index, int32_t target) {
    PostEffectDesc& d = gPostPassDefs[index];
    d.mOutputs[d.mOutputCount++] = target;
}

void AddInput(int32_t index, int32_t target, int32_t mip = 0) {
    PostEffectDesc& d = gPostPassDefs[index];
    d.mInputs[d.mInputCount++] = PostPassInput{-1, target, mip};
}

// Changes one field of the definition's own state block; the other fields keep what
// BuildPostPassDefs started from.
void SetState(int32_t index, uint32_t field, uint32_t value) {
    K7RenderStateBlock::SetField(gPostPassDefs[index].mRenderState, field, value);
}

// The lowest-numbered other definition writing the target, as an output or its depth.
int32_t FindProducer(int32_t reader, int32_t target) {
    for (int32_t i = 0; i < RenderTargets::kPostPassCount; ++i) {
        // A pass that reads and writes one target must not become its own producer. Pass 4 blurs
        // GlowBlur1x in place, and with itself skipped the search finds pass 3, which fills that
        // target.
        if (i == reader) continue;
        const PostEffectDesc& d = gPostPassDefs[i];
        if (d.mDepthTarget == target) return i;
        for (int32_t o = 0; o < d.mOutputCount; ++o)
            if (d.mOutputs[o] == target) return i;
    }
    // No writer is a normal result: the input then stays without a producer.
    return -1;
}

// Needs gTargetInfo, gMSAAOn and gMSAAMode for the new level already in place, which is why
// SetupForQuality calls it last.
void BuildPostPassDefs(int32_t level) {
    PostEffectDesc start;
    // Every pass starts from the default state with cull mode 0. Resetting the whole array also
    // zeroes what an earlier level left behind; without it Define would append to the old inputs
    // and outputs.
    start.mRenderState = K7RenderStateBlock::sDefault;
    K7RenderStateBlock::SetField(start.mRenderState, eRenderState_CullMode, 0);
    for (PostEffectDesc& d : gPostPassDefs)
        d = start;

    const int32_t msaa = gMSAAMode;
    constexpr int32_t D = eRenderTargetID_DepthBuffer;

    // Neither input names a producer, so the linking at the end fills them in: pass 1 for the
    // merged colour and depth, pass 16 for the radial blur.
    Define(0, kFX_PostColor, {{eRenderTargetID_BackBufferHDR_LinearDepth}, {eRenderTargetID_RadialBlur}},
           {eRenderTargetID_BackBuffer}, D);
    Define(1, kFX_MergeColorDepth,
           {{eRenderTargetID_BackBufferHDR},
            {eRenderTargetID_LinearDepth},
            {eRenderTargetID_AlphaMeshLinearDepth}},
           {eRenderTargetID_BackBufferHDR_LinearDepth}, D);
    Define(2, kFX_Glow,
           {{eRenderTargetID_BackBufferHDR},
            {eRenderTargetID_GlowBlur1x},
            {eRenderTargetID_GlowBlur2x},
            {eRenderTargetID_GlowBlur3x},
            {eRenderTargetID_GlowBlur4x}},
           {eRenderTargetID_BackBufferHDR}, D);
    // The start of the glow chain. This pass fills the half-size target, pass 4 blurs it in place,
    // and passes 5 to 7 each blur into a target half as large again, down to 1/16. With a
    // 1920-wide base the widths are 960, 480, 240 and 120.
    Define(3, kFX_GlowPrepare, {{eRenderTargetID_BackBufferHDR}, {eRenderTargetID_GlowIntensity}},
           {eRenderTargetID_GlowBlur1x});
    Define(4, kFX_GaussianBlur, {{eRenderTargetID_GlowBlur1x}}, {eRenderTargetID_GlowBlur1x});
    Define(5, kFX_GaussianBlur, {{eRenderTargetID_GlowBlur1x}}, {eRenderTargetID_GlowBlur2x});
    Define(6, kFX_GaussianBlur, {{eRenderTargetID_GlowBlur2x}}, {eRenderTargetID_GlowBlur3x});
    Define(7, kFX_GaussianBlur, {{eRenderTargetID_GlowBlur3x}}, {eRenderTargetID_GlowBlur4x});
    Define(8, kFX_NewGlowPresent,
           {{eRenderTargetID_BackBufferHDR},
            {eRenderTargetID_NewGlowBlur1x},
            {eRenderTargetID_NewGlowBlur2x},
            {eRenderTargetID_NewGlowBlur3x}},
           {eRenderTargetID_BackBufferHDR}, D);
    Define(9, kFX_GlowPrepare, {{eRenderTargetID_BackBufferHDR}, {eRenderTargetID_GlowIntensity}},
           {eRenderTargetID_NewGlowBuffer});
    Define(10, kFX_DepthOfFieldPrepare, {{eRenderTargetID_BackBufferHDR}}, {eRenderTargetID_DepthOfField});
    // Passes 11, 12 and 13 all write DofBlur1x, and a search by target would stop at 11. Pass 14
    // therefore names pass 12 as its producer.
    Define(11, kFX_DepthOfFieldPrepare, {{eRenderTargetID_BackBufferHDR}}, {eRenderTargetID_DofBlur1x});
    Define(12, kFX_GaussianBlur, {{eRenderTargetID_DepthOfField}}, {eRenderTargetID_DofBlur1x});
    Define(13, kFX_GaussianBlur, {{eRenderTargetID_DofBlur1x}}, {eRenderTargetID_DofBlur1x});
    // The blur chains name their producers themselves where an earlier writer of the same target exists.
    Define(14, kFX_GaussianBlur, {{eRenderTargetID_DofBlur1x, 0, 12}}, {eRenderTargetID_DofBlur2x});
    Define(15, kFX_GaussianBlur, {{eRenderTargetID_DofBlur2x}}, {eRenderTargetID_DofBlur3x});
    Define(16, kFX_RadialBlur, {{eRenderTargetID_BackBufferHDR}}, {eRenderTargetID_RadialBlur});
    Define(17, kFX_MotionBlur, {{eRenderTargetID_BackBufferHDR}, {eRenderTargetID_Velocity}},
           {eRenderTargetID_BackBufferHDR});
    Define(18, kFX_SMAA_EdgeDetect, {{eRenderTargetID_BackBuffer, 1}}, {eRenderTargetID_SMAA_Edges}, D);
    // The target may come from the pool with an earlier user's picture in it, so it is cleared
    // before the edges are drawn, and the bound depth and stencil with it.
    gPostPassDefs[18].mbClearColor = gPostPassDefs[18].mbClearDepth = gPostPassDefs[18].mbClearStencil = 1;
    Define(19, kFX_SMAA_BlendWeight, {{eRenderTargetID_SMAA_Edges}}, {eRenderTargetID_SMAA_Blend}, D);
    // Colour only: the depth buffer stays bound and pass 18 has already cleared it.
    gPostPassDefs[19].mbClearColor = 1;
    Define(20, kFX_SMAA_Final, {{eRenderTargetID_BackBuffer}, {eRenderTargetID_SMAA_Blend}},
           {eRenderTargetID_BackBuffer}, D);
    Define(21, kFX_FXAA, {{eRenderTargetID_BackBuffer}}, {eRenderTargetID_BackBuffer}, D);
    Define(22, kFX_Copy, {{eRenderTargetID_BackBuffer}}, {eRenderTargetID_BackBuffer}, D);
    Define(23, kFX_SceneResolve_TAA, {{eRenderTargetID_BackBufferHDR}, {eRenderTargetID_Velocity}},
           {eRenderTargetID_BackBufferHDR, eRenderTargetID_BackBufferHDR_TAAOutput});
    Define(24, kFX_Copy, {{eRenderTargetID_BackBufferHDR}}, {eRenderTargetID_BackBufferHDR_TAAOutput});
    // With 4 samples the mode is 1 and the effect is 157 + 1 = 158. The input is produced by pass
    // 50 while multisampling is on, since that pass then writes the multisampled target; otherwise
    // it has no producer.
    Define(25, kFX_MSAASceneResolve_2x + msaa, {{eRenderTargetID_BackBufferHDR_MSAA}},
           {eRenderTargetID_BackBufferHDR});
    Define(26, kFX_MSAASceneResolve_TAA_2x + msaa,
           {{eRenderTargetID_BackBufferHDR_MSAA}, {eRenderTargetID_Velocity}},
           {eRenderTargetID_BackBufferHDR, eRenderTargetID_BackBufferHDR_TAAOutput});
    // Reduces the multisampled depth, G-buffer and velocity to the single-sample targets in one
    // pass, and also writes the ordinary depth buffer that is bound as its depth target.
    Define(27, kFX_MSAAGBufferResolve_2x + msaa,
           {{eRenderTargetID_DepthBuffer_MSAA},
            {eRenderTargetID_DepthBuffer_MSAA, 2},
            {eRenderTargetID_GBuffer0_MSAA},
            {eRenderTargetID_Velocity_MSAA}},
           {eRenderTargetID_LinearDepth, eRenderTargetID_LinearDepthMax, eRenderTargetID_GBuffer0,
            eRenderTargetID_Velocity},
           D);
    // Direct3D writes no depth while the depth test is off. The test is therefore enabled with a
    // function that always passes, so each resolved depth is stored whatever the buffer held.
    SetState(27, eRenderState_DepthTest, 1);
    SetState(27, eRenderState_DepthWrite, 1);
    SetState(27, eRenderState_DepthFunc, 7);  // always
    Define(28, kFX_MSAAResolve_2x + msaa, {{eRenderTargetID_BackBufferHDR_MSAA}},
           {eRenderTargetID_BackBufferHDRResolved});
    // BackBufferHDRResolved is the target with 4 mip levels; the pass draws the first and the rest
    // are generated from it. Pass 29, the plain copy into the same target, needs the same two
    // flags.
    gPostPassDefs[28].mbGenerateMips = gPostPassDefs[28].mMipGenerationFlag = 1;
    Define(29, kFX_Copy, {{eRenderTargetID_BackBufferHDR}}, {eRenderTargetID_BackBufferHDRResolved});
    gPostPassDefs[29].mbGenerateMips = gPostPassDefs[29].mMipGenerationFlag = 1;
    Define(30, kFX_GBufferResolve, {{eRenderTargetID_DepthBuffer}}, {eRenderTargetID_LinearDepth});
    // Levels 0 to 2 read the depth buffer through a second input as well, as pass 27 does with the
    // multisampled one.
    if (level <= 2) AddInput(30, eRenderTargetID_DepthBuffer, 2);
    // "Quarter" means half the width and half the height, so a quarter of the pixels. The pass
    // writes three colour targets and the small depth buffer together, which works because these
    // all have scale 0.5.
    Define(31, kFX_GBufferDownSample,
           {{eRenderTargetID_LinearDepth}, {eRenderTargetID_GBuffer0}, {eRenderTargetID_Velocity}},
           {eRenderTargetID_LinearDepthQuarter, eRenderTargetID_GBuffer0Quarter,
            eRenderTargetID_VelocityQuarter},
           eRenderTargetID_DepthBufferQuarter);
    Define(32, kFX_OcclusionFilter, {{eRenderTargetID_DeferredShadows}}, {eRenderTargetID_DeferredShadows},
           D);
    Define(33, kFX_CreateOutlineSrc, {}, {eRenderTargetID_OutlineSrc}, D);
    // Passes 34 and 35 are two ways to fill OutlineSrcQuarter, from the full-size outline source
    // or from the scene colour. For pass 36, which reads it, the search by target gives 34.
    Define(34, kFX_CreateOutlineSrcQuarter, {{eRenderTargetID_OutlineSrc}},
           {eRenderTargetID_OutlineSrcQuarter});
    Define(35, kFX_CreateOutlineSrcQuarter, {{eRenderTargetID_BackBufferHDR}},
           {eRenderTargetID_OutlineSrcQuarter});
    Define(36, kFX_CreateOutline, {{eRenderTargetID_BackBufferHDR}, {eRenderTargetID_OutlineSrcQuarter}},
           {eRenderTargetID_Outline});
    // The outline blur goes down and up again: 37 and 38 shrink the outline to 1/4 and 1/8, 40
    // merges the 1/8 result into the 1/4 target, and 39 merges that into the half-size outline.
    // Pass 39 depends on 40 despite its lower number, and names it because a search would find 37
    // first.
    Define(37, kFX_GaussianBlur_Outline, {{eRenderTargetID_Outline}}, {eRenderTargetID_OutlineBlur1x});
    Define(38, kFX_GaussianBlur_Outline, {{eRenderTargetID_OutlineBlur1x}}, {eRenderTargetID_OutlineBlur2x});
    Define(39, kFX_BlurUp, {{eRenderTargetID_Outline}, {eRenderTargetID_OutlineBlur1x, 0, 40}},
           {eRenderTargetID_Outline});
    Define(40, kFX_BlurUp, {{eRenderTargetID_OutlineBlur1x}, {eRenderTargetID_OutlineBlur2x}},
           {eRenderTargetID_OutlineBlur1x});
    // Passes 41 and 43 form a pair: this one writes offsets into BrushOffset and 43 applies them
    // to the scene. Pass 42 draws on the scene straight from the outline without that target.
    Define(41, kFX_BrushOutline, {{eRenderTargetID_Outline}}, {eRenderTargetID_BrushOffset}, D);
    Define(42, kFX_BrushOutline_Simple, {{eRenderTargetID_Outline}, {eRenderTargetID_BackBufferHDR}},
           {eRenderTargetID_BackBufferHDR}, D);
    Define(43, kFX_BrushOffsetApply, {{eRenderTargetID_BackBufferHDR}, {eRenderTargetID_BrushOffset}},
           {eRenderTargetID_BackBufferHDR}, D);
    Define(44, kFX_BrushOutlineBlurPrepare,
           {{eRenderTargetID_BackBufferHDR}, {eRenderTargetID_Outline}, {eRenderTargetID_LinearDepth}},
           {eRenderTargetID_BackBufferHDR}, D);
    {
        // Just bit 7 of the stencil takes part. The clear value 128 is 0x80, which sets the bit
        // everywhere, and the two masks confine this pass to it. Pass 45 then tests the same bit,
        // so the mask value must change in both places or neither.
        PostEffectDesc& d = gPostPassDefs[44];
        d.mbClearDepth = d.mbClearStencil = 1;
        d.mClearStencil = 128;
        // Makes the clear use the values in this definition, so mClearStencil takes effect.
        d.mbUseOwnClearValues = 1;
        d.mPassMask = 1;
        SetState(44, eRenderState_StencilEnable, 1);
        SetState(44, eRenderState_StencilFunc, 7);    // always
        SetState(44, eRenderState_StencilPassOp, 2);  // replace
        SetState(44, eRenderState_StencilReadMask, 0x80);
        SetState(44, eRenderState_StencilWriteMask, 0x80);
    }
    Define(45, kFX_BrushOutlineBlur,
           {{eRenderTargetID_BackBufferHDR}, {eRenderTargetID_Outline}, {eRenderTargetID_LinearDepth}},
           {eRenderTargetID_BackBufferHDR}, D);
    // Runs the blur where the masked bit left by pass 44 differs from the stencil reference. It
    // relies on that stencil content, so it must come after 44 with no stencil clear in between.
    gPostPassDefs[45].mPassMask = 2;
    SetState(45, eRenderState_StencilEnable, 1);
    SetState(45, eRenderState_StencilFunc, 5);  // not equal
    SetState(45, eRenderState_StencilReadMask, 0x80);
    Define(46, kFX_DownSampleDepth, {{eRenderTargetID_DepthBuffer}}, {eRenderTargetID_DepthBufferQuarter});
    Define(47, kFX_StencilMaskRestore, {{eRenderTargetID_LinearDepth}}, {}, D);
    {
        // Draws for its stencil result alone: there are no colour outputs and colour writes are
        // masked off.
        PostEffectDesc& d = gPostPassDefs[47];
        d.mbClearStencil = 1;
        d.mPassMask = 1;
        SetState(47, eRenderState_ColorWriteMask, 0);
        SetState(47, eRenderState_StencilEnable, 1);
        // Function 7 always passes, so the depth test alone decides: a pixel that passes it has
        // its stencil replaced by the reference 128, and one that fails gets 0. The write mask
        // 0xFF covers all eight bits, so other stencil marks are overwritten.
        SetState(47, eRenderState_StencilFunc, 7);
        SetState(47, eRenderState_StencilRef, 128);
        SetState(47, eRenderState_StencilFailOp, 1);  // zero
        SetState(47, eRenderState_StencilDepthFailOp, 1);
        SetState(47, eRenderState_StencilPassOp, 2);
        SetState(47, eRenderState_StencilWriteMask, 0xFF);
    }
    Define(48, kFX_LinearDownSampleDepth, {}, {eRenderTargetID_LinearDepthQuarter});
    Define(49, kFX_CompositeQuarter, {{eRenderTargetID_BackBufferHDR}, {eRenderTargetID_BackBufferQuarter}},
           {eRenderTargetID_BackBufferHDR}, D);
    // Colour and depth targets bound together must have the same sample count in Direct3D 11, so
    // one flag switches both between the plain and the multisampled version.
    Define(50, kFX_ApplyModulatedShadow, {{eRenderTargetID_DeferredModulatedShadows}},
           {gMSAAOn ? eRenderTargetID_BackBufferHDR_MSAA : eRenderTargetID_BackBufferHDR},
           gMSAAOn ? eRenderTargetID_DepthBuffer_MSAA : eRenderTargetID_DepthBuffer);
    // Adds the second G-buffer as output slot 1, again in the version that matches the sample
    // count of slot 0.
    if (RenderConfig::IsShadowKindActive(level))
        AddOutput(50, gMSAAOn ? eRenderTargetID_GBuffer1_MSAA : eRenderTargetID_GBuffer1);
    // The source is weighted by one minus its alpha and the target by that alpha. With a source
    // alpha of 0.25, 0.75 of the source colour meets 0.25 of what is already there; an alpha of 1
    // leaves the target's share whole. The alpha channel has its own factors.
    SetState(50, eRenderState_BlendEnable, 1);
    SetState(50, eRenderState_SrcBlend, 5);   // inverse source alpha
    SetState(50, eRenderState_DestBlend, 4);  // source alpha
    SetState(50, eRenderState_BlendOp, 0);
    SetState(50, eRenderState_SeparateAlphaBlend, 1);
    SetState(50, eRenderState_AlphaSrcBlend, 0);
    SetState(50, eRenderState_AlphaDestBlend, 1);
    SetState(50, eRenderState_AlphaBlendOp, 0);
    Define(51, kFX_FinalResolve, {{eRenderTargetID_BackBuffer}}, {eRenderTargetID_BackBuffer});
    Define(52, kFX_FinalDebugOverlay, {{eRenderTargetID_BackBuffer}}, {eRenderTargetID_BackBuffer});
    Define(53, kSSLines, {}, {eRenderTargetID_SSLines});
    // The scene colour is an input only without multisampling; with it the pass has no inputs at
    // all.
    if (!gMSAAOn) AddInput(53, eRenderTargetID_BackBufferHDR);
    // Has no outputs, so no other pass can get it as a producer through the search.
    Define(54, kCS_WaveformMonitor, {{eRenderTargetID_BackBuffer}}, {});
    // Half-size source of the three blur variants that follow: 56 and 57 blur near and far
    // together, 58 and 59 do the same with the B effects, and 60 to 63 treat near and far in
    // separate passes. In each variant the horizontal pass feeds the vertical one.
    Define(55, kFX_NewDepthOfFieldPrepareHalf, {{eRenderTargetID_BackBufferHDR_LinearDepth}},
           {eRenderTargetID_NewDepthOfFieldHalf});
    Define(56, kFX_DepthOfFieldBlurH1x, {{eRenderTargetID_NewDepthOfFieldHalf}},
           {eRenderTargetID_NewDofNearH, eRenderTargetID_NewDofFarH1x});
    Define(57, kFX_DepthOfFieldBlurV1x, {{eRenderTargetID_NewDofNearH}, {eRenderTargetID_NewDofFarH1x}},
           {eRenderTargetID_NewDofNearV, eRenderTargetID_NewDofFarV1x});
    Define(58, kFX_DepthOfFieldBlurH1x_B, {{eRenderTargetID_NewDepthOfFieldHalf}},
           {eRenderTargetID_NewDofNearH, eRenderTargetID_NewDofFarH1x});
    // Names pass 58 for both inputs because pass 56 writes the same two targets and has the lower
    // number. Pass 57 needs no such entry: the search leads it to 56.
    Define(59, kFX_DepthOfFieldBlurV1x_B,
           {{eRenderTargetID_NewDofNearH, 0, 58}, {eRenderTargetID_NewDofFarH1x, 0, 58}},
           {eRenderTargetID_NewDofNearV, eRenderTargetID_NewDofFarV1x});
    Define(60, kFX_DepthOfFieldBlurHNear1x, {{eRenderTargetID_NewDepthOfFieldHalf}},
           {eRenderTargetID_NewDofNearH});
    Define(61, kFX_DepthOfFieldBlurHFar1x, {{eRenderTargetID_NewDepthOfFieldHalf}},
           {eRenderTargetID_NewDofFarH1x});
    // Must name pass 60, its own near horizontal blur; the search would link it to 56. Pass 63
    // names 61 for the same reason.
    Define(62, kFX_DepthOfFieldBlurVNear1x, {{eRenderTargetID_NewDofNearH, 0, 60}},
           {eRenderTargetID_NewDofNearV});
    Define(63, kFX_DepthOfFieldBlurVFar1x, {{eRenderTargetID_NewDofFarH1x, 0, 61}},
           {eRenderTargetID_NewDofFarV1x});
    Define(64, kCS_ComputeTest, {{eRenderTargetID_BackBuffer}}, {eRenderTargetID_BackBuffer});

    // Inputs of targets made outside the graph keep no producer: scene passes write them.
    for (int32_t i = 0; i < RenderTargets::kPostPassCount; ++i) {
        PostEffectDesc& d = gPostPassDefs[i];
        for (int32_t k = 0; k < d.mInputCount; ++k) {
            PostPassInput& in = d.mInputs[k];
            // Leaves producers written in the table alone. This loop has to run after the last
            // Define, since a producer may have a higher number than its reader, as with pass 0
            // reading from pass 1.
            if (in.mProducer != -1 || in.mTarget == eRenderTargetID_None) continue;
            if (gTargetInfo[in.mTarget].mExternal) continue;
            in.mProducer = FindProducer(i, in.mTarget);
        }
    }
}

}  // namespace

// Covers only part of the usages. Others with a valid format, R8 for example, come out as
// "Unknown", so the text is for display and not for telling usages apart.
const char* GetRenderTargetUsageName(int32_t usage) {
    switch (usage) {
        case eRenderTargetUsage_Unused:
            return "eRenderTargetUsage_Unused";
        case eRenderTargetUsage_Default:
            return "eRenderTargetUsage_Default";
        case eRenderTargetUsage_RGBA8:
            return "eRenderTargetUsage_RGBA8";
        case eRenderTargetUsage_sRGBA8:
            return "eRenderTargetUsage_sRGBA8";
        case eRenderTargetUsage_RGB565:
            return "eRenderTargetUsage_RGB565";
        case eRenderTargetUsage_sRGB565:
            return "eRenderTargetUsage_sRGB565";
        case eRenderTargetUsage_RGBA16F:
            return "eRenderTargetUsage_RGBA16F";
        case eRenderTargetUsage_RGBA32F:
            return "eRenderTargetUsage_RGBA32F";
        case eRenderTargetUsage_RG16F:
            return "eRenderTargetUsage_RG16F";
        case eRenderTargetUsage_RGBA32:
            return "eRenderTargetUsage_RGBA32";
        case eRenderTargetUsage_ShadowMap16:
            return "eRenderTargetUsage_ShadowMap16";
        case eRenderTargetUsage_ShadowMap24:
            return "eRenderTargetUsage_ShadowMap24";
        case eRenderTargetUsage_Depth16:
            return "eRenderTargetUsage_Depth16";
        case eRenderTargetUsage_Depth:
            return "eRenderTargetUsage_Depth";
        case eRenderTargetUsage_DepthStencil:
            return "eRenderTargetUsage_DepthStencil";
        case eRenderTargetUsage_Depth32F:
            return "eRenderTargetUsage_Depth32F";
        case eRenderTargetUsage_LinearDepth:
            return "eRenderTargetUsage_LinearDepth";
        default:
            return "Unknown";
    }
}

// Never fails: an unused, negative or too large usage is treated as the default one, so the table
// is not read out of bounds.
RenderTargetUsageFormat GetRenderTargetUsageFormat(int32_t usage) {
    RenderTargetUsageFormat out;
    if (usage == eRenderTargetUsage_Unused || usage < 0 || usage >= kUsageCount)
        usage = eRenderTargetUsage_Default;
    const UsageRow& row = kUsages[usage];
    out.mSurfaceFormat = row.mFormat;
    out.mGamma = row.mGamma;
    out.mbPointSampled = row.mbPoint;
    if (usage == eRenderTargetUsage_ShadowMap16 || usage == eRenderTargetUsage_ShadowMap24) {
        out.mbShadowMap = true;
        // With device flag 0 a shadow map gets the depth-comparison format and filtered sampling.
        // Without it the table's plain depth format stays and is point sampled. mbShadowMap is set
        // either way, so the border addressing applies to both.
        if (RenderDevice::HasDeviceFlag(0)) {
            out.mSurfaceFormat =
                usage == eRenderTargetUsage_ShadowMap16 ? eSurface_DepthPCF16 : eSurface_DepthPCF24;
            out.mbPointSampled = false;
        }
    }
    return out;
}

// ---- RenderTargets -------------------------------------------------------------------

void RenderTargets::Initialize() {
    int32_t width = 0, height = 0;
    RenderDevice::GetGameViewportSize(width, height);
}

// Rebuilds the table in three steps whose order matters: the fixed rows, then the exceptions for
// single targets, then the multisampled copies, which take over the exceptions of their source.
void RenderTargets::BuildTargetTable(int32_t level) {
    ++gTargetTableGeneration;
    for (const FixedRow& row : kFixedRows) {
        // A fresh entry for each row, so nothing set for the previous quality level carries over.
        RenderTargetInfo info;
        info.mpName = row.mpName;
        info.mExternal = row.mbExternal ? 1 : 0;
        info.mTargetKind = 1;
        info.mSpare = -1;
        info.mMipCount = 1;
        info.mScaled = 1;
        switch (row.mUsage) {
            case kUsageHDR:
                info.mUsage = HDRUsage(level);
                break;
            case kUsageDOF:
                info.mUsage = DOFUsage();
                break;
            default:
                info.mUsage = row.mUsage;
                break;
        }
        float scale = row.mScale;
        // A replaced value cannot match the next test, as DOFScale returns just 0.25, 0.5 or 1.
        if (scale == kScaleDOF) scale = DOFScale();
        if (scale == kScaleBokeh) scale = BokehScale();
        info.mWidthScale = info.mHeightScale = scale;
        gTargetInfo[row.mId] = info;
    }

    RenderTargetInfo* t = gTargetInfo;
    t[eRenderTargetID_BackBufferUnscaled].mScaled = 0;
    t[eRenderTargetID_DepthBufferUnscaled].mScaled = 0;
    t[eRenderTargetID_BackBufferHDR].mSpare = 1;
    t[eRenderTargetID_BackBufferHDRResolved].mMipCount = 4;
    t[eRenderTargetID_DepthBuffer].mSpare = 1;
    // Used for both the scaled and the unscaled depth buffer. The multisampled depth buffer gets
    // it too, through the copy below.
    const int32_t depthKind = RenderDevice::GetTierForKind(level) == 1 ? 1 : 2;
    t[eRenderTargetID_DepthBuffer].mTargetKind = depthKind;
    t[eRenderTargetID_DepthBufferUnscaled].mTargetKind = depthKind;
    // Relies on the four shadow targets having consecutive ids, 28 to 31. White is their starting
    // value; a target added inside that range would be cleared to white as well.
    for (int32_t id = eRenderTargetID_DeferredShadows; id <= eRenderTargetID_DeferredModulatedShadowsQuarter;
         ++id)
        SetClearColor(t[id], 1, 1, 1, 1);
    SetClearColor(t[eRenderTargetID_BackBufferQuarter], 0, 0, 0, 1);
    // Levels other than 0 store the small outline source as a single float channel instead of the
    // RGBA8 in its row.
    if (level != 0) t[eRenderTargetID_OutlineSrcQuarter].mUsage = eRenderTargetUsage_R16F;

    // Must come after the fixed rows, because the check looks up the usages of the copied targets,
    // the HDR one included, and that depends on the level.
    const int32_t multisample = OfferedMultisample(MultisampleOfAntialias(RenderConfig::GetEffectiveAntialiasType()));
    for (const CopyRow& row : kMultisampledRows) {
        t[row.mId] = t[row.mSource];
        t[row.mId].mpName = row.mpName;
        // This is the code the device can make, which may differ from the one the antialias
        // setting asks for.
        t[row.mId].mMultisample = multisample;
    }
    // Kept for SetupForQuality, which derives the resolve variant from it.
    gMultisample = multisample;
}

// The id is not checked and must be below eRenderTargetID_FixedCount.
const RenderTargetInfo& RenderTargets::GetTargetInfo(int32_t id) { return gTargetInfo[id]; }

uint32_t RenderTargets::GetTargetTableGeneration() { return gTargetTableGeneration; }

// The index is not checked and must be below kPostPassCount. The definition is overwritten when
// the quality level is set up again.
const PostEffectDesc& RenderTargets::GetPostPassDef(int32_t index) { return gPostPassDefs[index]; }

// Read it together with IsMSAAEnabled: 0 means 2 samples when that is true and nothing when it is
// false.
int32_t RenderTargets::GetMSAAMode() { return gMSAAMode; }

bool RenderTargets::IsMSAAEnabled() { return gMSAAOn; }

// Null before the first SetupForQuality and again after Shutdown. No reference is added for the
// caller.
RenderTargets* RenderTargets::Get() { return gRecord; }

// Entry point for a change of quality level. The order is fixed: the antialias type sets gMSAAOn,
// BuildTargetTable finds the sample count, gMSAAMode follows from that, and the pass definitions
// use all three. It can be called again at any time between frames' set-ups, and keeps the same
// record.
void RenderTargets::SetupForQuality(int32_t level) {
    const int32_t type = RenderConfig::GetEffectiveAntialiasType();
    gMSAAOn = type >= 3 && type <= 8;
    // The persistent textures were made for the old table, whose sizes and formats may no longer
    // hold, so they are dropped before the new one is built. On the first call there is no record
    // yet.
    if (gRecord)
        for (K7Texture*& texture : gRecord->mpPersistentTextures)
            K7RenderResource::DestroyAndClear(texture);
    BuildTargetTable(level);
    // The resolves' variants follow the sample count the targets got.
    gMSAAMode = gMSAAOn && gMultisample > 0 ? gMultisample - 1 : 0;
    // The record is made once and survives later calls, so pointers from Get stay good across a
    // quality change. Its count starts at 1 for gRecord itself.
    if (!gRecord) {
        gRecord = new RenderTargets;
        gRecord->mRefCount.store(1, std::memory_order_relaxed);
    }
    BuildPostPassDefs(level);
}

// Does nothing when no record exists, so a second call is harmless. The target table and the pass
// definitions are left as they are.
void RenderTargets::Shutdown() {
    RenderTargets* record = gRecord;
    if (!record) return;
    // The textures go now, even if someone else still holds a reference to the record.
    for (K7Texture*& texture : record->mpPersistentTextures)
        K7RenderResource::DestroyAndClear(texture);
    // Cleared before the reference is dropped, so Get cannot return a record that is being
    // deleted.
    gRecord = nullptr;
    // fetch_sub returns the count before the change, so 1 means this was the last reference. Other
    // holders keep the record alive past this point.
    if (record->mRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete record;
}

String RenderTargets::DebugDump() {
    int32_t width = 0, height = 0;
    RenderDevice::GetBackBufferSize(width, height);
    String text;
    for (int32_t id = 0; id < eRenderTargetID_FixedCount; ++id) {
        const RenderTargetInfo& info = GetTargetInfo(id);
        // Skips ids that have no row in either table and so no name.
        if (!info.mpName) continue;
        char line[160];
        // The sizes are the back buffer size times the scale, cut to whole pixels: 1080 * 0.0625 =
        // 67.5 prints as 67. They are worked out for this text and not read from a texture. A line
        // too long for the buffer is cut off by snprintf.
        std::snprintf(line, sizeof line, "Render Target %s (%dx%d)\n", info.mpName,
                      int32_t(float(width) * info.mWidthScale), int32_t(float(height) * info.mHeightScale));
        text += line;
    }
    return text;
}
