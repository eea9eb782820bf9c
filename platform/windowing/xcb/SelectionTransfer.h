#pragma once
// Within the window system: a conversion of any selection into a property of the selections'
// own transfer window (input-only, never mapped, listening to its property changes), with the
// cap, deadline and INCR handling of the selections. The drop target fetches its data through it
// (XdndSelection into a property of its own, so that a paste and a drop at the same time do not
// meet).

#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "windowing/Display.h"

namespace platform::windowing {

using TTransferId = unsigned;

// Asks the selection's owner for the targets in turn (the next when it refuses one); `done` runs
// once, from the loop: with the text, or with nullopt when no target came or the transfer broke
// its cap or deadline. After CancelConversion it does not run.
// Returns 0, and `done` never runs, when no display is open or no target is given.
TTransferId RequestConversion(xcb_atom_t selection, xcb_atom_t property, std::vector<xcb_atom_t> targets,
                              std::uint32_t time, std::function<void(std::optional<std::string> utf8)> done);
void CancelConversion(TTransferId id);

// The selections' handlers in the event table (EventTable.cpp); each true when the event was the
// selections' alone.
bool OnSelectionRequest(const xcb_generic_event_t& event);
bool OnSelectionClear(const xcb_generic_event_t& event);
// An owner's answer to a request of the program's.
bool OnSelectionNotify(const xcb_generic_event_t& event);
// A PropertyNotify of a transfer in increments, either way, or of the transfer window.
bool OnTransferProperty(const xcb_generic_event_t& event);
// A DestroyNotify of a requestor that outgoing transfers wait on.
bool OnRequestorDestroyed(const xcb_generic_event_t& event);

// A request on another client's window, whose errors (the window may be gone) are nobody's
// business: checked, so that they do not come as events, and dropped.
inline void Quietly(xcb_void_cookie_t cookie) { xcb_discard_reply(Connection(), cookie.sequence); }

}  // namespace platform::windowing
