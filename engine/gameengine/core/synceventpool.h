// SyncEventPool: pooled manual-reset events that completion waits borrow, so
// that waiting on jobs creates no event of its own.
#pragma once

#include <cstdint>

// A slot is one event, named by table * kEventsPerTable + index. Slots are
// handed out reset; tables of events are built on demand and kept for the
// life of the process, so a late Signal never touches freed memory.
namespace SyncEventPool {

constexpr int32_t kEventsPerTable = 128;
constexpr int32_t kMaxTables = 256;
constexpr int32_t kInvalidSlot = -1;
constexpr uint32_t kLockSpinCount = 4000;

// Engine start-up: builds the first table, so that the first waits create
// nothing. True when it exists.
bool Initialize();

// kInvalidSlot when every table is full or no table can be built.
int32_t Acquire();
// Resets the slot's event, returns it to the free list and sets the caller's
// slot to kInvalidSlot. A slot that is not handed out (released already
// through a copy, or never acquired) only has the caller's copy reset.
void Release(int32_t& slot);
void Signal(int32_t slot);
void Reset(int32_t slot);
// Without time limit.
void Wait(int32_t slot);
// A zero-time wait: true when the event is set.
bool Test(int32_t slot);
// Waits up to `milliseconds`; true when the event was set. A slot with no
// table answers true, as IsSet does.
bool WaitTimeout(int32_t slot, int32_t milliseconds);
bool IsSet(int32_t slot);

// Slots handed out and not released.
int32_t GetAcquiredCount();

}  // namespace SyncEventPool
