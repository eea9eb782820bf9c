#include "x11/PeerEvents.h"

#include <FL/Fl_Widget.H>
#include <FL/x.H>
#include <X11/Xatom.h>

#include "x11/ErrorHandler.h"

extern Fl_Widget* fl_selection_requestor;  // the widget that asked for the paste, kept by FLTK
extern Window fl_message_window;           // FLTK's hidden window, owner of what it offers

namespace platform::x11 {

namespace {
// The source of the drag that entered one of the program's windows and has not left it.
Window dragSource = None;

// The atoms are in Xlib's cache from start-up on, so asking for them costs no round trip.
Atom AtomOf(Display* display, const char* name) { return XInternAtom(display, name, False); }

// FLTK's windows, and the hidden one that owns the selections it offers.
bool IsOwnWindow(Window window) {
    return window != None && (window == fl_message_window || fl_find(window) != nullptr);
}

bool WindowExists(Display* display, Window window) {
    TErrorTrap trap(display);
    XWindowAttributes attributes{};
    const Status status = XGetWindowAttributes(display, window, &attributes);
    return !trap.Failed() && status != 0;
}

bool AcceptSelectionRequest(Display* display, const XSelectionRequestEvent& request) {
    const Atom selection = request.selection;
    const bool known = selection == XA_PRIMARY || selection == AtomOf(display, "CLIPBOARD") ||
                       selection == AtomOf(display, "XdndSelection");
    return known && IsOwnWindow(request.owner) && request.requestor != None;
}

// The program asks with the selection's own name as the property, and with XA_SECONDARY for a
// drop; an answer that names any other property is none of its asking.
bool AcceptSelectionAnswer(Display* display, const XSelectionEvent& answer) {
    if (fl_selection_requestor == nullptr || !IsOwnWindow(answer.requestor)) return false;
    const Atom selection = answer.selection;
    if (selection == XA_PRIMARY || selection == AtomOf(display, "CLIPBOARD"))
        return answer.property == None || answer.property == selection;
    if (selection == AtomOf(display, "XdndSelection"))
        return answer.property == None || answer.property == XA_SECONDARY;
    return false;
}

bool AcceptDragMessage(Display* display, const XClientMessageEvent& message) {
    const Atom type = message.message_type;
    const bool enter = type == AtomOf(display, "XdndEnter");
    const bool leave = type == AtomOf(display, "XdndLeave");
    const bool other = type == AtomOf(display, "XdndPosition") || type == AtomOf(display, "XdndDrop");
    if (!enter && !leave && !other) return true;
    if (!IsOwnWindow(message.window)) return false;
    const auto source = static_cast<Window>(message.data.l[0]);
    if (enter) {
        // The program reads the source's type list and answers it: it must be there to begin
        // with. Drags are rare, so the round trip that tells costs nothing that matters.
        dragSource = source != None && WindowExists(display, source) ? source : None;
        return dragSource != None;
    }
    if (source == None || source != dragSource) return false;
    if (leave) dragSource = None;
    return true;
}
}  // namespace

bool AcceptPeerEvent(Display* display, const XEvent& event) {
    switch (event.type) {
        case SelectionRequest:
            return AcceptSelectionRequest(display, event.xselectionrequest);
        case SelectionNotify:
            return AcceptSelectionAnswer(display, event.xselection);
        case ClientMessage:
            return AcceptDragMessage(display, event.xclient);
        default:
            return true;
    }
}

bool EndsPaste(Display* display, const XSelectionEvent& answer) {
    return answer.property == None || answer.target != AtomOf(display, "TARGETS");
}

void ForgetPaste() { fl_selection_requestor = nullptr; }

}  // namespace platform::x11
