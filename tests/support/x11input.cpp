// X11 for tests: window place, pixels and size, and XTest input.
#include "support/x11input.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstring>

namespace x11input {

namespace {

class Connection {
public:
    explicit Connection(const char* name) : mDisplay(XOpenDisplay(name)) {}
    ~Connection() {
        if (mDisplay) XCloseDisplay(mDisplay);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    Display* operator*() const { return mDisplay; }

private:
    Display* mDisplay;
};

Window Find(Display* display, const char* title) {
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
    return found;
}

int Shift(unsigned long mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

}  // namespace

Geometry FindWindow(const char* name, const char* title) {
    Geometry g;
    Connection display(name);
    if (!*display) return g;
    const Window window = Find(*display, title);
    XWindowAttributes attributes{};
    if (!window || !XGetWindowAttributes(*display, window, &attributes)) return g;
    Window child = 0;
    XTranslateCoordinates(*display, window, DefaultRootWindow(*display), 0, 0, &g.x, &g.y, &child);
    g.found = true;
    g.viewable = attributes.map_state == IsViewable;
    g.width = attributes.width;
    g.height = attributes.height;
    return g;
}

bool GrabWindow(const char* name, const char* title, std::vector<uint32_t>* pixels, int* width, int* height) {
    Connection display(name);
    if (!*display) return false;
    const Window window = Find(*display, title);
    XWindowAttributes attributes{};
    if (!window || !XGetWindowAttributes(*display, window, &attributes)) return false;
    XSync(*display, False);
    XImage* image = XGetImage(*display, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                              AllPlanes, ZPixmap);
    if (!image) return false;
    const int w = attributes.width, h = attributes.height;
    pixels->resize(size_t(w) * size_t(h));
    const int rs = Shift(image->red_mask), gs = Shift(image->green_mask), bs = Shift(image->blue_mask);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            (*pixels)[size_t(y) * size_t(w) + size_t(x)] = uint32_t((p & image->red_mask) >> rs) << 16 |
                                                           uint32_t((p & image->green_mask) >> gs) << 8 |
                                                           uint32_t((p & image->blue_mask) >> bs);
        }
    XDestroyImage(image);
    *width = w;
    *height = h;
    return true;
}

bool ResizeWindow(const char* name, const char* title, int width, int height) {
    Connection display(name);
    if (!*display) return false;
    const Window window = Find(*display, title);
    if (!window) return false;
    XResizeWindow(*display, window, unsigned(width), unsigned(height));
    XSync(*display, False);
    return true;
}

bool MovePointer(const char* name, int x, int y) {
    Connection display(name);
    if (!*display) return false;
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
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(*display, sym);
    if (!code) return false;
    XTestFakeKeyEvent(*display, code, True, CurrentTime);
    XTestFakeKeyEvent(*display, code, False, CurrentTime);
    XSync(*display, False);
    return true;
}

}  // namespace x11input
