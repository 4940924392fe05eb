// window-shot's X11 reading: the window by its title, its pixels through XGetImage.
#include "x11window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>

namespace x11window {

namespace {

// A request on a window that went away between two calls (a window the
// server's other client destroys while its siblings are read) is an error
// event: the call fails and says so. Xlib's own handler would print it
// and end the process.
int IgnoreError(Display*, XErrorEvent*) { return 0; }

Display* OpenDisplay(const char* display) {
    XSetErrorHandler(&IgnoreError);
    return XOpenDisplay(display);
}

// Whether the window's title is `title`: its _NET_WM_NAME (UTF-8, what SDL's
// message boxes set, their WM_NAME being of a type XFetchName does not
// read), else its WM_NAME.
bool HasTitle(Display* display, Window window, const char* title) {
    XTextProperty property{};
    const Atom utf8Name = XInternAtom(display, "_NET_WM_NAME", False);
    if (XGetTextProperty(display, window, &property, utf8Name) && property.value) {
        const bool same = property.nitems == std::strlen(title) &&
                          std::memcmp(property.value, title, property.nitems) == 0;
        XFree(property.value);
        if (same) return true;
    }
    char* text = nullptr;
    if (!XFetchName(display, window, &text) || !text) return false;
    const bool same = std::strcmp(text, title) == 0;
    XFree(text);
    return same;
}

}  // namespace

Connection::Connection(const char* display) : mDisplay(OpenDisplay(display)) {}

Connection::~Connection() {
    if (mDisplay) XCloseDisplay(mDisplay);
}

namespace {

int Shift(unsigned long mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

}  // namespace

Info Find(const char* name, const char* title) {
    Info info;
    Connection display(name);
    if (!*display) return info;
    Window root = DefaultRootWindow(*display), parent = 0, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(*display, root, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !found; ++i)
            if (HasTitle(*display, children[i], title)) found = children[i];
        if (children) XFree(children);
    }
    XWindowAttributes attributes{};
    if (!found || !XGetWindowAttributes(*display, found, &attributes)) return info;
    Window child = 0;
    XTranslateCoordinates(*display, found, DefaultRootWindow(*display), 0, 0, &info.x, &info.y, &child);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(*display, &focus, &revert);
    info.found = true;
    info.viewable = attributes.map_state == IsViewable;
    info.focused = focus == found;
    info.id = found;
    info.width = attributes.width;
    info.height = attributes.height;
    return info;
}

bool Read(const char* name, unsigned long window, std::vector<uint32_t>* pixels, int* width, int* height) {
    Connection display(name);
    XWindowAttributes attributes{};
    if (!*display || !window || !XGetWindowAttributes(*display, window, &attributes)) return false;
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

}  // namespace x11window
