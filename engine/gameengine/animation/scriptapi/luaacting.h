// The acting script functions: actor, agent and model names through the
// agent map, the style-idle switches, a style guide group's idle, the global
// walking switches, the idle slot defaults and phoneme table entries.
#pragma once

namespace LuaActing {

// Binds the acting, idle-slot and phoneme-table functions (engine start).
void BindScriptFunctions();

}  // namespace LuaActing
