/*
 * Turns window-relative drawing calls into pixels of the surface's picture. Rectangles, spans and
 * dotted outlines all end in Fill, while glyphs go their own way; both ask Target anew at each
 * call, so a window that is gone or has no image draws nothing. What was drawn is then recorded as
 * damage.
 */
#include "windowing/wayland/Painter.h"

#include "windowing/DottedOutline.h"
#include "windowing/wayland/Drawing.h"
#include "windowing/wayland/Window.h"

namespace platform::windowing::wayland {

struct TWaylandPainter::TTarget {
    TWaylandWindow* surface;
    pixman_image_t* image;
    TRegion allowed;  // on the surface
    int x, y;         // the window's origin on the surface
};

TWaylandPainter::TWaylandPainter(TWindowId window) : window_(window) {}

std::optional<TWaylandPainter::TTarget> TWaylandPainter::Target() const {
    TWaylandWindow* window = TWaylandWindow::Find(window_);
    if (window == nullptr) return std::nullopt;
    TWaylandWindow& surface = window->Surface();
    pixman_image_t* image = surface.Picture()->Image();
    if (image == nullptr) return std::nullopt;
    const auto [x, y] = surface.Tree()->Origin(window_);
    TRegion allowed = surface.Tree()->VisibleOnSurface(window_);
    // The clip is in window coordinates, so it is moved by the origin first. A clip set to no
    // rectangles lets nothing through; an unset one leaves the visible area as the limit.
    if (clip_) allowed.Intersect(TRegion(*clip_).Translate(x, y));
    return TTarget{&surface, image, std::move(allowed), x, y};
}

void TWaylandPainter::Fill(TRegion area, TRgb colour) {
    auto target = Target();
    if (!target) return;
    area.Translate(target->x, target->y).Intersect(target->allowed);
    if (area.Empty()) return;
    FillRegion(target->image, area, colour);
    target->surface->Picture()->Damage(area);
}

void TWaylandPainter::FillRects(const std::vector<TBounds>& rects, TRgb colour) { Fill(TRegion(rects), colour); }

void TWaylandPainter::FillSpans(const std::vector<TSpan>& spans, TRgb colour) {
    std::vector<TBounds> rects;
    rects.reserve(spans.size());
    // x1 is the last pixel, not one past it: x0 = 3, x1 = 5 gives a width of 3.
    for (const TSpan& s : spans) rects.push_back({s.x0, s.y, s.x1 - s.x0 + 1, 1});
    Fill(TRegion(rects), colour);
}


void TWaylandPainter::DottedRect(const TBounds& rect, TRgb colour) { FillRects(DottedOutline(rect), colour); }

void TWaylandPainter::DrawGlyphs(int x, int baseline, const fonts::TGlyphRun& run, TRgb colour) {
    if (run.glyphs.empty()) return;
    auto target = Target();
    if (!target) return;
    TRegion drawn;
    // Clipping happens inside the call, which gets `allowed` and reports what to damage in
    // `drawn`.
    DrawGlyphRun(target->image, target->allowed, target->x + x, target->y + baseline, run, colour, drawn);
    target->surface->Picture()->Damage(drawn);
}

}  // namespace platform::windowing::wayland
