#pragma once
// The window system as the parts above it see it: opening it, what the desktop says (resolution,
// primary monitor, the window manager), sending what is buffered, and the loop's descriptor. No
// type of a protocol shows here; each call is the current backend's (Backend.h), on X one of the
// connection's (xcb/Display.h).

#include "graphics/Geometry.h"

namespace platform::windowing {

// Chooses the backend (Backend.h: SIMPLEDEMO_BACKEND, else Wayland where WAYLAND_DISPLAY or
// $XDG_RUNTIME_DIR/wayland-0 is there, else X11) and connects; where it cannot connect, the other
// is tried, and where neither can, the chosen one's line is thrown (EDisplayError). On X:
// opens the display that DISPLAY names (the screen it names is the program's own), within 5 s,
// once more at once if the server hangs up during the greeting. Throws EDisplayError with the
// texts "Cannot open display: DISPLAY is not set", "Cannot open display NAME" and, where the
// process ran out of file descriptors, "Cannot open display NAME: no file descriptor left (...)".
// A display that failed once is not tried again. Does nothing once open.
void OpenDisplay();
bool DisplayIsOpen();

// The resolution the desktop asks programs to lay text out for: the Xft.dpi resource; 96 where it
// is unset or unreadable (kept between 24 and 960).
int DesktopDpi();

// The pixels a form's canvas draws for 120 of its coordinates: 120 where the window system has
// no units of its own (X: dpi is for text alone); on Wayland its surface scale, so that shapes
// keep their size on the output where the compositor scales its units.
int CanvasScale120();

// The primary monitor of the program's own screen in root coordinates: the one RandR marks
// primary, else the first that counts, else the whole screen. A monitor with an absurd geometry
// (empty, negative, beyond the screen) counts as absent. During the start-up the answer of the
// start-up's batch is used; after EndStartup it is asked each time.
TBounds PrimaryMonitor();
// The whole of the program's screen, at (0, 0).
TBounds ScreenArea();
void EndStartup();

// The window manager as the start-up found it: one that follows the extended hints runs when
// the root names a check window that names itself.
struct TWindowManagerInfo {
    bool present = false;
    bool requestFrameExtents = false;  // lists _NET_REQUEST_FRAME_EXTENTS
    bool frameExtents = false;         // lists _NET_FRAME_EXTENTS
};
// Awaits the last answer of the manager's chain the first time it is asked.
const TWindowManagerInfo& WindowManager();
// Whether the root lists _NET_REQUEST_FRAME_EXTENTS, without awaiting whether the manager that
// listed it still runs: a request sent on this is harmless where none does.
bool ManagerMayAnswerFrameRequests();

// Whether the forms can judge frames and places (false where the compositor places windows and
// its first configure gives the size: Backend.h).
bool FramesToJudge();

// Sends buffered requests.
void Flush();
// Sends buffered requests and waits until the server has carried them out. Nothing when no
// display is open.
void Sync();

// Reads what has arrived without blocking; true when an event waits. A lost connection ends the
// process.
bool EventsPending();
// The connection's descriptor, for poll().
int FileDescriptor();

}  // namespace platform::windowing
