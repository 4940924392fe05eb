// The cursor script functions: creating, moving, showing, enabling and
// confining cursors, their look, their positions, the agent and the point
// under the first cursor, and camera rays through screen positions.
#pragma once

namespace LuaCursor {

// Binds the functions to the names the runtime published (once).
void BindScriptFunctions();

}  // namespace LuaCursor
