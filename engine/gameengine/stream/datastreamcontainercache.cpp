// DataStreamContainerCache: the process-wide cache of container chunks that
// reads took only in part, kept decompressed in least-recently-used order,
// and the allocator of their blocks.
#include "gameengine/stream/datastreamcontainercache.h"

#include <cstring>
#include <new>
#include <utility>

#include "gameengine/stream/resourcelog.h"

QV_DEFINE_SIZE_CLASS_ALLOCATION(ContainerCacheEntry)

std::atomic<DataStreamContainerCache*> DataStreamContainerCache::sInstance{nullptr};

namespace {

// Serialises creation and destruction of the one instance.
os::CriticalSection gInstanceLock;

void*& NextFree(void* block) { return *static_cast<void**>(block); }

}  // namespace

DataStreamContainerCache::DataStreamContainerCache(uint32_t blockSize, int32_t entryCount)
    : mBlockSize(blockSize), mEntryCount(entryCount) {}

bool DataStreamContainerCache::Create() {
    const int32_t blocks = mEntryCount + 2;
    mRegionBytes = size_t(mBlockSize) * size_t(blocks);
    mpRegion = static_cast<uint8_t*>(Memory::AllocFromHeap(eHeap_All, mRegionBytes, kRegionAlignment));
    mpEntries = static_cast<ContainerCacheEntry**>(
        Memory::Alloc(sizeof(ContainerCacheEntry*) * size_t(mEntryCount), alignof(ContainerCacheEntry*)));
    if (!mpRegion || !mpEntries) return false;
    for (int32_t i = 0; i < mEntryCount; ++i)
        mpEntries[i] = nullptr;
    for (int32_t i = 0; i < blocks; ++i)
        Free(mpRegion + size_t(i) * mBlockSize);
    for (int32_t i = 0; i < mEntryCount; ++i) {
        auto* entry = new ContainerCacheEntry;
        if (!entry) return false;
        mpEntries[i] = entry;
        PushBack(entry);
    }
    return true;
}

DataStreamContainerCache::~DataStreamContainerCache() {
    // Entries first: releasing their jobs hands blocks back to the region.
    if (mpEntries) {
        for (int32_t i = 0; i < mEntryCount; ++i)
            delete mpEntries[i];
        Memory::Free(mpEntries);
    }
    Memory::Free(mpRegion);
}

bool DataStreamContainerCache::Initialize(uint32_t blockSize, int32_t entryCount) {
    if (Get()) return true;  // every sound-file read asks: no lock once it exists
    os::ScopedLock lock(gInstanceLock);
    if (Get()) return true;
    if (blockSize < sizeof(void*) || entryCount < 1) {
        ResourceLog("DataStreamContainerCache: blocks of %u bytes and %d entries cannot make a cache",
                    blockSize, entryCount);
        return false;
    }
    auto* cache = new (std::nothrow) DataStreamContainerCache(blockSize, entryCount);
    if (!cache || !cache->Create()) {
        ResourceLog("DataStreamContainerCache: no memory for %d blocks of %u bytes", entryCount + 2,
                    blockSize);
        delete cache;
        return false;
    }
    sInstance.store(cache, std::memory_order_release);
    return true;
}

void DataStreamContainerCache::Shutdown() {
    os::ScopedLock lock(gInstanceLock);
    DataStreamContainerCache* cache = sInstance.exchange(nullptr, std::memory_order_acq_rel);
    if (!cache) return;
    // Unbind every entry; the owners' slots are cleared without their locks,
    // as no reader may use a container across the cache's end.
    JobHandleBase* jobs = static_cast<JobHandleBase*>(
        Memory::Alloc(sizeof(JobHandleBase) * size_t(cache->mEntryCount), alignof(JobHandleBase)));
    {
        os::ScopedLock list(cache->mListLock);
        for (int32_t i = 0; i < cache->mEntryCount; ++i) {
            ContainerCacheEntry* entry = cache->mpEntries[i];
            if (!entry) continue;
            if (Ptr<DataStreamContainerImpl> owner = entry->mpOwner) {
                if (entry->mIndex >= 0 && owner->mpCacheSlots[entry->mIndex] == entry)
                    owner->mpCacheSlots[entry->mIndex] = nullptr;
            }
            if (entry->mbLinked) cache->Unlink(entry);
            if (jobs) new (&jobs[i]) JobHandleBase(std::move(entry->mJob));
            entry->mJob.Clear();
        }
    }
    // Released outside the lock: a job that goes frees its block here.
    for (int32_t i = 0; i < cache->mEntryCount; ++i) {
        if (jobs) jobs[i].~JobHandleBase();
        if (cache->mpEntries[i]) cache->mpEntries[i]->mpOwner.Clear();
    }
    Memory::Free(jobs);
    int32_t free;
    {
        os::ScopedLock blocks(cache->mBlockLock);
        free = cache->mFreeCount;
    }
    if (free < cache->mEntryCount + 2) {
        // Jobs that still hold blocks would free them into a deleted cache.
        ResourceLog("DataStreamContainerCache: %d chunk blocks are still in use at shutdown; they are left",
                    cache->mEntryCount + 2 - free);
        return;
    }
    delete cache;
}

bool DataStreamContainerCache::InRegion(const void* block) const {
    const auto* p = static_cast<const uint8_t*>(block);
    return mpRegion && p >= mpRegion && p < mpRegion + mRegionBytes;
}

void* DataStreamContainerCache::Alloc(size_t size, size_t alignment) {
    if (size == mBlockSize && alignment <= kRegionAlignment) {
        os::ScopedLock lock(mBlockLock);
        if (void* block = mpFreeHead) {
            mpFreeHead = NextFree(block);
            if (!mpFreeHead) mpFreeTail = nullptr;
            --mFreeCount;
            return block;
        }
    }
    void* block = Memory::AllocFromHeap(eHeap_All, size, alignment);
    if (block) mHeapAllocations.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void DataStreamContainerCache::Free(void* block) {
    if (!block) return;
    if (!InRegion(block)) {
        Memory::Free(block);
        mHeapAllocations.fetch_sub(1, std::memory_order_relaxed);
        return;
    }
    os::ScopedLock lock(mBlockLock);
    NextFree(block) = nullptr;
    if (mpFreeTail)
        NextFree(mpFreeTail) = block;
    else
        mpFreeHead = block;
    mpFreeTail = block;
    ++mFreeCount;
}

void DataStreamContainerCache::Unlink(ContainerCacheEntry* entry) {
    mList.Remove(entry);
    entry->mbLinked = false;
}

void DataStreamContainerCache::PushFront(ContainerCacheEntry* entry) {
    mList.AddHead(entry);
    entry->mbLinked = true;
}

void DataStreamContainerCache::PushBack(ContainerCacheEntry* entry) {
    mList.AddTail(entry);
    entry->mbLinked = true;
}

JobHandleBase DataStreamContainerCache::Find(DataStreamContainerImpl* owner, uint32_t chunk,
                                             ContainerCacheEntry** entry) {
    os::ScopedLock lock(owner->mLock);
    *entry = owner->mpCacheSlots[chunk];
    return *entry ? (*entry)->mJob : JobHandleBase();
}

void DataStreamContainerCache::Touch(ContainerCacheEntry* entry) {
    os::ScopedLock lock(mListLock);
    if (!entry->mbLinked) return;
    Unlink(entry);
    PushBack(entry);
}

void DataStreamContainerCache::Forget(DataStreamContainerImpl* owner, uint32_t chunk,
                                      ContainerCacheEntry* entry, const JobHandleBase& failed) {
    {
        // While the slot holds the entry nobody else changes its job.
        os::ScopedLock lock(owner->mLock);
        if (owner->mpCacheSlots[chunk] != entry || !(entry->mJob == failed)) return;
        owner->mpCacheSlots[chunk] = nullptr;
    }
    JobHandleBase job;
    Ptr<DataStreamContainerImpl> previous;
    {
        os::ScopedLock lock(mListLock);
        // An entry out of the list is being claimed, and one that holds
        // another job was claimed again meanwhile: either is its claimer's.
        if (!entry->mbLinked || !(entry->mJob == failed)) return;
        Unlink(entry);
        job = std::move(entry->mJob);
        previous = std::move(entry->mpOwner);
        entry->mIndex = -1;
        PushFront(entry);
    }
}

JobHandleBase DataStreamContainerCache::Claim(DataStreamContainerImpl* owner, uint32_t chunk,
                                              const JobHandleBase& job) {
    ContainerCacheEntry* entry;
    Ptr<DataStreamContainerImpl> previous;
    int32_t previousIndex;
    {
        os::ScopedLock lock(mListLock);
        entry = mList.GetHead();
        if (!entry) return job;  // every entry is being claimed right now: read uncached
        Unlink(entry);
        previous = entry->mpOwner;
        previousIndex = entry->mIndex;
    }
    // Unlinked and out of its old slot, the entry is this thread's alone.
    if (previous && previousIndex >= 0) {
        os::ScopedLock lock(previous->mLock);
        if (previous->mpCacheSlots[previousIndex] == entry) previous->mpCacheSlots[previousIndex] = nullptr;
    }
    JobHandleBase released = std::move(entry->mJob);
    entry->mJob = job;
    entry->mpOwner = owner;
    entry->mIndex = int32_t(chunk);
    JobHandleBase result;
    bool lost = false;
    {
        os::ScopedLock lock(owner->mLock);
        if (ContainerCacheEntry* first = owner->mpCacheSlots[chunk]) {
            result = first->mJob;
            lost = true;
        } else {
            owner->mpCacheSlots[chunk] = entry;
            result = job;
        }
    }
    JobHandleBase unused;
    Ptr<DataStreamContainerImpl> dropped;
    {
        os::ScopedLock lock(mListLock);
        if (lost) {
            unused = std::move(entry->mJob);
            dropped = std::move(entry->mpOwner);
            entry->mIndex = -1;
            PushFront(entry);
        } else {
            PushBack(entry);
        }
    }
    // `released`, `unused` and `dropped` go here, outside every lock: a job released
    // now frees its block, an impl released now may be deleted.
    return result;
}

void DataStreamContainerCache::Detach(DataStreamContainerImpl* owner) {
    os::ScopedLock lock(owner->mLock);
    for (uint32_t i = 0; i < owner->mChunkCount; ++i) {
        ContainerCacheEntry* entry = owner->mpCacheSlots[i];
        if (!entry) continue;
        owner->mpCacheSlots[i] = nullptr;
        os::ScopedLock list(mListLock);
        if (entry->mbLinked) {
            Unlink(entry);
            PushFront(entry);
        }
        // The closing stream still holds the owner, so this is not its last reference.
        entry->mpOwner.Clear();
        entry->mIndex = -1;
    }
}

int32_t DataStreamContainerCache::GetBoundEntryCount() {
    os::ScopedLock lock(mListLock);
    int32_t bound = 0;
    for (int32_t i = 0; i < mEntryCount; ++i)
        if (mpEntries[i] && mpEntries[i]->mpOwner) ++bound;
    return bound;
}
