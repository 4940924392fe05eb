// The save and load script functions: saving into the user folder and into
// a bundle, load and new-game requests, the pre-save and post-save bracket
// with its save-finished text, the runtime sets, and the fixed answers of
// other platforms' save screens.
#pragma once

namespace LuaSave {

// Binds the family's names over their stubs; once (SaveEngine::Install).
void BindScriptFunctions();

}  // namespace LuaSave
