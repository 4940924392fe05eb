// K7RenderResource and K7RenderResourceManager: CPU-side objects that own
// device resources, destroyed safely from any thread while frames or the GPU
// may still use them.
#pragma once

#include <atomic>
#include <cstdint>

#include "gameengine/core/containers/linkedlist.h"
#include "platform/os/sync.h"

class K7GFXBuffer;
class RenderFrame;

class K7RenderResourceManager;

class K7RenderResource : public ListNode<K7RenderResource, 0> {
public:
    enum : uint32_t {
        eFlag_DestroyRequested = 1,
        eFlag_NoGpuWait = 2,  // the device objects need not be waited for before deletion
    };

    K7RenderResource();
    virtual ~K7RenderResource();
    K7RenderResource(const K7RenderResource&) = delete;
    K7RenderResource& operator=(const K7RenderResource&) = delete;

    // Slot 1 runs on the main thread only, for resources destroyed while a render thread exists.
    virtual void OnDestroyRequested() {}
    virtual void OnDeferredDelete() {}
    // Specified with no engine user named.
    virtual void OnBroadcast1() {}
    // Specified with no engine user named.
    virtual void OnBroadcast2() {}

    // The thread-safe release: deleted now on the render thread (or without
    // one), deferred until frames and the GPU are past it otherwise. Null is ignored.
    static void Destroy(K7RenderResource* resource);
    template <class T>
    static void DestroyAndClear(T*& resource) {
        T* r = resource;
        resource = nullptr;
        Destroy(r);
    }
    // Raises the last-used frame, never lowers it; any thread.
    static void MarkUsedInFrame(K7RenderResource* resource, uint32_t frame);
    static void SetGpuFrame(K7RenderResource* resource, uint32_t frame);
    // Used by the frame: where the device may be used here the GPU frame is
    // stamped at once, otherwise every time the render thread processes the frame.
    static void TouchInFrame(K7RenderResource* resource, RenderFrame* frame);
    // Specified with no engine user named.
    bool IsInUseByGpu() const;
    void WaitForGpu() const;
    static void DeleteNow(K7RenderResource* resource);
    void RequestDestroy();

    void MoveToList(K7RenderResourceManager* manager, int32_t list);
    int32_t UnlinkFromList();

    uint32_t GetLastUsedFrame() const { return mLastUsedFrame.load(std::memory_order_relaxed); }
    uint32_t GetGpuFrame() const { return mGpuFrame.load(std::memory_order_relaxed); }
    // Test double's entry: the engine never asks; tests read which list holds a resource.
    int32_t GetListIndex() const { return mListIndex; }
    uint32_t GetFlags() const { return mFlags; }
    void SetFlags(uint32_t bits) { mFlags |= bits; }

private:
    friend class K7RenderResourceManager;

    std::atomic<uint32_t> mLastUsedFrame{0};
    int32_t mListIndex = -1;
    uint32_t mFlags = 0;
    std::atomic<uint32_t> mGpuFrame{0};
};

class K7RenderResourceManager {
public:
    enum : int32_t {
        eList_Live = 0,
        eList_BornInBroadcast = 1,
        eList_DestroyPending = 2,
        eList_WorkerDestroyed = 3,
        eListCount = 4,
    };
    using List = LinkedList<K7RenderResource, 0>;

    // Graphics start-up, once; shutdown after the last resource went.
    static void Create();
    static void Shutdown();
    static K7RenderResourceManager* Get();

    // Main thread: runs slot 1 of the resources other threads destroyed.
    static void ProcessWorkerDestroys();
    // Deletes the pending resources that neither a frame (last used at or
    // below safeFrame) nor the GPU (gpuFrame completed) can still use.
    static void ProcessDeferredDestroys(uint32_t safeFrame, uint32_t completedGpuFrame);
    // Specified with no engine user named.
    static void Broadcast1();
    // Specified with no engine user named.
    static void Broadcast2();

    void TakeList(int32_t list, List* local);
    void AppendList(List* local, int32_t list);
    int32_t GetCount(int32_t list) const { return mCounts[list].load(std::memory_order_relaxed); }

private:
    friend class K7RenderResource;
    K7RenderResourceManager() = default;
    void Append(K7RenderResource* resource, int32_t list);

    os::CriticalSection mLocks[eListCount] = {os::CriticalSection{4000}, os::CriticalSection{4000},
                                              os::CriticalSection{4000}, os::CriticalSection{4000}};
    List mLists[eListCount];
    // Mirrors of the counts, read without the locks to skip empty processing.
    std::atomic<int32_t> mCounts[eListCount] = {};
    std::atomic<int32_t> mBroadcastDepth{0};
};

// The frame's one-element F32x2 buffer kept in `buffer`: made (uploaded in the
// frame, one reference taken for the caller) when `buffer` is null, else marked
// used in the frame.
K7GFXBuffer* AcquireFrameFloat2Buffer(K7GFXBuffer*& buffer, RenderFrame* frame, uint32_t usage,
                                      int32_t accessMode);
