// The final colour stage of a scene view: merge, depth of field, bokeh and
// FX_PostColor.
#include "gameengine/render/post/depthoffield.h"

#include <algorithm>
#include <cmath>

#include "gameengine/render/post/bokeh.h"
#include "gameengine/render/gfx/gfxplatform.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/base/renderlog.h"
#include "gameengine/render/renderobjects/renderpostmaterial.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/settings/scenesettings.h"

namespace {

constexpr int32_t kFeatureDOF = 0;             // render feature "dof"
constexpr uint32_t kCapabilityMRT = 17;         // the device writes several targets in one pass
// Bounds of the blur radius in pixels. The lower bound keeps a zero-sized target or zero amounts
// from giving a radius of 0.
constexpr int32_t kMinBlurRadius = 1, kMaxBlurRadius = 48;

DepthOfField::RunPostEffect gRunner = nullptr;

bool Run(RenderView* view, RenderTargetRegistry* registry, int32_t entry, const PostEffectParams& params) {
    return gRunner ? gRunner(view, registry, entry, params) : PostEffectChain::Render(view, registry, entry, params);
}

// Bit 36 lands in word 1 as bit 4. There is no range check, so the bit must lie in 0..63 for the
// two-word array.
void SetBit(uint32_t features[2], int32_t bit) { features[bit >> 5] |= 1u << (bit & 31); }

// The factors (h, l) of a depth-of-field quality.
void QualityFactors(int32_t quality, float* h, float* l) {
    switch (quality) {
        case eDOFQualityLevelLow:
            *h = RenderConfig::GetDOFLowNearBlur();
            *l = RenderConfig::GetDOFLowFarBlur();
            return;
        case eDOFQualityLevelMedium:
            *h = RenderConfig::GetDOFMediumNearBlur();
            *l = RenderConfig::GetDOFMediumFarBlur();
            return;
        case eDOFQualityLevelHigh:
            *h = RenderConfig::GetDOFHighNearBlur();
            *l = RenderConfig::GetDOFHighFarBlur();
            return;
        // Reached only by a quality outside 0..3, since the caller returns earlier for the
        // disabled level. Such a value still gets blur passes, but no quality bit.
        default:
            *h = 0.025f;
            *l = 0.05f;
    }
}

// The depth-of-field passes; true when their bits went into `features`.
bool RenderDepthOfField(RenderView* view, RenderTargetRegistry* registry, const Scene& scene, Camera* camera,
                        uint32_t features[2]) {
    const SceneSettings& s = scene.mSettings;
    const bool wanted = DepthOfField::IsWanted(scene, camera);
    // The child view is there whether or not the passes are.
    const uint8_t flags[3] = {1, 1, 0};
    RenderView* child = view->AddChildViewCopy(flags);
    if (child) child->SetName("Depth-of-Field");
    const int32_t quality = RenderConfig::GetDOFQuality();
    if (!wanted || quality == eDofQualityLevelDisabled || !child) return false;

    PostEffectParams prepare;
    if (quality >= eDOFQualityLevelLow && quality <= eDOFQualityLevelHigh) {
        // Relies on the three quality bits being consecutive and in the order of the levels:
        // medium gives 27 + 2 - 1 = 28.
        const int32_t bit = ePostFeature_NewDepthOfFieldLowQuality + quality - eDOFQualityLevelLow;
        SetBit(features, bit);
        // The same parameters go to the prepare pass and to the blur passes below, so they are all
        // asked for in one quality variant.
        prepare.mFeatures.Set(bit);
    }
    float h = 0.0f, l = 0.0f;
    QualityFactors(quality, &h, &l);
    if (!Run(child, registry, DepthOfField::eEntry_PrepareHalf, prepare)) return false;

    int32_t width = 0, height = 0;
    // The radius is measured in texels of this blur target, not of the full-size view.
    registry->GetTargetSize(eRenderTargetID_NewDofNearH, 0, width, height);
    float nearAmount = camera ? camera->mDOFNearMax : 0.0f;
    float farAmount = camera ? camera->mDOFFarMax : 0.0f;
    // The scene's amounts replace both camera amounts when its effect is on, even if it was the
    // camera that asked for depth of field.
    if (s.mbFXDOFEnabled) {
        nearAmount = s.mFXDOFNearMax;
        farAmount = s.mFXDOFFarMax;
    }
    // Used only without the multiple-target capability, to choose between a clear and real blur
    // passes.
    const int32_t radius = DepthOfField::ComputeBlurRadius(width, height, h, l, nearAmount, farAmount);

    bool blurred = false;
    if (GFXPlatform::HasCapability(kCapabilityMRT)) {
        // The vertical pass is skipped when the horizontal one fails, and the feature bit needs
        // both, so the final pass is not told to read a half-finished blur.
        blurred = Run(child, registry, DepthOfField::eEntry_BlurH, prepare) &&
                  Run(child, registry, DepthOfField::eEntry_BlurV, prepare);
        if (blurred) SetBit(features, ePostFeature_NewDepthOfField);
    } else {
        // True only at the clamp's minimum of 1. For a 960 wide target with near factor 0.025,
        // near amount 0.05 and far amount 0, 960 x 0.025 x 0.05 = 1.2 truncates to 1.
        blurred = radius < 2;
        if (blurred) {
            // No blur of under two pixels: the final pass still reads the
            // blurred fields, which then hold nothing to mix in.
            RenderPassParams clear;
            clear.mTargets.SetColor(eRenderTargetID_NewDofNearV, 0);
            clear.mTargets.SetColor(eRenderTargetID_NewDofFarV1x, 1);
            clear.mbClearColor = clear.mbOwnClearValues = 1;
            if (RenderPass* pass = child->AddPass(clear, registry)) pass->SetName("ClearDepthOfField Pass");
        } else {
            // Near and far are blurred in separate passes here, and both horizontal passes come
            // before the vertical ones.
            blurred = Run(child, registry, DepthOfField::eEntry_BlurHNear, prepare) &&
                      Run(child, registry, DepthOfField::eEntry_BlurHFar, prepare) &&
                      Run(child, registry, DepthOfField::eEntry_BlurVNear, prepare) &&
                      Run(child, registry, DepthOfField::eEntry_BlurVFar, prepare);
        }
        if (blurred) {
            SetBit(features, ePostFeature_NewDepthOfField);
            SetBit(features, ePostFeature_NewDepthOfFieldNoMRT);
        }
    }
    // Needs a finished blur and a camera, which can be null when the scene alone asked for depth
    // of field. A sprite budget of 0 also sets the bit, as Bokeh::Render then returns true.
    if (blurred && camera && camera->mUseBokeh && Bokeh::Render(child, registry))
        SetBit(features, ePostFeature_Bokeh);
    return blurred;
}

}  // namespace

namespace DepthOfField {

bool IsWanted(const Scene& scene, const Camera* camera) {
    const SceneSettings& s = scene.mSettings;
    // The sum is tested, so one amount is enough: near 0.3 with far 0 passes. A camera whose
    // amounts are too small does not decide the matter; the scene is still asked.
    if (camera && camera->mbDOFEnabled && camera->mDOFNearMax + camera->mDOFFarMax > 1e-6f) return true;
    return s.mbFXDOFEnabled && s.mFXDOFNearMax + s.mFXDOFFarMax > 1e-6f;
}

// Only adds bits and clears none, so bits already in the words survive.
void AddColorFeatures(uint32_t features[2], const Scene& scene, const Camera* camera, bool postMaterialApplied) {
    const SceneSettings& s = scene.mSettings;
    if (s.mbFXTonemapEnabled) {
        SetBit(features, ePostFeature_Tonemap);
        // Filmic leaves the intensity bit out whatever the intensity is. For other types, an
        // intensity of 0.01 or less leaves the plain tone mapping bit alone.
        if (s.mFXTonemapType == eTonemapType_Filmic)
            SetBit(features, ePostFeature_TonemapFilmic);
        else if (s.mFXTonemapIntensity > 0.01f)
            SetBit(features, ePostFeature_TonemapIntensity);
    }
    if (s.mbFXTonemapRGBEnabled) SetBit(features, ePostFeature_TonemapRGB);
    if (s.mbFXLevelsEnabled &&
        (s.mFXLevelsWhitePoint != 1.0f || s.mFXLevelsBlackPoint != 0.0f || s.mFXLevelsIntensity != 1.0f))
        SetBit(features, ePostFeature_Levels);
    if (camera && camera->mFXRadialBlurActive && !postMaterialApplied) SetBit(features, ePostFeature_RadialBlur);
    if (s.mbFXVignetteTintEnabled) SetBit(features, ePostFeature_VignetteTint);
}

// Example: 960 x 540 with factors 0.025 and 0.05, near 0.5 and far 0.25 gives 12 for near and 960
// x 0.05 x 0.5 = 24 for far, so the radius is 24.
int32_t ComputeBlurRadius(int32_t width, int32_t height, float hFactor, float lFactor, float nearAmount,
                          float farAmount) {
    const float m = float(std::max(width, height));
    const float a = std::trunc(std::max(m * hFactor * std::max(nearAmount, 0.0f), 0.0f));
    // The far amount saturates at 0.5, where the doubled value reaches 1; larger amounts do not
    // widen the blur.
    const float b = std::trunc(std::max(m * lFactor * std::max(2.0f * std::min(farAmount, 0.5f), 0.0f), 0.0f));
    // Compared as floats: a huge target or factor clamps instead of overflowing.
    return int32_t(std::clamp(std::max(a, b), float(kMinBlurRadius), float(kMaxBlurRadius)));
}

void Render(RenderFrameViews* views, RenderView* view, RenderTargetRegistry* registry,
            RenderObjectInterface* postMaterial, bool finalOutput) {
    if (!view || !registry) return;
    if (!Run(view, registry, eEntry_MergeColorDepth, PostEffectParams())) return;

    PostEffectParams final;
    final.mbFinalOutput = finalOutput;
    bool materialApplied = false;
    // The category test has to come before the static_cast, which checks nothing at run time.
    // Without views there is no frame to prepare the material with, so it is skipped.
    if (postMaterial && (postMaterial->GetEffectiveCategory() & eRenderCategory_PostMaterial) && views) {
        PostMaterialDesc desc;
        auto* material = static_cast<RenderObject_PostMaterial*>(postMaterial);
        // When preparation fails, materialApplied stays false and the camera's radial blur remains
        // possible.
        if (material->PreparePostMaterial(views->GetFrame(), &desc)) {
            final.mExtraParameters.Append(view->mpHeap, desc.mParameters);
            final.mEffectUserData = desc.mPostPassFeatures;
            materialApplied = true;
        }
    }

    Scene* scene = view->GetScene();
    Camera* camera = view->mParams.mpCamera;
    // Without a scene, no colour or depth-of-field bits are set, but the final pass is still
    // recorded.
    if (scene) AddColorFeatures(final.mFeatures.mWords, *scene, camera, materialApplied);
    if (scene && RenderConfig::IsFeatureEnabled(kFeatureDOF)) {
        // The result can be ignored because the outcome is carried by the feature words. The call
        // must precede the final pass, whose variant those words select.
        RenderDepthOfField(view, registry, *scene, camera, final.mFeatures.mWords);
        if (RenderConfig::GetDOFSwitch()) final.mFeatures.Set(ePostFeature_NewDepthOfFieldLegacy);
    }

    if (Run(view, registry, eEntry_PostColor, final)) return;
    // A variant the shader packages lack must not leave the frame without a
    // picture: the plain pass, with the post material, stands in for it.
    if (final.mFeatures == K7EffectFeatures()) return;
    // Remembers only the last pair reported: a combination failing every frame is logged once,
    // while two that alternate are logged at each change.
    static uint32_t sLogged[2] = {0, 0};
    if (sLogged[0] != final.mFeatures.mWords[0] || sLogged[1] != final.mFeatures.mWords[1]) {
        sLogged[0] = final.mFeatures.mWords[0];
        sLogged[1] = final.mFeatures.mWords[1];
        RenderLog("FX_PostColor: no program for features 0x%08X 0x%08X, the plain pass stands in",
                  final.mFeatures.mWords[0], final.mFeatures.mWords[1]);
    }
    // Only the features are reset; the material's parameters, its user data and the final-output
    // flag carry over to the second try.
    final.mFeatures = K7EffectFeatures();
    Run(view, registry, eEntry_PostColor, final);
}

void SetPostEffectRunner(RunPostEffect run) { gRunner = run; }

}  // namespace DepthOfField
