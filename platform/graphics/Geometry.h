#pragma once
// Rectangles in pixels: a control's bounds in its form's client area, a form's frame on the
// screen, a monitor on the root window.

namespace platform {

struct TBounds {
    int left, top, width, height;
    friend bool operator==(const TBounds&, const TBounds&) = default;
};

}  // namespace platform
