// The script functions of the synchronized file systems ("SyncFs*").
#pragma once

namespace LuaSyncFs {

// Binds the six functions (the online area's installation).
void BindScriptFunctions();

}  // namespace LuaSyncFs
