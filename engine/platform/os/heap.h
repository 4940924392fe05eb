// OS layer: the private heap and the machine's memory figures.
#pragma once

#include <cstddef>
#include <cstdint>

namespace os {

// Total physical memory and address space of the process.
struct MemoryFigures {
    bool ok = false;
    uint64_t totalPhysical = 0;
    uint64_t totalVirtual = 0;
};

// Reads the machine's figures (sysinfo for physical memory, RLIMIT_AS for the
// address space, 2^47 when unlimited), or the injected ones.
MemoryFigures QueryMemoryFigures();

// Tests replace the machine's figures; null goes back to the real ones.
// Test double's entry: the engine never calls this; tests inject their own memory figures.
void SetMemoryFiguresOverride(const MemoryFigures* figures);

// A growable private heap. Blocks are 16-byte aligned. The allocation calls do
// no locking of their own: callers bracket them with HeapLock/HeapUnlock so
// that a heap call and the caller's own bookkeeping change together.
struct PrivateHeap;

PrivateHeap* HeapCreate();
// Releases the heap object; blocks still allocated from it stay valid memory of the C library.
// Test double's entry: the engine's heap lasts as long as the process; tests let go of the heaps they make.
void HeapDestroy(PrivateHeap* heap);
void* HeapAlloc(PrivateHeap* heap, size_t bytes);
// Resizes a block; null (with the old block untouched) when it cannot.
void* HeapReAlloc(PrivateHeap* heap, void* block, size_t bytes);
void HeapFree(PrivateHeap* heap, void* block);
void HeapLock(PrivateHeap* heap);
void HeapUnlock(PrivateHeap* heap);

// Whole pages straight from the system, zero-filled, resident only once
// written and given back at once when freed (the C library may keep freed
// blocks resident). For large buffers that come and go. Null when the
// system refuses; `bytes` is passed again to PagesFree.
void* PagesAlloc(size_t bytes);
void PagesFree(void* pages, size_t bytes);

}  // namespace os
