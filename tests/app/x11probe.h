// X11 probe: what an X server shows of a top-level window, kept out of the
// unity-built test files (the X headers define names the engine uses).
#pragma once

namespace x11probe {

struct WindowState {
    bool found = false;
    bool viewable = false;
    bool focused = false;
    int width = 0;
    int height = 0;
};

// The first child of the root window titled `title` (no window manager runs,
// so top-level windows are the root's children).
WindowState FindTopLevelWindow(const char* display, const char* title);

}  // namespace x11probe
