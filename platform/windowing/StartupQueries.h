#pragma once
// The start-up's questions to the server, asked in one batch: every question is sent before any
// answer is awaited, and only the window manager's chain waits for answers in turn.

#include <xcb/xcb.h>

#include <array>
#include <optional>
#include <vector>

#include "windowing/Display.h"

namespace platform::windowing {

// The check window's own name, asked and not yet awaited.
struct TPendingManagerCheck {
    xcb_window_t window;
    xcb_get_property_cookie_t cookie;
};

struct TStartupAnswers {
    std::array<xcb_atom_t, static_cast<unsigned>(TAtom::Count)> atoms{};
    int dpi = 96;
    // RandR's monitors of the screen; nullopt where the server cannot list them.
    std::optional<std::vector<TMonitorInfo>> monitors;
    // Until the pending check is settled, what the root lists, as if a manager ran.
    TWindowManagerInfo windowManager;
    std::optional<TPendingManagerCheck> managerCheck;
};

// Awaits the check window's answer, where it is still outstanding, and settles the manager.
void SettleManagerCheck(xcb_connection_t* connection, TStartupAnswers& answers);

// screenNumber: the screen's place among the server's roots, which names its owner selections.
TStartupAnswers AskStartupQuestions(xcb_connection_t* connection, const xcb_screen_t& screen, int screenNumber);

// The name of an atom as the server knows it.
const char* AtomName(TAtom atom);

// The Xft.dpi resource in the text of RESOURCE_MANAGER; 96 where it is absent or absurd.
int DpiFromResources(const char* resources, std::size_t length);

// RandR's monitors of the screen, asked now (one round trip); nullopt without RandR 1.5.
std::optional<std::vector<TMonitorInfo>> AskMonitors(xcb_connection_t* connection, xcb_window_t root);
// Whether the server has RandR with monitor lists, as the start-up found.
bool HasRandrMonitors();

// What the start-up learnt, kept by the display.
const TStartupAnswers& StartupAnswers();

// Ends the process with the one line that says the connection is gone, and why where xcb shut it
// down for a reason other than a broken socket.
[[noreturn]] void ConnectionLost(xcb_connection_t* connection);
// Ends the process where the connection is broken.
void CheckConnection(xcb_connection_t* connection);

}  // namespace platform::windowing
