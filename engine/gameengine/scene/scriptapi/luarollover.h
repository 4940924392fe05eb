// The rollover script functions: the functions a cursor runs when the
// pointer rolls onto or off an agent, an agent's rollover text, and the swap
// of an agent's text colours or mesh for their rollover variants.
#pragma once

namespace LuaRollover {

// Binds the functions to the names the runtime published (once).
void BindScriptFunctions();

}  // namespace LuaRollover
