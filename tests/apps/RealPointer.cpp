// Clicks through the X server's test extension. Compiled alone: Xlib's macros (None, Bool, Status, KeyPress)
// would clash with the declarations of the tests beside it.
#include "RealPointer.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// The windows of a list property of `window` (an empty list when it has none).
std::vector<Window> WindowsOf(Display* display, Window window, const char* property) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<Window> windows;
    if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 4096, False, XA_WINDOW,
                           &type, &format, &count, &after, &data) == Success &&
        data && format == 32)
        windows.assign(reinterpret_cast<Window*>(data), reinterpret_cast<Window*>(data) + count);
    if (data) XFree(data);
    return windows;
}

long PidOf(Display* display, Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = 0;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data && count == 1)
        pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return pid;
}

// The next event of the connection taken from its queue, waited for until `deadline`; false when none came
// by then.
bool NextEventBefore(Display* display, std::chrono::steady_clock::time_point deadline) {
    while (XPending(display) == 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{ConnectionNumber(display), POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(left.count()));
    }
    XEvent event;
    XNextEvent(display, &event);
    return true;
}

// The four frame extents (left, right, top, bottom) the window manager set on `window`; none before it has.
std::optional<std::vector<long>> FrameExtentsOf(Display* display, Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<std::vector<long>> extents;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_FRAME_EXTENTS", False), 0, 4, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data && format == 32 && count == 4) {
        const auto* values = reinterpret_cast<const long*>(data);
        extents = std::vector<long>(values, values + 4);
    }
    if (data) XFree(data);
    return extents;
}

}  // namespace

std::optional<ServerFrame> FrameOnTheServer(unsigned long window, std::chrono::milliseconds limit) {
    Display* display = Server();
    if (!display || window == 0) return std::nullopt;
    // The mapping and the manager's property are events of the window itself: they are waited for, not
    // polled.
    XSelectInput(display, window, StructureNotifyMask | PropertyChangeMask);
    XFlush(display);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    XWindowAttributes attributes{};
    std::optional<std::vector<long>> extents;
    for (;;) {
        if (!XGetWindowAttributes(display, window, &attributes)) return std::nullopt;
        extents = FrameExtentsOf(display, window);
        if (attributes.map_state == IsViewable && extents) break;
        if (!NextEventBefore(display, deadline)) break;
    }
    if (attributes.map_state != IsViewable) return std::nullopt;
    // The window's own area where the server shows it: the manager's frame holds it, so its place is asked
    // of the server against the screen's corner.
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, attributes.root, 0, 0, &x, &y, &child);
    const std::vector<long> frame = extents.value_or(std::vector<long>{0, 0, 0, 0});
    return ServerFrame{x - static_cast<int>(frame[0]), y - static_cast<int>(frame[2]),
                       attributes.width + static_cast<int>(frame[0] + frame[1]),
                       attributes.height + static_cast<int>(frame[2] + frame[3])};
}

bool PressReturnInWindowOf(pid_t pid, std::chrono::milliseconds limit) {
    Display* display = Server();
    if (!display) return false;
    const Window root = DefaultRootWindow(display);
    // The window manager's lists are properties of the root window: each change of them is an event.
    XSelectInput(display, root, PropertyChangeMask);
    XFlush(display);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const std::vector<Window> active = WindowsOf(display, root, "_NET_ACTIVE_WINDOW");
        if (!active.empty() && active[0] != 0 && PidOf(display, active[0]) == pid) break;
        if (!NextEventBefore(display, deadline)) return false;
    }
    const KeyCode enter = XKeysymToKeycode(display, XK_Return);
    XTestFakeKeyEvent(display, enter, True, CurrentTime);
    XTestFakeKeyEvent(display, enter, False, CurrentTime);
    XFlush(display);
    return true;
}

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

bool PressKeys(std::initializer_list<const char*> keys) {
    Display* display = Server();
    if (!display) return false;
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    for (const char* chord : keys) {
        // "Control_L+o": the keys held down in turn, then let go in the other order.
        std::vector<std::pair<KeyCode, bool>> held;
        std::string rest = chord;
        for (;;) {
            const std::size_t plus = rest.find('+', 1);
            const std::string name = rest.substr(0, plus);
            const KeySym sym = XStringToKeysym(name.c_str());
            const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
            if (code == 0) return false;
            // A letter's key gives the small letter; the capital takes Shift with it.
            held.emplace_back(code, XkbKeycodeToKeysym(display, code, 0, 0) != sym);
            if (plus == std::string::npos) break;
            rest = rest.substr(plus + 1);
        }
        for (const auto& [code, shifted] : held) {
            if (shifted) XTestFakeKeyEvent(display, shift, True, CurrentTime);
            XTestFakeKeyEvent(display, code, True, CurrentTime);
        }
        for (auto it = held.rbegin(); it != held.rend(); ++it) {
            XTestFakeKeyEvent(display, it->first, False, CurrentTime);
            if (it->second) XTestFakeKeyEvent(display, shift, False, CurrentTime);
        }
    }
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
