#pragma once
// Xdnd (version 5) as a drop target for text: a window made aware accepts drops of text/plain
// (UTF-8 or not) and UTF8_STRING, fetches the data through the XdndSelection and hands it to its
// client (TWindowClient::TextDropped) at the drop point. A source that dies or misbehaves ends
// the drag quietly; messages from a window other than the current source are ignored
// (OtherClients.h, rule 6).

#include "windowing/WindowId.h"

namespace platform::windowing {

// Marks the top-level window as a drop target (XdndAware, version 5).
void AcceptDrops(TWindowId topLevel);

}  // namespace platform::windowing
