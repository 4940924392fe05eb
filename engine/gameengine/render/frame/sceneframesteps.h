// The steps of post effects, lighting, shadows and the mesh render object
// that the scene frame builder runs, each named after the function it
// calls: the engine's steps call those functions directly with their own
// types. A test double derives from SceneFrameSteps, overrides the steps it
// records or stands in for, and goes in through SetFrameStepsForTest.
// Main thread, while a frame is recorded.
#pragma once

#include <cstdint>

#include "gameengine/render/post/posteffectchain.h"

class Camera;
class LightManager;
class LightScene;
class LinearHeap;
class RenderFrame;
class RenderFrameViews;
class RenderObjectInterface;
class RenderSceneData;
class RenderTargetRegistry;
class RenderView;
class Scene;
struct LightShadowFrame;
struct SceneLightFrameSettings;
struct SceneRenderItem;

class SceneFrameSteps {
public:
    virtual ~SceneFrameSteps() = default;

    // ---- post effects (post/) ----
    // The engine has the chain and the temporal resolve; a double without
    // the chain sends every scene straight into the back buffer, one
    // without the resolve draws TAA as its MSAA type or as none.
    virtual bool HasPostEffectChain() const { return true; }
    virtual bool HasTemporalResolve() const { return true; }
    // PostEffectChain::Render of the entry into the view; entry -1 (or no
    // view) records nothing and answers false.
    virtual bool RenderPostEffect(RenderView* view, RenderTargetRegistry* registry, int32_t entry,
                                  const PostEffectParams& params);
    // TAA::ComputeJitter of the frame (two values).
    virtual void ComputeTAAJitter(float jitter[2]);
    // TemporalResolve::Render of the view.
    virtual void RenderTemporalResolve(RenderView* view, RenderTargetRegistry* registry);
    // DepthReduction::Render of the engine's readback (its ranges forgotten
    // on a camera cut); the range buffer it leaves goes to the light frame,
    // whose automatic cascade distances read it.
    virtual bool RenderDepthReduction(RenderView* view, RenderTargetRegistry* registry, LightScene* lightFrame,
                                      bool cameraCut);
    // SSLineResolve::Render, when a pass of the frame wrote the line target.
    virtual void RenderSSLineResolve(RenderView* view, RenderTargetRegistry* registry);
    virtual void RenderGlow(RenderFrameViews* views, RenderView* view, RenderTargetRegistry* registry);
    virtual void RenderDepthOfField(RenderFrameViews* views, RenderView* view, RenderTargetRegistry* registry,
                                    RenderObjectInterface* environmentObject, bool lastStep);

    // ---- lighting and shadows (lighting/) ----
    // The scene's light manager, or null: a scene without one gets no light
    // frame (the frame does not make a manager it would never free).
    virtual LightManager* GetLightManagerIfAny(Scene* scene);
    // The light manager's record of this frame, on the frame heap.
    virtual LightScene* CreateLightFrame(LightManager* manager, LinearHeap* heap);
    virtual void PrepareLightFrame(LightScene* lightFrame, const SceneLightFrameSettings& settings,
                                   RenderSceneData* scene, RenderTargetRegistry* registry);
    virtual void RenderLighting(LightScene* lightFrame);
    virtual void FinishLightFrame(LightScene* lightFrame);
    // The shadow-map atlas target for the quality level, registered in the
    // frame's targets (-1: none), and its statistics stepped once a frame.
    virtual int32_t UpdateShadowAtlas(int32_t qualityLevel, RenderFrame* frame, RenderTargetRegistry* registry);
    virtual void RecordShadowAtlasStats();
    // The shadows of the scene's lights for a view (made on the frame heap
    // before its passes), or null when it has none; the apply passes of
    // list 0 (shadow maps) or 1 (projected colour); the apply step once
    // every view of the frame is built. The item's objects take the maps'
    // views their casters draw in.
    virtual LightShadowFrame* BuildLightShadowPasses(RenderView* view, RenderTargetRegistry* registry, Scene* scene,
                                                     Camera* camera, RenderFrame* frame, int32_t qualityLevel,
                                                     SceneRenderItem* item);
    virtual void PrepareDeferredLightPasses(LightShadowFrame* shadowFrame, RenderTargetRegistry* registry,
                                            int32_t list, bool highQualityPath, RenderView* applyView);
    virtual void ApplyDeferredLights(LightShadowFrame* shadowFrame, bool firstView);

    // ---- render objects (renderobjects/) ----
    // A mesh render object rebuilds its render data for the frame; false
    // for every other object.
    virtual bool BuildRenderData(RenderObjectInterface* object, RenderFrame* frame);
};

namespace ScenePipeline {
// The steps the frame builder runs: the engine's, or the test double set.
SceneFrameSteps& GetFrameSteps();
// Test double's entry: the engine never calls it. Null puts the
// engine's steps back; the double must outlive its frames.
void SetFrameStepsForTest(SceneFrameSteps* steps);
}  // namespace ScenePipeline
