// The software painter's pixels: a colour's pixel is the one the X backend gives it on a TrueColor
// screen of depth 24 (red 0xFF0000, green 0xFF00, blue 0xFF), fills stay in their region, text
// stays in its clip and says what it drew.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "fonts/TextFont.h"
#include "graphics/Colors.h"
#include "graphics/Font.h"
#include "windowing/Drawing.h"

namespace {

using platform::TBounds;
using platform::TRgb;
using platform::windowing::wayland::DrawGlyphRun;
using platform::windowing::wayland::FillRegion;
using platform::windowing::wayland::PictureFormatPixel;
using platform::windowing::wayland::TRegion;

// A picture as the surface's buffers are: x8r8g8b8, of its own memory.
class Picture {
public:
    // The fill value reads back through At as 0x345678, the mark of a pixel nothing has drawn on,
    // which the tests below compare with.
    Picture(int width, int height) : width_(width), pixels_(static_cast<std::size_t>(width * height), 0x12345678) {
        // pixman draws straight into pixels_ and does not own it, so the vector must keep its size
        // while the image lives. The stride is in bytes, four a pixel.
        image_ = pixman_image_create_bits(PIXMAN_x8r8g8b8, width, height, pixels_.data(), width * 4);
    }
    // The destructor's body runs before the members go, so the image is released while its pixels
    // still exist.
    ~Picture() { pixman_image_unref(image_); }
    pixman_image_t* Image() const { return image_; }
    // The mask drops the top byte, which x8r8g8b8 leaves without meaning. Nothing checks x and y,
    // so callers keep them inside the picture.
    std::uint32_t At(int x, int y) const { return pixels_[static_cast<std::size_t>(y * width_ + x)] & 0xFFFFFF; }

private:
    int width_;
    std::vector<std::uint32_t> pixels_;
    pixman_image_t* image_;
};

TEST(WaylandDrawing, ColoursHaveTheXBackendsPixels) {
    struct Case {
        const char* name;
        TRgb colour;
        std::uint32_t pixel;  // as the X backend's PixelOf gives it under Xvfb's TrueColor visual
    };
    const Case cases[] = {
        {"red", {255, 0, 0}, 0xFF0000},       {"lime", {0, 255, 0}, 0x00FF00},   {"blue", {0, 0, 255}, 0x0000FF},
        {"yellow", {255, 255, 0}, 0xFFFF00},  {"white", {255, 255, 255}, 0xFFFFFF},
        {"the form's grey", {160, 160, 164}, 0xA0A0A4}, {"black", {0, 0, 0}, 0x000000},
    };
    Picture picture(4, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PictureFormatPixel(c.colour) & 0xFFFFFF, c.pixel);
        // The bounds are left, top, width and height: this square covers x and y from 1 to 2, and
        // the two reads below are its opposite corners. The picture is shared by the cases, so
        // each fill must replace the colour before it.
        FillRegion(picture.Image(), TRegion(TBounds{1, 1, 2, 2}), c.colour);
        EXPECT_EQ(picture.At(1, 1), c.pixel) << "what pixman wrote";
        EXPECT_EQ(picture.At(2, 2), c.pixel);
    }
}

TEST(WaylandDrawing, AFillTouchesItsRegionAlone) {
    Picture picture(20, 10);
    TRegion region(TBounds{2, 1, 5, 3});
    // The hole at (3, 2) lies inside the first rectangle, which spans x 2 to 6 and y 1 to 3, so
    // the fill has to handle a region that is not a plain set of whole rectangles.
    region.Add(TBounds{10, 5, 1, 1}).Subtract(TBounds{3, 2, 1, 1});
    FillRegion(picture.Image(), region, {255, 0, 0});
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            EXPECT_EQ(picture.At(x, y), region.Contains(x, y) ? 0xFF0000u : 0x345678u) << x << "," << y;
}

TEST(WaylandDrawing, TextStaysInItsClipAndSaysWhatItDrew) {
    const auto font = platform::fonts::OpenCached(platform::TFont{});
    const platform::fonts::TGlyphRun run = font->Shape("Press Here");
    ASSERT_FALSE(run.glyphs.empty());
    const int baseline = font->Ascent() + 2;
    // Counts the pixels that differ from the untouched background, in columns fromX up to but not
    // including toX. The 24 rows are the height of both pictures.
    const auto inked = [&](const Picture& p, int fromX, int toX) {
        int count = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = fromX; x < toX; ++x) count += p.At(x, y) != 0x345678u;
        return count;
    };
    Picture whole(120, 24);
    TRegion drawnWhole;
    DrawGlyphRun(whole.Image(), TRegion(TBounds{0, 0, 120, 24}), 2, baseline, run, {0, 0, 0}, drawnWhole);
    EXPECT_GT(inked(whole, 0, 120), 50) << "the text left ink";
    // Ink on both sides of x = 30 proves that the clip used below cuts through the text; without
    // it, finding nothing beyond the clip would prove little.
    EXPECT_GT(inked(whole, 0, 30), 0);
    EXPECT_GT(inked(whole, 30, 120), 0);
    EXPECT_FALSE(drawnWhole.Empty());
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 120; ++x)
            if (whole.At(x, y) != 0x345678u) {
                // This holds one way only: the reported region may be larger than the ink, but
                // must not miss any of it.
                EXPECT_TRUE(drawnWhole.Contains(x, y)) << "ink outside the damage at " << x << "," << y;
            }

    Picture clipped(120, 24);
    TRegion drawn;
    DrawGlyphRun(clipped.Image(), TRegion(TBounds{0, 0, 30, 24}), 2, baseline, run, {0, 0, 0}, drawn);
    EXPECT_EQ(inked(clipped, 30, 120), 0) << "ink beyond the clip";
    EXPECT_EQ(inked(clipped, 0, 30), inked(whole, 0, 30)) << "the clip cut nothing inside it";
    // Left plus width is the first column past the region, so 30 is still within the clip.
    EXPECT_LE(drawn.Extents().left + drawn.Extents().width, 30);
}

}  // namespace
