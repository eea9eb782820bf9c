// The pointer's display count: the pointer hides only when the count goes below zero and shows
// only when it comes back to zero.

#include "system/SystemCalls.h"

#include <gtest/gtest.h>

namespace {

using platform::PointerChangeFor;
using platform::TPointerChange;

TEST(PointerCount, HidesOnlyBelowZeroAndShowsOnlyBackAtZero) {
    const struct {
        int before, after;
        TPointerChange change;
    } cases[] = {
        {0, -1, TPointerChange::Hide},
        {-1, 0, TPointerChange::Show},
        {1, 0, TPointerChange::None},
        {0, 1, TPointerChange::None},
        {-1, -2, TPointerChange::None},
        {-2, -1, TPointerChange::None},
        {1, 2, TPointerChange::None},
        {2, 1, TPointerChange::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PointerChangeFor(c.before, c.after), c.change) << c.before << " -> " << c.after;
}

// Without a display the count is still kept; no other test in this program moves it.
TEST(PointerCount, ShowCursorReturnsTheNewCount) {
    using platform::ShowCursor;
    EXPECT_EQ(ShowCursor(platform::FALSE), -1);
    EXPECT_EQ(ShowCursor(platform::FALSE), -2);
    EXPECT_EQ(ShowCursor(platform::TRUE), -1);
    EXPECT_EQ(ShowCursor(platform::TRUE), 0);
    EXPECT_EQ(ShowCursor(platform::TRUE), 1);
    EXPECT_EQ(ShowCursor(platform::FALSE), 0);
}

}  // namespace
