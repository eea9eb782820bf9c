#pragma once
// Shape rasteriser: turns the canvas's filled shapes into horizontal runs of pixels.
//
// Pure code, no window system: the canvas clips the runs and hands them to the window.
// Rectangles follow the platform convention: (left, top) is included, (right, bottom) is
// excluded, reversed rectangles are normalised and empty ones draw nothing. The outline is the
// 1-pixel pen, the fill is the brush; a pixel belongs to at most one of the two.

#include <vector>

namespace platform {

// One run of pixels on row y, from x0 up to and including x1.
struct TSpan {
    int y;
    int x0;
    int x1;
    friend bool operator==(const TSpan&, const TSpan&) = default;
};

struct TShapeRuns {
    std::vector<TSpan> outline;  // pen pixels, sorted by y then x0, never overlapping
    std::vector<TSpan> fill;     // brush pixels, sorted by y then x0, never overlapping
};

// The ellipse touches all four sides of the rectangle; one less than 2 pixels across draws nothing.
TShapeRuns RasterizeEllipse(int left, int top, int right, int bottom);
// The corners are quarters of a cornerWidth x cornerHeight ellipse, each size clamped to the
// rectangle's; negative sizes mean square corners.
TShapeRuns RasterizeRoundRect(int left, int top, int right, int bottom, int cornerWidth,
                              int cornerHeight);

}  // namespace platform
