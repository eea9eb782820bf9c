// The rule that picks the window system at the start: SIMPLEDEMO_BACKEND forces one, else Wayland
// where its display or its default socket is there, else X11; the other is always tried next.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "windowing/Backend.h"

namespace {

using platform::windowing::BackendRows;
using platform::windowing::ChooseBackends;

// Stands in for the environment: the inputs are passed as arguments, so no case depends on the
// variables or sockets of the machine running the test.
struct ChoiceCase {
    const char* name;
    const char* forced;          // SIMPLEDEMO_BACKEND; null: unset
    const char* waylandDisplay;  // WAYLAND_DISPLAY; null: unset
    bool socketExists;           // $XDG_RUNTIME_DIR/wayland-0
    std::vector<std::string_view> order;
    bool forcedChoice;
};

TEST(BackendChoice, TheChosenOneFirstThenTheOther) {
    const std::vector<std::string_view> x11First{"x11", "wayland"}, waylandFirst{"wayland", "x11"};
    // An empty variable counts as unset: an empty WAYLAND_DISPLAY leaves the decision to the
    // socket, and an empty SIMPLEDEMO_BACKEND forces nothing. Forcing changes the order and sets
    // the flag, but the other backend stays in the list as second.
    const ChoiceCase cases[] = {
        {"nothing set", nullptr, nullptr, false, x11First, false},
        {"WAYLAND_DISPLAY set", nullptr, "wayland-1", false, waylandFirst, false},
        {"WAYLAND_DISPLAY empty", nullptr, "", false, x11First, false},
        {"default socket there", nullptr, nullptr, true, waylandFirst, false},
        {"empty WAYLAND_DISPLAY, socket there", nullptr, "", true, waylandFirst, false},
        {"forced x11 under Wayland", "x11", "wayland-0", true, x11First, true},
        {"forced wayland without one", "wayland", nullptr, false, waylandFirst, true},
        {"empty SIMPLEDEMO_BACKEND", "", "wayland-0", false, waylandFirst, false},
    };
    for (const ChoiceCase& c : cases) {
        const auto choice = ChooseBackends(c.forced, c.waylandDisplay, c.socketExists);
        EXPECT_EQ(choice.error, "") << c.name;
        EXPECT_EQ(choice.order, c.order) << c.name;
        EXPECT_EQ(choice.forced, c.forcedChoice) << c.name;
    }
}

TEST(BackendChoice, AnyOtherNameIsRefusedInOneLine) {
    // The match is exact, so upper case, a trailing space or a list is refused. Wayland is on
    // offer in each call, which shows that a bad name yields an error and an empty order, not a
    // fallback to detection.
    for (const char* name : {"X11", "xcb", "wayland ", "gtk", "x11,wayland"}) {
        const auto choice = ChooseBackends(name, "wayland-0", true);
        EXPECT_TRUE(choice.order.empty()) << name;
        EXPECT_EQ(choice.error, "SIMPLEDEMO_BACKEND is \"" + std::string(name) + "\": it must be x11 or wayland") << name;
    }
}

TEST(BackendChoice, EachRowHasItsOwnNameAndX11IsFirst) {
    const auto rows = BackendRows();
    // Stops the test here when there are no rows, since front() on an empty sequence is undefined.
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().name, "x11");
    // A wayland row is allowed but not required, so a table with x11 alone passes. Two permitted
    // names and no repeats limit it to two rows.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_TRUE(rows[i].name == "x11" || rows[i].name == "wayland") << rows[i].name;
        EXPECT_NE(rows[i].create, nullptr) << rows[i].name;
        for (std::size_t j = i + 1; j < rows.size(); ++j) EXPECT_NE(rows[i].name, rows[j].name);
    }
}

}  // namespace
