#pragma once
// Connecting to the X server within a limit: a server that accepts the connection and then says
// nothing (or starts a greeting and stops) must not leave the program blocked with nothing on the
// screen or on standard error.

#include <xcb/xcb.h>

#include <chrono>

namespace platform::windowing {

struct TConnectResult {
    xcb_connection_t* connection = nullptr;  // none where it failed or gave no answer in time
    int screen = 0;                          // the screen the name asks for
    // errno of a failure for want of a file descriptor (EMFILE, ENFILE); 0 for any other.
    int noDescriptor = 0;
};

// The display that `name` names, as libxcb reads it (":N", ":N.S", "host:N", "unix:N",
// "tcp/host:N", the path of a socket), with the user's MIT-MAGIC-COOKIE-1 from XAUTHORITY or
// ~/.Xauthority. The limit holds for everything up to the end of the server's greeting. A server
// that hangs up during the greeting is asked once more at once.
TConnectResult ConnectWithin(const char* name, std::chrono::milliseconds limit);

}  // namespace platform::windowing
