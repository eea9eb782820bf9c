#pragma once
// How the window system names a window to the parts above it: a number of its own (on X the
// window's id), so that no header above the window system names a type of its protocol.

#include <cstdint>

namespace platform::windowing {

using TWindowId = std::uint32_t;

}  // namespace platform::windowing
