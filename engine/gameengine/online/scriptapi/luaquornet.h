// The crowd-voting script functions ("QuorNet*").
#pragma once

namespace LuaQuorNet {

// Binds the eleven functions (the online area's installation).
void BindScriptFunctions();

}  // namespace LuaQuorNet
