// Profile timers: wall-clock timings of code steps, kept by name in a global
// table of timings and a table of totals.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "gameengine/core/base/string.h"

// The global tables. Timings are keyed "timer:total" and hold the seconds of
// the first run recorded under that key; totals sum every run of a name.
class ProfileTimers {
public:
    static void Initialize();
    static ProfileTimers* Get();

    // A second run under the same key keeps the first timing and writes a
    // warning to standard error.
    void Record(const String& timerName, const String& totalName, double seconds);
    void AddTime(const String& totalName, double seconds);
    // -1.0 when absent.
    // Specified with no engine user named.
    double GetTiming(const String& timerName, const String& totalName) const;
    // Specified with no engine user named.
    double GetTime(const String& totalName) const;
    // Every timing in key order, each followed by the totals whose names
    // contain its key.
    // Specified with no engine user named.
    void Print(std::ostream& out) const;
    // Forgets every timing and total (a run of the tables starting afresh).
    // Test double's entry: the engine never calls this; tests start the tables afresh.
    void Clear();

private:
    struct Tables;
    ProfileTimers();
    Tables* mTables;
};

class ProfileTimer {
public:
    // With `record` set, Stop files the run under the two names (an empty
    // name skips its table).
    // Specified with no engine user named.
    ProfileTimer(const String& timerName, const String& totalName, bool record);
    ~ProfileTimer();
    ProfileTimer(const ProfileTimer&) = delete;
    ProfileTimer& operator=(const ProfileTimer&) = delete;

    // Specified with no engine user named.
    void Start();
    void Stop();
    // Seconds since start while running, else those of the last run.
    // Specified with no engine user named.
    double GetElapsed() const;
    // Specified with no engine user named.
    double GetRunningTime() const;
    // Test double's entry: the engine never calls this; tests ask whether a timer runs.
    bool IsRunning() const { return mRunning; }
    // Specified with no engine user named: the name operator<< prints.
    const String& GetTimerName() const { return mTimerName; }

private:
    bool mRunning = false;
    bool mRecord;
    String mTimerName;
    String mTotalName;
    double mElapsed = 0.0;
    uint64_t mStart = 0;  // millisecond clock at start
};

// Specified with no engine user named.
std::ostream& operator<<(std::ostream& out, const ProfileTimer& timer);
