// A text property of the root window, asked without waiting: what counts as a text, and that the
// answer comes through the loop's reading of the connection.

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "XServer.h"
#include "windowing/Display.h"
#include "windowing/RootProperty.h"

namespace {

namespace w = platform::windowing;
using namespace std::chrono_literals;

// Each case pairs a property as some client could leave it on the root window with what the query
// must make of it. An expected nullopt means no text at all, which is not equal to an empty
// string.
struct RootPropertyCase {
    const char* label;
    const char* type;  // nullptr: the property is left unset
    int format;
    std::string value;
    std::optional<std::string> expected;
};

class RootProperty : public ::testing::TestWithParam<RootPropertyCase> {};

TEST_P(RootProperty, IsReadAsTextOnlyWhenItIsOne) {
    const RootPropertyCase& c = GetParam();
    e2e::XServer server;
    Display* x = XOpenDisplay(server.display().c_str());
    ASSERT_NE(x, nullptr);
    if (c.type != nullptr) {
        // XChangeProperty counts elements, not bytes: the four bytes of OtherType at format 32 are
        // 4 / 4 = 1 element.
        const int units = c.format == 8 ? static_cast<int>(c.value.size()) : static_cast<int>(c.value.size() / 4);
        XChangeProperty(x, DefaultRootWindow(x), XInternAtom(x, "SIMPLEDEMO_TEST_TEXT", False), XInternAtom(x, c.type, False),
                        c.format, PropModeReplace, reinterpret_cast<const unsigned char*>(c.value.data()), units);
        // The library asks on another connection, so the server must have taken the property
        // first; otherwise the query could find it still unset.
        XSync(x, False);
    }
    setenv("DISPLAY", server.display().c_str(), 1);
    w::OpenDisplay();
    w::TRootTextQuery query("SIMPLEDEMO_TEST_TEXT");
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!query.Answered()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no answer";
        w::EventsPending();  // the loop's read of the connection
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(query.Text(), c.expected);
    XCloseDisplay(x);
}

// EndsAtANul needs its explicit length of 17 (12 characters, the NUL, 4 more), because
// construction from a plain literal would stop at the NUL. Empty sets a property of zero bytes and
// expects the same result as Unset.
const RootPropertyCase kCases[] = {
    {"Unset", nullptr, 8, "", std::nullopt},
    {"String", "STRING", 8, "unix:path=/run/a11y", "unix:path=/run/a11y"},
    {"Utf8String", "UTF8_STRING", 8, "unix:path=/tmp/\xc3\xa9", "unix:path=/tmp/\xc3\xa9"},
    {"EndsAtANul", "STRING", 8, std::string("unix:path=/a\0junk", 17), "unix:path=/a"},
    {"Empty", "STRING", 8, "", std::nullopt},
    {"OtherType", "CARDINAL", 32, std::string("\1\0\0\0", 4), std::nullopt},
    {"WrongFormat", "STRING", 32, std::string("abcd", 4), std::nullopt},
};
INSTANTIATE_TEST_SUITE_P(Kinds, RootProperty, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RootPropertyCase>& kind) { return std::string(kind.param.label); });

}  // namespace
