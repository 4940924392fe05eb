// RenderFrameViews and RenderTargetTable as they stand without views.
#include "gameengine/render/renderframeviews.h"

#include <atomic>
#include <new>

#include "gameengine/core/linearheap.h"
#include "gameengine/render/gfxplatform.h"
#include "gameengine/render/renderframe.h"

namespace {

std::atomic<RenderFrameViews::ExecuteHook> gHook{nullptr};
std::atomic<void*> gHookUser{nullptr};

}  // namespace

bool RenderTargetTable::CreatePersistentTextures(RenderTargetTable*) { return true; }

K7Texture* RenderTargetTable::GetTexture(const RenderTargetTable* table, int32_t id) {
    if (!table || id < 0 || id >= table->mCount || !table->mpEntries) return nullptr;
    return table->mpEntries[id].mpCurrentTexture;
}

K7Texture* RenderTargetTable::GetTextureForBinding(RenderTargetTable* table, int32_t id, int32_t, int32_t,
                                                   uint32_t) {
    return GetTexture(table, id);
}

void RenderTargetUseList::AddTargetUse(LinearHeap* heap, RenderTargetUseCounts* counts, int32_t id) {
    if (!heap) return;
    void* memory = heap->Alloc(sizeof(Use), alignof(Use));
    if (!memory) return;
    Use* use = new (memory) Use;
    use->mId = id;
    mUses.Append(use);
    if (counts) counts->AddUse(id);
}

void RenderFrameViews::SetExecuteHook(ExecuteHook hook, void* user) {
    gHookUser.store(user, std::memory_order_release);
    gHook.store(hook, std::memory_order_release);
}

RenderFrameViews::RenderFrameViews(LinearHeap* heap, uint32_t frameNumber, RenderFrame* frame,
                                   K7GFXBufferPoolContext* pool)
    : mpHeap(heap), mFrameNumber(frameNumber), mpFrame(frame), mpPool(pool) {}

bool RenderFrameViews::Execute(RenderFrameStats*, const ExecuteArgs& args) {
    GFXPlatform::BeginFrame();
    if (args.mpOwnFrame) args.mpOwnFrame->RunBufferCopies(args.mPlatformFrame);
    if (args.mpFrame) args.mpFrame->RunBufferCopies(args.mPlatformFrame);
    GFXPlatform::EndFrame();
    ExecuteHook hook = gHook.load(std::memory_order_acquire);
    return hook ? hook(this, args, gHookUser.load(std::memory_order_acquire)) : false;
}
