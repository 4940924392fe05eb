// The camera script functions. A camera argument is an agent whose node holds
// a camera; a missing one has no effect and answers the neutral value. The
// navigation camera functions write the module's keys into the agent's set
// and ask the module, through its registered services, about settling.
#include "gameengine/scene/scriptapi/luacamera.h"

#include <lua.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "gameengine/app/shell/gameengine.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/cameras/camerablend.h"
#include "gameengine/scene/world/cameras/cameralayer.h"
#include "gameengine/scene/world/scenes/luascene.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace {

// The engine's skipped-frame count, as the camera layers raise it.
LuaCamera::RenderDelayHook gRenderDelayHook = &GameEngine::RaiseSkipRenderCount;
LuaCamera::NavCamServices gNavCam;

Camera* CameraArg(lua_State* L, int index) {
    return Camera::FindForAgent(lua_gettop(L) >= index ? ScriptGetAgentArg(L, index) : nullptr);
}

float NumberArg(lua_State* L, int index) {
    return lua_gettop(L) >= index && lua_isnumber(L, index) ? float(lua_tonumber(L, index)) : 0.0f;
}

Vector3 Vector3Arg(lua_State* L, int index) {
    Vector3 v;
    if (lua_gettop(L) >= index) ScriptManager::GetVector3(L, index, v);
    return v;
}

// The camera's scene, when it has camera layers. The scripts' top layer is
// the scene's last one, its base layer, which the activations, pushes and
// pops work on.
Scene* LayeredScene(Camera* camera) {
    Agent* agent = camera ? camera->GetAgent() : nullptr;
    Scene* scene = agent ? agent->GetScene() : nullptr;
    return scene && SceneCameras::GetBaseLayer(scene) ? scene : nullptr;
}

int luaCameraActivate(lua_State* L) {
    Camera* camera = CameraArg(L, 1);
    lua_settop(L, 0);
    if (Scene* scene = LayeredScene(camera)) {
        SceneCameras::ActivateCamera(scene, camera);
        if (gRenderDelayHook) gRenderDelayHook(1);
    }
    return 0;
}

int luaCameraPush(lua_State* L) {
    Camera* camera = CameraArg(L, 1);
    lua_settop(L, 0);
    if (Scene* scene = LayeredScene(camera)) SceneCameras::PushCamera(scene, camera);
    return 0;
}

int luaCameraPop(lua_State* L) {
    Camera* camera = CameraArg(L, 1);
    lua_settop(L, 0);
    if (Scene* scene = LayeredScene(camera)) SceneCameras::PopCamera(scene, camera);
    return 0;
}

// CameraBlendPush / CameraBlendPop (agent, seconds [, in, out]): both curve
// modes are smooth (3) unless exactly three or four arguments name them.
template <void (*Blend)(Agent*, float, int32_t, int32_t)>
int luaCameraBlend(lua_State* L) {
    const int n = lua_gettop(L);
    Agent* agent = n >= 1 ? ScriptGetAgentArg(L, 1) : nullptr;
    const float seconds = NumberArg(L, 2);
    const int32_t in = n == 3 || n == 4 ? int32_t(NumberArg(L, 3)) : 3;
    const int32_t out = n == 4 ? int32_t(NumberArg(L, 4)) : 3;
    lua_settop(L, 0);
    Blend(agent, seconds, in, out);
    return 0;
}

int luaCameraGetFOV(lua_State* L) {
    Camera* camera = CameraArg(L, 1);
    lua_settop(L, 0);
    lua_pushnumber(L, camera ? camera->GetHFOV() * camera->GetHFOVScale() : 0.0f);
    return 1;
}

int luaCameraSetFOV(lua_State* L) {
    Camera* camera = CameraArg(L, 1);
    const float degrees = NumberArg(L, 2);
    lua_settop(L, 0);
    if (camera) camera->SetHFOV(degrees);
    return 0;
}

int luaCameraGetLogicalScreenPos(lua_State* L) {
    Camera* camera = CameraArg(L, 1);
    const Vector3 world = Vector3Arg(L, 2);
    lua_settop(L, 0);
    ScriptManager::PushVector3(L, camera ? camera->WorldToLogicalScreen(world) : Vector3());
    return 1;
}

int luaCameraGetScreenPosFromWorldPos(lua_State* L) {
    Camera* camera = CameraArg(L, 1);
    const Vector3 world = Vector3Arg(L, 2);
    lua_settop(L, 0);
    if (camera)
        ScriptManager::PushVector3(L, camera->WorldToLogicalScreen(world));
    else
        lua_pushnil(L);
    return 1;
}

int luaCameraGetWorldPosFromLogicalScreenPos(lua_State* L) {
    Camera* camera = CameraArg(L, 1);
    Vector2 screen;
    if (lua_gettop(L) >= 2) ScriptManager::GetVector2(L, 2, screen);
    const float depth = NumberArg(L, 3);
    lua_settop(L, 0);
    Vector3 world;
    if (camera)
        world = camera->LogicalScreenToWorld(screen.x, screen.y, std::max(depth, camera->GetNearClip()));
    ScriptManager::PushVector3(L, world);
    return 1;
}

// A resource argument of the scene type: a handle of another type names no
// scene, and a scene not in memory has no layers (nothing is loaded). The
// layer listed is the one the pushes and pops work on.
int luaSceneGetCameraLayerStack(lua_State* L) {
    MetaClassDescription* sceneType = GetMetaClassDescription<Scene>();
    const HandleBase handle =
        lua_gettop(L) >= 1 ? ScriptManager::GetResourceHandle(L, 1, sceneType) : HandleBase();
    lua_settop(L, 0);
    lua_createtable(L, 0, 0);
    HandleObjectInfo* info = handle.GetTypeDescription() == sceneType ? handle.GetObjectInfo() : nullptr;
    auto* scene = static_cast<Scene*>(info ? info->GetLoadedObject() : nullptr);
    CameraLayer* layer = scene ? SceneCameras::GetBaseLayer(scene) : nullptr;
    if (!layer) return 1;
    int index = 0;
    for (const WeakPtr<Camera>& entry : layer->mCameras) {
        Camera* camera = entry.Get();
        Agent* agent = camera ? camera->GetAgent() : nullptr;
        if (!agent) continue;
        lua_pushstring(L, agent->GetName().c_str());
        lua_rawseti(L, -2, ++index);
    }
    return 1;
}

// ---- The navigation camera ----

struct NavModeName {
    const char* mpName;
    int32_t mValue;
};
// The modes scripts may name, exactly as written; the scene-position and
// conversation modes are the module's own.
constexpr NavModeName kNavModes[] = {{"eNone", 1},           {"eLookAt", 2},
                                     {"eOrbit", 3},          {"eAnimation_Track", 4},
                                     {"eAnimation_Time", 5}, {"eAnimation_Pos_ProceduralLookAt", 6}};

// (agent): true unless the agent's navigation camera is still moving.
int luaCameraGetSettled(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = ScriptGetAgentArg(L, 1);
    frame.Clear();
    bool settled = true;
    if (agent && gNavCam.mpGetSettled && !gNavCam.mpGetSettled(agent, settled)) settled = true;
    lua_pushboolean(L, settled);
    return frame.Results();
}

// (agent [, settle = true]): the settle request; true settles now.
int luaCameraSettle(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = ScriptGetAgentArg(L, 1);
    const bool settle = frame.Has(2) ? frame.GetBoolean(2) : true;
    frame.Clear();
    if (agent && gNavCam.mpSetSettleRequest) gNavCam.mpSetSettleRequest(agent, settle);
    return frame.Results();
}

int luaCameraSetNavMode(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = ScriptGetAgentArg(L, 1);
    const String name = frame.GetString(2);
    frame.Clear();
    for (const NavModeName& mode : kNavModes) {
        if (std::strcmp(name.c_str(), mode.mpName) != 0) continue;
        MetaClassDescription* type = gNavCam.mpGetModeType ? gNavCam.mpGetModeType() : nullptr;
        LuaCamera::SetNavCamKey(agent, LuaCamera::NavCamKeys::kMode, &mode.mValue,
                                type ? type : GetMetaClassDescription<int32_t>());
        break;
    }
    return frame.Results();
}

// (camera agent, target agent): the target's name; both must exist.
int luaCameraSetNavTarget(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = ScriptGetAgentArg(L, 1);
    Agent* target = ScriptGetAgentArg(L, 2);
    frame.Clear();
    if (target) {
        const String name = target->GetName();
        LuaCamera::SetNavCamKey(agent, LuaCamera::NavCamKeys::kTarget, &name,
                                GetMetaClassDescription<String>());
    }
    return frame.Results();
}

// (agent, x, y, z) into a Vector3 key.
template <const Symbol& Key>
int luaCameraSetNavVector(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = ScriptGetAgentArg(L, 1);
    const Vector3 value(frame.GetNumber(2), frame.GetNumber(3), frame.GetNumber(4));
    frame.Clear();
    LuaCamera::SetNavCamKey(agent, Key, &value, GetMetaClassDescription<Vector3>());
    return frame.Results();
}

int luaCameraSetNavResetOnActivate(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = ScriptGetAgentArg(L, 1);
    const bool reset = frame.GetBoolean(2);
    frame.Clear();
    LuaCamera::SetNavCamKey(agent, LuaCamera::NavCamKeys::kResetOnActivate, &reset,
                            GetMetaClassDescription<bool>());
    return frame.Results();
}

constexpr LuaScene::Binding kBindings[] = {
    {"CameraActivate", &luaCameraActivate},
    {"CameraBlendPop", &luaCameraBlend<&CameraBlendPop>},
    {"CameraBlendPush", &luaCameraBlend<&CameraBlendPush>},
    {"CameraGetFOV", &luaCameraGetFOV},
    {"CameraGetLogicalScreenPos", &luaCameraGetLogicalScreenPos},
    {"CameraGetScreenPosFromWorldPos", &luaCameraGetScreenPosFromWorldPos},
    {"CameraGetSettled", &luaCameraGetSettled},
    {"CameraGetWorldPosFromLogicalScreenPos", &luaCameraGetWorldPosFromLogicalScreenPos},
    {"CameraPop", &luaCameraPop},
    {"CameraPush", &luaCameraPush},
    {"CameraSetFOV", &luaCameraSetFOV},
    {"CameraSetNavHome", &luaCameraSetNavVector<LuaCamera::NavCamKeys::kHome>},
    {"CameraSetNavMode", &luaCameraSetNavMode},
    {"CameraSetNavResetOnActivate", &luaCameraSetNavResetOnActivate},
    {"CameraSetNavTargetOffset", &luaCameraSetNavVector<LuaCamera::NavCamKeys::kTargetOffset>},
    {"CameraSetNavTarget", &luaCameraSetNavTarget},
    {"CameraSettle", &luaCameraSettle},
    {"SceneGetCameraLayerStack", &luaSceneGetCameraLayerStack},
};

}  // namespace

namespace LuaCamera {

void BindScriptFunctions() {
    static bool bound = false;
    if (bound) return;
    bound = true;
    LuaScene::BindAll(kBindings, std::size(kBindings));
}

void SetRenderDelayHook(RenderDelayHook hook) { gRenderDelayHook = hook; }

void SetNavCamServices(const NavCamServices& services) { gNavCam = services; }

bool SetNavCamKey(Agent* agent, Symbol key, const void* value, MetaClassDescription* type) {
    PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
    return props && type && props->SetKeyValue(key, value, type);
}

}  // namespace LuaCamera
