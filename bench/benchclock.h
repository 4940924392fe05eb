// Clocks for benchmarks that time their own passes, such as two passes that
// alternate within one iteration: the wall clock, and the CPU time of the
// calling thread (which includes the time the kernel spends for it).
#pragma once

#include <stdlib.h>
#include <time.h>

#include <cstring>

namespace benchclock {

inline double ThreadCpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

inline double WallSeconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// A quick run (QV_BENCH_ONCE set and not "0", as `make bench-once` sets
// it): benchmarks that play long runs make them short and few.
inline bool QuickRun() {
    static const bool quick = [] {
        const char* v = getenv("QV_BENCH_ONCE");
        return v && *v && std::strcmp(v, "0") != 0;
    }();
    return quick;
}

// The time passes took, summed, on the wall and on the running thread's CPU.
struct Timing {
    double wall = 0, cpu = 0;
    template <class Pass>
    void Measure(Pass pass) {
        const double wall0 = WallSeconds(), cpu0 = ThreadCpuSeconds();
        pass();
        wall += WallSeconds() - wall0;
        cpu += ThreadCpuSeconds() - cpu0;
    }
};

}  // namespace benchclock
