// What executing a frame's views keeps while it runs (render thread): the
// execution state of one RenderFrameViews::Execute (target stack, sort mode,
// parameter state, depth bounds, whether the back buffer was bound) and the
// submission context a pass hands to every draw and dispatch it submits.
#pragma once

#include <cstdint>

#include "gameengine/core/math/vector.h"
#include "gameengine/render/gfx/dx11/gfxplatformcontext_dx11.h"
#include "gameengine/render/gfx/gfxplatformparameterstate.h"
#include "gameengine/render/gfx/rendertargettable.h"

class K7EffectParameterGroup;
class K7GFXVertexState;
struct K7EffectCachePass;
struct RenderFrameStats;

// One record of the target stack: what is bound.
struct RenderTargetRecord {
    RenderPassTargets mTargets;
    uint8_t mbBackBuffer = 0;
    uint8_t mbDiscard = 0;
};

struct RenderExecutionState {
    // The base record and three pushes; a push at the last record is refused.
    static constexpr int32_t kStackRecords = 4;

    RenderExecutionState(uint32_t frameNumber, uint32_t platformFrame)
        : mParameters(frameNumber, platformFrame), mFrameNumber(frameNumber), mPlatformFrame(platformFrame) {}

    RenderTargetRecord& Top() { return mStack[mDepth]; }

    RenderTargetRecord mStack[kStackRecords];
    int32_t mSortMode = -1;
    GFXPlatformParameterState mParameters;
    uint32_t mFrameNumber;
    uint32_t mPlatformFrame;
    int32_t mDepth = 0;
    float mDepthBounds[2] = {-1.0f, -1.0f};
    uint8_t mbPresented = 0;
    uint8_t mbPushRefusalLogged = 0;  // one line per execution
};

// Built per pass; read by every submission of the pass.
struct GFXSubmitContext {
    RenderFrameStats* mpStats = nullptr;
    RenderTargetTable* mpTargets = nullptr;
    GFXPlatformParameterState* mpParameters = nullptr;
    Vector4 mClipPlanes[4];
    uint32_t mClipPlaneCount = 0;
    GFXScissorRect mScissor;           // all 0: none
    int32_t mFormats[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};  // 8 colour, then depth
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    uint32_t mPlatformFrame = 0;
    // The input binding the last draw of the pass had, reused while the next
    // ones share its vertex state, slot, offset and program (the effect
    // cache stamps a binding with the frame once; within a pass it stays).
    struct LastBinding {
        const K7GFXVertexState* mpState = nullptr;
        const GFXPlatformProgram_DX11* mpProgram = nullptr;
        uint32_t mSlot = 0;
        uint32_t mOffset = 0;
        GFXPlatformVertexState_DX11* mpBinding = nullptr;
    } mLastBinding;
    // The parameter lists the last draw bound: a draw with the same lists and
    // program pass finds every slot bound already.
    struct LastParameters {
        const K7EffectParameterGroup* mpGroup = nullptr;
        const K7EffectParameterList* mpNext = nullptr;
        K7EffectParameterMask mMask;
        const K7EffectParameterList* mpParent = nullptr;
        const K7EffectCachePass* mpPass = nullptr;
        bool mbValid = false;
    } mLastParameters;
};

// Told of every pass that runs, before its binding and after its work, and
// of each frame's execution (render thread). Unset, nothing is told; a
// benchmark's per-pass timing sets one (it waits for the device around each
// pass, which the engine's own frames never do).
class RenderPass;
class RenderPassWatcher {
public:
    virtual ~RenderPassWatcher() = default;
    virtual void BeginFrame() = 0;
    virtual void BeforePass(const RenderPass* pass) = 0;
    virtual void AfterPass(const RenderPass* pass) = 0;
    virtual void EndFrame() = 0;
};

namespace RenderPassWatch {
void Set(RenderPassWatcher* watcher);
RenderPassWatcher* Get();
}  // namespace RenderPassWatch
