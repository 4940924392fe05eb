// GPU layer, GL back end: the X image present of a software rasterizer. On a
// CPU rasterizer a frame's blit into the window and the window's swap are
// two more passes over every pixel; reading the buffer's pixels and putting
// them on the window through shared memory (MIT-SHM) is one copy each way.
// Kept in its own file: Xlib's macros clash with the layer's names.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include "platform/gpu/glsystem.h"

namespace gpu {

struct XImagePresenter {
    Display* display = nullptr;  // a connection of its own, used on the device's thread only
    ::Window window = 0;
    Visual* visual = nullptr;
    int depth = 0;
    GC gc = nullptr;
    XImage* image = nullptr;
    XShmSegmentInfo segment{};
    int width = 0, height = 0;
};

namespace {

void ReleaseImage(XImagePresenter* p) {
    if (!p->image) return;
    XShmDetach(p->display, &p->segment);
    XSync(p->display, False);
    XDestroyImage(p->image);  // the shared segment is not the image's to free
    shmdt(p->segment.shmaddr);
    p->image = nullptr;
    p->width = p->height = 0;
}

bool MakeImage(XImagePresenter* p, int width, int height) {
    ReleaseImage(p);
    XImage* image = XShmCreateImage(p->display, p->visual, unsigned(p->depth), ZPixmap, nullptr, &p->segment,
                                    unsigned(width), unsigned(height));
    if (!image) return false;
    p->segment.shmid = shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * size_t(height), IPC_CREAT | 0600);
    if (p->segment.shmid < 0) {
        XDestroyImage(image);
        return false;
    }
    p->segment.shmaddr = image->data = static_cast<char*>(shmat(p->segment.shmid, nullptr, 0));
    p->segment.readOnly = False;
    const bool attached =
        p->segment.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(p->display, &p->segment);
    XSync(p->display, False);
    // Marked for removal now: it goes when both sides have let it go.
    shmctl(p->segment.shmid, IPC_RMID, nullptr);
    if (!attached) {
        if (p->segment.shmaddr != reinterpret_cast<char*>(-1)) shmdt(p->segment.shmaddr);
        XDestroyImage(image);
        return false;
    }
    p->image = image;
    p->width = width;
    p->height = height;
    return true;
}

}  // namespace

XImagePresenter* CreateXImagePresenter(void* sdlWindow) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!sdlWindow || !SDL_GetWindowWMInfo(static_cast<SDL_Window*>(sdlWindow), &info) ||
        info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display)
        return nullptr;
    Display* display = XOpenDisplay(DisplayString(info.info.x11.display));
    if (!display) return nullptr;
    XWindowAttributes attributes{};
    int major = 0, minor = 0;
    Bool pixmaps = False;
    // 32-bit pixels of 8-bit red, green and blue from the high byte down:
    // the buffer's pixels read as BGRA land in them as they are. A
    // DirectColor visual (GLX's on Xvfb) passes them through the colormap
    // SDL gave the window, a linear one, as the GL swap does.
    if (!XShmQueryVersion(display, &major, &minor, &pixmaps) ||
        !XGetWindowAttributes(display, info.info.x11.window, &attributes) || !attributes.visual ||
        (attributes.visual->c_class != TrueColor && attributes.visual->c_class != DirectColor) ||
        attributes.depth < 24 || attributes.visual->red_mask != 0xFF0000 ||
        attributes.visual->green_mask != 0xFF00 || attributes.visual->blue_mask != 0xFF) {
        XCloseDisplay(display);
        return nullptr;
    }
    auto* p = new XImagePresenter;
    p->display = display;
    p->window = info.info.x11.window;
    p->visual = attributes.visual;
    p->depth = attributes.depth;
    p->gc = XCreateGC(display, p->window, 0, nullptr);
    return p;
}

void* XImagePresenterPixels(XImagePresenter* p, int width, int height) {
    if (!p || width <= 0 || height <= 0) return nullptr;
    if ((p->width != width || p->height != height) && !MakeImage(p, width, height)) return nullptr;
    // Rows packed: the reader writes width * 4 bytes a row.
    return p->image->bytes_per_line == width * 4 && p->image->bits_per_pixel == 32 ? p->image->data : nullptr;
}

bool PutXImage(XImagePresenter* p) {
    if (!p || !p->image) return false;
    XShmPutImage(p->display, p->window, p->gc, p->image, 0, 0, 0, 0, unsigned(p->width), unsigned(p->height),
                 False);
    // The pixels stay shared until the server has taken them.
    XSync(p->display, False);
    return true;
}

void DestroyXImagePresenter(XImagePresenter* p) {
    if (!p) return;
    ReleaseImage(p);
    XFreeGC(p->display, p->gc);
    XCloseDisplay(p->display);
    delete p;
}

}  // namespace gpu
