#pragma once
// Text dropped onto a window, handed to its client (TWindowClient::TextDropped) at the drop point.
// On X, Xdnd (version 5) as a drop target for text: a window made aware accepts drops of
// text/plain (UTF-8 or not) and UTF8_STRING and fetches the data through the XdndSelection. A
// source that dies or misbehaves ends the drag quietly; messages from a window other than the
// current source are ignored (xcb/OtherClients.h, rule 6).

#include "windowing/WindowId.h"

namespace platform::windowing {

// Marks the top-level window as a drop target (on X, XdndAware version 5).
void AcceptDrops(TWindowId topLevel);

}  // namespace platform::windowing
