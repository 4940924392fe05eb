// The scene area's place in the engine's steps and in the script runtime.
#include "gameengine/scene/engine/sceneengine.h"

#include "gameengine/app/tools/defaultmodulefiles.h"
#include "gameengine/app/services/engineservices.h"
#include "gameengine/app/services/enginesteps.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/app/shell/input/inputagent.h"
#include "gameengine/app/prefs/preferences.h"
#include "gameengine/app/shell/input/rollover.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/resource/bundles/runtimeproperties.h"
#include "gameengine/scene/world/agents/agentmodules.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/cameras/camerablend.h"
#include "gameengine/scene/world/cameras/cameralayer.h"
#include "gameengine/scene/logic/logicgroup.h"
#include "gameengine/scene/scriptapi/luaagent.h"
#include "gameengine/scene/scriptapi/luaagenthierarchy.h"
#include "gameengine/scene/scriptapi/luaagentscreen.h"
#include "gameengine/scene/scriptapi/luaagenttransform.h"
#include "gameengine/scene/scriptapi/luacamera.h"
#include "gameengine/scene/scriptapi/luacursor.h"
#include "gameengine/scene/scriptapi/luarollover.h"
#include "gameengine/scene/scriptapi/luamathscene.h"
#include "gameengine/scene/world/scenes/luascene.h"
#include "gameengine/scene/scriptapi/luascenepreload.h"
#include "gameengine/scene/scriptapi/luawalkboxes.h"
#include "gameengine/scene/rendermodules/moviemodule.h"
#include "gameengine/scene/physics/physics.h"
#include "gameengine/scene/physics/physicsobject.h"
#include "gameengine/scene/logic/rules.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/scenes/scenepreload.h"
#include "gameengine/scene/selection/selectable.h"
#include "gameengine/scene/selection/trigger.h"
#include "gameengine/scene/rendermodules/viewportmodule.h"
#include "gameengine/script/base/scripthooks.h"

namespace {

bool SelectionBoxOf(Agent* agent, BoundingBox& box) {
    Selectable* selectable = Selectable::FindForAgent(agent);
    if (!selectable) return false;
    box = selectable->mBoundingBox;
    return true;
}

// The shutdown step the area shares with other subsystems: whatever was in
// the slot before runs first.
EngineStepFunction gSharedShutdown = nullptr;

Agent* FindAgentByName(Symbol name) { return Agent::FindAgent(name); }

Handle<PropertySet> AgentProps(Agent* agent) { return agent->mhAgentProps; }

Scene* AgentScene(Agent* agent) { return agent->mpScene; }

WeakPointerID* AgentWeakId(Agent* agent) { return agent; }

String AgentName(Agent* agent) { return agent->GetName(); }

ObjOwner* AgentObjOwner(Agent* agent) { return agent->GetNode(); }

// The engine's scene-audio scales read the bottom scene's agent; the agent
// holds the set while the scene lives.
PropertySet* BottomSceneAgentProperties() {
    Scene* scene = Scene::GetBottomScene();
    Agent* agent = scene ? scene->GetSceneAgent() : nullptr;
    if (!agent) return nullptr;
    Handle<PropertySet> properties = Agent::GetSceneProperties(agent);
    return properties.IsLoaded() ? properties.GetObject() : nullptr;
}

void InitializeModules() {
    SceneEngine::InstallScriptHooks();
    AgentModules::Initialize();
}

void ShutdownModules() {
    if (gSharedShutdown) gSharedShutdown();
    // The movie player's media library goes before the module registry.
    MovieModule::UnloadLibrary();
    AgentModules::Shutdown();
}

void TearDownScenes() { Scene::RemoveAllScenes(); }

void ShutdownScenes() {
    Scene::RemoveAllScenes();
    Scene::ResetRequests();
    SceneCameras::Shutdown();
    SceneProperties::ResetAudioScales();
}

}  // namespace

namespace SceneEngine {

void Install() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    Meta::InstallTypeCatalogue(MetaCatalogue_scene());
    EngineSteps::SetSlot(ePhase_Frame, "6.5", &FrameSceneRequests);
    EngineSteps::SetSlot(ePhase_Frame, "6.6", &Agent::SetupAgents);
    EngineSteps::SetSlot(ePhase_Initialize, "46", &InitializeModules);
    EngineSteps::SetSlot(ePhase_Shutdown, "10", &ShutdownScenes);
    EngineSteps::ChainSlot(ePhase_Shutdown, "21", &ShutdownModules, &gSharedShutdown);
    EngineSteps::SetSlot(ePhase_GameBody, "7", &TearDownScenes);
    // Input and cursors name, hold and look into agents through these.
    InputAgentServices& input = GetInputAgentServices();
    input.mpWeakId = &AgentWeakId;
    input.mpGetName = &AgentName;
    input.mpGetObjOwner = &AgentObjOwner;
    AgentModules::SetSetupRoutine("Rollover", &Rollover::SetupAgent);
    ScenePreload::Install();
    Camera::Install();
    CameraBlends::Install();
    PhysicsObject::Install();
    Viewport::Install();
    MovieModule::Install();
    GetEngineServices().mpInvalidateCameras = &Camera::InvalidateAllCameras;
    GetEngineServices().mpTrackCameraMotion = [] { CameraMotion::Update(); };
    GetEngineServices().mpBottomSceneAgentProperties = &BottomSceneAgentProperties;
    SceneProperties::Install();
    SceneRender::Install();
    // The game-logic preferences read the same runtime sets agents hold.
    GetPreferenceServices().mpGetRuntimeProperties = &SaveLoadManager::GetRuntimeProperties;
    DefaultModuleFiles::SetWriter("logicGroup_logicItem_dlgNode",
                                  &LogicGroup::LogicItem::CreateDefaultDlgNodePropFile);
    // Picking, triggers (frame slot "6.18"), kinematic moves and the
    // physics-world step (frame slot "6.17").
    Selectable::Install();
    Trigger::Install();
    Physics::Install();
    // Physics objects are sized by their agent's selection box, and the
    // kinematic moves' frame step also steps each scene's rigid-body world.
    PhysicsObject::SetSelectionBoxQuery(&SelectionBoxOf);
    Physics::SetWorldStepper(Scene::GetServices().mpStepPhysics);
}

void InstallScriptHooks() {
    ScriptHooks::RegisterType(ScriptHooks::eType_Agent, GetMetaClassDescription<Agent>());
    ScriptHooks::RegisterType(ScriptHooks::eType_Scene, GetMetaClassDescription<Scene>());
    ScriptHooks::SetAgentPusher(&LuaScene::PushAgentTable);
    ScriptHooks::AgentServices services;
    services.mpFindAgent = &FindAgentByName;
    services.mpGetProps = &AgentProps;
    services.mpGetScene = &AgentScene;
    ScriptHooks::SetAgentServices(services);
    // The shell's functions first: a state that has the scene's functions
    // has the shell's too, so that the reset of a state (which runs
    // "InputMapperDeactivateAll()") calls the input mappers' own function in
    // every engine set up from the scene area up, not its stub.
    GameEngine::RegisterScriptFunctions();
    LuaScene::BindScriptFunctions();
    LuaScenePreload::BindScriptFunctions();
    LuaAgent::BindScriptFunctions();
    LuaCamera::BindScriptFunctions();
    LuaAgentScreen::BindScriptFunctions();
    LuaCursor::BindScriptFunctions();
    LuaRollover::BindScriptFunctions();
    LuaAgentTransform::BindScriptFunctions();
    LuaAgentHierarchy::BindScriptFunctions();
    LuaMathScene::BindScriptFunctions();
    LuaWalkBoxes::BindScriptFunctions();
    PhysicsWorld::BindScriptFunctions();
    Physics::BindScriptFunctions();
    Rules::BindScriptFunctions();
}

void FrameSceneRequests() { Scene::UpdateSceneQueues(ScriptHooks::GetFrameTime()); }

}  // namespace SceneEngine
