#pragma once
// The clipboard (wl_data_device) and the primary selection (zwp_primary_selection_v1, where the
// compositor offers it) on Wayland, with the X backend's caps: a transfer in either direction goes
// through a pipe that the loop's descriptor covers, never blocks the loop, and ends at 64 MiB or
// after 10 s. Texts are offered and asked for as UTF-8 (text/plain;charset=utf-8, and the X names
// UTF8_STRING, TEXT, STRING that XWayland's clients ask by); a text asked for as plain text comes
// with each broken sequence replaced.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "windowing/Selections.h"

struct wl_seat;

namespace platform::windowing::wayland {

// The seat's devices, once the seat and the managers are bound.
void StartSelections(wl_seat* seat);

void WaylandOwnSelection(TSelection selection, std::string utf8);
void WaylandDisownSelection(TSelection selection);
bool WaylandOwnsSelection(TSelection selection);
// Whether the program or another client holds the selection, as the compositor last said.
bool WaylandSelectionHasOwner(TSelection selection);
// `done` runs once, from the loop, with the text; not at all where nobody holds the selection,
// it offers no text, or the transfer broke its cap or deadline. A new request ends the one before.
void WaylandRequestSelection(TSelection selection, std::function<void(std::string utf8)> done);
std::optional<std::chrono::steady_clock::time_point> WaylandNextTransferDeadline();
// Reads and writes what the pipes allow now, and ends the transfers past their deadline.
void ServeTransfers();

}  // namespace platform::windowing::wayland
