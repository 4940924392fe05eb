// LightModuleScene: LightScene with the light manager installed as the
// engine installs it (the scene's slots, the mesh services, the light-probe
// and cinematic-light routines), their module files written, class files
// that inherit them, and the slots emptied again afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "gameengine/render/lighting/cinematiclight.h"
#include "gameengine/render/lighting/lightmanager.h"
#include "gameengine/render/lighting/lightprobe.h"
#include "gameengine/render/renderobjects/rendermesh.h"
#include "lighttest.h"

namespace lightmoduletest {

inline const char* const kProbeClass = "class_probevolume.prop";
inline const char* const kCinLightClass = "class_cinlight.prop";
inline const char* const kRigClass = "class_cinrig.prop";

class LightModuleScene : public lighttest::LightScene {
protected:
    void SetUp() override {
        LightScene::SetUp();
        // What the render engine installed before (once a process) comes back
        // at the end for the suites after these; otherwise the end takes out
        // what the set-up put in.
        mbLightingWasInstalled = SceneRender::GetServices().mpCreateLightManager != nullptr;
        mpSavedIndirectFactory = LightManager::GetIndirectLightingFactory();
        LightManager::Install();
        LightProbe::Register(location.get());
        CinematicLight::CreateDefaultPropFile(location.get());
        CinematicLightRig::CreateDefaultPropFile(location.get());
        const std::pair<const char*, const char*> classes[] = {{kProbeClass, LightProbe::kModuleFile},
                                                               {kCinLightClass, CinematicLight::kModuleFile},
                                                               {kRigClass, CinematicLightRig::kModuleFile}};
        for (const auto& [file, module] : classes) {
            PropertySet set;
            set.AddParent(scripttest::NamedSet(module));
            StoreSet(file, set);
        }
        AgentModules::Shutdown();
        AgentModules::Initialize();
        AgentModules::SetSetupRoutine("LightInstance", &LightInstance::SetupAgent);
        LightManager::Install();
    }
    void TearDown() override {
        LightScene::TearDown();
        for (const char* routine : {"LightProbe", "CinematicLight", "CinematicLightRig"})
            AgentModules::SetSetupRoutine(routine, nullptr);
        SceneRender::Services services = SceneRender::GetServices();
        services.mpCreateLightManager = nullptr;
        services.mpDestroyLightManager = nullptr;
        services.mpRefreshLightManager = nullptr;
        services.mpGetLightManagerData = nullptr;
        services.mpLoadIndirectLighting = nullptr;
        SceneRender::SetServices(services);
        RenderObject_Mesh::SetLightServices(nullptr);
        RenderObject_Mesh::SetProbeServices(nullptr);
        LightManager::SetSelectionHandler(nullptr);
        LightManager::SetIndirectLightingFactory(mpSavedIndirectFactory);
        if (mbLightingWasInstalled) LightManager::Install();
    }
    bool mbLightingWasInstalled = false;
    IndirectLightingFactory* mpSavedIndirectFactory = nullptr;

    // A scene (its scene agent a plain one) of agents named with their class files.
    Scene* Open(const std::vector<std::pair<std::string, const char*>>& agents,
                const char* sceneName = "room.scene") {
        auto scene = std::make_unique<Scene>();
        scene->mName = sceneName;
        scene->AddAgentInfo(String(sceneName), scripttest::NamedSet(scenetest::kPlainClassFile));
        for (const auto& [name, file] : agents)
            scene->AddAgentInfo(String(name.c_str()), scripttest::NamedSet(file));
        StoreScene(*scene);
        mpScene = AddNow(sceneName);
        return mpScene;
    }
    LightManager* Manager() const { return LightManager::GetIfAny(mpScene); }
};

}  // namespace lightmoduletest
