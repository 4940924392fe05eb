// SyncEventPool: tables of events and one free list under the pool lock.
#include "gameengine/core/synceventpool.h"

#include <atomic>
#include <cstdio>
#include <new>

#include "gameengine/core/log.h"
#include "gameengine/core/memory.h"
#include "platform/os/sync.h"

namespace {

// os::Event has no default constructor, so a table is built event by event.
struct alignas(os::Event) EventStorage {
    // Raw bytes with the event's size and alignment; AddTable constructs the event in them.
    unsigned char bytes[sizeof(os::Event)];
};

struct Table {
    EventStorage events[SyncEventPool::kEventsPerTable];
    // Links are pool-wide slot numbers, not indexes within this table, so the free list can run
    // from one table into another.
    int32_t next[SyncEventPool::kEventsPerTable];
    // Set by Signal: only an event that may be set is reset on release.
    std::atomic<uint8_t> mayBeSet[SyncEventPool::kEventsPerTable];
    // The event was constructed inside a byte array, so the cast pointer needs launder before it
    // may be used as an event.
    os::Event* At(int32_t i) { return std::launder(reinterpret_cast<os::Event*>(events[i].bytes)); }
};

os::CriticalSection gLock{SyncEventPool::kLockSpinCount};
// Written once under the lock, read without it by Signal and Wait.
std::atomic<Table*> gTables[SyncEventPool::kMaxTables];
// The table count and the free head change only under gLock; entries of gTables below the count
// are non-null.
int32_t gTableCount = 0;
int32_t gFreeHead = SyncEventPool::kInvalidSlot;
std::atomic<int32_t> gAcquired{0};
// The free link of a slot that is handed out.
constexpr int32_t kHandedOut = -2;

// Slot 300 is table 2, index 44 (300 / 128 and 300 % 128). A negative slot, one past the last
// possible table or one whose table is not built gives null, which each caller handles.
os::Event* EventOf(int32_t slot) {
    if (slot < 0) return nullptr;
    const int32_t t = slot / SyncEventPool::kEventsPerTable;
    if (t >= SyncEventPool::kMaxTables) return nullptr;
    // Pairs with the release store in AddTable: whoever sees the pointer also sees the constructed
    // events.
    Table* table = gTables[t].load(std::memory_order_acquire);
    return table ? table->At(slot % SyncEventPool::kEventsPerTable) : nullptr;
}

// Has no range check, so call it only for a slot for which EventOf has returned an event.
std::atomic<uint8_t>* MayBeSetOf(int32_t slot) {
    Table* table = gTables[slot / SyncEventPool::kEventsPerTable].load(std::memory_order_acquire);
    return &table->mayBeSet[slot % SyncEventPool::kEventsPerTable];
}

int32_t* NextOf(int32_t slot) {
    // Relaxed is enough because callers hold gLock, under which tables are published.
    Table* table = gTables[slot / SyncEventPool::kEventsPerTable].load(std::memory_order_relaxed);
    return &table->next[slot % SyncEventPool::kEventsPerTable];
}

// Under the lock.
bool AddTable() {
    if (gTableCount == SyncEventPool::kMaxTables) return false;
    void* block = Memory::Alloc(sizeof(Table), alignof(Table));
    if (!block) return false;
    auto* table = static_cast<Table*>(block);
    const int32_t base = gTableCount * SyncEventPool::kEventsPerTable;
    for (int32_t i = 0; i < SyncEventPool::kEventsPerTable; ++i) {
        new (table->events[i].bytes) os::Event(true, false);
        new (&table->mayBeSet[i]) std::atomic<uint8_t>(0);
        // The second table starts at base 128: index 0 links to 129, and index 127 takes the old
        // head, which is kInvalidSlot because a table is added only when the free list is empty.
        table->next[i] = i + 1 < SyncEventPool::kEventsPerTable ? base + i + 1 : gFreeHead;
    }
    // Published last, since Signal and Wait may read the table without the lock as soon as the
    // pointer is visible.
    gTables[gTableCount].store(table, std::memory_order_release);
    ++gTableCount;
    gFreeHead = base;
    return true;
}

}  // namespace

bool SyncEventPool::Initialize() {
    os::ScopedLock lock(gLock);
    return gTableCount > 0 || AddTable();
}

int32_t SyncEventPool::Acquire() {
    os::ScopedLock lock(gLock);
    if (gFreeHead == kInvalidSlot && !AddTable()) {
        EngineLog("SyncEventPool", "no event slot left");
        return kInvalidSlot;
    }
    const int32_t slot = gFreeHead;
    gFreeHead = *NextOf(slot);
    *NextOf(slot) = kHandedOut;
    gAcquired.fetch_add(1, std::memory_order_relaxed);
    return slot;
}

void SyncEventPool::Release(int32_t& slot) {
    const int32_t released = slot;
    // Cleared before any check, so the caller's slot is invalid afterwards on every path.
    slot = kInvalidSlot;
    os::Event* e = EventOf(released);
    if (!e) return;
    os::ScopedLock lock(gLock);
    // A second release of one slot would put it on the free list twice.
    if (*NextOf(released) != kHandedOut) return;
    // Must come before the slot joins the free list, as Acquire hands slots out without resetting
    // them.
    if (MayBeSetOf(released)->exchange(0, std::memory_order_acq_rel)) e->Reset();
    *NextOf(released) = gFreeHead;
    gFreeHead = released;
    gAcquired.fetch_sub(1, std::memory_order_relaxed);
}

void SyncEventPool::Signal(int32_t slot) {
    if (os::Event* e = EventOf(slot)) {
        // The flag goes up before the event is set, so a waiter woken by Set that then releases
        // the slot finds the flag and resets the event.
        MayBeSetOf(slot)->store(1, std::memory_order_release);
        e->Set();
    }
}

void SyncEventPool::Reset(int32_t slot) {
    // Leaves mayBeSet as it is; a later release may then reset the event once more, which changes
    // nothing.
    if (os::Event* e = EventOf(slot)) e->Reset();
}

void SyncEventPool::Wait(int32_t slot) {
    if (os::Event* e = EventOf(slot)) e->Wait(os::kWaitInfinite);
}

bool SyncEventPool::Test(int32_t slot) {
    os::Event* e = EventOf(slot);
    // A slot without an event answers false here but true in IsSet and WaitTimeout.
    return e && e->Wait(0);
}

bool SyncEventPool::WaitTimeout(int32_t slot, int32_t milliseconds) {
    os::Event* e = EventOf(slot);
    // A negative time becomes a poll, so -1 does not mean an endless wait.
    return !e || e->Wait(milliseconds < 0 ? 0 : milliseconds);
}

bool SyncEventPool::IsSet(int32_t slot) {
    os::Event* e = EventOf(slot);
    return !e || e->Wait(0);
}

int32_t SyncEventPool::GetAcquiredCount() { return gAcquired.load(std::memory_order_relaxed); }
