#pragma once
// The CLIPBOARD as another client on the test's server sees it.

#include <chrono>
#include <optional>
#include <string>

// Kept free of the X headers, whose macros clash with GoogleTest.
struct _XDisplay;
union _XEvent;

namespace e2e {

class XServer;

// The next event of the connection, waiting no longer than the deadline; false when none came.
bool nextEvent(_XDisplay* display, _XEvent& event, std::chrono::steady_clock::time_point deadline);

// The text on the CLIPBOARD as a pasting program gets it (UTF8_STRING), from a connection of its
// own; nullopt while nobody owns it or the owner gives no text, until the timeout. Throws
// std::runtime_error when the owner sends in increments (INCR), which this reader does not take.
std::optional<std::string> readClipboard(const XServer& server, std::chrono::milliseconds timeout);

}  // namespace e2e
