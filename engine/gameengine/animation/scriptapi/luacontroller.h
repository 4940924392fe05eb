// The playback controller script functions (list 17) and the two profiler
// switches, which have no effect.
#pragma once

namespace LuaController {

// Gives the published names their functions; the animation area's
// installation calls it before the engine makes its script state. Binding
// again changes nothing.
void BindScriptFunctions();

}  // namespace LuaController
