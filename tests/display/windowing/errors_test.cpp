// X errors: each kind (error code and request) reported once, eight kinds at most and then one
// line that says the rest go unreported; errors never come out as events.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../StderrCapture.h"
#include "InputTestSupport.h"
#include "base/SysUtils.h"

namespace {

using namespace input_tests;
namespace w = platform::windowing;

// Checks how the library words X errors and how many of them it prints. Made-up errors, built here
// with just the fields that the wording uses, go straight to DescribeError. The second test
// provokes real ones on a private server by sending requests for a destroyed window, then compares
// the captured standard error line by line.
xcb_generic_error_t Error(std::uint8_t code, std::uint8_t major, std::uint16_t minor, std::uint32_t resource) {
    xcb_generic_error_t error{};
    error.error_code = code;
    error.major_code = major;
    error.minor_code = minor;
    error.resource_id = resource;
    return error;
}

TEST(XErrors, LinesNameTheErrorTheRequestAndTheResource) {
    // Besides core errors, the cases cover an extension request, which has no name here and shows
    // as major.minor (140.3), and an unknown code, which shows as its number (200).
    const std::vector<std::pair<xcb_generic_error_t, std::string>> cases = {
        {Error(3, 18, 0, 0x1234), "X error BadWindow (invalid Window parameter) in ChangeProperty on resource 0x1234; going on"},
        {Error(9, 62, 0, 0xa00002), "X error BadDrawable (invalid Pixmap or Window parameter) in CopyArea on resource 0xa00002; going on"},
        {Error(8, 42, 0, 0), "X error BadMatch (invalid parameter attributes) in SetInputFocus on resource 0x0; going on"},
        {Error(2, 140, 3, 7), "X error BadValue (integer parameter out of range for operation) in extension request 140.3 on resource 0x7; going on"},
        {Error(200, 1, 0, 0), "X error error 200 (unknown error) in CreateWindow on resource 0x0; going on"},
    };
    for (const auto& [error, line] : cases) EXPECT_EQ(w::DescribeError(error), line);
}

TEST(XErrors, EachKindIsReportedOnceAndEightAtMost) {
    e2e::XServer server;
    setenv("DISPLAY", server.display().c_str(), 1);
    w::OpenDisplay();
    xcb_connection_t* c = w::Connection();
    // A window that was created and then destroyed gives an id that is well formed but names
    // nothing, so each request below fails with BadWindow.
    const xcb_window_t gone = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, gone, w::Root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      w::RootVisual(), 0, nullptr);
    xcb_destroy_window(c, gone);
    w::Sync();

    // Starts only after the setup, so that the count of lines covers just the requests below.
    display_tests::StderrCapture capture;
    const std::uint8_t byte = 0;
    const std::uint32_t one = 1;
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    const xcb_atom_t property = w::AtomOf(w::TAtom::SIMPLEDEMO_SELECTION);
    // Ten kinds, two more than are reported. They share the error code and differ in the request,
    // and their order is the order in which the lines are expected.
    const std::vector<std::pair<const char*, std::function<void()>>> kinds = {
        {"MapWindow", [&] { xcb_map_window(c, gone); }},
        {"UnmapWindow", [&] { xcb_unmap_window(c, gone); }},
        {"ConfigureWindow", [&] { xcb_configure_window(c, gone, XCB_CONFIG_WINDOW_X, &one); }},
        {"ChangeWindowAttributes", [&] { xcb_change_window_attributes(c, gone, XCB_CW_EVENT_MASK, &mask); }},
        {"ChangeProperty", [&] { xcb_change_property(c, XCB_PROP_MODE_REPLACE, gone, property, XCB_ATOM_STRING, 8, 1, &byte); }},
        {"DeleteProperty", [&] { xcb_delete_property(c, gone, property); }},
        {"ClearArea", [&] { xcb_clear_area(c, 0, gone, 0, 0, 0, 0); }},
        {"DestroyWindow", [&] { xcb_destroy_window(c, gone); }},
        {"MapSubwindows", [&] { xcb_map_subwindows(c, gone); }},
        {"UnmapSubwindows", [&] { xcb_unmap_subwindows(c, gone); }},
    };
    int eventsSeen = 0;
    bool errorCameOut = false;
    // The first round prints eight reports and, at the ninth kind, the closing line; the tenth
    // prints nothing. The second round repeats all ten and must add nothing.
    for (int round = 0; round < 2; ++round) {
        for (const auto& kind : kinds) {
            kind.second();
            // Syncing after each request brings its error in before the next one is sent, which
            // keeps the lines in order.
            w::Sync();
            while (w::EventsPending()) {
                const w::TEvent event = w::NextEvent();
                ++eventsSeen;
                // In the X protocol a response type of 0 marks an error, not an event. The null
                // check comes first because the event is dereferenced.
                errorCameOut |= event && event->response_type == 0;
            }
        }
    }
    EXPECT_FALSE(errorCameOut);
    EXPECT_EQ(eventsSeen, 0);

    const std::vector<std::string> lines = capture.lines();
    // Stops the test on a wrong count, as the checks below index up to lines[8].
    ASSERT_EQ(lines.size(), 9u);
    const std::string prefix = platform::ModuleFileName() + ": X error BadWindow (invalid Window parameter) in ";
    for (std::size_t i = 0; i < 8; ++i) {
        // The id is known only at run time, so its hexadecimal form is built here; at most 0x and
        // eight digits, which fits the buffer.
        const std::string resource = [&] {
            char text[16];
            std::snprintf(text, sizeof text, "0x%x", gone);
            return std::string(text);
        }();
        EXPECT_EQ(lines[i], prefix + kinds[i].first + " on resource " + resource + "; going on");
    }
    EXPECT_EQ(lines[8], platform::ModuleFileName() + ": further X errors are not reported");
}

}  // namespace
