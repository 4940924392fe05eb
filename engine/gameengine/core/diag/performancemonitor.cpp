// Performance monitor: the events, the monitor and its settings.
#include "gameengine/core/diag/performancemonitor.h"

#include <cmath>

#include "gameengine/core/diag/analyticsrecord.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/diag/stallcounter.h"

namespace {

// Gathers frame, lighting, agent and memory figures in event objects and submits them as analytics
// records once enough frames were counted. Update creates the events on first use, has each of
// them read the current source, and counts the frame. Report hands that count to the events when
// the interval is reached, then clears it and their figures. The source, the settings and the
// monitor itself are plain globals with no lock, so their callers must not run concurrently.
PerformanceMonitorSource gDefaultSource;
PerformanceMonitorSource* gSource = nullptr;

bool gEnabled = false;
int32_t gReportInterval = PerformanceMonitor::kDefaultReportInterval;
PerformanceMonitor* gMonitor = nullptr;

// Seconds to whole milliseconds, truncated.
int32_t Milliseconds(float seconds) { return int32_t(seconds * 1000.0f); }

double ToMiB(uint64_t bytes) { return double(bytes) / double(1 << 20); }

// Sums of the five lighting counters and of the agents over the scene list.
class SceneSums : public PerformanceSceneVisitor {
public:
    void Visit(int32_t agentCount, const int32_t* lightingCounters) override {
        mAgents += agentCount;
        // A scene may have agents but no lighting counters; its agents are still added.
        if (!lightingCounters) return;
        for (int i = 0; i < PerformanceMonitorEvent_Lighting::kCounters; ++i)
            mLighting[i] += lightingCounters[i];
    }

    int32_t mAgents = 0;
    int32_t mLighting[PerformanceMonitorEvent_Lighting::kCounters] = {};
};

// Walks the scenes anew on every call. The default source visits none, which leaves all sums at 0.
SceneSums SumScenes() {
    SceneSums sums;
    PerformanceMonitorSource::Get().VisitScenes(sums);
    return sums;
}

}  // namespace

// ---------------------------------------------------------------------------
// Source

PerformanceMonitorSource::~PerformanceMonitorSource() {
    // Falls back to the default source, unless another one has been installed since.
    if (gSource == this) gSource = nullptr;
}

float PerformanceMonitorSource::GetFrameTime() { return 0.0f; }
float PerformanceMonitorSource::GetFrameGpuTime() { return 0.0f; }
int32_t PerformanceMonitorSource::GetRenderFrameGpuCount() { return 0; }
Symbol PerformanceMonitorSource::GetBottomSceneSymbol() { return Symbol(); }
void PerformanceMonitorSource::VisitScenes(PerformanceSceneVisitor&) {}
GFXMemoryStats PerformanceMonitorSource::GetDeviceMemoryStats() { return {}; }
uint64_t PerformanceMonitorSource::GetHeapBudget() { return Memory::GetBudget(); }

uint64_t PerformanceMonitorSource::GetHeapUsedBytes() {
    const int64_t used = Memory::GetAllocatedBytes();
    // A negative signed count would turn into a huge unsigned one and pin the heap maximum, so it
    // is reported as 0.
    return used > 0 ? uint64_t(used) : 0;
}

void PerformanceMonitorSource::Install(PerformanceMonitorSource* source) { gSource = source; }

PerformanceMonitorSource& PerformanceMonitorSource::Get() { return gSource ? *gSource : gDefaultSource; }

// ---------------------------------------------------------------------------
// Events

PerformanceMonitorEvent::~PerformanceMonitorEvent() = default;

int32_t PerformanceMonitorEvent::Average(int32_t total, int32_t frames) {
    if (frames < 1) return 0;
    // Rounds up: 50 ms over 3 frames is 16.67 and gives 17. The guard above returns 0 rather than
    // dividing by zero frames.
    return int32_t(std::ceil(float(total) / float(frames)));
}

void PerformanceMonitorEvent::SubmitInteger(uint64_t key, int64_t value) {
    AnalyticsRecord{kEventType, Symbol(key), Symbol(), AnalyticsValue::FromInteger(value)}.Submit();
}

void PerformanceMonitorEvent::SubmitFloat(uint64_t key, float value) {
    AnalyticsRecord{kEventType, Symbol(key), Symbol(), AnalyticsValue::FromFloat(value)}.Submit();
}

void PerformanceMonitorEvent_CPU::Sample() {
    // Each frame is truncated before it is added, so 16.7 ms contributes 16 to both the total and
    // the maximum.
    const int32_t ms = Milliseconds(PerformanceMonitorSource::Get().GetFrameTime());
    mTotalMs += ms;
    if (ms > mMaximumMs) mMaximumMs = ms;
}

void PerformanceMonitorEvent_CPU::Report(int32_t frames) {
    SubmitInteger(kAverageKey, Average(mTotalMs, frames));
    SubmitInteger(kMaximumKey, mMaximumMs);
    // The dialog preload sets the counter back to 0; what it counted since
    // then is the whole of this interval's stalls, never a negative count.
    const int32_t stalls = StallCounter::Get();
    // With a mark of 5, a counter of 8 reports 3 stalls; a counter of 2 shows it was set back, and
    // reports 2.
    SubmitInteger(kStallsKey, stalls >= mStallMark ? stalls - mStallMark : stalls);
    mStallMark = stalls;
}

// The stall mark is left alone on purpose of the next report: it must still hold the counter's
// value at the last one, or old stalls would be counted again.
void PerformanceMonitorEvent_CPU::Reset() {
    mTotalMs = 0;
    mMaximumMs = 0;
}

void PerformanceMonitorEvent_GPU::Sample() {
    PerformanceMonitorSource& source = PerformanceMonitorSource::Get();
    const int32_t ms = Milliseconds(source.GetFrameGpuTime());
    mTotalMs += ms;
    if (ms > mMaximumMs) mMaximumMs = ms;
    // The count is tracked as a maximum of its own and may come from a different frame than the
    // longest GPU time.
    const int32_t count = source.GetRenderFrameGpuCount();
    if (count > mMaximumCount) mMaximumCount = count;
}

void PerformanceMonitorEvent_GPU::Report(int32_t frames) {
    SubmitInteger(kAverageKey, Average(mTotalMs, frames));
    SubmitInteger(kMaximumKey, mMaximumMs);
    SubmitInteger(kMaximumCountKey, mMaximumCount);
}

void PerformanceMonitorEvent_GPU::Reset() {
    mTotalMs = 0;
    mMaximumMs = 0;
    mMaximumCount = 0;
}

void PerformanceMonitorEvent_Lighting::Sample() {
    // The counters are summed over all scenes first, so each maximum is the peak of a whole
    // frame's total, not of a single scene. The counters peak independently of one another.
    const SceneSums sums = SumScenes();
    for (int i = 0; i < kCounters; ++i)
        if (sums.mLighting[i] > mMaximum[i]) mMaximum[i] = sums.mLighting[i];
}

void PerformanceMonitorEvent_Lighting::Report(int32_t) {
    for (int i = 0; i < kCounters; ++i)
        SubmitInteger(kKeys[i], mMaximum[i]);
}

void PerformanceMonitorEvent_Lighting::Reset() {
    for (int32_t& m : mMaximum)
        m = 0;
}

void PerformanceMonitorEvent_Agent::Sample() {
    const int32_t agents = SumScenes().mAgents;
    if (agents > mMaximum) mMaximum = agents;
}

void PerformanceMonitorEvent_Agent::Report(int32_t) { SubmitInteger(kMaximumKey, mMaximum); }

void PerformanceMonitorEvent_Agent::Reset() { mMaximum = 0; }

void PerformanceMonitorEvent_Memory::Sample() {
    PerformanceMonitorSource& source = PerformanceMonitorSource::Get();
    const uint64_t budget = source.GetHeapBudget();
    uint64_t used = source.GetHeapUsedBytes();
    const GFXMemoryStats device = source.GetDeviceMemoryStats();
    uint64_t deviceUsed = device.mUsed;
    // A device budget of 0 means there is no separate pool to measure against, so device memory is
    // charged to the heap. With 600 MiB of heap and 200 MiB of device memory in use and a heap
    // budget of 1000 MiB, the heap fraction is 0.8 and the device fraction 0.
    if (device.mBudget == 0) {
        used += device.mUsed;
        deviceUsed = 0;
    }
    // A zero budget yields a fraction of 0 instead of a division by zero. Nothing caps the result,
    // so use beyond the budget gives more than 1.
    const double heapFraction = budget ? ToMiB(used) / ToMiB(budget) : 0.0;
    const double deviceFraction = device.mBudget ? ToMiB(deviceUsed) / ToMiB(device.mBudget) : 0.0;
    if (heapFraction > mMaximumHeapFraction) mMaximumHeapFraction = heapFraction;
    if (deviceFraction > mMaximumDeviceFraction) mMaximumDeviceFraction = deviceFraction;
}

void PerformanceMonitorEvent_Memory::Report(int32_t) {
    SubmitFloat(kHeapKey, float(mMaximumHeapFraction));
    SubmitFloat(kDeviceKey, float(mMaximumDeviceFraction));
}

void PerformanceMonitorEvent_Memory::Reset() {
    mMaximumHeapFraction = 0.0;
    mMaximumDeviceFraction = 0.0;
}

// ---------------------------------------------------------------------------
// Monitor

PerformanceMonitorBase::~PerformanceMonitorBase() { DeleteEvents(); }

void PerformanceMonitorBase::SampleAll() {
    for (PerformanceMonitorEvent* e : mEvents)
        e->Sample();
}

void PerformanceMonitorBase::ReportAll() {
    for (PerformanceMonitorEvent* e : mEvents)
        e->Report(mFrameCount);
    // Cleared only after the loop, because the events divide their totals by this count.
    mFrameCount = 0;
}

// Reports at the first call with at least `interval` counted frames. The figures must be submitted
// before ResetAll wipes them.
void PerformanceMonitorBase::ReportIfDue(int32_t interval) {
    if (mFrameCount < interval) return;
    ReportAll();
    ResetAll();
}

void PerformanceMonitorBase::ResetAll() {
    for (PerformanceMonitorEvent* e : mEvents)
        e->Reset();
}

void PerformanceMonitorBase::DeleteEvents() {
    // The monitor owns its events. Emptying the list also makes the next Update create new ones.
    while (!mEvents.empty()) {
        delete mEvents.back();
        mEvents.pop_back();
    }
}

void PerformanceMonitor::CreateEvents() {
    mEvents.push_back(new PerformanceMonitorEvent_CPU());
    mEvents.push_back(new PerformanceMonitorEvent_GPU());
    mEvents.push_back(new PerformanceMonitorEvent_Lighting());
    mEvents.push_back(new PerformanceMonitorEvent_Agent());
    mEvents.push_back(new PerformanceMonitorEvent_Memory());
}

bool PerformanceMonitor::Get(PerformanceMonitor** out) {
    // While disabled, no monitor is created and `out` is left untouched, so callers must check the
    // result before using it.
    if (!gEnabled) return false;
    if (!gMonitor) gMonitor = new PerformanceMonitor();
    if (out) *out = gMonitor;
    return true;
}

void PerformanceMonitor::Update() {
    // Frames in the excluded scene are neither sampled nor counted, so they don't lower the
    // averages or bring the next report closer.
    if (PerformanceMonitorSource::Get().GetBottomSceneSymbol() == kExcludedScene) return;
    if (mEvents.empty()) {
        CreateEvents();
        if (mEvents.empty()) {
            ++mFrameCount;
            return;
        }
        ResetAll();
    }
    SampleAll();
    // Counted once per sampling pass, which keeps the count equal to the number of frames in the
    // events' totals.
    ++mFrameCount;
}

void PerformanceMonitor::Report() {
    if (gEnabled) ReportIfDue(gReportInterval);
}

// Disabling keeps an existing monitor and its figures; an interval already begun continues once it
// is enabled again.
void PerformanceMonitor::SetEnabled(bool enabled) { gEnabled = enabled; }
bool PerformanceMonitor::IsEnabled() { return gEnabled; }
void PerformanceMonitor::SetReportInterval(int32_t frames) { gReportInterval = frames; }
int32_t PerformanceMonitor::GetReportInterval() { return gReportInterval; }

void PerformanceMonitor::DestroyGlobal() {
    delete gMonitor;
    // With the pointer cleared, a later Get builds a fresh monitor if monitoring is still enabled.
    gMonitor = nullptr;
}
