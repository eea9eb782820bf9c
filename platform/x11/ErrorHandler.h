#pragma once
// Protocol errors on the program's connection. On a desktop most of them come from resources
// that other clients own and may destroy at any moment (a selection requestor that is gone, a
// stale window of a window manager that exited): they are reported briefly and the program goes
// on. Only the loss of the connection ends it, which the I/O error handler deals with.

#include <X11/Xlib.h>

#include <string>

namespace platform::x11 {

// Makes the handler below the one in force for every connection of the process.
void InstallErrorHandler();

// The line that reports an error, without the program's name.
std::string DescribeError(Display* display, const XErrorEvent& error);

// Errors of the requests made while one of these lives are the caller's to judge, not reported:
// for requests about another client's windows that are expected to fail now and then.
class TErrorTrap {
public:
    explicit TErrorTrap(Display* display);
    ~TErrorTrap();
    TErrorTrap(const TErrorTrap&) = delete;
    TErrorTrap& operator=(const TErrorTrap&) = delete;

    // Waits until the server has handled the requests made so far (one round trip) and tells
    // whether any of them failed.
    bool Failed();

private:
    Display* display_;
    unsigned long firstSerial_;
    TErrorTrap* outer_;
    bool failed_ = false;

    friend int HandleError(Display*, XErrorEvent*);
};

}  // namespace platform::x11
