// The property set script functions (list 18): keys and values, where a key
// and its value come from, the save-game marks, parents, imports and key
// callbacks.
#pragma once

namespace LuaProperty {

// Gives the published names of list 18 their functions; the state set-up
// calls it before it registers the lists; binding again changes nothing.
void BindScriptFunctions();

}  // namespace LuaProperty
