#pragma once
// What the benchmark and the capture tool share besides the end-to-end tooling (whose
// e2e::Sampler reads the screen for them, on a time origin the caller chooses, so that samples,
// input and window events share one clock): the colours and points of simpledemo's picture, a
// clock, the entry-point wrapper, the watch for the first mapped window, and finding a change.

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Geometry.h"
#include "Image.h"
#include "Observer.h"

// The X headers last: their macros (None, Bool, Status) would spoil the e2e headers.
#include <X11/Xlib.h>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double MsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}
inline double MsSince(Clock::time_point origin) { return MsBetween(origin, Clock::now()); }

// A tool's main(): runs `body` and turns an escaping exception into one line on standard error
// and exit code 1.
inline int RunTool(const char* name, int (*body)(int, char**), int argc, char** argv) {
    try {
        return body(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", name, error.what());
        return 1;
    }
}

// A whole file's text; empty when it cannot be read.
inline std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline constexpr e2e::Rgb kMedGray{160, 160, 164};
inline constexpr e2e::Rgb kRed{255, 0, 0};
inline constexpr e2e::Rgb kLime{0, 255, 0};
inline constexpr e2e::Rgb kBlue{0, 0, 255};
inline constexpr e2e::Rgb kYellow{255, 255, 0};
inline constexpr e2e::Rgb kWhite{255, 255, 255};

// Client-area points: inside the square only, the paint's ellipse only, and the flash circle only.
inline constexpr e2e::Point kSquare{30, 60};
inline constexpr e2e::Point kEllipse{70, 150};
inline constexpr e2e::Point kCircle{180, 115};
inline constexpr e2e::Rect kButton1{24, 224, 75, 25};

// The first top-level window mapped on the server, as the observer's connection saw it: call
// Watch() before the program starts, then Wait().
class MapWatch {
public:
    explicit MapWatch(Display* display) : display_(display), root_(DefaultRootWindow(display)) {}

    void Watch() {
        XSelectInput(display_, root_, SubstructureNotifyMask);
        XSync(display_, False);
    }

    // Returns when the MapNotify has arrived; mappedMs is then the midpoint between the last look
    // at the connection that found nothing and the one that found it.
    void Wait(Clock::time_point origin, std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        double lookedMs = MsSince(origin);
        while (id == 0) {
            if (Clock::now() > deadline) throw std::runtime_error("no window was mapped in time");
            Drain();
            const double nowMs = MsSince(origin);
            if (id != 0) {
                mappedMs = (lookedMs + nowMs) / 2;
                lookedBeforeMs = lookedMs;
                break;
            }
            lookedMs = nowMs;
            pollfd fd{ConnectionNumber(display_), POLLIN, 0};
            poll(&fd, 1, 5);
        }
        int rootX = 0, rootY = 0;
        ::Window child;
        XTranslateCoordinates(display_, id, root_, 0, 0, &rootX, &rootY, &child);
        x = rootX;
        y = rootY;
    }

    // Takes queued events, and follows the window when it is moved.
    void Drain() {
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == MapNotify && event.xmap.event == root_ && id == 0) {
                id = event.xmap.window;
            } else if (event.type == ConfigureNotify && event.xconfigure.event == root_ && event.xconfigure.window == id) {
                x = event.xconfigure.x + event.xconfigure.border_width;
                y = event.xconfigure.y + event.xconfigure.border_width;
            }
        }
    }

    e2e::Point ToRoot(e2e::Point p) const { return e2e::Point{x + p.x, y + p.y}; }

    ::Window id = 0;
    int x = 0;
    int y = 0;
    double mappedMs = 0;
    double lookedBeforeMs = 0;

private:
    Display* display_;
    ::Window root_;
};

// A change as e2e::changes() reports it, found by colour: the first change to `colour` at or
// after index `from`; -1 if none.
inline int FindChange(const std::vector<e2e::Change>& changes, e2e::Rgb colour, int from = 0) {
    for (int i = from; i < static_cast<int>(changes.size()); ++i)
        if (changes[static_cast<std::size_t>(i)].colour == colour) return i;
    return -1;
}

}  // namespace bench
