// EventLogEngine: the event logger's and the event logs' step slots and the
// seams of the lower areas they fill (the dialog graph's, the save games',
// the platform script functions' and the animation manager's event entries,
// the analytics sink, the script runtime's upload hook).
#pragma once

#include <cstdint>

namespace EventLogEngine {

// Start-up step "4" (the logger made), "7" (the seams filled), "37" (the
// file budget, the uploader and the store registry), "39" (the session
// event log); frame steps "1" and "10" (the frame event, the sinks
// flushed) and "6.20" (the budget's collected deletes); shutdown step "30"
// (the stores saved, the budget and the uploader gone, the seams emptied,
// the logger destroyed after what the slot held before).
void Install();

// The seams alone (tests), and their removal.
void InstallSeams();
void UninstallSeams();

// What shutdown step "30" does before and after the slot's earlier work.
void ShutdownLogs();
void DestroyLogger();

}  // namespace EventLogEngine
