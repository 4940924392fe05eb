// RenderPerformanceSource: the monitor's samples from the application
// shell's clock, the scene list and the render layer.
#include "gameengine/render/engine/renderperformancesource.h"

#include "gameengine/app/shell/gameengine.h"
#include "gameengine/render/gfx/gfxplatform.h"
#include "gameengine/render/gfx/rendermemorystats.h"
#include "gameengine/render/gfx/renderthread.h"
#include "gameengine/scene/world/scenes/scene.h"

float RenderPerformanceSource::GetFrameTime() { return GameEngine::GetFrameTime(); }

float RenderPerformanceSource::GetFrameGpuTime() { return 0.0f; }

int32_t RenderPerformanceSource::GetRenderFrameGpuCount() {
    return RenderThread::Exists() ? RenderThread::GetInFlightCount() : 0;
}

Symbol RenderPerformanceSource::GetBottomSceneSymbol() {
    const String name = Scene::GetBottomSceneName();
    return name.empty() ? Symbol() : Symbol(name.c_str());
}

void RenderPerformanceSource::VisitScenes(PerformanceSceneVisitor& visitor) {
    for (Scene* scene = Scene::GetSceneList().GetHead(); scene; scene = Scene::SceneList::Next(scene))
        visitor.Visit(scene->GetAgentCount(), nullptr);
}

GFXMemoryStats RenderPerformanceSource::GetDeviceMemoryStats() {
    const RenderMemoryStats& stats = GFXPlatform::GetMemoryStats();
    return GFXMemoryStats{stats.mBudget, stats.GetTotalBytes()};
}

void RenderPerformanceSource::Install() {
    static RenderPerformanceSource source;
    PerformanceMonitorSource::Install(&source);
}
