// Frame clocks and timing: the frame's time step (clamped, overridable,
// scaled), the 16-frame history with its averages and slow-window count, the
// total game time, the millisecond and performance-counter clocks, and the
// frame statistics.
#include <atomic>
#include <cmath>
#include <ctime>

#include "gameengine/app/base/applog.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/app/shell/platform/qvplatform.h"
#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/core/diag/timer.h"
#include "gameengine/core/math/random.h"
#include "platform/media/media.h"
#include "platform/os/time.h"

namespace {

constexpr int32_t kHistory = 16;
constexpr int32_t kEventHistory = 8;
constexpr float kMaxFrameTime = 0.1f;
constexpr float kGapFrameTime = 5.0f;

struct HistoryEntry {
    float mDeltaTime = 0.0f;
    float mRawFrameTime = 0.0f;
    // Set once the entry has been written since the last reset, so the averages divide by the
    // frames actually recorded.
    bool mbValid = false;
};

// The state behind all the clocks in plain, unlocked fields; what is meant for other threads goes
// through the separate atomics. UpdateFrameTime opens a frame and AdvanceFrameStatistics closes
// its counters.
struct FrameClock {
    int32_t mFrameCount = 0;
    float mDeltaTime = 0.0f;
    float mRawFrameTime = 0.0f;
    float mTotalTime = 0.0f;
    float mTimeScale = 1.0f;
    float mDebugSleep = 0.0f;
    float mFixedStep = 0.0f;
    // Negative means no override; a value set here lasts for one UpdateFrameTime.
    float mNextDeltaOverride = -1.0f;
    bool mbMillisecondClock = true;
    uint32_t mLastTickMs = 0;
    int64_t mLastTickCounter = 0;
    bool mbCounterStarted = false;
    HistoryEntry mHistory[kHistory];
    bool mbHistoryReset = true;
    float mAverageDelta = 0.0f;
    float mAverageRaw = 0.0f;
    float mSlowThreshold = 1.0f / 30.0f;
    int32_t mSlowCount = 0;
    int64_t mBootTime = 0;
    // Two slots of main-thread milliseconds (update and end-of-frame work),
    // flipped every frame, and the per-frame event counter.
    float mStatistics[2][2] = {};
    int32_t mStatisticsIndex = 0;
    int32_t mEventIndex = 0;
    int32_t mEvents = 0;
    int32_t mEventHistory[kEventHistory] = {};
    int32_t mEventSum = 0;
};

FrameClock gClock;
GameEngine::SleepFunction gSleep = nullptr;
// The game's total time for the players' threads.
std::atomic<double> gPresentationTime{0.0};
double PresentationSeconds() { return gPresentationTime.load(std::memory_order_acquire); }

// A NaN fails both comparisons and comes back unchanged, which is why the setters test for it
// before they clamp.
float ClampClockValue(float value, float low, float high) { return value < low ? low : (value >= high ? high : value); }

}  // namespace

void GameEngine::SetSleepFunction(SleepFunction sleep) { gSleep = sleep; }

void GameEngine::Sleep(int32_t milliseconds) {
    if (gSleep)
        gSleep(milliseconds);
    else
        Thread::Sleep(milliseconds);
}

void GameEngine::UpdateFrameTime(float minimumFrameTime) {
    FrameClock& c = gClock;
    ++c.mFrameCount;
    // Slept ahead of the measurement, so it counts towards the minimum frame time, and is
    // subtracted again for the raw frame time.
    if (c.mDebugSleep > 0.0f) Sleep(int32_t(c.mDebugSleep * 1000.0f));
    // Applies when StartTickClock has not run: the counter then starts here, so the first frame
    // does not measure from counter value 0.
    if (!c.mbCounterStarted) {
        c.mLastTickCounter = os::QueryPerformanceCounter();
        c.mbCounterStarted = true;
    }
    float elapsed = 0.0f;
    for (;;) {
        // The unsigned 32-bit difference survives the millisecond clock wrapping: from 0xFFFFFFF0
        // to 0x10 it is 0x20, or 32 ms.
        if (c.mbMillisecondClock)
            elapsed = float(double(uint32_t(os::GetMilliseconds() - c.mLastTickMs)) * 0.001);
        else
            elapsed = float(double(uint64_t(os::QueryPerformanceCounter() - c.mLastTickCounter)) *
                            Timer::GetSecondsPerCount());
        if (elapsed >= minimumFrameTime) break;
        // Sleeps about 10 ms less than the time left, since a sleep may overrun, then measures
        // again. With a minimum of 0.033 and 0.005 elapsed it sleeps about 18 ms, and the last
        // stretch goes in steps of 1 ms.
        int32_t ms = int32_t((minimumFrameTime - elapsed) * 1000.0f) - 10;
        if (ms < 1) ms = 1;
        // When more than about 60 ms remain, the frame does not wait; it is simply counted as the
        // minimum. A minimum of 0.1 with 0.02 elapsed gives 70 here, so the frame counts as 0.1
        // seconds.
        if (ms > 50) {
            elapsed = minimumFrameTime;
            break;
        }
        Sleep(ms);
    }
    // Both clocks restart whichever one was used, so SetMillisecondClock can switch between frames
    // without a jump in time.
    c.mLastTickMs = os::GetMilliseconds();
    c.mLastTickCounter = os::QueryPerformanceCounter();
    c.mRawFrameTime = elapsed - c.mDebugSleep;
    // A frame of 0.016 seconds passes unchanged, 0.25 is cut to 0.1, and 7 seconds, beyond the gap
    // limit, gives a step of 0 so that a long stall does not advance the game.
    float dt = c.mRawFrameTime > kGapFrameTime ? 0.0f : std::fmin(c.mRawFrameTime, kMaxFrameTime);
    // Replaces the clamped step, so it may exceed 0.1, but is still scaled: an override of 0.5 at
    // time scale 2 gives 1.0. The small tolerance lets 0 count as an override while the resting -1
    // does not.
    if (c.mNextDeltaOverride >= -0.000001f) dt = c.mNextDeltaOverride;
    dt *= c.mTimeScale;
    c.mNextDeltaOverride = -1.0f;
    if (QVPlatform* platform = QVPlatform::Get(); platform && platform->IsSystemPaused()) dt = 0.0f;
    // Comes last and so wins over the override, the time scale and the system pause: with a fixed
    // step set, the game advances by exactly that much each frame.
    if (c.mFixedStep > 0.0f) dt = c.mFixedStep;
    c.mDeltaTime = dt;
    // A frame with no step leaves the history, the averages, the total time and the presentation
    // clock as they were.
    if (dt > 0.0f) {
        // The frame after a reset only empties the history and is not recorded itself; the
        // averages keep their old values until the next frame with a step.
        if (c.mbHistoryReset) {
            for (HistoryEntry& e : c.mHistory)
                e = HistoryEntry();
            c.mbHistoryReset = false;
        } else {
            // Adding the size and taking the remainder again keeps the index in 0 to 15 even for a
            // negative frame count: -3 gives 13.
            const int32_t i = ((c.mFrameCount % kHistory) + kHistory) % kHistory;
            c.mHistory[i] = {dt, c.mRawFrameTime, true};
            float sumDelta = 0.0f, sumRaw = 0.0f;
            int32_t valid = 0;
            for (const HistoryEntry& e : c.mHistory) {
                if (!e.mbValid) continue;
                sumDelta += e.mDeltaTime;
                sumRaw += e.mRawFrameTime;
                ++valid;
            }
            // The division is defined because the entry written just above is valid, so the count
            // is at least 1.
            c.mAverageDelta = sumDelta / float(valid);
            c.mAverageRaw = sumRaw / float(valid);
            // Tested once in 16 frames, when the index returns to 0 and the window is full, so
            // that windows do not overlap. At the default threshold of 1/30, a raw average of 0.04
            // counts as one slow window.
            if (valid == kHistory && i == 0 && c.mAverageRaw > c.mSlowThreshold) ++c.mSlowCount;
        }
        c.mTotalTime += dt;
        // The engine time that jobs and loads ahead of need count from.
        gGameTime = c.mTotalTime;
        // Pairs with the acquire load in PresentationSeconds, which other threads may call.
        gPresentationTime.store(c.mTotalTime, std::memory_order_release);
    }
    // Empties the slot the frame now starting adds to; AdvanceFrameStatistics must have flipped
    // the index first, or the previous frame's figures would be the ones lost.
    c.mStatistics[c.mStatisticsIndex][0] = 0.0f;
    c.mStatistics[c.mStatisticsIndex][1] = 0.0f;
}

void GameEngine::AdvanceFrameStatistics() {
    FrameClock& c = gClock;
    const int32_t slot = ((c.mFrameCount % kEventHistory) + kEventHistory) % kEventHistory;
    // The closing frame's count replaces the one from eight frames ago, and the sum is then
    // rebuilt from all eight entries instead of being adjusted.
    c.mEventHistory[slot] = c.mEvents;
    c.mEvents = 0;
    c.mEventSum = 0;
    for (int32_t count : c.mEventHistory)
        c.mEventSum += count;
    c.mStatisticsIndex = (c.mStatisticsIndex + 1) % 2;
    c.mEventIndex = (c.mEventIndex + 1) % 2;
}

namespace {
std::atomic<uint32_t> gLastFrameDrawCount{0};
}  // namespace

void GameEngine::SetLastFrameDrawCount(uint32_t draws) {
    // Relaxed order is enough for a number that stands alone and publishes no other data.
    gLastFrameDrawCount.store(draws, std::memory_order_relaxed);
}

uint32_t GameEngine::GetLastFrameDrawCount() { return gLastFrameDrawCount.load(std::memory_order_relaxed); }

void GameEngine::ResetFrameStatistics() {
    FrameClock& c = gClock;
    for (auto& slot : c.mStatistics)
        slot[0] = slot[1] = 0.0f;
    for (int32_t& count : c.mEventHistory)
        count = 0;
    c.mEvents = 0;
    c.mEventSum = 0;
}

uint32_t GameEngine::StartTickClock() {
    // Both frame clocks start here: the first frame is measured from start-up.
    gClock.mLastTickMs = os::GetMilliseconds();
    gClock.mLastTickCounter = os::QueryPerformanceCounter();
    gClock.mbCounterStarted = true;
    return gClock.mLastTickMs;
}

uint32_t GameEngine::GetTickCount() { return os::GetMilliseconds(); }

int64_t GameEngine::GetCalendarTime() { return int64_t(std::time(nullptr)); }

int64_t GameEngine::GetBootTime() { return gClock.mBootTime; }

float GameEngine::GetFrameTime() { return gClock.mDeltaTime; }
float GameEngine::GetRawFrameTime() { return gClock.mRawFrameTime; }
float GameEngine::GetMeasuredFrameTime() { return gClock.mFixedStep > 0.0f ? gClock.mFixedStep : gClock.mRawFrameTime; }
double GameEngine::GetMeasuredSeconds() {
    // The two branches have different origins, total game time here and the raw counter below, so
    // differences are meaningful only between readings taken in the same mode.
    if (gClock.mFixedStep > 0.0f) return PresentationSeconds();
    return double(os::QueryPerformanceCounter()) * Timer::GetSecondsPerCount();
}
int32_t GameEngine::GetFrameCount() { return gClock.mFrameCount; }
void GameEngine::ResetFrameCount() { gClock.mFrameCount = 10; }
float GameEngine::GetTotalTime() { return gClock.mTotalTime; }
float GameEngine::GetAverageFrameTime() { return gClock.mAverageRaw; }
float GameEngine::GetAverageDeltaTime() { return gClock.mAverageDelta; }
float GameEngine::GetTimeScale() { return gClock.mTimeScale; }

void GameEngine::SetTimeScale(float scale) {
    // A value that is no number would make every frame's step one.
    if (std::isnan(scale)) {
        AppLog("the time scale %g is no number; it stays %g", double(scale), double(gClock.mTimeScale));
        return;
    }
    // Scale 0 makes every step 0 unless a fixed step is set, which stops the game clock.
    gClock.mTimeScale = ClampClockValue(scale, 0.0f, 10.0f);
    // Steps recorded at the old scale would distort the average, so the history starts over.
    gClock.mbHistoryReset = true;
}

float GameEngine::GetDebugSleep() { return gClock.mDebugSleep; }

void GameEngine::SetDebugSleep(float seconds) {
    if (std::isnan(seconds)) {
        AppLog("the debug sleep %g is no number; it stays %g", double(seconds), double(gClock.mDebugSleep));
        return;
    }
    gClock.mDebugSleep = ClampClockValue(seconds, 0.0f, 5.0f);
    gClock.mbHistoryReset = true;
}

// Under a fixed step movies present on the game's clock: what a frame shows
// does not follow the machine's speed either; and owners that name no seed
// (particle emitters, effect groups) take the process's seed sequence, not
// the performance counter, so a replay draws the same particles.
void GameEngine::SetFixedTimeStep(float seconds) {
    // Zero or less switches the fixed step off and gives the media clock and the seeds back their
    // normal sources.
    gClock.mFixedStep = seconds;
    media::SetPresentationClock(seconds > 0.0f ? &PresentationSeconds : nullptr);
    Random::SetDeterministicSeeds(seconds > 0.0f);
}
float GameEngine::GetFixedTimeStep() { return gClock.mFixedStep; }
// A negative request becomes 0, a frame without a step, because a negative value in the field
// would read as no override.
void GameEngine::SetNextDeltaOverride(float seconds) { gClock.mNextDeltaOverride = seconds < 0.0f ? 0.0f : seconds; }
void GameEngine::SetMillisecondClock(bool on) { gClock.mbMillisecondClock = on; }

void GameEngine::ResetThresholdFrameTimeFail(float framesPerSecond) {
    gClock.mSlowCount = 0;
    // A rate of 0 gives an infinite threshold: no window counts as slow.
    gClock.mSlowThreshold = 1.0f / framesPerSecond;
}

int32_t GameEngine::GetThresholdFrameTimeFailCount() { return gClock.mSlowCount; }

void GameEngine::AddFrameStatistics(int32_t slot, float milliseconds) {
    // Adds up over the frame, so several pieces of work can report to one slot; a slot other than
    // 0 or 1 is ignored.
    if (slot >= 0 && slot < 2) gClock.mStatistics[gClock.mStatisticsIndex][slot] += milliseconds;
}

float GameEngine::GetFrameStatistics(int32_t slot) {
    return slot >= 0 && slot < 2 ? gClock.mStatistics[gClock.mStatisticsIndex][slot] : 0.0f;
}

void GameEngine::AddFrameEvent() { ++gClock.mEvents; }
int32_t GameEngine::GetFrameEventCount() { return gClock.mEvents; }
// The events of the frame still running plus those of the last eight closed frames.
int32_t GameEngine::GetFrameEventSum() { return gClock.mEvents + gClock.mEventSum; }

void GameEngine::InitBootTime() {
    // Zero marks it as unset, so later calls, such as after a restart, keep the first time.
    if (gClock.mBootTime == 0) gClock.mBootTime = GetCalendarTime();
}
