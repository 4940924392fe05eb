// Light and shadow constant-block fillers: the per-object forward lights
// (BufferLights), the ambient harmonics (BufferLightAmbient), the
// environment key light and fog (BufferLightEnv), the cinematic rig
// (BufferLightCin), the light grid's environment-light arrays (the High and
// Medium arrays packed into 96 bytes per light, and the Low block) and the
// shadow pass block (BufferShadow) with its start-up default.
//
// The light records are the fields the lighting code hands over from its
// light instances and light selection; the fillers allocate nothing and
// write only the block or array slot they are given.
#pragma once

#include <cstdint>

#include "gameengine/core/math/color.h"
#include "gameengine/core/math/matrix4.h"
#include "gameengine/core/math/sh9color.h"
#include "gameengine/core/math/vector.h"

// What the fillers read of one light.
struct LightInstanceParams {
    int32_t mKind = 0;       // directional kinds 0, 3, 9 (environment lights: their own type)
    Vector3 mPosition;       // world; directional kinds: the node position minus 1000 x forward
    Vector3 mDirection{0.0f, 0.0f, 1.0f};  // forward, world space, unit
    Color mColor{1.0f, 1.0f, 1.0f, 1.0f};
    float mIntensity = 1.0f;
    float mIntensityScale = 1.0f;
    float mDiffuseIntensity = 1.0f;
    float mSpecularIntensity = 0.0f;
    float mRimIntensity = 0.0f;
    float mWrap = 0.0f;
    float mRimWrap = 0.0f;
    float mRimOcclusion = 0.0f;
    float mAmbientOcclusionWord = 0.0f;
    float mToonOpacityWord = 0.0f;
    float mInnerDistance = 0.0f;
    float mOuterDistance = 0.0f;
    Color mCellColors[4];
    int32_t mCellBlendMode = 0;
    float mCellLayerWeight = 0.0f;
    float mBlendMaskWord = 0.0f;
    float mNPRSpecular = 0.0f;
    bool mbLightGroupFlag = false;  // counts only for objects of its group
    bool mbInObjectGroup = true;    // the selection's answer for this object
    bool mbRimPriority = false;
    bool mbEnabled = true;
    bool mbCastsShadows = false;
    float mShadowTerms[2] = {0.0f, 0.0f};
    float mShadowIntensity = 0.0f;
    float mShadowSoftness = 0.0f;
    int32_t mShadowMode = 0;
    float mOpacity = 1.0f;
    float mModulatedIntensity = 0.0f;
    // Environment lights.
    float mRange = 1.0f;
    float mPositionValue = 0.0f;  // the second half of the position's fourth word
    float mConeTerms[2] = {1.0f, 1.0f};  // outer, inner
    float mAttenuationTerm = 0.0f;
    float mRemainingTerms[2] = {0.0f, 0.0f};
    float mSpecularTerm = 0.0f;
};

// The LightWrapTunable switch: whether key lights of kind 2 and shadowed
// cinematic lights keep their wrap. A render tunable (on by default) that
// follows its preference key; the setter is for tests.
// Test double's entry: the tunable follows its preference key; tests set it.
void SetLightWrapTunable(bool on);
// Test double's entry: the fillers read the tunable itself; tests read it.
bool GetLightWrapTunable();

// ---- BufferLights ------------------------------------------------------------------

struct PrimaryLightRef {
    const LightInstanceParams* mpLight = nullptr;
    float mWeight = 1.0f;
    bool mbSkip = false;
};
struct SecondaryLightRef {
    const LightInstanceParams* mpLight = nullptr;
    bool mbSkip = false;
};
// A light group's ambient: four coefficient vectors with intensity,
// saturation and tint.
struct LightGroupAmbient {
    Vector4 mCoefficients[4];
    float mIntensity = 1.0f;
    float mSaturation = 1.0f;
    Vector3 mTint{1.0f, 1.0f, 1.0f};
};
struct ObjectLightsDesc {
    PrimaryLightRef mPrimary[4];
    const SecondaryLightRef* mpSecondaryPoint = nullptr;
    uint32_t mSecondaryPointCount = 0;
    const SecondaryLightRef* mpSecondaryDirectional = nullptr;
    uint32_t mSecondaryDirectionalCount = 0;
    const LightInstanceParams* mpShadowLight = nullptr;
    const LightInstanceParams* mpLightmapSpecularLight = nullptr;
    const LightInstanceParams* mpAmbientLight = nullptr;
    const LightGroupAmbient* mpGroupAmbient = nullptr;
    Vector3 mBoundsCentre;
    float mBoundsRadius = 0.0f;
};

enum : uint32_t { eLightsFlag_Rim = 1 };

// Clears the 240-word block first. `flags` gets eLightsFlag_Rim when a
// primary light has rim light.
// Specified with no engine user named.
void FillBufferLightsParameters(float* block, uint32_t& flags, const ObjectLightsDesc& desc, const Matrix4& world);
// The ambient term the lights' attenuation gives at x (0 beyond the outer distance).
// Specified with no engine user named.
float LightAttenuation(const LightInstanceParams& light, float x);

// ---- BufferLightAmbient ------------------------------------------------------------

// Rows (c0.x, c3.x, c1.x, c2.x) per channel, diffuse then specular.
void FillBufferLightAmbientParameters(float* block, const Vector4 diffuse[4], const Vector4 specular[4]);

// ---- BufferLightEnv -------------------------------------------------------------------

struct KeyLightFogDesc {
    uint32_t mEnvLightCount = 0;
    float mEnlightenIntensity = 0.0f;
    uint32_t mKeyPresence = 0;  // three bits; complete when all are set
    LightInstanceParams mKey;
    int32_t mLevel = 0;         // the description's level word
    // Shadow data: 0 none, 1 a single matrix, 2 cascades.
    int32_t mShadowData = 0;
    uint32_t mCascadeCount = 0;  // up to 4
    Matrix4 mShadowMatrices[4];
    float mCascadeMaxDistance = 0.0f;
    float mCascadeFarDistance = 0.0f;
    float mCameraFar = 100.0f;
    bool mbFog = false;
    Color mFogColor;
    float mFogStartDistance = 0.0f;
    float mFogOpacity = 0.0f;
    float mFogHeightFalloff = 0.0f;
    float mFogHeight = 0.0f;
    float mCameraHeight = 0.0f;
    float mFogDensity = 0.0f;
};
void FillBufferLightEnvParameters(float* block, const KeyLightFogDesc& desc);

// ---- BufferLightCin -------------------------------------------------------------------

struct CinematicLightRigDesc {
    LightInstanceParams mLights[3];
    float mIntensities[2] = {1.0f, 1.0f};  // the multiplier x, the light-environment intensity
    uint32_t mFlags = 0;                   // bits 16, 17, 18: override for modes 0, 1, other
    int32_t mMode = 0;
    float mEnlightenIntensity = 0.0f;
    float mEnlightenSaturation = 0.0f;
};
// `ambientBlocks` (BufferLightAmbient blocks, up to 20) or null.
void FillBufferLightCinParameters(float* block, float* const* ambientBlocks, uint32_t ambientCount,
                                  const CinematicLightRigDesc& rig);
// The block's last word, which the filler leaves and no member of the
// parameter table names: the mesh writes there the slot its rig took in the
// frame's rig table (1 to 31; 0 for none), and the mesh programs read it as
// `sLightCinShadowSlot` (the shader package builder declares it).
constexpr uint32_t kLightCinShadowSlotWord = 39;
inline constexpr const char* kLightCinShadowSlotName = "sLightCinShadowSlot";

// ---- the light grid's arrays -------------------------------------------------------------

// A light's shadow record: its atlas layer and three packed values.
struct EnvLightShadowRecord {
    uint8_t mLayer = 255;
    uint32_t mBits[3] = {0, 0, 1};
};
struct EnvLightShadowInput {
    const EnvLightShadowRecord* mpRecord = nullptr;
    const Matrix4* mpMatrices = nullptr;  // spot: one; others: the four faces
    // The map's part of its texture (offset x, y, then scale x, y): an atlas
    // record's block or the precomputed map's viewport.
    Vector4 mViewport;
    uint8_t mTile = 0;
    int32_t mShadowIndex = -1;
    // The shadow cameras' near and far clip; 0 and 0 when not known.
    float mNearClip = 0.0f;
    float mFarClip = 0.0f;
};

// The High and Medium arrays (BufferLightEnvData_High or _Medium, as words).
// A shadowed light (a record or a shadow index) also gets the viewport
// halves and, when the cameras' clips are given, their near and far clip as
// floats in the direction entry's last two words (free for every light
// type), from which a receiver rebuilds the map's depth of its own distance:
// the matrix's halves are too coarse for the projected depth near 1.
void PackEnvLightData(uint32_t* arrays, uint32_t slot, int32_t level, const LightInstanceParams& light,
                      const EnvLightShadowInput& shadow, float intensity);
// Slot 0 to 3 of the Low block.
// Specified with no engine user named.
void FillEnvLightDataLow(float* block, uint32_t slot, const LightInstanceParams& light, float intensity,
                         int32_t shadowLayer);
// x, y and z of (d + 1) / 2 clamped to 0..1, times 1023, in bits 0-9, 10-19, 20-29.
uint32_t PackDirection101010(const Vector3& direction);

// ---- BufferShadow ------------------------------------------------------------------------

struct ShadowViewDesc {
    bool mbDirectional = true;
    Vector3 mPosition, mDirection;
    Matrix4 mView, mProjection;
    float mFarPlane = 100.0f;
    Matrix4 mShadowMatrices[4];
    Vector4 mViewport;
    Vector4 mTextureMatrix0;
    float mTextureMatrix1[2] = {0.0f, 0.0f};
    Vector3 mSceneMin, mSceneMax, mGridCellSize;
    Color mLightColor, mGutterColor;
    float mLightIntensity = 0.0f, mSoftness = 0.0f, mCascadeSplitLambda = 0.0f;
    float mMinDepth = 0.0f, mMaxDepth = 0.0f, mDistanceFalloff = 0.0f;
    float mCosOuterAngle = 0.0f, mInvDeltaCosConeAngle = 0.0f;
    uint32_t mArrayIndex = 0, mGoboIndex = 0, mLightGroupMask = 0;
    float mFilterRadius = 0.0f;
    uint32_t mCascadeCount = 1;
    float mRadius = 0.0f;
    float mStart = 0.0f, mEnd = 1.0f;
    float mMomentBias = 0.0f;
    float mResolution = 0.0f, mResolution1 = 0.0f;
    uint32_t mTileIndex = 0;
};
void FillBufferShadowViewParameters(float* block, const ShadowViewDesc& desc);
void InitDefaultBufferShadow(float* block);
