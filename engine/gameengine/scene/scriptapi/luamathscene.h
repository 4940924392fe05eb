// The math script functions that test a segment against what a scene holds:
// an agent's selection box and the scene's physics world.
#pragma once

namespace LuaMathScene {

// Gives the published names their functions; binding again changes nothing.
void BindScriptFunctions();

}  // namespace LuaMathScene
