/*
 * Scales shape coordinates to surface pixels, rasterises them into runs and fills the clipped runs
 * in the brush and pen colours. Each shape reads the surface's scale afresh, because Scaled works
 * from the stored value. EndDraw is called only after a BeginDraw that succeeded.
 */
#include "graphics/Canvas.h"

#include <algorithm>

namespace platform {

std::vector<TSpan> ClipSpans(const std::vector<TSpan>& spans, int width, int height) {
    std::vector<TSpan> clipped;
    clipped.reserve(spans.size());
    for (const TSpan& s : spans) {
        if (s.y < 0 || s.y >= height) continue;
        const int x0 = std::max(s.x0, 0);
        // Runs include x1, so the last column kept is width - 1.
        const int x1 = std::min(s.x1, width - 1);
        if (x0 <= x1) clipped.push_back({s.y, x0, x1});
    }
    return clipped;
}

TCanvas::TCanvas(TCanvasSurface& surface)
    : Brush(&brush_), Pen(&pen_), Font(&font_), surface_(surface) {}

int TCanvas::Scaled(int coordinate) const {
    if (scale120_ == 120) return coordinate;
    const long long scaled = static_cast<long long>(coordinate) * scale120_ + 60;
    // Division truncates toward zero, so negatives are floored by hand: at scale 180, 1 gives 240
    // / 120 = 2 and -1 gives -(239 / 120) = -1.
    return static_cast<int>(scaled >= 0 ? scaled / 120 : -((-scaled + 119) / 120));
}

void TCanvas::RoundRect(int X1, int Y1, int X2, int Y2, int X3, int Y3) {
    scale120_ = surface_.Scale120();
    Draw(RasterizeRoundRect(Scaled(X1), Scaled(Y1), Scaled(X2), Scaled(Y2), Scaled(X3), Scaled(Y3)));
}

void TCanvas::Ellipse(int X1, int Y1, int X2, int Y2) {
    scale120_ = surface_.Scale120();
    Draw(RasterizeEllipse(Scaled(X1), Scaled(Y1), Scaled(X2), Scaled(Y2)));
}

void TCanvas::Draw(const TShapeRuns& runs) {
    int width = 0;
    int height = 0;
    if (!surface_.BeginDraw(width, height)) return;
    if (brush_.Style != bsClear) surface_.FillSpans(ClipSpans(runs.fill, width, height), ColorToRGB(brush_.Color));
    if (pen_.Style != psClear) surface_.FillSpans(ClipSpans(runs.outline, width, height), ColorToRGB(pen_.Color));
    surface_.EndDraw();
}

}  // namespace platform
