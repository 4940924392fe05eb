// Async heap: TLSF region under one lock, spill to the engine heap, owner lists.
#include "gameengine/core/base/asyncheap.h"

#include <bit>
#include <climits>

#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/objectpool.h"
#include "gameengine/core/base/tlsf.h"
#include "platform/os/sync.h"

namespace {

// The lock has a cache line of its own: threads waiting for it spin on that
// line, and the holder's writes to the pool's count and bounds would
// otherwise take the line from them (and back) on every call.
struct HeapState {
    alignas(64) os::CriticalSection lock{AsyncHeap::kLockSpinCount};
    alignas(64) TlsfPool pool;
    char* region = nullptr;  // null while the heap does not exist
    uint64_t spilled = 0;
};

// Static, so the lock is usable before Create and after Shutdown.
constinit HeapState sHeap;

class HeapLock {
public:
    HeapLock() { sHeap.lock.Enter(); }
    ~HeapLock() { sHeap.lock.Leave(); }
    void Leave() { sHeap.lock.Leave(); }
    void Enter() { sHeap.lock.Enter(); }
};

void Link(AsyncHeap::BlockList* list, AsyncHeap::BlockHeader* h) {
    h->list = list;
    h->newer = nullptr;
    h->older = list->newest;
    if (list->newest)
        list->newest->newer = h;
    else
        list->oldest = h;
    list->newest = h;
    ++list->count;
}

void Unlink(AsyncHeap::BlockHeader* h) {
    AsyncHeap::BlockList* list = h->list;
    (h->older ? h->older->newer : list->oldest) = h->newer;
    (h->newer ? h->newer->older : list->newest) = h->older;
    --list->count;
    h->older = h->newer = nullptr;
    h->list = nullptr;
}

// Returns a raw block to the region or to the engine heap; lock held.
void ReleaseRaw(void* raw, uint64_t rawSize) {
    if (sHeap.pool.Contains(raw)) {
        sHeap.pool.Free(raw);
    } else {
        sHeap.spilled -= rawSize;
        Memory::Free(raw);
    }
}

void ReleaseRaw(AsyncHeap::BlockHeader* h) { ReleaseRaw(h->raw, h->rawSize); }

// A header this heap wrote: the raw block lies in front of it and covers the
// block, and a spilled one is within what has spilled; lock held.
bool IsHeapBlock(void* raw, uint64_t rawSize, const void* block) {
    const auto r = reinterpret_cast<uintptr_t>(raw);
    const auto user = reinterpret_cast<uintptr_t>(block);
    if (!raw || r + AsyncHeap::kHeaderBytes > user || user - r >= rawSize) return false;
    return sHeap.pool.Contains(raw) || rawSize <= sHeap.spilled;
}

void* AllocateBlock(AsyncHeap::BlockList* list, size_t size, size_t alignment) {
    alignment = alignment <= 1 ? 1 : std::bit_ceil(alignment);
    // Spilled raw blocks are signed 32-bit requests to the engine heap.
    if (alignment > size_t(INT32_MAX) || size > size_t(INT32_MAX) - alignment - AsyncHeap::kHeaderBytes) {
        ReportMemoryError("AsyncHeap", "a request of %zu bytes at alignment %zu is too large", size,
                          alignment);
        return nullptr;
    }
    const size_t rawSize = size + alignment + AsyncHeap::kHeaderBytes - 1;
    // The raw block is the caller's alone once it is out of the pool, so its
    // header is written outside the lock; only linking it into an owner list
    // needs the lock again.
    auto place = [&](char* raw) {
        const uintptr_t user = (reinterpret_cast<uintptr_t>(raw) + AsyncHeap::kHeaderBytes - 1 + alignment) &
                               ~uintptr_t(alignment - 1);
        AsyncHeap::BlockHeader* h = AsyncHeap::HeaderOf(reinterpret_cast<void*>(user));
        *h = AsyncHeap::BlockHeader{nullptr, nullptr, nullptr, raw, rawSize};
        return h;
    };
    char* raw;
    {
        HeapLock lock;
        if (!sHeap.region) return nullptr;
        raw = static_cast<char*>(sHeap.pool.Alloc(rawSize));
        if (!raw) {
            // The engine heap has its own lock; ours is not held across it.
            lock.Leave();
            raw = static_cast<char*>(Memory::Alloc(rawSize, 16));
            lock.Enter();
            if (!raw) return nullptr;
            if (!sHeap.region) {
                Memory::Free(raw);
                return nullptr;
            }
            sHeap.spilled += rawSize;
        }
        if (list) {
            AsyncHeap::BlockHeader* h = place(raw);
            Link(list, h);
            return h + 1;
        }
    }
    return place(raw) + 1;
}

}  // namespace

bool AsyncHeap::Create() {
    HeapLock lock;
    if (sHeap.region) return true;
    sHeap.pool.Clear();
    sHeap.spilled = 0;
    auto* region = static_cast<char*>(Memory::AllocFromHeap(eHeap_All, kRegionBytes, 32));
    if (!region) {
        ReportMemoryError("AsyncHeap", "no memory for the %zu-byte region", kRegionBytes);
        return false;
    }
    sHeap.pool.Init(0, region, region + kRegionBytes);
    sHeap.region = region;
    return true;
}

void AsyncHeap::Shutdown() {
    HeapLock lock;
    if (!sHeap.region) return;
    Memory::Free(sHeap.region);
    sHeap.region = nullptr;
    sHeap.pool.Clear();
    sHeap.spilled = 0;
}

bool AsyncHeap::Exists() {
    HeapLock lock;
    return sHeap.region != nullptr;
}

void* AsyncHeap::Alloc(size_t size, size_t alignment) { return AllocateBlock(nullptr, size, alignment); }

void* AsyncHeap::AllocInList(BlockList* list, size_t size, size_t alignment) {
    return AllocateBlock(list, size, alignment);
}

void AsyncHeap::Free(void* block) {
    if (!block) return;
    // Fetching the header before the lock keeps the miss on it out of the
    // lock; it is read only once the heap is known to exist.
    BlockHeader* h = HeaderOf(block);
    __builtin_prefetch(h);
    HeapLock lock;
    if (!sHeap.region) return;
    void* const raw = h->raw;
    const uint64_t rawSize = h->rawSize;
    if (!IsHeapBlock(raw, rawSize, block)) {
        ReportMemoryError("AsyncHeap", "%p is not a block of the async heap; not freed", block);
        return;
    }
    if (h->list) Unlink(h);
    ReleaseRaw(raw, rawSize);
}

void AsyncHeap::FreeList(BlockList* list) {
    if (!list) return;
    HeapLock lock;
    if (!sHeap.region) return;
    while (BlockHeader* h = list->newest) {
        Unlink(h);
        ReleaseRaw(h);
    }
}

bool AsyncHeap::IsUnderPressure() {
    HeapLock lock;
    if (!sHeap.region || sHeap.spilled > 0) return true;
    return sHeap.pool.GetUsedFraction() > 0.9f;
}

void AsyncHeap::GetUsage(uint32_t* used, uint32_t* total) {
    HeapLock lock;
    const bool exists = sHeap.region != nullptr;
    const float fraction = exists ? sHeap.pool.GetUsedFraction() : 0.0f;
    if (used) *used = uint32_t(fraction * float(sHeap.pool.GetTotal()));
    if (total) *total = exists ? uint32_t(sHeap.pool.GetTotal()) : 0;
}

uint64_t AsyncHeap::GetSpilledBytes() {
    HeapLock lock;
    return sHeap.spilled;
}
