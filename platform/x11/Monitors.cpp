#include "x11/Monitors.h"

#include <FL/Fl.H>
#include <X11/extensions/Xrandr.h>

#include <optional>

#include "x11/ErrorHandler.h"

namespace platform::x11 {

namespace {
// Asked first, so that a server without the extension costs no warning from Xlib. The answer is
// kept by Xlib, so the monitor list costs no further round trip.
bool HasRandr(Display* display) {
    int eventBase = 0, errorBase = 0;
    return XRRQueryExtension(display, &eventBase, &errorBase);
}

bool Within(const TBounds& inner, const TBounds& outer) {
    return inner.width > 0 && inner.height > 0 && inner.left >= outer.left && inner.top >= outer.top &&
           inner.width <= outer.left + outer.width - inner.left && inner.height <= outer.top + outer.height - inner.top;
}

std::optional<TBounds> RandrPrimary(Display* display, const TBounds& screen) {
    static const bool available = HasRandr(display);
    if (!available) return std::nullopt;
    int count = 0;
    XRRMonitorInfo* monitors = nullptr;
    {
        // A server whose RandR predates monitor lists refuses the request: then there are none.
        TErrorTrap trap(display);
        monitors = XRRGetMonitors(display, RootWindow(display, DefaultScreen(display)), True, &count);
    }
    if (monitors == nullptr) count = 0;
    std::optional<TBounds> primary;
    for (int i = 0; i < count && !primary; ++i) {
        const TBounds rect{monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height};
        if (monitors[i].primary && Within(rect, screen)) primary = rect;
    }
    if (monitors != nullptr) XRRFreeMonitors(monitors);
    return primary;
}
}  // namespace

TBounds PrimaryMonitorOf(Display* display) {
    const int own = DefaultScreen(display);
    const TBounds screen{0, 0, DisplayWidth(display, own), DisplayHeight(display, own)};
    if (const auto primary = RandrPrimary(display, screen)) return *primary;
    // FLTK's screens are the heads of the one X screen, which the server may derive from the
    // same monitors; with several X screens they are those screens, the first one first,
    // whichever the program runs on.
    if (ScreenCount(display) == 1) {
        TBounds first{0, 0, 0, 0};
        Fl::screen_xywh(first.left, first.top, first.width, first.height, 0);
        if (Within(first, screen)) return first;
    }
    return screen;
}

}  // namespace platform::x11
