#pragma once
// What the program takes from other clients. Any client may send any event to the program's
// windows (SendEvent; the kind's top bit set), name them in a selection request, offer a drop or
// set the properties that the program reads. The rules, and where each is applied:
//
// 1. Key, button and motion events count only from the server: any client can send them, and
//    XTest's input is the server's own, not synthetic (the windows' OnKey, OnButtonPress, ...).
// 2. A synthetic ConfigureNotify gives a top-level window's position on the root (ICCCM), never
//    its size, though one of the asked size answers a place request (PlaceAnswered); a child
//    ignores it (TNativeWindow::OnConfigureNotify).
// 3. An Expose is honoured whoever sent it, since it only asks for a repaint, and is clipped to
//    the window (TNativeWindow::OnExpose, Invalidate).
// 4. A real DestroyNotify of a top-level window is another client's doing (the program's own
//    windows leave the registry before they are destroyed); a synthetic one is dropped
//    (TNativeWindow::OnDestroyNotify).
// 5. A selection answer counts only for a transfer of the program's own that runs: the same
//    requestor, selection, target and property; an answer nobody asked for is ignored without a
//    word (Selections.cpp, OnSelectionNotify, OnTransferProperty). A request is answered only for
//    a selection the program owns, through the window that owns it and not from before it did,
//    and the text goes into one of the program's own windows only where a transfer of its own
//    waits (MayWriteForRequestor).
// 6. Xdnd messages count only from the current drag's source, over the window it entered
//    (FromDragSource); a new XdndEnter starts a new drag.
// 7. Monitors and frame extents that other clients set count only where they are plausible
//    (PlausibleMonitor; PlausibleFrameExtents in FrameExtents.cpp).

#include <xcb/xcb.h>

#include "graphics/Geometry.h"

namespace platform::windowing {

inline bool SentByOtherClient(const xcb_generic_event_t& event) { return (event.response_type & 0x80) != 0; }

// Rule 5: whether a selection request's text may be written into the requestor's window.
bool MayWriteForRequestor(xcb_window_t requestor, bool ownTransferWaitsThere);

// Rule 6: whether an Xdnd message (data32[0] names its source) belongs to the drag under way.
inline bool FromDragSource(const xcb_client_message_event_t& message, xcb_window_t source, xcb_window_t target) {
    return message.data.data32[0] == source && message.window == target;
}

// Rule 7: a monitor with an absurd geometry (empty, negative, beyond the screen's edges) counts as
// absent.
bool PlausibleMonitor(const TBounds& monitor, const TBounds& screen);

}  // namespace platform::windowing
