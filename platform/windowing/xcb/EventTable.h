#pragma once
// The one place where events are routed: a table with a row for each kind of event (the response
// type) that names the parts that hear it, in order, and then the handler of the window it is
// about. A part's handler that says the event was its alone ends the event's round. What the
// program takes from other clients' events is said in OtherClients.h.

#include <xcb/xcb.h>

namespace platform::windowing {

// Routes one event through the table (the loop calls HandleArrivedEvents, Events.h).
void HandleEvent(const xcb_generic_event_t& event);

}  // namespace platform::windowing
