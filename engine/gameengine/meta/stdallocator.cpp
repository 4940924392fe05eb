// StdAllocator: the pool lookup of single elements and the end of the
// process when the standard containers' memory runs out.
#include "gameengine/meta/stdallocator.h"

#include <cstdio>

#include "platform/os/system.h"

namespace stdallocator_detail {

// Pool elements sit at multiples of their size from a 16-byte-aligned start,
// so an element is aligned as far as its size allows, up to 16.
ObjectPool* FindPool(size_t size, size_t alignment) {
    if (size > 1024 || alignment > 16) return nullptr;
    ObjectPool* pool = ObjectPool::FindForSize(int(size));
    if (!pool || size_t(pool->GetElementSize()) % alignment != 0) return nullptr;
    return pool;
}

void OutOfMemory(size_t bytes) {
    char text[160];
    std::snprintf(text, sizeof(text), "A container could not get %zu bytes (%lld bytes in use).", bytes,
                  static_cast<long long>(Memory::GetAllocatedBytes()));
    os::FatalExit("Out of memory", text);
}

}  // namespace stdallocator_detail
