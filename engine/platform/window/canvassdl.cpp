// The window layer's 2D canvas over SDL's renderer: one streaming texture the
// caller's pixels are copied into, stretched over the client area.
#include <SDL.h>

#include <string>

#include "platform/window/canvas.h"
#include "platform/window/window.h"

namespace window {

class Canvas {
public:
    SDL_Renderer* mpRenderer = nullptr;
    SDL_Texture* mpTexture = nullptr;
    int32_t mWidth = 0, mHeight = 0;
};

void LayerLog(const char* line);  // windowsdl.cpp

namespace {

void CanvasLog(const char* what) { LayerLog((std::string(what) + ": " + SDL_GetError()).c_str()); }

}  // namespace

Canvas* CreateCanvas(Window* window) {
    auto* sdl = static_cast<SDL_Window*>(GetNativeHandle(window));
    if (!sdl) return nullptr;
    // Headless, the software renderer over the window's surface (the GL
    // ones would start a headless GL stack for nobody to see); it is also
    // the fallback of displays without acceleration.
    SDL_Renderer* renderer = IsHeadless() ? nullptr : SDL_CreateRenderer(sdl, -1, 0);
    if (!renderer) renderer = SDL_CreateRenderer(sdl, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer) {
        CanvasLog("cannot create a renderer");
        return nullptr;
    }
    auto* canvas = new Canvas;
    canvas->mpRenderer = renderer;
    return canvas;
}

void DestroyCanvas(Canvas* canvas) {
    if (!canvas) return;
    if (canvas->mpTexture) SDL_DestroyTexture(canvas->mpTexture);
    SDL_DestroyRenderer(canvas->mpRenderer);
    delete canvas;
}

bool PresentPixels(Canvas* canvas, const uint8_t* rgba, int32_t width, int32_t height) {
    if (!canvas || !rgba || width <= 0 || height <= 0) return false;
    if (!canvas->mpTexture || canvas->mWidth != width || canvas->mHeight != height) {
        if (canvas->mpTexture) SDL_DestroyTexture(canvas->mpTexture);
        canvas->mpTexture = SDL_CreateTexture(canvas->mpRenderer, SDL_PIXELFORMAT_ABGR8888,
                                              SDL_TEXTUREACCESS_STREAMING, width, height);
        canvas->mWidth = canvas->mpTexture ? width : 0;
        canvas->mHeight = canvas->mpTexture ? height : 0;
        if (!canvas->mpTexture) {
            CanvasLog("cannot create the canvas texture");
            return false;
        }
    }
    if (SDL_UpdateTexture(canvas->mpTexture, nullptr, rgba, width * 4) != 0 ||
        SDL_RenderCopy(canvas->mpRenderer, canvas->mpTexture, nullptr, nullptr) != 0) {
        CanvasLog("cannot draw the canvas");
        return false;
    }
    SDL_RenderPresent(canvas->mpRenderer);
    return true;
}

bool ReadPixels(Canvas* canvas, std::vector<uint8_t>* rgba, int32_t* width, int32_t* height) {
    if (!canvas || !rgba) return false;
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(canvas->mpRenderer, &w, &h) != 0 || w <= 0 || h <= 0) return false;
    rgba->assign(size_t(w) * size_t(h) * 4, 0);
    if (SDL_RenderReadPixels(canvas->mpRenderer, nullptr, SDL_PIXELFORMAT_ABGR8888, rgba->data(), w * 4) != 0)
        return false;
    *width = w;
    *height = h;
    return true;
}

}  // namespace window
