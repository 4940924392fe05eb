// OS layer: the private heap over the C library allocator.
#include "platform/os/heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/os/sync.h"

namespace os {

namespace {
std::atomic<const MemoryFigures*> gFiguresOverride{nullptr};
constexpr int kMapThresholdBytes = 32 << 20;   // the largest glibc accepts
constexpr int kTrimThresholdBytes = 64 << 20;  // free top memory kept for reuse
}  // namespace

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
    // By default glibc hands the top of its heap back to the system once
    // 128 KiB of it is free, so a ring of buffers that frees at the top pays
    // a system call and fresh page faults on every allocation. A private heap
    // keeps what it grew to; only blocks of 32 MiB or more map and unmap on
    // their own. Fixing both thresholds also stops glibc from moving them.
    mallopt(M_MMAP_THRESHOLD, kMapThresholdBytes);
    mallopt(M_TRIM_THRESHOLD, kTrimThresholdBytes);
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

void* PagesAlloc(size_t bytes) {
    if (bytes == 0) return nullptr;
    void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return pages == MAP_FAILED ? nullptr : pages;
}

void PagesFree(void* pages, size_t bytes) {
    if (pages && bytes) munmap(pages, bytes);
}

}  // namespace os
