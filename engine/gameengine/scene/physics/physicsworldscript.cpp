// The physics world's script functions: an agent's collision switch, its
// contact function, and ray tests through a scene's world.
#include <lua.h>

#include <iterator>

#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/scenes/luascene.h"
#include "gameengine/scene/physics/physicsworld.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace {

// Gives scripts access to a scene's physics world. The functions take their arguments off the Lua
// stack, clear it, then push a single result: false or nil when the agent, the name or the world
// is missing. The two agent functions share this lookup, which makes the world of the agent's
// scene when there is none yet, while the ray test uses an existing world only.
// BindScriptFunctions publishes all three under their script names.
PhysicsWorld* AgentWorld(Agent* agent) {
    return agent ? PhysicsWorld::Get(agent->GetScene(), true) : nullptr;
}

// PhysicsEnableCollision(agent, on): false without an agent or its body.
int luaPhysicsEnableCollision(lua_State* L) {
    Agent* agent = lua_gettop(L) >= 1 ? ScriptGetAgentArg(L, 1) : nullptr;
    // A call without the second argument switches the collision off.
    const bool enable = lua_gettop(L) >= 2 && lua_toboolean(L, 2);
    lua_settop(L, 0);
    PhysicsWorld* world = AgentWorld(agent);
    lua_pushboolean(L, world && world->EnableCollision(agent, enable));
    return 1;
}

// PhysicsRegisterCollision(agent, function name).
int luaPhysicsRegisterCollision(lua_State* L) {
    Agent* agent = lua_gettop(L) >= 1 ? ScriptGetAgentArg(L, 1) : nullptr;
    const bool named = lua_gettop(L) >= 2 && lua_type(L, 2) == LUA_TSTRING;
    // The Lua string may be collected once the stack is cleared, so the name is taken into a
    // String first.
    const String name = named ? String(lua_tostring(L, 2)) : String();
    lua_settop(L, 0);
    // Without a string as the second argument no world is looked up or made, and the script gets
    // false.
    PhysicsWorld* world = named ? AgentWorld(agent) : nullptr;
    lua_pushboolean(L, world && world->RegisterCollision(agent, nullptr, name.c_str()));
    return 1;
}

// MathRaySceneIntersect(origin, offset, scene): the hit fraction, or nil.
int luaMathRaySceneIntersect(lua_State* L) {
    Vector3 origin, offset;
    if (lua_gettop(L) >= 1) ScriptManager::GetVector3(L, 1, origin);
    if (lua_gettop(L) >= 2) ScriptManager::GetVector3(L, 2, offset);
    Scene* scene = lua_gettop(L) >= 3 ? ScriptManager::GetSceneFromStack(L, 3) : nullptr;
    lua_settop(L, 0);
    PhysicsWorld* world = PhysicsWorld::Get(scene, false);
    float fraction = 1.0f;
    // With an offset of (0, 0, 8) and a hit 2 units along it, the script gets 0.25.
    if (world && world->RayTest(origin, offset, fraction))
        lua_pushnumber(L, fraction);
    else
        lua_pushnil(L);
    return 1;
}

}  // namespace

void PhysicsWorld::BindScriptFunctions() {
    static bool bound = false;
    if (bound) return;
    bound = true;
    constexpr LuaScene::Binding kBindings[] = {
        {"MathRaySceneIntersect", &luaMathRaySceneIntersect},
        {"PhysicsEnableCollision", &luaPhysicsEnableCollision},
        {"PhysicsRegisterCollision", &luaPhysicsRegisterCollision},
    };
    LuaScene::BindAll(kBindings, std::size(kBindings));
}
