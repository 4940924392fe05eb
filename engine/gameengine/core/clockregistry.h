// The clock registry: float-second clocks registered under ids from one
// global counter, which handle records name their load times by.
#pragma once

#include <atomic>
#include <cstdint>

// Clocks (float seconds) registered under ids from one global counter.
// Records name theirs by HandleObjectInfo::mLoadClockId.
namespace ClockRegistry {

int32_t Register(const std::atomic<float>* clock);
void Unregister(int32_t id);
// The clock's value; false when the id is not registered.
bool Read(int32_t id, float* seconds);
// The registry lock, held by the unload queues' ordering passes.
void Lock();
void Unlock();
// Under the lock: the value of a registered clock, or false.
bool ReadLocked(int32_t id, float* seconds);
// The registered clock, or null (looked up under the lock).
const std::atomic<float>* Find(int32_t id);

}  // namespace ClockRegistry
