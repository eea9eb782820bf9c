#pragma once
// Drawing onto a window on Wayland: into its top-level's picture, limited to the window's own
// visible area (never over its mapped children) and to the clip; what is drawn is damage that
// the next flush commits.

#include <optional>
#include <vector>

#include "fonts/TextFont.h"
#include "graphics/Colors.h"
#include "graphics/Geometry.h"
#include "graphics/Rasterizer.h"
#include "windowing/WindowId.h"
#include "windowing/wayland/Region.h"

namespace platform::windowing::wayland {

class TWaylandPainter {
public:
    explicit TWaylandPainter(TWindowId window);

    void SetClip(const std::optional<std::vector<TBounds>>& rects) { clip_ = rects; }
    void FillRect(const TBounds& rect, TRgb colour) { FillRects({rect}, colour); }
    void FillRects(const std::vector<TBounds>& rects, TRgb colour);
    void FillSpans(const std::vector<TSpan>& spans, TRgb colour);
    void DottedRect(const TBounds& rect, TRgb colour);
    void DrawGlyphs(int x, int baseline, const fonts::TGlyphRun& run, TRgb colour);

private:
    // Where drawing may go now, on the surface; the origin of the window on it.
    struct TTarget;
    std::optional<TTarget> Target() const;
    void Fill(TRegion area, TRgb colour);

    TWindowId window_;
    std::optional<std::vector<TBounds>> clip_;
};

}  // namespace platform::windowing::wayland
