// Scene records and frame constants: what a scene's record takes over once
// per frame for every draw of that scene (feature bits, scene textures, the
// BufferScene constants, a copy of its lighting and fog terms), and the
// depth-of-field terms its main views' post-effect constants derive.
// Main thread, while a frame is recorded.
#pragma once

#include <cstdint>

#include "gameengine/core/math/color.h"
#include "gameengine/core/math/vector.h"

class HandleBase;
class K7Texture;
class RenderFrame;
class RenderSceneData;
class Scene;
struct PostEffectSettings;
struct RenderCameraParams;
struct RenderSceneRequest;
struct SceneRenderDesc;
struct SceneResourceTable;

// The scene's terms a record keeps (colours already linear).
struct RenderSceneTerms {
    Color mFogTerm{0, 0, 0, 0};
    Color mColorTerm{0, 0, 0, 0};
    Color mShadowColor{0, 0, 0, 0};
    float mShadowMomentBias = 0, mShadowDepthBias = 0, mShadowPositionOffsetBias = 0;
    float mLightBleedReduction = 0;
    float mShadowTraceMaxDistance = 0;
    float mFogNearPlane = 0, mFogFarPlane = 0;
    float mNPRLinesFalloff = 0, mNPRLinesBias = 0, mNPRLinesAlphaFalloff = 0, mNPRLinesAlphaBias = 0;
    float mSceneParamA = 0, mSceneParamB = 0, mIntensity = 0;
    float mGraphicBlackAlpha = 0, mGraphicBlackThreshold = 0, mGraphicBlackSoftness = 0;
    float mGraphicBlackNear = 0, mGraphicBlackFar = 0;
    Vector3 mWindDirection;
    float mWindSpeed = 0, mWindIdleStrength = 0, mWindIdleSpacialFrequency = 0;
    float mWindGustSpeed = 0, mWindGustStrength = 0, mWindGustSpacialFrequency = 0;
    float mWindGustIdleStrengthMultiplier = 0, mWindGustSeparationExponent = 0;
    float mTAAWeight = 0;
    float mNoiseScale = 1;
    float mPaperWhiteNits = 0;
};

namespace ScenePipeline {
// The global switch that lets scenes have an environment object (their post
// material) and their fog and graphic-black terms: the render preference's
// second flag (Tunables::gRenderFlagCopy, on by default), which its change
// handler copies in.
bool AreEnvironmentObjectsEnabled();
}  // namespace ScenePipeline

// Sets the feature's bit (id - 54) unless the feature table excludes the
// feature at that effect quality or on that platform.
bool SetSceneFeature(uint32_t& mask, int32_t feature, int32_t effectQuality, int32_t platform);
// The scene's feature bits for a render quality level and the reflection choice.
uint32_t ComputeSceneFeatureMask(int32_t quality, bool reflection);
// Loads the handle's texture when needed, marks it used in the frame and
// binds it to parameter id (61..149) of the table; the texture or null.
K7Texture* BindSceneTexture(int32_t parameter, const HandleBase& handle, SceneResourceTable* table,
                            RenderFrame* frame);
// The scene-resource slot of the environment (reflection) map, which a
// scene binds and a mesh's reflection probe overrides in its own slots.
constexpr uint32_t kSceneEnvironmentMapParameter = 67;

// The scene's textures (brush near and far, the shadow gobo, with the
// reflection choice the environment map, which sets feature 55) and, with
// after effects, the eight deferred targets read-only; the gobo texture.
K7Texture* BindSceneResources(const RenderSceneRequest& request, SceneResourceTable* table, RenderFrame* frame,
                              uint32_t* featureMask);
// The terms of the scene (fog and graphic black need the environment switch).
RenderSceneTerms ReadSceneTerms(const Scene& scene, bool afterEffects, bool cameraCut, float lastFrameDuration);

// The BufferScene description of a scene record: the request's shadow values
// (atlas setting, cascade count) and the record's terms.
SceneRenderDesc BuildSceneRenderDesc(const RenderSceneRequest& request, const RenderSceneTerms& terms);

// The depth-of-field values as a description holds them, and what follows.
struct SceneDOFInput {
    float mNear = 0, mFar = 0, mNearFalloff = 0, mFarFalloff = 0;
    float mNearMax = 0, mFarMax = 0, mCoverageBoost = 0;
    float mFarPlane = 100.0f;
    float mNearBlur = 0, mFarBlur = 0;  // the description's own, kept without HQ depth of field
    int32_t mQuality = 0;               // RenderConfig::GetDOFQuality
    float mScale = 1.0f;                // kept when the quality is not 1..3
    bool mbHQ = false;
    int32_t mViewportWidth = 0, mViewportHeight = 0;  // the game viewport
    // The quality's blur tunables (near, far) for qualities 1, 2 and 3.
    float mQualityBlur[3][2] = {{0.025f, 0.05f}, {0.025f, 0.05f}, {0.025f, 0.05f}};
};
struct SceneDOFTerms {
    float mNear = 0, mFar = 0, mNearFalloff = 0, mFarFalloff = 0;
    float mNearMax = 0, mFarMax = 0, mCoverageBoost = 0;
    float mScale = 1.0f, mD = 0;
    float mNearBlur = 0, mFarBlur = 0, mMaxBlur = 0;
    float mNearBlurFraction = 0, mFarBlurFraction = 0, mFarMaxTerm = 0;
    float mRange[4] = {0, 0, 0, 0};
    float mNearCoCScale = 0, mFarCoCScale = 0, mInverseNearBlur = 0;
};
// `clampRadius` limits the blurs (RenderConfig::ClampDOFRadius; null: none).
SceneDOFTerms ComputeSceneDOFTerms(const SceneDOFInput& in, float (*clampRadius)(float));

// A filmic tone curve: two rational segments y = (x s0 + s1) / (x s2 + s3),
// the lower one below the pivot (`mToe`), the upper one at or above it
// (`mShoulder`); `mCutoff` is the pivot.
struct FilmicToneCurve {
    struct Settings {
        float mBlack = 0.0f, mWhite = 1.0f, mPivot = 0.1f, mShoulder = 0.0f, mToe = 1.0f;
        bool mbSign = false;
    };
    Vector4 mToe, mShoulder;
    float mCutoff = 0.0f;
    void Build(const Settings& s);
    // Specified with no engine user named: the shaders evaluate the curve.
    float Evaluate(float x) const;  // clamped to 0..1
};

// The post-effect description of a camera record of a scene: bloom, levels,
// tone curves, radial blur, depth of field with its derived terms, bokeh,
// autofocus, vignette and screen-space lines.
PostEffectSettings BuildScenePostEffectSettings(RenderSceneData* scene, RenderCameraParams* record);
// The post-effect and brush blocks of a main camera record of a scene.
void FillScenePostConstants(RenderSceneData* scene, RenderCameraParams* record);
