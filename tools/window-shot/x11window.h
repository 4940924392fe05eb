// window-shot's X11 reading, shared with the tests that look at windows: a
// connection to a display, a top-level window found by its title and its
// pixels read back. The header includes no X header (Xlib's macros clash with
// the engine's names); each call opens a connection of its own to the display
// named (null: $DISPLAY).
#pragma once

#include <cstdint>
#include <vector>

struct _XDisplay;  // Xlib's Display

namespace x11window {

// A connection to the display, closed with the object; null when it cannot open.
class Connection {
public:
    explicit Connection(const char* display);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    _XDisplay* operator*() const { return mDisplay; }

private:
    _XDisplay* mDisplay;
};

struct Info {
    bool found = false;
    bool viewable = false;
    bool focused = false;  // it has the keyboard focus
    unsigned long id = 0;
    int x = 0, y = 0;  // the client area's top-left corner on the screen
    int width = 0, height = 0;
};

// The first child of the root window titled `title` (without a window
// manager top-level windows are the root's children).
Info Find(const char* display, const char* title);
// The window's pixels as 0xRRGGBB, rows from the top; false when it cannot be read.
bool Read(const char* display, unsigned long window, std::vector<uint32_t>* pixels, int* width, int* height);

}  // namespace x11window
