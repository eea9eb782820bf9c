// The layout rule: MulDiv's rounding, and the scaling of a form's children when the window font
// comes out at another text height than the description was laid out for.

#include "graphics/Layout.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using platform::MulDiv;
using platform::ScaleBounds;
using platform::TBounds;

TEST(MulDiv, RoundsHalfAwayFromZero) {
    // All sign combinations are listed because integer division truncates toward zero, so the half
    // has to be added in the direction of the result's sign. The last row needs care as well: the
    // magnitude of INT_MIN does not fit in an int.
    const struct {
        int a, b, c, result;
    } cases[] = {
        {10, 3, 4, 8},     // 7.5
        {-10, 3, 4, -8},   // -7.5
        {10, -3, 4, -8},
        {10, 3, -4, -8},
        {-10, -3, 4, 8},
        {-10, 3, -4, 8},
        {5, 1, 2, 3},      // 2.5
        {-5, 1, 2, -3},
        {1, 1, 3, 0},      // 0.33
        {2, 1, 3, 1},      // 0.67
        {-2, 1, 3, -1},
        {-1, 1, 3, 0},
        {0, 5, 7, 0},
        {12, 4, 4, 12},
        {2000000000, 3, 4, 1500000000},        // the product needs more than 32 bits
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
        {INT_MIN, 1, 1, INT_MIN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.result) << c.a << " * " << c.b << " / " << c.c;
}

// The -1 cannot be told from a real result, since -2 * 1 / 3 also rounds to -1. A caller that
// needs to know must check the divisor itself.
TEST(MulDiv, DivisionByZeroGivesMinusOne) {
    EXPECT_EQ(MulDiv(5, 3, 0), -1);
    EXPECT_EQ(MulDiv(-5, 3, 0), -1);
    EXPECT_EQ(MulDiv(0, 0, 0), -1);
}

TEST(ScaleBounds, UnchangedWhenTheTextHeightMatches) {
    const TBounds bounds{-7, 13, 1, 0};
    EXPECT_EQ(ScaleBounds(bounds, 13, 13), bounds);
    // A second pair of equal heights shows that only the ratio counts, not the value 13.
    EXPECT_EQ(ScaleBounds(bounds, 20, 20), bounds);
}

TEST(ScaleBounds, EveryFieldScaledAndRounded) {
    // The last row takes the first button's bounds at height 16 back to height 13: 92 * 13 / 16 =
    // 74.75 gives the width 75 again.
    const struct {
        TBounds bounds;
        int newHeight, designHeight;
        TBounds scaled;
    } cases[] = {
        {{10, 20, 30, 40}, 26, 13, {20, 40, 60, 80}},
        {{1, -1, 3, -3}, 10, 4, {3, -3, 8, -8}},      // halves, away from zero in every field
        {{13, 6, 7, 1}, 16, 13, {16, 7, 9, 1}},       // 7.38, 8.62, 1.23
        {{-24, -6, 0, 100}, 16, 13, {-30, -7, 0, 123}},
        {{30, 276, 92, 31}, 13, 16, {24, 224, 75, 25}},
    };
    for (const auto& c : cases) {
        const TBounds s = ScaleBounds(c.bounds, c.newHeight, c.designHeight);
        EXPECT_EQ(s, c.scaled) << c.designHeight << " -> " << c.newHeight << ": got " << s.left << "," << s.top
                               << "," << s.width << "," << s.height;
    }
}

// The main window's controls (two buttons and the memo) as laid out at text height 13.
TEST(ScaleBounds, MainWindowControlsAtSeveralTextHeights) {
    const TBounds designed[] = {{24, 224, 75, 25}, {24, 256, 75, 25}, {192, 208, 297, 33}};
    const struct {
        int textHeight;
        TBounds expected[3];
    } cases[] = {
        {13, {{24, 224, 75, 25}, {24, 256, 75, 25}, {192, 208, 297, 33}}},
        {16, {{30, 276, 92, 31}, {30, 315, 92, 31}, {236, 256, 366, 41}}},
        {19, {{35, 327, 110, 37}, {35, 374, 110, 37}, {281, 304, 434, 48}}},
        {26, {{48, 448, 150, 50}, {48, 512, 150, 50}, {384, 416, 594, 66}}},
    };
    for (const auto& c : cases)
        for (int i = 0; i < 3; ++i) {
            // Each field is rounded on its own; sizes are not derived from scaled edges. For the
            // first button at height 16, top 224 gives 276 and height 25 gives 31, so the bottom
            // is 307. Scaling the bottom edge 249 directly would give 306 and a height of 30,
            // which the table rejects.
            const TBounds s = ScaleBounds(designed[i], c.textHeight, 13);
            EXPECT_EQ(s, c.expected[i]) << "height " << c.textHeight << ", control " << i << ": got " << s.left
                                        << "," << s.top << "," << s.width << "," << s.height;
        }
}

}  // namespace
