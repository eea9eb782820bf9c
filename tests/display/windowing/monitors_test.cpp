// The monitors that count and the primary among them; the start-up's answer until the start-up
// ends, the server's at every call afterwards.

#include <gtest/gtest.h>

#include "InputTestSupport.h"
#include "Monitors.h"

namespace {

namespace w = platform::windowing;
using platform::TBounds;

// One row of the rule's table: the monitors in the server's order, each a rectangle with its
// primary flag, and the list that must be left. `counted` is never empty, because the test takes
// its front as the primary.
struct MonitorCase {
    const char* name;
    std::vector<w::TMonitorInfo> monitors;
    std::vector<TBounds> counted;  // on a 1920x1080 screen
};

TEST(MonitorRule, CountedMonitorsAndThePrimary) {
    const TBounds screen{0, 0, 1920, 1080};
    const TBounds left{0, 0, 960, 1080};
    const TBounds right{960, 0, 960, 1080};
    // A rectangle drops out when its size is not positive or when it leaves the screen: 961 + 960
    // = 1921 is past 1920, while `right` with 960 + 960 just fits. The flagged monitor moves to
    // the front, and the whole screen stands in when nothing is left.
    const std::vector<MonitorCase> cases = {
        {"none", {}, {screen}},
        {"one, not primary", {{left, false}}, {left}},
        {"primary second", {{left, false}, {right, true}}, {right, left}},
        {"no primary: the server's order", {{right, false}, {left, false}}, {right, left}},
        {"empty", {{{0, 0, 0, 1080}, true}, {right, false}}, {right}},
        {"negative corner", {{{-10, 0, 960, 1080}, true}, {right, false}}, {right}},
        {"beyond the right edge", {{{961, 0, 960, 1080}, true}, {left, false}}, {left}},
        {"beyond the bottom edge", {{{0, 1, 1920, 1080}, true}}, {screen}},
        {"negative size", {{{100, 100, -50, 20}, false}}, {screen}},
        {"the whole screen", {{screen, true}}, {screen}},
        {"only absurd ones", {{{5000, 0, 100, 100}, true}, {{0, 0, 1921, 1080}, false}}, {screen}},
    };
    for (const MonitorCase& c : cases) {
        EXPECT_EQ(w::CountedMonitors(c.monitors, 1920, 1080), c.counted) << c.name;
        EXPECT_EQ(w::PrimaryOf(c.monitors, 1920, 1080), c.counted.front()) << c.name;
    }
}

TEST(PrimaryMonitor, StartupAnswerUntilTheStartupEndsThenTheServers) {
    e2e::XServer server({.width = 1280, .height = 800});
    e2e::setMonitors(server, {{"left", {0, 0, 640, 800}, false}, {"right", {640, 0, 640, 800}, true}});
    setenv("DISPLAY", server.display().c_str(), 1);
    w::OpenDisplay();
    EXPECT_EQ(w::PrimaryMonitor(), (TBounds{640, 0, 640, 800}));
    // The server's primary is now the top half, but the start-up has not ended, so the next answer
    // must still be the right half.
    e2e::setMonitors(server, {{"top", {0, 0, 1280, 400}, true}, {"bottom", {0, 400, 1280, 400}, false}});
    EXPECT_EQ(w::PrimaryMonitor(), (TBounds{640, 0, 640, 800}));
    w::EndStartup();
    EXPECT_EQ(w::PrimaryMonitor(), (TBounds{0, 0, 1280, 400}));
    // The flagged monitor reaches 1000 + 640 = 1640 on a screen 1280 wide, so it does not count
    // and the unflagged one becomes the primary.
    e2e::setMonitors(server, {{"absurd", {1000, 0, 640, 800}, true}, {"bottom", {0, 400, 1280, 400}, false}});
    EXPECT_EQ(w::PrimaryMonitor(), (TBounds{0, 400, 1280, 400}));
}

TEST(PrimaryMonitor, WholeScreenWithoutRandr) {
    // Without RANDR there is no monitor list to ask for, so the screen's size is the answer both
    // during the start-up and after it.
    e2e::XServer server({.width = 800, .height = 600, .disabledExtensions = {"RANDR"}});
    setenv("DISPLAY", server.display().c_str(), 1);
    w::OpenDisplay();
    EXPECT_EQ(w::Extension(w::TExtension::RandR), nullptr);
    EXPECT_EQ(w::PrimaryMonitor(), (TBounds{0, 0, 800, 600}));
    w::EndStartup();
    EXPECT_EQ(w::PrimaryMonitor(), (TBounds{0, 0, 800, 600}));
}

}  // namespace
