// The performance monitor in the booted demo: turned on by its preference,
// it samples every frame what the engine's areas give it (the frame clock,
// the game scene's agents, the heap) and reports through the analytics sink.
#include <gtest/gtest.h>

#include <map>

#include "demoboot.h"
#include "gameengine/core/diag/analyticsrecord.h"
#include "gameengine/core/diag/performancemonitor.h"
#include "gameengine/scene/world/scenes/scene.h"

namespace demobootperformance_test {
namespace {

class RecordingSink final : public AnalyticsSink {
public:
    void Submit(const AnalyticsRecord& record) override {
        if (record.mEventType == PerformanceMonitorEvent::kEventType)
            mValues[record.mKey.GetCRC()] = record.mValue;
    }
    std::map<uint64_t, AnalyticsValue> mValues;
};

class DemoBootPerformanceMonitor : public demoboot::DemoBootTest {};

TEST_F(DemoBootPerformanceMonitor, ThePreferenceTurnsItOnAndItSamplesTheRunningEngine) {
    demoboot::DemoBoot boot;
    RecordingSink sink;
    AnalyticsSink::Install(&sink);
    bool offAtStart = false, reported = false;
    int32_t agents = 0, switchedAt = 0;
    const int code = boot.Run([&](int32_t frame) {
        PropertySet* prefs = GameEngine::GetPreferencesObject();
        Scene* scene = Scene::GetBottomScene();
        if (!prefs) return true;
        if (!scene) return frame >= 300;
        if (!switchedAt) {
            offAtStart = !PerformanceMonitor::IsEnabled();
            prefs->SetKeyValue<bool>(PerformanceMonitor::kEnabledKey, true);
            prefs->SetKeyValue<int32_t>(PerformanceMonitor::kReportIntervalKey, 10);
            switchedAt = frame;
            return false;
        }
        // A report is due after ten sampled frames; a dialog that starts
        // meanwhile may send it first, so the sink is what is watched.
        PerformanceMonitor* monitor = nullptr;
        if (PerformanceMonitor::Get(&monitor) && monitor) monitor->Report();
        reported = sink.mValues.count(PerformanceMonitorEvent_CPU::kAverageKey) != 0;
        if (reported) agents = scene->GetAgentCount();
        return reported || frame >= switchedAt + 300;
    });
    AnalyticsSink::Install(nullptr);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(offAtStart);
    ASSERT_TRUE(reported) << "no report in 300 frames";
    const auto value = [&](uint64_t key) {
        const auto it = sink.mValues.find(key);
        return it == sink.mValues.end() ? AnalyticsValue::FromInteger(-1) : it->second;
    };
    // The frames took time; the game scene's agents; the heap holds something.
    EXPECT_GT(value(PerformanceMonitorEvent_CPU::kAverageKey).GetInteger(), 0);
    EXPECT_GT(agents, 0);
    // The maximum over the sampled frames: at least the agents there at the report (an agent
    // the story makes and drops meanwhile, as a dialog can, counts while it lives).
    EXPECT_GE(value(PerformanceMonitorEvent_Agent::kMaximumKey).GetInteger(), agents);
    EXPECT_GT(value(PerformanceMonitorEvent_Memory::kHeapKey).GetFloat(), 0.0f);
    EXPECT_GE(value(PerformanceMonitorEvent_GPU::kMaximumCountKey).GetInteger(), 0);
}

}  // namespace
}  // namespace demobootperformance_test
