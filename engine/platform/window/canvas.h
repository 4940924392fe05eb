// A 2D drawing surface on a window of the layer: SDL's renderer showing the
// caller's RGBA pixels (the prompts draw their own controls and text).
#pragma once

#include <cstdint>
#include <vector>

namespace window {

class Window;
class Canvas;

// Null (logged) when the window has no renderer to give.
Canvas* CreateCanvas(Window* window);
void DestroyCanvas(Canvas* canvas);
// Shows `width` x `height` RGBA pixels (rows packed) stretched over the
// client area; false (logged) when they cannot be shown.
bool PresentPixels(Canvas* canvas, const uint8_t* rgba, int32_t width, int32_t height);
// What the renderer last drew, as RGBA rows of the client area (tests).
// Test double's entry: the engine never calls this; tests read what was shown.
bool ReadPixels(Canvas* canvas, std::vector<uint8_t>* rgba, int32_t* width, int32_t* height);

}  // namespace window
