// The scene and agent script functions this area publishes, and the agent's
// script table.
#pragma once

#include "gameengine/core/string.h"

class Agent;
struct lua_State;

namespace LuaScene {

// Binds the functions to the names the runtime published (once).
void BindScriptFunctions();
// Pushes the agent's script table (made on demand; nil for no agent) and
// answers its name.
String PushAgentTable(lua_State* L, Agent* agent);
// The string argument at the index; empty for anything else.
String StringArg(lua_State* L, int index);

}  // namespace LuaScene
