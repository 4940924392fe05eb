// LightScene: SceneTest with the light module behind its routine and file
// (written as the engine writes it), a scene of light agents and one plain
// agent, and helpers that set their keys and place their nodes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gameengine/app/tunables/tunables.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/lights/lightgroupinstance.h"
#include "gameengine/render/lights/lightinstance.h"
#include "gameengine/scene/world/settings/scenerender.h"
#include "scene/scenetest.h"

namespace lighttest {

inline const char* const kLampClass = "class_lamp.prop";

// What a group's listener was told.
class ProbeListener final : public LightGroupListener {
public:
    void OnLightChanged(int32_t kind, SceneLight* light) override { mChanges.emplace_back(kind, light); }
    void RefreshAll() override { ++mRefreshes; }
    void OnLightRemoved(SceneLight* light) override { mRemoved.push_back(light); }
    void OnGroupDestroyed() override { mbGroupGone = true; }
    std::vector<std::pair<int32_t, SceneLight*>> mChanges;
    std::vector<SceneLight*> mRemoved;
    int32_t mRefreshes = 0;
    bool mbGroupGone = false;
};

// A render object a group can list by role.
class PlainObject final : public SceneRenderObject {
public:
    void SetDirty(uint32_t, int32_t) override {}
};

class LightScene : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        SceneRender::Install();
        LightInstance::CreateDefaultPropFile(location.get());
        PropertySet lamp;
        lamp.AddParent(scripttest::NamedSet(LightInstance::kModuleFile));
        StoreSet(kLampClass, lamp);
        AgentModules::Shutdown();
        AgentModules::Initialize();
        AgentModules::SetSetupRoutine("LightInstance", &LightInstance::SetupAgent);
        Tunables::gLightGroups.RestoreDefault();
    }
    void TearDown() override {
        Tunables::gLightGroups.RestoreDefault();
        SceneTest::TearDown();
        AgentModules::SetSetupRoutine("LightInstance", nullptr);
    }

    // A scene of the lamps (light agents) and its scene agent, which is none.
    Scene* OpenLamps(const std::vector<std::string>& lamps, const char* sceneName = "lamps.scene") {
        auto scene = std::make_unique<Scene>();
        scene->mName = sceneName;
        scene->AddAgentInfo(String(sceneName), scripttest::NamedSet(scenetest::kPlainClassFile));
        for (const std::string& name : lamps)
            scene->AddAgentInfo(String(name.c_str()), scripttest::NamedSet(kLampClass));
        StoreScene(*scene);
        mpScene = AddNow(sceneName);
        return mpScene;
    }
    static LightInstance* Lamp(const char* name) {
        return LightInstance::FindForAgent(scenetest::Find(name));
    }
    template <class T>
    static void SetKey(const char* agent, const char* key, const T& value) {
        scenetest::Find(agent)->mhAgentProps.GetObject()->SetKeyValue(Symbol(key), value);
        PropertySet::FlushPendingCallbacks();
    }
    static void Place(const char* agent, const Vector3& position, const Quaternion& rotation = Quaternion()) {
        scenetest::Find(agent)->GetNode()->SetLocalTransform(Transform(rotation, position));
    }
    LightGroup* Group(const char* name, bool create = false) {
        return SceneRender::GetLightGroup(mpScene, Symbol(name), create);
    }

    Scene* mpScene = nullptr;
};

}  // namespace lighttest
