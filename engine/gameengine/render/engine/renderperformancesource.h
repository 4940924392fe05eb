// RenderPerformanceSource: what the performance monitor samples in the
// running engine, from the areas that own it: the frame time of the
// application shell's clock, the scene list, and the render layer's frames
// in flight and device memory. The render area installs it at start-up.
#pragma once

#include "gameengine/core/diag/performancemonitor.h"

class RenderPerformanceSource final : public PerformanceMonitorSource {
public:
    float GetFrameTime() override;
    // No GPU timer queries are made: 0.
    float GetFrameGpuTime() override;
    // The frames the render thread holds.
    int32_t GetRenderFrameGpuCount() override;
    Symbol GetBottomSceneSymbol() override;
    // Each open scene's agents and, when it has a light manager, the five
    // figures of the manager's latest frame record (truncated to counts).
    void VisitScenes(PerformanceSceneVisitor& visitor) override;
    GFXMemoryStats GetDeviceMemoryStats() override;

    // The one source; installed once (RenderEngine::Install).
    static void Install();
};
