// The engine's scene frame steps: each a direct call of the post-effect,
// lighting, shadow or mesh function it is named after.
#include "gameengine/render/frame/sceneframesteps.h"

#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/render/lighting/lightmanager.h"
#include "gameengine/render/lighting/lightscene.h"
#include "gameengine/render/post/depthreduction.h"
#include "gameengine/render/lighting/shadows/lightshadowpasses.h"
#include "gameengine/render/lighting/shadows/shadowatlas.h"
#include "gameengine/render/pipeline/scenepasses.h"
#include "gameengine/render/post/antialiasing.h"
#include "gameengine/render/post/depthoffield.h"
#include "gameengine/render/post/shadowfilter.h"
#include "gameengine/render/renderobjects/rendermesh.h"

namespace {

// Borrowed, never deleted here. While it is null, GetFrameSteps hands out the engine's own steps.
// It is a plain pointer with no lock, so setting and reading it belong on the same thread.
SceneFrameSteps* gTestSteps = nullptr;

// Goes from the view through its scene to the view set that owns it. A null view or a view with no
// scene gives null, and the steps below pass that null on unchecked.
RenderFrameViews* ViewsOf(RenderView* view) { return view && view->mpScene ? view->mpScene->mpOwner : nullptr; }

}  // namespace

bool SceneFrameSteps::RenderPostEffect(RenderView* view, RenderTargetRegistry* registry, int32_t entry,
                                       const PostEffectParams& params) {
    // The tests run left to right, so an entry of -1 stops before the chain is called. False can
    // therefore mean either that nothing was asked for or that the chain itself answered false.
    return view && entry >= 0 && PostEffectChain::Render(view, registry, entry, params);
}

// The array parameter is really a pointer, so the compiler does not check its size: the caller
// must supply room for two floats.
void SceneFrameSteps::ComputeTAAJitter(float jitter[2]) { TAA::ComputeJitter(jitter, nullptr); }

void SceneFrameSteps::RenderTemporalResolve(RenderView* view, RenderTargetRegistry* registry) {
    TemporalResolve::Render(ViewsOf(view), view, registry,
                            IsMSAAAntialiasType(RenderConfig::GetEffectiveAntialiasType()));
}

// The engine's one readback state; a camera cut forgets the ranges of the
// frames before it, so the next two results hold none.
bool SceneFrameSteps::RenderDepthReduction(RenderView* view, RenderTargetRegistry* registry, LightScene* lightFrame,
                                           bool cameraCut) {
    // Held by reference because the state must last from frame to frame; a copy would lose what
    // Render leaves in it for later calls.
    DepthRangeReadback& readback = DepthReduction::GetEngineReadback();
    // Must come before Render, which works on the same readback and would otherwise still see the
    // ranges from before the cut.
    if (cameraCut) DepthReduction::ForgetRanges(readback);
    DepthReduction::Result result;
    const bool ok = DepthReduction::Render(&result, ViewsOf(view), view, registry, &readback);
    // Stored even when Render fails, so the last engine result belongs to the latest call rather
    // than the latest success.
    DepthReduction::SetLastEngineResult(result);
    // The range buffer of this frame (near and far view distances, written
    // by the reduction's last pass): the automatic cascade distances of
    // level 0 read it.
    if (ok && lightFrame && result.mpRange) lightFrame->depthBoundsTexture = result.mpRange;
    // Reports the reduction alone: it can be true with no light frame or no range buffer, in which
    // case depthBoundsTexture was not assigned here.
    return ok;
}

// A line target no pass of the frame wrote (no program for the lines) holds
// whatever its texture held: it is not blended over the scene.
void SceneFrameSteps::RenderSSLineResolve(RenderView* view, RenderTargetRegistry* registry) {
    if (!registry || !registry->IsTargetUsed(eRenderTargetID_SSLines)) return;
    SSLineResolve::Render(ViewsOf(view), view, registry);
}

void SceneFrameSteps::RenderGlow(RenderFrameViews* views, RenderView* view, RenderTargetRegistry* registry) {
    Glow::Render(views, view, registry);
}

void SceneFrameSteps::RenderDepthOfField(RenderFrameViews* views, RenderView* view, RenderTargetRegistry* registry,
                                         RenderObjectInterface* environmentObject, bool lastStep) {
    DepthOfField::Render(views, view, registry, environmentObject, lastStep);
}

LightManager* SceneFrameSteps::GetLightManagerIfAny(Scene* scene) { return LightManager::GetIfAny(scene); }

// A null manager gives a null record, and the prepare, render and finish steps below ignore a null
// record. A scene without a manager can thus run the whole sequence with no checks in the caller.
LightScene* SceneFrameSteps::CreateLightFrame(LightManager* manager, LinearHeap* heap) {
    return manager ? manager->CreateLightFrame(heap) : nullptr;
}

void SceneFrameSteps::PrepareLightFrame(LightScene* lightFrame, const SceneLightFrameSettings& settings,
                                        RenderSceneData* scene, RenderTargetRegistry* registry) {
    // The record names the manager that handles it, so the later steps need no manager argument.
    if (lightFrame && lightFrame->mpManager)
        lightFrame->mpManager->PrepareLightFrame(*lightFrame, settings, scene, registry);
}

void SceneFrameSteps::RenderLighting(LightScene* lightFrame) {
    if (lightFrame && lightFrame->mpManager) lightFrame->mpManager->RenderLighting(*lightFrame);
}

void SceneFrameSteps::FinishLightFrame(LightScene* lightFrame) {
    if (lightFrame && lightFrame->mpManager) lightFrame->mpManager->FinishLightFrame(*lightFrame);
}

int32_t SceneFrameSteps::UpdateShadowAtlas(int32_t qualityLevel, RenderFrame* frame, RenderTargetRegistry* registry) {
    // The leading :: is needed: inside this method the bare name finds the member, whose
    // parameters differ.
    return ::UpdateShadowAtlas(frame, registry, GetShadowAtlasDesc(qualityLevel));
}

// Without the :: this would call itself without end, as the member and the free function both take
// no arguments.
void SceneFrameSteps::RecordShadowAtlasStats() { ::RecordShadowAtlasStats(); }

LightShadowFrame* SceneFrameSteps::BuildLightShadowPasses(RenderView* view, RenderTargetRegistry* registry,
                                                          Scene* scene, Camera* camera, RenderFrame* frame,
                                                          int32_t qualityLevel, SceneRenderItem* item) {
    return LightShadowServices::BuildLightShadowPasses(view, registry, scene, camera, frame, qualityLevel, item);
}

void SceneFrameSteps::PrepareDeferredLightPasses(LightShadowFrame* shadowFrame, RenderTargetRegistry* registry,
                                                 int32_t list, bool highQualityPath, RenderView* applyView) {
    // A null shadow frame, the result for a view without shadows, makes this step and the apply
    // step do nothing.
    if (shadowFrame)
        DeferredLightPasses::PrepareDeferredLightPasses(*shadowFrame, registry, list, highQualityPath, applyView);
}

void SceneFrameSteps::ApplyDeferredLights(LightShadowFrame* shadowFrame, bool firstView) {
    if (shadowFrame) DeferredLightPasses::ApplyDeferredLights(*shadowFrame, firstView);
}

// Other objects may carry the mesh category (stand-ins, later kinds).
bool SceneFrameSteps::BuildRenderData(RenderObjectInterface* object, RenderFrame* frame) {
    // The cast gives null for a null object as well as for another type, so both answer false, as
    // does a mesh whose own build fails.
    auto* mesh = dynamic_cast<RenderObject_Mesh*>(object);
    return mesh && mesh->BuildRenderData(frame);
}

namespace ScenePipeline {

SceneFrameSteps& GetFrameSteps() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid between frames.
    static SceneFrameSteps engine;
    // Chosen anew on each call; a caller that keeps the reference will not notice a later change
    // of steps.
    return gTestSteps ? *gTestSteps : engine;
}

void SetFrameStepsForTest(SceneFrameSteps* steps) { gTestSteps = steps; }

}  // namespace ScenePipeline
