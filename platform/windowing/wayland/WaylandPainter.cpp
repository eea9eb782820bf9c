/*
 * Draws rectangles and glyph runs for one window into the picture its whole top-level shares. Each
 * drawing call works out its target afresh, so a moved window or a new clip counts from the next
 * call, and what was drawn is reported as damage.
 */
#include "windowing/WaylandPainter.h"

#include "windowing/Drawing.h"
#include "windowing/WaylandWindow.h"

namespace platform::windowing::wayland {

struct TWaylandPainter::TTarget {
    TWaylandWindow* surface;
    pixman_image_t* image;
    TRegion allowed;  // on the surface
    int x, y;         // the window's origin on the surface
};

std::optional<TWaylandPainter::TTarget> TWaylandPainter::Target() const {
    TWaylandWindow* window = TWaylandWindow::Find(window_);
    if (window == nullptr) return std::nullopt;
    TWaylandWindow& surface = window->Surface();
    pixman_image_t* image = surface.Picture()->Image();
    if (image == nullptr) return std::nullopt;
    const auto [x, y] = surface.Tree()->Origin(window_);
    TRegion allowed = surface.Tree()->VisibleOnSurface(window_);
    // The clip is in the window's coordinates and the allowed region in the surface's, so a copy
    // is shifted: with the origin at (30, 40), a clip corner at (5, 5) becomes (35, 45). An empty
    // list allows nothing.
    if (clip_) allowed.Intersect(TRegion(*clip_).Translate(x, y));
    return TTarget{&surface, image, std::move(allowed), x, y};
}

void TWaylandPainter::FillRects(const std::vector<TBounds>& rects, TRgb colour) {
    auto target = Target();
    if (!target) return;
    TRegion area(rects);
    area.Translate(target->x, target->y).Intersect(target->allowed);
    if (area.Empty()) return;
    FillRegion(target->image, area, colour);
    target->surface->Picture()->Damage(area);
}

void TWaylandPainter::DrawGlyphs(int x, int baseline, const fonts::TGlyphRun& run, TRgb colour) {
    if (run.glyphs.empty()) return;
    auto target = Target();
    if (!target) return;
    TRegion drawn;
    DrawGlyphRun(target->image, target->allowed, target->x + x, target->y + baseline, run, colour, drawn);
    target->surface->Picture()->Damage(drawn);
}

}  // namespace platform::windowing::wayland
