// SaveEngine: what the save area installs into the layers below it before
// the engine starts.
#pragma once

namespace SaveEngine {

// The area's type catalogue; start-up step "38" (the save-game manager),
// frame step "6.8" (a pending load or new game carried out) and the save
// games' part of shutdown step "21", after what the slot held; the write
// bracket's save indicator and the agent set-up passes' placement restore
// (SaveGameManager::Install); the save and load script functions.
void Install();

}  // namespace SaveEngine
