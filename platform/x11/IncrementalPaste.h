#pragma once
// The receiving side of a large paste from another client.

#include <X11/Xlib.h>

namespace platform::x11 {

// Text pasted from another client arrives in pieces when it is large (the INCR protocol). FLTK
// deletes the announcing property a second time after it has read it, which can delete the
// first piece of a fast sender; so the platform takes such transfers itself and hands the
// whole text to the widget that asked for it. False when the answer is not such a transfer.
bool ReceiveIncrementalPaste(Display* display, const XSelectionEvent& answer);

}  // namespace platform::x11
