// OS layer: the monotonic clock.
#include "platform/os/time.h"

#include <time.h>

#include <atomic>

namespace os {

namespace {
std::atomic<ClockSource> gClock{nullptr};

int64_t MonotonicNs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t NowNs() {
    ClockSource c = gClock.load(std::memory_order_acquire);
    return c ? c() : MonotonicNs();
}
}  // namespace

int64_t QueryPerformanceCounter() { return NowNs(); }

int64_t QueryPerformanceFrequency() { return 1000000000; }

uint32_t GetMilliseconds() { return uint32_t(uint64_t(NowNs()) / 1000000u); }

void SetClockOverride(ClockSource nowNs) { gClock.store(nowNs, std::memory_order_release); }

}  // namespace os
