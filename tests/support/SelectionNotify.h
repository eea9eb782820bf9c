#pragma once
// The SelectionNotify that every test peer sends, whether it speaks Xlib (XSelectionEvent) or XCB
// (xcb_selection_notify_event_t): both carry the event's fields under the same names, and only
// the field of the event's kind is named apart. No X header here, so that the tests written
// against the class library can include it beside their own.

namespace e2e {

// The core protocol's number of SelectionNotify.
inline constexpr int kSelectionNotify = 31;

// Identifiers and times are 32 bits on the wire; Xlib holds them in longs.
template <class Event>
Event selectionNotify(unsigned long requestor, unsigned long selection, unsigned long target, unsigned long property,
                      unsigned long time) {
    Event event{};
    if constexpr (requires { event.response_type; })
        event.response_type = kSelectionNotify;
    else
        event.type = kSelectionNotify;
    event.requestor = static_cast<decltype(event.requestor)>(requestor);
    event.selection = static_cast<decltype(event.selection)>(selection);
    event.target = static_cast<decltype(event.target)>(target);
    event.property = static_cast<decltype(event.property)>(property);
    event.time = static_cast<decltype(event.time)>(time);
    return event;
}

}  // namespace e2e
