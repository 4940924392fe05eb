// OnlineEngine: what the online area installs into the layers below it
// before the engine starts.
#pragma once

namespace OnlineEngine {

// Start-up step "19" (the HTTP client made) and shutdown step "30" (the
// client ended, after its outstanding requests, before what the slot held:
// the cipher and the bundles go after it), start-up step "55" (the
// social-sharing browser stub, made once and kept across restarts), and the
// crowd-voting client: made in start-up step "22", updated in frame step
// "6.29", destroyed in shutdown step "17". The network account API and the
// network resource manager: made in start-up step "35", the cohort
// mirrored in frame step "6.20", both destroyed in shutdown step "30" after
// the HTTP client drained; the mail service's shutdown in step "27".
// Shutdown step "30" is chained three deep: the synchronized file systems
// (outermost), the event logs (stores saved before, the logger destroyed
// after), then this area's own part.
void Install();

}  // namespace OnlineEngine
