// Executing a frame's tree on the render thread: views in order, each
// view's passes and nested views, lazy target binding through the target
// stack, each pass's dispatches and draws sorted by key and submitted
// through GFXPlatform::SubmitDispatch and GFXPlatform::SubmitDraw.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "gameengine/app/shell/gameengine.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/base/threadscratch.h"
#include "gameengine/render/gfx/gfxplatform.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/k7gfxbuffer.h"
#include "gameengine/render/gfx/k7gfxvertexstate.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderdevice.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/base/renderlog.h"
#include "gameengine/render/gfx/rendertargetpool.h"
#include "gameengine/render/gfx/rendertargets.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/render/frame/renderviewexecute.h"
#include "gameengine/scene/world/cameras/camera.h"

namespace {

constexpr int32_t kBackBufferDepthFormat = 52;

// Atomic because Set and the executing code may run on different threads. The watcher is not owned
// here and has to live for as long as a pass may still call it.
std::atomic<RenderPassWatcher*> gPassWatcher{nullptr};

bool SameBinding(const RenderTargetBinding& a, const RenderTargetBinding& b) {
    return a.mId == b.mId && a.mMip == b.mMip && a.mSlice == b.mSlice;
}

bool SameColor(const RenderPassTargets& a, const RenderPassTargets& b) {
    // Unused slots are compared too, so two passes match only if they leave the same slots empty.
    for (int32_t i = 0; i < RenderPassTargets::kColorSlots; ++i)
        if (!SameBinding(a.mColor[i], b.mColor[i])) return false;
    return true;
}

bool HasAnyTarget(const RenderPassTargets& t) {
    // A negative id stands for no target.
    if (t.mDepth.mId >= 0) return true;
    for (const RenderTargetBinding& b : t.mColor)
        if (b.mId >= 0) return true;
    return false;
}

// Whether the pass's masks let it run with the view's pass-work mask.
bool MasksAllow(uint32_t required, uint32_t any, uint64_t work) {
    // Only the low 32 bits of the work mask take part. No masks means the pass may run; when both
    // are given, meeting either is enough. With required 0x6 and any 0x8, work of 0x2 is refused,
    // while 0x6 or 0x8 lets the pass run.
    const uint32_t w = uint32_t(work);
    if (required == 0 && any == 0) return true;
    const bool all = required != 0 && (w & required) == required;
    const bool some = any != 0 && (w & any) != 0;
    if (required != 0 && any != 0) return all || some;
    return required != 0 ? all : some;
}

// Gathers the visible entries of a linked list into an array of pointers ordered by rising sort
// key. The array comes from thread scratch memory or, failing that, from the heap; if neither has
// room, n stays 0 and the pass submits nothing of this kind. Only pointers are moved, so the list
// itself keeps its order. The array is good until the caller's ScratchScope ends.
template <class T>
void CollectAndSort(T* head, uint32_t count, const RenderView* view, LinearHeap* heap, T**& out,
                    uint32_t& n, bool skipUntyped) {
    out = nullptr;
    n = 0;
    if (count == 0) return;
    void* memory = ThreadScratch::Alloc(sizeof(T*) * count, alignof(T*));
    if (!memory && heap) memory = heap->Alloc(sizeof(T*) * count, alignof(T*));
    if (!memory) return;
    out = static_cast<T**>(memory);
    // The array has room for count entries, so the walk stops there even if the list is longer.
    for (T* e = head; e && n < count; e = e->mpNext) {
        if (!view->IsVisible(e->mVisibilityIndex)) continue;
        if constexpr (std::is_same_v<T, GFXDrawCall>)
            if (skipUntyped && e->mPrimitiveType == 0) continue;
        out[n++] = e;
    }
    // Work is pushed at the head, so a pass recorded in key order holds it
    // descending, and batched work often shares one key: both cost no sort.
    const auto ascending = [](const T* a, const T* b) { return a->mSortKey < b->mSortKey; };
    if (std::is_sorted(out, out + n, ascending)) return;
    if (std::is_sorted(out, out + n, [](const T* a, const T* b) { return a->mSortKey > b->mSortKey; })) {
        std::reverse(out, out + n);
        return;
    }
    // Stable: work of equal keys keeps the order it was recorded in, which
    // each recorder gives alike in every run.
    std::stable_sort(out, out + n, ascending);
}

void FillFormats(GFXSubmitContext& ctx, const RenderTargetSetDesc& set) {
    // Colour formats come first and index 8 holds the depth format; -1 marks a slot without a
    // texture.
    for (int32_t i = 0; i < RenderTargetSetDesc::kColorSlots; ++i)
        ctx.mFormats[i] = set.mColor[i].mpTexture ? set.mColor[i].mpTexture->mSurfaceFormat : -1;
    ctx.mFormats[8] = set.mDepth.mpTexture ? set.mDepth.mpTexture->mSurfaceFormat : -1;
}

}  // namespace

// ---- Submission ----

int32_t GFXPlatform::SubmitDraw(const GFXDrawCall& draw, GFXSubmitContext& ctx) {
    // Returns 0 once the draw has been handed on and 1 to 6 for the reason it was refused. Every
    // refusal comes before the statistics and the parameter state are touched, so a refused draw
    // leaves no trace for the next one. SubmitWork does not look at the result, so such a draw is
    // simply absent from the picture.
    K7EffectCacheProgram* program = draw.mpProgram;
    if (!program) return 1;
    K7GFXVertexState* state = draw.mpVertexState;
    if (!state) return 2;
    if (draw.mEffectPass >= program->mPassCount) return 3;
    // The acquire keeps the reads of the pass below from moving ahead of this test.
    if (program->mState.load(std::memory_order_acquire) < eProgramState_Loaded) return 4;
    const K7EffectCachePass& pass = program->mpPasses[draw.mEffectPass];
    GFXPlatformProgram_DX11* platform = pass.mpPlatformProgram;
    if (!platform) return 5;

    GFXPlatformContext_DX11* device = GetContext();
    // Where the device takes a base vertex, the offset travels with the draw and the binding is
    // made at 0, so draws that differ only in offset share one binding. An offset of 300 gives
    // binding offset 0 and base vertex 300; without the capability it is binding offset 300 and
    // base vertex 0.
    const bool baseVertex = device && (device->mCapabilities >> 13) & 1u;  // HasCapability(13), read once
    const uint32_t bindingOffset = baseVertex ? 0 : draw.mVertexOffset;
    GFXSubmitContext::LastBinding& last = ctx.mLastBinding;
    // Remembers one binding to save the cache lookup for runs of draws on the same mesh. RunPass
    // copies a fresh context for each pass, so the memory lasts for one pass. All four key parts
    // have to match, and a failed lookup leaves the old entry as it was.
    if (!last.mpBinding || last.mpState != state || last.mpProgram != platform ||
        last.mSlot != draw.mIndexBufferSlot || last.mOffset != bindingOffset) {
        K7EffectCache* cache = K7EffectCache::Get();
        GFXPlatformVertexState_DX11* found =
            cache ? cache->GetVertexBinding(state, draw.mIndexBufferSlot, bindingOffset, platform,
                                            ctx.mPlatformFrame)
                  : nullptr;
        if (!found) return 6;
        last = GFXSubmitContext::LastBinding{state, platform, draw.mIndexBufferSlot, bindingOffset, found};
    }
    GFXPlatformVertexState_DX11* binding = last.mpBinding;

    GFXPlatformParameterState* params = ctx.mpParameters;
    if (RenderFrameStats* stats = ctx.mpStats) {
        ++stats->mDraws;
        const uint32_t instances = draw.mInstanceCount;
        stats->mIndices += instances * draw.mIndexCount;
        const bool indexed = draw.mIndexBufferSlot < K7GFXVertexState::kMaxIndexBuffers &&
                             state->mpIndexBuffers[draw.mIndexBufferSlot];
        // An indexed draw counts its vertex range, both ends included: vertices 100 to 199 in 3
        // instances make 300. Without an index buffer the index count is the vertex count.
        stats->mVertices += indexed ? (uint32_t(draw.mMaxVertex) - draw.mMinVertex + 1) * instances
                                    : draw.mIndexCount * instances;
    }
    GFXSubmitContext::LastParameters& bound = ctx.mLastParameters;
    // The old bindings are dropped before the program is switched, and the sampler overrides are
    // applied for the new one. As the reset also drops what the last lists had bound, mbValid is
    // cleared to force a new binding below.
    if (params->GetCurrentProgram() != platform) {
        params->ResetBindings(ctx.mpStats);
        if (device) device->SetProgram(platform);
        params->ApplyProgramSamplerOverrides(program->mpSamplerOverrides, program->mBindingCount);
        params->SetCurrentProgram(platform);
        if (ctx.mpStats) ++ctx.mpStats->mProgramChanges;
        bound.mbValid = false;
    }
    // The lists the last draw bound, with the same program pass, would bind
    // the same slots again: nothing else touches them between two draws.
    const K7EffectParameterList& list = draw.mParameters;
    // Lists are compared by the address of their groups, not by content, so a group changed in
    // place between two draws of a pass would go unnoticed and the old values would stay bound.
    if (!bound.mbValid || bound.mpPass != &pass || bound.mpParent != draw.mpParentParameters ||
        bound.mpGroup != list.mpGroup || bound.mpNext != list.mpNext || !(bound.mMask == list.mMask)) {
        params->BindDrawParameters(ctx.mpStats, &list, draw.mpParentParameters, pass.mParameterMask,
                                   ctx.mpTargets);
        // Targets written by this draw are let go after it, so the next one binds anew.
        bound = GFXSubmitContext::LastParameters{list.mpGroup, list.mpNext,
                                                 list.mMask,   draw.mpParentParameters,
                                                 &pass,        params->GetWrittenTargetCount() == 0};
    }
    K7GFXResource::RaiseGpuFrame(state, ctx.mPlatformFrame);

    GFXPlatformDraw record;
    record.mpVertexState = binding;
    // The pass's state is merged over the draw's under the pass's mask. The scissor field is
    // written later, so it always follows the rectangle chosen below.
    record.mRenderState = K7RenderStateBlock::Merge(draw.mRenderState, pass.mStateValue, pass.mStateMask);
    const uint16_t* own = draw.mScissor;
    // A rectangle of four zeros means none. The draw's own rectangle wins over the context's and
    // is not intersected with it, so a draw that sets one is no longer held to the view's insets.
    // Without either, the whole target is used and the scissor test is off.
    const bool ownRect = own[0] | own[1] | own[2] | own[3];
    const GFXScissorRect& fallback = ctx.mScissor;
    const bool fallbackRect = fallback.mLeft | fallback.mTop | fallback.mWidth | fallback.mHeight;
    if (ownRect) {
        record.mScissor = GFXScissorRect{own[0], own[1], own[2], own[3]};
    } else if (fallbackRect) {
        record.mScissor = fallback;
    } else {
        record.mScissor = GFXScissorRect{0, 0, uint16_t(std::max(ctx.mWidth, 0)), uint16_t(std::max(ctx.mHeight, 0))};
    }
    K7RenderStateBlock::SetField(record.mRenderState, eRenderState_ScissorEnable, ownRect || fallbackRect ? 1 : 0);
    record.mPrimitiveType = draw.mPrimitiveType;
    record.mBaseVertex = baseVertex ? int32_t(draw.mVertexOffset) : 0;
    record.mStart = draw.mStartIndex;
    record.mCount = draw.mIndexCount;
    record.mInstanceCount = draw.mInstanceCount;
    if (K7GFXBuffer* args = draw.mpIndirectArgs) {
        // Marks the argument buffer as used by this frame, as is done for the vertex state,
        // because the GPU reads the counts from it later than this call.
        K7GFXResource::RaiseGpuFrame(args, ctx.mPlatformFrame);
        record.mpIndirectArgs = args->GetPlatformBuffer();
        record.mIndirectOffset = draw.mIndirectOffset;
    }
    if (device) device->Draw(record);
    // Has to follow the assignment to bound above, which reads the count of written targets;
    // cleared earlier, the count would be 0 and the next draw would skip binding its lists.
    params->ClearWrittenTargets();
    return 0;
}

bool GFXPlatform::SubmitDispatch(const GFXDispatch& dispatch, GFXSubmitContext& ctx) {
    // The platform's calls around a flagged dispatch (capability 8) are empty here.
    K7EffectCacheProgram* program = dispatch.mpProgram;
    // False means the dispatch was refused, before any statistics or bindings changed. SubmitWork
    // ignores the result.
    if (!program || dispatch.mEffectPass >= program->mPassCount) return false;
    if (program->mState.load(std::memory_order_acquire) <= eProgramState_Creating) return false;
    const K7EffectCachePass& pass = program->mpPasses[dispatch.mEffectPass];
    GFXPlatformShader_DX11* shader = pass.mpShaders[0] ? pass.mpShaders[0]->mpPlatformShader : nullptr;
    if (!pass.mpPlatformProgram && !shader) return false;

    GFXPlatformContext_DX11* device = GetContext();
    GFXPlatformParameterState* params = ctx.mpParameters;
    if (ctx.mpStats) ++ctx.mpStats->mDispatches;
    if (params->GetCurrentComputeProgram() != shader) {
        params->ResetBindings(ctx.mpStats);
        if (device) device->SetComputeProgram(shader);
        params->ApplyProgramSamplerOverrides(program->mpSamplerOverrides, program->mBindingCount);
        params->SetCurrentComputeProgram(shader);
        if (ctx.mpStats) ++ctx.mpStats->mProgramChanges;
    }
    // Unlike SubmitDraw, nothing is remembered from the last dispatch, so the lists are bound
    // every time.
    params->BindDrawParameters(ctx.mpStats, &dispatch.mParameters, dispatch.mpParentParameters,
                               pass.mParameterMask, ctx.mpTargets);
    GFXPlatformDispatch record;
    if (K7GFXBuffer* args = dispatch.mpIndirectArgs) {
        K7GFXResource::RaiseGpuFrame(args, ctx.mPlatformFrame);
        record.mpIndirectArgs = args->GetPlatformBuffer();
        record.mIndirectOffset = dispatch.mIndirectOffset;
    } else {
        for (int i = 0; i < 3; ++i) {
            const uint32_t group = std::max(pass.mGroupSize[i], 1u);
            // Thread counts are rounded up to whole groups: 100 threads in groups of 8 give (100 +
            // 7) / 8 = 13. A count of 0 gives no groups, and a group size of 0 is taken as 1 so
            // that the division holds.
            record.mGroups[i] = (dispatch.mThreads[i] + group - 1) / group;
        }
    }
    if (device) device->Dispatch(record);
    params->ClearWrittenTargets();
    return true;
}

// ---- Passes ----

void RenderPass::SubmitWork(LinearHeap* heap, const RenderView* view, GFXSubmitContext& ctx) {
    // Gives back both pointer arrays when the pass is done.
    ScratchScope scope;
    GFXDispatch** dispatches = nullptr;
    uint32_t n = 0;
    // All dispatches go before the draws. SubmitDispatch can reset the bindings without clearing
    // mLastParameters, so a dispatch placed between two draws of the same program could leave the
    // second draw without its parameters.
    CollectAndSort(mpDispatches, mDispatchCount, view, heap, dispatches, n, false);
    for (uint32_t i = 0; i < n; ++i)
        GFXPlatform::SubmitDispatch(*dispatches[i], ctx);
    GFXDrawCall** draws = nullptr;
    CollectAndSort(mpDraws, mDrawCount, view, heap, draws, n, true);
    for (uint32_t i = 0; i < n; ++i)
        GFXPlatform::SubmitDraw(*draws[i], ctx);
}

// ---- Views ----

namespace {

// What one view's run carries from pass to pass. mbForcing, from parent flag 0, asks that the
// first binding go onto a new record of the target stack; mbPop tells that this view has to take
// that record off again. Parent flag 1 grants the pop, and flag 2 has the parent's colour targets
// let go before the push.
struct ViewRun {
    RenderExecutionState* mpState;
    RenderFrameStats* mpStats;
    RenderTargetTable* mpTable;
    const uint8_t* mpParentFlags;
    bool mbForcing;
    bool mbPop = false;
};

// Steps a to h of one enabled pass that runs.
void RunPass(ViewRun& run, RenderView* view, RenderPass* pass, const GFXSubmitContext& base) {
    RenderExecutionState& state = *run.mpState;
    GFXPlatformContext_DX11* device = GFXPlatform::GetContext();
    const RenderPassParams& p = pass->mParams;
    RenderTargetRecord& top = state.Top();

    // a. What differs from the bound record.
    const bool colorSame = SameColor(top.mTargets, p.mTargets);
    // The back buffer flag is part of the test because a back buffer pass uses its own depth
    // buffer whatever its target ids say; two passes with equal ids may still write to different
    // depth.
    const bool depthSame = top.mbBackBuffer == p.mbBackBuffer && SameBinding(top.mTargets.mDepth, p.mTargets.mDepth);
    const bool differ = !(colorSame && depthSame && top.mbBackBuffer == p.mbBackBuffer) || run.mbForcing;
    if (p.mbDiscard && !top.mbDiscard) top.mbDiscard = 1;  // the platform's discard call is empty here

    // b. The targets as textures.
    RenderTargetSetDesc set;
    RenderTargetClearValues defaults;
    int32_t width = 0, height = 0;
    if (p.mbBackBuffer) {
        set.SetColor(GFXPlatformContext_DX11::GetBackBufferTexture(), 0);
        set.SetDepth(GFXPlatformContext_DX11::GetDepthStencilTexture());
        GFXPlatformContext_DX11::GetBackBufferSize(&width, &height);
    } else {
        RenderTargetTable::ResolveTargetSet(run.mpTable, set, defaults, p.mTargets, state.mPlatformFrame);
        width = set.mWidth;
        height = set.mHeight;
    }

    // c. Clear decisions.
    GFXClearParams clear;
    // Colour follows any change of targets, depth and stencil only a change of the depth target. A
    // pass that swaps its colour target and keeps the depth therefore does not lose the depth
    // drawn so far, unless it asks for that clear itself.
    clear.mbClearColor = p.mbClearColor || (differ && p.mbClearWhenTargetsChange);
    clear.mbClearDepth = p.mbClearDepth || (!depthSame && p.mbClearWhenTargetsChange);
    clear.mbClearStencil = p.mbClearStencil || (!depthSame && p.mbClearWhenTargetsChange);
    std::memcpy(clear.mColor, defaults.mColor, sizeof clear.mColor);
    float depth = defaults.mDepth;
    clear.mStencil = uint8_t(defaults.mStencil);
    // Only the parts the pass clears explicitly take its own values; a clear caused by changed
    // targets keeps the targets' defaults.
    if (p.mbOwnClearValues) {
        if (p.mbClearColor) std::memcpy(clear.mColor, p.mClearColor, sizeof clear.mColor);
        if (p.mbClearDepth) depth = p.mClearDepth;
        if (p.mbClearStencil) clear.mStencil = uint8_t(p.mClearStencil);
    }
    // Turned round for inverted depth after the source is chosen, so passes and targets state the
    // plain value: a far value of 1 is cleared as 0.
    clear.mDepth = view->mbInvertedDepth ? 1.0f - depth : depth;

    // d. The submission context of the pass.
    GFXSubmitContext ctx = base;
    if (p.mbBackBuffer) {
        ctx.mFormats[0] = 0;
        for (int32_t i = 1; i < 8; ++i)
            ctx.mFormats[i] = -1;
        ctx.mFormats[8] = kBackBufferDepthFormat;
    } else {
        FillFormats(ctx, set);
    }
    ctx.mWidth = width;
    ctx.mHeight = height;

    // e. Binding when the targets differ.
    if (differ) {
        // The first binding of a forced view uses up the request. Over the back buffer it binds in
        // place; otherwise it pushes a record, so that the parent's targets can be restored.
        if (run.mbForcing) {
            run.mbForcing = false;
            if (top.mbBackBuffer) {
                if (device) device->BindRenderTargets(set, clear);
            } else if (state.mDepth + 1 >= RenderExecutionState::kStackRecords) {
                // No record left: bound in place, the top record takes the targets, nothing to pop.
                if (!state.mbPushRefusalLogged) {
                    // The flag sits in the execution state, which is built anew for each frame, so
                    // the line is logged at most once a frame.
                    RenderLog("render: target stack full at depth %d, pass '%s' binds in place", state.mDepth,
                              pass->mpName);
                    state.mbPushRefusalLogged = 1;
                }
                if (device) device->BindRenderTargets(set, clear);
            } else {
                // The parent's colours are unbound while the new depth is set. Its record is
                // emptied as well, so a later parent pass with colour targets counts as different
                // and binds them again.
                if (run.mpParentFlags && run.mpParentFlags[2]) {
                    for (RenderTargetBinding& b : top.mTargets.mColor)
                        b = RenderTargetBinding{};
                    RenderTargetSetDesc empty;
                    empty.SetDepth(set.mDepth.mpTexture, set.mDepth.mMip, set.mDepth.mSlice);
                    if (device) device->BindColorTargets(empty, GFXClearParams());
                }
                // From here on Top() is the new record, while the reference top still means the
                // parent's.
                ++state.mDepth;
                state.Top() = RenderTargetRecord{};
                if (device) device->PushRenderTargets(set, clear);
                // When the parent did not grant the pop, the record stays pushed after this view
                // and the caller in Execute takes charge of it.
                run.mbPop = run.mpParentFlags && run.mpParentFlags[1];
            }
        } else if (p.mbBackBuffer) {
            const Color background = RenderDevice::GetBackgroundColor();
            GFXClearParams bb = clear;
            // The game's background colour is used unless the pass both clears colour and brings
            // its own values.
            if (!p.mbOwnClearValues || !p.mbClearColor) {
                bb.mColor[0] = background.r;
                bb.mColor[1] = background.g;
                bb.mColor[2] = background.b;
                bb.mColor[3] = background.a;
            }
            if (device) device->BindBackBuffer(bb);
            // Handed to RunExecuteHook at the end of the frame.
            state.mbPresented = 1;
        } else if (depthSame && !clear.mbClearDepth && !clear.mbClearStencil) {
            // Same depth and no depth or stencil clear: only the colours are rebound and the depth
            // target is left out of the set.
            RenderTargetSetDesc colors = set;
            colors.SetDepth(nullptr);
            if (device) device->BindColorTargets(colors, clear);
        } else {
            if (device) device->BindRenderTargets(set, clear);
        }
        // A pass without any target leaves the viewport of the one before it.
        if (p.mbBackBuffer || HasAnyTarget(p.mTargets)) GFXPlatformContext_DX11::SetViewport(pass->mViewport);
        // Fetched again because the push above may have moved the top of the stack. The next pass
        // is compared with what is stored here, so it has to match what was bound.
        RenderTargetRecord& now = state.Top();
        now.mTargets = p.mTargets;
        now.mbBackBuffer = p.mbBackBuffer;
    } else {
        // f. Equal targets: the viewport, and the clears decided.
        GFXPlatformContext_DX11::SetViewport(pass->mViewport);
        // No binding call is made here that could carry the clears, so they need a call of their
        // own.
        if ((clear.mbClearColor || clear.mbClearDepth || clear.mbClearStencil) && device) device->ClearTargets(clear);
    }

    // g. The work. The platform calls for the pass value, sort mode and depth bounds are empty here.
    if (pass->HasWork()) {
        if (p.mSortMode != -1 && p.mSortMode != state.mSortMode) state.mSortMode = p.mSortMode;
        if (p.mDepthBoundsMin != state.mDepthBounds[0] || p.mDepthBoundsMax != state.mDepthBounds[1]) {
            state.mDepthBounds[0] = p.mDepthBoundsMin;
            state.mDepthBounds[1] = p.mDepthBoundsMax;
        }
        pass->SubmitWork(view->mpHeap, view, ctx);
    }
}

}  // namespace

uint32_t RenderView::GetMaterialInputMipBias(int32_t antialiasType) {
    const bool temporal = antialiasType >= 6 && antialiasType <= 9;
    // The tunable is raised to at least 0 before the conversion, as a negative value would wrap to
    // a huge unsigned bias.
    return temporal ? uint32_t(std::max(RenderConfig::GetViewTunable(), 0)) : 0u;
}

// Runs the view's children in list order: nested views by recursion, passes through RunPass. The
// target stack, the bound parameters and the current program live in state and carry over between
// views, so the order of execution affects what has to be bound.
void RenderView::Execute(RenderExecutionState* state, RenderFrameStats* stats, RenderTargetTable* table,
                         uint64_t passMask, const uint8_t* parentFlags) {
    if (!mParams.mbExecute) {
        // A view that is not executed still gives up its targets, since the uses it was counted
        // for will not come.
        ReleaseTargets(table);
        return;
    }
    mPreCallbacks.Run(this, state->mPlatformFrame);

    uint64_t mask = passMask;
    // A slot's bit tells that its pass has work, which other passes can require through their
    // masks: work in slots 1 and 2 adds 0x6. This runs after the view's own callbacks, so work
    // they record is counted.
    for (int32_t i = 0; i < RenderPass::kSlotCount; ++i)
        if (mpPasses[i] && mpPasses[i]->HasWork()) mask |= uint64_t(1) << i;

    GFXSubmitContext base;
    base.mpStats = stats;
    base.mpTargets = table;
    base.mpParameters = &state->mParameters;
    base.mPlatformFrame = state->mPlatformFrame;
    const uint32_t planes = std::min(mParams.mClipPlaneCount, 4u);
    if (planes > 0 && !GFXPlatform::HasCapability(4)) {
        // A plane p.n >= 0 of world points p is p'.(M^-1 n) of clip points p' = p M.
        const Matrix4 inverse = mViewProjection.Inverse();
        // At most four planes are passed on, and the plane count in the context stays at its
        // default when the device has capability 4.
        for (uint32_t i = 0; i < planes; ++i) {
            const Vector4& w = mParams.mClipPlanes[i];
            float c[4];
            for (int r = 0; r < 4; ++r)
                c[r] = inverse.m[r][0] * w.x + inverse.m[r][1] * w.y + inverse.m[r][2] * w.z + inverse.m[r][3] * w.w;
            const float length = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
            // Scaling all four parts by one positive factor keeps the plane and its side: (0, 3,
            // 4, 10) has length 5 and becomes (0, 0.6, 0.8, 2). A zero normal is left unscaled to
            // avoid dividing by 0.
            const float s = length > 0.0f ? 1.0f / length : 1.0f;
            base.mClipPlanes[i] = Vector4(c[0] * s, c[1] * s, c[2] * s, c[3] * s);
        }
        base.mClipPlaneCount = planes;
    }
    const float* insets = mParams.mViewportInsets;
    if (insets[0] != 0 || insets[1] != 0 || insets[2] != 0 || insets[3] != 0) {
        int32_t w = 0, h = 0;
        RenderDevice::GetBackBufferSize(w, h);
        // The insets are fractions cut from the left, top, right and bottom. On a back buffer 1000
        // wide, a left inset of 0.25 and a right one of 0.125 give a left edge of 250 and a width
        // of 625.
        base.mScissor.mLeft = uint16_t(int32_t(float(w) * insets[0]));
        base.mScissor.mTop = uint16_t(int32_t(float(h) * insets[1]));
        base.mScissor.mWidth = uint16_t(int32_t((1.0f - insets[2] - insets[0]) * float(w)));
        base.mScissor.mHeight = uint16_t(int32_t((1.0f - insets[3] - insets[1]) * float(h)));
    }

    ViewRun run{state, stats, table, parentFlags, parentFlags && parentFlags[0]};
    for (RenderFrame::Record* r = mChildren.mpHead; r; r = r->mpNext) {
        auto* child = static_cast<RenderViewChild*>(r);
        if (child->mKind == RenderViewChild::eKind_SubView) {
            auto* entry = static_cast<RenderSubViewEntry*>(child);
            if (!entry->mpView) continue;
            uint8_t flags[3] = {entry->mFlags[0], entry->mFlags[1], entry->mFlags[2]};
            // While this view still owes a push, a nested view that would not force by itself is
            // made to do it. Its pop flag is taken away, so the record it pushes stays for the
            // rest of this view. The flags are changed in a copy, so the recorded entry keeps its
            // own.
            const bool forcedByUs = run.mbForcing && flags[0] == 0;
            if (forcedByUs) {
                flags[0] = 1;
                flags[1] = 0;
            }
            const int32_t before = state->mDepth;
            // The nested view starts with an empty mask and builds its own; work in this view's
            // slots does not count for its passes.
            entry->mpView->Execute(state, stats, table, 0, flags);
            // A greater depth shows that the nested view did push, so this view stops forcing and
            // takes over the pop. If it bound nothing, the request stays open for the next child.
            if (forcedByUs && state->mDepth > before) {
                run.mbForcing = false;
                run.mbPop = parentFlags && parentFlags[1];
            }
            continue;
        }
        auto* pass = static_cast<RenderPass*>(child);
        if (pass->mParams.mbEnabled) {
            state->mParameters.SetMaterialInputMipBias(
                RenderView::GetMaterialInputMipBias(pass->mParams.mAntialiasType));
            // Run before HasWork is asked, so a callback can still add work and have the pass run.
            // The callbacks after the pass run only if it did.
            pass->mPreCallbacks.Run(this, state->mPlatformFrame);
            if ((pass->HasWork() || pass->HasClear()) &&
                MasksAllow(pass->mParams.mRequiredPassMask, pass->mParams.mAnyPassMask, mask)) {
                // Loaded once per pass, so BeforePass and AfterPass reach the same watcher even if
                // Set is called between them.
                RenderPassWatcher* watcher = gPassWatcher.load(std::memory_order_acquire);
                if (watcher) watcher->BeforePass(pass);
                RunPass(run, this, pass, base);
                if (watcher) watcher->AfterPass(pass);
                pass->mPostCallbacks.Run(this, state->mPlatformFrame);
            }
        }
        // Outside the tests above, so a disabled or refused pass releases its targets too.
        pass->ReleaseTargets(table);
    }
    // Takes the record and the device's targets back together; doing only one of them would leave
    // later passes compared with targets that are not bound.
    if (run.mbPop && state->mDepth > 0) {
        --state->mDepth;
        if (GFXPlatformContext_DX11* device = GFXPlatform::GetContext()) device->PopRenderTargets();
    }
    mPostCallbacks.Run(this, state->mPlatformFrame);
    RenderTargetTable::ReleaseUses(mTargetUses, table);
}

// ---- The frame ----

void RenderPassWatch::Set(RenderPassWatcher* watcher) { gPassWatcher.store(watcher, std::memory_order_release); }
RenderPassWatcher* RenderPassWatch::Get() { return gPassWatcher.load(std::memory_order_acquire); }

bool RenderFrameViews::Execute(RenderFrameStats* stats, const ExecuteArgs& args) {
    // One state serves the views of both frames, so the second one's first pass is compared with
    // what the first one left bound.
    RenderExecutionState state(mFrameNumber, args.mPlatformFrame);
    RenderTargetPool::Collect(args.mPlatformFrame);
    RenderFrameViews* other = args.mpOther;
    RenderTargetTable* otherTable = other ? other->GetTargetTable() : nullptr;
    RenderTargetTable::BeginExecution(&mTargets);
    RenderTargetTable::BeginExecution(otherTable);
    // Without a single view the device is not touched, but the target tables are still closed, the
    // other frame's draw data released and the hook run.
    if (mViews.mpHead || (other && other->mViews.mpHead)) {
        GFXPlatformContext_DX11* device = GFXPlatform::GetContext();
        if (device) device->BeginRendering();
        GFXPlatform::BeginFrame();
        // Read once, so BeginFrame and EndFrame go to the same watcher.
        RenderPassWatcher* watcher = RenderPassWatch::Get();
        if (watcher) watcher->BeginFrame();
        // The copies come before any view, so the draws read the buffers with their new contents.
        if (args.mpOwnFrame) args.mpOwnFrame->RunBufferCopies(args.mPlatformFrame);
        if (args.mpFrame) args.mpFrame->RunBufferCopies(args.mPlatformFrame);
        // The views, the render thread's after them, then the views that lie over those.
        for (RenderFrame::Record* r = mViews.mpHead; r; r = r->mpNext)
            if (!static_cast<RenderView*>(r)->mParams.mbOverOverlays)
                static_cast<RenderView*>(r)->Execute(&state, stats, &mTargets, 0, nullptr);
        // Every view of the other frame runs here; mbOverOverlays is looked at only for this
        // frame's own views.
        if (other)
            for (RenderFrame::Record* r = other->mViews.mpHead; r; r = r->mpNext)
                static_cast<RenderView*>(r)->Execute(&state, stats, otherTable, 0, nullptr);
        for (RenderFrame::Record* r = mViews.mpHead; r; r = r->mpNext)
            if (static_cast<RenderView*>(r)->mParams.mbOverOverlays)
                static_cast<RenderView*>(r)->Execute(&state, stats, &mTargets, 0, nullptr);
        GameEngine::SetLastFrameDrawCount(stats ? stats->mDraws : 0);
        if (watcher) watcher->EndFrame();
        GFXPlatform::EndFrame();
        if (device) device->EndRendering();
    }
    RenderTargetTable::EndFrame(&mTargets);
    RenderTargetTable::EndFrame(otherTable);
    // Only after the other frame's views have been executed, since their draws may use this data.
    if (other) DynamicDrawDataPool::ReleaseFrameList(&other->mDynamicDrawData);
    return RunExecuteHook(args, state.mbPresented != 0);
}
