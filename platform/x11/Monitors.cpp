#include "x11/Monitors.h"

#include <FL/Fl.H>
#include <X11/extensions/Xrandr.h>

#include <optional>

namespace platform::x11 {

namespace {
// Monitor lists came with RandR 1.5.
bool HasMonitorLists(Display* display) {
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    // Asked first, so that a server without the extension costs no warning from Xlib.
    if (!XRRQueryExtension(display, &eventBase, &errorBase)) return false;
    if (!XRRQueryVersion(display, &major, &minor)) return false;
    return major > 1 || (major == 1 && minor >= 5);
}

bool Within(const TRect& inner, const TRect& outer) {
    return inner.width > 0 && inner.height > 0 && inner.x >= outer.x && inner.y >= outer.y &&
           inner.width <= outer.x + outer.width - inner.x && inner.height <= outer.y + outer.height - inner.y;
}

std::optional<TRect> RandrPrimary(Display* display, const TRect& screen) {
    static const bool available = HasMonitorLists(display);
    if (!available) return std::nullopt;
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, RootWindow(display, DefaultScreen(display)), True, &count);
    std::optional<TRect> primary;
    for (int i = 0; i < count && !primary; ++i) {
        const TRect rect{monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height};
        if (monitors[i].primary && Within(rect, screen)) primary = rect;
    }
    if (monitors != nullptr) XRRFreeMonitors(monitors);
    return primary;
}
}  // namespace

TRect PrimaryMonitorOf(Display* display) {
    const int own = DefaultScreen(display);
    const TRect screen{0, 0, DisplayWidth(display, own), DisplayHeight(display, own)};
    if (const auto primary = RandrPrimary(display, screen)) return *primary;
    // FLTK's screens are the heads of the one X screen, which the server may derive from the
    // same monitors; with several X screens they are those screens, the first one first,
    // whichever the program runs on.
    if (ScreenCount(display) == 1) {
        TRect first{0, 0, 0, 0};
        Fl::screen_xywh(first.x, first.y, first.width, first.height, 0);
        if (Within(first, screen)) return first;
    }
    return screen;
}

}  // namespace platform::x11
