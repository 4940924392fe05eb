// The engine's stall counter: stalls counted by the object cache, read by the
// performance monitor, set back to 0 by the dialog preload.
#pragma once

#include <cstdint>

namespace StallCounter {

int32_t Get();
// Counts one stall (or `count`).
void Add(int32_t count = 1);
void Reset();
// Counts one stall when more than 0.01 s have passed since `startSeconds`
// on the same clock as `nowSeconds`; true when it counted.
bool CheckStall(double startSeconds, double nowSeconds);

}  // namespace StallCounter
