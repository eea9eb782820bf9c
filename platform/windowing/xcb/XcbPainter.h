#pragma once
// The painter on X: filled rectangles with the core protocol, text as antialiased glyphs through
// XRender (Glyphs.cpp).

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "windowing/Painter.h"
#include "windowing/WindowId.h"

namespace platform::windowing {

// The pixel value of the colour on the program's screen (a TrueColor visual's masks).
std::uint32_t PixelOf(TRgb colour);

class TXcbPainter final : public TPainter {
public:
    explicit TXcbPainter(TWindowId window);
    ~TXcbPainter() override;

    void SetClip(const std::optional<std::vector<TBounds>>& rects) override;
    void FillRects(const std::vector<TBounds>& rects, TRgb colour) override;
    void DrawGlyphs(int x, int baseline, const fonts::TGlyphRun& run, TRgb colour) override;

private:
    TWindowId window_;
    std::uint32_t gc_ = 0;  // the server's graphics context
    std::optional<std::vector<TBounds>> clip_;
    std::uint32_t foreground_ = 0xFFFFFFFF;
    bool knownForeground_ = false;
    std::uint32_t picture_ = 0;  // the window's XRender picture, made at the first text
};

}  // namespace platform::windowing
