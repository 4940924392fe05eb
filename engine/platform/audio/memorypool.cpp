// Audio layer: the fixed memory pool (first fit over boundary tags, coalescing on free).
#include "platform/audio/memorypool.h"

#include <cstdlib>

#include "platform/audio/audio.h"
#include "platform/audio/log.h"
#include "platform/os/sync.h"

namespace audio::detail {

namespace {

// Every block starts with this header; the payload follows it. Free blocks keep their list links
// in the payload.
struct BlockHeader {
    // Sizes are multiples of 16, which leaves bit 0 free for the flag: a 64-byte block in use
    // holds 65.
    uint64_t sizeAndUsed;  // block bytes including the header; bit 0 set while in use
    // Lets PoolFree step back to the block before. Each split or merge must update this field in
    // the block that follows, or that step lands in the wrong place.
    uint64_t prevSize;     // bytes of the block just before this one, 0 for the first
};
// Valid only while the block is free; once allocated, the same bytes belong to the caller.
struct FreeLinks {
    BlockHeader* next;
    BlockHeader* prev;
};

constexpr uint64_t kHeader = sizeof(BlockHeader);
// The smallest block that can go back on the free list, 32 bytes with 8-byte pointers.
constexpr uint64_t kMinBlock = kHeader + sizeof(FreeLinks);
constexpr int kMaxHooks = 8;

// The lock guards every field. The counters include block headers and rounding, so they exceed the
// bytes asked for.
struct Pool {
    os::CriticalSection lock{1000};
    uint8_t* base = nullptr;
    uint64_t size = 0;
    bool ownsBase = false;
    BlockHeader* freeHead = nullptr;
    uint64_t current = 0;
    uint64_t peak = 0;
    PoolFailureHook hooks[kMaxHooks] = {};
    void* hookContexts[kMaxHooks] = {};
};

// Built on first use, so allocations made during static initialization find a constructed pool.
Pool& ThePool() {
    static Pool pool;
    return pool;
}

uint64_t SizeOf(const BlockHeader* b) { return b->sizeAndUsed & ~uint64_t(1); }
bool IsUsed(const BlockHeader* b) { return b->sizeAndUsed & 1; }
FreeLinks* Links(BlockHeader* b) { return reinterpret_cast<FreeLinks*>(b + 1); }
BlockHeader* NextBlock(Pool& p, BlockHeader* b) {
    uint8_t* n = reinterpret_cast<uint8_t*>(b) + SizeOf(b);
    return n < p.base + p.size ? reinterpret_cast<BlockHeader*>(n) : nullptr;
}
BlockHeader* PrevBlock(BlockHeader* b) {
    return b->prevSize ? reinterpret_cast<BlockHeader*>(reinterpret_cast<uint8_t*>(b) - b->prevSize)
                       : nullptr;
}

// Changes only the list; sizes and the used bit are left to the caller.
void Unlink(Pool& p, BlockHeader* b) {
    FreeLinks* l = Links(b);
    if (l->prev)
        Links(l->prev)->next = l->next;
    else
        p.freeHead = l->next;
    if (l->next) Links(l->next)->prev = l->prev;
}
// Blocks go in at the front, so the list is in order of release, not of address, and recent blocks
// are tried first.
void PushFree(Pool& p, BlockHeader* b) {
    Links(b)->prev = nullptr;
    Links(b)->next = p.freeHead;
    if (p.freeHead) Links(p.freeHead)->prev = b;
    p.freeHead = b;
}

// Aligns the start up and the size down to 16. A 4096-byte buffer starting 8 bytes past a 16-byte
// boundary loses 8 bytes, leaving 4088, and is cut to 4080. The result is one free block.
void Format(Pool& p, uint8_t* base, uint64_t size) {
    uint8_t* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(base) + 15) & ~uintptr_t(15));
    size -= uint64_t(aligned - base);
    size &= ~uint64_t(15);
    p.base = aligned;
    p.size = size;
    p.freeHead = nullptr;
    p.current = p.peak = 0;
    if (size < kMinBlock) {
        p.size = 0;
        return;
    }
    BlockHeader* b = reinterpret_cast<BlockHeader*>(aligned);
    b->sizeAndUsed = size;
    b->prevSize = 0;
    PushFree(p, b);
}

// Creates the default pool on the first allocation if none was supplied. If malloc fails, base
// stays null and the next allocation tries again.
void EnsurePool(Pool& p) {
    if (p.base) return;
    uint8_t* mem = static_cast<uint8_t*>(std::malloc(kDefaultPoolBytes));
    if (!mem) return;
    p.ownsBase = true;
    Format(p, mem, kDefaultPoolBytes);
}

// The caller holds the lock.
void* AllocLocked(Pool& p, size_t bytes) {
    EnsurePool(p);
    // Header included, rounded up to 16: 100 bytes need 128, while 0 or 1 byte need the minimum
    // block.
    const uint64_t need = ((uint64_t(bytes) + kHeader + 15) & ~uint64_t(15)) < kMinBlock
                              ? kMinBlock
                              : ((uint64_t(bytes) + kHeader + 15) & ~uint64_t(15));
    for (BlockHeader* b = p.freeHead; b; b = Links(b)->next) {
        const uint64_t have = SizeOf(b);
        if (have < need) continue;
        Unlink(p, b);
        // A remainder too small to be a block stays with the allocation: needing 128 from 144
        // hands out all 144.
        if (have - need >= kMinBlock) {
            BlockHeader* rest = reinterpret_cast<BlockHeader*>(reinterpret_cast<uint8_t*>(b) + need);
            rest->sizeAndUsed = have - need;
            rest->prevSize = need;
            // NextBlock steps by the size of rest, so that size has to be set first.
            if (BlockHeader* after = NextBlock(p, rest)) after->prevSize = have - need;
            PushFree(p, rest);
            b->sizeAndUsed = need;
        }
        b->sizeAndUsed |= 1;
        p.current += SizeOf(b);
        if (p.current > p.peak) p.peak = p.current;
        return b + 1;
    }
    return nullptr;
}

}  // namespace

// The hooks are copied under the lock but called after it is released, so the pool is not held
// while they or the log handler run.
void* PoolAlloc(size_t bytes) {
    Pool& p = ThePool();
    PoolFailureHook hooks[kMaxHooks];
    void* contexts[kMaxHooks];
    {
        os::ScopedLock hold(p.lock);
        if (void* block = AllocLocked(p, bytes)) return block;
        for (int i = 0; i < kMaxHooks; ++i) {
            hooks[i] = p.hooks[i];
            contexts[i] = p.hookContexts[i];
        }
    }
    Log("memory pool exhausted: %zu bytes requested", bytes);
    for (int i = 0; i < kMaxHooks; ++i)
        if (hooks[i]) hooks[i](bytes, contexts[i]);
    return nullptr;
}

// Merges with free neighbours on both sides, so two free blocks never lie side by side. The
// pointer must come from PoolAlloc, since the header is read from just before it.
void PoolFree(void* block) {
    if (!block) return;
    Pool& p = ThePool();
    os::ScopedLock hold(p.lock);
    BlockHeader* b = static_cast<BlockHeader*>(block) - 1;
    b->sizeAndUsed &= ~uint64_t(1);
    p.current -= SizeOf(b);
    // A free neighbour leaves the list before it is absorbed, because its links are about to
    // become plain payload.
    if (BlockHeader* next = NextBlock(p, b); next && !IsUsed(next)) {
        Unlink(p, next);
        b->sizeAndUsed += SizeOf(next);
        if (BlockHeader* after = NextBlock(p, b)) after->prevSize = SizeOf(b);
    }
    if (BlockHeader* prev = PrevBlock(b); prev && !IsUsed(prev)) {
        Unlink(p, prev);
        prev->sizeAndUsed += SizeOf(b);
        if (BlockHeader* after = NextBlock(p, prev)) after->prevSize = SizeOf(prev);
        // The merged block starts at the earlier header, so that is the one put on the list.
        b = prev;
    }
    PushFree(p, b);
}

// Null is copied as an empty string. The copy belongs to the caller and is released with PoolFree.
char* PoolStrDup(const char* text) {
    if (!text) text = "";
    const size_t n = std::strlen(text);
    char* copy = static_cast<char*>(PoolAlloc(n + 1));
    if (copy) std::memcpy(copy, text, n + 1);
    return copy;
}

// Takes the first empty slot; with all eight taken, the hook is not added.
void AddPoolFailureHook(PoolFailureHook hook, void* context) {
    Pool& p = ThePool();
    os::ScopedLock hold(p.lock);
    for (int i = 0; i < kMaxHooks; ++i) {
        if (!p.hooks[i]) {
            p.hooks[i] = hook;
            p.hookContexts[i] = context;
            return;
        }
    }
}

// Hook and context must both match, so one function can be registered for several owners.
void RemovePoolFailureHook(PoolFailureHook hook, void* context) {
    Pool& p = ThePool();
    os::ScopedLock hold(p.lock);
    for (int i = 0; i < kMaxHooks; ++i) {
        if (p.hooks[i] == hook && p.hookContexts[i] == context) {
            p.hooks[i] = nullptr;
            p.hookContexts[i] = nullptr;
        }
    }
}

}  // namespace audio::detail

namespace audio {

Result MemoryInitialize(void* pool, int poolLength, void* allocCallback, void* reallocCallback,
                        void* freeCallback, uint32_t memoryTypeMask) {
    (void)memoryTypeMask;
    if (allocCallback || reallocCallback || freeCallback) {
        detail::Log("MemoryInitialize: allocation callbacks are not supported");
        return kErrUnsupported;
    }
    // Negative lengths are refused here too, which keeps the later cast to unsigned valid.
    if (!pool || poolLength < 4096) {
        detail::Log("MemoryInitialize: a pool of at least 4096 bytes is needed");
        return kErrInvalidParam;
    }
    detail::Pool& p = detail::ThePool();
    os::ScopedLock hold(p.lock);
    // Swapping the memory under live blocks would leave their owners with pointers into the old
    // pool.
    if (p.current != 0) {
        detail::Log("MemoryInitialize: the pool is in use");
        return kErrInitialized;
    }
    if (p.ownsBase) std::free(p.base);
    // The buffer remains the caller's: it is never freed here and must outlive its use as the
    // pool.
    p.ownsBase = false;
    detail::Format(p, static_cast<uint8_t*>(pool), uint64_t(poolLength));
    return kOk;
}

Result MemoryRelease() {
    detail::Pool& p = detail::ThePool();
    os::ScopedLock hold(p.lock);
    if (p.current != 0) {
        detail::Log("MemoryRelease: the pool is in use");
        return kErrInitialized;
    }
    if (p.ownsBase) std::free(p.base);
    p.ownsBase = false;
    // A null base makes the next allocation create the default pool again.
    p.base = nullptr;
    p.size = 0;
    p.freeHead = nullptr;
    p.peak = 0;
    return kOk;
}

Result MemoryGetStats(int* currentAllocated, int* maxAllocated, bool blocking) {
    (void)blocking;
    detail::Pool& p = detail::ThePool();
    os::ScopedLock hold(p.lock);
    // The counters are 64-bit, so they are capped to fit an int.
    if (currentAllocated) *currentAllocated = int(p.current > 0x7FFFFFFF ? 0x7FFFFFFF : p.current);
    if (maxAllocated) *maxAllocated = int(p.peak > 0x7FFFFFFF ? 0x7FFFFFFF : p.peak);
    return kOk;
}

}  // namespace audio
