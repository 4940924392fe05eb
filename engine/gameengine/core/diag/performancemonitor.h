// Performance monitor: per-frame samples of frame and GPU time, lighting
// load, agents and memory, reported as analytics records every interval.
#pragma once

#include <cstdint>
#include <vector>

#include "gameengine/core/text/symbol.h"

// The graphics device's memory figures; a budget of 0 means the device
// shares system memory.
struct GFXMemoryStats {
    uint64_t mBudget = 0;
    uint64_t mUsed = 0;
};

// One open scene as the monitor sees it.
class PerformanceSceneVisitor {
public:
    virtual ~PerformanceSceneVisitor() = default;
    // `lightingCounters` holds the scene's five lighting statistics, or is
    // null when the scene has none.
    virtual void Visit(int32_t agentCount, const int32_t* lightingCounters) = 0;
};

// What the monitor samples, filled by the layers that own it: the engine
// loop's frame timing and the render layer's published count, the scene
// list, and the graphics device. The default answers zeros, an empty scene
// list, no device, and the engine heap's own figures.
class PerformanceMonitorSource {
public:
    virtual ~PerformanceMonitorSource();

    // Seconds.
    virtual float GetFrameTime();
    // Seconds: the GPU time of the current frame-timing record.
    virtual float GetFrameGpuTime();
    virtual int32_t GetRenderFrameGpuCount();
    // The Symbol of the name of the first scene of the list that is not
    // hidden; empty when none.
    virtual Symbol GetBottomSceneSymbol();
    // Every open scene, in list order.
    virtual void VisitScenes(PerformanceSceneVisitor& visitor);
    virtual GFXMemoryStats GetDeviceMemoryStats();
    // Over all heap ids.
    virtual uint64_t GetHeapBudget();
    virtual uint64_t GetHeapUsedBytes();

    // The source the events read (null: the default). Main thread.
    static void Install(PerformanceMonitorSource* source);
    static PerformanceMonitorSource& Get();
};

// One sampled quantity. Sample runs once per frame; Report submits one
// analytics record per value; Reset starts the next interval.
class PerformanceMonitorEvent {
public:
    // The event type of every record the monitor submits.
    static constexpr Symbol kEventType{0x020790BF73274928ull};

    virtual ~PerformanceMonitorEvent();
    virtual void Sample() = 0;
    virtual void Report(int32_t frames) = 0;
    virtual void Reset() = 0;

    // total / frames rounded up (an integral quotient stays); 0 with fewer
    // than one frame.
    static int32_t Average(int32_t total, int32_t frames);
    static void SubmitInteger(uint64_t key, int64_t value);
    static void SubmitFloat(uint64_t key, float value);
};

class PerformanceMonitorEvent_CPU : public PerformanceMonitorEvent {
public:
    static constexpr uint64_t kAverageKey = 0x5FA972DE6C49AE6Full;
    static constexpr uint64_t kMaximumKey = 0x139E5C8297E3DE00ull;
    static constexpr uint64_t kStallsKey = 0xB37FF7021913AAFAull;

    void Sample() override;
    // Average ms, maximum ms, stalls since the last report.
    void Report(int32_t frames) override;
    void Reset() override;

    int32_t mTotalMs = 0;
    int32_t mMaximumMs = 0;
    int32_t mStallMark = 0;
};

class PerformanceMonitorEvent_GPU : public PerformanceMonitorEvent {
public:
    static constexpr uint64_t kAverageKey = 0xD012ACA28715CD73ull;
    static constexpr uint64_t kMaximumKey = 0x9C2582FE7CBFBD1Cull;
    static constexpr uint64_t kMaximumCountKey = 0xDB7C33D6F5CF7E63ull;

    void Sample() override;
    void Report(int32_t frames) override;
    void Reset() override;

    int32_t mTotalMs = 0;
    int32_t mMaximumMs = 0;
    int32_t mMaximumCount = 0;
};

class PerformanceMonitorEvent_Lighting : public PerformanceMonitorEvent {
public:
    static constexpr int kCounters = 5;
    static constexpr uint64_t kKeys[kCounters] = {0x3541185B74316F07ull, 0xB51D7D0BDEFC55D7ull,
                                                  0x049EADA18AF5D12Bull, 0x17FC51F814CF3E27ull,
                                                  0x20ACA3E25AC2E095ull};

    // Per counter, the largest sum over the scene list seen.
    void Sample() override;
    void Report(int32_t frames) override;
    void Reset() override;

    int32_t mMaximum[kCounters] = {};
};

class PerformanceMonitorEvent_Agent : public PerformanceMonitorEvent {
public:
    static constexpr uint64_t kMaximumKey = 0x910B257346BB2598ull;

    void Sample() override;
    void Report(int32_t frames) override;
    void Reset() override;

    int32_t mMaximum = 0;
};

class PerformanceMonitorEvent_Memory : public PerformanceMonitorEvent {
public:
    static constexpr uint64_t kHeapKey = 0x5048FB2C699EA47Full;
    static constexpr uint64_t kDeviceKey = 0x4DCA943479A32DB4ull;

    // Used / budget of the heap and of the device, in MiB; a device that
    // shares system memory counts its use against the heap.
    void Sample() override;
    void Report(int32_t frames) override;
    void Reset() override;

    double mMaximumHeapFraction = 0.0;
    double mMaximumDeviceFraction = 0.0;
};

class PerformanceMonitorBase {
public:
    PerformanceMonitorBase() = default;
    PerformanceMonitorBase(const PerformanceMonitorBase&) = delete;
    PerformanceMonitorBase& operator=(const PerformanceMonitorBase&) = delete;
    // Deletes every event, last to first.
    virtual ~PerformanceMonitorBase();
    virtual void CreateEvents() = 0;

    void SampleAll();
    // Every event reports with the frame count; the count returns to 0.
    void ReportAll();
    // When at least `interval` frames were sampled: ReportAll, then ResetAll.
    void ReportIfDue(int32_t interval);
    void ResetAll();
    void DeleteEvents();

    // Test double's entry: the engine never calls this; tests read the frames sampled.
    int32_t GetFrameCount() const { return mFrameCount; }
    // Test double's entry: the engine never calls this; tests read the events.
    const std::vector<PerformanceMonitorEvent*>& GetEvents() const { return mEvents; }

protected:
    std::vector<PerformanceMonitorEvent*> mEvents;
    int32_t mFrameCount = 0;
};

class PerformanceMonitor : public PerformanceMonitorBase {
public:
    // Preference keys of the two settings (category 5), and the scene during
    // which nothing is sampled.
    static constexpr Symbol kEnabledKey{0x6C43F595F5214CD9ull};
    static constexpr Symbol kReportIntervalKey{0x302275360CCA0314ull};
    static constexpr Symbol kExcludedScene{0x51FE33AEDC7F089Cull};
    static constexpr int32_t kDefaultReportInterval = 30;

    // CPU, GPU, lighting, agent and memory, in that order.
    void CreateEvents() override;

    // False while monitoring is disabled; otherwise the global monitor,
    // created on first use.
    static bool Get(PerformanceMonitor** out);
    // The engine loop's per-frame step.
    void Update();
    // Reports and resets when monitoring is enabled and at least the report
    // interval of frames was sampled; otherwise the frames keep accumulating.
    void Report();

    // The settings, applied by the preferences (off and 30 frames at start).
    // Turning monitoring off keeps the collected values.
    static void SetEnabled(bool enabled);
    // Test double's entry: the engine never calls this; tests read the setting.
    static bool IsEnabled();
    static void SetReportInterval(int32_t frames);
    // Test double's entry: the engine never calls this; tests read the setting.
    static int32_t GetReportInterval();

    // Destroys the global monitor (engine shutdown, tests).
    // Test double's entry: the engine never calls this; tests end the global monitor.
    static void DestroyGlobal();
};
