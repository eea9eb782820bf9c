// The input method, which composes dead keys, waits for the first key: FLTK has none until then,
// not even once the start-up is over, and the first key and those after it are composed all the
// same, wherever the focus came from and whether the keys were handled before the end of the
// start-up or only queued across it. The test process is the program here: it opens the
// library's display in a UTF-8 locale, shows a window with a text field, and a second X client
// gives the focus and types, with the US international layout, whose apostrophe key is a dead
// acute.

#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Window.H>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

#include "LibraryDisplay.h"
#include "Observer.h"
#include "Process.h"
#include "StderrCapture.h"
#include "XServer.h"
#include "x11/X11.h"

// Raw Xlib last: its macros (None, Bool, Status, ...) would break the headers above.
#include <X11/keysym.h>

extern XIC fl_xim_ic;  // FLTK's input context

namespace {

using namespace std::chrono_literals;

void SetKeyboard(const e2e::XServer& server) {
    e2e::Process::Options run;
    run.argv = {"setxkbmap", "-display", server.display(), "us", "-variant", "intl"};
    e2e::Process setxkbmap(run);
    const auto code = setxkbmap.waitExit(10s);
    if (code != 0) throw std::runtime_error(setxkbmap.commandLine() + " failed: " + setxkbmap.stderrText());
}

// Counts the times FLTK tells the window that the pointer came in: the event replayed to FLTK
// for its input method must not reach it.
class TCountingWindow : public Fl_Window {
public:
    using Fl_Window::Fl_Window;
    int handle(int event) override {
        if (event == FL_ENTER) ++entered;
        return Fl_Window::handle(event);
    }
    int entered = 0;
};

// What has reached the program so far is handled.
void HandleWaiting() {
    XSync(fl_display, False);
    while (XQLength(fl_display) > 0) Fl::wait(0);
}

class InputMethodTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetKeyboard(server_);
        // The user's locale, as ComposedInputTest has it: from LANG alone, no input method server.
        setenv("LANG", "C.UTF-8", 1);
        for (const char* name : {"LC_ALL", "LC_CTYPE", "XMODIFIERS"}) unsetenv(name);
        display_tests::OpenLibraryDisplay(server_);
        window_.end();
        window_.show();
        input_.take_focus();
        observer_.emplace(server_);
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!observer_->isViewable(fl_xid(&window_))) {
            if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the window never showed");
            Fl::wait(0.01);
        }
        HandleWaiting();
    }

    // The field's text once it is `expected`, or after two seconds of handling events.
    std::string TextOnceItIs(const std::string& expected) {
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        while (input_.value() != expected && std::chrono::steady_clock::now() < deadline) Fl::wait(0.01);
        return input_.value();
    }

    e2e::XServer server_;
    display_tests::StderrCapture stderr_;
    // Away from the pointer, which Xvfb puts in the middle of the screen: never entered.
    TCountingWindow window_{0, 0, 200, 60, "input method"};
    Fl_Input input_{10, 10, 180, 30};
    std::optional<e2e::Observer> observer_;
};

TEST_F(InputMethodTest, NoneUntilTheFirstKeyThenOneWithoutAWarning) {
    EXPECT_EQ(fl_xim_ic, nullptr);
    platform::x11::EndStartup();
    observer_->focus(fl_xid(&window_));
    HandleWaiting();
    EXPECT_EQ(fl_xim_ic, nullptr) << "opened before any key";
    observer_->keyTap(XK_x);
    EXPECT_EQ(TextOnceItIs("x"), "x");
    EXPECT_NE(fl_xim_ic, nullptr);
    EXPECT_EQ(window_.entered, 0);
    EXPECT_TRUE(stderr_.lines().empty()) << stderr_.lines().front();
}

// The steps, in order: F the other client gives the window the focus, K it types dead acute, e,
// x, W the program handles what has reached it, E the start-up ends.
struct StepsCase {
    const char* name;
    const char* steps;
};

void PrintTo(const StepsCase& c, std::ostream* out) { *out << c.name << " (" << c.steps << ")"; }

class InputMethodSteps : public InputMethodTest, public ::testing::WithParamInterface<StepsCase> {};

TEST_P(InputMethodSteps, TheKeysAreComposed) {
    for (const char step : std::string(GetParam().steps)) {
        switch (step) {
            case 'F': observer_->focus(fl_xid(&window_)); break;
            case 'K':
                for (const KeySym key : {XK_dead_acute, XK_e, XK_x}) observer_->keyTap(key);
                break;
            case 'W': HandleWaiting(); break;
            case 'E': platform::x11::EndStartup(); break;
            default: FAIL() << "unknown step " << step;
        }
    }
    EXPECT_EQ(TextOnceItIs("\u00e9x"), "\u00e9x");
    EXPECT_NE(fl_xim_ic, nullptr);
    EXPECT_EQ(window_.entered, 0);
    EXPECT_TRUE(stderr_.lines().empty()) << stderr_.lines().front();
}

INSTANTIATE_TEST_SUITE_P(
    Orders, InputMethodSteps,
    ::testing::Values(
        // The focus came during the start-up; the keys after its end.
        StepsCase{"FocusedBeforeTheEnd", "FWEKW"},
        // Keys handled during the start-up, which never ends.
        StepsCase{"TypedBeforeTheEnd", "FWKW"},
        // Keys that came during the first paint, handled after it.
        StepsCase{"TypedDuringThePaint", "FWKEW"},
        // The focus too came during the paint, and is handled after it.
        StepsCase{"FocusedAndTypedDuringThePaint", "FKEW"},
        // Everything after the start-up.
        StepsCase{"FocusedAfterTheEnd", "WEFKW"}),
    [](const ::testing::TestParamInfo<StepsCase>& param) { return std::string(param.param.name); });

}  // namespace
