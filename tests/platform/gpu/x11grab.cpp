// Test support: a screenshot of an SDL window on X11, through window-shot's reading.
#include "x11grab.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include "x11window.h"

namespace gputest {

bool GrabX11Window(const char* display, void* sdlWindow, int width, int height,
                   std::vector<uint32_t>* pixels) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(static_cast<SDL_Window*>(sdlWindow), &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    // The presents went out on SDL's own connection: a round trip on it has
    // the server draw them before another connection reads the window.
    XSync(info.info.x11.display, False);
    int w = 0, h = 0;
    return x11window::Read(display, info.info.x11.window, pixels, &w, &h) && w == width && h == height;
}

}  // namespace gputest
