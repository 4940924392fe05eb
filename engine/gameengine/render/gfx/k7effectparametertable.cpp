// K7EffectParameterTable: the 150 descriptors, the value types, the 475
// member declarations and the default blocks of the parameter buffers.
#include "gameengine/render/gfx/k7effectparametertable.h"

#include <cstring>

#include "gameengine/render/gfx/dx11/gfxplatformcontext_dx11.h"
#include "gameengine/render/gfx/effects/k7lightblocks.h"
#include "gameengine/render/gfx/effects/k7parameterblocks.h"

namespace {

// The position in this array is the parameter id, and other code counts on it: ids 0 to 29 are
// parameter buffers, 30 to 60 buffer resources and 61 to 149 textures, while kBufferSizes,
// kDefaultIndices, HasAnisotropy, HasBlackDefault and the DefaultBlocks constructor go by the same
// numbers. Inserting or moving a name therefore means changing those too.
// FindParameterByShaderName compares these strings in full, prefix included. A missing row would
// leave a null at the end, and DeclareParameterBuffers calls strlen on each element.
const char* const kNames[kK7EffectParameterCount] = {
    "BufferCamera",                             // 0
    "BufferScene",                              // 1
    "BufferScene_Tool",                         // 2
    "BufferObject",                             // 3
    "BufferInstance",                           // 4
    "BufferLights",                             // 5
    "BufferLightEnv",                           // 6
    "BufferLightCin",                           // 7
    "BufferSkinning",                           // 8
    "BufferShadow",                             // 9
    "BufferParticle",                           // 10
    "BufferDecal",                              // 11
    "BufferSimple",                             // 12
    "BufferGaussian",                           // 13
    "BufferPost",                               // 14
    "BufferBrush",                              // 15
    "BufferLightEnvData_High",                  // 16
    "BufferLightEnvData_Medium",                // 17
    "BufferLightEnvData_Low",                   // 18
    "BufferLightEnvView",                       // 19
    "BufferLightAmbient",                       // 20
    "BufferShadowVolume",                       // 21
    "BufferMesh",                               // 22
    "BufferMeshBatch",                          // 23
    "BufferMeshDynamicBatch",                   // 24
    "BufferMeshDebugBatch",                     // 25
    "BufferHBAO",                               // 26
    "BufferMaterial_Tool",                      // 27
    "BufferMaterialBase",                       // 28
    "BufferMaterialMain",                       // 29
    "sSkinningBuffer",                          // 30
    "sBuffer0VertexIn",                         // 31
    "sBuffer1VertexIn",                         // 32
    "sBufferVertexOut",                         // 33
    "sBufferMeshBounds",                        // 34
    "sBufferIndices",                           // 35
    "sBufferIndirectArgs",                      // 36
    "sBufferStartInstance",                     // 37
    "sBufferDepthRange",                        // 38
    "sBufferPrevDepthRange",                    // 39
    "sBufferLightGrid",                         // 40
    "sBufferLightZBin",                         // 41
    "sBufferLightGroupMask",                    // 42
    "sBufferShadowCascades",                    // 43
    "sBufferCinLightShadowData",                // 44
    "sBufferDusterData",                        // 45
    "sBufferDusterVisibility",                  // 46
    "sBufferWaveformMonitor",                   // 47
    "sBufferInput0",                            // 48
    "sBufferInput1",                            // 49
    "sBufferInput2",                            // 50
    "sBufferInput3",                            // 51
    "sBufferInput4",                            // 52
    "sBufferInput5",                            // 53
    "sBufferInput6",                            // 54
    "sBufferInput7",                            // 55
    "sBufferOutput0",                           // 56
    "sBufferOutput1",                           // 57
    "sBufferOutput2",                           // 58
    "sBufferOutput3",                           // 59
    "sBufferOutput4",                           // 60
    "Sampler_sDiffuseMap",                      // 61
    "Sampler_sStaticShadowMap",                 // 62
    "Sampler_sShadowMap",                       // 63
    "Sampler_sProjectedMap",                    // 64
    "Sampler_sBrushNearMap",                    // 65
    "Sampler_sBrushFarMap",                     // 66
    "Sampler_sEnvironmentMap",                  // 67
    "Sampler_sBokehPattern",                    // 68
    "Sampler_sNoiseLUT",                        // 69
    "Sampler_sHLSMovieY",                       // 70
    "Sampler_sHLSMovieC",                       // 71
    "Sampler_sHLSMovieRGB",                     // 72
    "Sampler_sRenderTargetMap",                 // 73
    "Sampler_sRenderTargetHDRMap",              // 74
    "Sampler_sRenderTargetHDRPrevMap",          // 75
    "Sampler_sRenderTargetHDRResolvedMap",      // 76
    "Sampler_sDepthBufferMap",                  // 77
    "Sampler_sLinearDepthMap",                  // 78
    "Sampler_sLinearDepthPrevMap",              // 79
    "Sampler_sAlphaMeshLinearDepth",            // 80
    "Sampler_sStencil",                         // 81
    "Sampler_sGBuffer0Map",                     // 82
    "Sampler_sGBuffer1Map",                     // 83
    "Sampler_sDBuffer0Map",                     // 84
    "Sampler_sDBuffer1Map",                     // 85
    "Sampler_sDeferredShadows",                 // 86
    "Sampler_sDeferredModulatedShadows",        // 87
    "Sampler_sDeferredShadowsPrev",             // 88
    "Sampler_sDeferredLight0",                  // 89
    "Sampler_sDeferredLight1",                  // 90
    "Sampler_sDofBlur1xMap",                    // 91
    "Sampler_sDofBlur2xMap",                    // 92
    "Sampler_sDofBlur3xMap",                    // 93
    "Sampler_NewDepthOfFieldHalf",              // 94
    "Sampler_NewDofNearH",                      // 95
    "Sampler_NewDofNearV",                      // 96
    "Sampler_NewDofFarH1x",                     // 97
    "Sampler_NewDofFarV1x",                     // 98
    "Sampler_Bokeh",                            // 99
    "Sampler_SSLines",                          // 100
    "Sampler_sLightEnvShadowGoboMap",           // 101
    "Sampler_sStaticShadowVolume",              // 102
    "Sampler_sEVSMShadow0",                     // 103
    "Sampler_sEVSMShadow1",                     // 104
    "Sampler_sSMAAAreaLookup",                  // 105
    "Sampler_sSMAASearchLookup",                // 106
    "Sampler_sRandomLookup",                    // 107
    "Sampler_sNoiseLookup",                     // 108
    "Sampler_sTetrahedralLookup",               // 109
    "Sampler_sLightMap",                        // 110
    "Sampler_sLightMapFlat",                    // 111
    "Sampler_sBoneMatrices",                    // 112
    "Sampler_sDebugOverlayMap",                 // 113
    "Sampler_sSoftwareOcclusionMap",            // 114
    "Sampler_sMaterialInput0",                  // 115
    "Sampler_sMaterialInput1",                  // 116
    "Sampler_sMaterialInput2",                  // 117
    "Sampler_sMaterialInput3",                  // 118
    "Sampler_sMaterialInput4",                  // 119
    "Sampler_sMaterialInput5",                  // 120
    "Sampler_sMaterialInput6",                  // 121
    "Sampler_sMaterialInput7",                  // 122
    "Sampler_sMaterialInput8",                  // 123
    "Sampler_sMaterialInput9",                  // 124
    "Sampler_sMaterialInput10",                 // 125
    "Sampler_sMaterialInput11",                 // 126
    "Sampler_sMaterialInput12",                 // 127
    "Sampler_sMaterialInput13",                 // 128
    "Sampler_sMaterialInput14",                 // 129
    "Sampler_sMaterialInput15",                 // 130
    "Sampler_sFxaaConsole360TexExpBiasNegOne",  // 131
    "Sampler_sFxaaConsole360TexExpBiasNegTwo",  // 132
    "Sampler_sPostOutput0",                     // 133
    "Sampler_sPostOutput1",                     // 134
    "Sampler_sPostOutput2",                     // 135
    "Sampler_sPostOutput3",                     // 136
    "Sampler_sPostInput0",                      // 137
    "Sampler_sPostInput1",                      // 138
    "Sampler_sPostInput2",                      // 139
    "Sampler_sPostInput3",                      // 140
    "Sampler_sPostInput4",                      // 141
    "Sampler_sPostInput5",                      // 142
    "Sampler_sPostInput6",                      // 143
    "Sampler_sPostInput7",                      // 144
    "Sampler_sParticlePositionMap",             // 145
    "Sampler_sParticleOrientationMap",          // 146
    "Sampler_sParticleColorMap",                // 147
    "Sampler_sParticleRotation3DMap",           // 148
    "Sampler_sEnlightenMap",                    // 149
};

// Words of parameter buffers 0 to 29.
constexpr uint32_t kBufferSizes[kK7EffectParameterBufferCount] = {
    180, 120,  12,   80, 32, 240, 76, 40, 8, 160, 8, 16, 36, 20, 200,
    20,  6144, 6144, 96, 12, 24,  64, 20, 8, 4,   4, 56, 4,  0,  0,
};

// {name, parameter buffer, value type, precision, array count, word offset},
// by buffer and offset (a name several buffers share comes first for the
// highest-quality buffer).
const K7EffectParameterMember kMembers[kK7EffectParameterMemberCount] = {
    {"sViewProjectionMatrix", 0, 7, 2, 0, 0},
    {"sTransposeViewZ", 0, 6, 2, 0, 16},
    {"sTanCameraHFOV", 0, 3, 2, 0, 20},
    {"sTanCameraVFOV", 0, 3, 2, 0, 21},
    {"sCameraNear", 0, 3, 2, 0, 22},
    {"sCameraFar", 0, 3, 2, 0, 23},
    {"sDecalFadeScale", 0, 3, 1, 0, 24},
    {"sDecalFadeBias", 0, 3, 1, 0, 25},
    {"sExposure", 0, 3, 1, 0, 28},
    {"sExposedColorToBuffer", 0, 3, 1, 0, 29},
    {"sBufferToExposedColor", 0, 3, 1, 0, 30},
    {"sCameraAspectRatio", 0, 3, 2, 0, 31},
    {"sUnprojectDepthParam", 0, 4, 2, 0, 32},
    {"sInvGameSize", 0, 4, 2, 0, 34},
    {"sBackbufferSize", 0, 4, 2, 0, 36},
    {"sInvBackbufferSize", 0, 4, 2, 0, 38},
    {"sCameraPosition", 0, 5, 2, 0, 40},
    {"sSharpDetailFilter", 0, 3, 1, 0, 43},
    {"sViewport", 0, 6, 2, 0, 44},
    {"sProjectionMatrix", 0, 7, 2, 0, 48},
    {"sViewMatrix", 0, 7, 2, 0, 64},
    {"sInvViewMatrix", 0, 7, 2, 0, 80},
    {"sInvViewProjectionMatrix", 0, 7, 2, 0, 96},
    {"sPrevViewProjectionMatrix", 0, 7, 2, 0, 112},
    {"sViewToPrevViewMatrix", 0, 7, 2, 0, 128},
    {"sCameraFilterSize", 0, 4, 2, 0, 144},
    {"sRelativePresentationScale", 0, 4, 2, 0, 146},
    {"sCameraClipPlanes", 0, 6, 2, 4, 148},
    {"sCameraJitterOffset", 0, 6, 2, 0, 164},
    {"sHBAOBufferParams", 0, 4, 2, 0, 168},
    {"sInvertedDepth", 0, 3, 1, 0, 170},
    {"sCameraPostEnabled", 0, 3, 1, 0, 171},
    {"sViewportInt", 0, 11, 2, 0, 172},
    {"sTargetSampleCount", 0, 12, 2, 0, 176},
    {"sColorPlaneColor", 1, 6, 1, 0, 0},
    {"sFogColor", 1, 6, 1, 0, 4},
    {"sShadowColor", 1, 5, 1, 0, 8},
    {"sBrushMipBias", 1, 3, 1, 0, 11},
    {"sFogParams", 1, 4, 1, 0, 12},
    {"sShadowLightBleedReduction", 1, 3, 1, 0, 14},
    {"sShadowTraceMinDistance", 1, 3, 1, 0, 15},
    {"sShadowMomentDepthBias", 1, 5, 1, 0, 16},
    {"sShadowTraceInvDeltaDistance", 1, 3, 1, 0, 19},
    {"sTetrahedralMatrices", 1, 6, 1, 12, 20},
    {"sShadowAtlasResolution", 1, 3, 1, 0, 68},
    {"sShadowAtlasInvResolution", 1, 3, 1, 0, 69},
    {"sGraphicBlackAlpha", 1, 3, 1, 0, 70},
    {"sTAAWeight", 1, 3, 1, 0, 71},
    {"sGraphicBlackThreshold", 1, 3, 1, 0, 72},
    {"sGraphicBlackSoftness", 1, 3, 1, 0, 73},
    {"sGraphicBlackNear", 1, 3, 1, 0, 74},
    {"sGraphicBlackFar", 1, 3, 1, 0, 75},
    {"sWindDirection", 1, 5, 1, 0, 76},
    {"sWindSpeed", 1, 3, 1, 0, 79},
    {"sWindIdleStrength", 1, 3, 1, 0, 80},
    {"sWindIdleSpacialFrequency", 1, 3, 1, 0, 81},
    {"sWindGustSpeed", 1, 3, 1, 0, 82},
    {"sWindGustStrength", 1, 3, 1, 0, 83},
    {"sWindGustSpacialFrequency", 1, 3, 1, 0, 84},
    {"sWindGustIdleStrengthMultiplier", 1, 3, 1, 0, 85},
    {"sMaterialSceneTime", 1, 3, 1, 0, 86},
    {"sMaterialScenePrevTime", 1, 3, 1, 0, 87},
    {"sWindGustSeparationExponent", 1, 3, 1, 0, 88},
    {"sHDR_PaperWhiteNits", 1, 3, 1, 0, 89},
    {"sNoiseScale", 1, 3, 1, 0, 90},
    {"sShadowInvCascadeCount", 1, 3, 2, 0, 91},
    {"sHDRRange", 1, 3, 1, 0, 92},
    {"sGlobalLevelScalar", 1, 3, 1, 0, 93},
    {"sGlobalLevelAdder", 1, 3, 1, 0, 94},
    {"sGlobalLevelIntensity", 1, 3, 1, 0, 95},
    {"sLineSamplingOffsets", 1, 7, 1, 0, 96},
    {"sNPRLineAlphaFalloff", 1, 3, 1, 0, 112},
    {"sNPRLineAlphaBias", 1, 3, 1, 0, 113},
    {"sNPRLineFalloff", 1, 3, 1, 0, 114},
    {"sNPRLineBias", 1, 3, 1, 0, 115},
    {"sMSAASampleCount", 1, 12, 2, 0, 116},
    {"sNoiseFrameIndex0", 1, 12, 2, 0, 117},
    {"sNoiseFrameIndex1", 1, 12, 2, 0, 118},
    {"sDebugAlphaOverride", 2, 6, 1, 0, 0},
    {"sDebugIntensityRange", 2, 6, 1, 0, 4},
    {"sDebugRenderMode", 2, 12, 2, 0, 8},
    {"sWorldMatrix", 3, 6, 2, 3, 0},
    {"sPrevWorldMatrix", 3, 6, 2, 3, 12},
    {"sObjectScale", 3, 5, 2, 0, 24},
    {"sObjectAlpha", 3, 3, 2, 0, 27},
    {"sObjectDiffuseColor", 3, 5, 1, 0, 28},
    {"sObjectRimBumpDepth", 3, 3, 1, 0, 31},
    {"sObjectReflectionColor", 3, 5, 1, 0, 32},
    {"sObjectReflectionMipCount", 3, 3, 1, 0, 35},
    {"sEnlightenUVTransform", 3, 6, 2, 0, 36},
    {"sReflectionMatrix0", 3, 5, 1, 0, 40},
    {"sReflectionIntensityShadow", 3, 3, 1, 0, 43},
    {"sReflectionMatrix1", 3, 5, 1, 0, 44},
    {"sObjectBrushNearDetailBias", 3, 3, 1, 0, 47},
    {"sReflectionMatrix2", 3, 5, 1, 0, 48},
    {"sRecieveShadowsIntensity", 3, 3, 1, 0, 51},
    {"sObjectAnimatedPositionScale", 3, 5, 2, 0, 52},
    {"sObjectMaterialTime", 3, 3, 1, 0, 55},
    {"sObjectAnimatedPositionBias", 3, 5, 2, 0, 56},
    {"sObjectMaterialPrevTime", 3, 3, 1, 0, 59},
    {"sObjectAnimatedPositionInvScale", 3, 5, 2, 0, 60},
    {"sObjectBrushFarDetailBias", 3, 3, 1, 0, 63},
    {"sObjectAnimatedPositionInvBias", 3, 5, 2, 0, 64},
    {"sObjectBrushScale", 3, 3, 1, 0, 67},
    {"sObjectPrevAnimatedPositionScale", 3, 5, 2, 0, 68},
    {"sObjectBrushScaleByVertex", 3, 3, 1, 0, 71},
    {"sObjectPrevAnimatedPositionBias", 3, 5, 2, 0, 72},
    {"sStencilRef", 3, 12, 2, 0, 76},
    {"sStencilMask", 3, 12, 2, 0, 77},
    {"sLightmapTransform", 4, 6, 2, 0, 0},
    {"sTexCoordTransform0", 4, 6, 2, 0, 4},
    {"sTexCoordTransform1", 4, 6, 2, 0, 8},
    {"sTexCoordTransform2", 4, 6, 2, 0, 12},
    {"sTexCoordTransform3", 4, 6, 2, 0, 16},
    {"sMeshPositionScale", 4, 5, 2, 0, 20},
    {"sMeshShadowDepthBias", 4, 3, 2, 0, 23},
    {"sMeshPositionOffset", 4, 5, 2, 0, 24},
    {"sBatchLightmapIntensity", 4, 3, 1, 0, 27},
    {"sMeshPositionWScale", 4, 5, 2, 0, 28},
    {"sLightmapPageIndex", 4, 3, 2, 0, 31},
    {"sLightMinDistance", 5, 6, 1, 0, 0},
    {"sLightInvDeltaDistance", 5, 6, 1, 0, 4},
    {"sLightPositionX", 5, 6, 2, 0, 8},
    {"sLightPositionY", 5, 6, 2, 0, 12},
    {"sLightPositionZ", 5, 6, 2, 0, 16},
    {"sSHParam0", 5, 6, 1, 0, 20},
    {"sSHParam123", 5, 6, 1, 3, 24},
    {"sSHParam45678", 5, 6, 1, 5, 36},
    {"sSHMin", 5, 6, 1, 0, 56},
    {"sLightPrimaryShadowDirection", 5, 5, 2, 0, 60},
    {"sLightWrapAroundA", 5, 6, 0, 0, 64},
    {"sLightWrapAroundB", 5, 6, 0, 0, 68},
    {"sLightToonOpacity", 5, 6, 1, 0, 72},
    {"sLightAmbientOcclusion", 5, 6, 1, 0, 76},
    {"sLightColorCorrection", 5, 6, 0, 0, 80},
    {"sLight0Color", 5, 6, 0, 0, 84},
    {"sLight0SpecularColor", 5, 6, 1, 0, 88},
    {"sLightPrimaryRimDirection", 5, 5, 1, 0, 92},
    {"sLightPrimaryRimWrapAround", 5, 3, 1, 0, 95},
    {"sLightPrimaryRimColor", 5, 5, 1, 0, 96},
    {"sLightPrimaryRimOcclusion", 5, 3, 1, 0, 99},
    {"sLightColorR", 5, 6, 0, 0, 100},
    {"sLightColorG", 5, 6, 0, 0, 104},
    {"sLightColorB", 5, 6, 0, 0, 108},
    {"sLightSpecularColorR", 5, 6, 1, 0, 112},
    {"sLightSpecularColorG", 5, 6, 1, 0, 116},
    {"sLightSpecularColorB", 5, 6, 1, 0, 120},
    {"sLightRimColorR", 5, 6, 1, 0, 124},
    {"sLightRimColorG", 5, 6, 1, 0, 128},
    {"sLightRimColorB", 5, 6, 1, 0, 132},
    {"sLightRimWrapAround", 5, 6, 1, 0, 136},
    {"sLightRimOcclusion", 5, 6, 1, 0, 140},
    {"sLightReflectionSHParams", 5, 6, 1, 0, 144},
    {"sLightmapSpecularPosition", 5, 5, 1, 0, 148},
    {"sLightmapSpecularIntensity", 5, 3, 1, 0, 151},
    {"sCellColors0", 5, 6, 1, 4, 152},
    {"sCellColors1", 5, 6, 1, 4, 168},
    {"sCellColors2", 5, 6, 1, 4, 184},
    {"sCellColors3", 5, 6, 1, 4, 200},
    {"sCellBlendMode", 5, 6, 1, 0, 216},
    {"sCellLayerWeight", 5, 6, 1, 0, 220},
    {"sLightEnabled", 5, 6, 2, 0, 224},
    {"sLightIntensity", 5, 6, 1, 0, 228},
    {"sLightBlendMask", 5, 6, 1, 0, 232},
    {"sNPRSpecularIntensity", 5, 6, 1, 0, 236},
    {"sLightEnvKeyColor", 6, 5, 1, 0, 0},
    {"sLightEnvKeyDiffuseIntensity", 6, 3, 1, 0, 3},
    {"sLightEnvKeyWrap", 6, 3, 1, 0, 4},
    {"sLightEnvKeySpecularIntensity", 6, 3, 1, 0, 5},
    {"sLightEnvKeyOpacity", 6, 3, 1, 0, 6},
    {"sLightEnvKeyDirection", 6, 5, 1, 0, 8},
    {"sLightEnvKeyShadowModulatedIntensity", 6, 3, 1, 0, 11},
    {"sLightEnvKeyShadowFadeScale", 6, 3, 1, 0, 12},
    {"sLightEnvKeyShadowFadeBias", 6, 3, 1, 0, 13},
    {"sLightEnvKeyShadowMaxDistance", 6, 3, 1, 0, 14},
    {"sKeyLightHBAOParam", 6, 3, 1, 0, 15},
    {"sLightEnvFogColor", 6, 5, 1, 0, 16},
    {"sLightEnvFogStartDistance", 6, 3, 1, 0, 19},
    {"sLightEnvFogMinOpacity", 6, 3, 1, 0, 20},
    {"sLightEnvFogHeightFalloff", 6, 3, 1, 0, 21},
    {"sLightEnvFogDensity", 6, 3, 1, 0, 22},
    {"sLightEnvEnlightenIntensity", 6, 3, 1, 0, 23},
    {"sLightEnvKeyShadowMatrices", 6, 6, 2, 12, 24},
    {"sLightEnvCount", 6, 12, 2, 0, 72},
    {"sLightCinColor0", 7, 5, 1, 0, 0},
    {"sLightCinWrap0", 7, 3, 1, 0, 3},
    {"sLightCinDiffuseIntensity0", 7, 3, 1, 0, 4},
    {"sLightCinSpecularIntensity0", 7, 3, 1, 0, 5},
    {"sLightCinShadowIntensity0", 7, 3, 1, 0, 6},
    {"sLightCinEnable0", 7, 3, 1, 0, 7},
    {"sLightCinDirection0", 7, 5, 1, 0, 8},
    {"sLightCinAmbientOcclusion0", 7, 3, 1, 0, 11},
    {"sLightCinColor1", 7, 5, 1, 0, 12},
    {"sLightCinWrap1", 7, 3, 1, 0, 15},
    {"sLightCinDiffuseIntensity1", 7, 3, 1, 0, 16},
    {"sLightCinSpecularIntensity1", 7, 3, 1, 0, 17},
    {"sLightCinShadowIntensity1", 7, 3, 1, 0, 18},
    {"sLightCinEnable1", 7, 3, 1, 0, 19},
    {"sLightCinDirection1", 7, 5, 1, 0, 20},
    {"sLightCinAmbientOcclusion1", 7, 3, 1, 0, 23},
    {"sLightCinColor2", 7, 5, 1, 0, 24},
    {"sLightCinWrap2", 7, 3, 1, 0, 27},
    {"sLightCinDiffuseIntensity2", 7, 3, 1, 0, 28},
    {"sLightCinSpecularIntensity2", 7, 3, 1, 0, 29},
    {"sLightCinShadowIntensity2", 7, 3, 1, 0, 30},
    {"sLightCinEnable2", 7, 3, 1, 0, 31},
    {"sLightCinDirection2", 7, 5, 1, 0, 32},
    {"sLightCinAmbientOcclusion2", 7, 3, 1, 0, 35},
    {"sLightCinLightEnvIntensity", 7, 3, 1, 0, 36},
    {"sLightCinEnlightenIntensity", 7, 3, 1, 0, 37},
    {"sLightCinEnlightenSaturation", 7, 3, 1, 0, 38},
    {"sBoneMatrixLocation", 8, 15, 2, 0, 0},
    {"sBoneMatrixLocationf", 8, 6, 2, 0, 4},
    {"sShadowDirection", 9, 5, 1, 0, 0},
    {"sShadowLightIntensity", 9, 3, 1, 0, 3},
    {"sShadowPosition", 9, 5, 2, 0, 4},
    {"sShadowFilterRadius", 9, 3, 2, 0, 7},
    {"sShadowLightColor", 9, 6, 1, 0, 8},
    {"sShadowGutterColor", 9, 6, 1, 0, 12},
    {"sShadowMatrix0", 9, 6, 2, 4, 16},
    {"sShadowMatrix1", 9, 6, 2, 4, 32},
    {"sShadowMatrix2", 9, 6, 2, 4, 48},
    {"sShadowMatrix3", 9, 6, 2, 4, 64},
    {"sShadowViewMatrix", 9, 7, 2, 0, 80},
    {"sShadowViewport", 9, 6, 2, 0, 96},
    {"sShadowPCFKernel", 9, 6, 1, 4, 100},
    {"sShadowTextureMatrix0", 9, 6, 1, 0, 116},
    {"sShadowTextureMatrix1", 9, 4, 1, 0, 120},
    {"sShadowDistanceScale", 9, 3, 1, 0, 122},
    {"sShadowDistanceBias", 9, 3, 1, 0, 123},
    {"sShadowSceneMin", 9, 5, 2, 0, 124},
    {"sShadowCascadeSplitLambda", 9, 3, 2, 0, 127},
    {"sShadowSceneMax", 9, 5, 2, 0, 128},
    {"sShadowCascadeCount", 9, 3, 2, 0, 131},
    {"sShadowMinDepth", 9, 3, 2, 0, 132},
    {"sShadowMaxDepth", 9, 3, 2, 0, 133},
    {"sShadowSoftness", 9, 3, 2, 0, 134},
    {"sShadowInvRadius", 9, 3, 1, 0, 135},
    {"sShadowDistanceFalloff", 9, 3, 1, 0, 136},
    {"sShadowInvDeltaCosConeAngle", 9, 3, 1, 0, 137},
    {"sShadowMomentBias", 9, 3, 1, 0, 139},
    {"sShadowProjectedDirection", 9, 4, 1, 0, 140},
    {"sShadowSDSMTexelScale", 9, 3, 1, 0, 142},
    {"sShadowSDSMTexelBias", 9, 3, 1, 0, 143},
    {"sShadowGridCellSize", 9, 5, 2, 0, 144},
    {"sShadowCosOuterAngle", 9, 3, 1, 0, 147},
    {"sShadowMapResolution", 9, 3, 1, 0, 148},
    {"sShadowMapInvResolution", 9, 3, 1, 0, 149},
    {"sShadowMapResolution1", 9, 3, 1, 0, 150},
    {"sShadowMapInvResolution1", 9, 3, 1, 0, 151},
    {"sShadowArrayIndex", 9, 12, 2, 0, 152},
    {"sShadowGoboIndex", 9, 12, 2, 0, 153},
    {"sShadowMapTexelMax", 9, 12, 2, 0, 154},
    {"sShadowMSAACount", 9, 12, 2, 0, 155},
    {"sShadowLightGroupMask", 9, 12, 2, 0, 156},
    {"sShadowLightTileIndex", 9, 12, 2, 0, 157},
    {"sTextureSheetParams", 10, 4, 1, 0, 0},
    {"sParticlePivotParams", 10, 4, 1, 0, 2},
    {"sParticleLinearDepthAlphaScaleBias", 10, 4, 1, 0, 4},
    {"sAlphaRef", 10, 3, 0, 0, 6},
    {"sDecalWorldToObject0", 11, 6, 2, 0, 0},
    {"sDecalWorldToObject1", 11, 6, 2, 0, 4},
    {"sDecalWorldToObject2", 11, 6, 2, 0, 8},
    {"sDecalNormalThreshold", 11, 3, 1, 0, 12},
    {"sDecalDoubleSided", 11, 3, 1, 0, 13},
    {"sDecalNormalOpacity", 11, 3, 1, 0, 14},
    {"sSimpleColor", 12, 6, 1, 0, 0},
    {"sClipPlane", 12, 6, 2, 0, 4},
    {"sTextureMatrix0", 12, 6, 2, 0, 8},
    {"sBoundsMin", 12, 5, 2, 0, 12},
    {"sScreenSpaceDepthScale", 12, 3, 2, 0, 15},
    {"sBoundsMax", 12, 5, 2, 0, 16},
    {"sScreenSpaceDepthOffset", 12, 3, 2, 0, 19},
    {"sTextureMatrix1", 12, 4, 2, 0, 20},
    {"sVisiblityThreshold", 12, 3, 2, 0, 22},
    {"sPrimitiveParams", 12, 6, 2, 0, 24},
    {"sCopyOffset", 12, 13, 2, 0, 28},
    {"sCopySize", 12, 13, 2, 0, 30},
    {"sIndex", 12, 12, 2, 0, 32},
    {"sGaussianRow0", 13, 6, 1, 0, 0},
    {"sGaussianRow1", 13, 6, 1, 0, 4},
    {"sGaussianRow2", 13, 6, 1, 0, 8},
    {"sGaussianRow3", 13, 6, 1, 0, 12},
    {"sGaussianRow4", 13, 6, 1, 0, 16},
    {"sFxaaConsoleRcpFrameOpt", 14, 6, 1, 0, 0},
    {"sFxaaConsoleRcpFrameOpt2", 14, 6, 1, 0, 4},
    {"sFxaaConsole360RcpFrameOpt2", 14, 6, 1, 0, 8},
    {"sFxaaConsole360ConstDir", 14, 6, 1, 0, 12},
    {"sTonemapParams", 14, 6, 1, 0, 16},
    {"sTonemapToeCoeff", 14, 6, 1, 0, 20},
    {"sTonemapShoulderCoeff", 14, 6, 1, 0, 24},
    {"sTonemapFarToeCoeff", 14, 6, 1, 0, 28},
    {"sTonemapFarShoulderCoeff", 14, 6, 1, 0, 32},
    {"sTonemapCutoff", 14, 3, 1, 0, 36},
    {"sTonemapFarCutoff", 14, 3, 1, 0, 37},
    {"sBloomThreshold", 14, 3, 1, 0, 38},
    {"sBloomIntensity", 14, 3, 1, 0, 39},
    {"sLevelScalar", 14, 3, 1, 0, 40},
    {"sLevelAdder", 14, 3, 1, 0, 41},
    {"sLevelIntensity", 14, 3, 1, 0, 42},
    {"sDepthOfFieldNear", 14, 3, 1, 0, 44},
    {"sDepthOfFieldFar", 14, 3, 1, 0, 45},
    {"sDepthOfFieldNearRamp", 14, 3, 1, 0, 46},
    {"sDepthOfFieldFarRamp", 14, 3, 1, 0, 47},
    {"sDepthOfFieldNearMax", 14, 3, 1, 0, 48},
    {"sDepthOfFieldFarMax", 14, 3, 1, 0, 49},
    {"sDepthOfFieldVignetteMax", 14, 3, 1, 0, 50},
    {"sDofResolutionFraction", 14, 3, 1, 0, 51},
    {"sDofNearBlurRadiusPixels", 14, 3, 1, 0, 52},
    {"sDofInvNearBlurRadiusPixels", 14, 3, 1, 0, 53},
    {"sZRange", 14, 3, 1, 0, 54},
    {"sDofMaxCocRadiusPixels", 14, 3, 1, 0, 55},
    {"sDofFarRadiusRescale", 14, 3, 1, 0, 56},
    {"sDofDebug", 14, 3, 1, 0, 57},
    {"sDofNearBlurryPlaneZ", 14, 3, 1, 0, 58},
    {"sDofNearSharpPlaneZ", 14, 3, 1, 0, 59},
    {"sDofFarSharpPlaneZ", 14, 3, 1, 0, 60},
    {"sDofFarBlurryPlaneZ", 14, 3, 1, 0, 61},
    {"sDofNearScale", 14, 3, 1, 0, 62},
    {"sDofFarScale", 14, 3, 1, 0, 63},
    {"sVignetteTint", 14, 6, 1, 0, 64},
    {"sRadialBlurTint", 14, 6, 1, 0, 68},
    {"sRadialBlurInRadius", 14, 3, 1, 0, 72},
    {"sRadialBlurInvDeltaRadius", 14, 3, 1, 0, 73},
    {"sRadialBlurIntensity", 14, 3, 1, 0, 74},
    {"sRadialBlurScale", 14, 3, 1, 0, 75},
    {"sTonemapRGBToeCoeffs", 14, 6, 1, 4, 76},
    {"sTonemapRGBShoulderCoeffs", 14, 6, 1, 4, 92},
    {"sTonemapRGBCutoffs", 14, 6, 1, 0, 108},
    {"sTonemapRGBFarCutoffs", 14, 6, 1, 0, 112},
    {"sTonemapRGBFarToeCoeffs", 14, 6, 1, 4, 116},
    {"sTonemapRGBFarShoulderCoeffs", 14, 6, 1, 4, 132},
    {"sTonemapRGBWhitePoint", 14, 5, 1, 0, 148},
    {"sTonemapWhitePoint", 14, 3, 1, 0, 151},
    {"sTonemapRGBFarWhitePoint", 14, 5, 1, 0, 152},
    {"sTonemapFarWhitePoint", 14, 3, 1, 0, 155},
    {"sVignetteStart", 14, 3, 1, 0, 156},
    {"sVignetteRange", 14, 3, 1, 0, 157},
    {"sVignetteFalloff", 14, 3, 1, 0, 158},
    {"sMotionBlurIntensity", 14, 3, 1, 0, 160},
    {"sDofFarResolutionFraction", 14, 3, 1, 0, 161},
    {"sDofCoverageBoost", 14, 3, 1, 0, 162},
    {"sDofFarBlurRadius", 14, 3, 1, 0, 164},
    {"sZNearClip", 14, 3, 1, 0, 165},
    {"sDofStrength", 14, 3, 1, 0, 166},
    {"sBokehBrightnessDeltaThreshold", 14, 3, 1, 0, 167},
    {"sBokehBrightnessThreshold", 14, 3, 1, 0, 168},
    {"sBokehBlurThreshold", 14, 3, 1, 0, 169},
    {"sBokehMinSize", 14, 3, 1, 0, 170},
    {"sBokehMaxSize", 14, 3, 1, 0, 171},
    {"sBokehFalloff", 14, 3, 1, 0, 172},
    {"sBokehDomainSizeX", 14, 3, 1, 0, 173},
    {"sBokehDomainSizeY", 14, 3, 1, 0, 174},
    {"sMaxBokehVertices", 14, 8, 1, 0, 175},
    {"sBokehAberrationOffsetsX", 14, 5, 1, 0, 176},
    {"sForceLinearDepthOffset", 14, 3, 1, 0, 179},
    {"sBokehAberrationOffsetsY", 14, 5, 1, 0, 180},
    {"sSSLineColor", 14, 6, 1, 0, 184},
    {"sSSLineDepthMagnitude", 14, 3, 1, 0, 188},
    {"sSSLineDepthExponent", 14, 3, 1, 0, 189},
    {"sSSLineDepthFadeNear", 14, 3, 1, 0, 190},
    {"sSSLineDepthFadeFar", 14, 3, 1, 0, 191},
    {"sSSLineLightDirection", 14, 5, 1, 0, 192},
    {"sSSLineLightMagnitude", 14, 3, 1, 0, 195},
    {"sSSLineThickness", 14, 3, 1, 0, 196},
    {"sSSLineLightExponent", 14, 3, 1, 0, 197},
    {"sSSLineDebug", 14, 8, 1, 0, 198},
    {"sBrushNearDetail", 15, 3, 1, 0, 0},
    {"sBrushFarDetail", 15, 3, 1, 0, 1},
    {"sBrushFar", 15, 3, 1, 0, 2},
    {"sBrushInvFar", 15, 3, 1, 0, 3},
    {"sBrushOutlineThreshold", 15, 3, 2, 0, 4},
    {"sBrushOutlineColorThreshold", 15, 3, 2, 0, 5},
    {"sBrushOutlineFalloff", 15, 3, 2, 0, 6},
    {"sBrushOutlineScale", 15, 3, 1, 0, 7},
    {"sBrushNearScale", 15, 3, 1, 0, 8},
    {"sBrushFarScale", 15, 3, 1, 0, 9},
    {"sBrushFarRamp", 15, 3, 1, 0, 10},
    {"sBrushFarMaxScale", 15, 3, 1, 0, 11},
    {"sBrushFilterSize", 15, 4, 1, 0, 12},
    {"sBrushFilterMax", 15, 4, 1, 0, 14},
    {"sBrushOutlineSize", 15, 3, 1, 0, 16},
    {"sBrushFarScaleBoost", 15, 3, 1, 0, 17},
    {"sLightEnvPositionData", 16, 15, 2, 256, 0},
    {"sLightEnvDirectionData", 16, 15, 2, 256, 1024},
    {"sLightEnvColorData", 16, 15, 2, 256, 2048},
    {"sLightEnvShadowViewportData", 16, 15, 2, 256, 3072},
    {"sLightEnvShadowMatrixData", 16, 15, 2, 512, 4096},
    {"sLightEnvPositionData", 17, 15, 2, 256, 0},
    {"sLightEnvDirectionData", 17, 15, 2, 256, 1024},
    {"sLightEnvColorData", 17, 15, 2, 256, 2048},
    {"sLightEnvShadowViewportData", 17, 15, 2, 256, 3072},
    {"sLightEnvShadowMatrixData", 17, 15, 2, 512, 4096},
    {"sLightEnvPositionData", 18, 6, 2, 4, 0},
    {"sLightEnvDirectionData", 18, 6, 1, 4, 16},
    {"sLightEnvAttenuationData", 18, 6, 1, 4, 32},
    {"sLightEnvShadowLayerData", 18, 6, 1, 4, 48},
    {"sLightEnvColorData", 18, 6, 1, 8, 64},
    {"sLightGridDepthScale", 19, 3, 1, 0, 0},
    {"sLightGridDepthBias", 19, 3, 1, 0, 1},
    {"sLightInvZBinCellSize", 19, 3, 1, 0, 2},
    {"sLightGridLog2TileSize", 19, 12, 2, 0, 4},
    {"sLightGridRowPitch", 19, 12, 2, 0, 5},
    {"sLightGridSlicePitch", 19, 12, 2, 0, 6},
    {"sLightGridCellPitch", 19, 12, 2, 0, 7},
    {"sLightGridDepthSliceMax", 19, 12, 2, 0, 8},
    {"sLightZBinGroupStride", 19, 12, 2, 0, 9},
    {"sLightComputeGroupToTileShift", 19, 12, 2, 0, 10},
    {"sLightDiffuseSHR", 20, 6, 1, 0, 0},
    {"sLightDiffuseSHG", 20, 6, 1, 0, 4},
    {"sLightDiffuseSHB", 20, 6, 1, 0, 8},
    {"sLightSpecularSHR", 20, 6, 1, 0, 12},
    {"sLightSpecularSHG", 20, 6, 1, 0, 16},
    {"sLightSpecularSHB", 20, 6, 1, 0, 20},
    {"sShadowVolumeTextureScale", 21, 6, 2, 3, 0},
    {"sShadowVolumeTextureBias", 21, 6, 2, 3, 12},
    {"sShadowVolumeMatrixData", 21, 6, 2, 9, 24},
    {"sShadowVolumeCount", 21, 12, 2, 0, 60},
    {"sMeshVertexCount", 22, 12, 2, 0, 0},
    {"sMeshDstVertexCapacity", 22, 12, 2, 0, 1},
    {"sMeshNormalCount", 22, 12, 2, 0, 2},
    {"sMeshSrcVertexStride", 22, 12, 2, 0, 3},
    {"sMeshDstVertexStride", 22, 12, 2, 0, 4},
    {"sMeshSrcVertexUVStride", 22, 12, 2, 0, 5},
    {"sMeshNormal0SrcOffset", 22, 8, 2, 0, 6},
    {"sMeshNormal1SrcOffset", 22, 8, 2, 0, 7},
    {"sMeshNormal2SrcOffset", 22, 8, 2, 0, 8},
    {"sMeshTexCoord0SrcOffset", 22, 8, 2, 0, 9},
    {"sMeshTexCoord1SrcOffset", 22, 8, 2, 0, 10},
    {"sMeshColor0SrcOffset", 22, 8, 2, 0, 11},
    {"sMeshColor1SrcOffset", 22, 8, 2, 0, 12},
    {"sMeshNormal0DstOffset", 22, 8, 2, 0, 13},
    {"sMeshNormal1DstOffset", 22, 8, 2, 0, 14},
    {"sMeshNormal2DstOffset", 22, 8, 2, 0, 15},
    {"sMeshTexCoord0DstOffset", 22, 8, 2, 0, 16},
    {"sMeshTexCoord1DstOffset", 22, 8, 2, 0, 17},
    {"sMeshColor0DstOffset ", 22, 8, 2, 0, 18},
    {"sMeshColor1DstOffset ", 22, 8, 2, 0, 19},
    {"sMeshBatchIndex", 23, 12, 2, 0, 0},
    {"sMeshBatchStartIndex", 23, 12, 2, 0, 1},
    {"sMeshBatchNumPrimitives", 23, 12, 2, 0, 2},
    {"sMeshBatchAdjacencyStartIndex", 23, 12, 2, 0, 3},
    {"sMeshBatchBaseIndex", 23, 12, 2, 0, 4},
    {"sMeshLineGenerationBatchIndex", 24, 12, 2, 0, 0},
    {"sMeshBatchVertexOffset", 24, 12, 2, 0, 1},
    {"sMeshBatchVertexCapacity", 24, 12, 2, 0, 2},
    {"sMeshBatchDebug", 25, 6, 2, 0, 0},
    {"sUVToView", 26, 6, 2, 0, 0},
    {"sBaseColor", 26, 6, 2, 0, 4},
    {"sTargetScale", 26, 6, 2, 0, 8},
    {"sFullRes_TexelSize", 26, 6, 2, 0, 12},
    {"sLayerRes_TexelSize", 26, 6, 2, 0, 16},
    {"sJitter", 26, 6, 2, 0, 20},
    {"sHBAOScreenParams", 26, 6, 2, 0, 24},
    {"sProjectionParams", 26, 6, 2, 0, 28},
    {"sDeinterleaving_Offset00", 26, 4, 2, 0, 32},
    {"sDeinterleaving_Offset10", 26, 4, 2, 0, 34},
    {"sDeinterleaving_Offset01", 26, 4, 2, 0, 36},
    {"sDeinterleaving_Offset11", 26, 4, 2, 0, 38},
    {"sLayerOffset", 26, 4, 2, 0, 40},
    {"sDistanceFalloff", 26, 3, 2, 0, 42},
    {"sHBAODepthRange", 26, 3, 2, 0, 43},
    {"sRadius", 26, 3, 2, 0, 44},
    {"sMaxRadiusPixels", 26, 3, 2, 0, 45},
    {"sNegInvRadius2", 26, 3, 2, 0, 46},
    {"sAngleBias", 26, 3, 2, 0, 47},
    {"sAOmultiplier", 26, 3, 2, 0, 48},
    {"sIntensity", 26, 3, 2, 0, 49},
    {"sNoiseTexSize", 26, 3, 2, 0, 50},
    {"sBlurSharpness", 26, 3, 2, 0, 51},
    {"sColorBleedSaturation", 26, 3, 2, 0, 52},
    {"sAlbedoMultiplier", 26, 3, 2, 0, 53},
    {"sLuminanceInfluence", 26, 3, 2, 0, 54},
    {"sMaxDistance", 26, 3, 2, 0, 55},
    {"sMaterialSelectedColor_Tool", 27, 6, 1, 0, 0},
};

// Member rows cite these rows by position in their third field, so the order is fixed. For the
// types the members use, the second number matches the words one element takes: sCameraPosition
// has type 5, {3, 3, 1}, at word 40, and the next member starts at 43; type 7 takes 16, so
// sTransposeViewZ follows sViewProjectionMatrix at word 16. An array multiplies it:
// sCameraClipPlanes, four elements of type 6 from word 148, ends at 164, where sCameraJitterOffset
// starts.
const K7EffectValueType kValueTypes[kK7EffectValueTypeCount] = {
    {0, 4, 2}, {1, 4, 2}, {2, 4, 2}, {3, 1, 1}, {3, 2, 1},  {3, 3, 1},  {3, 4, 1},  {3, 16, 1},
    {8, 1, 1}, {8, 2, 1}, {8, 3, 1}, {8, 4, 1}, {12, 1, 1}, {12, 2, 1}, {12, 3, 1}, {12, 4, 1},
};

// Default textures and buffers of the ids that have one other than none.
struct DefaultIndex {
    // Used as an index into gEntries without a range check, so it must stay below 150. An id
    // listed twice would end up with its last row.
    uint32_t mId;
    // The number counts within the list for the id's kind, so one value can mean two things: 1 on
    // id 40 is the single zero u32, 1 on id 86 is the white texture.
    uint32_t mIndex;
};
// Read by the last loop of DeclareParameterBuffers, which writes over whatever the main loop
// chose. The rows may stand in any order since no id repeats. Texture ids that are neither here
// nor covered by HasBlackDefault, such as 63 and 77, keep index 0, no default. Ids below 30 do not
// belong here: their defaults are blocks, not indices.
const DefaultIndex kDefaultIndices[] = {
    // Buffer resources: 1 one zero u32, 2 sixty zero float4s, 3 two u8x2s, 4 768 zero float4s.
    {30, 4},
    {40, 1},
    {41, 3},
    {42, 1},
    {43, 2},
    {44, 1},
    // Textures: 1 white, 2 black, 3 lightmap, 4 bone matrices, 5 black 3D, 6 black cube.
    {86, 1},
    {87, 1},
    {88, 1},
    {101, 1},
    {110, 3},
    {112, 4},
    {102, 5},
    {67, 6},
    {61, 2},
    {62, 2},
    {68, 2},
    {69, 2},
    {80, 2},
    {84, 2},
    {85, 2},
    {89, 2},
    {90, 2},
    {111, 2},
    {149, 2},
};

// Decides the 1 or 0 stored in mAnisotropy for a texture id. Ids below 61 are not asked about, as
// DeclareParameterBuffers gives them all ones instead.
bool HasAnisotropy(uint32_t id) {
    // 115 to 130 are the sixteen material inputs. Id 102 lies between accepted ids yet yields
    // false, so 101 to 104 cannot be folded into one range.
    return id == 61 || id == 101 || id == 103 || id == 104 || (id >= 115 && id <= 130);
}

// The black default of the material inputs, post inputs and particle maps.
bool HasBlackDefault(uint32_t id) { return (id >= 115 && id <= 130) || (id >= 137 && id <= 148); }

// The live table, filled by DeclareParameterBuffers and read by GetEntry and the name lookups.
// Nothing locks it, so the filling must be over before other threads look anything up. Until then
// the entries hold the type's own defaults, not the names and sizes listed above, and
// ComputeParameterBufferLayout would place blocks by those.
K7EffectParameterDesc gEntries[kK7EffectParameterCount];
// Filled from kValueTypes row for row. GetValueType hands out references into this array, which
// stay valid because it is never resized.
K7EffectValueType gValueTypes[kK7EffectValueTypeCount];
// Keeps the order of kMembers, which matters twice: an index found by FindMember or
// FindMemberByIdentifier is the one GetMember takes, and for a name that several buffers declare
// the lowest row wins both searches.
K7EffectParameterMember gMembers[kK7EffectParameterMemberCount];
// What GetEntry returns for an id out of range. A reference cannot be null, so the caller gets an
// entry whose fields hold the type's defaults.
const K7EffectParameterDesc kNoEntry;

// The default blocks of ids 0 to 27, laid out as their members.
struct DefaultBlocks {
    // Owned arrays, one per parameter buffer, each kBufferSizes[id] words long. Buffers of size 0,
    // ids 28 and 29, keep the null from the initializer. The entries in gEntries borrow these same
    // pointers.
    uint32_t* mpBlocks[kK7EffectParameterBufferCount] = {};
    DefaultBlocks();
    // An instance owns raw arrays, so a copy would free them a second time; Blocks() keeps the
    // single instance and hands it out by const reference.
    ~DefaultBlocks();
};

// Takes its sizes from kBufferSizes, not from gEntries, because it runs before the entries are
// filled: DeclareParameterBuffers fetches the blocks as its first step.
DefaultBlocks::DefaultBlocks() {
    // The trailing parentheses zero the array, so a word that no initializer sets reads as 0.
    // Sizes count 32-bit words: buffer 0 gets 180 of them, 720 bytes. A size of 0 is skipped and
    // its pointer stays null.
    for (uint32_t id = 0; id < kK7EffectParameterBufferCount; ++id)
        if (kBufferSizes[id]) mpBlocks[id] = new uint32_t[kBufferSizes[id]]();
    // The blocks with contents of their own: the view defaults and the shadow pass's.
    InitDefaultBufferCamera(reinterpret_cast<float*>(mpBlocks[0]));
    // The block has room for 120 words, seen here as floats. If the scene block grows, its
    // kBufferSizes entry has to grow with it, or the writes run past the array.
    InitDefaultBufferScene(reinterpret_cast<float*>(mpBlocks[1]));
    // Index 9 is BufferShadow, with 160 words. Like 0 and 1 above it is a literal id and has to
    // follow if the ids ever move.
    InitDefaultBufferShadow(reinterpret_cast<float*>(mpBlocks[9]));
}

// Runs at program exit, since the sole instance is a static inside Blocks(). The mpDefaultBlock
// pointers in gEntries are not cleared here, so destructors of other statics that run later must
// not read default blocks.
DefaultBlocks::~DefaultBlocks() {
    // Taking each pointer by reference lets the reset to null reach the array itself and not a
    // copy.
    for (uint32_t*& b : mpBlocks) {
        // The null pointers of ids 28 and 29 need no test, as delete[] ignores null. The array
        // form has to match the new[] in the constructor.
        delete[] b;
        b = nullptr;
    }
}

// Going through a function builds the blocks at first use, whichever of DeclareParameterBuffers
// and GetDefaultBlock comes first, and so keeps them independent of the order in which globals of
// different source files are initialized.
const DefaultBlocks& Blocks() {
    // C++ runs the constructor of a local static once even when several threads arrive together;
    // the others wait until it has finished.
    static const DefaultBlocks sBlocks;
    return sBlocks;
}

// The callback handed to the DX11 context at the end of DeclareParameterBuffers. It goes through
// GetEntry, so an id out of range is answered from kNoEntry and does not read past the table.
uint32_t AnisotropyOf(uint32_t parameter) {
    // Keeping two bits limits the answer to 0 to 3: textures give their 0 or 1 unchanged, while
    // parameter buffers and buffer resources, stored as 0xFFFFFFFF, give 3.
    return K7EffectParameterTable::GetEntry(parameter).mAnisotropy & 3u;
}

}  // namespace

// Must run before the lookups, since GetEntry, GetValueType, GetMember and the name searches read
// the arrays filled here. The entries take two passes: the first derives kind, size and a
// provisional default from the id alone, the second writes the exceptions from kDefaultIndices. A
// second call ends with the same values and reuses the same blocks, but a reader in between could
// see default indices reset to 0.
void DeclareParameterBuffers() {
    // Fetched before the loop because the entries of ids below 30 copy their block pointers from
    // it.
    const DefaultBlocks& blocks = Blocks();
    for (uint32_t i = 0; i < kK7EffectValueTypeCount; ++i)
        gValueTypes[i] = kValueTypes[i];
    // The rows are copied but the name strings are not: both arrays point at the same literals,
    // which last as long as the program.
    for (uint32_t i = 0; i < kK7EffectParameterMemberCount; ++i)
        gMembers[i] = kMembers[i];
    for (uint32_t id = 0; id < kK7EffectParameterCount; ++id) {
        K7EffectParameterDesc& d = gEntries[id];
        d.mpName = kNames[id];
        // Stored so that FindParameterByShaderName can turn down most entries without reading
        // their characters. BufferCamera and BufferObject both have 12, so those two still need
        // the full comparison.
        d.mNameLength = uint32_t(std::strlen(kNames[id]));
        // 0 stands for no default. Setting it for each id first means that the assignments further
        // down need to name just the exceptions.
        d.mDefaultIndex = 0;
        // The kind follows from the id's range alone. The two bounds split the 150 ids into 30
        // parameter buffers, 31 buffer resources and 89 textures, and kBufferSizes has to cover
        // the first range in full because it is indexed by id here.
        if (id < kK7EffectFirstBufferResource) {
            d.mKind = eEffectParameter_Buffer;
            // All ones, unlike the 0 or 1 of a texture; AnisotropyOf reduces it to 3.
            d.mAnisotropy = 0xFFFFFFFFu;
            // Words, not bytes, and not rounded: BufferCamera says 180, and it is
            // ComputeParameterBufferLayout and AllocateParameterBlock that round this up to 192.
            d.mSize = kBufferSizes[id];
            // Borrowed from Blocks(), so it must not be freed through the entry. Null for ids 28
            // and 29, whose size is 0.
            d.mpDefaultBlock = blocks.mpBlocks[id];
        } else if (id < kK7EffectFirstTexture) {
            d.mKind = eEffectParameter_BufferResource;
            d.mAnisotropy = 0xFFFFFFFFu;
            // A buffer resource has no parameter block and so no words to lay out; its buffer is
            // bound through the slot of a group's entry.
            d.mSize = 0;
        } else {
            d.mKind = eEffectParameter_Texture;
            // Id 61 gets 1 and id 62 gets 0. This value passes through the two-bit mask of
            // AnisotropyOf unchanged.
            d.mAnisotropy = HasAnisotropy(id) ? 1 : 0;
            d.mSize = 0;
            // 2 is the black texture in the numbering of kDefaultIndices. It goes to ids 115 to
            // 130 and 137 to 148; the ids between them, 131 to 136, keep 0.
            if (HasBlackDefault(id)) d.mDefaultIndex = 2;
        }
    }
    // Has to follow the loop above, which resets mDefaultIndex for each id: run earlier, the 3
    // meant for id 110 would be wiped back to 0.
    for (const DefaultIndex& e : kDefaultIndices)
        gEntries[e.mId].mDefaultIndex = e.mIndex;
    // Registered last, so that a query made right after it finds filled entries.
    GFXPlatformContext_DX11::SetParameterAnisotropyQuery(&AnisotropyOf);
}

namespace K7EffectParameterTable {

// Always gives a usable reference. The id is unsigned, so the -1 that FindParameterByShaderName
// returns for an unknown name turns into 4294967295 when passed on and ends at kNoEntry as well.
// Callers that must tell an unknown id from a real one have to check the id themselves.
const K7EffectParameterDesc& GetEntry(uint32_t id) {
    return id < kK7EffectParameterCount ? gEntries[id] : kNoEntry;
}

// Takes the value-type number from a member row. A number past the table gives a row of zeros.
const K7EffectValueType& GetValueType(uint32_t index) {
    // Its second number is 0, so a size worked out from it comes to 0 words.
    static const K7EffectValueType kNone{0, 0, 0};
    return index < kK7EffectValueTypeCount ? gValueTypes[index] : kNone;
}

// The index is a row number as returned by FindMember or FindMemberByIdentifier, not a word
// offset. Their -1 converts to a large unsigned number and leads to the fallback row.
const K7EffectParameterMember& GetMember(uint32_t index) {
    // The fallback's buffer number is 0, which is also the id of BufferCamera, so a missing member
    // has to be recognized by its index and not by this field.
    static const K7EffectParameterMember kNone{"", 0, 0, 0, 0, 0};
    return index < kK7EffectParameterMemberCount ? gMembers[index] : kNone;
}

// Skips a leading "samp_" and leaves out the part from the last dot on, without copying: the
// result points into the caller's string and lives no longer than that. The cut end is told by
// `length` alone, so string functions run on the result still see the suffix. For
// "samp_Sampler_sStencil.t" the result reads "Sampler_sStencil.t" and the length is 16.
const char* GetShaderBaseName(const char* name, uint32_t* length) {
    if (!name) {
        // `length` is optional on both paths. With a null name it becomes 0, so a caller can go on
        // to compare lengths without a test of its own.
        if (length) *length = 0;
        return "";
    }
    // The prefix is matched by case and removed once; a second "samp_" right after it would stay
    // part of the name.
    if (!std::strncmp(name, "samp_", 5)) name += 5;
    // The last dot counts: "a.b.c" gives length 3, for "a.b". The search starts after the prefix
    // was skipped, so the distance to the dot is already measured from the returned pointer.
    const char* dot = std::strrchr(name, '.');
    if (length) *length = uint32_t(dot ? dot - name : std::strlen(name));
    return name;
}

// Returns the id, or -1 when no entry has the name. Each call scans up to 150 entries, so a result
// needed often is worth keeping.
int32_t FindParameterByShaderName(const char* name) {
    uint32_t length = 0;
    // A null name comes back with length 0. No name in kNames is that short, so the search runs
    // through and ends in -1.
    const char* base = GetShaderBaseName(name, &length);
    for (uint32_t id = 0; id < kK7EffectParameterCount; ++id) {
        const K7EffectParameterDesc& d = gEntries[id];
        // Equal lengths are required before memcmp for two reasons: the comparison then stays
        // inside both strings, and the start of a longer name cannot pass for the whole of it.
        // "Sampler_sLightMap" has 17 characters and "Sampler_sLightMapFlat" 21. The base name is
        // not terminated at its length, which rules out strcmp. The test of mpName skips entries
        // that were not declared yet.
        if (d.mpName && d.mNameLength == length && !std::memcmp(d.mpName, base, length)) return int32_t(id);
    }
    return -1;
}

// Compares whole strings, trailing spaces included. Two names of buffer 22, sMeshColor0DstOffset
// and sMeshColor1DstOffset, are stored with a space at the end, so this function finds them just
// when the argument has that space too; FindMemberByIdentifier takes them without it.
int32_t FindMember(const char* name) {
    if (!name) return -1;
    // The first hit wins. sLightEnvPositionData is declared by buffers 16, 17 and 18, and the row
    // of 16 is the one returned; the other two can be reached by their index through GetMember.
    for (uint32_t i = 0; i < kK7EffectParameterMemberCount; ++i)
        if (gMembers[i].mpName && !std::strcmp(gMembers[i].mpName, name)) return int32_t(i);
    return -1;
}

// The length of the member's name without trailing spaces, which cannot be part of a shader
// identifier: the stored "sMeshColor0DstOffset " has 21 characters and yields 20. Spaces elsewhere
// in a name are left alone, and a null name yields 0.
uint32_t GetMemberIdentifierLength(const K7EffectParameterMember& member) {
    uint32_t length = member.mpName ? uint32_t(std::strlen(member.mpName)) : 0;
    // Testing the length first keeps length - 1 from wrapping around, and lets a name made of
    // nothing but spaces end at 0.
    while (length > 0 && member.mpName[length - 1] == ' ')
        --length;
    return length;
}

// Follows the first-match rule of FindMember but trims the table's names. The argument is taken as
// it is: "sMeshColor0DstOffset" with a trailing space has 21 characters against the trimmed 20 and
// gives -1.
int32_t FindMemberByIdentifier(const char* identifier) {
    if (!identifier) return -1;
    const size_t length = std::strlen(identifier);
    for (uint32_t i = 0; i < kK7EffectParameterMemberCount; ++i) {
        const K7EffectParameterMember& m = gMembers[i];
        // The trimmed name has no terminator at its end, since the stored space follows it, so the
        // lengths are compared first and then that many bytes.
        if (m.mpName && GetMemberIdentifierLength(m) == length && !std::memcmp(m.mpName, identifier, length))
            return int32_t(i);
    }
    return -1;
}

// Tests id by id instead of counting the bits of the mask's words, so a bit past id 149 would not
// be counted.
uint32_t CountParameters(const K7EffectParameterMask& mask) {
    uint32_t n = 0;
    for (uint32_t id = 0; id < kK7EffectParameterCount; ++id)
        if (mask.Test(id)) ++n;
    return n;
}

// Joins the names of the mask's ids in ascending order: ids 3 and 61 give "BufferObject,
// Sampler_sDiffuseMap". The names come from gEntries, so DeclareParameterBuffers has to have run.
String DescribeParameters(const K7EffectParameterMask& mask) {
    String text;
    // An empty mask returns here; the loop below would add nothing for it either.
    if (CountParameters(mask) == 0) return text;
    for (uint32_t id = 0; id < kK7EffectParameterCount; ++id) {
        if (!mask.Test(id) || !gEntries[id].mpName) continue;
        // The separator depends on the text so far and not on the id, so ids that were skipped
        // before the first name leave no leading comma.
        if (!text.empty()) text += ", ";
        text += gEntries[id].mpName;
    }
    return text;
}

// Asks Blocks() and not gEntries, so it works before DeclareParameterBuffers and builds the blocks
// if nobody has yet. The block is shared by all callers and read-only to them; its length in words
// is the mSize of the same id's entry.
const uint32_t* GetDefaultBlock(uint32_t id) {
    // Null comes about in two ways, and callers have to expect both: ids from 30 on have no block,
    // and neither do the parameter buffers 28 and 29, whose size is 0.
    return id < kK7EffectParameterBufferCount ? Blocks().mpBlocks[id] : nullptr;
}

}  // namespace K7EffectParameterTable
