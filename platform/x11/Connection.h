#pragma once
// Connecting to the X server without waiting for ever: a server that accepts the connection and
// then never answers (or answers with something that is no X server's greeting and then goes
// silent) would leave XOpenDisplay blocked with nothing on the screen or on standard error.

#include <X11/Xlib.h>

#include <chrono>

namespace platform::x11 {

struct TConnectResult {
    Display* display = nullptr;  // none where it failed or gave no answer within the limit
    // errno of a failure for want of a file descriptor (EMFILE, ENFILE), seen as the attempt
    // failed; 0 for any other failure.
    int noDescriptor = 0;
};

// XOpenDisplay for the display that DISPLAY names, given up after the limit. The keyboard
// extension is set up later, when Xlib first looks a key up.
TConnectResult ConnectWithin(std::chrono::milliseconds limit);

}  // namespace platform::x11
