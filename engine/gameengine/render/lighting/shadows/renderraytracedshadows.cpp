// RenderRayTracedShadows: RecordDeferredShadows' screen-space traced shadows of the key light.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/lighting/keylightrecording.h"
#include "gameengine/render/lighting/shadows/keylightshadows.h"
#include "gameengine/render/lighting/lightmanager.h"
#include "gameengine/render/lighting/lightscene.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/gfx/rendertargets.h"
#include "gameengine/render/gfx/rendertargettable.h"
#include "gameengine/render/draw/renderutility.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/render/pipeline/scenepasses.h"
#include "gameengine/render/post/shadowfilter.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/scenes/scene.h"

// Traced shadows: one full-screen pass marching screen-space rays towards
// the key light, with horizon-based ambient occlusion in the same pass when
// the scene asks, into a transient target the shadow filter then blurs
// into the deferred-shadow target.

using namespace KeyLightShadows;

// Writes the ambient-occlusion constants into a float array addressed by the eHBAO_ offsets. The
// pointer must cover the whole block, and width and height must be nonzero because their
// reciprocals are stored. RenderRayTracedShadows clamps both to at least 1 before calling.
void KeyLightShadows::FillHBAOBlock(float* hbao, const SceneSettings& s, const Camera& cam, float width,
                                    float height) {
    float horizontal = 0.0f, vertical = 0.0f;
    cam.GetFieldOfView(horizontal, vertical);
    const float radius = s.mHBAORadius;
    hbao[eHBAO_ScreenParams] = width, hbao[eHBAO_ScreenParams + 1] = height;
    hbao[eHBAO_ScreenParams + 2] = 1.0f / width, hbao[eHBAO_ScreenParams + 3] = 1.0f / height;
    hbao[eHBAO_ProjectionParams] = cam.GetNearClip(), hbao[eHBAO_ProjectionParams + 1] = cam.GetFarClip();
    hbao[eHBAO_ProjectionParams + 2] = vertical, hbao[eHBAO_ProjectionParams + 3] = cam.GetAspectRatio();
    // The world radius turned into a pixel scale for the view's vertical angle, which std::tan
    // takes in radians. With an angle of pi/2, a height of 1080 and a radius of 1 it gives 0.25 /
    // 1 * 1080 * 1 = 270.
    hbao[eHBAO_Radius] = 0.25f / std::tan(vertical * 0.5f) * height * radius;
    // A radius of 2 stores -0.25. A radius of zero stores 0 instead of dividing by zero.
    hbao[eHBAO_NegInvRadius2] = radius > 0.0f ? -1.0f / (radius * radius) : 0.0f;
    // The setting is multiplied as it stands, with no division by 100, so 0.1 at a width of 1920
    // gives 192 pixels.
    hbao[eHBAO_MaxRadiusPixels] = s.mHBAOMaxRadiusPercent * width;
    hbao[eHBAO_AngleBias] = s.mHBAOHemisphereBias;
    // Makes up for the range the bias cuts off: a bias of 0 gives 2, a bias of 0.5 gives 4. From 1
    // upwards the divisor would be zero or negative, so the multiplier becomes 0.
    hbao[eHBAO_AOMultiplier] = s.mHBAOHemisphereBias < 1.0f ? 2.0f / (1.0f - s.mHBAOHemisphereBias) : 0.0f;
    hbao[eHBAO_Intensity] = s.mHBAOIntensity * RenderConfig::GetHBAOTunable();
    hbao[eHBAO_LuminanceInfluence] = s.mHBAOLuminanceScale;
    hbao[eHBAO_MaxDistance] = s.mHBAOMaxDistance;
    hbao[eHBAO_DistanceFalloff] = s.mHBAODistanceFalloff;
    hbao[eHBAO_BlurSharpness] = s.mHBAOBlurSharpness;
    hbao[eHBAO_NoiseTexSize] = 4.0f;
    hbao[eHBAO_DepthRange] = cam.GetFarClip() - cam.GetNearClip();
}

// Collects the parameters the traced draw shares with the scene, in order: the first group's
// defaults, the scene parameters, then the key light's own slot. The first and last are skipped
// when their group is null.
void LightScene::AddTracedShadowParameters(LinearHeap* heap, K7EffectParameterList& list) const {
    if (K7EffectParameterGroup* environment = groups[0].mpDefaultParameters)
        list.AddGroupSettingIds(heap, environment);
    list.Append(heap, sceneParameters);
    // A negative index means there is no key light to look up; the list then keeps just the
    // environment and scene parameters.
    if (keyLightEntry < 0 || keyLightGroup < 0) return;
    int32_t mask = 0;
    if (K7EffectParameterGroup* slot = GetGroupParameters(mask, keyLightEntry, keyLightGroup, true))
        list.AddGroupSettingIds(heap, slot);
}

// Sets up the trace pass, draws it into a transient target and hands that target to the shadow
// filter. The early returns all come before the LightScene shadow flags change, so a frame that
// fails there leaves firstShadowClear and deferredShadowWork as they were.
void LightManager::RenderRayTracedShadows(LightScene& ls) {
    FrameContext fc;
    if (!GetFrameContext(ls, fc) || !ls.targets) return;
    const bool fullRes = !RenderConfig::IsFeatureEnabled(eFeature_LowResLight);
    // Low-resolution lighting rules out the multisampled path, so the extra maximum-depth input is
    // bound at full resolution only.
    const bool multisampled = fullRes && IsMSAAAntialiasType(RenderConfig::GetEffectiveAntialiasType());
    RenderTargetDesc desc;
    // The transient target copies the description of the deferred-shadow target at the chosen
    // resolution. The depth, G-buffer and linear depth picked below must follow the same fullRes
    // choice.
    if (!ls.targets->GetTargetDesc(desc, fullRes ? eRenderTargetID_DeferredShadows : eRenderTargetID_DeferredShadowsQuarter))
        return;
    const int32_t output = RenderView::AddTransientTarget(ls.targets, desc);
    if (output < 0) return;
    RenderView::SetTransientTargetName(ls.targets, output, "ShadowTraceOutput");

    RenderPassParams p;
    p.mTargets.SetColor(output, 0);
    p.mTargets.SetDepth(fullRes ? eRenderTargetID_DepthBuffer : eRenderTargetID_DepthBufferQuarter);
    p.mbClearColor = 1;
    // Pixels the draw does not write keep 1 in all four channels, and that is also what the filter
    // reads if no draw is made.
    std::fill(p.mClearColor, p.mClearColor + 4, 1.0f);
    RenderPass* pass = fc.mpMainView->AddPass(p, ls.targets);
    if (!pass) return;
    pass->SetName("Ray Traced Shadows");
    pass->AddTargetDependency(ls.targets, fullRes ? eRenderTargetID_GBuffer0 : eRenderTargetID_GBuffer0Quarter);

    const SceneSettings* s = scene ? &scene->mSettings : nullptr;
    // ao can be true only when s is non-null, which is what allows *s to be dereferenced for
    // FillHBAOBlock.
    const bool ao = s && s->mbHBAOEnabled;
    const float distance = TraceDistance(s ? s->mLightShadowTraceMaxDistance : 0.0f, ao, s ? s->mHBAOMaxDistance : 0.0f);
    ls.traceDistance = distance;
    RenderFrame* frame = fc.mpFrame;

    // Four entries are just enough: two fixed inputs, plus one for multisampling and one for
    // ambient occlusion. Another optional input needs a larger array.
    uint32_t ids[4] = {eParam_LinearDepth, eParam_GBuffer0};
    int32_t count = 2;
    if (multisampled) ids[count++] = eParam_LinearDepthMax;
    if (ao) ids[count++] = eParam_HBAONoise;
    K7EffectParameterMask mask;
    for (int32_t i = 0; i < count; ++i) mask.Set(ids[i]);
    if (ao) mask.Set(kBufferHBAO);
    // Starts as null pointers, so without a frame, or without the HBAO buffer in the mask, the
    // constant block is simply not filled.
    void* blocks[kK7EffectParameterBufferCount] = {};
    K7EffectParameterList list;
    K7EffectParameterGroup* group = frame ? list.AllocateBuffers(frame, blocks, mask) : nullptr;
    if (group) {
        group->SetRenderTarget(eParam_LinearDepth, fullRes ? eRenderTargetID_LinearDepth : eRenderTargetID_LinearDepthQuarter,
                               false, ZeroResourceView());
        group->SetRenderTarget(eParam_GBuffer0, fullRes ? eRenderTargetID_GBuffer0 : eRenderTargetID_GBuffer0Quarter, false,
                               ZeroResourceView());
        if (multisampled)
            group->SetRenderTarget(eParam_LinearDepthMax, eRenderTargetID_LinearDepthMax, false, ZeroResourceView());
        if (ao)
            if (K7Texture* noise = RenderUtility::GetHBAONoiseLookup(frame))
                group->SetTexture(eParam_HBAONoise, noise, ZeroResourceView());
    }
    if (auto* hbao = static_cast<float*>(blocks[kBufferHBAO]); hbao && ao)
        FillHBAOBlock(hbao, *s, *fc.mpCamera, float(std::max(ls.views[0].mWidth, 1)),
                      float(std::max(ls.views[0].mHeight, 1)));
    K7RenderStateBlock state = K7RenderStateBlock::sDefault;
    K7RenderStateBlock::SetField(state, eRenderState_DepthTest, 1);
    K7RenderStateBlock::SetField(state, eRenderState_DepthFunc, fc.mbReversed ? 3u : 6u);
    // The pass binds the scene's depth buffer for testing, so writes stay off to keep its contents
    // for later passes.
    K7RenderStateBlock::SetField(state, eRenderState_DepthWrite, 0);
    const char* program = TracedShadowProgram(ao, RenderConfig::GetHBAOQuality(), multisampled);
    ls.traceProgram = program;
    if (GFXDrawCall* draw = RenderUtility::DrawFullScreenPass(pass, GetProgram(frame, program, "LightManager"), group,
                                                              state, 0)) {
        // The depth value of the trace distance for the scene camera, as the draw's value.
        const float depth = fc.mpCamera->ProjectViewDistance(distance);
        // Copies the float's bits rather than converting its value: a depth of 0.5 is stored as
        // 0x3F000000.
        std::memcpy(&draw->mUserValue, &depth, 4);
        ls.AddTracedShadowParameters(pass->mpHeap, draw->mParameters);
    }

    // Reached even when no draw was created, since the pass has been added with its clear and the
    // target still goes to the filter.
    ls.firstShadowClear = false;
    ls.deferredShadowWork = true;
    RenderFrameViews* views = ls.sceneRenderData ? ls.sceneRenderData->mpOwner : nullptr;
    // The last step needs the owning frame views. Without them the traced result stays in the
    // transient target and is not filtered.
    if (views) ShadowFilter::Render(views, fc.mpMainView, ls.targets, output, fullRes ? 0 : 1, shadowHistoryResetFrame);
}
