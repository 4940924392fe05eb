// The engine's stall counter: read by the performance monitor, set back to 0
// by the dialog preload. Nothing in the engine counts a stall (no stall check
// is installed), so in the running engine it stays 0.
#pragma once

#include <cstdint>

namespace StallCounter {

int32_t Get();
// Test double's entry: the engine never calls this; tests count stalls with it.
void Add(int32_t count = 1);
void Reset();

}  // namespace StallCounter
