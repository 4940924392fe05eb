// OS layer: the high-resolution counter and the millisecond clock.
#pragma once

#include <cstdint>

namespace os {

// A monotonic counter and its frequency in counts per second.
int64_t QueryPerformanceCounter();
int64_t QueryPerformanceFrequency();

// Milliseconds since an arbitrary start, wrapping at 2^32.
uint32_t GetMilliseconds();

// Tests drive the clock: `nowNs` returns nanoseconds. Null restores the
// monotonic clock.
using ClockSource = int64_t (*)();
// Test double's entry: the engine never calls this; tests inject their own clock.
void SetClockOverride(ClockSource nowNs);

}  // namespace os
