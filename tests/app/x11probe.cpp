// X11 probe: one connection per look, so the caller can poll.
#include "app/x11probe.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>

namespace x11probe {

// Looks up a window by exact title among the direct children of the root and copies its map state,
// size and input focus into a WindowState. The connection is opened and closed within the call. A
// failed connection, no matching title or a failed attribute query returns the defaults, with
// found false.
WindowState FindTopLevelWindow(const char* displayName, const char* title) {
    WindowState state;
    Display* display = XOpenDisplay(displayName);
    if (!display) return state;
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(display, root, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !found; ++i) {
            char* name = nullptr;
            if (XFetchName(display, children[i], &name) && name) {
                if (std::strcmp(name, title) == 0) found = children[i];
                XFree(name);
            }
        }
        if (children) XFree(children);
    }
    XWindowAttributes attributes{};
    if (found && XGetWindowAttributes(display, found, &attributes)) {
        state.found = true;
        state.viewable = attributes.map_state == IsViewable;
        state.width = attributes.width;
        state.height = attributes.height;
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        // Focus held by a child of the window does not count, since the ids must be equal.
        state.focused = focus == found;
    }
    XCloseDisplay(display);
    return state;
}

}  // namespace x11probe
