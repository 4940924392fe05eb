// The views and targets of scene lights' shadow maps.
#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/lights/lightinstance.h"
#include "gameengine/render/lighting/shadows/lightshadowpasses.h"
#include "gameengine/render/lighting/shadows/shadowcamera.h"
#include "gameengine/render/gfx/rendertargettable.h"
#include "gameengine/render/lighting/shadows/shadowmapatlas.h"
#include "gameengine/render/gfx/renderview.h"

// Finds room for a light's shadow map, creates the child view and depth pass that draw it, and
// later adds the passes that apply the maps to the lit image. CreateShadowMapView writes the slot
// and view into the light's ShadowDrawRecord, and PrepareDeferredLightPasses walks the frame's
// record lists to fill in each mpApplyPass. Maps share the pages of a pool unless high quality
// gives them a target of their own.
ShadowMapAtlas* LightShadowViews::CreateShadowMapPool(LinearHeap* heap) {
    if (!heap) return nullptr;
    ShadowMapAtlas* pool = heap->New<ShadowMapAtlas>(heap);
    if (!pool) return nullptr;
    pool->mMinPageSize = uint32_t(kPoolPageSize);
    pool->mMaxPageCount = 0;
    return pool;
}

RenderPass* LightShadowViews::CreateShadowMapView(ShadowDrawRecord& record, LightShadowFrame& frame,
                                                 RenderView* parent, RenderTargetRegistry* registry,
                                                 Camera* shadowCamera, int32_t size, float fadeNear, float fadeFar,
                                                 const char* lightName, bool highQuality) {
    if (!parent || !registry || size <= 0) return nullptr;
    const char* name = lightName ? lightName : "";
    ShadowAtlasRegion slot;
    if (highQuality)
        slot = ShadowCamera::AddShadowTarget(registry, size, size, kMapFormat, 1, name);
    else if (frame.mpPool)
        slot = ShadowCamera::AllocateAtlasRegion(frame.mpPool, registry, size, size, kMapFormat);
    // Stored before the failure test, so after a failed allocation the record holds the negative
    // target.
    record.mTarget = slot.mTarget;
    record.mOffsetX = slot.mOffsetX;
    record.mOffsetY = slot.mOffsetY;
    record.mScaleX = slot.mScaleX;
    record.mScaleY = slot.mScaleY;
    if (slot.mTarget < 0) return nullptr;

    const uint8_t childFlags[3] = {0, 0, 0};
    RenderViewParams params;
    params.mpCamera = shadowCamera;
    RenderView* view = parent->AddChildView(childFlags, params);
    if (!view) return nullptr;
    view->SetName("ShadowMap %s", name);
    // Set before the pass is added, so the record keeps its view even if AddPass returns null.
    record.mpShadowView = view;

    RenderPassParams p;
    p.mPassId = kMapPassId;
    p.mTargets.SetDepth(slot.mTarget);
    p.mbOwnViewport = 1;
    // Scale comes first, then offset: scale 0.5, 0.5 with offset 0.5, 0 covers x from 0.5 to 1 and
    // y from 0 to 0.5.
    p.mViewport = GFXNormalizedViewport{slot.mScaleX, slot.mScaleY, slot.mOffsetX, slot.mOffsetY, 0.0f, 1.0f};
    // A clear reaches the whole target: only the page's first slot (placed
    // at its origin, drawn first) clears it, later maps on the page keep
    // the ones drawn before them.
    const bool first = slot.mOffsetX == 0.0f && slot.mOffsetY == 0.0f;
    p.mbClearDepth = first ? 1 : 0;
    p.mClearDepth = 1.0f;
    if (!first) p.mbClearWhenTargetsChange = 0;
    p.mDepthBoundsMin = fadeNear;
    p.mDepthBoundsMax = fadeFar;
    RenderPass* pass = view->AddPass(p, registry);
    if (pass) pass->SetName("ShadowMap %s", name);
    return pass;
}

void DeferredLightPasses::PrepareDeferredLightPasses(LightShadowFrame& frame, RenderTargetRegistry* registry,
                                                     int32_t list, bool highQualityPath, RenderView* applyView) {
    RenderView* view = frame.mpView;
    if (!view) return;
    // Any list value other than 0 selects the projected colour records.
    LightShadowPassList& records = list == 0 ? frame.mShadowMaps : frame.mProjectedColor;
    RenderPassParams p;
    p.mPassId = kApplyPassId;
    p.mbClearWhenTargetsChange = 0;  // the apply passes never clear
    if (list == 0 && highQualityPath) {
        p.mTargets.SetColor(kTargetDeferredShadows, 0);
        p.mTargets.SetDepth(kTargetDepthBuffer);
        // The remembered pass keeps a second call for the same frame from clearing shadows already
        // applied. It is stored only on success, so a failed add is tried again on the next call.
        if (!frame.mpClearOcclusionPass) {
            // Copied from p, so the targets match while p itself stays non-clearing for the apply
            // passes below.
            RenderPassParams clear = p;
            clear.mbClearColor = 1;
            clear.mbClearWhenTargetsChange = 1;
            if (RenderPass* pass = view->AddPass(clear, registry)) {
                pass->SetName("Clear occlusion");
                frame.mpClearOcclusionPass = pass;
            }
        }
    } else {
        p.mTargets.SetColor(kTargetBackBufferHDR, 0);
        p.mTargets.SetDepth(kTargetDepthBuffer);
    }
    for (ShadowDrawRecord* record = records.mpFirst; record; record = record->mpNext) {
        if (list == 1) {
            // Projected colour records add no pass of their own; they all share the one looked up
            // in the view.
            record->mpApplyPass = view->GetPass(kProjectedColorPassId);
            continue;
        }
        RenderPass* pass = applyView ? applyView->AddPassTo(view, p, registry) : view->AddPass(p, registry);
        // On failure the record's mpApplyPass is left as it was, and the remaining lights still
        // get theirs.
        if (!pass) continue;
        const LightInstance* light = record->mpLight;
        const Agent* agent = light ? light->agent.get() : nullptr;
        pass->SetName("Apply Deferred Light %s", agent ? agent->GetName().c_str() : "");
        record->mpApplyPass = pass;
    }
}
