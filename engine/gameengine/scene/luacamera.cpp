// The camera script functions. A camera argument is an agent whose node holds
// a camera; a missing one has no effect and answers the neutral value.
#include "gameengine/scene/luacamera.h"

#include <lua.h>

#include <algorithm>
#include <iterator>

#include "gameengine/app/gameengine.h"
#include "gameengine/meta/node.h"
#include "gameengine/scene/agent.h"
#include "gameengine/scene/camera.h"
#include "gameengine/scene/camerablend.h"
#include "gameengine/scene/cameralayer.h"
#include "gameengine/scene/luascene.h"
#include "gameengine/script/scriptcall.h"
#include "gameengine/script/scriptmanager.h"

namespace {

// The engine's skipped-frame count, as the camera layers raise it.
LuaCamera::RenderDelayHook gRenderDelayHook = &GameEngine::RaiseSkipRenderCount;

// Must run before the caller clears the Lua stack. A call without the argument looks up a null
// agent, and the callers test the camera they get for null.
Camera* CameraArg(lua_State* L, int index) {
    return Camera::FindForAgent(lua_gettop(L) >= index ? ScriptGetAgentArg(L, index) : nullptr);
}

float NumberArg(lua_State* L, int index) {
    // lua_isnumber also accepts a string that converts to a number, so "45" reads as 45; a missing
    // argument or any other value reads as 0.
    return lua_gettop(L) >= index && lua_isnumber(L, index) ? float(lua_tonumber(L, index)) : 0.0f;
}

Vector3 Vector3Arg(lua_State* L, int index) {
    Vector3 v;
    // An argument the call leaves out keeps the vector's default value.
    if (lua_gettop(L) >= index) ScriptManager::GetVector3(L, index, v);
    return v;
}

// The camera's scene, when it has camera layers.
Scene* LayeredScene(Camera* camera) {
    // Each link may be missing, and the callers treat a null scene as nothing to do, so they need
    // no camera test of their own.
    Agent* agent = camera ? camera->GetAgent() : nullptr;
    Scene* scene = agent ? agent->GetScene() : nullptr;
    return scene && SceneCameras::GetTopLayer(scene) ? scene : nullptr;
}

int luaCameraActivate(lua_State* L) {
    Camera* camera = CameraArg(L, 1);
    lua_settop(L, 0);
    if (Scene* scene = LayeredScene(camera)) {
        SceneCameras::ActivateCamera(scene, camera);
        // Raised only when a camera was really activated; a null hook turns the delay off.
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
    // The count is taken before the stack is cleared. With three arguments the in mode is read and
    // out stays 3; with five, both stay 3 and the extra arguments are ignored.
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
    // The answer includes the scale, while CameraSetFOV hands over its degrees without regard to
    // it: a GetHFOV of 60 at a scale of 0.5 is answered as 30.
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
    // Without a camera this answers a default vector, so a script cannot tell that case by the
    // type of the result.
    ScriptManager::PushVector3(L, camera ? camera->WorldToScreenUnchecked(world) : Vector3());
    return 1;
}

int luaCameraGetScreenPosFromWorldPos(lua_State* L) {
    Camera* camera = CameraArg(L, 1);
    const Vector3 world = Vector3Arg(L, 2);
    lua_settop(L, 0);
    // Here a missing camera answers nil, which lets a script tell it from a real position.
    if (camera)
        ScriptManager::PushVector3(L, camera->WorldToScreenUnchecked(world));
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
    // The depth is raised to the near clip distance at least: with a near clip of 0.1, a depth
    // left out reads as 0 and becomes 0.1, while 5 stays 5.
    if (camera)
        world = camera->ScreenToWorldLogical(screen.x, screen.y, std::max(depth, camera->GetNearClip()));
    ScriptManager::PushVector3(L, world);
    return 1;
}

int luaSceneGetCameraLayerStack(lua_State* L) {
    Scene* scene = lua_gettop(L) >= 1 ? ScriptManager::GetSceneFromStack(L, 1) : nullptr;
    lua_settop(L, 0);
    // The table is pushed before the layer is looked up, so a missing scene or layer answers an
    // empty table and not nil.
    lua_createtable(L, 0, 0);
    CameraLayer* layer = scene ? SceneCameras::GetTopLayer(scene) : nullptr;
    if (!layer) return 1;
    int index = 0;
    for (const WeakPtr<Camera>& entry : layer->mCameras) {
        Camera* camera = entry.Get();
        Agent* agent = camera ? camera->GetAgent() : nullptr;
        // Skipped before the index is raised, so the array has no holes: if the second of three
        // cameras is gone, the others sit at 1 and 2.
        if (!agent) continue;
        lua_pushstring(L, agent->GetName().c_str());
        // The table lies just below the pushed name, and lua_rawseti pops the name, which leaves
        // the table on top for the next turn and for the return.
        lua_rawseti(L, -2, ++index);
    }
    return 1;
}

// The two blend entries are instances of one template, so a change to its argument rules reaches
// both.
constexpr LuaScene::Binding kBindings[] = {
    {"CameraActivate", &luaCameraActivate},
    {"CameraBlendPop", &luaCameraBlend<&CameraBlendPop>},
    {"CameraBlendPush", &luaCameraBlend<&CameraBlendPush>},
    {"CameraGetFOV", &luaCameraGetFOV},
    {"CameraGetLogicalScreenPos", &luaCameraGetLogicalScreenPos},
    {"CameraGetScreenPosFromWorldPos", &luaCameraGetScreenPosFromWorldPos},
    {"CameraGetWorldPosFromLogicalScreenPos", &luaCameraGetWorldPosFromLogicalScreenPos},
    {"CameraPop", &luaCameraPop},
    {"CameraPush", &luaCameraPush},
    {"CameraSetFOV", &luaCameraSetFOV},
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

// Null is allowed, since CameraActivate tests the hook before calling it.
void SetRenderDelayHook(RenderDelayHook hook) { gRenderDelayHook = hook; }

}  // namespace LuaCamera
