// Test support: a screenshot of an X11 window.
#include "x11grab.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace gputest {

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

bool GrabX11Window(const char* display, void* sdlWindow, int width, int height,
                   std::vector<uint32_t>* pixels) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(static_cast<SDL_Window*>(sdlWindow), &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    Window window = info.info.x11.window;
    Display* dpy = XOpenDisplay(display);
    if (!dpy) return false;
    XSync(dpy, False);
    XImage* image = XGetImage(dpy, window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image) {
        XCloseDisplay(dpy);
        return false;
    }
    pixels->resize(size_t(width) * height);
    int rs = Shift(image->red_mask), gs = Shift(image->green_mask), bs = Shift(image->blue_mask);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned long p = XGetPixel(image, x, y);
            uint32_t r = uint32_t((p & image->red_mask) >> rs), g = uint32_t((p & image->green_mask) >> gs),
                     b = uint32_t((p & image->blue_mask) >> bs);
            (*pixels)[size_t(y) * width + x] = r << 16 | g << 8 | b;
        }
    XDestroyImage(image);
    XCloseDisplay(dpy);
    return true;
}

}  // namespace gputest
