#pragma once
// Xdnd (version 5) as a drop target for text: a window made aware accepts drops of text/plain
// (UTF-8 or not) and UTF8_STRING, fetches the data through the XdndSelection and hands it to its
// client (TWindowClient::TextDropped) at the drop point. A source that dies or misbehaves ends
// the drag quietly; messages from a window other than the current source are ignored
// (OtherClients.h, rule 6).

#include <xcb/xcb.h>

namespace platform::windowing {

// Marks the top-level window as a drop target (XdndAware, version 5).
void AcceptDrops(xcb_window_t topLevel);

// A ClientMessage, from the event table (EventTable.cpp); true when it was an Xdnd message.
bool OnDropMessage(const xcb_generic_event_t& event);

}  // namespace platform::windowing
