// GPU layer: window placement over SDL, for the render back end's window modes.
#include <SDL.h>

#include "platform/gpu/window.h"

namespace gpu {

namespace {

SDL_Window* Sdl(WindowHandle* window) {
    return window && SDL_WasInit(SDL_INIT_VIDEO) ? reinterpret_cast<SDL_Window*>(window) : nullptr;
}

// The frame's thickness on each side; none where the window system reports none.
void Borders(SDL_Window* w, int* top, int* left, int* bottom, int* right) {
    *top = *left = *bottom = *right = 0;
    if (SDL_GetWindowBordersSize(w, top, left, bottom, right) != 0) *top = *left = *bottom = *right = 0;
}

}  // namespace

bool GetWindowPlacement(WindowHandle* window, WindowPlacement* placement) {
    SDL_Window* w = Sdl(window);
    if (!w || !placement) return false;
    int x = 0, y = 0, cw = 0, ch = 0, top, left, bottom, right;
    SDL_GetWindowPosition(w, &x, &y);
    SDL_GetWindowSize(w, &cw, &ch);
    Borders(w, &top, &left, &bottom, &right);
    const uint32_t flags = SDL_GetWindowFlags(w);
    placement->client = Rect{x, y, x + cw, y + ch};
    placement->window = Rect{x - left, y - top, x + cw + right, y + ch + bottom};
    placement->bordered = !(flags & SDL_WINDOW_BORDERLESS);
    placement->resizable = (flags & SDL_WINDOW_RESIZABLE) != 0;
    return true;
}

bool GetWindowDisplayBounds(WindowHandle* window, Rect* bounds) {
    SDL_Window* w = Sdl(window);
    if (!w || !bounds) return false;
    int display = SDL_GetWindowDisplayIndex(w);
    SDL_Rect r{};
    if (display < 0 || SDL_GetDisplayBounds(display, &r) != 0) return false;
    *bounds = Rect{r.x, r.y, r.x + r.w, r.y + r.h};
    return true;
}

bool SetWindowFrame(WindowHandle* window, bool bordered, bool resizable) {
    SDL_Window* w = Sdl(window);
    if (!w) return false;
    SDL_SetWindowBordered(w, bordered ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowResizable(w, resizable ? SDL_TRUE : SDL_FALSE);
    SDL_ShowWindow(w);
    return true;
}

bool MoveWindowTo(WindowHandle* window, int32_t x, int32_t y) {
    SDL_Window* w = Sdl(window);
    if (!w) return false;
    int top, left, bottom, right;
    Borders(w, &top, &left, &bottom, &right);
    SDL_SetWindowPosition(w, x + left, y + top);
    return true;
}

bool SetWindowOuterSize(WindowHandle* window, int32_t width, int32_t height) {
    SDL_Window* w = Sdl(window);
    if (!w) return false;
    int top, left, bottom, right;
    Borders(w, &top, &left, &bottom, &right);
    int cw = width - left - right, ch = height - top - bottom;
    if (cw < 1 || ch < 1) return false;
    SDL_SetWindowSize(w, cw, ch);
    return true;
}

}  // namespace gpu
