// Window layer: Xlib's locking, turned on before SDL opens the X display.
//
// One display connection serves two threads: the main thread pumps the
// window's events through it, the render thread presents the GL context's
// frames through it. Xlib guards a connection only when XInitThreads ran
// before the connection was opened. Kept in its own file: Xlib's macros
// clash with the layer's names.
#include <X11/Xlib.h>

namespace window::detail {

bool PrepareX11Threads() { return XInitThreads() != 0; }

}  // namespace window::detail
