// The overlay script function the engine's loading screen needs now:
// OverlayShowLoadingScreen. The family's other names stay on their stubs.
#pragma once

namespace LuaOverlay {

// Binds the built names over their stubs; once.
void BindScriptFunctions();

}  // namespace LuaOverlay
