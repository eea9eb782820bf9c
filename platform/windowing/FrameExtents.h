#pragma once
// The frame that an X window manager puts around a top-level window: asked for before the window
// is mapped (_NET_REQUEST_FRAME_EXTENTS), read from _NET_FRAME_EXTENTS, or, where the manager
// states none, measured from the frame window it reparented the window into. A backend without
// such frames (FramesToJudge() false) gives the neutral answers named in Backend.h.

#include <optional>

#include "windowing/Window.h"

namespace platform::windowing {

// Asks the manager to set _NET_FRAME_EXTENTS on the unmapped window.
void RequestFrameExtents(TWindowId window);

// _NET_FRAME_EXTENTS of the window where it is set and plausible on the primary monitor.
std::optional<TFrameExtents> ReadFrameExtents(TWindowId window);

// The frame as the geometry of the manager's frame window tells it: the ancestor of the window
// that is a child of the root. Zeros when nothing reparented the window; nullopt when a window
// went meanwhile or the frame is absurd.
std::optional<TFrameExtents> ExtentsFromFrameWindow(TWindowId window);

// Whether WM_STATE, which the manager keeps on the window, says it is iconic; nullopt when the
// property is not set (or the window went).
std::optional<bool> ReadWmStateIconic(TWindowId window);

// The window's client area on the root, as the server has it now; nullopt when the window went.
std::optional<TBounds> ClientOnRoot(TWindowId window);

}  // namespace platform::windowing
