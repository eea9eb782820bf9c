#pragma once
// The monitors of the program's own X screen.

#include <X11/Xlib.h>

#include "x11/X11.h"

namespace platform::x11 {

// The monitor marked primary among RandR's monitors of the display's default screen; where no
// monitor is marked so, the first of them; where none is on the program's own screen, the whole
// of that screen. Without RandR, the first screen that FLTK knows, if it is on the program's own
// screen. Monitors are set by other clients (xrandr, desktops), so one with an absurd geometry
// (empty, negative, beyond the screen's edges) counts as absent, also in FLTK's list of screens,
// which the monitors that count make up, this one first. During the start-up they are
// asked for once, and again only after the server has reported a change of the screen's
// configuration; after it (StopKeepingMonitors), at every call.
TBounds PrimaryMonitorOf(Display* display);

// The start-up is over: monitors are asked for at every call from here on.
void StopKeepingMonitors();

}  // namespace platform::x11
