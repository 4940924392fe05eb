// DialogEngine: what the language and dialog area installs into the layers
// below it before the engine starts.
#pragma once

namespace DialogEngine {

// The preference services (the current language database, the user's
// system language), the localization hooks of the older databases, the
// script push row of line proxies, the runtime reset's subtitle steps, and
// the start-up and shutdown steps of the languages and note categories, and
// the dialog graph's registrations (DlgEngine::Install) and the older
// dialog runtime's (LegacyDialogRuntime::Install).
void Install();

}  // namespace DialogEngine
