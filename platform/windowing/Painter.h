#pragma once
// Drawing onto a window: filled rectangles and runs of pixels with the core protocol, text as
// antialiased glyphs through XRender. Output goes to the server at once (buffered until the next
// Flush); a clip, when set, limits every later call.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "graphics/Colors.h"
#include "graphics/Geometry.h"
#include "graphics/Rasterizer.h"
#include "fonts/TextFont.h"
#include "windowing/WindowId.h"

namespace platform::windowing {

// The pixel value of the colour on the program's screen (a TrueColor visual's masks).
std::uint32_t PixelOf(TRgb colour);

class TPainter {
public:
    explicit TPainter(TWindowId window);
    ~TPainter();
    TPainter(const TPainter&) = delete;
    TPainter& operator=(const TPainter&) = delete;

    // Limits output to the union of the rectangles (window coordinates); nullopt: the whole
    // window. Children of the window are never drawn over.
    void SetClip(const std::optional<std::vector<TBounds>>& rects);

    void FillRect(const TBounds& rect, TRgb colour);
    void FillRects(const std::vector<TBounds>& rects, TRgb colour);
    void FillSpans(const std::vector<TSpan>& spans, TRgb colour);
    // A one-pixel dotted outline, every other pixel, as focus rectangles are drawn.
    void DottedRect(const TBounds& rect, TRgb colour);
    // The run with its origin at (x, baseline), in the colour, antialiased over what is there.
    void DrawGlyphs(int x, int baseline, const fonts::TGlyphRun& run, TRgb colour);

private:
    TWindowId window_;
    std::uint32_t gc_ = 0;  // the server's graphics context
    std::optional<std::vector<TBounds>> clip_;
    std::uint32_t foreground_ = 0xFFFFFFFF;
    bool knownForeground_ = false;
    std::uint32_t picture_ = 0;  // the window's XRender picture, made at the first text
};

}  // namespace platform::windowing
