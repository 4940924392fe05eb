// SceneSettings: the values a scene takes from its scene agent's keys
// (lighting, post effects, fog, wind, audio names, walk boxes, cut
// thresholds), the engine-wide scene-audio scales and reverb preset, and
// SceneProperties, which binds the keys to a scene and answers the derived
// render queries.
#pragma once

#include <cstdint>

#include "gameengine/core/math/color.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/core/handles/weakpointer.h"

class Agent;
class FunctionBase;
class MetaClassDescription;
class PhysicsWorld;
class Scene;

// The initial values are what a scene has before its keys first arrive.
// Handles whose types live above the scene area are kept untyped.
struct SceneSettings {
    SceneSettings() = default;
    SceneSettings(const SceneSettings&) = delete;
    SceneSettings& operator=(const SceneSettings&) = delete;
    // Lets go of the walk boxes' locks.
    ~SceneSettings();

    HandleBase mhWalkBoxes;
    HandleBase mhFootstepWalkBoxes;
    // Scene audio.
    Symbol mListenerName;
    Symbol mPlayerOriginName;
    WeakPtr<Agent> mListenerAgent;
    WeakPtr<Agent> mPlayerOriginAgent;
    HandleBase mhSnapshotSuite;
    HandleBase mhReverbDefinition;
    // After effects and lines.
    bool mbAfterEffectsEnabled = false;
    bool mbGenerateNPRLines = false;
    float mNPRLinesFalloff = 25.0f;
    float mNPRLinesBias = 12.5f;
    float mNPRLinesAlphaFalloff = 25.0f;
    float mNPRLinesAlphaBias = 12.0f;
    Color mGlowClearColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mGlowSigmaScale = 0.0f;
    bool mbFXAntiAliasing = false;
    float mFXTAAWeight = 0.1f;
    float mFXNoiseScale = 1.0f;
    bool mbFXColorEnabled = false;
    Color mFXColorTint{0.0f, 0.0f, 0.0f, 1.0f};
    float mFXColorOpacity = 0.0f;
    bool mbFXSharpShadowsEnabled = false;
    bool mbFXLevelsEnabled = false;
    float mFXLevelsBlackPoint = 0.0f;
    float mFXLevelsWhitePoint = 1.0f;
    float mFXLevelsIntensity = 1.0f;
    float mFXLevelsBlackPointHDR = 0.0f;
    float mFXLevelsWhitePointHDR = 1.0f;
    float mFXLevelsIntensityHDR = 1.0f;
    // Tone mapping: near and far curves, plain and per channel.
    int32_t mFXTonemapType = 0;
    bool mbFXTonemapEnabled = false;
    bool mbFXTonemapDOFEnabled = false;
    float mFXTonemapIntensity = 0.0f;
    float mFXTonemapWhitePoint = 1.0f;
    float mFXTonemapBlackPoint = 0.0f;
    float mFXTonemapFilmicPivot = 0.1f;
    float mFXTonemapFilmicShoulderIntensity = 0.0f;
    float mFXTonemapFilmicToeIntensity = 1.0f;
    bool mbFXTonemapFilmicSign = false;
    float mFXTonemapFarWhitePoint = 1.0f;
    float mFXTonemapFarBlackPoint = 0.0f;
    float mFXTonemapFarFilmicPivot = 0.1f;
    float mFXTonemapFarFilmicShoulderIntensity = 0.0f;
    float mFXTonemapFarFilmicToeIntensity = 1.0f;
    bool mbFXTonemapFarFilmicSign = false;
    bool mbFXTonemapRGBEnabled = false;
    bool mbFXTonemapRGBDOFEnabled = false;
    Vector3 mFXTonemapRGBBlackPoints{0.0f, 0.0f, 0.0f};
    Vector3 mFXTonemapRGBWhitePoints{1.0f, 1.0f, 1.0f};
    Vector3 mFXTonemapRGBPivots{0.1f, 0.1f, 0.1f};
    Vector3 mFXTonemapRGBShoulderIntensities{0.0f, 0.0f, 0.0f};
    Vector3 mFXTonemapRGBToeIntensities{0.0f, 0.0f, 0.0f};
    bool mbFXTonemapRGBSigns[3] = {false, true, false};
    Vector3 mFXTonemapRGBFarBlackPoints{0.0f, 0.0f, 0.0f};
    Vector3 mFXTonemapRGBFarWhitePoints{1.0f, 1.0f, 1.0f};
    Vector3 mFXTonemapRGBFarPivots{0.1f, 0.1f, 0.1f};
    Vector3 mFXTonemapRGBFarShoulderIntensities{0.0f, 0.0f, 0.0f};
    Vector3 mFXTonemapRGBFarToeIntensities{0.0f, 0.0f, 0.0f};
    bool mbFXTonemapRGBFarSigns[3] = {false, true, false};
    float mFXBloomThreshold = 0.0f;
    float mFXBloomIntensity = 0.0f;
    // Ambient occlusion and depth of field.
    bool mbFXAmbientOcclusionEnabled = false;
    float mFXAmbientOcclusionIntensity = 0.0f;
    float mFXAmbientOcclusionFalloff = 0.0f;
    float mFXAmbientOcclusionRadius = 0.0f;
    float mFXAmbientOcclusionLightmap = 0.0f;
    bool mbFXDOFEnabled = false;
    bool mbFXDOFFOVAdjustEnabled = false;
    bool mbFXDOFAutoFocusEnabled = false;
    float mFXDOFNear = 0.0f;
    float mFXDOFFar = 0.0f;
    float mFXDOFNearFalloff = 0.0f;
    float mFXDOFFarFalloff = 0.0f;
    float mFXDOFNearMax = 0.0f;
    float mFXDOFFarMax = 0.0f;
    float mFXDOFVignetteMax = 0.0f;
    float mFXForceLinearDepthOffset = 0.0f;
    float mFXDOFDebug = 0.0f;
    float mFXDOFCoverageBoost = 1.5f;
    bool mbFXVignetteTintEnabled = false;
    bool mbFXVignetteDOFEnabled = false;
    Color mFXVignetteTint{0.0f, 0.0f, 0.0f, 1.0f};
    float mFXVignetteFalloff = 0.0f;
    float mFXVignetteCenter = 0.0f;
    float mFXVignetteCorners = 0.0f;
    // Horizon-based ambient occlusion.
    bool mbHBAOEnabled = false;
    bool mbHBAODebug = false;
    float mHBAORadius = 2.0f;
    float mHBAOMaxRadiusPercent = 0.1f;
    float mHBAOHemisphereBias = 0.05f;
    float mHBAOIntensity = 1.5f;
    float mHBAOOcclusionScale = 0.0f;
    float mHBAOLuminanceScale = 0.0f;
    float mHBAOMaxDistance = 150.0f;
    float mHBAODistanceFalloff = 50.0f;
    float mHBAOBlurSharpness = 8.0f;
    // Screen-space lines.
    bool mbSSLinesEnabled = false;
    Color mSSLinesColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mSSLinesThickness = 1.0f;
    float mSSLinesDepthFadeNear = 0.0f;
    float mSSLinesDepthFadeFar = 15.0f;
    float mSSLinesDepthMagnitude = 5000.0f;
    float mSSLinesDepthExponent = 1.0f;
    Vector3 mSSLinesLightDirection{0.0f, -1.0f, -1.0f};
    float mSSLinesLightMagnitude = 1.0f;
    float mSSLinesLightExponent = 1.0f;
    int32_t mSSLinesDebug = 0;
    // Fog, HDR and graphic black.
    bool mbFogEnabled = false;
    Color mFogColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mFogAlpha = 1.0f;
    float mFogNearPlane = 0.0f;
    float mFogFarPlane = 0.0f;
    float mHDRPaperWhiteNits = 500.0f;
    float mGraphicBlackThreshold = 0.0f;
    float mGraphicBlackSoftness = 0.0f;
    float mGraphicBlackAlpha = 0.0f;
    float mGraphicBlackNear = 0.0f;
    float mGraphicBlackFar = 0.0f;
    // Wind.
    Vector3 mWindDirection{0.0f, 0.0f, 0.0f};
    float mWindSpeed = 0.0f;
    float mWindIdleStrength = 0.0f;
    float mWindIdleSpacialFrequency = 0.0f;
    float mWindGustSpeed = 0.0f;
    float mWindGustStrength = 0.0f;
    float mWindGustSpacialFrequency = 0.0f;
    float mWindGustIdleStrengthMultiplier = 0.0f;
    float mWindGustSeparationExponent = 0.0f;
    // Light environment.
    bool mbLightEnvReflectionEnabled = false;
    bool mbLightEnvBakeEnabled = false;
    HandleBase mhLightEnvReflectionTexture;
    float mLightEnvReflectionIntensity = 0.0f;
    Color mLightEnvReflectionTint{0.0f, 0.0f, 0.0f, 1.0f};
    bool mbLightEnvEnabled = false;
    HandleBase mhLightEnvProbeData;
    float mLightEnvIntensity = 0.0f;
    float mLightEnvSaturation = 0.0f;
    float mLightEnvReflectionIntensityShadow = 0.0f;
    Color mLightEnvTint{0.0f, 0.0f, 0.0f, 1.0f};
    Color mLightEnvBackgroundColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mLightEnvProbeResolutionXZ = 0.0f;
    float mLightEnvProbeResolutionY = 0.0f;
    float mLightEnvShadowMomentBias = 0.0f;
    float mLightEnvShadowDepthBias = 0.0f;
    float mLightEnvShadowPositionOffsetBias = 0.0f;
    float mLightEnvShadowLightBleedReduction = 0.0f;
    float mLightEnvShadowMinDistance = 0.0f;
    float mLightEnvShadowMaxDistance = 0.0f;
    float mLightEnvDynamicShadowMaxDistance = 0.0f;
    float mLightEnvShadowCascadeSplitBias = 0.0f;
    bool mbLightEnvShadowAutoDepthBounds = false;
    int32_t mLightEnvShadowMaxUpdates = -1;
    float mLightShadowTraceMaxDistance = 0.0f;
    Vector3 mLightStaticShadowBoundsMin{0.0f, 0.0f, 0.0f};
    Vector3 mLightStaticShadowBoundsMax{0.0f, 0.0f, 0.0f};
    HandleBase mhEnvLightShadowGoboTexture;
    // Brush.
    bool mbFXBrushDOFEnable = false;
    bool mbFXBrushOutlineEnable = false;
    bool mbFXBrushOutlineFilterEnable = false;
    float mFXBrushOutlineSize = 0.0f;
    float mFXBrushOutlineThreshold = 0.0f;
    float mFXBrushOutlineColorThreshold = 0.0f;
    float mFXBrushOutlineFalloff = 0.0f;
    float mFXBrushNearOutlineScale = 0.0f;
    HandleBase mhFXBrushNearTexture;
    HandleBase mhFXBrushFarTexture;
    float mFXBrushNearScale = 0.0f;
    float mFXBrushNearDetail = 0.0f;
    float mFXBrushFarScale = 0.0f;
    float mFXBrushFarDetail = 0.0f;
    float mFXBrushFarScaleBoost = 0.0f;
    float mFXBrushFarPlane = 0.0f;
    float mFXBrushFarPlaneFalloff = 0.0f;
    float mFXBrushFarPlaneMaxScale = 0.0f;
    // Frame buffer, specular, HDR light maps.
    bool mbFrameBufferScaleOverride = false;
    float mFrameBufferScaleFactor = 1.0f;
    bool mbSpecularMultiplierEnabled = false;
    float mSpecularColorMultiplier = 1.0f;
    float mSpecularIntensityMultiplier = 1.0f;
    float mSpecularExponentMultiplier = 1.0f;
    bool mbHDRLightmapsEnabled = false;
    float mHDRLightmapsIntensity = 1.0f;
    // Cut detection (world units, degrees) and the viewport scissor.
    float mCameraCutPositionThreshold = 0.0f;
    float mCameraCutRotationThreshold = 0.0f;
    float mViewportScissorLeft = 0.0f;
    float mViewportScissorTop = 0.0f;
    float mViewportScissorRight = 0.0f;
    float mViewportScissorBottom = 0.0f;

    // Written only by the active camera, never by a key.
    bool mbFXColorOverrideEnabled = false;
    Color mFXColorOverride{0.0f, 0.0f, 0.0f, 1.0f};
    float mFXColorOverrideOpacity = 0.0f;
};

// One set for the engine, shared by every scene: the last writer wins.
struct SceneAudioScales {
    float mMaster = 1.0f;
    float mVoice = 1.0f;
    float mSFX = 1.0f;
    float mMusic = 1.0f;
    float mAmbient = 1.0f;
    int32_t mReverbPreset = 0;
};

namespace SceneProperties {

// What the key reactions reach in other subsystems; each does nothing
// until its owner registers it.
struct Services {
    // The sound system drops the banks bound to the scene's name and loads
    // the array's (a DCArray<FileName<SoundEventBankDummy>>) in order.
    void (*mpLoadEventBanks)(Scene* scene, const void* banks, MetaClassDescription* type) = nullptr;
    // The render quality level (0 to 4) and the named render features.
    int32_t (*mpGetRenderQuality)() = nullptr;
    bool (*mpIsRenderFeatureEnabled)(const char* feature) = nullptr;
};
void SetServices(const Services& services);
const Services& GetServices();

SceneAudioScales& GetAudioScales();
// Back to 1 and preset 0 (engine shutdown, tests).
void ResetAudioScales();

// The number of keys bound, in table order, and each one's name (the key
// text, or null for a key known only by its Symbol) and Symbol.
// Test double's entry: the engine never calls this; tests walk the key table through it.
int32_t GetKeyCount();
// Test double's entry: the engine never calls this; tests walk the key table through it.
const char* GetKeyName(int32_t index);
// The argument type each key's callback declares (its delegate's
// GetArgClassDescription): the value type of the key, null past the end.
// Test double's entry: the engine never calls this; tests walk the key table through it.
MetaClassDescription* GetKeyArgumentType(int32_t index);
// The callback the set-up binds for the key at `index`: a member delegate
// of the scene for the key's argument type, not bound anywhere (the caller
// deletes it); null past the end or when no memory is left.
// Test double's entry: the engine never calls this; tests walk the key table through it.
FunctionBase* MakeKeyCallback(Scene* scene, int32_t index);

// One callback per key on the scene agent's set (the scene-audio keys only
// when they exist now), then each run once with the current value.
void Bind(Scene* scene, Agent* sceneAgent);
// Every callback of the set whose target is the scene; the set is stamped
// as used this frame and loaded first when it is not.
void Unbind(Scene* scene, Agent* sceneAgent);

// Derived queries over the settings and the render features.
bool IsNPRLinesActive(const Scene& scene);
// Specified with no engine user named.
bool UsesBakedLighting(const Scene& scene);
// Specified with no engine user named.
bool IsBrushActive(const Scene& scene);
bool IsFXColorActive(const Scene& scene);
Color GetEffectiveFXColor(const Scene& scene);
float GetEffectiveFXColorOpacity(const Scene& scene);
// Top, left, right, bottom.
void GetViewportScissor(const Scene& scene, float* top, float* left, float* right, float* bottom);

// The active camera's colour override; each stores a value that differs.
void SetFXColorOverrideEnabled(Scene* scene, bool enabled);
void SetFXColorOverrideColor(Scene* scene, const Color& color);
void SetFXColorOverrideOpacity(Scene* scene, float opacity);

// Fills the scene's bind slot (Scene::Services).
void Install();

}  // namespace SceneProperties
