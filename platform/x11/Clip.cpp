/*
 * Limits FLTK drawing on X11 to a client area minus excluded rectangles, and fills one-pixel-high
 * spans; the clip sits on FLTK's clip stack, so each PushClip needs its PopClip.
 */
#include "x11/X11.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <vector>

namespace platform::x11 {

void PushClip(int clientWidth, int clientHeight, const std::vector<TBounds>& excluded, bool withinPaint) {
    Region region = XCreateRegion();
    XRectangle client{0, 0, static_cast<unsigned short>(clientWidth), static_cast<unsigned short>(clientHeight)};
    XUnionRectWithRegion(&client, region, region);
    if (withinPaint) {
        // Null means that FLTK has no clip in force, so the full client area stays.
        if (Fl_Region painted = fl_clip_region()) XIntersectRegion(region, painted, region);
    }
    for (const TBounds& b : excluded) {
        // A width of -1 would turn into 65535 as an unsigned short and cut away far too much.
        if (b.width <= 0 || b.height <= 0) continue;
        Region hole = XCreateRegion();
        XRectangle r{static_cast<short>(b.left), static_cast<short>(b.top), static_cast<unsigned short>(b.width),
                     static_cast<unsigned short>(b.height)};
        XUnionRectWithRegion(&r, hole, hole);
        XSubtractRegion(region, hole, region);
        XDestroyRegion(hole);
    }
    // Opens a new stack level; without it the next call would replace the caller's clip.
    fl_push_no_clip();
    fl_clip_region(region);  // FLTK owns the region from here on
}

void PopClip() { fl_pop_clip(); }

void FillSpans(const std::vector<TSpan>& spans, TRgb color) {
    if (spans.empty()) return;
    std::vector<XRectangle> rectangles;
    rectangles.reserve(spans.size());
    // Both ends belong to the span: x0 = 3 and x1 = 7 give a width of 5.
    for (const TSpan& s : spans)
        rectangles.push_back({static_cast<short>(s.x0), static_cast<short>(s.y),
                              static_cast<unsigned short>(s.x1 - s.x0 + 1), 1});
    fl_color(color.r, color.g, color.b);
    XFillRectangles(fl_display, fl_window, fl_gc, rectangles.data(), static_cast<int>(rectangles.size()));
}

}  // namespace platform::x11
