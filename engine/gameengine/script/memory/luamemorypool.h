// LuaMemoryPool: the private TLSF region that serves Lua's small blocks, so
// script garbage does not fragment the engine heap and its fill is watched.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gameengine/core/base/tlsf.h"

// Main thread only, like the Lua state: no lock.
class LuaMemoryPool {
public:
    static constexpr size_t kRegionBytes = 0xA00000;  // 10 MiB
    static constexpr size_t kRegionAlignment = 32;

    LuaMemoryPool() = default;
    LuaMemoryPool(const LuaMemoryPool&) = delete;
    LuaMemoryPool& operator=(const LuaMemoryPool&) = delete;

    // The one pool of the process (constant-initialized: no guard on the
    // allocator's path).
    static LuaMemoryPool& Get() { return sPool; }

    // Takes the region from the engine heap once; later calls keep it. False
    // (logged) when the heap cannot give it.
    bool Create();
    // Frees the region; the pool can be created again.
    // Specified with no engine user named.
    void Destroy();
    bool IsCreated() const { return mpRegion != nullptr; }

    // Null when the pool cannot serve (or does not exist); the caller then
    // uses the engine heap. The in-use count follows every block.
    // Without a region the TLSF wrapper has no instance and answers null.
    void* Alloc(size_t size) { return mPool.Alloc(size); }
    void* Realloc(void* block, size_t size) { return mPool.Realloc(block, size); }
    void Free(void* block) { mPool.Free(block); }

    // True when the address lies inside the region.
    bool Owns(const void* block) const { return mPool.Contains(block); }
    // Each block counts its TLSF block size plus 16.
    size_t GetUsedBytes() const { return mPool.GetUsed(); }
    // Specified with no engine user named.
    size_t GetBlockSize(void* block) const { return mPool.BlockSize(block); }
    float GetUsedFraction() const { return mPool.GetUsedFraction(); }
    const TlsfPool& GetTlsfPool() const { return mPool; }

private:
    static LuaMemoryPool sPool;

    void* mpRegion = nullptr;
    TlsfPool mPool;
};
