#pragma once
// A press of simpledemo's "Press Here" through XTest and the flash it sets off, as the benchmark
// tools watch it: the circle is sampled every half millisecond from shortly before the press until
// it has shown lime and then white again.

#include <chrono>
#include <thread>
#include <vector>

#include "BenchTools.h"
#include "Sampler.h"
#include "Table.h"

namespace bench {

inline constexpr auto kSampleInterval = std::chrono::microseconds(500);

// Overshoot of one on-screen interval over its nominal length: the midpoint of the bracket and
// half its width.
struct Overshoot {
    double ms = kNaN;
    double halfWidth = kNaN;
};

struct PressWatch {
    Clock::time_point origin;  // of the samples and of the press's bracket
    // The server handled the release between these; FLTK clicks a button on the release.
    double pressedAfterMs = kNaN;
    double pressedByMs = kNaN;
    std::vector<e2e::Change> circle;

    // From the press to the circle's turning lime, less the tick's nominal 1000 ms.
    Overshoot PressToLime() const {
        const int lime = FindChange(circle, kLime);
        if (lime < 0) return Overshoot{};
        const e2e::Change& c = circle[static_cast<std::size_t>(lime)];
        const double longest = c.ms - pressedAfterMs;
        const double shortest = c.previousMs - pressedByMs;
        return Overshoot{(longest + shortest) / 2 - 1000, (longest - shortest) / 2};
    }
};

// button and circle are root points. Gives up `timeout` after the samples began.
inline PressWatch PressAndWatch(e2e::Observer& observer, e2e::Point button, e2e::Point circle,
                                std::chrono::milliseconds timeout) {
    // The pointer goes to "Press Here" first, so that the press itself is one button event.
    observer.moveTo(button.x, button.y);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    PressWatch watch;
    watch.origin = Clock::now();
    e2e::Sampler sampler(observer, watch.origin);
    std::vector<e2e::Sample> samples;
    auto next = watch.origin;
    bool limeShown = false;
    while (MsSince(watch.origin) <= static_cast<double>(timeout.count())) {
        samples.push_back(sampler.take({circle}));
        const e2e::Rgb shown = samples.back().colours[0];
        if (std::isnan(watch.pressedAfterMs) && samples.size() > 50) {
            observer.buttonDown();
            watch.pressedAfterMs = MsSince(watch.origin);
            observer.buttonUp();
            watch.pressedByMs = MsSince(watch.origin);
        }
        limeShown = limeShown || shown == kLime;
        if (limeShown && shown == kWhite) break;
        next += kSampleInterval;
        std::this_thread::sleep_until(next);
    }
    watch.circle = e2e::changes(samples, 0);
    return watch;
}

}  // namespace bench
