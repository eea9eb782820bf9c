#pragma once
// Drawing onto a window on Wayland: into its top-level's picture, limited to the window's own
// visible area (never over its mapped children) and to the clip; what is drawn is damage that
// the next flush commits.

#include <optional>
#include <vector>

#include "fonts/TextFont.h"
#include "graphics/Colors.h"
#include "graphics/Geometry.h"
#include "windowing/Painter.h"
#include "windowing/Region.h"
#include "windowing/WindowId.h"

namespace platform::windowing::wayland {

class TWaylandPainter final : public TPainter {
public:
    explicit TWaylandPainter(TWindowId window) : window_(window) {}

    void SetClip(const std::optional<std::vector<TBounds>>& rects) override { clip_ = rects; }
    void FillRects(const std::vector<TBounds>& rects, TRgb colour) override;
    void DrawGlyphs(int x, int baseline, const fonts::TGlyphRun& run, TRgb colour) override;

private:
    // Where drawing may go now, on the surface; the origin of the window on it.
    struct TTarget;
    std::optional<TTarget> Target() const;

    TWindowId window_;
    std::optional<std::vector<TBounds>> clip_;
};

}  // namespace platform::windowing::wayland
