// RenderFrameViews as they stand without views.
#include "gameengine/render/renderframeviews.h"

#include <atomic>
#include <new>

#include "gameengine/core/linearheap.h"
#include "gameengine/render/gfxplatform.h"
#include "gameengine/render/renderframe.h"
#include "gameengine/render/rendertargetpool.h"

namespace {

std::atomic<RenderFrameViews::ExecuteHook> gHook{nullptr};
std::atomic<void*> gHookUser{nullptr};

}  // namespace

void RenderFrameViews::SetExecuteHook(ExecuteHook hook, void* user) {
    // The user pointer is stored before the hook, and Execute loads the hook before the user. A
    // thread that sees a newly stored hook therefore also sees the user stored with it, or a later
    // one.
    gHookUser.store(user, std::memory_order_release);
    gHook.store(hook, std::memory_order_release);
}

RenderFrameViews::RenderFrameViews(LinearHeap* heap, uint32_t frameNumber, RenderFrame* frame,
                                   K7GFXBufferPoolContext* pool)
    : mpHeap(heap), mFrameNumber(frameNumber), mpFrame(frame), mpPool(pool) {}

void RenderFrameViews::Finish(RenderTargetRegistry* registry) {
    RenderTargetTable::Build(&mTargets, mpHeap, registry, mFrameNumber);
}

// The order matters: the pool is collected first, then both target tables begin, and they end only
// after the platform frame has closed around the buffer copies. The second table is null when
// there are no other views, and that null is passed on as it is.
bool RenderFrameViews::Execute(RenderFrameStats*, const ExecuteArgs& args) {
    RenderTargetPool::Collect(args.mPlatformFrame);
    RenderTargetTable* other = args.mpOther ? args.mpOther->GetTargetTable() : nullptr;
    RenderTargetTable::BeginExecution(&mTargets);
    RenderTargetTable::BeginExecution(other);
    GFXPlatform::BeginFrame();
    // The render thread's own copies run before the main frame's; either frame may be null.
    if (args.mpOwnFrame) args.mpOwnFrame->RunBufferCopies(args.mPlatformFrame);
    if (args.mpFrame) args.mpFrame->RunBufferCopies(args.mPlatformFrame);
    GFXPlatform::EndFrame();
    RenderTargetTable::EndFrame(&mTargets);
    RenderTargetTable::EndFrame(other);
    ExecuteHook hook = gHook.load(std::memory_order_acquire);
    // Without a hook nothing has drawn, so the answer is false.
    return hook ? hook(this, args, gHookUser.load(std::memory_order_acquire)) : false;
}
