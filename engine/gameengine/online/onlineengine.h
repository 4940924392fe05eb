// OnlineEngine: what the online area installs into the layers below it
// before the engine starts.
#pragma once

namespace OnlineEngine {

// Start-up step "19" (the HTTP client made) and shutdown step "30" (the
// client ended, after its outstanding requests, before what the slot held:
// the cipher and the bundles go after it), start-up step "55" (the
// social-sharing browser stub, made once and kept across restarts), and the
// crowd-voting client: made in start-up step "22", updated in frame step
// "6.29", destroyed in shutdown step "17".
void Install();

}  // namespace OnlineEngine
