// LuaAllocator: pool or heap by size, and moves between the two.
#include "gameengine/script/memory/luaallocator.h"

#include <algorithm>
#include <cstring>

#include "gameengine/core/base/memory.h"
#include "gameengine/script/memory/luamemorypool.h"

namespace {

void* AllocFromHeap(size_t size) {
    void* block = Memory::AllocFromHeap(eHeap_GP2Preferred, size, 16);
    if (block) LuaAllocator::gHeapBytes += int32_t(Memory::GetAllocSize(block));
    return block;
}

// A new block of the size, from the pool when small enough and it can serve.
void* AllocFresh(size_t size) {
    if (size < LuaAllocator::kPoolLimit) {
        if (void* block = LuaMemoryPool::Get().Alloc(size)) return block;
    }
    return AllocFromHeap(size);
}

}  // namespace

namespace LuaAllocator {

void* Realloc(void*, void* block, size_t oldSize, size_t newSize) {
    LuaMemoryPool& pool = LuaMemoryPool::Get();
    if (block && !pool.Owns(block)) {
        if (oldSize == newSize) return block;
        if (newSize == 0) {
            Free(block);
            return nullptr;
        }
        // A heap block: a fresh block by the size rule, then the old one goes.
        void* moved = AllocFresh(newSize);
        if (!moved) return nullptr;
        std::memcpy(moved, block, std::min(oldSize, newSize));
        Free(block);
        return moved;
    }
    // No block (the old size is then Lua's type tag, not a size), or a pool block.
    if (newSize == 0) {
        pool.Free(block);
        return nullptr;
    }
    if (block && oldSize == newSize) return block;
    if (newSize < kPoolLimit) {
        if (void* resized = pool.Realloc(block, newSize)) return resized;
    }
    void* moved = AllocFromHeap(newSize);
    if (!moved) return nullptr;
    if (block) {
        std::memcpy(moved, block, std::min(oldSize, newSize));
        pool.Free(block);
    }
    return moved;
}

void Free(void* block) {
    if (!block) return;
    LuaMemoryPool& pool = LuaMemoryPool::Get();
    if (pool.Owns(block)) {
        pool.Free(block);
        return;
    }
    gHeapBytes -= int32_t(Memory::GetAllocSize(block));
    Memory::Free(block);
}

}  // namespace LuaAllocator
