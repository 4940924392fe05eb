// The effect script functions (the effect cache's pending programs and the
// developer-feature calls, which do nothing) and the texture and photo
// script functions (mip mapping and filtering of a texture; the pixel,
// rectangle and collision queries and the photo calls answer fixed values).
#pragma once

namespace LuaEffects {

// Binds the functions to the names the runtime published (once); the render
// area's Install calls it.
void BindScriptFunctions();

}  // namespace LuaEffects
