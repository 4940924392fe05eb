// GPU layer, GL back end: where OpenGL contexts come from (EGL without a surface, or an SDL window).
#pragma once

#include <string>

#include "platform/gpu/device.h"

namespace gpu {

struct XImagePresenter;

// The device's main context and the worker contexts that share its objects, so
// that threads other than the device's can create objects.
class GlSystem {
public:
    virtual ~GlSystem() = default;
    virtual const char* Name() const = 0;
    // Makes the main context current on the calling thread.
    virtual bool MakeMainCurrent() = 0;
    // Leaves the calling thread without a current context.
    virtual void ReleaseCurrent() = 0;
    // A context sharing objects with the main one. When WorkersNeedMainCurrent,
    // it is made on a thread with the main context current and the main context
    // is current again afterwards.
    virtual void* CreateWorker() = 0;
    virtual bool WorkersNeedMainCurrent() const = 0;
    virtual bool MakeWorkerCurrent(void* worker) = 0;
    virtual void DestroyWorker(void* worker) = 0;
    // Destroys the main context (none current on the calling thread): from
    // then on no context is made current and none is made.
    virtual void Close() = 0;

    // On-screen systems only. After ForgetWindow (the window goes) nothing
    // is swapped, and the contexts are made current on the window's stand-in
    // surface.
    virtual WindowHandle* Window() const { return nullptr; }
    virtual void ForgetWindow() {}
    // The window's image present for a software rasterizer; null where the
    // window takes its frames only through GL.
    virtual XImagePresenter* ImagePresenter() { return nullptr; }
    virtual void Swap() {}
    virtual bool SetSwapInterval(int) { return true; }
    virtual void DrawableSize(int* w, int* h) {
        *w = 0;
        *h = 0;
    }
};

// An SDL window's stand-in surface on X11 (glxstandin.cpp): a GLX pbuffer of
// the contexts' configuration, on which they are made current once the
// window is gone. Null where the window is not an X11 one.
struct GlxStandIn;
GlxStandIn* CreateGlxStandIn(void* sdlWindow, void* context);
// `context` null: none current on the calling thread.
bool MakeGlxStandInCurrent(GlxStandIn* standIn, void* context);
void DestroyGlxStandIn(GlxStandIn* standIn);

// The X image present of a software rasterizer (glximage.cpp): the window's
// pixels put through shared memory, on a connection of the presenter's own.
// Null where the window is not an X11 one of 32-bit BGRA pixels with MIT-SHM.
XImagePresenter* CreateXImagePresenter(void* sdlWindow);
// Where the frame's pixels go (rows of width * 4 bytes, BGRA, top row first);
// null when no image of that size can be had.
void* XImagePresenterPixels(XImagePresenter* presenter, int width, int height);
// Puts them on the window; the server has taken them when it returns.
bool PutXImage(XImagePresenter* presenter);
void DestroyXImagePresenter(XImagePresenter* presenter);

// Headless: a surfaceless EGL display (Mesa's surfaceless platform, or the first
// EGL device) with OpenGL 4.5 core contexts. Null with the reason in *error.
GlSystem* CreateEglSystem(bool debug, std::string* error);
// On screen: the SDL window's OpenGL context.
GlSystem* CreateSdlSystem(WindowHandle* window, bool debug, std::string* error);

}  // namespace gpu
