#pragma once
// The class library's own display connection, opened on a test's private server.

#include <cstdlib>

#include "XServer.h"
#include "x11/X11.h"

// Xlib last: its macros (None, Bool, Status, ...) would clash with headers included before.
#include <FL/x.H>

namespace display_tests {

// Points DISPLAY at the server and opens the library's connection to it (once a process: each
// test runs in a process of its own), which FLTK then shares.
inline Display* OpenLibraryDisplay(const e2e::XServer& server) {
    setenv("DISPLAY", server.display().c_str(), 1);
    platform::x11::OpenDisplay();
    return fl_display;
}

}  // namespace display_tests
