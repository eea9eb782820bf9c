#pragma once
// Drawing into a window's picture in software, with pixman: solid fills of a region and runs of
// glyphs composited over what is there. The picture is 32-bit x8r8g8b8 (wl_shm's XRGB8888),
// the layout of the X backend's TrueColor pixels, so a colour has the same pixel on both.

#include <pixman.h>

#include <cstdint>

#include "fonts/TextFont.h"
#include "graphics/Colors.h"
#include "windowing/Region.h"

namespace platform::windowing::wayland {

constexpr std::uint32_t PictureFormatPixel(TRgb colour) {
    return 0xFF000000u | (std::uint32_t{colour.r} << 16) | (std::uint32_t{colour.g} << 8) | colour.b;
}

// Fills the region with the colour (source, not blended).
void FillRegion(pixman_image_t* picture, const TRegion& region, TRgb colour);

// Composites the run with its origin at (x, baseline) in the colour, limited to the clip: the
// coverage glyphs as masks of the colour, colour glyphs (premultiplied ARGB) as they are. What
// was drawn is added to `drawn`. Glyph images are rendered once and kept (a bounded cache).
void DrawGlyphRun(pixman_image_t* picture, const TRegion& clip, int x, int baseline, const fonts::TGlyphRun& run,
                  TRgb colour, TRegion& drawn);

}  // namespace platform::windowing::wayland
