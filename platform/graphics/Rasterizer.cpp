#include "graphics/Rasterizer.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace platform {

namespace {

// The curve test multiplies squared doubled radii by squared doubled coordinates; for boxes of
// any int size that needs more than 64 bits.
__extension__ typedef __int128 TWide;

struct TBox {
    std::int64_t left;
    std::int64_t top;
    std::int64_t width;
    std::int64_t height;
};

// Callers may pass the corners in either order; the box always covers [min, max) on each axis.
// 64-bit so that right - left cannot overflow.
TBox Normalise(int left, int top, int right, int bottom) {
    const std::int64_t l = std::min(left, right);
    const std::int64_t t = std::min(top, bottom);
    return {l, t, std::max<std::int64_t>(left, right) - l, std::max<std::int64_t>(top, bottom) - t};
}

// Distance from the box's left edge to the ellipse for the upper rows of a width x height box:
// entry i is for row i from the top (and, mirrored, row i from the bottom); there are
// ceil(height / 2) entries. Both sizes must be at least 2.
//
// The ellipse runs through the centres of the box's outer pixels: in coordinates doubled about
// the box's centre (so that even sizes, whose centre falls between pixels, stay integral) its
// semi-axes are A = width - 1 and B = height - 1 and pixel centres sit at X = A, A - 2, ... The
// quarter curve is traced pixel by pixel from the top, as in the classic midpoint method: while
// the curve is flatter than 45 degrees it steps right and drops a row whenever the midpoint
// between the two candidate rows lies on or outside the curve; after that it steps down and moves
// right only when the midpoint between the two candidate columns lies strictly inside. The
// switch is taken at the current pixel (B^2 X against A^2 Y), not at the midpoint. These choices,
// ties included, are what the recorded pixels in tests/data require, so keep them.
std::vector<std::int64_t> EllipseInsets(std::int64_t width, std::int64_t height) {
    const TWide a = width - 1;
    const TWide b = height - 1;
    const TWide aa = a * a;
    const TWide bb = b * b;
    auto curve = [&](TWide x, TWide y) { return bb * x * x + aa * y * y - aa * bb; };

    // Furthest doubled X the curve reaches on each upper row.
    std::vector<TWide> reach(static_cast<std::size_t>(height / 2 + height % 2), 0);
    auto plot = [&](TWide x, TWide y) {
        // With an even height the flat part can step across the centre line; that pixel, mirrored,
        // widens the upper row next to the centre, so the row is found from |y|.
        const TWide row = (b - (y < 0 ? -y : y)) / 2;
        TWide& r = reach[static_cast<std::size_t>(row)];
        r = std::max(r, x);
    };

    TWide x = a % 2;
    TWide y = b;
    plot(x, y);
    while (bb * x < aa * y && x + 2 <= a && y >= 0) {
        const bool dropRow = curve(x + 2, y - 1) >= 0;
        x += 2;
        if (dropRow) y -= 2;
        plot(x, y);
    }
    while (y >= 2) {
        const bool moveRight = curve(x + 1, y - 2) < 0;
        y -= 2;
        if (moveRight) x += 2;
        plot(x, y);
    }
    // A very flat ellipse reaches the centre row before it has run out to the sides; its tips
    // still touch the box.
    reach.back() = a;

    std::vector<std::int64_t> insets(reach.size());
    for (std::size_t i = 0; i < reach.size(); ++i) insets[i] = static_cast<std::int64_t>((a - reach[i]) / 2);
    return insets;
}

// The shape's pixels are, row by row, one run [x0, x1]. The pen takes every pixel of the shape
// that has a 4-neighbour outside it, which is what a 1-pixel outline traced around the shape
// covers; the brush takes the rest.
TShapeRuns Split(std::int64_t top, const std::vector<std::pair<std::int64_t, std::int64_t>>& rows) {
    TShapeRuns runs;
    const std::size_t n = rows.size();
    runs.outline.reserve(2 * n);
    runs.fill.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto [x0, x1] = rows[i];
        const int y = static_cast<int>(top + static_cast<std::int64_t>(i));
        std::int64_t in0 = x0 + 1;
        std::int64_t in1 = x1 - 1;
        if (i == 0 || i + 1 == n) {
            in1 = in0 - 1;
        } else {
            in0 = std::max({in0, rows[i - 1].first, rows[i + 1].first});
            in1 = std::min({in1, rows[i - 1].second, rows[i + 1].second});
        }
        if (in0 > in1) {
            runs.outline.push_back({y, static_cast<int>(x0), static_cast<int>(x1)});
            continue;
        }
        if (x0 < in0) runs.outline.push_back({y, static_cast<int>(x0), static_cast<int>(in0 - 1)});
        if (in1 < x1) runs.outline.push_back({y, static_cast<int>(in1 + 1), static_cast<int>(x1)});
        runs.fill.push_back({y, static_cast<int>(in0), static_cast<int>(in1)});
    }
    return runs;
}

}  // namespace

TShapeRuns RasterizeEllipse(int left, int top, int right, int bottom) {
    const TBox box = Normalise(left, top, right, bottom);
    // With a single pixel across, one of the semi-axes through the pixel centres is zero and the
    // ellipse has no inside at all.
    if (box.width < 2 || box.height < 2) return {};

    const std::vector<std::int64_t> insets = EllipseInsets(box.width, box.height);
    std::vector<std::pair<std::int64_t, std::int64_t>> rows(static_cast<std::size_t>(box.height));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::size_t fromEdge = std::min(i, rows.size() - 1 - i);
        const std::int64_t inset = insets[fromEdge];
        rows[i] = {box.left + inset, box.left + box.width - 1 - inset};
    }
    return Split(box.top, rows);
}

TShapeRuns RasterizeRoundRect(int left, int top, int right, int bottom, int cornerWidth, int cornerHeight) {
    const TBox box = Normalise(left, top, right, bottom);
    if (box.width <= 0 || box.height <= 0) return {};

    // The corners are the four quarters of a cornerWidth x cornerHeight ellipse pushed out to the
    // rectangle's corners, so a corner ellipse as big as the rectangle gives the plain ellipse.
    // A negative size is taken as no rounding.
    const std::int64_t cw = std::clamp<std::int64_t>(cornerWidth, 0, box.width);
    const std::int64_t ch = std::clamp<std::int64_t>(cornerHeight, 0, box.height);
    std::vector<std::int64_t> insets;
    if (cw >= 2 && ch >= 2) insets = EllipseInsets(cw, ch);

    std::vector<std::pair<std::int64_t, std::int64_t>> rows(static_cast<std::size_t>(box.height));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::size_t fromEdge = std::min(i, rows.size() - 1 - i);
        const std::int64_t inset = fromEdge < insets.size() ? insets[fromEdge] : 0;
        rows[i] = {box.left + inset, box.left + box.width - 1 - inset};
    }
    return Split(box.top, rows);
}

}  // namespace platform
