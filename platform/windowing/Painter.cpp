/*
 * Reduces the simpler shapes to lists of rectangles, one list for each call, so that a backend
 * implements only FillRects for them.
 */
#include "windowing/Painter.h"

namespace platform::windowing {

void TPainter::FillRect(const TBounds& rect, TRgb colour) { FillRects({rect}, colour); }

void TPainter::FillSpans(const std::vector<TSpan>& spans, TRgb colour) {
    std::vector<TBounds> rects;
    rects.reserve(spans.size());
    // x1 is the last pixel of the run, not the one after it: 3 to 5 is 3 wide.
    for (const TSpan& s : spans) rects.push_back({s.x0, s.y, s.x1 - s.x0 + 1, 1});
    FillRects(rects, colour);
}

void TPainter::DottedRect(const TBounds& rect, TRgb colour) {
    if (rect.width <= 0 || rect.height <= 0) return;
    // A checkerboard along the outline, so the dots keep their step around the corners.
    std::vector<TBounds> dots;
    const int right = rect.left + rect.width - 1;
    const int bottom = rect.top + rect.height - 1;
    const auto dot = [&](int x, int y) {
        // Counted from the rectangle's own corner, so the pattern moves with it; a 3 by 3
        // rectangle gets its four corners.
        if ((x - rect.left + y - rect.top) % 2 == 0) dots.push_back({x, y, 1, 1});
    };
    for (int x = rect.left; x <= right; ++x) {
        dot(x, rect.top);
        if (bottom != rect.top) dot(x, bottom);
    }
    for (int y = rect.top + 1; y < bottom; ++y) {
        dot(rect.left, y);
        if (right != rect.left) dot(right, y);
    }
    FillRects(dots, colour);
}

}  // namespace platform::windowing
