#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "Monitors.h"
#include "XServer.h"
#include "x11/X11.h"

extern XIC fl_xim_ic;  // FLTK's input context

namespace {

using platform::TBounds;

class StartupQueries : public ::testing::Test {
protected:
    StartupQueries() : server_(e2e::XServer::Options{.width = 1600, .height = 600}) {}
    void SetUp() override { setenv("DISPLAY", server_.display().c_str(), 1); }
    e2e::XServer server_;
};

// FLTK's screens are the RandR monitors that the program asked for, the primary one first.
TEST_F(StartupQueries, FltksScreensAreTheMonitorsPrimaryFirst) {
    e2e::setMonitors(server_, {{"A", {0, 0, 800, 600}, false}, {"B", {800, 0, 800, 600}, true}});
    platform::x11::OpenDisplay();
    EXPECT_EQ(platform::x11::PrimaryMonitor(), (TBounds{800, 0, 800, 600}));
    ASSERT_EQ(Fl::screen_count(), 2);
    TBounds first{0, 0, 0, 0}, second{0, 0, 0, 0};
    Fl::screen_xywh(first.left, first.top, first.width, first.height, 0);
    Fl::screen_xywh(second.left, second.top, second.width, second.height, 1);
    EXPECT_EQ(first, (TBounds{800, 0, 800, 600}));
    EXPECT_EQ(second, (TBounds{0, 0, 800, 600}));
}

// A monitor that cannot lie on the screen is left out of FLTK's screens as it is when the primary
// monitor is chosen, so that FLTK places a window by the monitors the program sees; where none
// is left, the whole screen is FLTK's one screen.
struct CountedCase {
    const char* name;
    std::vector<e2e::Monitor> monitors;
    std::vector<TBounds> screens;  // FLTK's, in order; the first is the primary monitor
};

void PrintTo(const CountedCase& c, std::ostream* out) { *out << c.name; }

class CountedMonitors : public ::testing::TestWithParam<CountedCase> {
protected:
    CountedMonitors() : server_(e2e::XServer::Options{.width = 1600, .height = 600}) {}
    void SetUp() override { setenv("DISPLAY", server_.display().c_str(), 1); }
    e2e::XServer server_;
};

TEST_P(CountedMonitors, FltksScreensAreThoseThatCount) {
    e2e::setMonitors(server_, GetParam().monitors);
    platform::x11::OpenDisplay();
    const std::vector<TBounds>& expected = GetParam().screens;
    EXPECT_EQ(platform::x11::PrimaryMonitor(), expected.front());
    std::vector<TBounds> screens(static_cast<std::size_t>(Fl::screen_count()), TBounds{0, 0, 0, 0});
    for (std::size_t i = 0; i < screens.size(); ++i)
        Fl::screen_xywh(screens[i].left, screens[i].top, screens[i].width, screens[i].height, static_cast<int>(i));
    EXPECT_EQ(screens, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Geometries, CountedMonitors,
    ::testing::Values(
        CountedCase{"AbsurdPrimaryLeftOut",
                    {{"A", {0, 0, 800, 600}, false}, {"LEFT", {-100, 0, 800, 600}, true}, {"B", {800, 0, 800, 600}, false}},
                    {{0, 0, 800, 600}, {800, 0, 800, 600}}},
        CountedCase{"AbsurdOtherLeftOut",
                    {{"RIGHT", {1200, 0, 800, 600}, false}, {"B", {800, 0, 800, 600}, true}},
                    {{800, 0, 800, 600}}},
        CountedCase{"NoneCountsTheScreenIsOne", {{"HUGE", {0, 0, 5000, 4000}, true}}, {{0, 0, 1600, 600}}}),
    [](const ::testing::TestParamInfo<CountedCase>& p) { return std::string(p.param.name); });

// Once the start-up is over, monitors that another client changed (which the server reports to
// nobody) are those of the next question.
TEST_F(StartupQueries, MonitorsChangedAfterTheStartUpAreSeen) {
    platform::x11::OpenDisplay();
    // Xvfb's own monitor covers the screen and is not marked primary: the first one stands.
    EXPECT_EQ(platform::x11::PrimaryMonitor(), (TBounds{0, 0, 1600, 600}));
    platform::x11::EndStartup();
    e2e::setMonitors(server_, {{"A", {0, 0, 800, 600}, false}, {"B", {800, 0, 800, 600}, true}});
    EXPECT_EQ(platform::x11::PrimaryMonitor(), (TBounds{800, 0, 800, 600}));
    e2e::setMonitors(server_, {{"A", {0, 0, 640, 480}, true}, {"B", {800, 0, 800, 600}, false}});
    EXPECT_EQ(platform::x11::PrimaryMonitor(), (TBounds{0, 0, 640, 480}));
}

// Xlib's own input method composes without drawing anything at the cursor: FLTK gets its input
// context all the same (at the first key, with a window shown), and no font set is made
// for it.
TEST_F(StartupQueries, XlibsOwnInputMethodGetsAContextWithoutAFontSet) {
    platform::x11::OpenDisplay();
    Fl_Window window(100, 100);
    window.show();
    XSync(fl_display, False);
    // The input method opens at the first key.
    XEvent key{};
    key.xkey.type = KeyPress;
    key.xkey.display = fl_display;
    key.xkey.window = fl_xid(&window);
    key.xkey.root = DefaultRootWindow(fl_display);
    key.xkey.keycode = XKeysymToKeycode(fl_display, XK_space);
    key.xkey.same_screen = True;
    XPutBackEvent(fl_display, &key);
    while (XQLength(fl_display) > 0) Fl::wait(0);
    EXPECT_NE(fl_xim_ic, nullptr);
    char** missing = reinterpret_cast<char**>(1);
    int count = -1;
    char* fallback = reinterpret_cast<char*>(1);
    const XFontSet set = XCreateFontSet(fl_display, "-misc-fixed-*", &missing, &count, &fallback);
    EXPECT_EQ(set, nullptr);
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(count, 0);
    if (set != nullptr) XFreeFontSet(fl_display, set);
}

// The keyboard extension, left out of the opening, serves key lookups all the same: set up by
// Xlib on the first one.
TEST_F(StartupQueries, TheKeyboardExtensionServesTheFirstLookup) {
    platform::x11::OpenDisplay();
    const KeyCode a = XKeysymToKeycode(fl_display, XK_a);
    ASSERT_NE(a, 0);
    EXPECT_EQ(XkbKeycodeToKeysym(fl_display, a, 0, 0), static_cast<KeySym>(XK_a));
    EXPECT_EQ(XkbKeycodeToKeysym(fl_display, a, 0, 1), static_cast<KeySym>(XK_A));
    int major = XkbMajorVersion, minor = XkbMinorVersion;
    EXPECT_TRUE(XkbUseExtension(fl_display, &major, &minor));
}

}  // namespace
