// Frame clocks on the injected clock: the clamp and the gap, scale, fixed
// step and override, the history and its slow-window count, debug sleep,
// the minimum frame time's wait, and both clocks.
#include <cmath>

#include "app/apptest.h"

namespace frametime_test {
namespace {

using apptest::Advance;
using apptest::gSleeps;

class FrameClocks : public ::testing::Test {
protected:
    void SetUp() override {
        GameEngine::SetMillisecondClock(true);
        GameEngine::SetTimeScale(1.0f);
        GameEngine::SetDebugSleep(0.0f);
        GameEngine::SetFixedTimeStep(0.0f);
        GameEngine::StartTickClock();
        // One frame to settle the history reset the setters ask for.
        Frame(0.016);
        gSleeps.clear();
    }
    void TearDown() override {
        GameEngine::SetTimeScale(1.0f);
        GameEngine::SetFixedTimeStep(0.0f);
        GameEngine::SetDebugSleep(0.0f);
        GameEngine::SetMillisecondClock(true);
    }

    static float Frame(double seconds, float minimum = 0.0f) {
        Advance(seconds);
        GameEngine::UpdateFrameTime(minimum);
        return GameEngine::GetFrameTime();
    }

    apptest::ScopedClock clock;
};

TEST_F(FrameClocks, RealTimeBecomesTheStepClampedAndLongGapsGiveNone) {
    struct Case {
        double seconds;
        float dt;
    };
    const Case cases[] = {{0.016, 0.016f}, {0.1, 0.1f}, {0.25, 0.1f}, {4.9, 0.1f}, {6.0, 0.0f}};
    for (const Case& c : cases) {
        const float total = GameEngine::GetTotalTime();
        EXPECT_NEAR(Frame(c.seconds), c.dt, 1e-4) << c.seconds;
        EXPECT_NEAR(GameEngine::GetRawFrameTime(), c.seconds, 1e-3);
        EXPECT_NEAR(GameEngine::GetTotalTime() - total, c.dt, 1e-4);
    }
}

TEST_F(FrameClocks, TheScaleIsKeptInRangeAndAFixedStepOverridesIt) {
    GameEngine::SetTimeScale(25.0f);
    EXPECT_EQ(GameEngine::GetTimeScale(), 10.0f);
    GameEngine::SetTimeScale(-1.0f);
    EXPECT_EQ(GameEngine::GetTimeScale(), 0.0f);
    EXPECT_EQ(Frame(0.02), 0.0f);
    GameEngine::SetFixedTimeStep(0.05f);
    EXPECT_EQ(Frame(0.02), 0.05f) << "unscaled";
    GameEngine::SetFixedTimeStep(0.0f);
    GameEngine::SetTimeScale(2.0f);
    EXPECT_NEAR(Frame(0.02), 0.04f, 1e-4);
    // A scale or a debug sleep that is no number is refused: the values stay.
    GameEngine::SetTimeScale(std::nanf(""));
    EXPECT_EQ(GameEngine::GetTimeScale(), 2.0f);
    EXPECT_NEAR(Frame(0.02), 0.04f, 1e-4);
    GameEngine::SetDebugSleep(std::nanf(""));
    EXPECT_EQ(GameEngine::GetDebugSleep(), 0.0f);
}

// What real-time consumers read (turns, unsynchronised animations, the TAA
// motion test): the frame's real time, or under a fixed step the step,
// whether the frame took a little or long.
TEST_F(FrameClocks, TheMeasuredFrameTimeIsTheRealTimeOrTheFixedStep) {
    Frame(0.02);
    EXPECT_NEAR(GameEngine::GetMeasuredFrameTime(), 0.02f, 1e-4);
    GameEngine::SetFixedTimeStep(1.0f / 30.0f);
    for (const double real : {0.005, 0.25}) {
        Frame(real);
        EXPECT_FLOAT_EQ(GameEngine::GetMeasuredFrameTime(), 1.0f / 30.0f) << real;
        EXPECT_NEAR(GameEngine::GetRawFrameTime(), float(real), 1e-4) << "still measured";
    }
    // The clock of time stamps: the game's total time under the step, the
    // OS's clock without it.
    const double before = GameEngine::GetMeasuredSeconds();
    Frame(0.5);
    EXPECT_NEAR(GameEngine::GetMeasuredSeconds() - before, 1.0 / 30.0, 1e-6);
    GameEngine::SetFixedTimeStep(0.0f);
    const double real = GameEngine::GetMeasuredSeconds();
    Advance(0.25);
    EXPECT_NEAR(GameEngine::GetMeasuredSeconds() - real, 0.25, 1e-6);
}

TEST_F(FrameClocks, AnOverrideOfZeroGivesExactlyOneFrameWithoutTime) {
    GameEngine::SetNextDeltaOverride(0.0f);
    EXPECT_EQ(Frame(0.02), 0.0f);
    EXPECT_NEAR(Frame(0.02), 0.02f, 1e-4);
    GameEngine::SetNextDeltaOverride(-3.0f);  // below 0 is 0
    EXPECT_EQ(Frame(0.02), 0.0f);
}

TEST_F(FrameClocks, TheSlowWindowCountRisesAtMostOncePerSixteenFrames) {
    GameEngine::ResetThresholdFrameTimeFail(30.0f);
    EXPECT_EQ(GameEngine::GetThresholdFrameTimeFailCount(), 0);
    int32_t rises = 0;
    for (int i = 0; i < 64; ++i) {
        const int32_t before = GameEngine::GetThresholdFrameTimeFailCount();
        Frame(0.05);
        const int32_t after = GameEngine::GetThresholdFrameTimeFailCount();
        if (after != before) {
            ++rises;
            EXPECT_EQ(after, before + 1);
            EXPECT_EQ(GameEngine::GetFrameCount() % 16, 0) << "only where the window starts again";
        }
    }
    EXPECT_GE(rises, 3);
    EXPECT_NEAR(GameEngine::GetAverageFrameTime(), 0.05f, 1e-3);

    // Fast frames count nothing; a rate of 0 counts no window as slow.
    GameEngine::ResetThresholdFrameTimeFail(0.0f);
    for (int i = 0; i < 32; ++i)
        Frame(0.05);
    EXPECT_EQ(GameEngine::GetThresholdFrameTimeFailCount(), 0);
}

TEST_F(FrameClocks, AScaleChangeStartsTheHistoryAgain) {
    for (int i = 0; i < 16; ++i)
        Frame(0.05);
    EXPECT_NEAR(GameEngine::GetAverageFrameTime(), 0.05f, 1e-3);
    GameEngine::SetTimeScale(1.0f);
    Frame(0.01);  // clears the history instead of recording
    Frame(0.01);
    EXPECT_NEAR(GameEngine::GetAverageFrameTime(), 0.01f, 1e-3);
}

TEST_F(FrameClocks, DebugSleepIsSleptAndLeftOutOfTheRawTime) {
    GameEngine::SetDebugSleep(7.0f);
    EXPECT_EQ(GameEngine::GetDebugSleep(), 5.0f);
    GameEngine::SetDebugSleep(0.05f);
    Frame(0.02);
    ASSERT_EQ(gSleeps.size(), 1u);
    EXPECT_EQ(gSleeps[0], 50);
    EXPECT_NEAR(GameEngine::GetRawFrameTime(), 0.02f, 1e-3);
}

TEST_F(FrameClocks, AMinimumFrameTimeSleepsTenMillisecondsShortThenPolls) {
    // 25.5 ms missing: the whole milliseconds less ten are slept first.
    Frame(0.005, 0.0305f);
    ASSERT_FALSE(gSleeps.empty());
    EXPECT_EQ(gSleeps[0], 15);
    for (size_t i = 1; i < gSleeps.size(); ++i)
        EXPECT_EQ(gSleeps[i], 1);
    EXPECT_GE(GameEngine::GetRawFrameTime(), 0.0305f - 1e-4);

    // More than about 60 ms missing: no wait, the minimum is taken as elapsed.
    gSleeps.clear();
    Frame(0.005, 0.100f);
    EXPECT_TRUE(gSleeps.empty());
    EXPECT_NEAR(GameEngine::GetRawFrameTime(), 0.100f, 1e-4);
}

TEST_F(FrameClocks, ThePerformanceCounterClockMeasuresTheSame) {
    GameEngine::SetMillisecondClock(false);
    Frame(0.02);  // the counter's first reading starts here
    EXPECT_NEAR(Frame(0.0375), 0.0375f, 1e-4);
}

}  // namespace
}  // namespace frametime_test
