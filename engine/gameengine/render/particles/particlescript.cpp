// ParticleEmitterGetCount and ParticleEmitterGetAndResetSpawnCounter: 0 for
// an agent without its own emitter module (the emitters of its VFX group are
// not looked at).
#include "gameengine/render/particles/particlescript.h"

#include <lua.h>

#include "gameengine/render/particles/particleemitter.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace {

// Gives Lua two functions that find the particle emitter on an agent and push one integer from it.
// BindScriptFunctions registers both through one table; each call then reads its agent argument,
// clears the frame and only afterwards pushes its result.
int luaParticleEmitterGetCount(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = ScriptGetAgentArg(L, 1);
    frame.Clear();
    const ParticleEmitter* emitter = ParticleEmitter::FindOnAgent(agent);
    lua_pushinteger(L, emitter ? emitter->GetLiveCount() : 0);
    return frame.Results();
}

int luaParticleEmitterGetAndResetSpawnCounter(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = ScriptGetAgentArg(L, 1);
    frame.Clear();
    ParticleEmitter* emitter = ParticleEmitter::FindOnAgent(agent);
    // Taking the count also resets it, so a second call straight after the first reports only
    // particles spawned in between.
    lua_pushinteger(L, emitter ? emitter->TakeSpawnedCount() : 0);
    return frame.Results();
}

constexpr ScriptFunctionBinding kBindings[] = {
    {"ParticleEmitterGetCount", &luaParticleEmitterGetCount},
    {"ParticleEmitterGetAndResetSpawnCounter", &luaParticleEmitterGetAndResetSpawnCounter},
};

}  // namespace

namespace ParticleScript {

void BindScriptFunctions() {
    // The flag lasts as long as the process, so calls after the first bind nothing.
    static bool bound = false;
    if (bound) return;
    bound = true;
    LuaBindScriptFunctions(kBindings, "render");
}

}  // namespace ParticleScript
