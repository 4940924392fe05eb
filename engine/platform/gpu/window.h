// GPU layer: the placement of the window a device presents to (the shell's
// SDL window): where it sits, its frame, and the display it is on.
#pragma once

#include <cstdint>

#include "platform/gpu/types.h"

namespace gpu {

struct WindowHandle;

struct WindowPlacement {
    Rect client;  // the client area, in desktop coordinates
    Rect window;  // the outer rectangle: the client area and the frame around it
    bool bordered = false;
    bool resizable = false;
};

// False without a window or a video system to ask.
bool GetWindowPlacement(WindowHandle* window, WindowPlacement* placement);
// The desktop rectangle of the display the window is on.
bool GetWindowDisplayBounds(WindowHandle* window, Rect* bounds);
// A frame and borders, or a bare popup; the window stays shown.
bool SetWindowFrame(WindowHandle* window, bool bordered, bool resizable);
// Moves the outer rectangle's top-left corner to (x, y).
bool MoveWindowTo(WindowHandle* window, int32_t x, int32_t y);
// Sizes the outer rectangle (frame included) as far as the window system allows.
bool SetWindowOuterSize(WindowHandle* window, int32_t width, int32_t height);

}  // namespace gpu
