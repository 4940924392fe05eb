// LoadingProgress: how far the agent set-up pass has come, shared with the
// loading display that the render thread draws: the agents the pass sets up
// and those done so far, written by the pass, and the shown fraction and the
// peak job-queue length, kept by the display. All four under one lock.
#pragma once

#include <cstdint>

namespace os {
class CriticalSection;
}

class LoadingProgress {
public:
    struct Values {
        int32_t mTotal = 0;   // agents the pass is setting up
        int32_t mDone = 0;    // agents set up so far
        float mShown = 0.0f;  // the display's fraction, which never goes down during a pass
        int32_t mPeak = 0;    // the most jobs the display has seen queued
    };

    // The lock the values are read and written under (spin count 4000).
    static os::CriticalSection& GetLock();
    // The values; only under the lock.
    static Values& GetValues();

    // A pass starts: total = agents, done, shown and peak 0.
    static void Begin(int32_t total);
    // One more agent set up.
    static void AddDone();
    // A copy taken under the lock.
    // Test double's entry: tests read the progress values through it.
    static Values Read();
};
