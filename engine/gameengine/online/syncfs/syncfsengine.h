// SyncFsEngine: the synchronized file systems' step slots.
#pragma once

namespace SyncFsEngine {

// Start-up step "35" (after the user location, before the second assembly,
// which scans the file systems in step that Initialize mounts), frame step
// "6.28" (the request pump) and shutdown step "30" (before the HTTP client
// ends: a running refresh is cancelled and waited for).
void Install();

}  // namespace SyncFsEngine
