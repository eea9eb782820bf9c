#pragma once
// Xdnd (version 5) as a drop target for text: a window made aware accepts drops of text/plain
// (UTF-8 or not) and UTF8_STRING, fetches the data through the XdndSelection and hands it to its
// client (TWindowClient::TextDropped) at the drop point. A source that dies or misbehaves ends
// the drag quietly; messages from a window other than the current source are ignored.

#include <xcb/xcb.h>

namespace platform::windowing {

// Marks the top-level window as a drop target (XdndAware, version 5).
void AcceptDrops(xcb_window_t topLevel);

// Xdnd client messages and the selection answer of a drop; true when the event was one.
bool HandleDragAndDropEvent(const xcb_generic_event_t& event);

}  // namespace platform::windowing
