#pragma once
// The start-up's questions to the server, asked in one batch: every question is sent before any
// answer is awaited, and only the window manager's chain waits for answers in turn. The
// connection (TDisplay) asks them when it opens and keeps the answers; it checks the connection
// after each of these.

#include <xcb/xcb.h>

#include <array>
#include <optional>
#include <vector>

#include "windowing/Display.h"

namespace platform::windowing {

// Awaits the check window's answer, where it is still outstanding, and settles the manager.
void SettleManagerCheck(xcb_connection_t* connection, TStartupAnswers& answers);

// screenNumber: the screen's place among the server's roots, which names its owner selections.
TStartupAnswers AskStartupQuestions(xcb_connection_t* connection, const xcb_screen_t& screen, int screenNumber);

// The name of an atom as the server knows it.
const char* AtomName(TAtom atom);

// The Xft.dpi resource in the text of RESOURCE_MANAGER; 96 where it is absent or absurd.
int DpiFromResources(const char* resources, std::size_t length);

// RandR's monitors of the screen, asked now (one round trip); nullopt where the start-up found no
// RandR 1.5.
std::optional<std::vector<TMonitorInfo>> AskMonitors(xcb_connection_t* connection, xcb_window_t root,
                                                     const TStartupAnswers& answers);

}  // namespace platform::windowing
