// The walk-box and outliner script functions. Walk boxes that do not load
// make a setter do nothing and a getter answer its neutral value; indices
// are numbers truncated toward zero, and one out of range changes nothing.
#include "gameengine/scene/scriptapi/luawalkboxes.h"

#include <lua.h>

#include <iterator>

#include "gameengine/app/shell/input/cursor.h"
#include "gameengine/core/math/geometrytypes.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/math/transform.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/cameras/cameralayer.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/selection/selectable.h"
#include "gameengine/scene/world/walk/walkboxes.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace {

// The walk boxes behind the handle, loaded now; null when the handle holds
// none or they do not load.
WalkBoxes* Load(const HandleBase& handle) {
    HandleObjectInfo* info = handle.GetObjectInfo();
    if (!info || info->mpType != GetMetaClassDescription<WalkBoxes>()) return nullptr;
    return static_cast<WalkBoxes*>(info->GetObject());
}

WalkBoxes* WalkBoxesArg(lua_State* L, int index) {
    Handle<WalkBoxes> handle;
    LuaGetWalkBoxesHandle(handle, L, index);
    return Load(handle);
}

WalkBoxes* SceneWalkBoxes(Scene* scene) { return scene ? Load(scene->mSettings.mhWalkBoxes) : nullptr; }

// A number truncated toward zero; -1 for a value no index can have.
int32_t IndexArg(lua_State* L, int index) {
    const float value = float(lua_tonumberx(L, index, nullptr));
    return value > -2147483648.0f && value < 2147483648.0f ? int32_t(value) : -1;
}

float NumberArg(lua_State* L, int index) { return float(lua_tonumberx(L, index, nullptr)); }

int luaWalkBoxesGetClickPos(lua_State* L) {
    const int count = lua_gettop(L);
    Scene* scene = count == 2 ? ScriptManager::GetSceneFromStack(L, 2) : Scene::GetBottomScene();
    WalkBoxes* boxes = count == 1 ? WalkBoxesArg(L, 1) : SceneWalkBoxes(scene);
    lua_settop(L, 0);
    Camera* camera = scene ? SceneCameras::GetActiveCamera(scene) : nullptr;
    if (!boxes || !camera || !camera->GetAgent()) {
        lua_pushnil(L);
        return 1;
    }
    const Vector2 pixel = Cursor::GetViewportPosByIndex(0);
    const Vector3 origin = Agent::GetGlobalPosition(camera->GetAgent());
    const Vector3 direction = camera->GetPickDirection(int32_t(pixel.x), int32_t(pixel.y));
    Vector3 point;
    boxes->GetNearestPointToLine(origin, direction, 0.0f, &point, false, -1.0f);
    ScriptManager::PushVector3(L, point);
    return 1;
}

// Three or more arguments: the walk boxes of argument 3; exactly two: the
// bottom scene's; fewer: none.
int luaWalkBoxesPosOnWalkBoxes(lua_State* L) {
    const int count = lua_gettop(L);
    const Vector3 point = ScriptGetVector3Arg(L, 1);
    const float radius = NumberArg(L, 2);
    WalkBoxes* boxes = nullptr;
    if (count >= 3)
        boxes = WalkBoxesArg(L, 3);
    else if (count == 2)
        boxes = SceneWalkBoxes(Scene::GetBottomScene());
    const float heightLimit = count >= 4 ? NumberArg(L, 4) : -1.0f;
    lua_settop(L, 0);
    Vector3 result;
    if (boxes) boxes->GetPosOnWalkBoxes(point, radius, &result, false, heightLimit);
    ScriptManager::PushVector3(L, result);
    return 1;
}

int luaWalkBoxesEnableAll(lua_State* L) {
    WalkBoxes* boxes = WalkBoxesArg(L, 1);
    lua_settop(L, 0);
    if (boxes) boxes->EnableAll();
    return 0;
}

int luaWalkBoxesDisableTri(lua_State* L) {
    const int count = lua_gettop(L);
    WalkBoxes* boxes = WalkBoxesArg(L, 1);
    const int32_t tri = IndexArg(L, 2);
    const bool disable = count < 3 || lua_toboolean(L, 3) != 0;
    lua_settop(L, 0);
    if (boxes && tri >= 0 && tri < boxes->mTris.GetSize()) boxes->SetTriDisabled(tri, disable);
    return 0;
}

// The agent's selection box, grown by the margin when disabling, placed by
// the agent's world transform; the triangles that meet it are switched.
void SwitchAreaAroundAgent(lua_State* L, bool enable) {
    const int count = lua_gettop(L);
    WalkBoxes* boxes = WalkBoxesArg(L, 1);
    Agent* agent = ScriptGetAgentArg(L, 2);
    Vector3 margin;
    if (!enable && count >= 3) {
        if (lua_type(L, 3) == LUA_TNUMBER) {
            const float m = NumberArg(L, 3);
            margin = Vector3(m, m, m);
        } else {
            ScriptManager::GetVector3(L, 3, margin);
        }
    }
    lua_settop(L, 0);
    Selectable* selectable = agent ? Selectable::FindForAgent(agent) : nullptr;
    if (!boxes || !selectable) return;
    BoundingBox box = selectable->mBoundingBox;
    box.mMin = box.mMin - margin;
    box.mMax = box.mMax + margin;
    const Transform placement = Agent::GetGlobalTransform(agent);
    boxes->SetTrianglesInBoxEnabled(box, placement.mRot, placement.mTrans, enable);
}

int luaWalkBoxesDisableAreaAroundAgent(lua_State* L) {
    SwitchAreaAroundAgent(L, false);
    return 0;
}

int luaWalkBoxesEnableAreaAroundAgent(lua_State* L) {
    SwitchAreaAroundAgent(L, true);
    return 0;
}

int luaWalkBoxesValidatePosition(lua_State* L) {
    WalkBoxes* boxes = WalkBoxesArg(L, 1);
    const Vector3 point = ScriptGetVector3Arg(L, 2);
    lua_settop(L, 0);
    lua_pushboolean(L, boxes && boxes->FindTriangle(point) >= 0);
    return 1;
}

// Only the position moves: normals, edges and triangle data stay as they
// were computed.
int luaWalkBoxesSetVertexPos(lua_State* L) {
    WalkBoxes* boxes = WalkBoxesArg(L, 1);
    const int32_t vert = IndexArg(L, 2);
    const Vector3 point = ScriptGetVector3Arg(L, 3);
    lua_settop(L, 0);
    if (boxes && vert >= 0 && vert < boxes->mVerts.GetSize()) boxes->mVerts[vert].mPos = point;
    return 0;
}

constexpr ScriptFunctionBinding kWalkBoxBindings[] = {
    {"OutlinerAddAgentScriptCommand", &ScriptAnswerNothing},
    {"OutlinerAddSceneScriptCommand", &ScriptAnswerNothing},
    {"WalkBoxesDisableAreaAroundAgent", &luaWalkBoxesDisableAreaAroundAgent},
    {"WalkBoxesDisableTri", &luaWalkBoxesDisableTri},
    {"WalkBoxesEnableAll", &luaWalkBoxesEnableAll},
    {"WalkBoxesEnableAreaAroundAgent", &luaWalkBoxesEnableAreaAroundAgent},
    {"WalkBoxesGetClickPos", &luaWalkBoxesGetClickPos},
    {"WalkBoxesPosOnWalkBoxes", &luaWalkBoxesPosOnWalkBoxes},
    {"WalkBoxesSetVertexPos", &luaWalkBoxesSetVertexPos},
    {"WalkBoxesValidatePosition", &luaWalkBoxesValidatePosition},
};

}  // namespace

// A handle object of another type names no walk boxes.
void LuaGetWalkBoxesHandle(Handle<WalkBoxes>& out, lua_State* L, int index) {
    HandleBase found = ScriptManager::GetResourceHandle(L, index, GetMetaClassDescription<WalkBoxes>());
    out.Clear();
    if (found.GetTypeDescription() == GetMetaClassDescription<WalkBoxes>()) out = Handle<WalkBoxes>(found);
}

namespace LuaWalkBoxes {

void BindScriptFunctions() { LuaBindScriptFunctions(kWalkBoxBindings, "scene"); }

}  // namespace LuaWalkBoxes
