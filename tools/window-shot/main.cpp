// window-shot: writes what an X server shows of a top-level window, found by
// its title, as a PNG (the README's picture of the demo in its window).
// usage: window-shot [--title TITLE] OUT.png   (the display is $DISPLAY)
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "rendershotpng.h"

namespace {

constexpr char kUsage[] = "usage: window-shot [--title TITLE] OUT.png   (the window on $DISPLAY; default title "
                          "\"Quorvane Games\")\n";

Window Find(Display* display, Window root, const char* title) {
    Window parent = 0, *children = nullptr;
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

int main(int argc, char** argv) {
    std::string title = "Quorvane Games", out;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--title" && i + 1 < argc) {
            title = argv[++i];
        } else if (out.empty() && arg.rfind("--", 0) != 0) {
            out = arg;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (out.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "window-shot: no X display to open (DISPLAY)\n");
        return 1;
    }
    const Window window = Find(display, DefaultRootWindow(display), title.c_str());
    XWindowAttributes attributes{};
    if (!window || !XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) {
        std::fprintf(stderr, "window-shot: no window titled \"%s\" is shown\n", title.c_str());
        XCloseDisplay(display);
        return 1;
    }
    XImage* image = XGetImage(display, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                              AllPlanes, ZPixmap);
    if (!image) {
        std::fprintf(stderr, "window-shot: the window's pixels cannot be read\n");
        XCloseDisplay(display);
        return 1;
    }
    const int w = attributes.width, h = attributes.height;
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
    const int rs = Shift(image->red_mask), gs = Shift(image->green_mask), bs = Shift(image->blue_mask);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            uint8_t* o = &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
            o[0] = uint8_t((p & image->red_mask) >> rs);
            o[1] = uint8_t((p & image->green_mask) >> gs);
            o[2] = uint8_t((p & image->blue_mask) >> bs);
            o[3] = 255;
        }
    XDestroyImage(image);
    XCloseDisplay(display);
    if (!rendershot::WritePng(out, rgba, w, h)) {
        std::fprintf(stderr, "window-shot: cannot write %s\n", out.c_str());
        return 1;
    }
    std::printf("window-shot: wrote %s (%d x %d)\n", out.c_str(), w, h);
    return 0;
}
