// The shadow cache's views: a light's face views under its parent view, the
// static shadow copy drawn first, and the depth-to-colour variant that
// renders into a colour target over a temporary depth target.
#include <algorithm>

#include "gameengine/meta/records/k7stateblocks.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/k7effectparameterlist.h"
#include "gameengine/render/gfx/k7renderresource.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/lighting/shadows/shadowatlas.h"
#include "gameengine/render/lighting/shadows/shadowcamera.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/gfx/rendertargets.h"
#include "gameengine/render/gfx/rendertargettable.h"
#include "gameengine/render/draw/renderutility.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/scene/world/cameras/camera.h"

namespace {

constexpr int32_t kEffectCopy = 46;       // FX_Copy
constexpr int32_t kEffectCopyDepth = 47;  // FX_CopyDepth
constexpr int32_t kEffectNull = 45;       // FX_Null
constexpr uint32_t kPostInput0 = 137;
constexpr uint32_t kDepthFuncAlways = 7;

bool IsWholeSlice(const float region[4]) {
    return region[0] >= 1.0f && region[1] >= 1.0f && region[2] <= 0.0f && region[3] <= 0.0f;
}

// The pass's own viewport over the block.
void PlaceInRegion(RenderPassParams& p, const float region[4]) {
    p.mbOwnViewport = 1;
    p.mViewport = GFXNormalizedViewport{region[0], region[1], region[2], region[3], 0.0f, 1.0f};
}

// A block's clear: a clear reaches the whole slice, so the block is cleared
// by drawing FX_Null over it with the viewport's depth range pinned at the
// far depth (depth test always, writes on, no colour).
RenderPass* AddShadowBlockClearPass(const ShadowFaceViewRequest& r, const char* kind, const char* name) {
    RenderPassParams p;
    p.mTargets.SetDepth(r.mTarget, 0, r.mSlice);
    PlaceInRegion(p, r.mRegion);
    p.mViewport.mMinDepth = p.mViewport.mMaxDepth = 1.0f;
    p.mbClearWhenTargetsChange = 0;
    RenderPass* pass = r.mpParent->AddPass(p, r.mpRegistry);
    if (!pass) return nullptr;
    pass->SetName("Shadow Block Clear %s %s", kind, name);
    K7EffectCache* cache = K7EffectCache::Get();
    K7EffectCacheProgram* program =
        cache && r.mpFrame ? cache->GetProgramByType(r.mpFrame, r.mpFrame->GetFrameNumber(), kEffectNull, "Shadow")
                           : nullptr;
    if (!program) return pass;
    K7RenderStateBlock state = K7RenderStateBlock::sDefault;
    K7RenderStateBlock::SetField(state, eRenderState_DepthTest, 1);
    K7RenderStateBlock::SetField(state, eRenderState_DepthWrite, 1);
    K7RenderStateBlock::SetField(state, eRenderState_DepthFunc, kDepthFuncAlways);
    K7RenderStateBlock::SetField(state, eRenderState_ColorWriteMask, 0);
    RenderUtility::DrawFullScreenPass(pass, program, nullptr, state, 0);
    return pass;
}

}  // namespace

RenderPass* AddStaticShadowCopyPass(RenderFrame* frame, RenderTargetRegistry* registry, RenderView* view,
                                    K7Texture* staticTexture, int32_t target, int32_t slice, bool colourCopy,
                                    const char* kind, const char* name, const float* region) {
    if (!view || !staticTexture) return nullptr;
    K7RenderResource::TouchInFrame(staticTexture, frame);
    RenderPassParams p;
    // A colour copy writes the colour target (an atlas without depth arrays).
    if (colourCopy)
        p.mTargets.SetColor(target, 0, 0, slice);
    else
        p.mTargets.SetDepth(target, 0, slice);
    if (region) PlaceInRegion(p, region);
    p.mbClearWhenTargetsChange = 0;  // the copy replaces every texel itself
    RenderPass* pass = view->AddPass(p, registry);
    if (!pass) return nullptr;
    pass->SetName("Static Shadow Copy %s %s", kind ? kind : "", name ? name : "");
    K7EffectCache* cache = K7EffectCache::Get();
    K7EffectCacheProgram* program =
        cache && frame ? cache->GetProgramByType(frame, frame->GetFrameNumber(),
                                                 colourCopy ? kEffectCopy : kEffectCopyDepth, "Shadow")
                       : nullptr;
    if (!program) return pass;
    K7EffectParameterMask mask;
    mask.Set(kPostInput0);
    void* blocks[kK7EffectParameterBufferCount] = {};
    K7EffectParameterList list;
    K7EffectParameterGroup* group = list.AllocateBuffers(frame, blocks, mask);
    if (group) group->SetTexture(kPostInput0, staticTexture, ZeroResourceView());
    K7RenderStateBlock state = K7RenderStateBlock::sDefault;
    K7RenderStateBlock::SetField(state, eRenderState_DepthTest, 1);
    K7RenderStateBlock::SetField(state, eRenderState_DepthWrite, 1);
    K7RenderStateBlock::SetField(state, eRenderState_DepthFunc, kDepthFuncAlways);
    if (!colourCopy) K7RenderStateBlock::SetField(state, eRenderState_ColorWriteMask, 0);
    RenderUtility::DrawFullScreenPass(pass, program, group, state, 0);
    return pass;
}

uint32_t CreateShadowFaceViews(RenderView** out, const ShadowFaceViewRequest& r) {
    if (!out || !r.mpParent || !r.mpCameras || r.mFaceCount == 0) return 0;
    const uint32_t faces = std::min<uint32_t>(r.mFaceCount, 4);
    const char* kind = r.mpKind ? r.mpKind : "";
    const char* name = r.mpName ? r.mpName : "";
    // The first camera's world transform is brought up to date before any
    // view takes it.
    if (Camera* first = r.mpCameras[0]; first && first->mbWorldMatrixDirty) first->UpdateWorldTransformCache();
    uint32_t flags = r.mViewFlags;
    int32_t temporary = eRenderTargetID_None;
    if (r.mbDepthToColor) {
        // The temporary depth covers the whole page: the faces draw at their
        // block's place in it, and a depth target smaller than the colour
        // page would cut every block off that does not start at its corner.
        RenderTargetDesc page;
        RenderTargetDesc d;
        if (r.mpRegistry && r.mpRegistry->GetTargetDesc(page, r.mTarget) && page.mWidth > 0 && page.mHeight > 0) {
            d.mWidth = page.mWidth;
            d.mHeight = page.mHeight;
        } else {
            d.mWidth = d.mHeight = int32_t(r.mSize);
        }
        d.mUsage = eShadowAtlasFormat_Depth16;
        temporary = RenderView::AddTransientTarget(r.mpRegistry, d);
        if (temporary >= 0) RenderView::SetTransientTargetName(r.mpRegistry, temporary, "DepthToColorTemp");
        flags |= kShadowViewDepthToColor;
    }
    bool cleared = false;
    if (r.mpStaticSource)
        cleared = AddStaticShadowCopyPass(r.mpFrame, r.mpRegistry, r.mpParent, r.mpStaticSource, r.mTarget,
                                          r.mSlice, r.mbDepthToColor, kind, name, r.mRegion) != nullptr;
    // A block that is part of a slice is not cleared with the target (that
    // would take the other lights' maps with it) but drawn over.
    const bool wholeSlice = IsWholeSlice(r.mRegion);
    if (!cleared && !wholeSlice && !r.mbDepthToColor) cleared = AddShadowBlockClearPass(r, kind, name) != nullptr;
    // A colour page's block is reset to the far depth (1.0) by copying the
    // white texture into it: the depth-only clear above writes no colour,
    // and a block never cleared would keep what was there before.
    if (!cleared && !wholeSlice && r.mbDepthToColor && r.mpFrame)
        if (K7Texture* white = RenderUtility::GetDefaultTexture(r.mpFrame->GetFrameNumber()))
            if (RenderPass* clear = AddStaticShadowCopyPass(r.mpFrame, r.mpRegistry, r.mpParent, white, r.mTarget,
                                                            r.mSlice, true, kind, name, r.mRegion)) {
                clear->SetName("Shadow Block Clear %s %s", kind, name);
                cleared = true;
            }
    const uint8_t childFlags[3] = {0, 0, 0};
    RenderView* owner = r.mpParent;
    if (faces > 1) {
        RenderViewParams master;
        master.mpCamera = r.mpCameras[0];
        master.mKind = r.mViewKind;
        owner = r.mpParent->AddChildView(childFlags, master);
        if (!owner) return 0;
        owner->SetName("Master %s %s", kind, name);
        owner->mFlags |= flags;
    }
    uint32_t made = 0;
    for (uint32_t i = 0; i < faces; ++i) {
        Camera* camera = r.mpCameras[i];
        // A point light's face camera, placed where its caller put it, with
        // the face's orientation and projection of the active layout.
        if (faces == 4 && camera)
            ShadowCamera::SetupTetrahedronFace(*camera, int32_t(i), camera->GetWorldPosition(), camera->GetFarClip(),
                                               camera->GetNearClip());
        RenderViewParams params;
        params.mpCamera = camera;
        params.mKind = r.mViewKind;
        RenderView* view = owner->AddChildView(childFlags, params);
        if (!view) break;
        view->SetName("%s %s %d", kind, name, int32_t(i));
        view->mFlags |= flags;
        RenderPassParams p;
        p.mPassId = kShadowFacePassId;
        if (faces == 4) {
            ShadowFaceViewport part;
            part.mWidth = r.mRegion[0];
            part.mHeight = r.mRegion[1];
            part.mX = r.mRegion[2];
            part.mY = r.mRegion[3];
            part.mPlaneCount = -1;  // the face's part only
            ShadowCamera::SetFaceViewport(part, int32_t(i), Vector3());
            const float face[4] = {part.mWidth, part.mHeight, part.mX, part.mY};
            PlaceInRegion(p, face);
        } else {
            PlaceInRegion(p, r.mRegion);
        }
        if (r.mbDepthToColor) {
            p.mTargets.SetColor(r.mTarget, 0, 0, r.mSlice);
            p.mTargets.SetDepth(temporary);
            // The first face clears the slice to the far depth unless the
            // static copy is under it (a clear reaches the whole slice).
            p.mbClearColor = i == 0 && wholeSlice && !cleared ? 1 : 0;
            std::fill(p.mClearColor, p.mClearColor + 4, 1.0f);
            p.mbOwnClearValues = 1;  // the far depth, not the frame's clear colour
            p.mbClearDepth = 1;  // the temporary target is the face's own
            if (!wholeSlice) p.mbClearWhenTargetsChange = 0;
        } else {
            p.mTargets.SetDepth(r.mTarget, 0, r.mSlice);
            // The first face clears unless the static copy was drawn under it.
            p.mbClearDepth = i == 0 && !cleared && wholeSlice ? 1 : 0;
        }
        p.mClearDepth = 1.0f;
        if (!p.mbClearDepth) p.mbClearWhenTargetsChange = 0;
        if (RenderPass* pass = view->AddPass(p, r.mpRegistry)) pass->SetName("%s %s %d", kind, name, int32_t(i));
        out[made++] = view;
    }
    return made;
}
