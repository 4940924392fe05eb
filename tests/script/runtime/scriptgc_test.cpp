// Collector steering over an injected clock and injected memory readings:
// when a slice is due, what ends it, and the full collection's reset.
#include <gtest/gtest.h>

#include "platform/os/time.h"
#include "script/scripttest.h"

namespace {

int64_t gNowNs = 0;
int64_t Now() { return gNowNs; }
ScriptManager::MemoryReading gReading;
ScriptManager::MemoryReading Reading() { return gReading; }

class ScriptGcTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        gNowNs = 1000000000;
        os::SetClockOverride(&Now);
        ScriptManager::SetMemoryGauge(&Reading);
        // Some garbage for the slices to work on.
        Run("for i = 1, 2000 do local t = {i, tostring(i)} end");
        ScriptManager::ControlGarbageCollection(1);
    }
    void TearDown() override {
        ScriptManager::SetMemoryGauge(nullptr);
        os::SetClockOverride(nullptr);
        ScriptTest::TearDown();
    }
    // Advances the clock, runs one steering call; whether a slice ran.
    bool Step(double seconds) {
        gNowNs += int64_t(seconds * 1e9);
        const uint32_t before = ScriptManager::GetSliceCount();
        ScriptManager::ControlGarbageCollection(0);
        return ScriptManager::GetSliceCount() != before;
    }
};

TEST_F(ScriptGcTest, WhenASliceRuns) {
    struct Case {
        const char* name;
        int32_t heapBytes;
        float poolFraction;
        double wait;
        bool slice;
    };
    const Case cases[] = {
        {"heap at 0x9FFFFF and pool at 79%: not due", 0x9FFFFF, 0.79f, 1.0, false},
        {"heap above 0x9FFFFF: due", 0xA00000, 0.0f, 0.34, true},
        {"heap at exactly 0xA00000 with the pool at 79%: due", 0xA00000, 0.79f, 0.34, true},
        {"pool at 85%: due after a third of a second", 0, 0.85f, 0.34, true},
        {"pool at 85% but only 0.3 s since the last slice", 0, 0.85f, 0.3, false},
        {"pool at exactly 80%: due", 0, 0.8f, 0.34, true},
    };
    for (const Case& c : cases) {
        ScriptManager::ControlGarbageCollection(1);
        gReading = {c.heapBytes, c.poolFraction};
        EXPECT_EQ(ScriptManager::IsGarbageCollectionDue(), c.heapBytes > 0x9FFFFF || c.poolFraction >= 0.8f)
            << c.name;
        EXPECT_EQ(ScriptManager::IsMemoryPressureHigh(), ScriptManager::IsGarbageCollectionDue()) << c.name;
        EXPECT_EQ(Step(c.wait), c.slice) << c.name;
    }
}

TEST_F(ScriptGcTest, SliceEndsWithTheCycleWhileTheClockStands) {
    gReading = {0, 0.85f};
    ASSERT_TRUE(Step(0.34));
    EXPECT_EQ(ScriptManager::GetLastSlice().mEnd, ScriptManager::eSlice_CycleDone);
    EXPECT_GT(ScriptManager::GetLastSlice().mSteps, 0);
    // Right after a slice the next one waits another third of a second.
    EXPECT_FALSE(Step(0.2));
    EXPECT_TRUE(Step(0.2));
}

TEST_F(ScriptGcTest, SliceEndsWhenMemoryIsLowOrTimeIsUp) {
    // A reading that falls below both limits after the first step.
    gReading = {0xA00000, 0.5f};
    ScriptManager::SetMemoryGauge([]() {
        ScriptManager::MemoryReading r = gReading;
        gReading = {0, 0.5f};
        return r;
    });
    ASSERT_TRUE(Step(0.34));
    EXPECT_EQ(ScriptManager::GetLastSlice().mEnd, ScriptManager::eSlice_MemoryLow);
    EXPECT_EQ(ScriptManager::GetLastSlice().mSteps, 1);

    // A clock that moves 2 ms per reading: the budget runs out after one step.
    ScriptManager::SetMemoryGauge(&Reading);
    gReading = {0, 0.9f};
    gNowNs += 1000000000;
    os::SetClockOverride([]() { return gNowNs += 2000000; });
    ScriptManager::ControlGarbageCollection(0);
    EXPECT_EQ(ScriptManager::GetLastSlice().mEnd, ScriptManager::eSlice_TimeUp);
    EXPECT_EQ(ScriptManager::GetLastSlice().mSteps, 0);

    // A clock that moves 0.6 ms per reading: the test before the first step
    // lets it run, the one after it ends the slice. A step can be long when
    // there is much to mark, so the clock is read after every one.
    Run("keep = {} for i = 1, 20000 do keep[i] = {i} end");
    gNowNs += 1000000000;
    os::SetClockOverride([]() { return gNowNs += 600000; });
    ScriptManager::ControlGarbageCollection(0);
    EXPECT_EQ(ScriptManager::GetLastSlice().mEnd, ScriptManager::eSlice_TimeUp);
    EXPECT_EQ(ScriptManager::GetLastSlice().mSteps, 1);
    os::SetClockOverride(&Now);
    Run("keep = nil");
}

TEST_F(ScriptGcTest, FullCollectionResetsTheTimestamp) {
    gReading = {0, 0.85f};
    gNowNs += 500000000;
    ScriptManager::ControlGarbageCollection(1);
    EXPECT_FALSE(Step(0.3));
    EXPECT_TRUE(Step(0.04));
}

}  // namespace
