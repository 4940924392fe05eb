// CachePageAllocator: the process-wide allocator of the 512 KiB pages that
// whole-stream memory copies are made of; it keeps freed pages for reuse.
#include "gameengine/stream/cachepageallocator.h"

#include <atomic>
#include <new>

#include "gameengine/stream/resourcelog.h"

namespace {

// Recycles fixed 512 KiB pages through a locked free list, so repeated stream copies need not go
// back to the heap. Initialize opens the list and publishes the instance through this pointer;
// Shutdown withdraws the pointer, closes the list and then drains it. Alloc takes the list's head
// before asking the heap, and Free relists a page only while the list is open. Trim and Shutdown
// both drain through Release.
std::atomic<CachePageAllocator*> gpCachePageAllocator{nullptr};

}  // namespace

CachePageAllocator& CachePageAllocator::Instance() {
    // Never destroyed: streams made over it may be released after shutdown,
    // even at process exit.
    alignas(CachePageAllocator) static unsigned char storage[sizeof(CachePageAllocator)];
    // The placement new runs once even when threads race here, and a static pointer registers no
    // destructor for process exit.
    static CachePageAllocator* const instance = new (storage) CachePageAllocator;
    return *instance;
}

void CachePageAllocator::Initialize() {
    CachePageAllocator& allocator = Instance();
    {
        os::ScopedLock lock(allocator.mLock);
        allocator.mbOpen = true;
    }
    // Stored after the list is open, so a thread that gets the pointer from Get also sees the flag
    // set.
    gpCachePageAllocator.store(&allocator, std::memory_order_release);
}

void CachePageAllocator::Shutdown() {
    // The exchange hands the pointer to one caller only; a second Shutdown gets null and returns.
    CachePageAllocator* allocator = gpCachePageAllocator.exchange(nullptr, std::memory_order_acq_rel);
    if (!allocator) return;
    {
        os::ScopedLock lock(allocator->mLock);
        // Closed before the drain: a Free that locks later goes to the heap, so no page joins the
        // list behind Release.
        allocator->mbOpen = false;
    }
    allocator->Release(UINT64_MAX);
}

CachePageAllocator* CachePageAllocator::Get() { return gpCachePageAllocator.load(std::memory_order_acquire); }

uint64_t CachePageAllocator::Trim(uint64_t bytes) {
    CachePageAllocator* allocator = Get();
    return allocator ? allocator->Release(bytes) : 0;
}

uint32_t CachePageAllocator::GetFreeCount() {
    os::ScopedLock lock(mLock);
    return uint32_t(mFree.GetCount());
}

CachePageAllocator::FreePage* CachePageAllocator::PopHead() {
    FreePage* page = mFree.GetHead();
    if (page) mFree.Remove(page);
    return page;
}

void* CachePageAllocator::Alloc(size_t size, size_t alignment) {
    if (size > kPageSize || alignment > kPageAlignment) {
        ResourceLog(
            "CachePageAllocator: a request of %zu bytes aligned to %zu does not fit a %llu-byte page; "
            "refused",
            size, alignment, (unsigned long long)kPageSize);
        return nullptr;
    }
    {
        os::ScopedLock lock(mLock);
        // Pages share one size and alignment, so a kept page serves every request that passed the
        // check above.
        if (FreePage* page = PopHead()) return page;
    }
    void* page = Memory::Alloc(kPageSize, kPageAlignment);
    if (!page)
        ResourceLog("CachePageAllocator: the heap has no %llu-byte page left", (unsigned long long)kPageSize);
    return page;
}

void CachePageAllocator::Free(void* block) {
    if (!block) return;
    {
        os::ScopedLock lock(mLock);
        if (mbOpen) {
            // The list node is built inside the freed page itself, so keeping a page allocates
            // nothing but overwrites its first bytes.
            mFree.AddHead(new (block) FreePage);
            return;
        }
    }
    Memory::Free(block);
}

uint64_t CachePageAllocator::Release(uint64_t bytes) {
    // Unlinked under the lock, handed to the heap outside it.
    LinkedList<FreePage> released;
    {
        os::ScopedLock lock(mLock);
        // Rounds up to whole pages: 1 byte releases one page, 0x80001 bytes release two, 0
        // releases none.
        while (uint64_t(released.GetCount()) * kPageSize < bytes) {
            FreePage* page = PopHead();
            if (!page) break;
            released.AddHead(page);
        }
    }
    const uint64_t count = uint64_t(released.GetCount());
    while (FreePage* page = released.GetHead()) {
        // Unlinked before it is freed, because the links lie in the page's own memory.
        released.Remove(page);
        Memory::Free(page);
    }
    return count * kPageSize;
}
