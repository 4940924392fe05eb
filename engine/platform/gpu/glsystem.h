// GPU layer, GL back end: where OpenGL contexts come from (EGL without a surface, or an SDL window).
#pragma once

#include <string>

#include "platform/gpu/device.h"

namespace gpu {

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

    // On-screen systems only.
    virtual WindowHandle* Window() const { return nullptr; }
    virtual void Swap() {}
    virtual bool SetSwapInterval(int) { return true; }
    virtual void DrawableSize(int* w, int* h) {
        *w = 0;
        *h = 0;
    }
};

// Headless: a surfaceless EGL display (Mesa's surfaceless platform, or the first
// EGL device) with OpenGL 4.5 core contexts. Null with the reason in *error.
GlSystem* CreateEglSystem(bool debug, std::string* error);
// On screen: the SDL window's OpenGL context.
GlSystem* CreateSdlSystem(WindowHandle* window, bool debug, std::string* error);

}  // namespace gpu
