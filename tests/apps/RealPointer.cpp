// Clicks through the X server's test extension. Compiled alone: Xlib's macros (None, Bool, Status, KeyPress)
// would clash with the declarations of the tests beside it.
#include "RealPointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>

namespace qor::apps::pointer {

namespace {

// One connection of the tests' own, kept for the run.
Display* Server() {
    static Display* display = [] {
        const char* name = std::getenv("DISPLAY");
        if (!name || !*name) return static_cast<Display*>(nullptr);
        Display* opened = XOpenDisplay(name);
        int event = 0, error = 0, major = 0, minor = 0;
        if (opened && !XTestQueryExtension(opened, &event, &error, &major, &minor)) {
            XCloseDisplay(opened);
            opened = nullptr;
        }
        return opened;
    }();
    return display;
}

}  // namespace

bool Available() { return Server() != nullptr; }

bool LeftClickAt(int x, int y) {
    Display* display = Server();
    if (!display) return false;
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
    return true;
}

bool CloseAsTheTitleBarDoes(unsigned long window) {
    Display* display = Server();
    if (!display) return false;
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = window;
    request.xclient.message_type = XInternAtom(display, "_NET_CLOSE_WINDOW", False);
    request.xclient.format = 32;
    request.xclient.data.l[0] = CurrentTime;
    request.xclient.data.l[1] = 2;  // from the user's own action
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &request);
    XFlush(display);
    return true;
}

}  // namespace qor::apps::pointer
