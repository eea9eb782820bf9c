/*
 * Scales rectangles by a ratio of text heights, rounding each coordinate and size separately.
 */
#include "graphics/Layout.h"

#include <cstdlib>

namespace platform {

int MulDiv(int a, int b, int c) {
    if (c == 0) return -1;
    const long long product = static_cast<long long>(a) * b;
    // Half the divisor, added before truncation, rounds to nearest: 5 * 13 / 11 gives (65 + 5) /
    // 11 = 6, and -5 gives -6.
    const long long half = std::llabs(c) / 2;
    const long long rounded = (product >= 0) == (c > 0) ? (std::llabs(product) + half) / std::llabs(c)
                                                        : -((std::llabs(product) + half) / std::llabs(c));
    return static_cast<int>(rounded);
}

TBounds ScaleBounds(TBounds bounds, int newTextHeight, int designTextHeight) {
    // Equal or non-positive heights leave the bounds unscaled.
    if (newTextHeight == designTextHeight || designTextHeight <= 0 || newTextHeight <= 0) return bounds;
    auto scale = [&](int v) { return MulDiv(v, newTextHeight, designTextHeight); };
    return {scale(bounds.left), scale(bounds.top), scale(bounds.width), scale(bounds.height)};
}

}  // namespace platform
