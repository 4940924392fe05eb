// The agent attachment and hierarchy script functions: attaching an agent to
// another agent or to one of its nodes, detaching it, and asking who hangs
// below or above whom.
#pragma once

namespace LuaAgentHierarchy {

// Binds the functions to the names the runtime published (once).
void BindScriptFunctions();

}  // namespace LuaAgentHierarchy
