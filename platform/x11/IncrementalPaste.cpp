/*
 * Carries a whole INCR transfer through in one blocking call. Once the announcement is confirmed,
 * deleting the property starts the sender, and a loop gathers each piece into one string. The
 * requesting widget then gets that string through FLTK's static event fields, even if the transfer
 * stopped early.
 */
#include "x11/IncrementalPaste.h"

#include <FL/Fl.H>
#include <FL/Fl_Widget.H>
#include <poll.h>

#include <chrono>
#include <optional>
#include <string>

#include "x11/WindowProperty.h"

class Fl_Widget;
extern Fl_Widget* fl_selection_requestor;  // the widget that asked for the paste, kept by FLTK

namespace platform::x11 {

bool ReceiveIncrementalPaste(Display* display, const XSelectionEvent& answer) {
    if (answer.property == None) return false;
    const Window window = answer.requestor;
    const Atom property = answer.property;
    const std::optional<TWindowProperty> announced = ReadWindowProperty(display, window, property, AnyPropertyType, 0);
    if (!announced) return false;
    if (announced->type != XInternAtom(display, "INCR", False) || fl_selection_requestor == nullptr) return false;

    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    // XSelectInput replaces this client's whole mask, so the current one is merged in. Selecting
    // before the deletion ensures that the first piece's notification is not missed.
    XSelectInput(display, window, attributes.your_event_mask | PropertyChangeMask);
    XDeleteProperty(display, window, property);  // asks the sender for the first piece
    XFlush(display);

    std::string text;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        XEvent next;
        if (!XCheckTypedWindowEvent(display, window, PropertyNotify, &next)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;  // the sender went silent: keep what came
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            poll(&fd, 1, static_cast<int>(left.count()));
            XEventsQueued(display, QueuedAfterReading);
            continue;
        }
        // Deletions of the property are reported here too; they carry no data and do not extend
        // the deadline.
        if (next.xproperty.atom != property || next.xproperty.state != PropertyNewValue) continue;
        const std::optional<TWindowProperty> piece =
            ReadWindowProperty(display, window, property, AnyPropertyType, 0x1FFFFFFF, true);
        if (!piece) break;
        const std::size_t bytes = piece->items * static_cast<std::size_t>(piece->format / 8);
        text.append(reinterpret_cast<const char*>(piece->data.data()), bytes);
        XFlush(display);
        if (bytes == 0) break;  // an empty piece ends the transfer
        // The limit applies to each wait, not the total: ten pieces 1.5 seconds apart take 15
        // seconds and still arrive.
        deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    }
    Fl::e_text = text.data();
    Fl::e_length = static_cast<int>(text.size());
    Fl::e_clipboard_type = Fl::clipboard_plain_text;
    fl_selection_requestor->handle(FL_PASTE);
    // The pointer refers to the local string, which is destroyed on return.
    Fl::e_text = nullptr;
    Fl::e_length = 0;
    return true;
}

}  // namespace platform::x11
