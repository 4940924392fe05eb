// The scene and agent script functions this area publishes, and the agent's
// script table.
#pragma once

#include <cstddef>

#include "gameengine/core/base/string.h"
#include "gameengine/script/runtime/functions/scriptcall.h"

class Agent;
struct lua_State;

namespace LuaScene {

// Binds the functions to the names the runtime published (once), the
// description functions of scene/scriptapi/luascenedescriptions.cpp with them.
void BindScriptFunctions();
void BindDescriptionFunctions();
// One function of this area and the published name it takes.
using Binding = ScriptFunctionBinding;
// Binds each (LuaBindScriptFunctions); a name no list publishes is logged.
void BindAll(const Binding* bindings, size_t count);
// Pushes the agent's script table (made on demand; nil for no agent) and
// answers its name.
String PushAgentTable(lua_State* L, Agent* agent);
// The string argument at the index; empty for anything else.
String StringArg(lua_State* L, int index);

}  // namespace LuaScene
