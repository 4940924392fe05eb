// The last screen-space stage of a scene view: the merge of colour and
// depth, the depth of field (a half-resolution prepare pass and separable
// near and far blurs), the optional bokeh sprites, and the final colour
// pass FX_PostColor, whose variant follows the scene's post settings
// (levels, tone mapping, vignette, radial blur) and what the depth of field
// and bokeh stages produced. The frame builder runs it once per scene view
// (SceneFrameSteps::RenderDepthOfField). Main thread, while a
// frame is recorded.
#pragma once

#include <cstdint>

#include "gameengine/render/post/posteffectchain.h"

class Camera;
class RenderFrameViews;
class RenderObjectInterface;
class RenderTargetRegistry;
class RenderView;
class Scene;

// Feature bits of the post effects (bit n is bit n % 32 of feature word n / 32).
enum PostFeatureBit : int32_t {
    ePostFeature_Levels = 15,
    ePostFeature_RadialBlur = 16,
    ePostFeature_Tonemap = 17,
    ePostFeature_TonemapIntensity = 18,
    ePostFeature_TonemapFilmic = 19,
    ePostFeature_TonemapRGB = 20,
    ePostFeature_VignetteTint = 22,
    ePostFeature_NewDepthOfField = 26,
    ePostFeature_NewDepthOfFieldLowQuality = 27,
    ePostFeature_NewDepthOfFieldMediumQuality = 28,
    ePostFeature_NewDepthOfFieldHighQuality = 29,
    ePostFeature_NewDepthOfFieldNoMRT = 30,
    ePostFeature_NewDepthOfFieldLegacy = 31,
    ePostFeature_BokehGS = 32,
    ePostFeature_BokehAberration = 33,
    ePostFeature_BokehZTest = 34,
    ePostFeature_BokehScaleOcclusion = 35,
    ePostFeature_Bokeh = 36,
};

// The depth-of-field quality levels of the preference.
enum EnumDOFQualityLevelValue : int32_t {
    eDofQualityLevelDisabled = 0,
    eDOFQualityLevelLow = 1,
    eDOFQualityLevelMedium = 2,
    eDOFQualityLevelHigh = 3,
};

// The scene's "FX Tonemap Type" values.
enum EnumTonemapTypeValue : int32_t {
    eTonemapType_Default = 1,
    eTonemapType_Filmic = 2,
};

// The bokeh occlusion kinds; the engine always uses eBokehOcclusionZTest.
enum EnumBokehOcclusionTypeValue : int32_t {
    eBokehOcclusionDisabled = 0,
    eBokehOcclusionZTestAndScaleOccluded = 1,
    eBokehOcclusionScaleOccluded = 2,
    eBokehOcclusionZTest = 3,
};

namespace DepthOfField {

// Post-effect table entries of the stage.
enum : int32_t {
    eEntry_PostColor = 0,
    eEntry_MergeColorDepth = 1,
    eEntry_PrepareHalf = 55,
    eEntry_BlurH = 58,
    eEntry_BlurV = 59,
    eEntry_BlurHNear = 60,
    eEntry_BlurHFar = 61,
    eEntry_BlurVNear = 62,
    eEntry_BlurVFar = 63,
};

// Records the whole stage into the view: the merge (nothing else when it
// fails), the depth of field when render feature "dof" is on, then the
// final colour pass (writing the view's presentation target when
// `finalOutput`). `postMaterial` is the view's chosen post material or null.
void Render(RenderFrameViews* views, RenderView* view, RenderTargetRegistry* registry,
            RenderObjectInterface* postMaterial, bool finalOutput);

// The colour bits of the final pass from the scene's settings: tone mapping,
// levels (only when they differ from black 0, white 1, intensity 1),
// vignette tint, and radial blur when the camera asks for it and no post
// material applied.
void AddColorFeatures(uint32_t features[2], const Scene& scene, const Camera* camera, bool postMaterialApplied);

// Whether the camera, else the scene, asks for depth of field with a
// nonzero near and far amount.
bool IsWanted(const Scene& scene, const Camera* camera);

// The blur radius in pixels for a target of width x height, the quality's
// factors (h for the near, l for the far amount) and the near and far
// amounts: max(trunc(M h max(near, 0)), trunc(M l max(2 min(far, 0.5), 0)))
// clamped to 1..48, M the larger side.
int32_t ComputeBlurRadius(int32_t width, int32_t height, float hFactor, float lFactor, float nearAmount,
                          float farAmount);

// What the stage runs its post effects with: the chain's Render unless a
// test installs a recording stand-in (null: the chain).
using RunPostEffect = bool (*)(RenderView* view, RenderTargetRegistry* registry, int32_t entry,
                               const PostEffectParams& params);
// Test double's entry: the engine never calls this; tests inject
// a recording stand-in for the post-effect chain.
void SetPostEffectRunner(RunPostEffect run);

}  // namespace DepthOfField
