// DialogEngine: what the language and dialog area installs into the layers
// below it before the engine starts.
#pragma once

namespace DialogEngine {

// The preference services (the current language database, the user's
// system language), the localization hooks of the older databases, the
// script push row of line proxies and the runtime reset's subtitle steps.
void Install();

}  // namespace DialogEngine
