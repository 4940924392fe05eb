// The demo town as the engine runs it headless, for the tests that play it
// end to end: its sources converted into a test's folder by the tool, and
// what engine start-up gives its agents (the camera, selectable and trigger
// modules, the device's viewport, the runtime game-logic set the rules
// keep their state in) set up and taken down again.
#pragma once

#include <string>

#include "gameengine/app/shell/gameengine.h"
#include "gameengine/app/shell/input/inputagent.h"
#include "gameengine/app/prefs/preferences.h"
#include "gameengine/render/mesh/d3dmesh.h"
#include "gameengine/render/lighting/lightmanager.h"
#include "gameengine/render/renderobjects/meshkeys.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/bundles/runtimeproperties.h"
#include "gameengine/scene/world/agents/agentmodules.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/cameras/cameralayer.h"
#include "gameengine/scene/physics/physics.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/selection/selectable.h"
#include "gameengine/scene/selection/trigger.h"
#include "gameengine/script/runtime/objects/locationinfo.h"
#include "support/demodata.h"

namespace demotown {

#ifdef QV_QVMETA_CONVERT
// The town's files converted from the demo's sources into the folder (a
// path ending in '/'); the name of the first that fails, or empty.
inline std::string Convert(const std::string& folder) {
    // The types of the ground's and the crate's mesh keys (the mesh, and the
    // ground's indirect-lighting system), which the engine's start-up
    // registers: the town's scene reads with them.
    GetMetaClassDescription<Handle<D3DMesh>>();
    GetMetaClassDescription<MeshSceneEnlightenData>();
    for (const char* name :
         {"class_prop.prop", "module_scene.prop", "module_camera.prop", "module_selectable.prop",
          "module_trigger.prop", "module_light.prop", "class_town_sun.prop", "module_env_tile.prop",
          "module_environment.prop", "module_env_lightgroup.prop", "module_enlightensystem.prop",
          "module_env_light.prop", "demo_town.rules", "demo_town.scene"})
        if (demodata::Convert(demodata::DemoFile(std::string(name) + ".json"), folder + name) != 0)
            return name;
    ResourceDirectory::RefreshAll();
    return std::string();
}
#endif

// What start-up sets up for the town's agents; the physics moves read the
// clock. The camera module file already cached in `location` gets the
// camera's defaults merged in, as the engine's writer does.
inline void Install(ResourceConcreteLocation* location, float (*clock)()) {
    // The types of the descriptions' keys, which the engine's start-up registers.
    GetMetaClassDescription<LocationInfo>();
    GetMetaClassDescription<Scene::AgentQualitySettings>();
    GetMetaClassDescription<K7LightSceneInternalData>();
    GetMetaClassDescription<BlendMode>();
    Camera::WriteDefaultFile(location);
    GetPreferenceServices().mpGetRuntimeProperties = &SaveLoadManager::GetRuntimeProperties;
    GameEngine::InitGameLogicProps();
    // What the render device would report, and the modules the engine sets up.
    CameraViewport viewport;
    viewport.mbDeviceExists = true;
    viewport.mWidth = 1024;
    viewport.mHeight = 576;
    CameraViewport::Set(viewport);
    AgentModules::Shutdown();
    AgentModules::Initialize();
    AgentModules::SetSetupRoutine("Camera", &Camera::SetupAgentModule);
    SceneCameras::Install();
    Selectable::Install();
    AgentModules::SetSetupRoutine("Trigger", &Trigger::SetupAgent);
    Physics::SetTimeSource(clock);
}

// Undoes Install (harmless without it) once the scene fixture has closed
// everything; `input` is the input services from before the test.
inline void Uninstall(const InputAgentServices& input) {
    Physics::SetTimeSource(nullptr);
    AgentModules::SetSetupRoutine("Trigger", nullptr);
    AgentModules::SetSetupRoutine("Selectable", nullptr);
    GetInputAgentServices() = input;
    GameEngine::ReleaseGameLogicProps();
    GetPreferenceServices().mpGetRuntimeProperties = nullptr;
    SceneCameras::Shutdown();
    SaveLoadManager::ClearRuntimeProperties(true);
    CameraViewport::Set(CameraViewport());
}

}  // namespace demotown
