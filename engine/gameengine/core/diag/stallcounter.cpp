// The engine's stall counter.
#include "gameengine/core/diag/stallcounter.h"

#include <atomic>

namespace {

// Keeps one process-wide count that threads may change concurrently; relaxed order suffices
// because the count publishes no other data.
std::atomic<int32_t> gStalls{0};

}  // namespace

namespace StallCounter {

int32_t Get() { return gStalls.load(std::memory_order_relaxed); }

void Add(int32_t count) { gStalls.fetch_add(count, std::memory_order_relaxed); }

void Reset() { gStalls.store(0, std::memory_order_relaxed); }

}  // namespace StallCounter
