// The segment tests against an agent's selection box and against a scene's
// physics world. Both push the hit's fraction along the segment (0 at the
// origin, 1 at origin + offset), or nil when nothing is hit or the agent,
// its selectable, the scene or its physics world is missing.
#include "gameengine/scene/scriptapi/luamathscene.h"

#include <lua.h>

#include "gameengine/core/math/geometrytypes.h"
#include "gameengine/scene/physics/physicsworld.h"
#include "gameengine/scene/world/settings/scenerender.h"
#include "gameengine/scene/selection/selectable.h"
#include "gameengine/script/runtime/functions/scriptcall.h"

namespace {

int PushFraction(ScriptCallFrame& frame, bool hit, float fraction) {
    frame.Clear();
    if (hit)
        lua_pushnumber(frame.GetState(), fraction);
    else
        lua_pushnil(frame.GetState());
    return frame.Results();
}

int luaMathRayAgentIntersect(lua_State* L) {
    ScriptCallFrame frame(L);
    const Vector3 origin = ScriptGetVector3Arg(L, 1);
    const Vector3 offset = ScriptGetVector3Arg(L, 2);
    const Selectable* selectable = Selectable::FindForAgent(ScriptGetAgentArg(L, 3));
    float fraction = 0.0f;
    const bool hit = selectable && selectable->mBoundingBox.HitTestSegment(origin, origin + offset, fraction);
    return PushFraction(frame, hit, fraction);
}

// The world is not made when the scene has none.
int luaMathRaySceneIntersect(lua_State* L) {
    ScriptCallFrame frame(L);
    const Vector3 origin = ScriptGetVector3Arg(L, 1);
    const Vector3 offset = ScriptGetVector3Arg(L, 2);
    const PhysicsWorld* world = SceneRender::GetPhysicsWorld(ScriptGetSceneArg(L, 3), false);
    float fraction = 0.0f;
    const bool hit = world && world->RayTest(origin, offset, fraction);
    return PushFraction(frame, hit, fraction);
}

const ScriptFunctionBinding kBindings[] = {
    {"MathRayAgentIntersect", &luaMathRayAgentIntersect},
    {"MathRaySceneIntersect", &luaMathRaySceneIntersect},
};

}  // namespace

namespace LuaMathScene {

void BindScriptFunctions() { LuaBindScriptFunctions(kBindings, "scene"); }

}  // namespace LuaMathScene
