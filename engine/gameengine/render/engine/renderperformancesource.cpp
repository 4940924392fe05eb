// RenderPerformanceSource: the monitor's samples from the application
// shell's clock, the scene list and the render layer.
#include "gameengine/render/engine/renderperformancesource.h"

#include "gameengine/app/shell/gameengine.h"
#include "gameengine/render/gfx/gfxplatform.h"
#include "gameengine/render/gfx/rendermemorystats.h"
#include "gameengine/render/gfx/renderthread.h"
#include "gameengine/render/lighting/lightmanager.h"
#include "gameengine/scene/world/scenes/scene.h"

// VisitScenes copies mValues entry by entry up to kCounters, so a figure added on one side alone
// stops the build here instead of making that loop read past the record.
static_assert(sizeof(LightManager::FrameStats::mValues) / sizeof(float) == PerformanceMonitorEvent_Lighting::kCounters,
              "one figure of the light manager's record per lighting counter");

float RenderPerformanceSource::GetFrameTime() { return GameEngine::GetFrameTime(); }

float RenderPerformanceSource::GetFrameGpuTime() { return 0.0f; }

// Exists is asked first, so a run without a render thread reports 0 and GetInFlightCount is not
// called.
int32_t RenderPerformanceSource::GetRenderFrameGpuCount() {
    return RenderThread::Exists() ? RenderThread::GetInFlightCount() : 0;
}

Symbol RenderPerformanceSource::GetBottomSceneSymbol() {
    const String name = Scene::GetBottomSceneName();
    return name.empty() ? Symbol() : Symbol(name.c_str());
}

void RenderPerformanceSource::VisitScenes(PerformanceSceneVisitor& visitor) {
    for (Scene* scene = Scene::GetSceneList().GetHead(); scene; scene = Scene::SceneList::Next(scene)) {
        // The scene's lighting statistics: the light manager's latest frame
        // record (a scene without a manager has none), its values as counts.
        int32_t counters[PerformanceMonitorEvent_Lighting::kCounters];
        // Stays null for a scene without a light manager, so the visitor can tell that case from a
        // manager whose figures are all zero.
        const int32_t* lighting = nullptr;
        if (const LightManager* manager = LightManager::GetIfAny(scene)) {
            const LightManager::FrameStats& latest = manager->stats[manager->statsIndex];
            // The conversion drops the fraction: a figure of 3.9 is passed on as 3.
            for (int32_t i = 0; i < PerformanceMonitorEvent_Lighting::kCounters; ++i)
                counters[i] = int32_t(latest.mValues[i]);
            lighting = counters;
        }
        // The pointer leads into this iteration's local array, so it is good only during the call;
        // a visitor that wants to keep the figures has to copy them.
        visitor.Visit(scene->GetAgentCount(), lighting);
    }
}

GFXMemoryStats RenderPerformanceSource::GetDeviceMemoryStats() {
    const RenderMemoryStats& stats = GFXPlatform::GetMemoryStats();
    return GFXMemoryStats{stats.mBudget, stats.GetTotalBytes()};
}

void RenderPerformanceSource::Install() {
    // Being a function static, the source lives until the program ends, so the installed pointer
    // stays valid; calling again installs the same object.
    static RenderPerformanceSource source;
    PerformanceMonitorSource::Install(&source);
}
