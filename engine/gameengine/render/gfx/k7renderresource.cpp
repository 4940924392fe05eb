// K7RenderResource and K7RenderResourceManager: the four lists and the destroy paths.
#include "gameengine/render/gfx/k7renderresource.h"

#include "gameengine/core/base/thread.h"
#include "gameengine/render/gfx/gfxplatform.h"
#include "gameengine/render/gfx/k7gfxbuffer.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/gfx/renderthread.h"

namespace {

// Tracks device-owning resources in four locked lists and decides when each may be deleted. A
// resource joins the live list when constructed, or a separate list while Broadcast1 runs. Destroy
// deletes it on the spot, parks it as pending, or, on a thread that is neither main nor render,
// leaves it for the main thread. ProcessWorkerDestroys passes those on to pending, and
// ProcessDeferredDestroys deletes pending ones once both of their frame stamps are old enough.
// mListIndex tells which lock and list hold a resource, so it has to change with every move.
std::atomic<K7RenderResourceManager*> gManager{nullptr};

}  // namespace

K7RenderResource::K7RenderResource() {
    // With no manager the resource joins no list and mListIndex stays -1. Broadcast1 holds the
    // live lock during its pass, so newcomers go to another list and that pass does not visit
    // them.
    if (K7RenderResourceManager* m = K7RenderResourceManager::Get())
        MoveToList(m, m->mBroadcastDepth.load(std::memory_order_acquire) > 0
                          ? K7RenderResourceManager::eList_BornInBroadcast
                          : K7RenderResourceManager::eList_Live);
}

K7RenderResource::~K7RenderResource() { UnlinkFromList(); }

void K7RenderResource::MoveToList(K7RenderResourceManager* manager, int32_t list) {
    // Nothing is unlinked here: the resource has one link node for these lists, so the caller must
    // have taken it off its former list first.
    mListIndex = list;
    manager->Append(this, list);
}

void K7RenderResourceManager::Append(K7RenderResource* resource, int32_t list) {
    os::ScopedLock lock(mLocks[list]);
    mLists[list].AddTail(resource);
    mCounts[list].store(mLists[list].GetCount(), std::memory_order_relaxed);
}

int32_t K7RenderResource::UnlinkFromList() {
    const int32_t former = mListIndex;
    K7RenderResourceManager* m = K7RenderResourceManager::Get();
    // -1 means no shared list holds the resource. That is so after TakeList, and the destructor
    // then leaves the shared lists alone.
    if (former == -1 || !m) return former;
    os::ScopedLock lock(m->mLocks[former]);
    m->mLists[former].Remove(this);
    m->mCounts[former].store(m->mLists[former].GetCount(), std::memory_order_relaxed);
    mListIndex = -1;
    return former;
}

void K7RenderResource::Destroy(K7RenderResource* resource) {
    if (!resource) return;
    const int32_t kind = Thread::GetCurrentRole();
    K7RenderResourceManager* m = K7RenderResourceManager::Get();
    // On this path the calling thread itself waits for the GPU, and OnDestroyRequested is not
    // called.
    if (kind == eThreadRole_Render || !RenderThread::Exists() || !m) {
        DeleteNow(resource);
        return;
    }
    if (kind == eThreadRole_Main) {
        resource->RequestDestroy();
        // There is no GPU work to outlast, so it goes at once; the destructor takes it off its
        // list.
        if (resource->mFlags & eFlag_NoGpuWait) {
            delete resource;
            return;
        }
        resource->UnlinkFromList();
        resource->MoveToList(m, K7RenderResourceManager::eList_DestroyPending);
        return;
    }
    // OnDestroyRequested belongs to the main thread, so here the resource only changes lists.
    resource->UnlinkFromList();
    resource->MoveToList(m, K7RenderResourceManager::eList_WorkerDestroyed);
}

void K7RenderResource::MarkUsedInFrame(K7RenderResource* resource, uint32_t frame) {
    if (!resource) return;
    uint32_t seen = resource->mLastUsedFrame.load(std::memory_order_relaxed);
    // A failed exchange reloads seen. If 9 is to replace 7 but another thread stores 10 first, the
    // retry finds 9 > 10 false and 10 stays.
    while (frame > seen &&
           !resource->mLastUsedFrame.compare_exchange_weak(seen, frame, std::memory_order_relaxed)) {
    }
}

void K7RenderResource::SetGpuFrame(K7RenderResource* resource, uint32_t frame) {
    if (resource) resource->mGpuFrame.store(frame, std::memory_order_relaxed);
}

namespace {

int32_t StampGpuFrame(uint32_t frameIndex, void* user) {
    K7RenderResource::SetGpuFrame(static_cast<K7RenderResource*>(user), frameIndex);
    return 2;
}

}  // namespace

void K7RenderResource::TouchInFrame(K7RenderResource* resource, RenderFrame* frame) {
    if (!resource || !frame) return;
    MarkUsedInFrame(resource, frame->GetFrameNumber());
    // The device's frame number is a separate count from the engine's marked above, and
    // ProcessDeferredDestroys tests both. Where the device cannot be used, the stamp is left to
    // the render thread.
    if (RenderThread::CanUseDeviceHere())
        SetGpuFrame(resource, GFXPlatform::GetFrameNumber());
    else
        frame->AddRenderThreadCallback(&StampGpuFrame, resource);
}

K7GFXBuffer* AcquireFrameFloat2Buffer(K7GFXBuffer*& buffer, RenderFrame* frame, uint32_t usage,
                                      int32_t accessMode) {
    if (buffer) {
        // Without a frame the mark is 0, which cannot raise the stamp.
        K7GFXResource::MarkUsedInFrame(buffer, frame ? frame->GetFrameNumber() : 0);
        return buffer;
    }
    K7GFXBuffer* made = K7GFXBuffer::Create(usage, 1, eGFXPlatformFormat_F32x2, accessMode);
    // buffer stays null on failure, so the next call tries again.
    if (!made) return nullptr;
    if (frame) frame->ScheduleBufferUpload(made);
    made->ModifyRefCount(1);
    buffer = made;
    return made;
}

bool K7RenderResource::IsInUseByGpu() const {
    if (mFlags & eFlag_NoGpuWait) return false;
    return !GFXPlatform::IsFrameComplete(GetGpuFrame(), false);
}

void K7RenderResource::WaitForGpu() const {
    if (!(mFlags & eFlag_NoGpuWait)) GFXPlatform::WaitForFrame(GetGpuFrame());
}

void K7RenderResource::DeleteNow(K7RenderResource* resource) {
    if (!resource) return;
    resource->WaitForGpu();
    delete resource;
}

void K7RenderResource::RequestDestroy() {
    mFlags |= eFlag_DestroyRequested;
    OnDestroyRequested();
}

void K7RenderResourceManager::Create() {
    if (gManager.load(std::memory_order_acquire)) return;
    gManager.store(new K7RenderResourceManager, std::memory_order_release);
}

void K7RenderResourceManager::Shutdown() {
    K7RenderResourceManager* m = gManager.load(std::memory_order_acquire);
    if (!m) return;
    // No other thread may still be inside a section.
    for (os::CriticalSection& cs : m->mLocks) {
        cs.Enter();
        cs.Leave();
    }
    // Resources still linked stay alive but leave the lists they can no longer reach.
    for (int32_t i = 0; i < eListCount; ++i) {
        while (K7RenderResource* r = m->mLists[i].GetHead()) {
            m->mLists[i].Remove(r);
            // With -1 a resource that outlives the manager skips unlinking in its destructor, even
            // if Create has made a new manager by then.
            r->mListIndex = -1;
        }
    }
    gManager.store(nullptr, std::memory_order_release);
    delete m;
}

K7RenderResourceManager* K7RenderResourceManager::Get() { return gManager.load(std::memory_order_acquire); }

void K7RenderResourceManager::TakeList(int32_t list, List* local) {
    {
        os::ScopedLock lock(mLocks[list]);
        // The two lists trade contents under the lock. Callers pass an empty local list, so the
        // shared one ends up empty and the nodes can be walked afterwards without holding the
        // lock.
        List taken = mLists[list];
        mLists[list] = *local;
        *local = taken;
        mCounts[list].store(mLists[list].GetCount(), std::memory_order_relaxed);
    }
    for (K7RenderResource* r = local->GetHead(); r; r = List::Next(r))
        r->mListIndex = -1;
}

void K7RenderResourceManager::AppendList(List* local, int32_t list) {
    os::ScopedLock lock(mLocks[list]);
    while (K7RenderResource* r = local->GetHead()) {
        local->Remove(r);
        r->mListIndex = list;
        mLists[list].AddTail(r);
    }
    mCounts[list].store(mLists[list].GetCount(), std::memory_order_relaxed);
}

void K7RenderResourceManager::ProcessWorkerDestroys() {
    K7RenderResourceManager* m = Get();
    if (!m || m->GetCount(eList_WorkerDestroyed) == 0) return;
    List taken;
    m->TakeList(eList_WorkerDestroyed, &taken);
    for (K7RenderResource* r = taken.GetHead(); r;) {
        K7RenderResource* next = List::Next(r);
        r->RequestDestroy();
        if (r->mFlags & K7RenderResource::eFlag_NoGpuWait) {
            // Its index is -1 by now, so the destructor will not unlink it; it must leave the
            // local list before it is deleted.
            taken.Remove(r);
            delete r;
        }
        r = next;
    }
    m->AppendList(&taken, eList_DestroyPending);
}

void K7RenderResourceManager::ProcessDeferredDestroys(uint32_t safeFrame, uint32_t completedGpuFrame) {
    K7RenderResourceManager* m = Get();
    if (!m || m->GetCount(eList_DestroyPending) == 0) return;
    List taken;
    m->TakeList(eList_DestroyPending, &taken);
    List due;
    for (K7RenderResource* r = taken.GetHead(); r;) {
        K7RenderResource* next = List::Next(r);
        // Both limits are inclusive and both must hold. With safeFrame 12 and completedGpuFrame
        // 40, stamps 12 and 40 are due, while 12 and 41 go back to pending.
        if (r->GetGpuFrame() <= completedGpuFrame && r->GetLastUsedFrame() <= safeFrame) {
            taken.Remove(r);
            due.AddTail(r);
            // All due resources get this call before the first of them is deleted below.
            r->OnDeferredDelete();
        }
        r = next;
    }
    while (K7RenderResource* r = due.GetHead()) {
        due.Remove(r);
        K7RenderResource::DeleteNow(r);
    }
    m->AppendList(&taken, eList_DestroyPending);
}

void K7RenderResourceManager::Broadcast1() {
    K7RenderResourceManager* m = Get();
    if (!m) return;
    // Raised before the lock is taken, so that resources constructed during the pass stay off the
    // live list being walked.
    m->mBroadcastDepth.fetch_add(1, std::memory_order_acq_rel);
    {
        os::ScopedLock lock(m->mLocks[eList_Live]);
        for (K7RenderResource* r = m->mLists[eList_Live].GetHead(); r;) {
            K7RenderResource* next = List::Next(r);
            r->OnBroadcast1();
            r = next;
        }
    }
    m->mBroadcastDepth.fetch_sub(1, std::memory_order_acq_rel);
    List born;
    m->TakeList(eList_BornInBroadcast, &born);
    m->AppendList(&born, eList_Live);
}

void K7RenderResourceManager::Broadcast2() {
    K7RenderResourceManager* m = Get();
    if (!m) return;
    // Held for the whole pass without raising mBroadcastDepth, so a constructor on another thread
    // waits in Append until the pass ends.
    os::ScopedLock lock(m->mLocks[eList_Live]);
    for (K7RenderResource* r = m->mLists[eList_Live].GetHead(); r;) {
        K7RenderResource* next = List::Next(r);
        r->OnBroadcast2();
        r = next;
    }
}
