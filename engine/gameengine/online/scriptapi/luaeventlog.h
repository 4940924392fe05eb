// The event-log script functions: named logs and their filters, events
// recorded from scripts, stored events read back and trimmed, session logs,
// uploads and the performance monitor's flush.
#pragma once

namespace LuaEventLog {

// Binds the twenty-six functions (the online area's installation).
void BindScriptFunctions();

}  // namespace LuaEventLog
