// OS layer: the private heap over the C library allocator.
#include "platform/os/heap.h"

#include <sys/resource.h>
#include <sys/sysinfo.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/os/sync.h"

namespace os {

namespace {
std::atomic<const MemoryFigures*> gFiguresOverride{nullptr};
}

MemoryFigures QueryMemoryFigures() {
    if (const MemoryFigures* f = gFiguresOverride.load(std::memory_order_acquire)) return *f;
    MemoryFigures out;
    struct sysinfo si;
    if (sysinfo(&si) != 0) return out;
    out.totalPhysical = uint64_t(si.totalram) * si.mem_unit;
    struct rlimit rl;
    if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
        out.totalVirtual = rl.rlim_cur;
    else
        out.totalVirtual = uint64_t(1) << 47;
    out.ok = true;
    return out;
}

void SetMemoryFiguresOverride(const MemoryFigures* figures) {
    gFiguresOverride.store(figures, std::memory_order_release);
}

// glibc's allocator is already thread-safe; the heap's own lock exists so that
// a caller can make one heap call and its counters one atomic step.
struct PrivateHeap {
    CriticalSection lock{4000};
};

PrivateHeap* HeapCreate() {
    void* mem = std::malloc(sizeof(PrivateHeap));
    return mem ? new (mem) PrivateHeap : nullptr;
}

void HeapDestroy(PrivateHeap* heap) {
    if (!heap) return;
    heap->~PrivateHeap();
    std::free(heap);
}

void* HeapAlloc(PrivateHeap*, size_t bytes) { return std::malloc(bytes ? bytes : 1); }

void* HeapReAlloc(PrivateHeap*, void* block, size_t bytes) { return std::realloc(block, bytes ? bytes : 1); }

void HeapFree(PrivateHeap*, void* block) { std::free(block); }

void HeapLock(PrivateHeap* heap) { heap->lock.Enter(); }

void HeapUnlock(PrivateHeap* heap) { heap->lock.Leave(); }

}  // namespace os
