// The walk-box script functions (the point under the cursor on the walkable
// ground, snapping points onto it, switching triangles off and on by index
// or around an agent, moving a vertex), the outliner commands, which do
// nothing here, and the walk-box argument converter.
#pragma once

#include "gameengine/core/handles/handle.h"

class WalkBoxes;
struct lua_State;

// The walk boxes a script argument names: a walk-box resource name (or
// Symbol) or a handle script object; the empty handle otherwise.
void LuaGetWalkBoxesHandle(Handle<WalkBoxes>& out, lua_State* L, int index);

namespace LuaWalkBoxes {

// Binds the functions to the names the runtime published (once).
void BindScriptFunctions();

}  // namespace LuaWalkBoxes
