// The performance-counter timer.
#include "gameengine/core/diag/timer.h"

#include <atomic>

#include "platform/os/time.h"

namespace {

// Caches the performance-counter frequency and its reciprocal, filled at static start-up or by the
// first getter called earlier. A frequency of 0 means not yet read.
std::atomic<int64_t> sFrequency{0};
std::atomic<double> sSecondsPerCount{0.0};

// A caller that runs before the start-up statics still gets real values.
inline void EnsureInitialized() {
    if (sFrequency.load(std::memory_order_acquire) == 0) Timer::Initialize();
}

struct TimerStartup {
    TimerStartup() { Timer::Initialize(); }
} sTimerStartup;

}  // namespace

void Timer::Initialize() {
    int64_t f = os::QueryPerformanceFrequency();
    // Keeps the division defined and the stored frequency nonzero, which EnsureInitialized relies
    // on.
    if (f <= 0) f = 1;
    // Stored before the frequency, whose release store tells EnsureInitialized that this value is
    // ready.
    sSecondsPerCount.store(1.0 / double(f), std::memory_order_relaxed);
    sFrequency.store(f, std::memory_order_release);
}

double Timer::GetSecondsPerCount() {
    EnsureInitialized();
    return sSecondsPerCount.load(std::memory_order_relaxed);
}

int64_t Timer::GetFrequency() {
    EnsureInitialized();
    return sFrequency.load(std::memory_order_relaxed);
}
