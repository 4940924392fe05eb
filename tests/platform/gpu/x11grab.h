// Test support: a screenshot of an X11 window (kept apart: Xlib's macros clash with C++ names).
#pragma once

#include <cstdint>
#include <vector>

namespace gputest {

// The pixels of an SDL window on X11 as 0xRRGGBB, row 0 at the top; false when the
// window is not an X11 one or cannot be read.
bool GrabX11Window(const char* display, void* sdlWindow, int width, int height,
                   std::vector<uint32_t>* pixels);

}  // namespace gputest
