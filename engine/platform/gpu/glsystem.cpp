// GPU layer, GL back end: OpenGL contexts from EGL (headless) and from SDL windows.
#include "platform/gpu/glsystem.h"

#include <SDL.h>
#include <epoxy/egl.h>

#include <cstring>
#include <mutex>

namespace gpu {

namespace {

const char* EglErrorName(EGLint e) {
    switch (e) {
        case EGL_SUCCESS:
            return "EGL_SUCCESS";
        case EGL_NOT_INITIALIZED:
            return "EGL_NOT_INITIALIZED";
        case EGL_BAD_ACCESS:
            return "EGL_BAD_ACCESS";
        case EGL_BAD_ALLOC:
            return "EGL_BAD_ALLOC";
        case EGL_BAD_ATTRIBUTE:
            return "EGL_BAD_ATTRIBUTE";
        case EGL_BAD_CONFIG:
            return "EGL_BAD_CONFIG";
        case EGL_BAD_CONTEXT:
            return "EGL_BAD_CONTEXT";
        case EGL_BAD_DISPLAY:
            return "EGL_BAD_DISPLAY";
        case EGL_BAD_MATCH:
            return "EGL_BAD_MATCH";
        case EGL_BAD_PARAMETER:
            return "EGL_BAD_PARAMETER";
        case EGL_BAD_SURFACE:
            return "EGL_BAD_SURFACE";
        default:
            return "EGL error";
    }
}

bool HasWord(const char* list, const char* word) {
    if (!list) return false;
    size_t n = std::strlen(word);
    for (const char* p = list; (p = std::strstr(p, word)) != nullptr; p += n) {
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
    }
    return false;
}

// One EGL display serves every headless device of the process; it is
// terminated when the last one goes.
std::mutex gEglLock;
EGLDisplay gEglDisplay = EGL_NO_DISPLAY;
int gEglUsers = 0;

EGLDisplay AcquireDisplay(std::string* error) {
    std::lock_guard<std::mutex> lock(gEglLock);
    if (gEglUsers > 0) {
        ++gEglUsers;
        return gEglDisplay;
    }
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    EGLDisplay d = EGL_NO_DISPLAY;
    std::string tried;
    if (HasWord(client, "EGL_MESA_platform_surfaceless")) {
        d = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        tried += "surfaceless platform";
        if (d != EGL_NO_DISPLAY && !eglInitialize(d, nullptr, nullptr)) d = EGL_NO_DISPLAY;
    }
    if (d == EGL_NO_DISPLAY && HasWord(client, "EGL_EXT_platform_device") &&
        HasWord(client, "EGL_EXT_device_enumeration")) {
        EGLDeviceEXT devices[8];
        EGLint count = 0;
        tried += tried.empty() ? "device platform" : ", device platform";
        if (eglQueryDevicesEXT(8, devices, &count) && count > 0) {
            d = eglGetPlatformDisplayEXT(EGL_PLATFORM_DEVICE_EXT, devices[0], nullptr);
            if (d != EGL_NO_DISPLAY && !eglInitialize(d, nullptr, nullptr)) d = EGL_NO_DISPLAY;
        }
    }
    if (d == EGL_NO_DISPLAY) {
        *error = "no EGL display could be initialized (tried: " +
                 (tried.empty() ? std::string("none offered") : tried) + "; last error " +
                 EglErrorName(eglGetError()) + ")";
        return EGL_NO_DISPLAY;
    }
    const char* ext = eglQueryString(d, EGL_EXTENSIONS);
    if (!HasWord(ext, "EGL_KHR_surfaceless_context") || !HasWord(ext, "EGL_KHR_create_context")) {
        eglTerminate(d);
        *error = "the EGL display offers no surfaceless OpenGL contexts";
        return EGL_NO_DISPLAY;
    }
    gEglDisplay = d;
    gEglUsers = 1;
    return d;
}

void ReleaseDisplay() {
    std::lock_guard<std::mutex> lock(gEglLock);
    if (--gEglUsers == 0) {
        eglTerminate(gEglDisplay);
        gEglDisplay = EGL_NO_DISPLAY;
    }
}

class EglSystem final : public GlSystem {
public:
    ~EglSystem() override {
        Close();
        if (display_ != EGL_NO_DISPLAY) ReleaseDisplay();
    }
    void Close() override {
        if (main_ == EGL_NO_CONTEXT) return;
        if (eglGetCurrentContext() == main_)
            eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display_, main_);
        main_ = EGL_NO_CONTEXT;
    }

    bool Init(bool debug, std::string* error) {
        display_ = AcquireDisplay(error);
        if (display_ == EGL_NO_DISPLAY) return false;
        const char* ext = eglQueryString(display_, EGL_EXTENSIONS);
        if (!HasWord(ext, "EGL_KHR_no_config_context") && !HasWord(ext, "EGL_MESA_configless_context")) {
            const EGLint want[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, 0, EGL_NONE};
            EGLint n = 0;
            if (!eglChooseConfig(display_, want, &config_, 1, &n) || n < 1) {
                *error = "the EGL display has no OpenGL configuration";
                return false;
            }
        }
        robust_ = HasWord(ext, "EGL_EXT_create_context_robustness");
        debug_ = debug;
        main_ = Make(EGL_NO_CONTEXT);
        if (main_ == EGL_NO_CONTEXT) {
            *error = std::string("no OpenGL 4.5 core context could be created (") +
                     EglErrorName(eglGetError()) + ")";
            return false;
        }
        return true;
    }

    const char* Name() const override { return "EGL surfaceless"; }
    bool MakeMainCurrent() override {
        return main_ != EGL_NO_CONTEXT && eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, main_);
    }
    void ReleaseCurrent() override {
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    void* CreateWorker() override {
        EGLContext c = main_ != EGL_NO_CONTEXT ? Make(main_) : EGL_NO_CONTEXT;
        return c == EGL_NO_CONTEXT ? nullptr : c;
    }
    bool WorkersNeedMainCurrent() const override { return false; }
    bool MakeWorkerCurrent(void* worker) override {
        return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, static_cast<EGLContext>(worker));
    }
    void DestroyWorker(void* worker) override {
        eglDestroyContext(display_, static_cast<EGLContext>(worker));
    }

private:
    EGLContext Make(EGLContext share) {
        // The bound API is per thread.
        eglBindAPI(EGL_OPENGL_API);
        for (int attempt = 0; attempt < 2; ++attempt) {
            bool robust = robust_ && attempt == 0;
            EGLint attrs[16];
            int i = 0;
            attrs[i++] = EGL_CONTEXT_MAJOR_VERSION;
            attrs[i++] = 4;
            attrs[i++] = EGL_CONTEXT_MINOR_VERSION;
            attrs[i++] = 5;
            attrs[i++] = EGL_CONTEXT_OPENGL_PROFILE_MASK;
            attrs[i++] = EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT;
            if (debug_) {
                attrs[i++] = EGL_CONTEXT_OPENGL_DEBUG;
                attrs[i++] = EGL_TRUE;
            }
            if (robust) {
                attrs[i++] = EGL_CONTEXT_OPENGL_RESET_NOTIFICATION_STRATEGY_EXT;
                attrs[i++] = EGL_LOSE_CONTEXT_ON_RESET_EXT;
            }
            attrs[i++] = EGL_NONE;
            EGLContext c = eglCreateContext(display_, config_, share, attrs);
            if (c != EGL_NO_CONTEXT) return c;
        }
        return EGL_NO_CONTEXT;
    }

    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLConfig config_ = EGL_NO_CONFIG_KHR;
    EGLContext main_ = EGL_NO_CONTEXT;
    bool robust_ = false;
    bool debug_ = false;
};

class SdlSystem final : public GlSystem {
public:
    explicit SdlSystem(SDL_Window* window) : window_(window) {}
    ~SdlSystem() override { Close(); }
    XImagePresenter* ImagePresenter() override {
        if (!window_) return nullptr;
        if (!presenterTried_) {
            presenterTried_ = true;
            presenter_ = CreateXImagePresenter(window_);
        }
        return presenter_;
    }
    void Close() override {
        DestroyXImagePresenter(presenter_);
        presenter_ = nullptr;
        if (standIn_) {
            if (!window_) MakeGlxStandInCurrent(standIn_, nullptr);
            DestroyGlxStandIn(standIn_);
            standIn_ = nullptr;
        }
        if (main_) {
            if (SDL_GL_GetCurrentContext() == main_) SDL_GL_MakeCurrent(window_, nullptr);
            SDL_GL_DeleteContext(main_);
            main_ = nullptr;
        }
        window_ = nullptr;
    }

    bool Init(bool debug, std::string* error) {
        if (!(SDL_GetWindowFlags(window_) & SDL_WINDOW_OPENGL)) {
            *error = "the window was not created for OpenGL (SDL_WINDOW_OPENGL)";
            return false;
        }
        debug_ = debug;
        SetAttributes(false);
        main_ = SDL_GL_CreateContext(window_);
        if (!main_) {
            *error = std::string("no OpenGL 4.5 core context on the window: ") + SDL_GetError();
            return false;
        }
        standIn_ = CreateGlxStandIn(window_, main_);
        return true;
    }

    const char* Name() const override { return "SDL window"; }
    bool MakeMainCurrent() override { return main_ && MakeCurrent(main_); }
    void ReleaseCurrent() override {
        if (main_) MakeCurrent(nullptr);
    }
    void ForgetWindow() override {
        DestroyXImagePresenter(presenter_);
        presenter_ = nullptr;
        presenterTried_ = true;
        // A context current here moves to the stand-in now.
        // SDL is told first: it releases the context it last made current on
        // a window when that window is destroyed, which would take the
        // context off the stand-in as well.
        const bool current = main_ && SDL_GL_GetCurrentContext() == main_;
        if (current && window_) SDL_GL_MakeCurrent(window_, nullptr);
        window_ = nullptr;
        if (current) MakeCurrent(main_);
    }
    void* CreateWorker() override {
        if (!main_ || !window_) return nullptr;
        SetAttributes(true);
        SDL_GLContext c = SDL_GL_CreateContext(window_);
        SetAttributes(false);
        SDL_GL_MakeCurrent(window_, main_);
        return c;
    }
    bool WorkersNeedMainCurrent() const override { return true; }
    bool MakeWorkerCurrent(void* worker) override {
        if (!main_) return false;
        // Without a surface where the platform allows it, else on the window.
        if (SDL_GL_MakeCurrent(nullptr, worker) == 0) return true;
        return MakeCurrent(worker);
    }
    void DestroyWorker(void* worker) override { SDL_GL_DeleteContext(worker); }

    WindowHandle* Window() const override { return reinterpret_cast<WindowHandle*>(window_); }
    void Swap() override {
        if (window_) SDL_GL_SwapWindow(window_);
    }
    bool SetSwapInterval(int interval) override { return !window_ || SDL_GL_SetSwapInterval(interval) == 0; }
    void DrawableSize(int* w, int* h) override {
        *w = *h = 0;
        if (window_) SDL_GL_GetDrawableSize(window_, w, h);
    }

private:
    // On the window while it is there, then on its stand-in (SDL's own
    // binding without a surface where there is none).
    bool MakeCurrent(SDL_GLContext context) {
        if (window_) return SDL_GL_MakeCurrent(window_, context) == 0;
        if (standIn_) return MakeGlxStandInCurrent(standIn_, context);
        return SDL_GL_MakeCurrent(nullptr, context) == 0;
    }

    void SetAttributes(bool share) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, debug_ ? SDL_GL_CONTEXT_DEBUG_FLAG : 0);
        SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, share ? 1 : 0);
    }

    SDL_Window* window_;
    SDL_GLContext main_ = nullptr;
    GlxStandIn* standIn_ = nullptr;
    XImagePresenter* presenter_ = nullptr;  // made on first use, on the device's thread
    bool presenterTried_ = false;
    bool debug_ = false;
};

}  // namespace

GlSystem* CreateEglSystem(bool debug, std::string* error) {
    auto* s = new EglSystem();
    if (!s->Init(debug, error)) {
        delete s;
        return nullptr;
    }
    return s;
}

GlSystem* CreateSdlSystem(WindowHandle* window, bool debug, std::string* error) {
    auto* s = new SdlSystem(reinterpret_cast<SDL_Window*>(window));
    if (!s->Init(debug, error)) {
        delete s;
        return nullptr;
    }
    return s;
}

uint32_t RequiredWindowFlags() { return SDL_WINDOW_OPENGL; }

bool PrepareWindowSystem() {
    // The layer renders into its own targets and copies to the window, so the
    // window needs no depth buffer and no sRGB encoding of its own.
    bool ok = SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4) == 0;
    ok &= SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5) == 0;
    ok &= SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE) == 0;
    ok &= SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1) == 0;
    ok &= SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0) == 0;
    ok &= SDL_GL_SetAttribute(SDL_GL_FRAMEBUFFER_SRGB_CAPABLE, 0) == 0;
    return ok;
}

}  // namespace gpu
