// The viewport conversion and size script functions, and the agent positions
// taken from a skeleton (look-at node, between two nodes) and a walk
// animator (forward animation speed).
#pragma once

namespace LuaViewport {

// Binds the family's names over their stubs; once (RenderEngine::Install).
void BindScriptFunctions();

}  // namespace LuaViewport
