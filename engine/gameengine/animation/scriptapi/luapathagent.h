// The path-agent script functions (PathAgentTo and the rest of the family).
#pragma once

namespace LuaPathAgent {

// Binds the eighteen path-agent functions (engine start).
void BindScriptFunctions();

}  // namespace LuaPathAgent
