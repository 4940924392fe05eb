// Tests of profile timers and their global tables, on a driven clock.
#include "gameengine/core/diag/profiletimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>

#include "platform/os/time.h"

namespace {

// Runs profile timers on a clock that the tests move by hand, so elapsed times are known exactly.
// The fixture installs the clock and empties the process-wide tables before each test, then
// removes the clock. A recording timer that stops enters its time in two tables: single timings
// under the timer and total names together, and sums under the total name alone. Most tests go
// through Run, which starts a timer, advances the clock and stops it, and then query the tables.
std::atomic<int64_t> gNowMs{0};
// The override answers in nanoseconds: 1000 ms becomes 1,000,000,000.
int64_t FakeNowNs() { return gNowMs.load() * 1000000; }

class ProfileTimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Starts away from zero, so a timer that returned the clock's reading instead of a
        // difference would be noticed.
        gNowMs = 1000;
        os::SetClockOverride(FakeNowNs);
        // The tables are the process's: each test starts from empty ones.
        ProfileTimers::Get()->Clear();
    }
    // The override is process-wide; later tests need the real clock back.
    void TearDown() override { os::SetClockOverride(nullptr); }

    // Runs a recording timer for `ms` milliseconds.
    static void Run(const char* timer, const char* total, int64_t ms, bool record = true) {
        ProfileTimer t(timer, total, record);
        t.Start();
        gNowMs += ms;
        t.Stop();
    }
};

}  // namespace

TEST_F(ProfileTimerTest, MeasuresAndRecords) {
    ProfileTimer t("Measure", "MeasureTotal", true);
    EXPECT_FALSE(t.IsRunning());
    EXPECT_EQ(t.GetElapsed(), 0.0);
    t.Start();
    gNowMs += 100;
    EXPECT_DOUBLE_EQ(t.GetElapsed(), 0.1);  // while running: time so far
    gNowMs += 150;
    t.Stop();
    EXPECT_DOUBLE_EQ(t.GetElapsed(), 0.25);
    gNowMs += 1000;
    EXPECT_DOUBLE_EQ(t.GetElapsed(), 0.25);
    // The running time goes on from Start even after Stop: 250 + 1000 ms. GetElapsed stays frozen
    // at the stop.
    EXPECT_DOUBLE_EQ(t.GetRunningTime(), 1.25);
    t.Stop();  // a second stop records nothing more

    ProfileTimers* timers = ProfileTimers::Get();
    EXPECT_DOUBLE_EQ(timers->GetTiming("Measure", "MeasureTotal"), 0.25);
    // Had the second Stop recorded again, this sum would be above 0.25.
    EXPECT_DOUBLE_EQ(timers->GetTime("MeasureTotal"), 0.25);
    std::ostringstream text;
    text << t;
    EXPECT_EQ(text.str(), "Measure -  Elapsed: 0.25\n");
}

TEST_F(ProfileTimerTest, DuplicateKeepsFirstTimingAndWarnsOnce) {
    testing::internal::CaptureStderr();
    Run("Dup", "DupTotal", 200);
    Run("Dup", "DupTotal", 300);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Warning: Duplicate profile found! Dup:DupTotal \n");
    EXPECT_DOUBLE_EQ(ProfileTimers::Get()->GetTiming("Dup", "DupTotal"), 0.2);
    // The rejected timing still counts toward the total: 0.2 + 0.3.
    EXPECT_DOUBLE_EQ(ProfileTimers::Get()->GetTime("DupTotal"), 0.5);
}

// Each duplicate writes its own line, the same text again.
TEST_F(ProfileTimerTest, EveryDuplicateWritesItsWarning) {
    testing::internal::CaptureStderr();
    // The first run stores its timing; the second and third each find it there and warn, hence two
    // lines.
    for (int run = 0; run < 3; ++run)
        Run("Again", "AgainTotal", 100);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Warning: Duplicate profile found! Again:AgainTotal \n"
                   "Warning: Duplicate profile found! Again:AgainTotal \n");
    EXPECT_DOUBLE_EQ(ProfileTimers::Get()->GetTime("AgainTotal"), 0.3);
}

TEST_F(ProfileTimerTest, EmptyNamesAndRecordOff) {
    // An empty timer name skips the timing table but still adds to the total.
    Run("", "OnlyTotal", 100);
    EXPECT_DOUBLE_EQ(ProfileTimers::Get()->GetTime("OnlyTotal"), 0.1);
    // -1 marks an entry that is not in the table, which keeps it apart from a measured time of 0.
    EXPECT_EQ(ProfileTimers::Get()->GetTiming("", "OnlyTotal"), -1.0);

    // The reverse case: an empty total name skips the sum, and the timing is kept under the
    // timer's name.
    Run("OnlyTiming", "", 100);
    EXPECT_DOUBLE_EQ(ProfileTimers::Get()->GetTiming("OnlyTiming", ""), 0.1);
    EXPECT_EQ(ProfileTimers::Get()->GetTime(""), -1.0);

    Run("NotRecorded", "NotRecordedTotal", 100, false);
    EXPECT_EQ(ProfileTimers::Get()->GetTiming("NotRecorded", "NotRecordedTotal"), -1.0);
    EXPECT_EQ(ProfileTimers::Get()->GetTime("NotRecordedTotal"), -1.0);
    EXPECT_EQ(ProfileTimers::Get()->GetTime("NeverRecorded"), -1.0);
}

TEST_F(ProfileTimerTest, DestructorStopsARunningTimer) {
    {
        // Left running on purpose; leaving the scope has to stop the timer and record its 40 ms.
        ProfileTimer t("Scoped", "ScopedTotal", true);
        t.Start();
        gNowMs += 40;
    }
    EXPECT_DOUBLE_EQ(ProfileTimers::Get()->GetTiming("Scoped", "ScopedTotal"), 0.04);
}

TEST_F(ProfileTimerTest, MeasuresAcrossTheClockWrap) {
    // The clock starts 100 ms short of 2^32 ms and ends 150 ms past it. A 32-bit millisecond count
    // would go back to 150 there, and the difference must still come out as 250 ms.
    gNowMs = (int64_t(1) << 32) - 100;
    Run("Wrap", "WrapTotal", 250);
    EXPECT_DOUBLE_EQ(ProfileTimers::Get()->GetTiming("Wrap", "WrapTotal"), 0.25);
}

TEST_F(ProfileTimerTest, PrintListsTimingsWithTheirTotals) {
    Run("pq", "r", 500);
    // Print puts a total under a timing when the total's name contains the timing's key.
    // "pq:r-sum" does, and is shown as "-sum".
    ProfileTimers::Get()->AddTime("pq:r-sum", 2.0);  // a total whose name contains the key "pq:r"
    std::ostringstream text;
    ProfileTimers::Get()->Print(text);
    // The total's name is shown without the characters of the key.
    EXPECT_NE(text.str().find("pq:r : 0.5\n\t-sum : 2\n"), std::string::npos) << text.str();
}
