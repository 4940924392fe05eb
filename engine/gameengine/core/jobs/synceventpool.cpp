// SyncEventPool: blocks of events with their own free lists, newest first,
// allocation and release under the pool lock.
#include "gameengine/core/jobs/synceventpool.h"

#include <atomic>
#include <new>

#include "gameengine/core/log/log.h"
#include "gameengine/core/base/memory.h"
#include "platform/os/sync.h"

namespace {

using SyncEventPool::kEventsPerBlock;
using SyncEventPool::kMaxBlocks;

// os::Event has no default constructor, so a block is built event by event.
struct alignas(os::Event) EventStorage {
    unsigned char bytes[sizeof(os::Event)];
};

struct SyncEventBlock {
    SyncEventBlock* mpPrev = nullptr;
    SyncEventBlock* mpNext = nullptr;
    EventStorage mEvents[kEventsPerBlock];
    // The next free event after each free one, -1 at the end; kHandedOut
    // while the event is handed out.
    int32_t mFreeLinks[kEventsPerBlock];
    int32_t mFreeHead = 0;
    int32_t mTableIndex = 0;
    // Set by Signal: only an event that may be set is reset on release.
    std::atomic<uint8_t> mMayBeSet[kEventsPerBlock];
    os::Event* At(int32_t i) { return std::launder(reinterpret_cast<os::Event*>(mEvents[i].bytes)); }
};

constexpr int32_t kHandedOut = -2;

os::CriticalSection gLock{SyncEventPool::kLockSpinCount};
// Written under the lock, read without it by the per-event operations: a
// block never goes while one of its events is handed out.
std::atomic<SyncEventBlock*> gTable[kMaxBlocks];
SyncEventBlock* gFirst = nullptr;  // newest
SyncEventBlock* gLast = nullptr;
int32_t gBlockCount = 0;
int32_t gNextTableIndex = 0;
bool gExists = false;
// Changed only under the lock, by a plain load and store (no locked
// instruction on the allocation path); read without it.
std::atomic<int32_t> gAcquired{0};

// Under the lock.
void AddAcquired(int32_t delta) {
    gAcquired.store(gAcquired.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
}

SyncEventBlock* BlockOf(SyncEventPool::SyncEventHandle handle, int32_t* event) {
    if (handle == SyncEventPool::kInvalidSlot) return nullptr;
    const int32_t table = SyncEventPool::BlockOf(handle);
    *event = SyncEventPool::EventOf(handle);
    if (table >= kMaxBlocks || *event >= kEventsPerBlock) return nullptr;
    return gTable[table].load(std::memory_order_acquire);
}

os::Event* EventAt(SyncEventPool::SyncEventHandle handle, SyncEventBlock** block = nullptr, int32_t* index = nullptr) {
    int32_t event = 0;
    SyncEventBlock* b = BlockOf(handle, &event);
    if (block) *block = b;
    if (index) *index = event;
    return b ? b->At(event) : nullptr;
}

// Under the lock: a block of new, reset events, all free, at the front of the list.
SyncEventBlock* AddBlock() {
    if (gNextTableIndex >= kMaxBlocks) return nullptr;
    void* memory = Memory::Alloc(sizeof(SyncEventBlock), alignof(SyncEventBlock));
    if (!memory) return nullptr;
    auto* block = new (memory) SyncEventBlock;
    for (int32_t i = 0; i < kEventsPerBlock; ++i) {
        new (block->mEvents[i].bytes) os::Event(true, false);
        new (&block->mMayBeSet[i]) std::atomic<uint8_t>(0);
        block->mFreeLinks[i] = i + 1 < kEventsPerBlock ? i + 1 : -1;
    }
    block->mFreeHead = 0;
    block->mTableIndex = gNextTableIndex++;
    block->mpNext = gFirst;
    if (gFirst)
        gFirst->mpPrev = block;
    else
        gLast = block;
    gFirst = block;
    ++gBlockCount;
    gTable[block->mTableIndex].store(block, std::memory_order_release);
    return block;
}

// Under the lock.
bool EnsurePool() {
    if (!gExists) gExists = gFirst != nullptr || AddBlock() != nullptr;
    return gExists;
}

}  // namespace

namespace SyncEventPool {

bool Create() {
    os::ScopedLock lock(gLock);
    return EnsurePool();
}

void Destroy() {
    os::ScopedLock lock(gLock);
    if (!gExists) return;
    if (gAcquired.load(std::memory_order_acquire) != 0) {
        EngineLog("SyncEventPool", "%d events are still held at shutdown; the pool stays",
                  int(gAcquired.load(std::memory_order_relaxed)));
        return;
    }
    for (SyncEventBlock* block = gFirst; block;) {
        SyncEventBlock* next = block->mpNext;
        gTable[block->mTableIndex].store(nullptr, std::memory_order_release);
        for (int32_t i = 0; i < kEventsPerBlock; ++i)
            block->At(i)->~Event();
        block->~SyncEventBlock();
        Memory::Free(block);
        block = next;
    }
    gFirst = gLast = nullptr;
    gBlockCount = 0;
    gNextTableIndex = 0;
    gExists = false;
}

bool Exists() {
    os::ScopedLock lock(gLock);
    return gExists;
}

SyncEventHandle Allocate() {
    os::ScopedLock lock(gLock);
    SyncEventBlock* block = EnsurePool() ? gFirst : nullptr;
    while (block && block->mFreeHead == -1)
        block = block->mpNext;
    if (!block && gExists) block = AddBlock();
    if (!block) {
        EngineLog("SyncEventPool", "no event left");
        return kInvalidSlot;
    }
    const int32_t event = block->mFreeHead;
    block->mFreeHead = block->mFreeLinks[event];
    block->mFreeLinks[event] = kHandedOut;
    // A signal that came after the last holder released the event (a
    // signaller that read the handle before the release) is cleared: a new
    // holder starts from a reset event.
    if (block->mMayBeSet[event].load(std::memory_order_acquire)) {
        block->mMayBeSet[event].store(0, std::memory_order_relaxed);
        block->At(event)->Reset();
    }
    AddAcquired(1);
    return MakeHandle(block->mTableIndex, event);
}

void Release(SyncEventHandle& handle) {
    const SyncEventHandle released = handle;
    handle = kInvalidSlot;
    SyncEventBlock* block = nullptr;
    int32_t event = 0;
    os::Event* e = EventAt(released, &block, &event);
    if (!e) return;
    os::ScopedLock lock(gLock);
    // A second release of one event would put it on the free list twice.
    if (block->mFreeLinks[event] != kHandedOut) return;
    // The holder has stopped signalling it: a plain load and store suffice.
    if (block->mMayBeSet[event].load(std::memory_order_acquire)) {
        block->mMayBeSet[event].store(0, std::memory_order_relaxed);
        e->Reset();
    }
    block->mFreeLinks[event] = block->mFreeHead;
    block->mFreeHead = event;
    AddAcquired(-1);
}

void Signal(SyncEventHandle handle) {
    SyncEventBlock* block = nullptr;
    int32_t event = 0;
    if (os::Event* e = EventAt(handle, &block, &event)) {
        block->mMayBeSet[event].store(1, std::memory_order_release);
        e->Set();
    }
}

void Reset(SyncEventHandle handle) {
    if (os::Event* e = EventAt(handle)) e->Reset();
}

void Wait(SyncEventHandle handle) {
    if (os::Event* e = EventAt(handle)) e->Wait(os::kWaitInfinite);
}

bool Test(SyncEventHandle handle) {
    os::Event* e = EventAt(handle);
    return e && e->Wait(0);
}

bool WaitTimeout(SyncEventHandle handle, int32_t milliseconds) {
    os::Event* e = EventAt(handle);
    return !e || e->Wait(milliseconds < 0 ? 0 : milliseconds);
}

bool IsSet(SyncEventHandle handle) {
    os::Event* e = EventAt(handle);
    return !e || e->Wait(0);
}

int32_t GetAcquiredCount() { return gAcquired.load(std::memory_order_relaxed); }

}  // namespace SyncEventPool
