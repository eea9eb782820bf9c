#pragma once
// A text property of the root window that another client set for everyone on the display (the
// accessibility bus's address, for one). Asked when needed, not at the start-up: it waits for
// the server twice.

#include <optional>
#include <string>

namespace platform::windowing {

// The property's text (STRING or UTF8_STRING, at most 64 KiB); none where it is unset, of
// another type, empty, or no display is open.
std::optional<std::string> RootTextProperty(const char* name);

}  // namespace platform::windowing
