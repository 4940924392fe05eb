// SyncEventPool: pooled manual-reset events that completion waits borrow, so
// that waiting on jobs creates no event of its own.
#pragma once

#include <cstdint>

// Events come in blocks of kEventsPerBlock, made on demand and never closed
// while the pool exists; each block keeps its own free list. A handle names
// a block's place in the block table (low 16 bits) and the event's index in
// the block (high 16 bits); the released or invalid handle has both halves
// 0xFFFF (kInvalidSlot). Events are handed out reset.
namespace SyncEventPool {

using SyncEventHandle = int32_t;

constexpr int32_t kEventsPerBlock = 8;
// The table has room for 4096 blocks (32768 events at once): job counters
// hold an event for their whole life, so the pool holds more than the 128
// blocks it commonly needs.
constexpr int32_t kMaxBlocks = 4096;
constexpr SyncEventHandle kInvalidSlot = -1;
constexpr uint32_t kLockSpinCount = 4000;

constexpr SyncEventHandle MakeHandle(int32_t block, int32_t event) {
    return SyncEventHandle(uint32_t(block) | (uint32_t(event) << 16));
}
constexpr int32_t BlockOf(SyncEventHandle handle) { return int32_t(uint32_t(handle) & 0xFFFFu); }
constexpr int32_t EventOf(SyncEventHandle handle) { return int32_t(uint32_t(handle) >> 16); }

// Engine start-up: makes the pool with its first block, so that the first
// waits create nothing. True when the pool exists.
bool Create();
// Engine shutdown: closes every event and frees the blocks, when no event is
// handed out (otherwise the pool stays, and says so in the log). The pool is
// made again on the next Create or Allocate.
void Destroy();
// Specified with no engine user named.
bool Exists();

// A free, reset event: the newest block with a free event gives its first
// free one; when none has, a new block is made. kInvalidSlot when the table
// is full or no block can be made.
SyncEventHandle Allocate();
// Resets the event, returns it to its block's free list and sets the
// caller's handle to kInvalidSlot. A handle that is not handed out
// (released already through a copy, or never allocated) only has the
// caller's copy reset.
void Release(SyncEventHandle& handle);
void Signal(SyncEventHandle handle);
void Reset(SyncEventHandle handle);
// Without time limit.
void Wait(SyncEventHandle handle);
// A zero-time wait: true when the event is set; false for a handle that
// names no event.
// Specified with no engine user named (a zero-time wait).
bool Test(SyncEventHandle handle);
// Waits up to `milliseconds`; true when the event was set. A handle that
// names no event answers true, as IsSet does.
bool WaitTimeout(SyncEventHandle handle, int32_t milliseconds);
// Specified with no engine user named.
bool IsSet(SyncEventHandle handle);

// Events handed out and not released.
// Test double's entry: the engine never calls this; tests read the events handed out.
int32_t GetAcquiredCount();

}  // namespace SyncEventPool
