// The global allocation operators: every C++ allocation goes to the engine heap.
#include <cstdio>
#include <new>

#include "gameengine/core/base/memory.h"
#include "platform/os/system.h"

namespace {

// The C++ library and third-party code cannot survive a null from the
// throwing forms, so running out there ends the process with a clear message.
[[noreturn]] void OutOfMemory(size_t size) {
    char text[160];
    std::snprintf(text, sizeof(text), "The engine heap could not supply %zu bytes (%lld bytes in use).", size,
                  static_cast<long long>(Memory::GetAllocatedBytes()));
    os::FatalExit("Out of memory", text);
}

inline void* AllocOrDie(size_t size, size_t alignment) {
    void* p = Memory::Alloc(size, alignment);
    if (!p) OutOfMemory(size);
    return p;
}

}  // namespace

// Specified with no engine user named.
void* operator new(size_t size) { return AllocOrDie(size, 16); }
// Specified with no engine user named.
void* operator new[](size_t size) { return AllocOrDie(size, 16); }
// Specified with no engine user named.
void* operator new(size_t size, std::align_val_t a) { return AllocOrDie(size, size_t(a)); }
// Specified with no engine user named.
void* operator new[](size_t size, std::align_val_t a) { return AllocOrDie(size, size_t(a)); }
// Specified with no engine user named.
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Memory::Alloc(size, 16); }
// Specified with no engine user named.
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Memory::Alloc(size, 16); }
// Specified with no engine user named.
void* operator new(size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return Memory::Alloc(size, size_t(a));
}
// Specified with no engine user named.
void* operator new[](size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return Memory::Alloc(size, size_t(a));
}

// Specified with no engine user named.
void operator delete(void* p) noexcept { Memory::Free(p); }
// Specified with no engine user named.
void operator delete[](void* p) noexcept { Memory::Free(p); }
// Specified with no engine user named.
void operator delete(void* p, size_t) noexcept { Memory::Free(p); }
// Specified with no engine user named.
void operator delete[](void* p, size_t) noexcept { Memory::Free(p); }
// Specified with no engine user named.
void operator delete(void* p, const std::nothrow_t&) noexcept { Memory::Free(p); }
// Specified with no engine user named.
void operator delete[](void* p, const std::nothrow_t&) noexcept { Memory::Free(p); }
// Specified with no engine user named.
void operator delete(void* p, std::align_val_t) noexcept { Memory::Free(p); }
// Specified with no engine user named.
void operator delete[](void* p, std::align_val_t) noexcept { Memory::Free(p); }
// Specified with no engine user named.
void operator delete(void* p, size_t, std::align_val_t) noexcept { Memory::Free(p); }
// Specified with no engine user named.
void operator delete[](void* p, size_t, std::align_val_t) noexcept { Memory::Free(p); }
// Specified with no engine user named.
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { Memory::Free(p); }
// Specified with no engine user named.
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { Memory::Free(p); }
