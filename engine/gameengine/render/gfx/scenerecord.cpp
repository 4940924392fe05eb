// Scene records: RenderFrameViews::AddScene, the scene's feature bits and
// textures, its BufferScene constants, and the post-effect and brush
// constants of its main camera records with their depth-of-field terms.
#include "gameengine/render/gfx/scenerecord.h"

#include <algorithm>
#include <cstring>

#include "gameengine/app/shell/gameengine.h"
#include "gameengine/app/tunables/tunables.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/gfx/effects/k7effectfeatures.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/effects/k7parameterblocks.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderdevice.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/gfx/rendertargets.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/settings/scenesettings.h"

namespace {

// This is the bit number tested in a feature's platform exclusion mask, so a feature whose mask
// has bit 2 set stays out of the scene mask.
constexpr int32_t kPlatformPC = 2;

// Scene texture parameters.
constexpr int32_t kBrushNearMap = 65;
constexpr int32_t kBrushFarMap = 66;
constexpr int32_t kEnvironmentMap = int32_t(kSceneEnvironmentMapParameter);
constexpr int32_t kShadowGoboMap = 101;

// Pairs a texture parameter slot with the render target id that BindSceneResources puts in it.
struct TargetBinding {
    int32_t mParameter;
    int32_t mTarget;
};
// The render targets a scene with after effects reads.
constexpr TargetBinding kAfterEffectTargets[] = {
    {86, eRenderTargetID_DeferredShadows}, {89, eRenderTargetID_DeferredLight0},
    {90, eRenderTargetID_DeferredLight1},  {78, eRenderTargetID_LinearDepth},
    {82, eRenderTargetID_GBuffer0},        {83, eRenderTargetID_GBuffer1},
    {84, eRenderTargetID_DeferredDecalBuffer0}, {85, eRenderTargetID_DeferredDecalBuffer1},
};

// Takes the colour by value, so converting a scene's or camera's setting leaves the stored
// gamma-space colour as it was.
Color Linear(Color c) {
    c.GammaToLinear();
    return c;
}

}  // namespace

namespace ScenePipeline {
// While this is off, ReadSceneTerms leaves the fog terms at their defaults and forces the graphic
// black alpha to 0.
bool AreEnvironmentObjectsEnabled() { return Tunables::gRenderFlagCopy; }
}  // namespace ScenePipeline

// Sets a feature's bit in a 32-bit scene mask whose bit 0 is feature 54, so feature 76 becomes bit
// 22. Returns false and leaves the mask alone when the feature lies outside 54 to 85, is past the
// feature table, or is excluded for the quality or platform.
bool SetSceneFeature(uint32_t& mask, int32_t feature, int32_t effectQuality, int32_t platform) {
    // The range check has to come before the descriptor lookup and the shift: it keeps the table
    // index valid and the shift count within 0 to 31.
    if (feature < 54 || feature >= 54 + 32 || feature >= kEffectFeatureCount) return false;
    const K7EffectFeatureDesc& d = GetEffectFeatureDesc(feature);
    // A quality outside 0 to 31 skips this exclusion test instead of failing it, which also keeps
    // the shift count in range. The platform test below works the same way.
    if (effectQuality >= 0 && effectQuality < 32 && ((d.mQualityExclusion >> effectQuality) & 1u)) return false;
    if (platform >= 0 && platform < 32 && ((d.mPlatformExclusion >> platform) & 1u)) return false;
    mask |= 1u << (feature - 54);
    return true;
}

// The fetch features build up with the device tier: tier 2 asks for 76 and 78, tier 3 adds 77.
// Each request still passes through the exclusion masks, so a high tier alone doesn't guarantee
// the bit.
uint32_t ComputeSceneFeatureMask(int32_t quality, bool reflection) {
    const int32_t tier = RenderDevice::GetTierForKind(quality);
    const int32_t eq = MapQualityToEffectQuality(quality);
    uint32_t mask = 0;
    if (tier >= 1) SetSceneFeature(mask, 76, eq, kPlatformPC);  // VAR_LINEAR_DEPTH_FETCH
    if (tier >= 2) SetSceneFeature(mask, 78, eq, kPlatformPC);  // VAR_DEPTHBUFFER_FETCH
    if (tier >= 3) SetSceneFeature(mask, 77, eq, kPlatformPC);  // VAR_FRAMEBUFFER_FETCH
    if (RenderConfig::IsGlowEnabled()) SetSceneFeature(mask, 64, eq, kPlatformPC);
    if (RenderConfig::IsShadowKindActive(quality)) SetSceneFeature(mask, 65, eq, kPlatformPC);
    if (reflection) SetSceneFeature(mask, 55, eq, kPlatformPC);
    return mask;
}

// Loads the handle's texture, marks it as used and enters it in the scene's table. Returns null,
// with the table slot untouched, when the handle has no object info, the table is null, the
// parameter is not a texture parameter, or loading gave no object.
K7Texture* BindSceneTexture(int32_t parameter, const HandleBase& handle, SceneResourceTable* table,
                            RenderFrame* frame) {
    HandleObjectInfo* info = handle.GetObjectInfo();
    if (!info || !table || parameter < int32_t(kK7EffectFirstTexture) || parameter >= int32_t(kK7EffectParameterCount))
        return nullptr;
    // Loading must come before GetObject, whose result is read once and tested for null below.
    info->EnsureIsLoaded();
    // The frame and render stamps: the object cache keeps it while it is drawn.
    auto* texture = static_cast<K7Texture*>(info->GetObject());
    info->StampRender();
    if (!texture) return nullptr;
    if (frame) texture->MarkUsedInFrame(frame);
    table->SetTexture(uint32_t(parameter), texture);
    return texture;
}

// Copies what the frame needs out of the scene's settings, so BuildSceneRenderDesc can work from
// the record alone. Terms whose feature is off keep the defaults of RenderSceneTerms.
RenderSceneTerms ReadSceneTerms(const Scene& scene, bool afterEffects, bool cameraCut, float lastFrameDuration) {
    const SceneSettings& s = scene.mSettings;
    const bool environment = ScenePipeline::AreEnvironmentObjectsEnabled();
    RenderSceneTerms t;
    if (s.mbFogEnabled && environment) {
        t.mFogTerm = s.mFogColor;
        // The fog opacity is the colour's own alpha times the separate setting: 0.5 and 0.5 give
        // 0.25.
        t.mFogTerm.a *= s.mFogAlpha;
        t.mFogNearPlane = s.mFogNearPlane;
        t.mFogFarPlane = s.mFogFarPlane;
    }
    if (SceneProperties::IsFXColorActive(scene)) {
        const Color c = SceneProperties::GetEffectiveFXColor(scene);
        t.mColorTerm = Color{c.r, c.g, c.b, SceneProperties::GetEffectiveFXColorOpacity(scene)};
    }
    t.mShadowColor = scene.mShadowColor;
    t.mShadowMomentBias = s.mLightEnvShadowMomentBias;
    t.mShadowDepthBias = s.mLightEnvShadowDepthBias;
    t.mShadowPositionOffsetBias = s.mLightEnvShadowPositionOffsetBias;
    t.mLightBleedReduction = s.mLightEnvShadowLightBleedReduction;
    t.mShadowTraceMaxDistance = s.mLightShadowTraceMaxDistance;
    t.mNPRLinesFalloff = s.mNPRLinesFalloff;
    t.mNPRLinesBias = s.mNPRLinesBias;
    t.mNPRLinesAlphaFalloff = s.mNPRLinesAlphaFalloff;
    t.mNPRLinesAlphaBias = s.mNPRLinesAlphaBias;
    t.mSceneParamA = RenderConfig::GetSceneParamA();
    t.mSceneParamB = RenderConfig::GetSceneParamB();
    // The configuration's intensity is asked for with true when the scene has after effects and
    // its name contains "adv_" at any position; both conditions are needed.
    t.mIntensity = RenderConfig::GetIntensity(afterEffects && scene.GetName().find("adv_") != String::npos);
    t.mGraphicBlackAlpha = environment ? s.mGraphicBlackAlpha : 0.0f;
    t.mGraphicBlackThreshold = s.mGraphicBlackThreshold;
    t.mGraphicBlackSoftness = s.mGraphicBlackSoftness;
    t.mGraphicBlackNear = s.mGraphicBlackNear;
    t.mGraphicBlackFar = s.mGraphicBlackFar;
    t.mWindDirection = s.mWindDirection;
    t.mWindSpeed = s.mWindSpeed;
    t.mWindIdleStrength = s.mWindIdleStrength;
    t.mWindIdleSpacialFrequency = s.mWindIdleSpacialFrequency;
    t.mWindGustSpeed = s.mWindGustSpeed;
    t.mWindGustStrength = s.mWindGustStrength;
    t.mWindGustSpacialFrequency = s.mWindGustSpacialFrequency;
    t.mWindGustIdleStrengthMultiplier = s.mWindGustIdleStrengthMultiplier;
    t.mWindGustSeparationExponent = s.mWindGustSeparationExponent;
    // A weight of 1 replaces the scene's setting after a camera cut, or when the last frame lasted
    // at least the configured threshold. In both cases the previous frame may differ too much from
    // this one for the normal weight.
    t.mTAAWeight =
        cameraCut || lastFrameDuration >= RenderConfig::GetTAAMotionThreshold() ? 1.0f : s.mFXTAAWeight;
    t.mNoiseScale = s.mFXNoiseScale;
    t.mPaperWhiteNits = s.mHDRPaperWhiteNits;
    // The three colours are converted here, after they have been assembled, and exactly once.
    // BuildSceneRenderDesc passes them on unchanged, so a second conversion there would darken
    // them.
    t.mFogTerm = Linear(t.mFogTerm);
    t.mShadowColor = Linear(t.mShadowColor);
    t.mColorTerm = Linear(t.mColorTerm);
    return t;
}

// Fills the table with the scene's textures and, for after effects, its render targets. Returns
// the shadow gobo texture, or null if there is none, which AddScene keeps in the record.
K7Texture* BindSceneResources(const RenderSceneRequest& request, SceneResourceTable* table, RenderFrame* frame,
                              uint32_t* featureMask) {
    if (!request.mpScene || !table) return nullptr;
    const SceneSettings& s = request.mpScene->mSettings;
    BindSceneTexture(kBrushNearMap, s.mhFXBrushNearTexture, table, frame);
    BindSceneTexture(kBrushFarMap, s.mhFXBrushFarTexture, table, frame);
    K7Texture* gobo = BindSceneTexture(kShadowGoboMap, s.mhEnvLightShadowGoboTexture, table, frame);
    // Feature 55 is set once the reflection texture has really been bound, so programs are not
    // selected for a map that failed to load. The order of the conditions matters: the texture is
    // bound even when the caller passes no feature mask.
    if (request.mbReflection && BindSceneTexture(kEnvironmentMap, s.mhLightEnvReflectionTexture, table, frame) &&
        featureMask)
        SetSceneFeature(*featureMask, 55, MapQualityToEffectQuality(request.mQualityLevel), kPlatformPC);
    if (request.mbAfterEffects)
        for (const TargetBinding& b : kAfterEffectTargets)
            table->SetTarget(uint32_t(b.mParameter), b.mTarget, false);
    return gobo;
}

// Maps the record's terms to the input of the BufferScene block. Colours arrive already linear,
// and the antialias type is read from the configuration at this point instead of from the terms.
SceneRenderDesc BuildSceneRenderDesc(const RenderSceneRequest& request, const RenderSceneTerms& t) {
    SceneRenderDesc d;
    d.mFogColor = t.mFogTerm;
    d.mColorPlaneColor = t.mColorTerm;
    d.mShadowColor = Vector3{t.mShadowColor.r, t.mShadowColor.g, t.mShadowColor.b};
    d.mShadowMomentDepthBias = Vector3{t.mShadowMomentBias, t.mShadowDepthBias, t.mShadowPositionOffsetBias};
    d.mLightBleedReduction = t.mLightBleedReduction;
    d.mShadowTraceDistance = t.mShadowTraceMaxDistance;
    // A shadow value of 0 or below leaves the descriptor's default resolution or cascade count in
    // place instead of writing a zero or a wrapped unsigned number.
    if (request.mShadowValues[0] > 0) d.mShadowAtlasResolution = uint32_t(request.mShadowValues[0]);
    // The frame builder's shadow mode is the scene's cascade count.
    if (request.mShadowValues[1] > 0) d.mCascadeCount = uint32_t(request.mShadowValues[1]);
    // The global levels: the render configuration's two scene values and intensity.
    d.mLevelWhite = t.mSceneParamA;
    d.mLevelBlack = t.mSceneParamB;
    d.mLevelGamma = t.mIntensity;
    d.mFogStart = t.mFogNearPlane;
    d.mFogEnd = t.mFogFarPlane;
    d.mNPRLineFalloff = t.mNPRLinesFalloff;
    d.mNPRLineBias = t.mNPRLinesBias;
    d.mNPRLineAlphaFalloff = t.mNPRLinesAlphaFalloff;
    d.mNPRLineAlphaBias = t.mNPRLinesAlphaBias;
    d.mGraphicBlackAlpha = t.mGraphicBlackAlpha;
    d.mGraphicBlackThreshold = t.mGraphicBlackThreshold;
    d.mGraphicBlackSoftness = t.mGraphicBlackSoftness;
    d.mGraphicBlackNear = t.mGraphicBlackNear;
    d.mGraphicBlackFar = t.mGraphicBlackFar;
    d.mWindDirection = t.mWindDirection;
    d.mWindSpeed = t.mWindSpeed;
    d.mWindIdleStrength = t.mWindIdleStrength;
    d.mWindIdleSpatialFrequency = t.mWindIdleSpacialFrequency;
    d.mWindGustSpeed = t.mWindGustSpeed;
    d.mWindGustStrength = t.mWindGustStrength;
    d.mWindGustSpatialFrequency = t.mWindGustSpacialFrequency;
    d.mWindGustIdleStrengthMultiplier = t.mWindGustIdleStrengthMultiplier;
    d.mWindGustSeparationExponent = t.mWindGustSeparationExponent;
    d.mTAAWeight = t.mTAAWeight;
    d.mNoiseScale = t.mNoiseScale;
    d.mPaperWhiteNits = t.mPaperWhiteNits;
    d.mAntialiasType = RenderConfig::GetEffectiveAntialiasType();
    return d;
}

// Creates the scene's record, binds its resources and fills its constants. Returns null without a
// scene or a record. If the resource table can't be allocated, the record is still returned with
// its terms, but without bound textures or a constant block.
RenderSceneData* RenderFrameViews::AddScene(const RenderSceneRequest& request) {
    if (!request.mpScene) return nullptr;
    RenderSceneData* record = AddEmptyScene();
    if (!record) return nullptr;
    Scene& scene = *request.mpScene;
    record->mRequest = request;
    // Reflection is passed as false because BindSceneResources adds feature 55 later, when the
    // texture is there. The bits are merged with those the new record already has.
    record->mFeatureMask |= ComputeSceneFeatureMask(request.mQualityLevel, false);

    // The table is placed on the frame heap and not on the stack, since it is handed to a
    // parameter group that outlives this call.
    auto* table = static_cast<SceneResourceTable*>(mpHeap->Alloc(sizeof(SceneResourceTable), alignof(SceneResourceTable)));
    if (table) {
        new (table) SceneResourceTable();
        record->mpSceneTexture = BindSceneResources(request, table, mpFrame, &record->mFeatureMask);
        K7EffectParameterMask mask;
        // The mask is taken from the filled table, so the binding above has to come first;
        // otherwise the parameter group would be allocated without the scene's textures.
        GetSceneResourceParameterMask(*table, &mask);
        mask.Set(1);  // BufferScene
        void* blocks[kK7EffectParameterBufferCount] = {};
        K7EffectParameterGroup* group =
            mpFrame ? record->mParameters.AllocateBuffers(mpFrame, blocks, mask) : nullptr;
        if (group) group->BindSceneResources(*table);

        record->mTerms = ReadSceneTerms(scene, request.mbAfterEffects, request.mbCameraCut,
                                        GameEngine::GetMeasuredFrameTime());
        // The block pointer stays null when there is no frame or the allocation supplied no
        // buffer, and the constants are then skipped. The terms must be read before this, as the
        // descriptor is built from them.
        if (auto* block = static_cast<float*>(blocks[1]))
            FillBufferSceneParameters(block, BuildSceneRenderDesc(request, record->mTerms));
    } else {
        record->mTerms = ReadSceneTerms(scene, request.mbAfterEffects, request.mbCameraCut,
                                        GameEngine::GetMeasuredFrameTime());
    }
    return record;
}

// ---- Depth of field ----

SceneDOFTerms ComputeSceneDOFTerms(const SceneDOFInput& in, float (*clampRadius)(float)) {
    SceneDOFTerms t;
    t.mCoverageBoost = std::clamp(in.mCoverageBoost, 0.0f, 1.0f);
    t.mNearFalloff = std::max(in.mNearFalloff, 0.01f);
    t.mFarFalloff = std::max(in.mFarFalloff, 0.01f);
    t.mNearMax = std::clamp(in.mNearMax, 0.01f, 1.0f);
    t.mFarMax = std::clamp(in.mFarMax, 0.01f, 1.0f);
    t.mNear = in.mNear;
    // A far distance of 0 or less means the camera's far plane. The next line then raises it to
    // the near distance if needed, so the sharp range never has a negative length.
    t.mFar = in.mFar > 0.0f ? in.mFar : in.mFarPlane;
    if (t.mFar < t.mNear) t.mFar = t.mNear;

    float nearTunable = 0.025f, farTunable = 0.05f;
    t.mScale = in.mScale;
    // Qualities 1, 2 and 3 work at 0.25, 0.5 and 0.75 of the viewport and take their blur tunables
    // from row quality - 1, near first. Any other quality keeps the caller's scale and the two
    // default tunables.
    if (in.mQuality >= 1 && in.mQuality <= 3) {
        t.mScale = 0.25f * float(in.mQuality);
        nearTunable = in.mQualityBlur[in.mQuality - 1][0];
        farTunable = in.mQualityBlur[in.mQuality - 1][1];
    }
    // The larger scaled side is the reference for blur sizes: a 1920 x 1080 viewport at quality 2
    // gives 960.
    t.mD = std::max(float(in.mViewportWidth) * t.mScale, float(in.mViewportHeight) * t.mScale);
    t.mNearBlur = in.mNearBlur;
    t.mFarBlur = in.mFarBlur;
    // High quality derives the radii from the resolution instead of taking the given ones. With a
    // reference size of 960, a far tunable of 0.05 and a far maximum of 0.25, the far radius is
    // 960 x 0.05 x 0.5 = 24; far maxima above 0.5 add nothing. A near tunable of 0.025 and a near
    // maximum of 1 give 12. The unclamped maxima are used, so a maximum of 0 yields no blur, where
    // the clamped one would still be 0.01.
    if (in.mbHQ) {
        t.mFarBlur = std::max(t.mD * farTunable * std::max(2.0f * std::min(in.mFarMax, 0.5f), 0.0f), 0.0f);
        t.mNearBlur = std::max(nearTunable * 0.5f * t.mD * std::max(in.mNearMax, 0.0f), 0.0f);
    }
    if (clampRadius) {
        t.mFarBlur = clampRadius(t.mFarBlur);
        t.mNearBlur = clampRadius(t.mNearBlur);
    }
    // This must follow the radius clamp, because the circle-of-confusion scales below are relative
    // to the larger final radius.
    t.mMaxBlur = std::max(t.mFarBlur, t.mNearBlur);
    const float d = t.mD > 0.0f ? t.mD : 1.0f;
    t.mNearBlurFraction = t.mNearBlur / d;
    t.mFarBlurFraction = t.mFarBlur / d;
    // Rescales the far maximum so that 0.1 and above give 1, while 0.05 gives 0.5. The earlier
    // clamp to 0.01 keeps the result at 0.1 or more.
    t.mFarMaxTerm = std::min(t.mFarMax, 0.1f) * 10.0f;
    const float F = in.mFarPlane != 0.0f ? in.mFarPlane : 1.0f;
    // The four planes run from fully blurred near, through the start and end of the sharp range,
    // to fully blurred far. Near 5, far 20, falloffs 2 and 10 and a far plane of 100 give 0.03,
    // 0.05, 0.2 and 0.3. With a positive far plane they ascend, since the falloffs are at least
    // 0.01 and far is not below near.
    t.mRange[0] = (t.mNear - t.mNearFalloff) / F;
    t.mRange[1] = t.mNear / F;
    t.mRange[2] = t.mFar / F;
    t.mRange[3] = (t.mFar + t.mFarFalloff) / F;
    const float spread = t.mD / std::max(t.mMaxBlur, 1e-6f);
    // The reference size cancels out, leaving near blur / maximum blur x far plane / falloff. For
    // radii 12 and 24, a falloff of 2 and a far plane of 100 this is 25, so crossing the falloff,
    // 0.02 in normalized depth, reaches 0.5, the near share of the maximum radius.
    t.mNearCoCScale = (t.mNearBlurFraction / std::max(t.mNearFalloff, 1e-6f)) * spread * F;
    t.mFarCoCScale = (t.mFarBlurFraction / std::max(t.mFarFalloff, 1e-6f)) * spread * F;
    t.mInverseNearBlur = 1.0f / std::max(t.mNearBlur, 1e-6f);
    return t;
}

// ---- Tone curves ----

void FilmicToneCurve::Build(const Settings& s) {
    // Black, pivot and white are forced into ascending order with gaps of at least 0.001, and both
    // strengths stop at 0.99, so m, r and o stay above zero and k has a nonzero divisor.
    const float b = std::max(s.mBlack, 0.0f);
    const float p = std::max(s.mPivot, b + 0.001f);
    const float w = std::max(s.mWhite, p + 0.001f);
    const float g = std::min(std::max(1.0f - s.mToe, 0.0f), 0.99f);
    const float l = std::min(std::max(s.mShoulder, 0.0f), 0.99f);
    const float m = 1.0f - g, r = 1.0f - l, o = p - b;
    if (s.mbSign) {
        const float k = r * o / ((w - p) * m + r * o);
        mToe = Vector4(k, -k * b, g, m * p - b);
        mShoulder = Vector4(r * (1.0f - k) - k * l, k * w - k * p * r - (1.0f - k) * p * r, -l, w - r * p);
    } else {
        // k is the output at the pivot, solved from equal slopes on both sides. Black 0, pivot
        // 0.5, white 1, toe 0.5 and shoulder 0 give m = 0.5, r = 1 and k = 0.25 / (0.5 + 0.25) =
        // 1/3. With toe 1 instead, k is 0.5 and the curve is a straight line.
        const float k = m * o / ((w - p) * r + m * o);
        mToe = Vector4(m * k, k * b * (g - 1.0f), -g, p - m * b);
        mShoulder = Vector4(k * l + (1.0f - k), k * w * r + (k - 1.0f) * p - k * p, l, r * w - p);
    }
    mCutoff = p;
}

// Inputs at the cutoff itself use the shoulder. A zero denominator returns 0, and inputs outside
// black to white are held to 0 to 1 by the clamp.
float FilmicToneCurve::Evaluate(float x) const {
    const Vector4& s = x < mCutoff ? mToe : mShoulder;
    const float d = x * s.z + s.w;
    return std::clamp(d != 0.0f ? (x * s.x + s.y) / d : 0.0f, 0.0f, 1.0f);
}

namespace {

// The black and white points are passed on as given, while the coefficients and the cutoff come
// from the values that Build has forced into order; the two can differ for settings that are out
// of order.
FilmicCurveValues SceneToneCurve(float black, float white, float pivot, float shoulder, float toe, bool sign) {
    FilmicToneCurve c;
    c.Build(FilmicToneCurve::Settings{black, white, pivot, shoulder, toe, sign});
    FilmicCurveValues v;
    v.mToe = c.mToe;
    v.mShoulder = c.mShoulder;
    v.mCutoff = c.mCutoff;
    v.mBlackPoint = black;
    v.mWhitePoint = white;
    return v;
}

// The near, far and per-channel tone curves of the scene's tonemap settings.
void FillSceneToneCurves(const SceneSettings& s, PostEffectSettings& d) {
    d.mCurve = SceneToneCurve(s.mFXTonemapBlackPoint, s.mFXTonemapWhitePoint, s.mFXTonemapFilmicPivot,
                              s.mFXTonemapFilmicShoulderIntensity, s.mFXTonemapFilmicToeIntensity,
                              s.mbFXTonemapFilmicSign);
    d.mFarCurve = SceneToneCurve(s.mFXTonemapFarBlackPoint, s.mFXTonemapFarWhitePoint, s.mFXTonemapFarFilmicPivot,
                                 s.mFXTonemapFarFilmicShoulderIntensity, s.mFXTonemapFarFilmicToeIntensity,
                                 s.mbFXTonemapFarFilmicSign);
    for (int ch = 0; ch < 3; ++ch) {
        // Picks a channel by indexing from x, which relies on Vector3 holding x, y and z as
        // consecutive floats.
        const auto at = [ch](const Vector3& v) { return (&v.x)[ch]; };
        d.mRGBCurves[ch] = SceneToneCurve(at(s.mFXTonemapRGBBlackPoints), at(s.mFXTonemapRGBWhitePoints),
                                          at(s.mFXTonemapRGBPivots), at(s.mFXTonemapRGBShoulderIntensities),
                                          at(s.mFXTonemapRGBToeIntensities), s.mbFXTonemapRGBSigns[ch]);
        d.mRGBFarCurves[ch] =
            SceneToneCurve(at(s.mFXTonemapRGBFarBlackPoints), at(s.mFXTonemapRGBFarWhitePoints),
                           at(s.mFXTonemapRGBFarPivots), at(s.mFXTonemapRGBFarShoulderIntensities),
                           at(s.mFXTonemapRGBFarToeIntensities), s.mbFXTonemapRGBFarSigns[ch]);
    }
}

}  // namespace

// Gathers the settings for the post block from the scene, the camera and the configuration.
// Without a scene or record it returns the defaults; without a camera the clip range is taken as 0
// to 1 and the camera's own effects are left out.
PostEffectSettings BuildScenePostEffectSettings(RenderSceneData* scene, RenderCameraParams* record) {
    PostEffectSettings d;
    if (!scene || !record || !scene->mRequest.mpScene) return d;
    Scene& sc = *scene->mRequest.mpScene;
    const SceneSettings& s = sc.mSettings;
    Camera* camera = record->mpCamera;
    const float farClip = camera ? camera->GetFarClip() : 1.0f;
    const float nearClip = camera ? camera->GetNearClip() : 0.0f;
    {
        const bool bloomOff = scene->mRequest.mBloomOff != 0;
        // Switching bloom off is done through the values, threshold 1 and intensity 0, so the
        // block has the same layout either way.
        d.mBloomThreshold = bloomOff ? 1.0f : s.mFXBloomThreshold;
        d.mBloomIntensity = bloomOff ? 0.0f : s.mFXBloomIntensity;
        d.mLevelWhite = s.mFXLevelsWhitePoint;
        d.mLevelBlack = s.mFXLevelsBlackPoint;
        d.mLevelIntensity = s.mFXLevelsIntensity;
        d.mTonemapIntensity = s.mFXTonemapIntensity;
        FillSceneToneCurves(s, d);
        d.mFarPlane = farClip;
        d.mTargetWidth = record->mWidth;
        d.mTargetHeight = record->mHeight;
        int32_t gw = 0, gh = 0;
        RenderDevice::GetGameViewportSize(gw, gh);
        // A viewport height of 0 keeps the descriptor's default height.
        if (gh > 0) d.mGameHeight = gh;
        d.mVignetteTint = Linear(s.mFXVignetteTint);
        if (camera && camera->mFXRadialBlurActive) {
            // The tint's alpha is how far the blurred scene takes it on.
            d.mRadialBlurTint = Linear(camera->mFXRadialBlurTint);
            // This has to come after the colour conversion, which assigns the whole tint including
            // its alpha.
            d.mRadialBlurTint.a = camera->mFXRadialBlurTintIntensity;
            d.mRadialBlurInner = camera->mFXRadialBlurInnerRadius;
            d.mRadialBlurOuter = camera->mFXRadialBlurOuterRadius;
            d.mRadialBlurIntensity = camera->mFXRadialBlurIntensity;
            d.mRadialBlurScale = camera->mFXRadialBlurScale;
        }
        d.mVignetteFalloff = s.mFXVignetteFalloff;
        d.mVignetteStart = s.mFXVignetteCenter;
        d.mVignetteEnd = s.mFXVignetteCorners;
        d.mLineColor = s.mSSLinesColor;
        d.mLineThickness = s.mSSLinesThickness;
        d.mLineDepthFadeNear = s.mSSLinesDepthFadeNear;
        d.mLineDepthFadeFar = s.mSSLinesDepthFadeFar;
        d.mLineDepthMagnitude = s.mSSLinesDepthMagnitude;
        d.mLineDepthExponent = s.mSSLinesDepthExponent;
        d.mLineLightDirection = s.mSSLinesLightDirection;
        d.mLineLightMagnitude = s.mSSLinesLightMagnitude;
        d.mLineLightExponent = s.mSSLinesLightExponent;
        d.mLineDebug = uint32_t(s.mSSLinesDebug);

        // Float members of the block's depth-of-field words (48..63) and far words (161..182).
        const auto word = [](float v) {
            uint32_t u;
            std::memcpy(&u, &v, 4);
            return u;
        };
        // These words are written whether or not depth of field is on, so other users of the depth
        // range and near clip get valid values.
        d.mDOFWords[50 - 48] = word(s.mFXDOFVignetteMax);    // sDepthOfFieldVignetteMax
        d.mDOFWords[54 - 48] = word(farClip - nearClip);     // sZRange
        d.mFarWords[165 - 161] = word(nearClip);             // sZNearClip
        d.mFarWords[179 - 161] = word(s.mFXForceLinearDepthOffset);  // sForceLinearDepthOffset
        d.mbRampScaling = s.mbFXDOFFOVAdjustEnabled ? 1 : 0;

        SceneDOFInput in;
        bool dof = false;
        float debug = 0;
        // A camera with depth of field enabled overrides the scene's settings completely; the two
        // are not blended. With neither enabled, the words filled under the dof test keep their
        // defaults.
        if (camera && camera->mbDOFEnabled) {
            // The outputs are passed far before near in each pair, so the argument order must be
            // kept when this call is changed.
            camera->GetDOFParameters(in.mFar, in.mNear, in.mFarFalloff, in.mNearFalloff, in.mFarMax, in.mNearMax,
                                     debug, in.mCoverageBoost);
            in.mbHQ = camera->mUseHQDOF;
            dof = true;
        } else if (s.mbFXDOFEnabled) {
            in.mNear = s.mFXDOFNear;
            in.mFar = s.mFXDOFFar;
            in.mNearFalloff = s.mFXDOFNearFalloff;
            in.mFarFalloff = s.mFXDOFFarFalloff;
            in.mNearMax = s.mFXDOFNearMax;
            in.mFarMax = s.mFXDOFFarMax;
            in.mCoverageBoost = s.mFXDOFCoverageBoost;
            debug = s.mFXDOFDebug;
            in.mbHQ = camera && camera->mUseHQDOF;
            dof = true;
        }
        if (dof) {
            in.mFarPlane = farClip;
            in.mQuality = RenderConfig::GetDOFQuality();
            // Blur radii are based on the game viewport and not on the record's target size, so
            // records with different targets get the same radii.
            in.mViewportWidth = gw;
            in.mViewportHeight = gh;
            in.mQualityBlur[0][0] = RenderConfig::GetDOFLowNearBlur();
            in.mQualityBlur[0][1] = RenderConfig::GetDOFLowFarBlur();
            in.mQualityBlur[1][0] = RenderConfig::GetDOFMediumNearBlur();
            in.mQualityBlur[1][1] = RenderConfig::GetDOFMediumFarBlur();
            in.mQualityBlur[2][0] = RenderConfig::GetDOFHighNearBlur();
            in.mQualityBlur[2][1] = RenderConfig::GetDOFHighFarBlur();
            const SceneDOFTerms t = ComputeSceneDOFTerms(in, &RenderConfig::ClampDOFRadius);
            d.mDOFNear = t.mNear;
            d.mDOFFar = t.mFar;
            d.mDOFNearRamp = t.mNearFalloff;
            d.mDOFFarRamp = t.mFarFalloff;
            // The outermost two planes are used here: where near blur is at its full strength and
            // where far blur reaches it, both as fractions of the far clip.
            d.mDOFNearOffset = t.mRange[0];
            d.mDOFFarOffset = t.mRange[3];
            // The depth-of-field passes' strengths and blur radii in pixels of their targets.
            d.mDOFWords[48 - 48] = word(t.mNearMax);
            d.mDOFWords[49 - 48] = word(t.mFarMax);
            d.mDOFWords[52 - 48] = word(t.mNearBlur);
            d.mDOFWords[53 - 48] = word(t.mInverseNearBlur);
            d.mDOFWords[55 - 48] = word(t.mMaxBlur);     // sDofMaxCocRadiusPixels
            d.mDOFWords[56 - 48] = word(t.mFarMaxTerm);  // sDofFarRadiusRescale
            d.mDOFWords[57 - 48] = word(debug);          // sDofDebug
            for (int k = 0; k < 4; ++k)                  // the near blurry .. far blurry planes
                d.mDOFWords[58 - 48 + k] = word(t.mRange[k]);
            d.mDOFWords[62 - 48] = word(t.mNearCoCScale);
            d.mDOFWords[63 - 48] = word(t.mFarCoCScale);
            d.mFarWords[162 - 161] = word(t.mCoverageBoost);
            d.mFarWords[164 - 161] = word(t.mFarBlur);
        }
        // Bokeh: the camera's thresholds and sizes while depth of field has a quality.
        if (camera && RenderConfig::GetDOFQuality() > 0) {
            d.mFarWords[168 - 161] = word(camera->mBokehBrightnessThreshold);
            d.mFarWords[169 - 161] = word(camera->mBokehBlurThreshold);
            d.mFarWords[170 - 161] = word(camera->mBokehMinSize);
            d.mFarWords[171 - 161] = word(camera->mBokehMaxSize);
        }
        // Autofocus: the depth span of what the camera sees; 0 to the far
        // clip when it sees nothing.
        if (s.mbFXDOFAutoFocusEnabled) {
            // Starts with an empty span, near at the far clip and far at -1, so a query that finds
            // nothing, or a missing camera, leaves near >= far and takes the fallback below.
            float zNear = farClip, zFar = -1.0f;
            if (camera) sc.GetVisibleDepthRange(camera, zNear, zFar);
            if (zNear >= zFar) {
                zNear = 0.0f;
                zFar = farClip;
            }
            d.mAutoFocusNear = zNear;
            d.mAutoFocusFar = zFar;
        }
    }
    return d;
}

// Fills the post and brush blocks of a camera record. Records with a pass key other than 0 are
// left alone, and each block is filled only if it was allocated for the record.
void FillScenePostConstants(RenderSceneData* scene, RenderCameraParams* record) {
    if (!scene || !record || !scene->mRequest.mpScene || record->mPassKey != 0) return;
    const SceneSettings& s = scene->mRequest.mpScene->mSettings;
    Camera* camera = record->mpCamera;
    const float farClip = camera ? camera->GetFarClip() : 1.0f;
    // Without a camera both fields of view stay at 1, matching the far clip's fallback of 1, so
    // the brush constants get nonzero values.
    float hfov = 1.0f, vfov = 1.0f;
    if (camera) camera->GetFieldOfView(hfov, vfov);

    if (auto* block = static_cast<float*>(record->mpBlocks[14]))
        FillBufferPostParameters(block, BuildScenePostEffectSettings(scene, record));
    if (auto* block = static_cast<float*>(record->mpBlocks[15])) {
        BrushRenderDesc b;
        b.mOutlineSize = s.mFXBrushOutlineSize;
        b.mOutlineThreshold = s.mFXBrushOutlineThreshold;
        b.mOutlineColorThreshold = s.mFXBrushOutlineColorThreshold;
        b.mOutlineFalloff = s.mFXBrushOutlineFalloff;
        b.mOutlineScale = s.mFXBrushNearOutlineScale;
        b.mBrushFar = s.mFXBrushFarPlane;
        b.mRampDistance = s.mFXBrushFarPlaneFalloff;
        b.mNearScale = s.mFXBrushNearScale;
        b.mNearDetail = s.mFXBrushNearDetail;
        b.mFarScale = s.mFXBrushFarScale;
        b.mFarDetail = s.mFXBrushFarDetail;
        b.mFarMaxScale = s.mFXBrushFarPlaneMaxScale;
        b.mFarScaleBoost = s.mFXBrushFarScaleBoost;
        b.mFarPlane = farClip;
        b.mHFOV = hfov;
        b.mVFOV = vfov;
        b.mTargetWidth = record->mWidth;
        b.mTargetHeight = record->mHeight;
        // The brush block takes the same field-of-view adjustment switch as the post block, so
        // both scale their ramps under one setting.
        b.mbRampScaling = s.mbFXDOFFOVAdjustEnabled ? 1 : 0;
        FillBufferBrushParameters(block, b);
    }
}
