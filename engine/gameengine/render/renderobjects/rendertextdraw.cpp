// The text objects' shared draw recording.
#include "gameengine/render/renderobjects/rendertextdraw.h"

#include "gameengine/render/k7effectcache.h"
#include "gameengine/render/k7effectparametergroup.h"
#include "gameengine/render/k7texture.h"
#include "gameengine/render/materials/k7parameterblocks.h"
#include "gameengine/render/renderframe.h"
#include "gameengine/render/renderframeviews.h"
#include "gameengine/render/renderutility.h"
#include "gameengine/render/renderview.h"
#include "gameengine/scene/camera.h"

namespace TextDraw {

namespace {
// Parameter indices: the three buffers are set in the allocation mask and read back at the same
// index of `blocks`, while the texture is set in the mask and then bound through the group.
constexpr uint32_t kBufferCamera = 0;
constexpr uint32_t kBufferObject = 3;
constexpr uint32_t kBufferSimple = 12;
constexpr uint32_t kDiffuseMap = 61;
}  // namespace

// Points are row vectors, so the view applies before the projection. A clip position of (1, -2, 3,
// 4) gives x = 0.25 * 0.5 + 0.5 = 0.625, y = 0.25 and depth 0.75.
bool ProjectToViewport(Camera* camera, const Vector3& world, Vector3* out) {
    if (!camera) return false;
    const Vector4 clip = Vector4(world, 1.0f) * camera->GetViewMatrix() * camera->GetProjectionMatrix();
    // Only a w of exactly zero is refused, and `out` is then left untouched. A negative w still
    // divides and returns true.
    if (clip.w == 0.0f) return false;
    *out = Vector3(clip.x / clip.w * 0.5f + 0.5f, clip.y / clip.w * 0.5f + 0.5f, clip.z / clip.w);
    return true;
}

RenderFrame* FrameOf(const RenderView* view) {
    RenderFrameViews* views = view && view->mpScene ? view->mpScene->mpOwner : nullptr;
    return views ? views->GetFrame() : nullptr;
}

// The pass is stored even when no frame is found, so callers must go by the result, not by mpPass.
bool Begin(Setup* s, RenderPass* pass, const Matrix4& viewMatrix, const Matrix4& projection) {
    s->mpPass = pass;
    s->mpFrame = pass ? FrameOf(pass->mpView) : nullptr;
    if (!s->mpFrame) return false;
    CameraRenderDesc desc;
    desc.mViewport[0] = pass->mViewport.mX;
    desc.mViewport[1] = pass->mViewport.mY;
    desc.mViewport[2] = pass->mViewport.mWidth;
    desc.mViewport[3] = pass->mViewport.mHeight;
    desc.mTargetWidth = pass->mWidth;
    desc.mTargetHeight = pass->mHeight;
    desc.mbInvertedDepth = pass->mpView && pass->mpView->mbInvertedDepth ? 1 : 0;
    // The previous matrices equal the current ones, so the block describes a camera that did not
    // move.
    desc.mView = desc.mPrevView = viewMatrix;
    desc.mProjection = desc.mPrevProjection = projection;
    K7EffectParameterMask mask;
    mask.Set(kBufferCamera);
    void* blocks[kK7EffectParameterBufferCount] = {};
    s->mCamera.AllocateBuffers(s->mpFrame, blocks, mask);
    // A failed allocation leaves the block null: the fill is skipped and Begin still succeeds.
    if (blocks[kBufferCamera]) FillBufferCameraParameters(static_cast<float*>(blocks[kBufferCamera]), desc);
    return true;
}

K7EffectCacheProgram* GetProgram(const Setup& s, int32_t effect) {
    K7EffectCache* cache = K7EffectCache::Get();
    if (!cache || !s.mpFrame) return nullptr;
    const K7EffectStaticFeatures none;
    return cache->GetProgram(s.mpFrame, s.mpFrame->GetFrameNumber(), effect, none, 0, -1, nullptr);
}

GFXDrawCall* Add(Setup& s, K7EffectCacheProgram* program, K7GFXVertexState* state, const Matrix4& world,
                 const Color& color, K7Texture* texture) {
    GFXDrawCall* draw = s.mpPass ? s.mpPass->AddDrawCall() : nullptr;
    if (!draw) return nullptr;
    draw->mpProgram = program;
    draw->mRenderState = s.mState;
    // Depth inversion is set on the draw's own copy, so the setup's state stays as the object
    // chose it.
    K7RenderStateBlock::SetField(draw->mRenderState, eRenderState_InvertDepth,
                                 s.mpPass->mpView && s.mpPass->mpView->mbInvertedDepth ? 1 : 0);
    // The running count breaks ties within a layer, keeping draws in the order they were added; a
    // background must therefore be added before its glyphs.
    draw->SetSortKey(3, s.mLayer, s.mCount++);
    draw->mParameters.Append(s.mpPass->mpHeap, s.mCamera);
    K7EffectParameterMask mask;
    mask.Set(kBufferObject);
    mask.Set(kBufferSimple);
    mask.Set(kDiffuseMap);
    void* blocks[kK7EffectParameterBufferCount] = {};
    K7EffectParameterGroup* group = draw->mParameters.AllocateBuffers(s.mpFrame, blocks, mask);
    // The two blocks are tested separately because either may be missing after the allocation.
    if (blocks[kBufferObject])
        FillBufferObjectParameters(static_cast<float*>(blocks[kBufferObject]), world, RenderObjectParams());
    if (blocks[kBufferSimple])
        RenderUtility::InitDrawParams(static_cast<float*>(blocks[kBufferSimple]), color, Vector4(0, 0, 0, 0));
    // The default texture stands in for null, so the diffuse slot in the mask does not stay
    // unbound.
    if (!texture) texture = RenderUtility::GetDefaultTexture(s.mpFrame->GetFrameNumber());
    if (group && texture) {
        group->SetTexture(kDiffuseMap, texture, ZeroResourceView());
        texture->MarkUsedInFrame(s.mpFrame);
    }
    draw->mpVertexState = state;
    return draw;
}

}  // namespace TextDraw
