// What the scene pipeline asks of lighting, shadows, post effects and the
// mesh render object, none of which this area's frame builder implements:
// each entry answers a neutral value (nothing recorded, no light frame, no
// mesh rebuilt) until its owner installs it. Tests install recording
// stand-ins. Main thread, while a frame is recorded.
#pragma once

#include <cstdint>

#include "gameengine/render/post/posteffectchain.h"
#include "gameengine/render/gfx/rendertargettable.h"

class Camera;
class K7GFXBuffer;
class LinearHeap;
class RenderFrame;
class RenderFrameViews;
class RenderObjectInterface;
class RenderSceneData;
class RenderTargetRegistry;
class RenderView;
class Scene;

// Post-effect table entries the scene pipeline renders (the render targets' pass table).
enum PostEffectEntry : int32_t {
    ePostEffect_None = -1,
    ePostEffect_MotionBlur = 17,
    ePostEffect_SMAAFinal = 20,
    ePostEffect_FXAA = 21,
    ePostEffect_CopyScaled = 22,
    ePostEffect_MSAASceneResolve = 25,
    ePostEffect_MSAAGBufferResolve = 27,
    ePostEffect_CopyResolve = 29,
    ePostEffect_GBufferResolve = 30,
    ePostEffect_GBufferDownSample = 31,
    ePostEffect_CreateOutlineSrcQuarterHigh = 34,
    ePostEffect_CreateOutlineSrcQuarter = 35,
    ePostEffect_CreateOutline = 36,
    ePostEffect_BlurUp = 39,
    ePostEffect_BrushOutline = 41,
    ePostEffect_BrushOutlineSimple = 42,
    ePostEffect_BrushOffsetApply = 43,
    ePostEffect_BrushOutlineBlurPrepare = 44,
    ePostEffect_BrushOutlineBlur = 45,
    ePostEffect_DownSampleDepth = 46,
    ePostEffect_StencilMaskRestore = 47,
    ePostEffect_LinearDownSampleDepth = 48,
    ePostEffect_CompositeQuarter = 49,
    ePostEffect_ApplyModulatedShadow = 50,
    ePostEffect_FinalResolve = 51,
    ePostEffect_SSLines = 53,
};

// The light manager's per-frame record settings.
struct SceneLightFrameSettings {
    int32_t mQualityLevel = 0;
    int32_t mLightQuality = 0;   // 0 -> 0, 1 -> 1, 4 -> 3, others 2
    int32_t mEffectQuality = 0;
    int32_t mShadowAtlasTarget = -1;
    bool mbBakedLighting = false;  // the scene item draws baked light
};

struct SceneRenderItem;

struct ScenePipelineServices {
    // ---- post effects ----
    // Records the entry's step into the view (PostEffectChain::Render); entry -1 does nothing.
    bool (*mpRenderPostEffect)(RenderView* view, RenderTargetRegistry* registry, int32_t entry,
                               const PostEffectParams& params) = nullptr;
    // The TAA jitter of the frame (two values) and the TAA resolve of a view.
    void (*mpComputeTAAJitter)(float jitter[2]) = nullptr;
    void (*mpResolveTAA)(RenderView* view, RenderTargetRegistry* registry) = nullptr;
    // The scene's depth range into the light frame; the second result cleared on a camera cut.
    bool (*mpRenderDepthReduction)(RenderView* view, RenderTargetRegistry* registry, void* lightFrame,
                                   bool clearSecond) = nullptr;
    void (*mpResolveSSLines)(RenderView* view, RenderTargetRegistry* registry) = nullptr;
    void (*mpRenderGlow)(RenderFrameViews* views, RenderView* view, RenderTargetRegistry* registry) = nullptr;
    void (*mpRenderDepthOfField)(RenderFrameViews* views, RenderView* view, RenderTargetRegistry* registry,
                                 RenderObjectInterface* environmentObject, bool lastStep) = nullptr;

    // ---- lighting and shadows ----
    // The scene's light manager (made on first use), or null: no light frame.
    void* (*mpGetLightManager)(Scene* scene) = nullptr;
    void* (*mpCreateLightFrame)(void* lightManager, LinearHeap* heap) = nullptr;
    void (*mpPrepareLightFrame)(void* lightFrame, const SceneLightFrameSettings& settings, RenderSceneData* scene,
                                RenderTargetRegistry* registry) = nullptr;
    void (*mpRenderDeferredShadows)(void* lightFrame) = nullptr;
    // The depth reduction's range buffer of this frame (near and far view
    // distances, written by the reduction's last pass) handed to the light
    // frame, whose automatic cascade distances read it.
    void (*mpSetLightFrameDepthRange)(void* lightFrame, K7GFXBuffer* range) = nullptr;
    void (*mpFinishLightFrame)(void* lightFrame) = nullptr;
    // The shadow-map atlas target for the quality level, registered in the
    // frame's targets (-1: none), and the statistics history stepped once per frame.
    int32_t (*mpGetShadowAtlasTarget)(int32_t qualityLevel, RenderFrame* frame,
                                      RenderTargetRegistry* registry) = nullptr;
    void (*mpAdvanceShadowHistory)() = nullptr;
    // The shadows of the scene's lights for a view (made on the frame heap
    // before its passes), or null when it has none; the apply passes of
    // list 0 (shadow maps, after the G-buffer resolve or the forced
    // linear-depth pass; with an apply view, its passes are recorded into
    // that view's children) or 1 (projected colour, after the line passes);
    // the apply draws once every view of the frame is built.
    // The item's objects take the maps' views their casters draw in.
    void* (*mpBuildLightShadowPasses)(RenderView* view, RenderTargetRegistry* registry, Scene* scene,
                                      Camera* camera, RenderFrame* frame, int32_t qualityLevel,
                                      SceneRenderItem* item) = nullptr;
    void (*mpPrepareDeferredLightPasses)(void* shadowFrame, RenderTargetRegistry* registry, int32_t list,
                                         bool highQualityPath, RenderView* applyView) = nullptr;
    void (*mpApplyDeferredLights)(void* shadowFrame, bool firstView) = nullptr;

    // ---- render objects ----
    // A mesh render object rebuilds its render data for the frame; false for
    // everything else (and until the mesh object registers).
    bool (*mpBuildMeshRenderData)(RenderObjectInterface* object, RenderFrame* frame) = nullptr;
};

namespace ScenePipeline {
// Copied; entries left null answer their neutral value.
void SetServices(const ScenePipelineServices& services);
const ScenePipelineServices& GetServices();
// Through the services: false when no post-effect chain is installed.
bool RenderPostEffect(RenderView* view, RenderTargetRegistry* registry, int32_t entry,
                      const PostEffectParams& params);
}  // namespace ScenePipeline
