// The areas above the application shell, each installing itself.
#include "gameengine/engineareas.h"

#include "gameengine/animation/chore/agentstate.h"
#include "gameengine/animation/engine/animationengine.h"
#include "gameengine/dialog/engine/dialogengine.h"
#include "gameengine/online/engine/onlineengine.h"
#include "gameengine/render/engine/renderengine.h"
#include "gameengine/resource/loading/asyncloadmanager.h"
#include "gameengine/save/saveengine.h"
#include "gameengine/scene/engine/sceneengine.h"
#include "gameengine/sound/system/soundsystem.h"

namespace {

// What the asynchronous loads ask of render and sound, from both areas.
const AsyncLoadServices kAsyncLoadServices = [] {
    AsyncLoadServices services;
    RenderEngine::FillAsyncLoadServices(services);
    SoundEngine::FillAsyncLoadServices(services);
    return services;
}();

}  // namespace

void InstallEngineAreas() {
    SceneEngine::Install();
    AgentState::Install();
    AnimationEngine::Install();
    RenderEngine::Install();
    SoundEngine::Install();
    DialogEngine::Install();
    AsyncLoadManager::SetServices(&kAsyncLoadServices);
    SaveEngine::Install();
    OnlineEngine::Install();
}
