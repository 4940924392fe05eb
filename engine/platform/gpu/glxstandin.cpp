// GPU layer, GL back end: the stand-in surface of an SDL window's contexts
// on X11, a 1 x 1 GLX pbuffer of their configuration. Once the window is
// gone SDL makes no context current on X11 (it allows no surface there);
// on the stand-in the device's contexts still can be, on any thread, so the
// device can be taken down after its window. Kept in its own file: Xlib's
// macros clash with the layer's names.
#include <SDL.h>
#include <SDL_syswm.h>
#include <epoxy/glx.h>

#include "platform/gpu/glsystem.h"

namespace gpu {

struct GlxStandIn {
    Display* display = nullptr;
    GLXPbuffer pbuffer = 0;
};

GlxStandIn* CreateGlxStandIn(void* sdlWindow, void* context) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!sdlWindow || !context || !SDL_GetWindowWMInfo(static_cast<SDL_Window*>(sdlWindow), &info) ||
        info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display)
        return nullptr;
    Display* display = info.info.x11.display;
    int id = 0;
    if (glXQueryContext(display, static_cast<GLXContext>(context), GLX_FBCONFIG_ID, &id) != Success)
        return nullptr;
    const int wanted[] = {GLX_FBCONFIG_ID, id, None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), wanted, &count);
    if (!configs) return nullptr;
    const int size[] = {GLX_PBUFFER_WIDTH, 1, GLX_PBUFFER_HEIGHT, 1, None};
    const GLXPbuffer pbuffer = count > 0 ? glXCreatePbuffer(display, configs[0], size) : 0;
    XFree(configs);
    if (!pbuffer) return nullptr;
    return new GlxStandIn{display, pbuffer};
}

bool MakeGlxStandInCurrent(GlxStandIn* standIn, void* context) {
    if (!standIn) return false;
    if (!context) return glXMakeContextCurrent(standIn->display, None, None, nullptr);
    return glXMakeContextCurrent(standIn->display, standIn->pbuffer, standIn->pbuffer,
                                 static_cast<GLXContext>(context));
}

void DestroyGlxStandIn(GlxStandIn* standIn) {
    if (!standIn) return;
    glXDestroyPbuffer(standIn->display, standIn->pbuffer);
    delete standIn;
}

}  // namespace gpu
