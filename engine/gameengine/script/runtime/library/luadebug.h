// The debugging script functions: trace output, a debugger break, memory
// validation and statistics. They do no work in this engine but answer as
// scripts expect (the break and the validation give their arguments back).
#pragma once

namespace LuaDebug {

// Gives the published names of the family their functions; binding again
// changes nothing.
void BindScriptFunctions();

}  // namespace LuaDebug
