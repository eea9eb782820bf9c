// The monitors of the program's own X screen. Monitors are set by other clients (xrandr,
// desktops): only plausible ones count (OtherClients.h).

#include "windowing/Display.h"
#include "windowing/OtherClients.h"
#include "windowing/XcbBackend.h"

namespace platform::windowing {

std::vector<TBounds> CountedMonitors(const std::vector<TMonitorInfo>& monitors, int screenWidth, int screenHeight) {
    const TBounds screen{0, 0, screenWidth, screenHeight};
    std::vector<TBounds> counted;
    for (const bool primary : {true, false})
        for (const TMonitorInfo& m : monitors)
            if (m.primary == primary && PlausibleMonitor(m.bounds, screen)) counted.push_back(m.bounds);
    if (counted.empty()) counted.push_back(screen);
    return counted;
}

// Servers that mark no monitor primary (Xvfb, some remote desktops): the first that counts.
TBounds PrimaryOf(const std::vector<TMonitorInfo>& monitors, int screenWidth, int screenHeight) {
    return CountedMonitors(monitors, screenWidth, screenHeight).front();
}

TBounds TXcbBackend::PrimaryMonitor() {
    if (!DisplayIsOpen()) return {0, 0, 0, 0};
    const xcb_screen_t& screen = Screen();
    const int width = screen.width_in_pixels;
    const int height = screen.height_in_pixels;
    return PrimaryOf(TDisplay::Instance().Monitors().value_or(std::vector<TMonitorInfo>{}), width, height);
}

void TXcbBackend::EndStartup() { TDisplay::Instance().EndStartup(); }

}  // namespace platform::windowing
