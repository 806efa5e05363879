// The pointer of the display the tests run on, moved and clicked through the X server itself: the server
// decides which window the click reaches, as it does for a user's mouse (a click sent to a widget by the
// test library goes to that widget whatever stands over it).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <initializer_list>
#include <optional>

namespace qor::apps::pointer {

// Whether the tests run on an X server that takes such clicks.
bool Available();

// A click of the left button at (x, y) of the screen; false when no X server takes it.
bool LeftClickAt(int x, int y);

// `keys` pressed and released one after the other on the X server's keyboard, each named as X names its key
// ("F8", "Return", "a"; an upper-case letter is typed with Shift; "Control_L+o" holds the keys down
// together): they go to the window that has the keyboard, as the window manager gave it. False when no X
// server takes them or a name is no key.
bool PressKeys(std::initializer_list<const char*> keys);

// The window manager asked to close the top-level X window `window`, as its title bar's close button
// does: it sends the window's program the close request. False when no X server takes the request.
bool CloseAsTheTitleBarDoes(unsigned long window);

// Waits, at most `limit`, until the window manager lists a window of process `pid` and has given it the
// keyboard, as it does a box the process shows, then presses Return there as a user answers the box;
// false when no such window came in that time.
bool PressReturnInWindowOf(pid_t pid, std::chrono::milliseconds limit);

// A window's frame as the window manager shows it on the X server: its place on the screen and its size,
// in the server's pixels.
struct ServerFrame {
    int x = 0, y = 0, width = 0, height = 0;
};

// Where the window manager shows the top-level X window `window`, frame included: its own area where the
// server has it, grown by the frame extents the manager set on it. Waits, at most `limit`, until the window
// is mapped and the manager has set those extents (a window it leaves unframed is taken as it stands once
// the time is up); nothing when no X server answers or the window is not mapped by then.
std::optional<ServerFrame> FrameOnTheServer(unsigned long window, std::chrono::milliseconds limit);

}  // namespace qor::apps::pointer
