// StdAllocator: the allocator of the standard containers inside the engine's
// containers, sending single elements (tree and list nodes) to the size-class
// pools and everything else to the engine heap.
#pragma once

#include <cstddef>
#include <type_traits>

#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/objectpool.h"

namespace stdallocator_detail {

// The smallest size-class pool whose elements hold `size` bytes at
// `alignment`, or null when none does.
ObjectPool* FindPool(size_t size, size_t alignment);

// The standard containers cannot go on without their memory, so running out
// ends the process as the global allocation operators do.
[[noreturn]] void OutOfMemory(size_t bytes);

}  // namespace stdallocator_detail

template <class T>
class StdAllocator {
public:
    using value_type = T;
    using size_type = size_t;
    using difference_type = ptrdiff_t;
    using propagate_on_container_move_assignment = std::true_type;
    using is_always_equal = std::true_type;

    constexpr StdAllocator() noexcept = default;
    template <class U>
    constexpr StdAllocator(const StdAllocator<U>&) noexcept {}

    T* allocate(size_t count) {
        if (count == 0) return nullptr;
        if (count == 1) {
            if (ObjectPool* pool = Pool()) {
                void* element = pool->Alloc(sizeof(T));
                if (!element) stdallocator_detail::OutOfMemory(sizeof(T));
                return static_cast<T*>(element);
            }
        }
        if (count > max_size()) stdallocator_detail::OutOfMemory(size_t(-1));
        void* block = Memory::Alloc(count * sizeof(T), kHeapAlignment);
        if (!block) stdallocator_detail::OutOfMemory(count * sizeof(T));
        return static_cast<T*>(block);
    }

    void deallocate(T* block, size_t count) noexcept {
        if (!block) return;
        if (count == 1) {
            if (ObjectPool* pool = Pool()) {
                pool->Free(block);
                return;
            }
        }
        Memory::Free(block);
    }

    static constexpr size_t max_size() noexcept { return size_t(0x7FFFFFFFFFFFFFFFull) / sizeof(T); }

    // The pool of one element, looked up once per element type; threads that
    // race on the first lookup all find the same pool.
    static ObjectPool* Pool() {
        static ObjectPool* const pool = stdallocator_detail::FindPool(sizeof(T), alignof(T));
        return pool;
    }

    template <class U>
    friend constexpr bool operator==(const StdAllocator&, const StdAllocator<U>&) noexcept {
        return true;
    }

private:
    static constexpr size_t kHeapAlignment = alignof(T) > 16 ? alignof(T) : 16;
};
