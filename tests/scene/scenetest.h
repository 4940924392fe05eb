// SceneTest: ScriptResourceTest with the scene area set up (the object cache,
// the script runtime's agent and scene hooks, the module files), module
// set-up routines and a mesh preparation that record the agents they are
// called for, a "Rec" script function that records into the same list, and
// helpers that store class property files and scenes as the engine writes
// them and run frames of the scene step.
#pragma once

#include <gtest/gtest.h>

#include <lauxlib.h>
#include <lua.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "gameengine/app/shell/window/gamewindow.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/scene/world/agents/agentmodules.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/engine/sceneengine.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "script/scriptresourcetest.h"
#include "support/goldenstream.h"

namespace scenetest {

// What the routines, the mesh preparation and "Rec" saw, in order.
inline std::vector<std::string> gEvents;

inline void Record(const std::string& event) { gEvents.push_back(event); }

inline std::string NameOf(Agent* agent) { return agent ? agent->GetName().c_str() : "(none)"; }

// The class file every test description inherits: it names three modules.
inline const char* const kClassFile = "class_thing.prop";
inline const char* const kPlainClassFile = "class_plain.prop";

inline void CameraRoutine(Agent* agent, const Handle<PropertySet>&) { Record("camera " + NameOf(agent)); }
inline void DialogRoutine(Agent* agent, const Handle<PropertySet>&) { Record("dialog " + NameOf(agent)); }

inline bool Inherits(Agent* agent, const Handle<PropertySet>& module) {
    PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
    return props && !module.IsEmpty() && props->IsMyParent(module, true);
}

inline void PrepareMesh(Agent* agent, const Handle<PropertySet>& module, bool sliced,
                        AgentModuleSliceState* slice) {
    if (slice) slice->mbWorkPending = false;
    if (Inherits(agent, module)) Record(std::string(sliced ? "sliced mesh " : "mesh ") + NameOf(agent));
}

// Rec(...): its arguments joined by spaces; an agent's table as the name.
inline int luaRec(lua_State* L) {
    std::string text;
    for (int i = 1; i <= lua_gettop(L); ++i) {
        if (i > 1) text += ' ';
        if (lua_istable(L, i)) {
            text += NameOf(ScriptGetAgentArg(L, i));
        } else if (lua_isnil(L, i)) {
            text += "nil";
        } else {
            text += ScriptManager::ToString(L, i).c_str();
        }
    }
    Record(text);
    return 0;
}

// The stored file of a described object, as the engine writes it.
inline containertest::Bytes FileOfObject(void* object, MetaClassDescription* type, bool compressed = true) {
    return golden::ObjectFile(object, type, compressed);
}

inline Handle<Scene> SceneHandle(const char* name) {
    return Handle<Scene>(ResourceAddress(Symbol(name)), GetMetaClassDescription<Scene>());
}

inline bool Near(const Vector3& a, const Vector3& b) {
    return std::fabs(a.x - b.x) < 1e-4f && std::fabs(a.y - b.y) < 1e-4f && std::fabs(a.z - b.z) < 1e-4f;
}

inline Agent* Find(const char* name) { return Agent::FindAgent(Symbol(name)); }

// The agent names of a scene's descriptions in list order.
inline std::vector<std::string> InfoNames(const Scene& scene) {
    std::vector<std::string> out;
    for (Scene::AgentInfo* i = scene.GetAgentInfoList().GetHead(); i; i = Scene::AgentInfoList::Next(i))
        out.push_back(i->mAgentName.c_str());
    return out;
}

// Degrees between the node's facing and the line to the point, across the ground.
inline float YawDegreesTowards(Node* node, const Vector3& point) {
    Vector3 facing = Vector3::Forward * node->GetGlobalRotation();
    Vector3 toward = point - node->GetGlobalPosition();
    facing.y = toward.y = 0.0f;
    facing.Normalize();
    toward.Normalize();
    return std::acos(std::clamp(Dot(facing, toward), -1.0f, 1.0f)) * 180.0f / 3.14159265f;
}

// Runs the chunk, which must return true.
inline void ExpectLuaTrue(lua_State* L, const char* chunk) {
    SCOPED_TRACE(chunk);
    ASSERT_EQ(luaL_loadstring(L, chunk), LUA_OK) << lua_tostring(L, -1);
    ASSERT_EQ(lua_pcallk(L, 0, 1, 0, 0, nullptr), LUA_OK) << lua_tostring(L, -1);
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_settop(L, 0);
}

inline Scene::CompletionCallback Callback(const char* function) {
    Scene::CompletionCallback callback;
    callback.mFunction = function;
    return callback;
}

inline Scene::CompletionCallback Callback(const char* function, const char* argument) {
    Scene::CompletionCallback callback = Callback(function);
    callback.mArgument = argument;
    callback.mbHasArgument = true;
    return callback;
}

// A game window that is active unless told otherwise: picking answers only
// through an active one.
class TestGameWindow : public GameWindow {
public:
    bool IsActive() override { return mbActive; }
    int32_t GetNumPointers() override { return 1; }
    void GetPointerPosition(int32_t& x, int32_t& y, int32_t) override { x = y = 0; }
    bool mbActive = true;
};

}  // namespace scenetest

class SceneTest : public ScriptResourceTest {
protected:
    void SetUp() override {
        ScriptResourceTest::SetUp();
        // What the areas above the scene installed (the render engine's
        // scene-load brackets): a test changes the services, and they go
        // back as they were, for the later tests of the program.
        mSavedSceneServices = Scene::GetServices();
        scenetest::gEvents.clear();
        ASSERT_TRUE(ObjCacheMgr::Initialize());
        // The engine binds the script functions before it makes the state:
        // the fixture's first state is made again with them.
        SceneEngine::InstallScriptHooks();
        ScriptManager::Shutdown();
        ScriptManager::StateInitialize(false, false);
        L = ScriptManager::GetState();
        ASSERT_NE(L, nullptr);
        lua_register(L, "Rec", &scenetest::luaRec);
        // The class file the descriptions inherit names three modules (a set
        // drops parents that do not load, so the module files exist).
        PropertySet thing;
        for (const char* module : {"module_camera.prop", "module_renderable.prop", "module_dialog.prop"}) {
            PropertySet empty;
            StoreSet(module, empty);
            thing.AddParent(scripttest::NamedSet(module));
        }
        StoreSet(scenetest::kClassFile, thing);
        PropertySet plain;
        StoreSet(scenetest::kPlainClassFile, plain);
        AgentModules::Initialize();
        AgentModules::SetSetupRoutine("Camera", &scenetest::CameraRoutine);
        AgentModules::SetSetupRoutine("dialog", &scenetest::DialogRoutine);
        AgentModules::MeshServices mesh;
        mesh.mpPrepareForAgent = &scenetest::PrepareMesh;
        AgentModules::SetMeshServices(mesh);
    }

    void TearDown() override {
        Scene::RemoveAllScenes();
        Scene::ResetRequests();
        EXPECT_EQ(Agent::GetAgentList().GetCount(), 0);
        EXPECT_EQ(Agent::GetSetupList().GetCount(), 0);
        EXPECT_EQ(Agent::GetIndexedCount(), 0);
        AgentModules::SetSetupRoutine("Camera", nullptr);
        AgentModules::SetSetupRoutine("dialog", nullptr);
        AgentModules::SetMeshServices(AgentModules::MeshServices());
        AgentModules::Shutdown();
        Scene::SetServices(mSavedSceneServices);
        Scene::SetGlobalTimeScale(1.0f);
        Agent::SetBoneNodeLookup(nullptr);
        Agent::SetRootBoneLookup(nullptr);
        Agent::SetHiddenChangedHook(nullptr);
        ScriptManager::Shutdown();
        ObjCacheMgr::Shutdown();
        ScriptResourceTest::TearDown();
    }

    Scene::Services mSavedSceneServices;

    // A scene of the name with one description per name (the first holds
    // the scene's own name when `withSceneAgent`), each inheriting the
    // class file.
    std::unique_ptr<Scene> MakeScene(const char* name, const std::vector<std::string>& agents,
                                     bool withSceneAgent = true) {
        auto scene = std::make_unique<Scene>();
        scene->mName = name;
        const Handle<PropertySet> parent = scripttest::NamedSet(scenetest::kClassFile);
        if (withSceneAgent) scene->AddAgentInfo(String(name), parent);
        for (const std::string& agent : agents)
            scene->AddAgentInfo(String(agent.c_str()), parent);
        return scene;
    }

    void StoreScene(Scene& scene) {
        WriteFile(scene.mName.c_str(), scenetest::FileOfObject(&scene, GetMetaClassDescription<Scene>()));
    }

    // Makes and stores the scene in one go.
    void StoreScene(const char* name, const std::vector<std::string>& agents, bool withSceneAgent = true) {
        std::unique_ptr<Scene> scene = MakeScene(name, agents, withSceneAgent);
        StoreScene(*scene);
    }

    // One frame of the engine's scene steps (requests, agent set-up), then
    // the script update.
    void SceneFrame(float seconds = 1.0f / 30.0f) {
        ++scripttest::gFrameNumber;
        scripttest::gFrameTime = seconds;
        Scene::UpdateSceneQueues(seconds);
        Agent::SetupAgents();
        ScriptManager::Update();
    }

    // Opens the scene at once, as an exclusive open request the next frame runs.
    Scene* OpenNow(const char* name) {
        Scene::RequestOpen(ResourceAddress(Symbol(name)), Scene::CompletionCallback(), 1000);
        SceneFrame();
        return Scene::FindSceneBySymbol(Symbol(name));
    }

    Scene* AddNow(const char* name, bool async = false) {
        Scene::QueueAddScene(ResourceAddress(Symbol(name)), Scene::CompletionCallback(), 1000, true, async);
        SceneFrame();
        Handle<Scene> handle = scenetest::SceneHandle(name);
        return handle.GetObject();
    }

    // The names of the agent list, in creation order.
    static std::vector<std::string> AgentListNames() {
        std::vector<std::string> out;
        for (Agent* a = Agent::GetAgentList().GetHead(); a; a = Agent::AgentList::Next(a))
            out.push_back(a->GetName().c_str());
        return out;
    }

    // The events that start with the prefix.
    static std::vector<std::string> Events(const std::string& prefix = std::string()) {
        std::vector<std::string> out;
        for (const std::string& e : scenetest::gEvents)
            if (e.compare(0, prefix.size(), prefix) == 0) out.push_back(e);
        return out;
    }

    // A Lua function kept as an on-agent-setup callback.
    void AddSetupCallback(const char* source) {
        ASSERT_EQ(luaL_loadstring(L, (std::string("return ") + source).c_str()), LUA_OK);
        ASSERT_EQ(lua_pcallk(L, 0, 1, 0, 0, nullptr), LUA_OK);
        ScriptManager::AddAgentSetupCallback(luaL_ref(L, LUA_REGISTRYINDEX));
    }
};
