// X11 for tests: window place, pixels and size (over window-shot's reading),
// and XTest input.
#include "support/x11input.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace x11input {

using x11window::Connection;

Geometry FindWindow(const char* display, const char* title) { return x11window::Find(display, title); }

bool GrabWindow(const char* display, const char* title, std::vector<uint32_t>* pixels, int* width,
                int* height) {
    // The window is looked up by title on every call, and without a match the pixels are not read
    // at all.
    const x11window::Info window = x11window::Find(display, title);
    return window.found && x11window::Read(display, window.id, pixels, width, height);
}

bool ResizeWindow(const char* name, const char* title, int width, int height) {
    // The id found here stays good on the connection opened next, since window ids belong to the
    // server, not to one client.
    const x11window::Info window = x11window::Find(name, title);
    Connection display(name);
    if (!*display || !window.found) return false;
    XResizeWindow(*display, window.id, unsigned(width), unsigned(height));
    // Requests wait in Xlib's buffer; this sends them and waits until the server has handled them,
    // though not until the window's owner has redrawn.
    XSync(*display, False);
    return true;
}

bool CloseWindow(const char* name, const char* title) {
    const x11window::Info window = x11window::Find(name, title);
    Connection display(name);
    if (!*display || !window.found) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window.id;
    event.xclient.message_type = XInternAtom(*display, "WM_PROTOCOLS", False);
    // Format 32 means the data is read as longs, so both atoms and times go into data.l.
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(*display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server hands the event to the client that created the window;
    // true means sent, not closed.
    XSendEvent(*display, window.id, False, NoEventMask, &event);
    XSync(*display, False);
    return true;
}

bool MovePointer(const char* name, int x, int y) {
    Connection display(name);
    if (!*display) return false;
    // XTest's last argument is a delay in milliseconds; CurrentTime is 0, so the event happens at
    // once.
    XTestFakeMotionEvent(*display, DefaultScreen(*display), x, y, CurrentTime);
    XSync(*display, False);
    return true;
}

bool Click(const char* name, int button) {
    Connection display(name);
    if (!*display) return false;
    XTestFakeButtonEvent(*display, unsigned(button), True, CurrentTime);
    XTestFakeButtonEvent(*display, unsigned(button), False, CurrentTime);
    XSync(*display, False);
    return true;
}

bool TypeKey(const char* name, const char* keysym) {
    Connection display(name);
    if (!*display) return false;
    const KeySym sym = XStringToKeysym(keysym);
    // Code 0 covers both an unknown name and a keysym on no key. Only that key is pressed, so "A"
    // arrives without Shift.
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(*display, sym);
    if (!code) return false;
    XTestFakeKeyEvent(*display, code, True, CurrentTime);
    XTestFakeKeyEvent(*display, code, False, CurrentTime);
    XSync(*display, False);
    return true;
}

}  // namespace x11input
