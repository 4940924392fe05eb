// The agent screen script functions: where an agent is drawn and how large,
// picking agents under the cursor and at screen positions, moving agents to
// picked places, and tests of selection boxes against points and each other.
#pragma once

namespace LuaAgentScreen {

// Binds the functions to the names the runtime published (once).
void BindScriptFunctions();

}  // namespace LuaAgentScreen
