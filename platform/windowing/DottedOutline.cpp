/*
 * Lists the outline's pixels that lie an even number of steps, across plus down, from the top-left
 * corner.
 */
#include "windowing/DottedOutline.h"

namespace platform::windowing {

std::vector<TBounds> DottedOutline(const TBounds& rect) {
    std::vector<TBounds> dots;
    if (rect.width <= 0 || rect.height <= 0) return dots;
    const int right = rect.left + rect.width - 1;
    const int bottom = rect.top + rect.height - 1;
    const auto dot = [&](int x, int y) {
        if ((x - rect.left + y - rect.top) % 2 == 0) dots.push_back({x, y, 1, 1});
    };
    for (int x = rect.left; x <= right; ++x) {
        dot(x, rect.top);
        // A rectangle one pixel high has a single edge, whose dots would otherwise be listed
        // twice.
        if (bottom != rect.top) dot(x, bottom);
    }
    for (int y = rect.top + 1; y < bottom; ++y) {
        dot(rect.left, y);
        if (right != rect.left) dot(right, y);
    }
    return dots;
}

}  // namespace platform::windowing
