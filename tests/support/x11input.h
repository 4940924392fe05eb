// X11 for tests: what an X server shows of a top-level window (its place and
// pixels), and synthetic input through XTest, which the server delivers as a
// player's pointer and keys (kept apart: Xlib's macros clash with the
// engine's names). Each call opens a connection of its own.
#pragma once

#include <cstdint>
#include <vector>

#include "x11window.h"

namespace x11input {

// Where the window is and whether it is shown and focused (window-shot's reading).
using Geometry = x11window::Info;

// The first child of the root window titled `title` (no window manager runs,
// so top-level windows are the root's children).
Geometry FindWindow(const char* display, const char* title);
// The window's pixels as 0xRRGGBB, rows from the top; false when it is not there.
bool GrabWindow(const char* display, const char* title, std::vector<uint32_t>* pixels, int* width,
                int* height);
// Resizes the window as a window manager would for the user.
bool ResizeWindow(const char* display, const char* title, int width, int height);
// Asks the window to close as a window manager does when the user closes it
// (WM_DELETE_WINDOW); false when it is not there.
bool CloseWindow(const char* display, const char* title);

// XTest: the pointer to a place on the screen, a button pressed and
// released (1 left), a key pressed and released by its keysym name
// ("Left", "Return", "x").
bool MovePointer(const char* display, int x, int y);
bool Click(const char* display, int button);
bool TypeKey(const char* display, const char* keysym);

}  // namespace x11input
