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

TBounds ScreenOf(Display* display) {
    const int own = DefaultScreen(display);
    return {0, 0, DisplayWidth(display, own), DisplayHeight(display, own)};
}

// RandR's monitors that count: those that lie on the program's own screen, the one marked primary
// first, the others in the server's order; where none does, the whole screen. Both the primary
// monitor and FLTK's list of screens come from here, so that FLTK places a window by the same
// monitors the program sees.
std::vector<TBounds> CountedMonitors(Display* display, const std::vector<TMonitor>& monitors) {
    const TBounds screen = ScreenOf(display);
    std::vector<TBounds> counted;
    for (const bool primary : {true, false})
        for (const TMonitor& m : monitors)
            if (m.primary == primary && Within(m.bounds, screen)) counted.push_back(m.bounds);
    if (counted.empty()) counted.push_back(screen);
    return counted;
}

}  // namespace

void StopKeepingMonitors() { Cache().StopKeeping(); }

TBounds PrimaryMonitorOf(Display* display) {
    // Servers that mark no monitor primary (Xvfb, some remote desktops): the first one.
    if (const auto& monitors = Cache().Monitors(display)) return CountedMonitors(display, *monitors).front();
    const TBounds screen = ScreenOf(display);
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
// calls here (the linker's --wrap, set where the part is linked), and they are answered from the
// monitors that count, the primary one first as the server's own answers have it; where RandR
// gave no monitors, the server is asked as before.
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
    const std::vector<platform::TBounds> counted = platform::x11::CountedMonitors(display, *monitors);
    // Freed by the caller with XFree, which is free().
    auto* screens = static_cast<XineramaScreenInfo*>(std::calloc(counted.size(), sizeof(XineramaScreenInfo)));
    if (screens == nullptr) {
        *number = 0;
        return nullptr;
    }
    for (std::size_t i = 0; i < counted.size(); ++i) {
        const platform::TBounds& m = counted[i];
        screens[i] = XineramaScreenInfo{static_cast<int>(i), static_cast<short>(m.left), static_cast<short>(m.top),
                                        static_cast<short>(m.width), static_cast<short>(m.height)};
    }
    *number = static_cast<int>(counted.size());
    return screens;
}
}  // extern "C"
