// The script functions of the synchronized file systems ("SyncFs*") and of
// the social-login object ("Facebook*").
#pragma once

namespace LuaSyncFs {

// Binds the eleven functions (the online area's installation).
void BindScriptFunctions();

}  // namespace LuaSyncFs
