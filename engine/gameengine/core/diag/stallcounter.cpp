// The engine's stall counter.
#include "gameengine/core/diag/stallcounter.h"

#include <atomic>

namespace {

// Stalls may be noticed by a loader thread; the readers are on the main thread.
std::atomic<int32_t> gStalls{0};

constexpr double kStallSeconds = 0.01;

}  // namespace

namespace StallCounter {

int32_t Get() { return gStalls.load(std::memory_order_relaxed); }

void Add(int32_t count) { gStalls.fetch_add(count, std::memory_order_relaxed); }

void Reset() { gStalls.store(0, std::memory_order_relaxed); }

bool CheckStall(double startSeconds, double nowSeconds) {
    if (!(nowSeconds - startSeconds > kStallSeconds)) return false;
    Add();
    return true;
}

}  // namespace StallCounter
