#pragma once
// Events that name other clients' windows and atoms: selection requests and answers, and the
// messages of drag and drop. Any client can send them, at any time, naming anything; the program
// acts only on exchanges that it took part in itself, that are still going on, and on windows of
// its own.

#include <X11/Xlib.h>

namespace platform::x11 {

// Whether the program should handle the event at all; false: drop it unhandled. Events of other
// kinds are always accepted.
bool AcceptPeerEvent(Display* display, const XEvent& event);

// Whether an accepted SelectionNotify ends the paste in progress: the data, or a refusal,
// rather than the list of types that comes first.
bool EndsPaste(Display* display, const XSelectionEvent& answer);

// The paste has been handed over: answers that come later belong to no exchange.
void ForgetPaste();

}  // namespace platform::x11
