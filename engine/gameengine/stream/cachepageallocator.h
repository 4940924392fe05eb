// CachePageAllocator: the process-wide allocator of the 512 KiB pages that
// whole-stream memory copies are made of; it keeps freed pages for reuse.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/core/base/memory.h"
#include "platform/os/sync.h"

// Pages are taken by memory copies on the main thread and come back on
// whichever thread drops a copy's last reference (job workers included), so
// every operation is locked. The object itself is never destroyed: a memory
// stream that outlives Shutdown still frees its pages through it, straight to
// the heap.
class CachePageAllocator final : public QVAllocator {
public:
    static constexpr uint64_t kPageSize = 0x80000;
    // Every page is aligned for the strictest request a memory stream makes.
    static constexpr size_t kPageAlignment = 32;

    // A kept page when there is one (last freed, first reused), else a fresh
    // one from the heap; null when the heap is exhausted or the request does
    // not fit a page.
    void* Alloc(size_t size, size_t alignment) override;
    // Keeps the page for reuse (after Shutdown it goes back to the heap).
    void Free(void* block) override;

    // Engine start-up and shutdown. Shutdown releases every kept page.
    static void Initialize();
    static void Shutdown();
    // The one instance; null outside Initialize ... Shutdown.
    static CachePageAllocator* Get();
    // Gives kept pages back to the heap until at least `bytes` bytes went or
    // none are left; the bytes released (0 when the allocator is not up).
    static uint64_t Trim(uint64_t bytes);

    // Test double's entry: tests count the kept pages.
    uint32_t GetFreeCount();

private:
    // A kept page is linked through its own first two words.
    struct FreePage : ListNode<FreePage> {};

    CachePageAllocator() = default;
    static CachePageAllocator& Instance();
    // Unlinks the head of the free list; null when it is empty. Under the lock.
    FreePage* PopHead();
    uint64_t Release(uint64_t bytes);

    os::CriticalSection mLock{4000};
    bool mbOpen = false;
    LinkedList<FreePage> mFree;
};
