// The monitors of the program's own X screen. Monitors are set by other clients (xrandr,
// desktops), so one with an absurd geometry (empty, negative, beyond the screen's edges) counts
// as absent.

#include "windowing/Display.h"

namespace platform::windowing {

namespace {

bool Within(const TBounds& inner, const TBounds& outer) {
    return inner.width > 0 && inner.height > 0 && inner.left >= outer.left && inner.top >= outer.top &&
           inner.width <= outer.left + outer.width - inner.left && inner.height <= outer.top + outer.height - inner.top;
}

}  // namespace

std::vector<TBounds> CountedMonitors(const std::vector<TMonitorInfo>& monitors, int screenWidth, int screenHeight) {
    const TBounds screen{0, 0, screenWidth, screenHeight};
    std::vector<TBounds> counted;
    for (const bool primary : {true, false})
        for (const TMonitorInfo& m : monitors)
            if (m.primary == primary && Within(m.bounds, screen)) counted.push_back(m.bounds);
    if (counted.empty()) counted.push_back(screen);
    return counted;
}

// Servers that mark no monitor primary (Xvfb, some remote desktops): the first that counts.
TBounds PrimaryOf(const std::vector<TMonitorInfo>& monitors, int screenWidth, int screenHeight) {
    return CountedMonitors(monitors, screenWidth, screenHeight).front();
}

TBounds PrimaryMonitor() {
    if (!DisplayIsOpen()) return {0, 0, 0, 0};
    const xcb_screen_t& screen = Screen();
    const int width = screen.width_in_pixels;
    const int height = screen.height_in_pixels;
    return PrimaryOf(TDisplay::Instance().Monitors().value_or(std::vector<TMonitorInfo>{}), width, height);
}

void EndStartup() { TDisplay::Instance().EndStartup(); }

}  // namespace platform::windowing
