#pragma once
// Drawing onto a window: filled rectangles, runs of pixels, dotted outlines and antialiased text.
// Output reaches the window system at once (buffered until the next Flush), so that each step of
// a paint shows while the program sleeps; a clip, when set, limits every later call. Each backend
// draws its own way (on X: the core protocol, text through XRender).

#include <memory>
#include <optional>
#include <vector>

#include "graphics/Colors.h"
#include "graphics/Geometry.h"
#include "graphics/Rasterizer.h"
#include "fonts/TextFont.h"

namespace platform::windowing {

class TNativeWindow;

class TPainter {
public:
    // A painter of the current backend for the window, which must outlive it.
    static std::unique_ptr<TPainter> Create(TNativeWindow& window);
    virtual ~TPainter() = default;
    TPainter(const TPainter&) = delete;
    TPainter& operator=(const TPainter&) = delete;

    // Limits output to the union of the rectangles (window coordinates); nullopt: the whole
    // window. Children of the window are never drawn over.
    virtual void SetClip(const std::optional<std::vector<TBounds>>& rects) = 0;

    virtual void FillRects(const std::vector<TBounds>& rects, TRgb colour) = 0;
    // These three through FillRects.
    void FillRect(const TBounds& rect, TRgb colour);
    void FillSpans(const std::vector<TSpan>& spans, TRgb colour);
    // A one-pixel dotted outline, every other pixel, as focus rectangles are drawn.
    void DottedRect(const TBounds& rect, TRgb colour);
    // The run with its origin at (x, baseline), in the colour, antialiased over what is there.
    virtual void DrawGlyphs(int x, int baseline, const fonts::TGlyphRun& run, TRgb colour) = 0;

protected:
    TPainter() = default;
};

}  // namespace platform::windowing
