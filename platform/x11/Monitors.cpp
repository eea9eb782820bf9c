#include "x11/Monitors.h"

#include <FL/Fl.H>
#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>

#include <cstdlib>

#include <optional>
#include <vector>

#include "x11/ErrorHandler.h"

namespace platform::x11 {

namespace {

bool Within(const TBounds& inner, const TBounds& outer) {
    return inner.width > 0 && inner.height > 0 && inner.left >= outer.left && inner.top >= outer.top &&
           inner.width <= outer.left + outer.width - inner.left && inner.height <= outer.top + outer.height - inner.top;
}

struct TMonitor {
    TBounds bounds;
    bool primary;
};

// RandR's monitors of the program's own screen. During the start-up every placement, every frame
// check and FLTK's list of screens ask for them, and over a slow link each question would cost a
// round trip: they are asked for once and kept until the start-up ends, or until the server
// reports a change of the screen's configuration. After the start-up every question asks the
// server, since monitors that a client sets (xrandr --setmonitor) change without any event.
class TMonitorCache {
public:
    // Empty when the server has no RandR: then FLTK's screens stand in.
    const std::optional<std::vector<TMonitor>>& Monitors(Display* display) {
        if (!asked_ || !keeping_) Ask(display);
        return monitors_;
    }
    void StopKeeping() { keeping_ = false; }

private:
    void Ask(Display* display) {
        asked_ = true;
        if (!watching_) {
            int eventBase = 0, errorBase = 0;
            // Asked first, so that a server without the extension costs no warning from Xlib.
            hasRandr_ = XRRQueryExtension(display, &eventBase, &errorBase);
            eventBase_ = eventBase;
            watching_ = true;
            // FLTK selects the screen's configuration changes on the root window.
            if (hasRandr_) Fl::add_system_handler(Forget, this);
        }
        monitors_.reset();
        if (!hasRandr_) return;
        int count = 0;
        XRRMonitorInfo* info = nullptr;
        {
            // A server whose RandR predates monitor lists refuses the request: then there are none.
            TErrorTrap trap(display);
            info = XRRGetMonitors(display, RootWindow(display, DefaultScreen(display)), True, &count);
        }
        std::vector<TMonitor> monitors;
        for (int i = 0; info != nullptr && i < count; ++i)
            monitors.push_back({{info[i].x, info[i].y, info[i].width, info[i].height}, info[i].primary != 0});
        if (info != nullptr) XRRFreeMonitors(info);
        monitors_ = std::move(monitors);
    }

    static int Forget(void* nativeEvent, void* self) {
        auto& cache = *static_cast<TMonitorCache*>(self);
        const auto* event = static_cast<const XEvent*>(nativeEvent);
        if (event->type == cache.eventBase_ + RRScreenChangeNotify) cache.asked_ = false;
        return 0;  // FLTK handles the event as usual
    }

    bool asked_ = false;
    bool keeping_ = true;
    bool watching_ = false;
    bool hasRandr_ = false;
    int eventBase_ = 0;
    std::optional<std::vector<TMonitor>> monitors_;
};

TMonitorCache& Cache() {
    static TMonitorCache cache;
    return cache;
}

}  // namespace

void StopKeepingMonitors() { Cache().StopKeeping(); }

TBounds PrimaryMonitorOf(Display* display) {
    const int own = DefaultScreen(display);
    const TBounds screen{0, 0, DisplayWidth(display, own), DisplayHeight(display, own)};
    if (const auto& monitors = Cache().Monitors(display)) {
        for (const TMonitor& m : *monitors)
            if (m.primary && Within(m.bounds, screen)) return m.bounds;
        // Servers that mark no monitor primary (Xvfb, some remote desktops): the first one.
        for (const TMonitor& m : *monitors)
            if (Within(m.bounds, screen)) return m.bounds;
        return screen;
    }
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

// FLTK learns its screens once, as the window is made, from Xinerama: three round trips (the
// extension, whether it is active, the screens) for what the server derives from the same RandR
// monitors that the program has already asked for. So the program links FLTK's two Xinerama
// calls here (the linker's --wrap, set where the part is linked), and they are answered from those
// monitors, the primary one first as the server's own answers have it; where RandR gave no
// monitors, the server is asked as before.
extern "C" {
Bool __real_XineramaIsActive(Display* display);
XineramaScreenInfo* __real_XineramaQueryScreens(Display* display, int* number);

Bool __wrap_XineramaIsActive(Display* display) {
    const auto& monitors = platform::x11::Cache().Monitors(display);
    if (monitors && !monitors->empty()) return True;
    return __real_XineramaIsActive(display);
}

XineramaScreenInfo* __wrap_XineramaQueryScreens(Display* display, int* number) {
    const auto& monitors = platform::x11::Cache().Monitors(display);
    if (!monitors || monitors->empty()) return __real_XineramaQueryScreens(display, number);
    // Freed by the caller with XFree, which is free().
    auto* screens = static_cast<XineramaScreenInfo*>(std::calloc(monitors->size(), sizeof(XineramaScreenInfo)));
    if (screens == nullptr) {
        *number = 0;
        return nullptr;
    }
    int n = 0;
    for (const bool primary : {true, false})
        for (const platform::x11::TMonitor& m : *monitors) {
            if (m.primary != primary) continue;
            screens[n] = XineramaScreenInfo{n, static_cast<short>(m.bounds.left), static_cast<short>(m.bounds.top),
                                            static_cast<short>(m.bounds.width), static_cast<short>(m.bounds.height)};
            ++n;
        }
    *number = n;
    return screens;
}
}  // extern "C"
