// The reader of window properties, on a private Xvfb: it gives a property's value only when it
// is of the type and format asked for, reads no more than asked, deletes on request, and answers
// a window that is gone with nothing, quietly.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "StderrCapture.h"

// Xlib last: its macros (None, Bool, Status, ...) would clash with the headers above.
#include "LibraryDisplay.h"
#include <X11/Xatom.h>

#include "x11/WindowProperty.h"

namespace {

using platform::x11::ReadLongsProperty;
using platform::x11::ReadWindowProperty;

TEST(WindowProperty, ReadsOnlyWhatIsOfTheTypeFormatAndLengthAskedForAndNothingOfAWindowThatIsGone) {
    e2e::XServer server;
    Display* display = display_tests::OpenLibraryDisplay(server);
    const Window root = DefaultRootWindow(display);
    const Window window = XCreateSimpleWindow(display, root, 0, 0, 10, 10, 0, 0, 0);
    const Atom numbers = XInternAtom(display, "WINDOW_PROPERTY_TEST_NUMBERS", False);
    const Atom bytes = XInternAtom(display, "WINDOW_PROPERTY_TEST_BYTES", False);
    const Atom unset = XInternAtom(display, "WINDOW_PROPERTY_TEST_UNSET", False);
    const long values[] = {7, 0xFFFFFFFFL, 0, 42, 5, 6};
    XChangeProperty(display, window, numbers, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values), 6);
    const std::string text = "pasted text";
    XChangeProperty(display, window, bytes, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    XSync(display, False);

    // Of the right type and format: as many values as asked for, no more. Xlib widens the 32-bit
    // items with their sign; a reader of unsigned ones masks them.
    EXPECT_EQ(ReadLongsProperty(display, window, numbers, XA_CARDINAL, 4), (std::vector<long>{7, -1, 0, 42}));
    EXPECT_EQ(ReadLongsProperty(display, window, numbers, XA_CARDINAL, 100),
              (std::vector<long>{7, -1, 0, 42, 5, 6}));
    // Of another type, of another format, or unset: nothing.
    EXPECT_EQ(ReadLongsProperty(display, window, numbers, XA_ATOM, 4), std::nullopt);
    EXPECT_EQ(ReadLongsProperty(display, window, bytes, XA_STRING, 4), std::nullopt);
    EXPECT_EQ(ReadLongsProperty(display, window, unset, XA_CARDINAL, 4), std::nullopt);

    // Length 0 tells the type, format and size only.
    const auto announced = ReadWindowProperty(display, window, bytes, AnyPropertyType, 0);
    ASSERT_TRUE(announced.has_value());
    EXPECT_EQ(announced->type, XA_STRING);
    EXPECT_EQ(announced->format, 8);
    EXPECT_EQ(announced->items, 0u);
    EXPECT_EQ(announced->bytesAfter, text.size());
    EXPECT_TRUE(announced->data.empty());

    // Of another type than asked for: the type and size, not the value.
    const auto other = ReadWindowProperty(display, window, bytes, XA_CARDINAL, 100);
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(other->type, XA_STRING);
    EXPECT_TRUE(other->data.empty());

    // An unset property reads as no type at all.
    const auto none = ReadWindowProperty(display, window, unset, AnyPropertyType, 100);
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(none->type, static_cast<Atom>(None));
    EXPECT_EQ(none->format, 0);

    // The whole value, deleted once read.
    const auto whole = ReadWindowProperty(display, window, bytes, AnyPropertyType, 100, true);
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->items, text.size());
    EXPECT_EQ(whole->bytesAfter, 0u);
    EXPECT_EQ(std::string(whole->data.begin(), whole->data.end()), text);
    const auto after = ReadWindowProperty(display, window, bytes, AnyPropertyType, 100);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->type, static_cast<Atom>(None));

    // A window that is gone: nothing, and no error reported.
    XDestroyWindow(display, window);
    XSync(display, False);
    display_tests::StderrCapture capture;
    EXPECT_EQ(ReadWindowProperty(display, window, numbers, AnyPropertyType, 4), std::nullopt);
    EXPECT_EQ(ReadLongsProperty(display, window, numbers, XA_CARDINAL, 4), std::nullopt);
    XSync(display, False);
    EXPECT_TRUE(capture.lines().empty()) << capture.lines().front();

    // Without a reader in between, the same error is reported as any other: the quiet is the
    // reader's alone.
    XDeleteProperty(display, window, numbers);
    XSync(display, False);
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_NE(capture.lines()[0].find("BadWindow"), std::string::npos) << capture.lines()[0];
}

}  // namespace
