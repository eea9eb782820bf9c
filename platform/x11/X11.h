#pragma once
// The few Xlib calls that FLTK does not make for us. Only this part includes Xlib headers.

#include <vector>

#include "graphics/Colors.h"
#include "graphics/Geometry.h"
#include "graphics/Rasterizer.h"

namespace platform::x11 {

// Opens the display named by DISPLAY and hands the connection to FLTK. Throws EDisplayError
// when there is none. Does nothing once the display is open.
void OpenDisplay();
bool DisplayIsOpen();

// The resolution the desktop asks programs to lay text out for: the Xft.dpi resource, as
// desktops set it for high-resolution displays; 96 where it is unset or unreadable.
int DesktopDpi();

// Sends buffered drawing to the server, so that it shows before the thread blocks.
void Flush();

// Moves and sizes a mapped top-level window to exactly that place, in root coordinates. FLTK
// keeps a window that it created near a screen's edge a little inside it and does not tell
// which place it took, so its own resize may believe the window is already there.
void MoveTopLevel(unsigned long xid, const TBounds& place);

// Sends buffered requests and waits until the server has carried them out, so that what the
// program drew last is on the screen before the process ends. Nothing when no display is open.
void Sync();

// Whether input or other events are waiting to be handled (reads the connection, never blocks).
bool EventsPending();

// Hides or shows the pointer: over every top-level window of the program (also those mapped
// while it is hidden), and screen-wide where the server can.
void SetPointerHidden(bool hidden);

// The primary monitor of the program's own screen, in root-window coordinates (see
// PrimaryMonitorOf in Monitors.h for where there is none).
TBounds PrimaryMonitor();

// The program's first picture is on the screen. Until then, what the server was asked once for
// the start-up (the monitors) is taken as it was; from then on it is asked again each time.
void EndStartup();

// Clipping of the current FLTK window's output: the client rectangle, less the given
// rectangles, and inside a paint also limited to the area being painted. Pairs with PopClip.
void PushClip(int clientWidth, int clientHeight, const std::vector<TBounds>& excluded, bool withinPaint);
void PopClip();

// Fills one-pixel-high runs in the current FLTK window, within the current clip.
void FillSpans(const std::vector<TSpan>& spans, TRgb color);

}  // namespace platform::x11
