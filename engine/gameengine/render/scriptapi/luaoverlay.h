// The overlay script functions: overlays shown, hidden and bumped, the
// loading screen shown or ended, whether one shows, and an overlay's texts.
#pragma once

namespace LuaOverlay {

// Binds the family's names over their stubs; once (RenderEngine::Install).
void BindScriptFunctions();

}  // namespace LuaOverlay
