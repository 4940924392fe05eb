// Effect types, descriptions and names.
#include "gameengine/render/gfx/effects/k7effecttypes.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "gameengine/core/base/string.h"
#include "gameengine/render/gfx/effects/effectpreload.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"

namespace {

// One constant row of the type table, copied by InitializeEffectTypes into the K7EffectDesc of the
// same index. The rows are brace-initialized by position, so the field order here must match the
// order of the values in kTypeRows. The first three fields are all plain strings: swapping two of
// them would still compile and would quietly mix up names, files and defines.
struct TypeRow {
    // Not unique: rows 91 to 106 all say FX_NewGlowH and rows 107 to 122 all say FX_NewGlowV. The
    // index identifies a type; a search by name ends at the first row that carries it.
    const char* mpName;
    // A relative path with forward slashes. Many rows share one file and differ in their defines,
    // as the SceneBase.fx rows do.
    const char* mpSourceFile;
    // Preprocessor names separated by semicolons, with none after the last, as in
    // MARK_LIGHT;SPOT_LIGHT;LOCAL_ENV_LIGHT. It is null, not an empty string, when the type has
    // none, so a reader must test it first.
    const char* mpDefines;
    // Index into kCategoryNames, 0 to 5; a row with 3 belongs to "post".
    int32_t mCategory;
    // A bit set over three words: feature n is bit n % 32 of word n / 32. Row 202 has {0, 0xF, 0},
    // which is features 32 to 35. No row sets bit 0 of the first word, because
    // InitializeEffectTypes adds feature 0 to each type.
    uint32_t mFeatures[3];
    // A bit mask carried over to the description as it stands. It has no influence on the allowed
    // feature sets, which are computed for each quality entry whatever this mask says.
    uint32_t mQualityAvailability;
    // A bit mask, also carried over unchanged. It is zero except in rows 4 and 180.
    uint32_t mPlatformExclusion;
};

// The position of a row is its effect type number, repeated in the comment after it, so inserting
// or moving a row renumbers the types behind it. The explicit size makes one row too many a
// compile error, while one too few leaves a zeroed last row with a null name, which
// FindEffectTypeByName skips. InitializeEffectTypes reads indexes 0 to kEffectTypeCount - 1, so
// that constant must not exceed 219.
const TypeRow kTypeRows[219] = {
    {"Mesh",
     "SceneBase.fx",
     "SCENE_PASS_MAIN",
     0,
     {0x0000013Eu, 0xFFC00000u, 0x00007507u},
     0x00u,
     0x0000u},  // 0
    {"Particle",
     "Particle.fx",
     "SCENE_PASS_PARTICLE",
     1,
     {0x00007E80u, 0x7A000000u, 0x00007000u},
     0x00u,
     0x0000u},  // 1
    {"ParticleGlow",
     "Particle.fx",
     "SCENE_PASS_PARTICLE_GLOW",
     1,
     {0x00007E80u, 0x7A000000u, 0x00007000u},
     0x00u,
     0x0000u},  // 2
    {"ParticleForceLinearDepth",
     "Particle.fx",
     "SCENE_PASS_PARTICLE_DEPTH",
     1,
     {0x00007E80u, 0x00000000u, 0x00007000u},
     0x00u,
     0x0000u},  // 3
    {"Particle_Xbox_Instanced",
     "Particle.fx",
     "SCENE_PASS_PARTICLE;PARTICLE_XBOX_INSTANCED",
     1,
     {0x00007E80u, 0x7A000000u, 0x00007000u},
     0x00u,
     0xFFEFu},  // 4
    {"DeferredDecalGBuffer",
     "SceneDeferredDecal.fx",
     "DECAL_PASS_GBUFFER",
     0,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 5
    {"DeferredDecalEmissive",
     "SceneDeferredDecal.fx",
     "DECAL_PASS_EMISSIVE",
     0,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 6
    {"DeferredDecalGlow",
     "SceneDeferredDecal.fx",
     "DECAL_PASS_GLOW",
     0,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 7
    {"SceneSimple",
     "SceneSimple.fx",
     nullptr,
     4,
     {0x0000004Eu, 0x00000000u, 0x00000008u},
     0x00u,
     0x0000u},  // 8
    {"SceneSimple_Texture",
     "SceneSimple.fx",
     "DIFFUSE_TEXTURE",
     4,
     {0x0000004Eu, 0x00000000u, 0x00000008u},
     0x00u,
     0x0000u},  // 9
    {"SceneSimple_Cone",
     "SceneSimple.fx",
     "CONE_PRIMITIVE",
     4,
     {0x0000004Eu, 0x00000000u, 0x00000008u},
     0x00u,
     0x0000u},  // 10
    {"SceneNPRLinesCS_Rasterize",
     "SceneBase.fx",
     "SCENE_PASS_NPRLINE_CS",
     0,
     {0x00000000u, 0x01C00000u, 0x00001400u},
     0x1Eu,
     0x0000u},  // 11
    {"SceneNPRLinesCS_LinearDepth",
     "SceneBase.fx",
     "SCENE_PASS_NPRLINE_CS_FORCE_LINEAR_DEPTH",
     0,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x1Eu,
     0x0000u},  // 12
    {"ScenePreZ",
     "SceneBase.fx",
     "SCENE_PASS_PREZ",
     0,
     {0x0000000Eu, 0x00000000u, 0x00000400u},
     0x00u,
     0x0000u},  // 13
    {"ScenePreZLines",
     "SceneBase.fx",
     "SCENE_PASS_PREZ_LINES",
     0,
     {0x00000000u, 0x00000000u, 0x00000400u},
     0x00u,
     0x0000u},  // 14
    {"SceneForceLinearDepth",
     "SceneBase.fx",
     "SCENE_PASS_LINEARDEPTH",
     0,
     {0x0000000Eu, 0x00000000u, 0x00000400u},
     0x00u,
     0x0000u},  // 15
    {"SceneShadowMap",
     "SceneBase.fx",
     "SCENE_PASS_SHADOWMAP",
     0,
     {0x0000000Eu, 0x00000000u, 0x000006F0u},
     0x00u,
     0x0000u},  // 16
    {"SceneGlow",
     "SceneBase.fx",
     "SCENE_PASS_GLOW",
     0,
     {0x0000000Eu, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 17
    {"SceneGBuffer",
     "SceneBase.fx",
     "SCENE_PASS_GBUFFER",
     0,
     {0x0000000Eu, 0x00000000u, 0x00000600u},
     0x00u,
     0x0000u},  // 18
    {"SceneGBufferLines",
     "SceneBase.fx",
     "SCENE_PASS_GBUFFER_LINES",
     0,
     {0x00000000u, 0x00000000u, 0x00000400u},
     0x00u,
     0x0000u},  // 19
    {"SceneToonOutline",
     "SceneToonOutline.fx",
     nullptr,
     0,
     {0x0000000Eu, 0x00000000u, 0x00000400u},
     0x00u,
     0x0000u},  // 20
    {"SceneToonOutline2",
     "SceneBase.fx",
     "SCENE_PASS_OUTLINE",
     0,
     {0x0000000Eu, 0x01000000u, 0x00000400u},
     0x00u,
     0x0000u},  // 21
    {"SceneToonOutline2_GBuffer",
     "SceneBase.fx",
     "SCENE_PASS_GBUFFER_OUTLINE",
     0,
     {0x0000000Eu, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 22
    {"FX_GlowPrepare",
     "ScreenSpaceFX/FullScreenGlowPrepare.fx",
     nullptr,
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 23
    {"FX_Glow",
     "ScreenSpaceFX/FullScreenGlow.fx",
     nullptr,
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 24
    {"FX_DepthOfFieldPrepare",
     "ScreenSpaceFX/FullScreenDepthOfFieldPrepare.fx",
     nullptr,
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 25
    {"FX_GaussianBlur",
     "ScreenSpaceFX/FullScreenGaussianBlur.fx",
     nullptr,
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 26
    {"FX_GaussianBlur_Glow",
     "ScreenSpaceFX/FullScreenGaussianBlur.fx",
     "BLUR_SCALE_ALPHA",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 27
    {"FX_GaussianBlur_Outline",
     "ScreenSpaceFX/FullScreenGaussianBlur.fx",
     "BLUR_OUTLINE",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 28
    {"FX_BlurUp",
     "ScreenSpaceFX/FullScreenBlurUp.fx",
     nullptr,
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 29
    {"FX_MotionBlur",
     "ScreenSpaceFX/FullScreenMotionBlur.fx",
     nullptr,
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 30
    {"FX_MergeColorDepth",
     "ScreenSpaceFX/FullScreenMergeColorDepth.fx",
     nullptr,
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 31
    {"FX_PostColor",
     "ScreenSpaceFX/FullScreenPostColor.fx",
     nullptr,
     3,
     {0xFFFF8000u, 0x00000030u, 0x00000000u},
     0x00u,
     0x0000u},  // 32
    {"DynamicLightMap",
     "SceneBase.fx",
     "SCENE_PASS_SSS",
     0,
     {0x0000004Eu, 0x01000000u, 0x00000000u},
     0x1Eu,
     0x0000u},  // 33
    {"FX_RadialBlur",
     "ScreenSpaceFX/FullScreenRadialBlur.fx",
     nullptr,
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 34
    {"FX_FXAA",
     "ScreenSpaceFX/FullScreenFXAA.fx",
     nullptr,
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 35
    {"FX_SMAA_EdgeDetect",
     "ScreenSpaceFX/FullScreenSMAA.fx",
     "SMAA_EDGE_DETECT",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x1Eu,
     0x0000u},  // 36
    {"FX_SMAA_BlendWeight",
     "ScreenSpaceFX/FullScreenSMAA.fx",
     "SMAA_BLEND_WEIGHT",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x1Eu,
     0x0000u},  // 37
    {"FX_SMAA_Final",
     "ScreenSpaceFX/FullScreenSMAA.fx",
     "SMAA_NEIGHBORHOOD_BLENDING",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x1Eu,
     0x0000u},  // 38
    {"FX_GBufferResolve",
     "ScreenSpaceFX/FullScreenGBufferResolve.fx",
     nullptr,
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 39
    {"FX_GBufferDownSample",
     "ScreenSpaceFX/FullScreenGBufferDownSample.fx",
     nullptr,
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 40
    {"FX_LinearDownSampleDepth",
     "ScreenSpaceFX/FullScreenDownSampleDepth.fx",
     "LINEAR_DEPTH",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 41
    {"FX_DownSampleDepth",
     "ScreenSpaceFX/FullScreenDownSampleDepth.fx",
     nullptr,
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 42
    {"FX_StencilMaskRestore",
     "ScreenSpaceFX/FullScreenStencilMaskRestore.fx",
     nullptr,
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 43
    {"FX_OcclusionFilter",
     "ScreenSpaceFX/FullScreenOcclusionFilter.fx",
     nullptr,
     3,
     {0x00000000u, 0x00000000u, 0x00000800u},
     0x00u,
     0x0000u},  // 44
    {"FX_Null",
     "ScreenSpaceFX/FullScreenNull.fx",
     nullptr,
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 45
    {"FX_Copy",
     "ScreenSpaceFX/FullScreenCopy.fx",
     nullptr,
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 46
    {"FX_CopyDepth",
     "ScreenSpaceFX/FullScreenCopyDepth.fx",
     nullptr,
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 47
    {"FX_CompositeAlpha",
     "ScreenSpaceFX/FullScreenCompositeAlpha.fx",
     nullptr,
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 48
    {"FX_CompositeQuarter",
     "ScreenSpaceFX/FullScreenCompositeQuarter.fx",
     nullptr,
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 49
    {"FX_CreateOutlineSrc",
     "ScreenSpaceFX/FullScreenCreateOutlineSrc.fx",
     nullptr,
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 50
    {"FX_CreateOutline",
     "ScreenSpaceFX/FullScreenCreateOutline.fx",
     nullptr,
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 51
    {"FX_BrushOutline",
     "ScreenSpaceFX/FullScreenBrushOutline.fx",
     nullptr,
     3,
     {0x00000000u, 0x00000E00u, 0x00000000u},
     0x00u,
     0x0000u},  // 52
    {"FX_BrushOutline_Simple",
     "ScreenSpaceFX/FullScreenBrushOutline.fx",
     "BRUSH_SIMPLE",
     3,
     {0x00000000u, 0x00000E00u, 0x00000000u},
     0x00u,
     0x0000u},  // 53
    {"FX_BrushOffsetApply",
     "ScreenSpaceFX/FullScreenBrushOffsetApply.fx",
     nullptr,
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 54
    {"FX_BrushOutlineBlurPrepare",
     "ScreenSpaceFX/FullScreenBrushOutlineBlurPrepare.fx",
     nullptr,
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 55
    {"FX_BrushOutlineBlur",
     "ScreenSpaceFX/FullScreenBrushOutlineBlur.fx",
     nullptr,
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 56
    {"FX_ApplyModulatedShadow",
     "ScreenSpaceFX/FullScreenApplyModulatedShadow.fx",
     nullptr,
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 57
    {"FX_FinalResolve",
     "ScreenSpaceFX/FullScreenFinalResolve.fx",
     nullptr,
     3,
     {0x00000000u, 0x000001C0u, 0x00080000u},
     0x00u,
     0x0000u},  // 58
    {"FX_FinalDebugOverlay",
     "ScreenSpaceFX/FullScreenFinalDebugOverlay.fx",
     nullptr,
     3,
     {0x00000000u, 0x00000000u, 0x00080000u},
     0x00u,
     0x0000u},  // 59
    {"SceneText",
     "SceneText.fx",
     "DIFFUSE_TEXTURE",
     4,
     {0x0000004Eu, 0x00000000u, 0x00000008u},
     0x00u,
     0x0000u},  // 60
    {"SceneSimple_Texture_AlphaOnly",
     "SceneSimple_Texture_AlphaOnly.fx",
     "DIFFUSE_TEXTURE",
     4,
     {0x0000004Eu, 0x00000000u, 0x00000408u},
     0x00u,
     0x0000u},  // 61
    {"SceneHLSMovieYUV",
     "SceneHLSMovie.fx",
     nullptr,
     4,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 62
    {"SceneHLSMovieRGB",
     "SceneHLSMovie.fx",
     "HLSMOVIE_RGB",
     4,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 63
    {"DirectionalLightShadow",
     "DirectionalLightShadow.fx",
     nullptr,
     2,
     {0x00000000u, 0x00000000u, 0x00007800u},
     0x00u,
     0x0000u},  // 64
    {"DirectionalLightShadow_High",
     "DirectionalLightShadow.fx",
     "SHADOW_QUALITY_HIGH",
     2,
     {0x00000000u, 0x00000000u, 0x00007800u},
     0x00u,
     0x0000u},  // 65
    {"ProjectedTextureShadow",
     "DirectionalLightShadow.fx",
     "PROJECTED_TEXTURE_SHADOW",
     2,
     {0x00000000u, 0x00000000u, 0x00007800u},
     0x00u,
     0x0000u},  // 66
    {"ProjectedTextureColor",
     "DirectionalLightShadow.fx",
     "PROJECTED_TEXTURE_COLOR",
     2,
     {0x00000000u, 0x00000000u, 0x00007000u},
     0x00u,
     0x0000u},  // 67
    {"EnvLightShadowMark_Point",
     "LightEnvShadowApply.fx",
     "MARK_LIGHT;POINT_LIGHT;LOCAL_ENV_LIGHT",
     2,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x11u,
     0x0000u},  // 68
    {"EnvLightShadowMark_Spot",
     "LightEnvShadowApply.fx",
     "MARK_LIGHT;SPOT_LIGHT;LOCAL_ENV_LIGHT",
     2,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x11u,
     0x0000u},  // 69
    {"EnvLightShadowApply_Point",
     "LightEnvShadowApply.fx",
     "POINT_LIGHT;LOCAL_ENV_LIGHT",
     2,
     {0x00000000u, 0x00018000u, 0x00082000u},
     0x11u,
     0x0000u},  // 70
    {"EnvLightShadowApply_Spot",
     "LightEnvShadowApply.fx",
     "SPOT_LIGHT;LOCAL_ENV_LIGHT",
     2,
     {0x00000000u, 0x00038000u, 0x00082000u},
     0x11u,
     0x0000u},  // 71
    {"EnvLightShadowApply_Directional",
     "LightEnvShadowApply.fx",
     "GLOBAL_ENV_LIGHT",
     2,
     {0x00000000u, 0x00018000u, 0x00082000u},
     0x11u,
     0x0000u},  // 72
    {"EnvLightShadowApply_DirectionalFade",
     "LightEnvShadowApply.fx",
     "GLOBAL_ENV_LIGHT;FADE_SHADOW",
     2,
     {0x00000000u, 0x00018000u, 0x00082000u},
     0x11u,
     0x0000u},  // 73
    {"EnvLightShadowApply_DirectionalBlend",
     "LightEnvShadowApply.fx",
     "GLOBAL_ENV_LIGHT;BLEND_SHADOW",
     2,
     {0x00000000u, 0x00018000u, 0x00082000u},
     0x11u,
     0x0000u},  // 74
    {"EnvLightShadowApply_SDSM_Directional",
     "LightEnvShadowApply.fx",
     "GLOBAL_ENV_LIGHT;SDSM_ENABLE",
     2,
     {0x00000000u, 0x00018000u, 0x00082000u},
     0x11u,
     0x0000u},  // 75
    {"EnvLightShadowApply_SDSM_DirectionalFade",
     "LightEnvShadowApply.fx",
     "GLOBAL_ENV_LIGHT;FADE_SHADOW;SDSM_ENABLE",
     2,
     {0x00000000u, 0x00018000u, 0x00082000u},
     0x11u,
     0x0000u},  // 76
    {"ShadowMark_SDSM",
     "LightEnvShadowApply.fx",
     "MARK_LIGHT;SDSM_ENABLE",
     2,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x11u,
     0x0000u},  // 77
    {"ShadowVolumeApply",
     "LightEnvShadowVolumeApply.fx",
     nullptr,
     2,
     {0x00000000u, 0x00000000u, 0x00002000u},
     0x13u,
     0x0000u},  // 78
    {"ShadowTrace",
     "LightEnvShadowTrace.fx",
     nullptr,
     2,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x1Cu,
     0x0000u},  // 79
    {"ShadowTrace_HBAOLow",
     "LightEnvShadowTrace.fx",
     "HBAO_LOW_QUALITY",
     2,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x1Cu,
     0x0000u},  // 80
    {"ShadowTrace_HBAOMid",
     "LightEnvShadowTrace.fx",
     "HBAO_MEDIUM_QUALITY",
     2,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x1Cu,
     0x0000u},  // 81
    {"ShadowTrace_HBAOHigh",
     "LightEnvShadowTrace.fx",
     "HBAO_HIGH_QUALITY",
     2,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x1Cu,
     0x0000u},  // 82
    {"ShadowTrace_MSAA",
     "LightEnvShadowTrace.fx",
     "ENABLE_MSAA",
     2,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x1Cu,
     0x0000u},  // 83
    {"ShadowTrace_HBAOLow_MSAA",
     "LightEnvShadowTrace.fx",
     "HBAO_LOW_QUALITY;ENABLE_MSAA",
     2,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x1Cu,
     0x0000u},  // 84
    {"ShadowTrace_HBAOMid_MSAA",
     "LightEnvShadowTrace.fx",
     "HBAO_MEDIUM_QUALITY;ENABLE_MSAA",
     2,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x1Cu,
     0x0000u},  // 85
    {"ShadowTrace_HBAOHigh_MSAA",
     "LightEnvShadowTrace.fx",
     "HBAO_HIGH_QUALITY;ENABLE_MSAA",
     2,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x1Cu,
     0x0000u},  // 86
    {"FX_DeferredFilter_Light",
     "FullScreenDeferredLightFilter.fx",
     "FILTER_LIGHT",
     3,
     {0x00000000u, 0x00000000u, 0x00080000u},
     0x1Du,
     0x0000u},  // 87
    {"FX_DeferredFilter_Shadow",
     "FullScreenDeferredLightFilter.fx",
     "FILTER_SHADOW",
     3,
     {0x00000000u, 0x00000000u, 0x00080000u},
     0x1Cu,
     0x0000u},  // 88
    {"FX_DeferredFilter_LightShadow",
     "FullScreenDeferredLightFilter.fx",
     "FILTER_LIGHT;FILTER_SHADOW",
     3,
     {0x00000000u, 0x00000000u, 0x00080000u},
     0x1Du,
     0x0000u},  // 89
    {"FX_CreateOutlineSrcQuarter",
     "ScreenSpaceFX/FullScreenCreateOutlineSrcQuarter.fx",
     nullptr,
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 90
    {"FX_NewGlowH",
     "ScreenSpaceFX/FullScreenSeparatedGaussian.fx",
     "HORIZONTAL_1",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 91
    {"FX_NewGlowH",
     "ScreenSpaceFX/FullScreenSeparatedGaussian.fx",
     "HORIZONTAL_2",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 92
    {"FX_NewGlowH",
     "ScreenSpaceFX/FullScreenSeparatedGaussian.fx",
     "HORIZONTAL_3",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 93
    {"FX_NewGlowH",
     "ScreenSpaceFX/FullScreenSeparatedGaussian.fx",
     "HORIZONTAL_4",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 94
    {"FX_NewGlowH",
     "ScreenSpaceFX/FullScreenSeparatedGaussian.fx",
     "HORIZONTAL_5",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 95
    {"FX_NewGlowH",
     "ScreenSpaceFX/FullScreenSeparatedGaussian.fx",
     "HORIZONTAL_6",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 96
    {"FX_NewGlowH",
     "ScreenSpaceFX/FullScreenSeparatedGaussian.fx",
     "HORIZONTAL_7",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 97
    {"FX_NewGlowH",
     "ScreenSpaceFX/FullScreenSeparatedGaussian.fx",
     "HORIZONTAL_8",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 98
    {"FX_NewGlowH",
     "ScreenSpaceFX/FullScreenSeparatedGaussian.fx",
     "HORIZONTAL_9",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 99
    {"FX_NewGlowH",
     "ScreenSpaceFX/FullScreenSeparatedGaussian.fx",
     "HORIZONTAL_10",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 100
    {"FX_NewGlowH",
     "ScreenSpaceFX/FullScreenSeparatedGaussian.fx",
     "HORIZONTAL_11",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 101
    {"FX_NewGlowH",
     "ScreenSpaceFX/FullScreenSeparatedGaussian.fx",
     "HORIZONTAL_12",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 102
    {"FX_NewGlowH",
     "ScreenSpaceFX/FullScreenSeparatedGaussian.fx",
     "HORIZONTAL_13",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 103
    {"FX_NewGlowH",
     "ScreenSpaceFX/FullScreenSeparatedGaussian.fx",
     "HORIZONTAL_14",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 104
    {"FX_NewGlowH",
     "ScreenSpaceFX/FullScreenSeparatedGaussian.fx",
     "HORIZONTAL_15",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 105
    {"FX_NewGlowH",
     "ScreenSpaceFX/FullScreenSeparatedGaussian.fx",
     "HORIZONTAL_16",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 106
    {"FX_NewGlowV",
     "ScreenSpaceFX/FullScreenSeparatedGaussian.fx",
     "VERTICAL_1",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 107
    {"FX_NewGlowV",
     "ScreenSpaceFX/FullScreenSeparatedGaussian.fx",
     "VERTICAL_2",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 108
    {"FX_NewGlowV",
     "ScreenSpaceFX/FullScreenSeparatedGaussian.fx",
     "VERTICAL_3",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 109
    {"FX_NewGlowV",
     "ScreenSpaceFX/FullScreenSeparatedGaussian.fx",
     "VERTICAL_4",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 110
    {"FX_NewGlowV",
     "ScreenSpaceFX/FullScreenSeparatedGaussian.fx",
     "VERTICAL_5",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 111
    {"FX_NewGlowV",
     "ScreenSpaceFX/FullScreenSeparatedGaussian.fx",
     "VERTICAL_6",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 112
    {"FX_NewGlowV",
     "ScreenSpaceFX/FullScreenSeparatedGaussian.fx",
     "VERTICAL_7",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 113
    {"FX_NewGlowV",
     "ScreenSpaceFX/FullScreenSeparatedGaussian.fx",
     "VERTICAL_8",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 114
    {"FX_NewGlowV",
     "ScreenSpaceFX/FullScreenSeparatedGaussian.fx",
     "VERTICAL_9",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 115
    {"FX_NewGlowV",
     "ScreenSpaceFX/FullScreenSeparatedGaussian.fx",
     "VERTICAL_10",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 116
    {"FX_NewGlowV",
     "ScreenSpaceFX/FullScreenSeparatedGaussian.fx",
     "VERTICAL_11",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 117
    {"FX_NewGlowV",
     "ScreenSpaceFX/FullScreenSeparatedGaussian.fx",
     "VERTICAL_12",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 118
    {"FX_NewGlowV",
     "ScreenSpaceFX/FullScreenSeparatedGaussian.fx",
     "VERTICAL_13",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 119
    {"FX_NewGlowV",
     "ScreenSpaceFX/FullScreenSeparatedGaussian.fx",
     "VERTICAL_14",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 120
    {"FX_NewGlowV",
     "ScreenSpaceFX/FullScreenSeparatedGaussian.fx",
     "VERTICAL_15",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 121
    {"FX_NewGlowV",
     "ScreenSpaceFX/FullScreenSeparatedGaussian.fx",
     "VERTICAL_16",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 122
    {"FX_NewGlowPresent",
     "ScreenSpaceFX/FullScreenNewGlow.fx",
     nullptr,
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 123
    {"FX_NewDepthOfFieldPrepareHalf",
     "ScreenSpaceFX/FullScreenNewDepthOfFieldPrepareHalf.fx",
     nullptr,
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 124
    {"FX_DepthOfFieldBlurH1x",
     "ScreenSpaceFX/FullScreenDepthOfFieldBlurH.fx",
     nullptr,
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 125
    {"FX_DepthOfFieldBlurV1x",
     "ScreenSpaceFX/FullScreenDepthOfFieldBlurV.fx",
     nullptr,
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 126
    {"FX_DepthOfFieldBlurH1x",
     "ScreenSpaceFX/FullScreenDepthOfFieldBlurH.fx",
     nullptr,
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 127
    {"FX_DepthOfFieldBlurV1x",
     "ScreenSpaceFX/FullScreenDepthOfFieldBlurV.fx",
     nullptr,
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 128
    {"FX_DepthOfFieldBlurHNear1x",
     "ScreenSpaceFX/FullScreenDepthOfFieldBlurHNear.fx",
     nullptr,
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 129
    {"FX_DepthOfFieldBlurHFar1x",
     "ScreenSpaceFX/FullScreenDepthOfFieldBlurHFar.fx",
     nullptr,
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 130
    {"FX_DepthOfFieldBlurVNear1x",
     "ScreenSpaceFX/FullScreenDepthOfFieldBlurVNear.fx",
     nullptr,
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 131
    {"FX_DepthOfFieldBlurVFar1x",
     "ScreenSpaceFX/FullScreenDepthOfFieldBlurVFar.fx",
     nullptr,
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 132
    {"FX_ShadowFilter_Pass0",
     "ScreenSpaceFX/FullscreenShadowFilter.fx",
     "FILTER_PASS0",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 133
    {"FX_ShadowFilter_Pass0_TAA",
     "ScreenSpaceFX/FullscreenShadowFilter.fx",
     "FILTER_PASS0_TAA",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 134
    {"FX_ShadowFilter_Blur0",
     "ScreenSpaceFX/FullscreenShadowFilter.fx",
     "FILTER_BLUR0",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 135
    {"FX_ShadowFilter_Blur1",
     "ScreenSpaceFX/FullscreenShadowFilter.fx",
     "FILTER_BLUR1",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 136
    {"FX_HBAOLowestQuality",
     "ScreenSpaceFX/FullscreenHBAO.fx",
     "HBAO_LOWEST_QUALITY",
     3,
     {0x00000000u, 0x00040000u, 0x00000000u},
     0x1Cu,
     0x0000u},  // 137
    {"FX_HBAOLowQuality",
     "ScreenSpaceFX/FullscreenHBAO.fx",
     "HBAO_LOW_QUALITY",
     3,
     {0x00000000u, 0x00040000u, 0x00000000u},
     0x1Cu,
     0x0000u},  // 138
    {"FX_HBAOMediumQuality",
     "ScreenSpaceFX/FullscreenHBAO.fx",
     "HBAO_MEDIUM_QUALITY",
     3,
     {0x00000000u, 0x00040000u, 0x00000000u},
     0x1Cu,
     0x0000u},  // 139
    {"FX_HBAOHighQuality",
     "ScreenSpaceFX/FullscreenHBAO.fx",
     "HBAO_HIGH_QUALITY",
     3,
     {0x00000000u, 0x00040000u, 0x00000000u},
     0x1Cu,
     0x0000u},  // 140
    {"FX_HBAOHighestQuality",
     "ScreenSpaceFX/FullscreenHBAO.fx",
     "HBAO_HIGHEST_QUALITY",
     3,
     {0x00000000u, 0x00040000u, 0x00000000u},
     0x1Cu,
     0x0000u},  // 141
    {"FX_HBAO_DeinterleaveDepth",
     "ScreenSpaceFX/FullscreenHBAO_DeinterleaveDepth.fx",
     nullptr,
     3,
     {0x00000000u, 0x00180000u, 0x00000000u},
     0x1Cu,
     0x0000u},  // 142
    {"FX_HBAO_DeinterleaveNormals",
     "ScreenSpaceFX/FullscreenHBAO_DeinterleaveNormals.fx",
     nullptr,
     3,
     {0x00000000u, 0x00180000u, 0x00000000u},
     0x1Cu,
     0x0000u},  // 143
    {"FX_HBAO_Reinterleave",
     "ScreenSpaceFX/FullscreenHBAO_Reinterleave.fx",
     nullptr,
     3,
     {0x00000000u, 0x00180000u, 0x00000000u},
     0x1Cu,
     0x0000u},  // 144
    {"SSLines",
     "ScreenSpaceFX/SSLines.fx",
     nullptr,
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 145
    {"SSLinesResolve_1x_Pass0",
     "ScreenSpaceFX/SSLinesResolve.fx",
     "SSLINE_RESOLVE_PASS0;SSLINE_WIDTH_1x",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 146
    {"SSLinesResolve_1x_Pass1",
     "ScreenSpaceFX/SSLinesResolve.fx",
     "SSLINE_RESOLVE_PASS1;SSLINE_WIDTH_1x",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 147
    {"SSLinesResolve_2x_Pass0",
     "ScreenSpaceFX/SSLinesResolve.fx",
     "SSLINE_RESOLVE_PASS0;SSLINE_WIDTH_2x",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 148
    {"SSLinesResolve_2x_Pass1",
     "ScreenSpaceFX/SSLinesResolve.fx",
     "SSLINE_RESOLVE_PASS1;SSLINE_WIDTH_2x",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 149
    {"SSLinesResolve_3x_Pass0",
     "ScreenSpaceFX/SSLinesResolve.fx",
     "SSLINE_RESOLVE_PASS0;SSLINE_WIDTH_3x",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 150
    {"SSLinesResolve_3x_Pass1",
     "ScreenSpaceFX/SSLinesResolve.fx",
     "SSLINE_RESOLVE_PASS1;SSLINE_WIDTH_3x",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 151
    {"SSLinesResolve_4x_Pass0",
     "ScreenSpaceFX/SSLinesResolve.fx",
     "SSLINE_RESOLVE_PASS0;SSLINE_WIDTH_4x",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 152
    {"SSLinesResolve_4x_Pass1",
     "ScreenSpaceFX/SSLinesResolve.fx",
     "SSLINE_RESOLVE_PASS1;SSLINE_WIDTH_4x",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 153
    {"FX_MSAAResolve_2x",
     "ScreenSpaceFX/FullScreenMSAAResolve.fx",
     "MSAA_2x",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 154
    {"FX_MSAAResolve_4x",
     "ScreenSpaceFX/FullScreenMSAAResolve.fx",
     "MSAA_4x",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 155
    {"FX_MSAAResolve_8x",
     "ScreenSpaceFX/FullScreenMSAAResolve.fx",
     "MSAA_8x",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 156
    {"FX_MSAASceneResolve_2x",
     "ScreenSpaceFX/FullScreenSceneResolve.fx",
     "MSAA_2x;SCENE_RESOLVE",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 157
    {"FX_MSAASceneResolve_4x",
     "ScreenSpaceFX/FullScreenSceneResolve.fx",
     "MSAA_4x;SCENE_RESOLVE",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 158
    {"FX_MSAASceneResolve_8x",
     "ScreenSpaceFX/FullScreenSceneResolve.fx",
     "MSAA_8x;SCENE_RESOLVE",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 159
    {"FX_SceneResolve_TAA",
     "ScreenSpaceFX/FullScreenSceneResolve.fx",
     "ENABLE_TAA;SCENE_RESOLVE",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 160
    {"FX_MSAASceneResolve_TAA_2x",
     "ScreenSpaceFX/FullScreenSceneResolve.fx",
     "MSAA_2x;ENABLE_TAA;SCENE_RESOLVE",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 161
    {"FX_MSAASceneResolve_TAA_4x",
     "ScreenSpaceFX/FullScreenSceneResolve.fx",
     "MSAA_4x;ENABLE_TAA;SCENE_RESOLVE",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 162
    {"FX_MSAASceneResolve_TAA_8x",
     "ScreenSpaceFX/FullScreenSceneResolve.fx",
     "MSAA_8x;ENABLE_TAA;SCENE_RESOLVE",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 163
    {"FX_MSAAGBufferResolve_2x",
     "ScreenSpaceFX/FullScreenMSAAGBufferResolve.fx",
     "MSAA_2x",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 164
    {"FX_MSAAGBufferResolve_4x",
     "ScreenSpaceFX/FullScreenMSAAGBufferResolve.fx",
     "MSAA_4x",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 165
    {"FX_MSAAGBufferResolve_8x",
     "ScreenSpaceFX/FullScreenMSAAGBufferResolve.fx",
     "MSAA_8x",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 166
    {"MakeMipLevel",
     "MakeMipLevel.fx",
     nullptr,
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 167
    {"MakeMipLevel_BlurH",
     "MakeMipLevel.fx",
     "MAKE_MIP_LEVEL_BLUR_H",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 168
    {"MakeMipLevel_BlurV",
     "MakeMipLevel.fx",
     "MAKE_MIP_LEVEL_BLUR_V",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 169
    {"MakeMipLevel_Array",
     "MakeMipLevel.fx",
     "MAKE_MIP_LEVEL_ARRAY",
     3,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x1Eu,
     0x0000u},  // 170
    {"CS_ComputeTest",
     "Compute/ComputeTest.fx",
     nullptr,
     5,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x1Cu,
     0x0000u},  // 171
    {"CS_ApplySkinning_0Normal",
     "Compute/ComputeApplySkinning.fx",
     "SKIN_0_NORMAL",
     5,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x1Cu,
     0x0000u},  // 172
    {"CS_ApplySkinning_1Normal",
     "Compute/ComputeApplySkinning.fx",
     "SKIN_1_NORMAL",
     5,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x1Cu,
     0x0000u},  // 173
    {"CS_ApplySkinning_2Normal",
     "Compute/ComputeApplySkinning.fx",
     "SKIN_2_NORMAL",
     5,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x1Cu,
     0x0000u},  // 174
    {"CS_ApplySkinning_3Normal",
     "Compute/ComputeApplySkinning.fx",
     "SKIN_3_NORMAL",
     5,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x1Cu,
     0x0000u},  // 175
    {"CS_ApplySkinning_Float3Position_0Normal",
     "Compute/ComputeApplySkinning.fx",
     "SKIN_POSITION_AS_FLOAT3;SKIN_0_NORMAL",
     5,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x1Cu,
     0x0000u},  // 176
    {"CS_ApplySkinning_Float3Position_1Normal",
     "Compute/ComputeApplySkinning.fx",
     "SKIN_POSITION_AS_FLOAT3;SKIN_1_NORMAL",
     5,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x1Cu,
     0x0000u},  // 177
    {"CS_ApplySkinning_Float3Position_2Normal",
     "Compute/ComputeApplySkinning.fx",
     "SKIN_POSITION_AS_FLOAT3;SKIN_2_NORMAL",
     5,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x1Cu,
     0x0000u},  // 178
    {"CS_ApplySkinning_Float3Position_3Normal",
     "Compute/ComputeApplySkinning.fx",
     "SKIN_POSITION_AS_FLOAT3;SKIN_3_NORMAL",
     5,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x1Cu,
     0x0000u},  // 179
    {"CS_LineGeneration",
     "Compute/ComputeLines_DrawIndirect.fx",
     "PROCEDURAL_LINE_GENERATION",
     5,
     {0x00000008u, 0x00000000u, 0x00078000u},
     0x1Eu,
     0xFFFFu},  // 180
    {"CS_ClearIndirectDraw",
     "Compute/ComputeClearIndirectDraw.fx",
     nullptr,
     5,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x1Cu,
     0x0000u},  // 181
    {"CS_LightClustering2D",
     "Compute/ComputeLightClustering.fx",
     "LIGHT_CLUSTER_2D",
     5,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x1Cu,
     0x0000u},  // 182
    {"CS_LightClustering3D",
     "Compute/ComputeLightClustering.fx",
     "LIGHT_CLUSTER_3D",
     5,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x1Cu,
     0x0000u},  // 183
    {"CS_ShadowCascades_Manual",
     "Compute/ComputeShadowCascades.fx",
     "COMPUTE_DISTANCES;MANUAL_DEPTH_RANGE",
     5,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x1Cu,
     0x0000u},  // 184
    {"CS_ShadowCascades_Auto",
     "Compute/ComputeShadowCascades.fx",
     "COMPUTE_DISTANCES;AUTO_DEPTH_RANGE",
     5,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x1Cu,
     0x0000u},  // 185
    {"CS_ShadowCascadeBounds_Pass0",
     "Compute/ComputeShadowCascadeBounds.fx",
     "CASCADE_BOUNDS_PASS0",
     5,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x1Cu,
     0x0000u},  // 186
    {"CS_ShadowCascadeBounds_PassN",
     "Compute/ComputeShadowCascadeBounds.fx",
     "CASCADE_BOUNDS_PASSN",
     5,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x1Cu,
     0x0000u},  // 187
    {"CS_ShadowCascades",
     "Compute/ComputeShadowCascades.fx",
     nullptr,
     5,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x1Cu,
     0x0000u},  // 188
    {"CS_ShadowCascades_Manual",
     "Compute/ComputeShadowCascades.fx",
     "COMPUTED_LIGHT_BOUNDS",
     5,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x1Cu,
     0x0000u},  // 189
    {"CS_CullShadowCasters",
     "Compute/ComputeCullShadowCasters.fx",
     nullptr,
     5,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x1Cu,
     0x0000u},  // 190
    {"CS_EnvLightMakeEVSM_Linear_Blur0",
     "LightMakeEVSM.fx",
     "MAKE_EVSM_BLUR0;MAKE_EVSM_LINEAR",
     5,
     {0x00000000u, 0x00007000u, 0x00000000u},
     0x1Eu,
     0x0000u},  // 191
    {"CS_EnvLightMakeEVSM_Linear_Blur3x3",
     "LightMakeEVSM.fx",
     "MAKE_EVSM_BLUR3x3;MAKE_EVSM_LINEAR",
     5,
     {0x00000000u, 0x00007000u, 0x00000000u},
     0x1Eu,
     0x0000u},  // 192
    {"CS_EnvLightMakeEVSM_Linear_Blur9x9",
     "LightMakeEVSM.fx",
     "MAKE_EVSM_BLUR9x9;MAKE_EVSM_LINEAR",
     5,
     {0x00000000u, 0x00007000u, 0x00000000u},
     0x1Eu,
     0x0000u},  // 193
    {"CS_EnvLightMakeEVSM_NonLinear_Blur0",
     "LightMakeEVSM.fx",
     "MAKE_EVSM_BLUR0;MAKE_EVSM_NONLINEAR",
     5,
     {0x00000000u, 0x00007000u, 0x00000000u},
     0x1Eu,
     0x0000u},  // 194
    {"CS_EnvLightMakeEVSM_NonLinear_Blur3x3",
     "LightMakeEVSM.fx",
     "MAKE_EVSM_BLUR3x3;MAKE_EVSM_NONLINEAR",
     5,
     {0x00000000u, 0x00007000u, 0x00000000u},
     0x1Eu,
     0x0000u},  // 195
    {"CS_EnvLightMakeEVSM_NonLinear_Blur9x9",
     "LightMakeEVSM.fx",
     "MAKE_EVSM_BLUR9x9;MAKE_EVSM_NONLINEAR",
     5,
     {0x00000000u, 0x00007000u, 0x00000000u},
     0x1Eu,
     0x0000u},  // 196
    {"CS_DepthReduction_Pass0_8x8",
     "ComputeDepthReduction.fx",
     "DEPTH_REDUCTION_PASS0;DEPTH_REDUCTION_8x8",
     5,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x1Cu,
     0x0000u},  // 197
    {"CS_DepthReduction_Pass0_16x16",
     "ComputeDepthReduction.fx",
     "DEPTH_REDUCTION_PASS0;DEPTH_REDUCTION_16x16",
     5,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x1Cu,
     0x0000u},  // 198
    {"CS_DepthReduction_PassN",
     "ComputeDepthReduction.fx",
     "DEPTH_REDUCTION_PASS1",
     5,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x1Cu,
     0x0000u},  // 199
    {"CS_DepthReduction_PassFinal",
     "ComputeDepthReduction.fx",
     "DEPTH_REDUCTION_PASS_FINAL",
     5,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x1Cu,
     0x0000u},  // 200
    {"CS_BokehSprites",
     "ComputeBokehSprites.fx",
     nullptr,
     5,
     {0x00000000u, 0x00000001u, 0x00000000u},
     0x1Eu,
     0x0000u},  // 201
    {"FX_BokehRaster",
     "ScreenSpaceFX/RasterizeBokeh.fx",
     nullptr,
     3,
     {0x00000000u, 0x0000000Fu, 0x00000000u},
     0x1Eu,
     0x0000u},  // 202
    {"CS_EnlightenMakeDusters_Point",
     "ComputeEnlightenMakeDusters.fx",
     "LIGHT_POINT",
     5,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x1Cu,
     0x0000u},  // 203
    {"CS_EnlightenMakeDusters_Spot",
     "ComputeEnlightenMakeDusters.fx",
     "LIGHT_SPOT",
     5,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x1Cu,
     0x0000u},  // 204
    {"CS_EnlightenMakeDusters_Directional",
     "ComputeEnlightenMakeDusters.fx",
     "LIGHT_DIRECTIONAL",
     5,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x1Cu,
     0x0000u},  // 205
    {"CS_WaveformMonitor",
     "ComputeWaveformMonitor.fx",
     nullptr,
     5,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x1Cu,
     0x0000u},  // 206
    {"CS_EnvLightApplyDeferred",
     "ComputeApplyDeferredLighting.fx",
     nullptr,
     5,
     {0x00000000u, 0x00000000u, 0x00080000u},
     0x1Du,
     0x0000u},  // 207
    {"CS_EnvLightApplyDeferred_LowRes",
     "ComputeApplyDeferredLighting.fx",
     "DEFERRED_LIGHT_LOWRES",
     5,
     {0x00000000u, 0x00000000u, 0x00080000u},
     0x1Du,
     0x0000u},  // 208
    {"BakeObjectNormals_Tool",
     "BakeObjectNormals_Tool.fx",
     nullptr,
     4,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 209
    {"BakeObjectNormals_NormalMap_Tool",
     "BakeObjectNormals_Tool.fx",
     "BAKE_NORMAL_TEXTURE",
     4,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 210
    {"BakeTangentNormals_Tool",
     "BakeTangentNormals_Tool.fx",
     nullptr,
     4,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 211
    {"BakeLighting_Tool",
     "SceneBase.fx",
     "SCENE_PASS_BAKE_LIGHTING",
     4,
     {0x00000000u, 0x80200000u, 0x00000000u},
     0x00u,
     0x0000u},  // 212
    {"CS_LightmapBlurH_Tool",
     "ComputeLightmapFilter_Tool.fx",
     "LIGHTMAP_BLUR_H",
     5,
     {0x00000000u, 0x00200000u, 0x00000000u},
     0x00u,
     0x0000u},  // 213
    {"CS_LightmapBlurV_Tool",
     "ComputeLightmapFilter_Tool.fx",
     "LIGHTMAP_BLUR_V",
     5,
     {0x00000000u, 0x00200000u, 0x00000000u},
     0x00u,
     0x0000u},  // 214
    {"CS_LightmapFilter_Tool",
     "ComputeLightmapFilter_Tool.fx",
     nullptr,
     5,
     {0x00000000u, 0x00200000u, 0x00000000u},
     0x00u,
     0x0000u},  // 215
    {"CS_LightmapConvert_Tool",
     "ComputeLightmapConvert_Tool.fx",
     nullptr,
     5,
     {0x00000000u, 0x00200000u, 0x00000000u},
     0x00u,
     0x0000u},  // 216
    {"CS_BakeShadowVolume_Tool",
     "ComputeBakeShadowVolume_Tool.fx",
     nullptr,
     5,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x00u,
     0x0000u},  // 217
    {"CS_ComputeAsyncTest",
     "Compute/ComputeAsyncTest.fx",
     nullptr,
     5,
     {0x00000000u, 0x00000000u, 0x00000000u},
     0x1Cu,
     0x0000u},  // 218
};

// The order is fixed by the mCategory numbers in kTypeRows: 0 is "scene" for Mesh, 5 is "compute"
// for the CS_ rows. A new category needs its name added at the end and the array size raised.
const char* const kCategoryNames[6] = {"scene", "particle", "deferred", "post", "utility", "compute"};

// The descriptions that the getters and name functions below read. They hold default values until
// InitializeEffectTypes fills them, and there is no lock, so that call has to finish before other
// threads start to read.
K7EffectDesc gTypes[kEffectTypeCount];

// Drops the extension before a name is parsed, so that the last piece of the name can be compared
// whole. The result points into the caller's characters and lives no longer than they do.
std::string_view CutAtLastDot(std::string_view s) {
    // Searching from the end removes one extension at most: "Mesh.a.b" becomes "Mesh.a".
    const size_t dot = s.rfind('.');
    // A name without a dot comes back whole. A name that starts with its only dot becomes empty.
    return dot == std::string_view::npos ? s : s.substr(0, dot);
}

// Lets FindEffectTypeByName compare without regard to case. Both sides of the comparison have to
// go through it.
std::string LowerAscii(std::string_view s) {
    // Works on its own copy, since a string_view gives no write access to the caller's text.
    std::string out(s);
    // The range test touches A to Z alone and does not depend on the locale; digits, underscores
    // and bytes above 127 pass unchanged.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// Suffix test for the name searches. An empty suffix counts as no match here, although every
// string ends with one; otherwise an entry with an empty name would match any input.
bool EndsWith(std::string_view s, std::string_view end) {
    // The size comparison must come before the subtraction: with a longer suffix, s.size() -
    // end.size() would wrap to a huge offset and substr would throw.
    return !end.empty() && s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// Finds `piece` followed by "_" anywhere in s.
bool ContainsWithUnderscore(std::string_view s, std::string_view piece) {
    // Start of the next search. It moves past hits that are not followed by an underscore.
    size_t at = 0;
    // The piece may start in the middle of a word, because the character before it is not
    // examined. For "FX_GlowPrepare_Glow_V2" and the piece "Glow", the hit at 3 is followed by "P"
    // and is passed over; the hit at 15 is followed by "_" and gives true.
    while ((at = s.find(piece, at)) != std::string_view::npos) {
        // The bound is tested before the character is read. A hit at the very end of s has nothing
        // behind it and does not count, which is why callers pair this function with EndsWith.
        if (at + piece.size() < s.size() && s[at + piece.size()] == '_') return true;
        // Advancing by one, not by the piece's length, also finds occurrences that overlap the
        // rejected one. If this passes the end of s, find returns npos and the loop ends.
        ++at;
    }
    return false;
}

// Specified with no engine user named: the String forms of the name look-ups read through it.
std::string_view View(const String& s) { return std::string_view(s.data(), s.size()); }

}  // namespace

// Builds gTypes from kTypeRows: copies each row, adds the tool feature, then derives the allowed
// static and dynamic features of every quality entry. It has to run before the getters,
// MakeEffectName or FindEffectTypeByName give useful results. A second call rebuilds the same
// entries in place, so references handed out earlier stay valid but see their contents reset and
// refilled.
void InitializeEffectTypes() {
    // The same index addresses both arrays, which is what makes a row's position its type number.
    for (int32_t t = 0; t < kEffectTypeCount; ++t) {
        const TypeRow& r = kTypeRows[t];
        K7EffectDesc& d = gTypes[t];
        // Starts from the defaults, so nothing written to the entry since an earlier call
        // survives, including the extra features of its qualities.
        d = K7EffectDesc();
        // Only the pointers are copied. They refer to string literals, which last as long as the
        // program, so a description owns no text and frees none.
        d.mpName = r.mpName;
        d.mpSourceFile = r.mpSourceFile;
        d.mpDefines = r.mpDefines;
        // Must stay within 0 to 5, because GetEffectCategoryName uses such a number as an index
        // without checking it.
        d.mCategory = r.mCategory;
        // Word for word, the bit positions keep their meaning. The plain assignments overwrite the
        // whole word, so feature 0 can be added only after them.
        d.mBaseFeatures.mWords[0] = r.mFeatures[0];
        d.mBaseFeatures.mWords[1] = r.mFeatures[1];
        d.mBaseFeatures.mWords[2] = r.mFeatures[2];
        // Every type accepts the tool feature.
        d.mBaseFeatures.Set(0);
        // This mask and the next are stored for readers of the description; the loop below does
        // not consult them.
        d.mQualityAvailability = r.mQualityAvailability;
        d.mPlatformExclusion = r.mPlatformExclusion;
        // Runs after the base features are complete, since each pass copies them. A feature added
        // to mBaseFeatures after this loop would be absent from the allowed sets.
        for (K7EffectDesc::Quality& q : d.mQualities) {
            // A fresh copy for each quality keeps one quality's extra features out of the next one
            // and out of the base set.
            K7EffectFeatures all = d.mBaseFeatures;
            for (int32_t w = 0; w < 3; ++w)
                all.mWords[w] |= q.mExtraFeatures.mWords[w];
            // The union is split into two parts, one for features fixed in a static set and one
            // for the dynamic set. Both are computed once here, so the two GetEffectAllowed
            // functions are plain array reads.
            q.mAllowedStatic = ExtractStaticFeatures(all);
            q.mAllowedDynamic = ExtractDynamicFeatures(all);
        }
    }
}

// Returns the entry itself, not a copy. The index is not checked: effectType must be from 0 to
// kEffectTypeCount - 1, so the -1 of a failed FindEffectTypeByName has to be filtered out first.
const K7EffectDesc& GetEffectDescription(int32_t effectType) { return gTypes[effectType]; }

// The pointer refers to a literal from kTypeRows and needs no release. The same index rule as for
// GetEffectDescription applies. Different types can return equal names, for example 184 and 189,
// both CS_ShadowCascades_Manual.
const char* GetEffectTypeName(int32_t effectType) { return gTypes[effectType].mpName; }

// Takes a category number, not an effect type, and expects 0 to 5 without checking. For type 64
// the caller passes its mCategory of 2 and gets "deferred".
const char* GetEffectCategoryName(int32_t category) { return kCategoryNames[category]; }

// The static features that a type may use at a quality, as computed by InitializeEffectTypes. The
// reference points into gTypes.
const K7EffectStaticFeatures& GetEffectAllowedStatic(int32_t effectType, int32_t quality) {
    // A quality outside the range falls back to entry 0, so the -1 that FindEffectQualityByName
    // returns for "none found" can be passed straight in. The effect type gets no such treatment
    // and must be valid.
    return gTypes[effectType]
        .mQualities[quality < 0 || quality >= kEffectQualityCount ? 0 : quality]
        .mAllowedStatic;
}

// Counterpart of GetEffectAllowedStatic for the dynamic features; this one returns a copy, which
// stays as it is if the table is rebuilt.
K7EffectDynamicFeatures GetEffectAllowedDynamic(int32_t effectType, int32_t quality) {
    // Uses the same fallback to entry 0 as the static variant, so both answer for the same quality
    // when given the same arguments.
    return gTypes[effectType]
        .mQualities[quality < 0 || quality >= kEffectQualityCount ? 0 : quality]
        .mAllowedDynamic;
}

// Copies as much of the text as fits and always terminates it when size is positive. It returns
// the number of characters stored, without the terminator, so a caller can add the result to its
// write position and append there. With size 4 and "Mesh" it stores "Mes" and returns 3.
int32_t CopyStringBounded(char* buffer, const char* text, int32_t size) {
    // With no room even for the terminator, the buffer is not touched.
    if (size <= 0) return 0;
    int32_t n = 0;
    // A null text acts as an empty one: the result is 0 and the buffer holds an empty string.
    // Names and suffixes can therefore be passed on without a test.
    if (text)
        while (n < size - 1 && text[n]) {
            buffer[n] = text[n];
            ++n;
        }
    // The loop stops at size - 1 at the latest, so this index is inside the buffer.
    buffer[n] = 0;
    return n;
}

// Formatted printing with the return convention of CopyStringBounded: the result is a length
// inside the buffer, where vsnprintf itself reports the length the full text would have needed.
int32_t PrintBounded(char* buffer, int32_t size, const char* format, ...) {
    // Checked before the conversion to size_t below, where a negative size would become a huge
    // one.
    if (size <= 0) return 0;
    va_list args;
    va_start(args, format);
    // The arguments can be walked once; va_end must follow before any return, so the result is
    // kept and judged afterwards.
    const int n = vsnprintf(buffer, size_t(size), format, args);
    va_end(args);
    // A result equal to size is already a cut, since the terminator takes one place. With size 8
    // and a text of 10 characters, vsnprintf returns 10 and this function returns 7. An error
    // result takes the same path.
    if (n < 0 || n >= size) {
        buffer[size - 1] = 0;
        return size - 1;
    }
    return n;
}

// Appends the suffix of each feature in the set, from the lowest index to the highest, and returns
// the characters added. The fixed order means that equal sets produce equal text. With an empty
// set nothing is written, not even a terminator, so the buffer must already hold a terminated
// string, as it does in MakeEffectName.
int32_t AppendEffectFeatureSuffixes(char* buffer, int32_t bufferSize, const K7EffectFeatures& features) {
    int32_t written = 0;
    // The set bits only, in feature order.
    for (int32_t w = 0; w < 3; ++w)
        for (uint32_t bits = features.mWords[w]; bits && written < bufferSize; bits &= bits - 1) {
            // The lowest set bit gives the feature index: words {0, 5, 0} yield 32 and then 34,
            // because bits &= bits - 1 clears the bit just handled. The loop condition keeps zero
            // away from __builtin_ctz, whose result is undefined for it.
            const int32_t n = w * 32 + __builtin_ctz(bits);
            // Bits past the last feature have no description to read. Since the bits come in
            // rising order, the rest of this word is out of range too; the break leaves the inner
            // loop only.
            if (n >= kEffectFeatureCount) break;
            // The remaining size shrinks by what was stored, so written stays at or below
            // bufferSize - 1. Once the buffer is full, each further call stores no characters and
            // just writes the terminator again.
            written +=
                CopyStringBounded(buffer + written, GetEffectFeatureDesc(n).mpSuffix, bufferSize - written);
        }
    return written;
}

namespace {

// "<prefix><value>" in the base (10 or 16, lower-case digits), bounded as CopyStringBounded is: the
// text snprintf would write, without its cost on the name path.
int32_t AppendNumber(char* buffer, int32_t size, const char* prefix, uint64_t value, uint32_t base) {
    // Holds prefix, digits and terminator. The longest decimal uint64_t has 20 digits, which
    // leaves 11 characters for the prefix; the callers pass two. A longer prefix needs a larger
    // array, as the copy below has no bound.
    char text[32];
    int32_t n = 0;
    // Goes in first, so that the digits can be added behind it.
    for (const char* p = prefix; *p; ++p)
        text[n++] = *p;
    // Digits are produced from the least significant end and have to be stored before they can be
    // written out in reading order. 24 places cover the 20 decimal or 16 hexadecimal digits of a
    // 64-bit value.
    char digits[24];
    int32_t d = 0;
    // A do loop, so that the value 0 still produces the digit "0".
    do {
        // For 419 in base 16 the remainders are 3, 10 and 1, stored as "3a1" and reversed below to
        // "1a3". The digit string has 16 entries, so the base must not exceed 16; a base of 0
        // would divide by zero and a base of 1 would not end.
        digits[d++] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value);
    // Emptying the digit array from its end turns the order round.
    while (d)
        text[n++] = digits[--d];
    text[n] = 0;
    // The caller's size limit is applied here alone. If room is short, the leading digits are kept
    // and the last ones lost.
    return CopyStringBounded(buffer, text, size);
}

}  // namespace

// Appends the suffixes of the qualities whose bits are set in the mask, in rising order, and
// returns the characters added. One quality gives its bare suffix; two or more are enclosed in
// square brackets. A null pointer or an empty mask adds nothing and leaves the buffer as it was.
int32_t AppendEffectQualitySuffixes(char* buffer, int32_t bufferSize, const uint32_t* qualityMask) {
    // Bits 0 to 4 are kept. Higher bits are dropped before the tests below, so they can neither
    // cause brackets nor count as a quality.
    const uint32_t mask = qualityMask ? (*qualityMask & 0x1Fu) : 0;
    if (!mask || bufferSize <= 0) return 0;
    // Removing the lowest set bit leaves something only if there were at least two: 4 & 3 is 0, so
    // one quality, while 6 & 5 is 4, so several.
    const bool several = (mask & (mask - 1)) != 0;
    int32_t written = 0;
    // More than 1 means room for a character besides the terminator. The same test guards each
    // later step, so a full buffer ends the list early.
    if (several && bufferSize - written > 1)
        written += CopyStringBounded(buffer + written, "[", bufferSize - written);
    // Bit q of the mask stands for the quality with index q, the numbering that
    // GetEffectQualityDesc uses. Mask 6 thus appends the suffixes of qualities 1 and 2 between the
    // brackets.
    for (int32_t q = 0; q < kEffectQualityCount && bufferSize - written > 1; ++q)
        if ((mask >> q) & 1u)
            written +=
                CopyStringBounded(buffer + written, GetEffectQualityDesc(q).mpSuffix, bufferSize - written);
    // The closing bracket needs room of its own, so a list that was cut short can lack it.
    if (several && bufferSize - written > 1)
        written += CopyStringBounded(buffer + written, "]", bufferSize - written);
    return written;
}

// Builds the name of one effect variant from its parts in a fixed order: type name, feature
// suffixes, user value, qualities, debug mark, version, extension. Each step appends at len and
// gets the space that is left. Type 18 without features or qualities, with user value 0x1234abcd,
// debug set and version 7, gives "SceneGBuffer_M1234abcd_DEBUG_V7" plus the extension. The result
// is the stored length, which is at most bufferSize - 1; a name that is too long is cut without
// any other sign.
int32_t MakeEffectName(char* buffer, int32_t bufferSize, int32_t effectType, const K7EffectFeatures& features,
                       const uint32_t* qualityMask, uint64_t userValue, bool debug, const char* extension) {
    // Past this test there is room for a terminator, which the later size calculations rely on:
    // len stays below bufferSize, so bufferSize - len is at least 1.
    if (!buffer || bufferSize <= 0) return 0;
    // The buffer is a valid empty string from here on, whatever the following steps append.
    buffer[0] = 0;
    // The type index is not checked here and must be valid. The name comes from gTypes, so
    // InitializeEffectTypes has to have run.
    int32_t len = CopyStringBounded(buffer, GetEffectTypeName(effectType), bufferSize);
    // If the set is empty this step returns 0, and the terminator written by the previous step
    // still stands.
    len += AppendEffectFeatureSuffixes(buffer + len, bufferSize - len, features);
    // Zero means "no user value" and is left out. ParseEffectUserValue likewise answers 0 when it
    // finds none.
    if (userValue) len += AppendNumber(buffer + len, bufferSize - len, "_M", userValue, 16);
    // A null mask is allowed here and leaves the quality part out.
    len += AppendEffectQualitySuffixes(buffer + len, bufferSize - len, qualityMask);
    if (debug) len += CopyStringBounded(buffer + len, "_DEBUG", bufferSize - len);
    // The version is written in decimal, unlike the user value, and is left out when it is zero or
    // negative.
    if (GetEffectVersion() > 0)
        len += AppendNumber(buffer + len, bufferSize - len, "_V", uint64_t(GetEffectVersion()), 10);
    // The extension is appended as given, so the caller supplies its dot. The parsing functions
    // below need that dot to cut the extension off again.
    if (extension && *extension) len += CopyStringBounded(buffer + len, extension, bufferSize - len);
    return len;
}

// Finds the effect type whose name occurs in the given text, ignoring case and extension; -1 if
// there is none. A type name at the end of the text wins at once. Otherwise the longest name that
// is followed by an underscore wins, which leaves room for the suffixes MakeEffectName appends.
// "SceneSimple_Texture_V3.bin" first matches type 8 with 11 characters, then type 9 with 19, and
// returns 9.
int32_t FindEffectTypeByName(std::string_view name) {
    // Lowered once outside the loop, since every type is compared with the same text.
    const std::string t = LowerAscii(CutAtLastDot(name));
    // Stays -1 unless some name is found with an underscore behind it.
    int32_t best = -1;
    size_t bestLength = 0;
    for (int32_t type = 0; type < kEffectTypeCount; ++type) {
        const char* n = gTypes[type].mpName;
        // A null name must not reach LowerAscii, whose string_view parameter cannot be built from
        // null.
        if (!n || !*n) continue;
        const std::string u = LowerAscii(n);
        // Taken before any longer inner match found so far, and by the lowest index when names are
        // equal: "FX_NewGlowH" gives 91. The start of the match is not examined, so "MyMesh" gives
        // type 0 as well.
        if (EndsWith(t, u)) return type;
        // Strictly longer, so among equal names the lowest index stays. The length is compared
        // first, which saves the search for names that could not win. Without the length rule
        // "SceneSimple" would hide "SceneSimple_Texture".
        if (u.size() > bestLength && ContainsWithUnderscore(t, u)) {
            best = type;
            bestLength = u.size();
        }
    }
    return best;
}

// The view borrows the characters of name for the length of this call. The result is a plain
// number, so nothing keeps pointing into the String.
int32_t FindEffectTypeByName(const String& name) { return FindEffectTypeByName(View(name)); }

// Finds the quality whose suffix ends the name or is followed by an underscore in it. The search
// runs from index 0 up and stops at the first hit, so a name that lists several qualities yields
// the lowest one found. No match gives -1.
int32_t FindEffectQualityByName(std::string_view name) {
    // Unlike the type search, this one compares exactly; a suffix in another case is not
    // recognized.
    const std::string_view t = CutAtLastDot(name);
    for (int32_t q = 0; q < kEffectQualityCount; ++q) {
        // The suffix must not be null, since a string_view is built from it directly.
        const std::string_view s = GetEffectQualityDesc(q).mpSuffix;
        // Both tests are needed: the first covers a suffix at the end of the name, the second one
        // with further parts behind it, such as a debug mark or version.
        if (EndsWith(t, s) || ContainsWithUnderscore(t, s)) return q;
    }
    return -1;
}

// Same rule as the string_view form, including -1 for no match.
int32_t FindEffectQualityByName(const String& name) { return FindEffectQualityByName(View(name)); }

// Collects the features named in an effect name. It splits the text at underscores and looks up
// each piece, so the order of the pieces has no effect and a repeated feature counts once. Pieces
// that are no feature are passed over without an error. The result tells whether at least one
// feature was found.
bool ParseEffectFeatures(std::string_view name, K7EffectFeatures& features) {
    // Cleared before anything else, so the caller's earlier contents do not mix in and a false
    // result comes with a freshly reset set.
    features = K7EffectFeatures();
    std::string_view t = CutAtLastDot(name);
    bool any = false;
    while (true) {
        // At the last piece this is npos, which the following substr takes as "up to the end".
        const size_t cut = t.find('_');
        // The token carries no underscore. The first piece, normally the start of the type name,
        // is looked up as well, and two underscores in a row give an empty token.
        const std::string_view token = t.substr(0, cut);
        // A negative index means the token is no feature.
        const int32_t f = FindEffectFeatureByToken(token);
        if (f >= 0) {
            features.Set(f);
            any = true;
        }
        // Tested after the lookup, so that the last piece is not lost, and before the removal
        // below, where npos + 1 would wrap to 0 and the loop would repeat the same piece forever.
        if (cut == std::string_view::npos) break;
        // Drops the piece and its underscore. For "A_B" the first pass leaves "B", the second
        // finds no underscore and ends.
        t.remove_prefix(cut + 1);
    }
    return any;
}

// The features go to the caller's set exactly as in the string_view form, including the reset at
// the start.
bool ParseEffectFeatures(const String& name, K7EffectFeatures& features) {
    return ParseEffectFeatures(View(name), features);
}

// Reads the user value from an effect name: the last piece that consists of "M" and at least eight
// hexadecimal digits. Pieces are tried from the end backwards. In
// "SceneGBuffer_M1234abcd_DEBUG_V7.bin", "V7" and "DEBUG" are rejected, then "M1234abcd" gives
// 0x1234abcd. Without such a piece the result is 0.
uint64_t ParseEffectUserValue(std::string_view name) {
    std::string_view t = CutAtLastDot(name);
    while (true) {
        // The value has to follow an underscore. The first piece of the name has none before it,
        // so a name such as "MakeMipLevel" ends here with 0.
        const size_t at = t.rfind('_');
        if (at == std::string_view::npos) return 0;
        const std::string_view rest = t.substr(at + 1);
        // Nine characters are the "M" and eight digits. The length is tested first, which also
        // keeps rest[0] from being read on an empty piece.
        if (rest.size() >= 9 && rest[0] == 'M') {
            uint64_t value = 0;
            // Length and first letter are not enough: "MSAASceneResolve" in a type name passes
            // both, and its "S" is what rules it out.
            bool allDigits = true;
            for (size_t i = 1; i < rest.size(); ++i) {
                // Digits are accepted in either case, although MakeEffectName writes them in lower
                // case.
                const char c = rest[i];
                int digit;
                if (c >= '0' && c <= '9')
                    digit = c - '0';
                else if (c >= 'a' && c <= 'f')
                    digit = c - 'a' + 10;
                else if (c >= 'A' && c <= 'F')
                    digit = c - 'A' + 10;
                else {
                    // One foreign character rejects the whole piece; the value gathered so far is
                    // discarded.
                    allDigits = false;
                    break;
                }
                // Each digit shifts the earlier ones up by four bits. Sixteen digits fill the 64
                // bits; with more, the unsigned arithmetic wraps and the last sixteen remain.
                value = value * 16 + uint64_t(digit);
            }
            // The first piece that passes, counted from the end, decides. Pieces further left are
            // not examined.
            if (allDigits) return value;
        }
        // Removes the rejected piece together with its underscore. The text gets shorter on every
        // pass, so the loop ends at the latest when no underscore is left.
        t = t.substr(0, at);
    }
}

// As with the string_view form, 0 stands for both "no value" and a value written as zeros.
uint64_t ParseEffectUserValue(const String& name) { return ParseEffectUserValue(View(name)); }

// Start-up step for the effect packages, separate from InitializeEffectTypes, which it does not
// call. Its counterpart is ShutdownEffectPackages.
void InitializeEffectPackages() {
    // The packages are loaded before the preload object is created, so they are in place by the
    // time it starts.
    K7EffectCache::LoadShaderPackagesOnce();
    K7EffectPreload::Create();
}

// Undoes InitializeEffectPackages in reverse order. The type descriptions in gTypes are not
// touched and can still be read afterwards.
void ShutdownEffectPackages() {
    // Goes first, so that the preload object does not outlive the cache destroyed on the next
    // line.
    K7EffectPreload::Destroy();
    K7EffectCache::Destroy();
}
