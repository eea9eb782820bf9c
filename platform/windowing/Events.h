#pragma once
// The loop's one call into the window system. Nothing of the server's protocol shows here, so
// that the forms' loop stays the same whichever server the windows are on.

#include <functional>

namespace platform::windowing {

// Handles every event that has arrived, in the server's order, each through the current backend
// (on X, its event table: xcb/EventTable.h). Each event's handling runs inside `guard`: the loop's, which keeps what a handler
// raises and shows it before the next event. What a handler asked of a selection the program owns
// is answered before the next event too, so that a paste of its own text lands where the keys say.
// True when there was an event; false when none had arrived or no display is open.
bool HandleArrivedEvents(const std::function<void(const std::function<void()>& handle)>& guard);

}  // namespace platform::windowing
