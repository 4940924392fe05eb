// K7GFXResource and K7GFXResourceManager: GPU-side objects shared between
// threads, reference counted and destroyed late, once neither the frames
// being recorded nor the GPU can still use them.
#pragma once

#include <atomic>
#include <cstdint>

#include "gameengine/core/jobs/jobowner.h"
#include "gameengine/core/containers/linkedlist.h"
#include "platform/os/sync.h"

class K7GFXResource : public ListNode<K7GFXResource, 0> {
public:
    enum : int32_t { eList_None = -1, eList_Live = 0, eList_Release = 1 };

    // Born in the live list with no reference.
    K7GFXResource();
    virtual ~K7GFXResource();
    K7GFXResource(const K7GFXResource&) = delete;
    K7GFXResource& operator=(const K7GFXResource&) = delete;

    // Called when the count reaches 0, before the resource joins the release list.
    virtual void OnLastReference(int32_t delta) { (void)delta; }

    // The new count. At 0 the resource belongs to the deferred release (or
    // is deleted at once without a manager) and is never referenced again.
    int32_t ModifyRefCount(int32_t delta);
    // Raise, never lower; any thread. The previous value.
    static uint32_t MarkUsedInFrame(K7GFXResource* resource, uint32_t frame);
    static uint32_t RaiseGpuFrame(K7GFXResource* resource, uint32_t gpuFrame);

    // The completion callback of creation jobs of resources that embed a K7GFXResourceJobOwner (the
    // user pointer): finishes the owner, then drops the reference taken for the job. Returns null.
    static Job* OnCreationJobDone(void* owner, int32_t result);

    uint32_t GetLastUsedFrame() const { return mLastUsedFrame.load(std::memory_order_relaxed); }
    uint32_t GetGpuFrame() const { return mGpuFrame.load(std::memory_order_relaxed); }
    // Test double's entry: the engine never asks; tests read a resource's count.
    int32_t GetRefCount() const { return mRefCount.load(std::memory_order_acquire); }

private:
    friend class K7GFXResourceManager;

    std::atomic<uint32_t> mLastUsedFrame{0};
    std::atomic<uint32_t> mGpuFrame{0};
    int32_t mManagerList = eList_None;  // changed under the manager lock
    std::atomic<int32_t> mRefCount{0};
};

void PtrModifyRefCount(K7GFXResource* resource, int delta);

// The job owner a GPU resource embeds, knowing its resource, so that the
// completion of a creation job can let go of the reference the job held.
class K7GFXResourceJobOwner : public JobOwnerBase {
public:
    explicit K7GFXResourceJobOwner(K7GFXResource* resource) : mpResource(resource) {}
    K7GFXResource* GetResource() const { return mpResource; }
    // Takes a reference on the resource for the job and makes it the owner's pending work, finished
    // by OnCreationJobDone.
    void SetCreationJob(const JobHandleBase& handle);
    // Without a lock: false while no creation job is outstanding and the last one succeeded (a
    // resource that is ready). True may be stale; ask IsPending and GetResult then.
    bool MayNeedAttention() const { return mAttention.load(std::memory_order_acquire) != 0; }

private:
    friend class K7GFXResource;
    K7GFXResource* mpResource;
    // Twice the creation jobs outstanding, plus 1 when the last one that finished failed.
    std::atomic<int32_t> mAttention{0};
};

class K7GFXResourceManager {
public:
    using List = LinkedList<K7GFXResource, 0>;
    static constexpr uint32_t kLockSpinCount = 4000;
    // Deletions per walk of the release list.
    static constexpr int32_t kDeletionsPerWalk = 1000;

    // Graphics start-up: the manager and the buffer pool. Shutdown releases
    // the pool's objects, deletes what waits for release and lets the live
    // resources go unlinked.
    static void Initialize();
    static void Shutdown();
    static K7GFXResourceManager* Get();

    // Render thread, once per pass: deletes the waiting resources that no
    // frame up to `releaseFrame` and no GPU frame after `completedGpuFrame` can use.
    static void ReleaseDeferred(uint32_t releaseFrame, uint32_t completedGpuFrame);

    // Test double's entry: the engine never asks; tests count a list's resources.
    int32_t GetCount(int32_t list);

private:
    friend class K7GFXResource;
    K7GFXResourceManager() = default;
    void Link(K7GFXResource* resource, int32_t list);
    void Unlink(K7GFXResource* resource);

    os::CriticalSection mLock{kLockSpinCount};
    List mLists[2];
};
