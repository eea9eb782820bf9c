// The program's handler of X protocol errors, on a private Xvfb: errors about windows that are
// gone are reported one line per kind, a few lines at most, and the program goes on.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "StderrCapture.h"

// Xlib last: its macros (None, Bool, Status, ...) would clash with the headers above.
#include "LibraryDisplay.h"

#include "x11/ErrorHandler.h"

namespace {

// Raises X errors on a window that has been destroyed, first under a trap, where standard error
// must stay empty, then untrapped, where the reports are counted and read. Ten kinds of request
// fail twice each, so 20 errors must leave nine lines: eight reports and one closing notice.
TEST(XErrors, EachKindIsReportedOnceAndEightAtMostWhileTrappedOnesStayQuiet) {
    e2e::XServer server;
    Display* display = display_tests::OpenLibraryDisplay(server);
    const Window root = DefaultRootWindow(display);
    const Window gone = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow(display, gone);
    // The server has handled the destroy once this returns, so the id is already invalid when the
    // trapped request uses it.
    XSync(display, False);

    display_tests::StderrCapture capture;
    {
        // This is the same error as the first entry of the table below, which must still get its
        // own line later: a trapped error does not use up its kind.
        platform::x11::TErrorTrap trap(display);
        XMapWindow(display, gone);
        EXPECT_TRUE(trap.Failed());
    }
    {
        platform::x11::TErrorTrap trap(display);
        XMapWindow(display, root);
        EXPECT_FALSE(trap.Failed());
    }
    // The streamed front() runs only when the check fails, so it is not called on an empty list.
    EXPECT_TRUE(capture.lines().empty()) << capture.lines().front();

    const Atom property = XInternAtom(display, "X_ERRORS_TEST", False);
    const unsigned char byte = 0;
    const std::vector<std::pair<const char*, std::function<void()>>> kinds = {
        {"X_MapWindow", [&] { XMapWindow(display, gone); }},
        {"X_UnmapWindow", [&] { XUnmapWindow(display, gone); }},
        {"X_ConfigureWindow", [&] { XMoveWindow(display, gone, 1, 1); }},
        {"X_ChangeWindowAttributes", [&] { XSelectInput(display, gone, PropertyChangeMask); }},
        {"X_ChangeProperty", [&] { XChangeProperty(display, gone, property, XA_STRING, 8, PropModeReplace, &byte, 1); }},
        {"X_DeleteProperty", [&] { XDeleteProperty(display, gone, property); }},
        {"X_ClearArea", [&] { XClearWindow(display, gone); }},
        {"X_DestroyWindow", [&] { XDestroyWindow(display, gone); }},
        {"X_MapSubwindows", [&] { XMapSubwindows(display, gone); }},
        {"X_UnmapSubwindows", [&] { XUnmapSubwindows(display, gone); }},
    };
    for (int round = 0; round < 2; ++round) {
        for (const auto& kind : kinds) {
            kind.second();
            // Xlib buffers requests and errors come back later; syncing after each call makes them
            // arrive one by one, in table order, which the line-by-line comparison relies on.
            XSync(display, False);
        }
    }

    const std::vector<std::string> lines = capture.lines();
    // An assertion rather than an expectation, because the code below indexes up to lines[8].
    ASSERT_EQ(lines.size(), 9u);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_NE(lines[i].find(": X error BadWindow"), std::string::npos) << lines[i];
        EXPECT_NE(lines[i].find(std::string(" in ") + kinds[i].first + " "), std::string::npos) << lines[i];
        EXPECT_NE(lines[i].find("; going on"), std::string::npos) << lines[i];
    }
    EXPECT_NE(lines[8].find(": further X errors are not reported"), std::string::npos) << lines[8];
}

}  // namespace
