#pragma once
// The input method server that XMODIFIERS names ("@im=NAME"), spoken to over XIM.
//
// Nothing of it runs at the start-up: the client is made once the keyboard has started (after the
// first picture) and a top-level window has the focus, or at the first key, and where
// XMODIFIERS names no server (unset, no "@im=", "@im=none") nothing here calls the XIM library
// at all. The server is reached asynchronously: until it has answered, and after it went away,
// keys are decoded by the keyboard part as ever (xkbcommon and Compose); a missing server is no
// error. Each top-level window gets its own input context, focused with the window; its keys go
// to the server, which commits text or sends the key back to be decoded.
//
// The style is the best the server offers: on the spot (the server's text in composition comes
// through the preedit callbacks and the window's client draws it at its caret), else over the
// spot (the server draws it, and its candidates, at the spot the window names), else the
// server's own window; the status is never drawn here. The spot follows the caret
// (TNativeWindow::SetTextCursor) in every style that has one, so that the candidate window
// opens by the text being typed.

#include <xcb/xcb.h>

#include <string>

#include "graphics/Geometry.h"

namespace platform::windowing {

class TNativeWindow;

// The input method's handlers in the event table (EventTable.cpp); none does anything before the
// XIM client is made.
// Any event but a focus change, fed to the XIM client, which picks out its own (its messages, the
// server's window going, the server list changing); true when the event was the input method's.
bool FilterInputMethodEvent(const xcb_generic_event_t& event);
// A focus change of a top-level window, noted and passed on (false).
bool NoteInputMethodFocus(const xcb_generic_event_t& event);
// A DestroyNotify: a top-level window that went takes its input context with it; passed on.
bool ForgetInputContext(const xcb_generic_event_t& event);

// A key event of a top-level window: at the first one the client is made where XMODIFIERS names
// a server. True when the key went to the server instead of being decoded here.
bool ForwardKeyToInputMethod(TNativeWindow& window, const xcb_key_press_event_t& event);

// The keyboard has started (after the first picture): where a top-level has the focus, the client
// is made now, so that the first key already reaches the server.
void KeyboardStarted();

// The caret of the focused control in the top-level's coordinates (TNativeWindow::SetTextCursor):
// kept for the window's input context and told to the server as the spot.
void SetInputMethodSpot(const TNativeWindow& window, const TBounds& caret, int ascent);

// The server's name in an XMODIFIERS value; empty for none (null, no "@im=", "none", empty).
std::string InputMethodName(const char* xmodifiers);

// Whether the XIM client has been made (tests: nothing is made without a server's name).
bool InputMethodStarted();
// Whether the window's keys go to the server now (its input context is made, the server there).
bool InputMethodActive(const TNativeWindow& window);

}  // namespace platform::windowing
