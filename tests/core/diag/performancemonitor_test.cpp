// Tests of the performance monitor (with a fake source and a fake analytics
// sink), the stall counter and analytics values.
#include "gameengine/core/diag/performancemonitor.h"

#include <gtest/gtest.h>

#include <vector>

#include "gameengine/core/diag/analyticsrecord.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/diag/stallcounter.h"

namespace {

// Drives the performance monitor one frame at a time and checks the analytics records it sends. A
// test sets fields of the fake source, calls Update through Frames so that the monitor samples
// them, then calls Report and reads the records from the fake sink. A report goes out once the
// interval's number of frames has been counted, and it starts the count and the events afresh. The
// monitor, its switches, the installed source and sink and the stall counter are process-wide, so
// the fixture sets and restores them around each of its tests. The last tests cover the defaults,
// analytics values and the stall counter without the fixture.
constexpr uint64_t kMebibyte = 1 << 20;

// Answers from public fields, which tests change between frames; a frame samples whatever they
// hold when Update runs.
class FakeSource : public PerformanceMonitorSource {
public:
    struct Scene {
        int32_t agents;
        bool lit;
        int32_t lighting[5];
    };

    float GetFrameTime() override { return mFrameTime; }
    float GetFrameGpuTime() override { return mGpuTime; }
    int32_t GetRenderFrameGpuCount() override { return mGpuCount; }
    Symbol GetBottomSceneSymbol() override { return mBottomScene; }
    // An unlit scene passes null for its lighting, so the visitor has to count its agents without
    // reading lighting values.
    void VisitScenes(PerformanceSceneVisitor& visitor) override {
        for (const Scene& s : mScenes)
            visitor.Visit(s.agents, s.lit ? s.lighting : nullptr);
    }
    GFXMemoryStats GetDeviceMemoryStats() override { return mDevice; }
    uint64_t GetHeapBudget() override { return mHeapBudget; }
    uint64_t GetHeapUsedBytes() override { return mHeapUsed; }

    float mFrameTime = 0.0f;
    float mGpuTime = 0.0f;
    int32_t mGpuCount = 0;
    Symbol mBottomScene;
    std::vector<Scene> mScenes;
    GFXMemoryStats mDevice;
    // A budget of 1024 MiB makes the expected fractions exact: 256 MiB used is 0.25.
    uint64_t mHeapBudget = 1024 * kMebibyte;
    uint64_t mHeapUsed = 0;
};

class FakeSink : public AnalyticsSink {
public:
    // Keeps a copy, so that records can be examined after Report has returned.
    void Submit(const AnalyticsRecord& record) override { mRecords.push_back(record); }
    std::vector<uint64_t> Keys() const {
        std::vector<uint64_t> keys;
        for (const AnalyticsRecord& r : mRecords)
            keys.push_back(r.mKey.GetCRC());
        return keys;
    }
    // The value submitted under `key` (the last one); -999 when absent.
    int64_t Integer(uint64_t key) const {
        // Searches from the newest record, so a test may report several times without clearing the
        // list and still read the latest value.
        for (auto r = mRecords.rbegin(); r != mRecords.rend(); ++r)
            if (r->mKey.GetCRC() == key) return r->mValue.GetInteger();
        return -999;
    }
    float Float(uint64_t key) const {
        for (auto r = mRecords.rbegin(); r != mRecords.rend(); ++r)
            if (r->mKey.GetCRC() == key) return r->mValue.GetFloat();
        return -999.0f;
    }

    std::vector<AnalyticsRecord> mRecords;
};

using CPU = PerformanceMonitorEvent_CPU;
using GPU = PerformanceMonitorEvent_GPU;
using Lighting = PerformanceMonitorEvent_Lighting;
using Agent = PerformanceMonitorEvent_Agent;
using MemoryEvent = PerformanceMonitorEvent_Memory;

class PerformanceMonitorTest : public ::testing::Test {
protected:
    // Installs the fakes before a test can create the monitor, and clears stalls left by earlier
    // tests.
    void SetUp() override {
        PerformanceMonitorSource::Install(&mSource);
        AnalyticsSink::Install(&mSink);
        PerformanceMonitor::SetEnabled(true);
        PerformanceMonitor::SetReportInterval(PerformanceMonitor::kDefaultReportInterval);
        StallCounter::Reset();
    }
    void TearDown() override {
        // Destroying the monitor drops its frame count and events, so the next test counts from
        // zero. The defaults test also relies on monitoring being switched off again here.
        PerformanceMonitor::DestroyGlobal();
        PerformanceMonitor::SetEnabled(false);
        PerformanceMonitor::SetReportInterval(PerformanceMonitor::kDefaultReportInterval);
        PerformanceMonitorSource::Install(nullptr);
        AnalyticsSink::Install(nullptr);
        StallCounter::Reset();
    }

    // Needs monitoring to be enabled, since Get hands out no monitor otherwise.
    PerformanceMonitor& Monitor() {
        PerformanceMonitor* monitor = nullptr;
        EXPECT_TRUE(PerformanceMonitor::Get(&monitor));
        return *monitor;
    }
    // Only samples; the tests call Report themselves and so decide when a report may fall.
    void Frames(int count) {
        for (int i = 0; i < count; ++i)
            Monitor().Update();
    }

    FakeSource mSource;
    FakeSink mSink;
};

}  // namespace

TEST_F(PerformanceMonitorTest, ReportAfterTheIntervalInEventOrder) {
    Frames(29);
    Monitor().Report();
    EXPECT_TRUE(mSink.mRecords.empty());  // 29 frames: not due, still counting
    EXPECT_EQ(Monitor().GetFrameCount(), 29);

    // 29 + 1 reaches the default interval of 30. The early Report above must not have reset the
    // count.
    Frames(1);
    Monitor().Report();
    const std::vector<uint64_t> expected = {
        CPU::kAverageKey,      CPU::kMaximumKey,        CPU::kStallsKey,    GPU::kAverageKey,
        GPU::kMaximumKey,      GPU::kMaximumCountKey,   Lighting::kKeys[0], Lighting::kKeys[1],
        Lighting::kKeys[2],    Lighting::kKeys[3],      Lighting::kKeys[4], Agent::kMaximumKey,
        MemoryEvent::kHeapKey, MemoryEvent::kDeviceKey,
    };
    // Order matters as well as content: 3 CPU, 3 GPU, 5 lighting, 1 agent and 2 memory records
    // make 14.
    EXPECT_EQ(mSink.Keys(), expected);
    for (size_t i = 0; i < mSink.mRecords.size(); ++i) {
        const AnalyticsRecord& r = mSink.mRecords[i];
        EXPECT_EQ(r.mEventType.GetCRC(), 0x020790BF73274928ull);
        EXPECT_TRUE(r.mSubKey.IsEmpty());
        // Indexes 12 and 13 are the two memory fractions; the twelve before them are integers.
        EXPECT_EQ(r.mValue.mKind, i >= 12 ? AnalyticsValue::eKind_Float : AnalyticsValue::eKind_Integer) << i;
    }
    EXPECT_EQ(Monitor().GetFrameCount(), 0);

    mSink.mRecords.clear();
    Monitor().Report();  // nothing sampled since
    EXPECT_TRUE(mSink.mRecords.empty());
}

// Times are cut to whole milliseconds per frame before they are added, and the average is then
// rounded up. 16.7 ms counts as 16 and 33.4 ms as 33.
TEST_F(PerformanceMonitorTest, FrameTimesAverageRoundedUp) {
    PerformanceMonitor::SetReportInterval(3);
    for (float seconds : {0.0167f, 0.0167f, 0.0334f}) {
        mSource.mFrameTime = seconds;
        // Half of each frame time: 8.35, 8.35 and 16.7 ms count as 8, 8 and 16.
        mSource.mGpuTime = seconds / 2;
        Frames(1);
    }
    Monitor().Report();
    EXPECT_EQ(mSink.Integer(CPU::kAverageKey), 22);  // 16 + 16 + 33 = 65; 65 / 3 rounded up
    EXPECT_EQ(mSink.Integer(CPU::kMaximumKey), 33);
    EXPECT_EQ(mSink.Integer(GPU::kAverageKey), 11);  // 8 + 8 + 16 = 32; 10.67 rounded up
    EXPECT_EQ(mSink.Integer(GPU::kMaximumKey), 16);

    // After the report every event starts over.
    mSink.mRecords.clear();
    mSource.mFrameTime = 0.010f;
    // Zero shows that the GPU maximum was cleared: a leftover 16 would still win over it.
    mSource.mGpuTime = 0.0f;
    Frames(3);
    Monitor().Report();
    EXPECT_EQ(mSink.Integer(CPU::kAverageKey), 10);  // an integral quotient stays
    EXPECT_EQ(mSink.Integer(CPU::kMaximumKey), 10);
    EXPECT_EQ(mSink.Integer(GPU::kMaximumKey), 0);

    // 65 is 3 * 21 + 2, so the remainder lifts 21 to 22. With a count of zero the average is 0 and
    // nothing is divided.
    EXPECT_EQ(PerformanceMonitorEvent::Average(65, 3), 22);
    EXPECT_EQ(PerformanceMonitorEvent::Average(7, 0), 0);
}

// Within a frame the scenes are added up; across the frames of an interval the largest sum is
// kept.
TEST_F(PerformanceMonitorTest, GpuCountScenesAndAgentsKeepTheirMaxima) {
    PerformanceMonitor::SetReportInterval(2);
    mSource.mGpuCount = 7;
    // This frame sums to 3 + 4 + 1 = 8 agents, the unlit scene included. The two lit scenes give 1
    // + 10, 2 + 0, 3 + 0, 4 + 0 and 5 + 1.
    mSource.mScenes = {{3, true, {1, 2, 3, 4, 5}}, {4, false, {}}, {1, true, {10, 0, 0, 0, 1}}};
    Frames(1);
    mSource.mGpuCount = 2;
    // One scene with more agents than the previous three together, but with lower lighting sums or
    // equal ones.
    mSource.mScenes = {{20, true, {2, 2, 2, 2, 2}}};
    Frames(1);
    Monitor().Report();
    EXPECT_EQ(mSink.Integer(GPU::kMaximumCountKey), 7);
    // Each slot keeps its own maximum; here the first frame's 11, 2, 3, 4, 6 hold against the
    // second frame's 2s.
    const int64_t lighting[5] = {11, 2, 3, 4, 6};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(mSink.Integer(Lighting::kKeys[i]), lighting[i]) << i;
    // The agent maximum comes from the second frame, 20 against 8.
    EXPECT_EQ(mSink.Integer(Agent::kMaximumKey), 20);

    mSink.mRecords.clear();
    mSource.mScenes.clear();  // an empty scene list sums to 0
    Frames(2);
    Monitor().Report();
    EXPECT_EQ(mSink.Integer(Agent::kMaximumKey), 0);
    EXPECT_EQ(mSink.Integer(Lighting::kKeys[0]), 0);
}

TEST_F(PerformanceMonitorTest, MemoryFractions) {
    PerformanceMonitor::SetReportInterval(1);
    // With a device budget, device use is measured against it: 512 / 2048 = 0.25. With none,
    // device use is added to the heap's: (256 + 256) / 1024 = 0.5, and the device fraction is 0.
    const struct {
        const char* name;
        uint64_t heapUsed, deviceBudget, deviceUsed;
        float heapFraction, deviceFraction;
    } cases[] = {
        {"dedicated device", 256 * kMebibyte, 2048 * kMebibyte, 512 * kMebibyte, 0.25f, 0.25f},
        {"shared memory counts against the heap", 256 * kMebibyte, 0, 256 * kMebibyte, 0.5f, 0.0f},
        {"no device", 768 * kMebibyte, 0, 0, 0.75f, 0.0f},
    };
    for (const auto& c : cases) {
        mSink.mRecords.clear();
        mSource.mHeapUsed = c.heapUsed;
        mSource.mDevice = {c.deviceBudget, c.deviceUsed};
        Frames(1);
        Monitor().Report();
        EXPECT_FLOAT_EQ(mSink.Float(MemoryEvent::kHeapKey), c.heapFraction) << c.name;
        EXPECT_FLOAT_EQ(mSink.Float(MemoryEvent::kDeviceKey), c.deviceFraction) << c.name;
    }
    mSink.mRecords.clear();
    // The heap still has 768 MiB in use from the last case, so the 0 comes from the absent budget,
    // not from an empty heap.
    mSource.mHeapBudget = 0;  // no budget: no fraction
    Frames(1);
    Monitor().Report();
    EXPECT_EQ(mSink.Float(MemoryEvent::kHeapKey), 0.0f);
}

TEST_F(PerformanceMonitorTest, StallsSinceTheLastReport) {
    PerformanceMonitor::SetReportInterval(1);
    // Added before the monitor is first created, yet part of the first report: creation does not
    // take the current count as its starting point.
    StallCounter::Add(3);
    Frames(1);
    Monitor().Report();
    EXPECT_EQ(mSink.Integer(CPU::kStallsKey), 3);
    // The counter still stands at 3; with nothing added since the last report the difference is 0.
    Frames(1);
    Monitor().Report();
    EXPECT_EQ(mSink.Integer(CPU::kStallsKey), 0);
    // The counter goes to 5 and the report gives 5 - 3 = 2.
    StallCounter::Add(2);
    Frames(1);
    Monitor().Report();
    EXPECT_EQ(mSink.Integer(CPU::kStallsKey), 2);
    // The dialog preload sets the counter back: what it counted since is
    // this interval's count, not a negative one.
    StallCounter::Reset();
    // The counter now reads 1, below the 5 seen at the last report. The difference of -4 is not
    // reported; the count since the reset is.
    StallCounter::Add(1);
    Frames(1);
    Monitor().Report();
    EXPECT_EQ(mSink.Integer(CPU::kStallsKey), 1);
}

TEST_F(PerformanceMonitorTest, ExcludedSceneCountsNoFrame) {
    mSource.mBottomScene = PerformanceMonitor::kExcludedScene;
    // A 1000 ms frame would stand out in the later maximum if an excluded frame were sampled after
    // all.
    mSource.mFrameTime = 1.0f;
    // More than the 30 frames of the interval, so the empty report below is not merely early.
    Frames(40);
    EXPECT_EQ(Monitor().GetFrameCount(), 0);
    EXPECT_TRUE(Monitor().GetEvents().empty());  // not even created
    Monitor().Report();
    EXPECT_TRUE(mSink.mRecords.empty());

    mSource.mBottomScene = Symbol("adv_forest");
    mSource.mFrameTime = 0.005f;
    Frames(30);
    // The five events, CPU, GPU, lighting, agent and memory, exist once frames are counted.
    EXPECT_EQ(Monitor().GetEvents().size(), 5u);
    Monitor().Report();
    EXPECT_EQ(mSink.Integer(CPU::kMaximumKey), 5);
}

TEST_F(PerformanceMonitorTest, DisabledMonitoringKeepsItsValues) {
    // This reference stays usable while monitoring is off, because switching it off does not
    // destroy the monitor.
    PerformanceMonitor& monitor = Monitor();
    PerformanceMonitor* again = nullptr;
    ASSERT_TRUE(PerformanceMonitor::Get(&again));
    EXPECT_EQ(again, &monitor);  // one global monitor

    mSource.mFrameTime = 0.050f;
    Frames(30);
    PerformanceMonitor::SetEnabled(false);
    EXPECT_FALSE(PerformanceMonitor::Get(&again));
    // The report is due after 30 frames, but while disabled it sends nothing and leaves the count
    // and samples in place.
    monitor.Report();
    EXPECT_TRUE(mSink.mRecords.empty());
    EXPECT_EQ(monitor.GetFrameCount(), 30);

    PerformanceMonitor::SetEnabled(true);
    // Once enabled again, the held samples go out without a further frame.
    Monitor().Report();
    EXPECT_EQ(mSink.Integer(CPU::kAverageKey), 50);
}

TEST_F(PerformanceMonitorTest, RecordsWithoutASinkAreDropped) {
    AnalyticsSink::Install(nullptr);
    Frames(30);
    Monitor().Report();  // nothing to deliver to, nothing breaks
    // The interval counts as reported even without a sink, so its samples are not saved for one
    // installed later.
    EXPECT_EQ(Monitor().GetFrameCount(), 0);
    EXPECT_TRUE(mSink.mRecords.empty());
}

// Runs without the fixture, so it sees the built-in settings, or the same values restored by the
// fixture's TearDown.
TEST(PerformanceMonitorDefaults, OffWithThirtyFramesAndTheEngineHeap) {
    EXPECT_FALSE(PerformanceMonitor::IsEnabled());
    PerformanceMonitor* monitor = nullptr;
    EXPECT_FALSE(PerformanceMonitor::Get(&monitor));
    // A refused Get leaves the caller's pointer null.
    EXPECT_EQ(monitor, nullptr);
    EXPECT_EQ(PerformanceMonitor::GetReportInterval(), 30);
    EXPECT_EQ(PerformanceMonitor::kEnabledKey.GetCRC(), 0x6C43F595F5214CD9ull);
    EXPECT_EQ(PerformanceMonitor::kReportIntervalKey.GetCRC(), 0x302275360CCA0314ull);
    // With no source installed, Get still returns a usable one: it gives zeros and an empty scene,
    // and takes the heap budget from the engine's memory system.
    PerformanceMonitorSource& source = PerformanceMonitorSource::Get();
    EXPECT_EQ(source.GetFrameTime(), 0.0f);
    EXPECT_TRUE(source.GetBottomSceneSymbol().IsEmpty());
    EXPECT_EQ(source.GetDeviceMemoryStats().mBudget, 0u);
    EXPECT_EQ(source.GetHeapBudget(), Memory::GetBudget());
}

TEST(AnalyticsValue, KindsAndPayloads) {
    const AnalyticsValue i = AnalyticsValue::FromInteger(-5);
    // Kinds are compared as plain numbers, so reordering the enumeration would fail here.
    EXPECT_EQ(i.mKind, 0);
    EXPECT_EQ(i.GetInteger(), -5);
    const AnalyticsValue f = AnalyticsValue::FromFloat(0.25f);
    EXPECT_EQ(f.mKind, 1);
    // The float is stored as its IEEE 754 bits: 0.25 is 2^-2, with biased exponent 125, which
    // gives 0x3E800000 and no other bits set in the payload.
    EXPECT_EQ(f.mPayload, 0x3E800000u);
    EXPECT_EQ(f.GetFloat(), 0.25f);
    const AnalyticsValue s = AnalyticsValue::FromSymbol(Symbol("scene"));
    EXPECT_EQ(s.mKind, 2);
    EXPECT_EQ(s.GetSymbol(), Symbol("scene"));
}

TEST(StallCounter, CountsWhatIsAddedUntilReset) {
    StallCounter::Reset();
    StallCounter::Add();
    // Add without an argument counts one, so 1 + 4 = 5.
    StallCounter::Add(4);
    EXPECT_EQ(StallCounter::Get(), 5);
    StallCounter::Reset();
    EXPECT_EQ(StallCounter::Get(), 0);
}
