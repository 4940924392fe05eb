// The skeleton instances' script function: AgentResetSkeletonHomogenousInfo.
#include <lua.h>

#include "gameengine/animation/skeletoninstance.h"
#include "gameengine/core/log.h"
#include "gameengine/script/scriptcall.h"
#include "gameengine/script/scriptfunctionlist.h"
#include "gameengine/script/scriptmanager.h"

namespace {

// (agent, skeleton): the agent's instance takes the skeleton's rest data
// and translation spaces again. Without the agent, the skeleton or an
// instance nothing happens. The mesh render object's rebuild against the
// refreshed skeleton waits for render objects.
int luaAgentResetSkeletonHomogenousInfo(lua_State* L) {
    Agent* agent = ScriptGetAgentArg(L, 1);
    HandleBase handle;
    if (agent && lua_gettop(L) >= 2)
        handle = ScriptManager::GetResourceHandle(L, 2, GetMetaClassDescription<Skeleton>());
    lua_settop(L, 0);
    auto* skeleton = static_cast<Skeleton*>(handle.GetObject());
    if (!skeleton) return 0;
    if (SkeletonInstance* instance = SkeletonInstance::FindForAgent(agent))
        instance->ResetHomogenousInfo(skeleton);
    return 0;
}

}  // namespace

void SkeletonInstance::BindScriptFunctions() {
    static bool bound = false;
    if (bound) return;
    bound =
        ScriptFunctionLists::Bind("AgentResetSkeletonHomogenousInfo", &luaAgentResetSkeletonHomogenousInfo);
    if (!bound) EngineLog("animation", "no script function list publishes AgentResetSkeletonHomogenousInfo");
}
