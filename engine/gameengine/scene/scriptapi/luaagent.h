// The agent script functions of this area: creating, copying, destroying,
// finding, naming, hiding and restoring agents with their on-destroy
// callbacks (luaagent.cpp), and reading and writing agents' property sets
// (luaagentproperties.cpp).
#pragma once

namespace LuaAgent {

// Binds the lifecycle and the property functions to the names the runtime
// published (once).
void BindScriptFunctions();
// The property functions alone; BindScriptFunctions calls it once.
void BindPropertyFunctions();

}  // namespace LuaAgent
