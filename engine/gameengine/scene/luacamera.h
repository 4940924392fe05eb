// The camera script functions: activating, pushing and popping a camera on
// its scene's layers, the field of view, logical screen positions, and the
// cameras of a scene's top layer.
#pragma once

#include <cstdint>

namespace LuaCamera {

// Binds the functions to the names the runtime published (once).
void BindScriptFunctions();
// Raises the engine's render-delay frame count to at least `frames`, so that
// the frame after a camera activation is not drawn; by default the engine's
// skipped-frame count (`GameEngine::RaiseSkipRenderCount`), replaceable in
// tests.
using RenderDelayHook = void (*)(int32_t frames);
void SetRenderDelayHook(RenderDelayHook hook);

}  // namespace LuaCamera
