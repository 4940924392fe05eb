// StdAllocator: the pool lookup of single elements and the end of the
// process when the standard containers' memory runs out.
#include "gameengine/core/base/stdallocator.h"

#include <cstdio>

#include "platform/os/system.h"

namespace stdallocator_detail {

// Pool elements sit at multiples of their size from a 16-byte-aligned start,
// so an element is aligned as far as its size allows, up to 16; a class whose
// size would misalign the type gives way to the next one that does not.
ObjectPool* FindPool(size_t size, size_t alignment) {
    if (alignment > 16) return nullptr;
    for (size_t wanted = size; wanted <= 1024;) {
        ObjectPool* pool = ObjectPool::FindForSize(int(wanted));
        if (!pool) return nullptr;
        const size_t elementSize = size_t(pool->GetElementSize());
        if (elementSize % alignment == 0) return pool;
        wanted = elementSize + 1;
    }
    return nullptr;
}

void OutOfMemory(size_t bytes) {
    char text[160];
    std::snprintf(text, sizeof(text), "A container could not get %zu bytes (%lld bytes in use).", bytes,
                  static_cast<long long>(Memory::GetAllocatedBytes()));
    os::FatalExit("Out of memory", text);
}

}  // namespace stdallocator_detail
