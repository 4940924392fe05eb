// Constant-block fillers of the materials and effects area: the blocks of a
// whole view (BufferCamera, BufferScene, BufferPost, BufferBrush,
// BufferGaussian and the start-up defaults of the first two) and of one drawn
// object or batch (BufferObject, BufferInstance, BufferSimple, the bone rows,
// BufferParticle, the particles' BufferLights, BufferMaterial_Tool).
//
// Each filler writes the word offsets of the parameter table (the contract
// with the engine's shaders) into memory the frame already owns and
// allocates nothing. Words a filler does not name keep what the block held.
// Matrices are Matrix4 rows; a "3x4 transposed" matrix is three rows holding
// columns 0, 1 and 2 of the matrix.
#pragma once

#include <cstdint>

#include "gameengine/core/math/color.h"
#include "gameengine/core/math/matrix4.h"
#include "gameengine/core/math/vector.h"

class Camera;
class K7Texture;

// ---- view blocks ---------------------------------------------------------------

// The render settings the camera block reads, captured once per view
// (ReadRenderSettings) so that the filler itself is a pure function.
struct ViewBlockSettings {
    float mDecalVisibleDistance = 0.0f;  // RenderConfig::GetDecalVisibleDistance(-2)
    float mBufferExposureScale = 1.0f;   // RenderConfig::GetHDRColorBufferScale
    int32_t mGameWidth = 0;              // RenderDevice::GetScaledGameViewportSize
    int32_t mGameHeight = 0;
    int32_t mAOResolution = 0;    // 0 full, 1 half, 2 quarter
    int32_t mAntialiasType = 0;   // RenderConfig::GetEffectiveAntialiasType
    float mFrameTime = 0.0f;      // the last engine frame, seconds

    static ViewBlockSettings ReadRenderSettings();
};

struct CameraRenderDesc {
    int32_t mViewport[4] = {0, 0, 0, 0};  // x, y, width, height in target pixels
    Matrix4 mView, mPrevView, mProjection, mPrevProjection;
    Vector3 mPosition;
    uint32_t mClipPlaneCount = 0;  // 0 to 4
    Vector4 mClipPlanes[4];
    float mJitter[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // x, y in pixels, two words as they are
    float mNear = 0.1f, mFar = 100.0f;
    float mHFOV = 1.0f, mVFOV = 1.0f;  // radians
    float mAspect = 1.0f;
    float mExposure = 0.0f;  // EV
    int32_t mTargetWidth = 0, mTargetHeight = 0;
    uint32_t mTargetSampleCount = 1;
    uint8_t mbPostEnabled = 0;
    uint8_t mbInvertedDepth = 0;
    ViewBlockSettings mSettings;
};

// The previous frame's matrices a scene recorded for a view.
struct CameraRenderHistory {
    Matrix4 mPrevView;
    Matrix4 mPrevProjection;
};

struct SceneRenderDesc {
    Color mFogColor, mColorPlaneColor;
    Vector3 mShadowColor;
    Vector3 mShadowMomentDepthBias;  // thousandths
    float mLightBleedReduction = 0.0f;
    float mShadowTraceDistance = 0.0f;
    uint32_t mShadowAtlasResolution = 1;
    uint32_t mCascadeCount = 1;
    float mFogStart = 0.0f, mFogEnd = 1.0f;
    uint8_t mbHDR = 0;
    float mNPRLineFalloff = 0.0f, mNPRLineBias = 0.0f, mNPRLineAlphaFalloff = 0.0f, mNPRLineAlphaBias = 0.0f;
    float mLevelWhite = 1.0f, mLevelBlack = 0.0f, mLevelGamma = 1.0f;
    float mGraphicBlackAlpha = 0.0f, mGraphicBlackThreshold = 0.0f, mGraphicBlackSoftness = 0.0f;
    float mGraphicBlackNear = 0.0f, mGraphicBlackFar = 0.0f;
    Vector3 mWindDirection;
    float mWindSpeed = 0.0f, mWindIdleStrength = 0.0f, mWindIdleSpatialFrequency = 0.0f;
    float mWindGustSpeed = 0.0f, mWindGustStrength = 0.0f, mWindGustSpatialFrequency = 0.0f;
    float mWindGustIdleStrengthMultiplier = 0.0f, mWindGustSeparationExponent = 0.0f;
    float mTAAWeight = 0.0f;
    float mNoiseScale = 1.0f;
    float mMaterialTime = 0.0f, mMaterialPrevTime = 0.0f;
    float mPaperWhiteNits = 100.0f;
    int32_t mAntialiasType = 0;  // RenderConfig::GetEffectiveAntialiasType
};

// One tone-mapping curve as the filmic curve helpers evaluate it.
struct FilmicCurveValues {
    Vector4 mToe;
    Vector4 mShoulder;
    float mCutoff = 0.0f;
    float mBlackPoint = 0.0f;
    float mWhitePoint = 1.0f;
};

// The settings FillBufferPostParameters turns into the post-effect constant
// block, made on the stack by the bokeh, glow, shadow and frame-pass code
// before they fill them.
struct PostEffectSettings {
    // Writes the default state below.
    PostEffectSettings();

    float mLevelWhite = 1.0f, mLevelBlack = 0.0f, mLevelIntensity = 1.0f;
    float mTonemapIntensity = 1.0f;
    FilmicCurveValues mCurve, mFarCurve;
    FilmicCurveValues mRGBCurves[3], mRGBFarCurves[3];
    float mBloomThreshold = 0.0f, mBloomIntensity = 0.0f;
    float mDOFNear = 0.0f, mDOFNearOffset = 0.0f, mDOFFar = 0.0f, mDOFFarOffset = 0.0f;
    float mDOFNearRamp = 1.0f, mDOFFarRamp = 1.0f;
    // Words 48 to 63 (sDepthOfFieldNearMax .. sDofFarScale) as the view code
    // lays them out; the resolution fraction is its u32 word.
    uint32_t mDOFWords[16] = {};
    float mFarPlane = 100.0f;
    uint8_t mbRampScaling = 0;
    float mRampScale = 1.0f;
    Color mVignetteTint;
    float mVignetteStart = 0.0f, mVignetteEnd = 0.0f, mVignetteFalloff = 0.0f;
    Color mRadialBlurTint;
    float mRadialBlurInner = 0.0f, mRadialBlurOuter = 1.0f, mRadialBlurIntensity = 0.0f, mRadialBlurScale = 0.0f;
    float mMotionBlurIntensity = 0.0f;
    // Words 161 to 182 (sDofFarResolutionFraction .. sBokehAberrationOffsetsY):
    // the far depth-of-field terms, sZNearClip and the bokeh members.
    uint32_t mFarWords[22] = {};
    // With autofocus, the depth span the camera sees (the block itself has
    // no word for it).
    float mAutoFocusNear = 0.0f, mAutoFocusFar = 0.0f;
    Color mLineColor;
    float mLineThickness = 0.0f, mLineDepthFadeNear = 0.0f, mLineDepthFadeFar = 0.0f;
    float mLineDepthMagnitude = 0.0f, mLineDepthExponent = 0.0f;
    Vector3 mLineLightDirection;
    float mLineLightMagnitude = 0.0f, mLineLightExponent = 0.0f;
    uint32_t mLineDebug = 0;
    int32_t mTargetWidth = 1, mTargetHeight = 1;
    int32_t mGameHeight = 1080;  // the game viewport's height
    float mFrameTime = 1.0f / 60.0f;
};

struct BrushRenderDesc {
    float mOutlineSize = 0.0f, mOutlineThreshold = 0.0f, mOutlineColorThreshold = 0.0f;
    float mOutlineFalloff = 0.0f, mOutlineScale = 0.0f;
    float mNearScale = 0.0f, mNearDetail = 0.0f, mFarScale = 0.0f, mFarDetail = 0.0f;
    float mFarMaxScale = 0.0f, mFarScaleBoost = 0.0f;
    float mBrushFar = 0.0f, mRampDistance = 1.0f;
    float mFarPlane = 100.0f;
    uint8_t mbRampScaling = 0;
    float mRampScale = 1.0f;
    float mHFOV = 1.0f, mVFOV = 1.0f;
    int32_t mTargetWidth = 1, mTargetHeight = 1;
};

// The camera part of the description; the previous matrices come from the
// history when given. Answers the camera's inverted-depth flag.
uint8_t BuildCameraRenderDesc(CameraRenderDesc& desc, const CameraRenderHistory* history, Camera& camera,
                              bool flip);

void FillBufferCameraParameters(float* block, const CameraRenderDesc& desc);
void FillBufferSceneParameters(float* block, const SceneRenderDesc& desc);
void FillBufferPostParameters(float* block, const PostEffectSettings& desc);
void FillBufferBrushParameters(float* block, const BrushRenderDesc& desc);
// Word k = exp(-k^2 / 2v) / sqrt(2 pi v) for the variance v.
// Specified with no engine user named.
void FillBufferGaussianParameters(float* block, float variance);
void InitDefaultBufferCamera(float* block);
void InitDefaultBufferScene(float* block);

// The generator behind the scene block's noise indices: xorshift128 from the
// standard seed, each step taken under a lock so that fillers on render
// jobs never share or lose a step. Serial calls see the plain sequence.
class SceneNoiseGenerator {
public:
    static uint32_t Next();
    // Test double's entry: the engine never calls this; tests restart the sequence.
    static void Reset();
};

// Matrix `index` (0 to 3) of the four tetrahedral shadow face matrices;
// identity until the shadow view code sets them.
const Matrix4* GetTetrahedralShadowMatrix(uint32_t index);
void SetTetrahedralFaceMatrix(uint32_t face, const Matrix4& matrix);

// ---- object blocks -------------------------------------------------------------

struct RenderObjectParams {
    RenderObjectParams();

    Matrix4 mPrevWorld;
    float mReflectionMatrix[3][3];
    Vector3 mReflectionColor;
    float mReflectionIntensity;
    uint32_t mReflectionTextureSize;
    float mReflectionMultiplier;
    float mReflectionIntensityShadow;
    Vector3 mObjectScale;
    Vector3 mDiffuseColor;
    float mAlpha;
    float mRimBumpDepth;
    float mBrushScale;
    float mBrushNearDetailBias;
    float mBrushFarDetailBias;
    uint8_t mbBrushOffset;
    uint8_t mbBrushPerVertex;
    Vector3 mBoundsMin, mBoundsMax, mPrevBoundsMin, mPrevBoundsMax;
    float mMaterialTime, mMaterialPrevTime;
    float mReceiveShadowsIntensity;
    float mEnlightenUVTransform[4];
    uint32_t mStencilRef, mStencilMask;
};

// The scene's reflection settings (the environment texture with its switch,
// colour and intensities) as the object reflection reads them.
struct SceneReflectionDesc {
    K7Texture* mpEnvironmentTexture = nullptr;
    bool mbReflectionEnabled = false;
    Vector3 mReflectionColor;
    float mReflectionIntensity = 0.0f;
    float mReflectionIntensityShadow = 0.0f;
};

// The scene's reflection settings: its reflection texture (loaded here when
// it is not), switch, tint and intensities.
SceneReflectionDesc ReadSceneReflection(const struct SceneSettings& settings);

// A reflection probe: its four matrix rows and its texture, if any.
struct ReflectionProbeDesc {
    float mMatrix[4][3] = {};
    K7Texture* mpTexture = nullptr;
};

// Binding kind 4 with a texture; kind 0 while unset.
struct ReflectionTextureBinding {
    uint32_t mKind = 0;
    K7Texture* mpTexture = nullptr;
};

struct BatchInstanceDesc {
    Vector4 mLightmapTransform;
    Vector4 mTexCoordTransforms[4];
    Vector3 mPositionScale;
    float mShadowDepthBias = 0.0f;
    Vector3 mPositionOffset;
    float mLightmapIntensity = 0.0f;
    Vector3 mPositionWScale;
    uint32_t mLightmapPageIndex = 0;
};

struct SimpleDrawDesc {
    Vector4 mTextureMatrix0;
    Color mColor;
    Vector4 mClipPlane;
    float mTextureMatrix1[2] = {0.0f, 0.0f};
    Vector3 mBoundsMin, mBoundsMax;
    uint32_t mCopyOffset[2] = {0, 0}, mCopySize[2] = {0, 0};
    float mVisibilityThreshold = 0.0f;
    uint32_t mIndex = 0;
    uint32_t mConeSegments = 0;
    float mConeAngle = 0.0f;
    uint32_t mPrimitiveWord = 0;
    float mDepthScale = 1.0f, mDepthOffset = 0.0f;
};

struct ParticleBlockDesc {
    int32_t mTextureSheet[2] = {0, 0};  // the sprite sheet's columns and rows, as integers
    float mPivot[2] = {0.0f, 0.0f};
    float mLinearDepthAlpha[2] = {0.0f, 0.0f};  // scale, bias
    float mAlphaRef = 0.0f;
};

void FillBufferObjectParameters(float* block, const Matrix4& world, const RenderObjectParams& params);
// Sets the description's reflection part from the scene and the probe; the
// feature flags get bit 1 and the binding the probe's texture when the probe
// has one. `frame` marks the texture used.
void FillObjectReflectionDescription(RenderObjectParams& params, uint32_t frame, ReflectionTextureBinding& binding,
                                     uint32_t& featureFlags, const SceneReflectionDesc& scene,
                                     const ReflectionProbeDesc* probe, float intensity, bool enabled);
void FillBufferInstanceParameters(float* block, const BatchInstanceDesc& desc);
void FillBufferSimpleParameters(float* block, const SimpleDrawDesc& desc);

namespace RenderUtility {
// A BufferSimple block of defaults with the colour and clip plane.
void InitDrawParams(float* block, const Color& color, const Vector4& clipPlane);
}  // namespace RenderUtility

// Three rows per listed bone: its skeleton matrix as 3x4 transposed. A
// negative index takes bone 0 when the skinning preference is on; an index
// that names no matrix (negative with the preference off, or at or past
// `matrixCount`) writes the identity rows.
void FillBoneMatrixRows(Vector4* rows, const Matrix4* matrices, uint32_t matrixCount, const int32_t* bones,
                        uint32_t count);
// The bone rows take a wide-vector path on processors that have one (on by
// default); tests turn it off to check the portable path on such processors.
// Test double's entry: the engine never calls this; tests check the portable path.
void SetBoneRowsWidePathAllowed(bool allowed);
// The skinning preference: whether a negative bone index takes bone 0. A
// bool of the preferences under this key (false when absent), followed from
// start-up on; the setter is for tests. The CPU skinning job reads the same key.
inline constexpr uint64_t kSkinningPreferenceKey = 0x9959EBBF12F297EDull;
// Test double's entry: the preference follows its key; tests set it.
void SetSkinningPreference(bool on);
// Test double's entry: the bone rows read the preference itself; tests read it.
bool GetSkinningPreference();

void FillBufferParticleParameters(float* block, const ParticleBlockDesc& desc);
// Clears a whole BufferLights block and writes the colour into sSHParam0.
// Specified with no engine user named.
void FillParticleLightsBlock(float* block, const Color& ambient);
// Specified with no engine user named.
void FillBufferMaterialToolParameters(float* block, const Color& color);
