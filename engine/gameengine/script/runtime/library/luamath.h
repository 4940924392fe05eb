// The vector, quaternion and math script functions that need no scene:
// vector arithmetic (fresh results and in-place writes), rotations, the
// signed angles between directions and the plane intersections.
#pragma once

namespace LuaMath {

// Gives the published names their functions; the state set-up calls it
// before it registers the lists; binding again changes nothing.
void BindScriptFunctions();

}  // namespace LuaMath
