// The performance-counter timer: its frequency and seconds per count.
#pragma once

#include <cstdint>

class Timer {
public:
    // Reads the counter frequency again (at start-up and after the game
    // resumes from suspension).
    static void Initialize();
    static double GetSecondsPerCount();
    // Specified with no engine user named.
    static int64_t GetFrequency();
};
