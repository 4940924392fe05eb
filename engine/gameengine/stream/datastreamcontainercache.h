// DataStreamContainerCache: the process-wide cache of container chunks that
// reads took only in part, kept decompressed in least-recently-used order,
// and the allocator of their blocks.
#pragma once

#include <atomic>
#include <cstdint>

#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/objectpool.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/stream/datastreamcontainer.h"
#include "platform/os/sync.h"

// One cached chunk: the decompression job whose output holds it, and the
// container and chunk it belongs to (none and -1 when free).
struct ContainerCacheEntry : ListNode<ContainerCacheEntry> {
    bool mbLinked = false;
    JobHandleBase mJob;
    Ptr<DataStreamContainerImpl> mpOwner;
    int32_t mIndex = -1;

    QV_POOLED_ALLOCATION();
};

// Blocks of the common size come from one preallocated region and are reused
// in the order they were freed; other sizes, or an empty free list, go to
// the engine heap. Locks: a container's slot lock may be held while the list
// lock is taken (detaching), never the other way round; claiming takes the
// list lock and container locks one after another. The block lock is taken
// only inside Alloc and Free.
class DataStreamContainerCache final : public QVAllocator {
public:
    static constexpr uint32_t kBlockSize = 0x10000;
    static constexpr int32_t kEntryCount = 50;
    static constexpr uint32_t kLockSpinCount = 4000;
    static constexpr size_t kRegionAlignment = 32;

    // Creates the cache when none exists; false (logged) without memory.
    static bool Initialize(uint32_t blockSize = kBlockSize, int32_t entryCount = kEntryCount);
    // Deletes it. Blocks still held by jobs keep their memory alive (it is
    // then left to the process), so a late release stays safe.
    static void Shutdown();
    static DataStreamContainerCache* Get() { return sInstance.load(std::memory_order_acquire); }

    void* Alloc(size_t size, size_t alignment) override;
    void Free(void* block) override;

    // The job handle of the entry in `owner`'s slot for the chunk (empty when
    // none); *entry gets the entry. The caller passes it to Touch.
    JobHandleBase Find(DataStreamContainerImpl* owner, uint32_t chunk, ContainerCacheEntry** entry);
    // Makes the entry the most recently used one when it is in the list.
    void Touch(ContainerCacheEntry* entry);
    // Drops an entry whose decompression `failed` from owner's slot, so the
    // chunk is read afresh instead of failing for as long as it stays cached.
    void Forget(DataStreamContainerImpl* owner, uint32_t chunk, ContainerCacheEntry* entry,
                const JobHandleBase& failed);
    // Binds the least recently used entry to the chunk with `job`; the
    // handle to read the chunk through (another reader's when it was first).
    JobHandleBase Claim(DataStreamContainerImpl* owner, uint32_t chunk, const JobHandleBase& job);
    // The last stream over `owner` closed: its entries become the first to
    // be reused. Takes owner's lock, then the list lock.
    void Detach(DataStreamContainerImpl* owner);

    // Test double's entry: the engine never calls this; tests read the entries.
    int32_t GetEntryCount() const { return mEntryCount; }
    // Test double's entry: the engine never calls this; tests read the bound entries.
    int32_t GetBoundEntryCount();
    // Test double's entry: the engine never calls this; tests read the heap blocks taken.
    int32_t GetHeapAllocationCount() const { return mHeapAllocations.load(std::memory_order_relaxed); }

private:
    DataStreamContainerCache(uint32_t blockSize, int32_t entryCount);
    ~DataStreamContainerCache() override;
    bool Create();
    bool InRegion(const void* block) const;
    // List helpers; the list lock is held.
    void Unlink(ContainerCacheEntry* entry);
    void PushFront(ContainerCacheEntry* entry);
    void PushBack(ContainerCacheEntry* entry);

    static std::atomic<DataStreamContainerCache*> sInstance;

    uint32_t mBlockSize;
    int32_t mEntryCount;
    uint8_t* mpRegion = nullptr;
    size_t mRegionBytes = 0;
    // Free blocks, linked through their first bytes, under mBlockLock.
    os::CriticalSection mBlockLock{kLockSpinCount};
    void* mpFreeHead = nullptr;
    void* mpFreeTail = nullptr;
    int32_t mFreeCount = 0;
    std::atomic<int32_t> mHeapAllocations{0};
    // The LRU list, front = least recently used, under mListLock.
    os::CriticalSection mListLock{kLockSpinCount};
    LinkedList<ContainerCacheEntry> mList;
    ContainerCacheEntry** mpEntries = nullptr;  // every entry, for destruction
};
