// LuaAllocator: the allocation function of the Lua state, which serves
// blocks under 4096 bytes from the Lua memory pool and larger ones (or what
// the pool cannot serve) from the engine heap.
#pragma once

#include <cstddef>
#include <cstdint>

namespace LuaAllocator {

constexpr size_t kPoolLimit = 4096;

// lua_Alloc: block, old size and new size as Lua passes them. Null when
// neither heap can supply the block; the old block then stays valid.
void* Realloc(void* userData, void* block, size_t oldSize, size_t newSize);
// A pool block goes back to the pool, any other to the engine heap.
void Free(void* block);

// The bytes Lua blocks occupy in the engine heap (each block's heap size);
// main thread only, like the state. Read on every collector step.
inline int32_t gHeapBytes = 0;
inline int32_t GetHeapBytes() { return gHeapBytes; }

}  // namespace LuaAllocator
