/*
 * Paints solid regions and text into a pixman image in memory. A fill passes the region's boxes to
 * pixman in one call, while a run of glyphs is composited one glyph at a time through a clip set
 * on the picture for the length of the run. Each glyph's rendered image is looked up in a
 * process-wide cache and converted to pixman's layout on first use. The cache has no lock, so
 * calls that draw text must not overlap.
 */
#include "windowing/Drawing.h"

#include <cstring>
#include <map>
#include <memory>
#include <utility>

namespace platform::windowing::wayland {

namespace {

struct TImageDeleter {
    void operator()(pixman_image_t* image) const {
        if (image != nullptr) pixman_image_unref(image);
    }
};
using TImage = std::unique_ptr<pixman_image_t, TImageDeleter>;

pixman_color_t ColourOf(TRgb colour) {
    // Multiplying by 257 spreads 8 bits over pixman's 16 exactly: 255 becomes 65535 and 128 (0x80)
    // becomes 0x8080. Alpha is full.
    return {static_cast<std::uint16_t>(colour.r * 257), static_cast<std::uint16_t>(colour.g * 257),
            static_cast<std::uint16_t>(colour.b * 257), 0xFFFF};
}

// A glyph's image as pixman takes it: a8 coverage (rows padded to 4 bytes) or a8r8g8b8
// premultiplied colour; empty for a glyph without pixels.
struct TGlyphPicture {
    TImage image;
    // pixman keeps a pointer to this memory rather than a copy, so it must not be resized once the
    // image exists. Moving the struct into the cache is fine, as a moved vector keeps its buffer.
    std::vector<std::uint32_t> pixels;  // the image's memory
    int width = 0, height = 0, left = 0, top = 0;
    bool colour = false;
};

// Leaves `image` null where the size is not positive or the coverage is shorter than the size
// demands, which the drawing loop takes as nothing to draw.
TGlyphPicture PictureOf(const fonts::TGlyphImage& image) {
    TGlyphPicture picture;
    picture.width = image.width;
    picture.height = image.height;
    picture.left = image.left;
    picture.top = image.top;
    picture.colour = image.colour;
    if (image.width <= 0 || image.height <= 0) return picture;
    const auto w = static_cast<std::size_t>(image.width), h = static_cast<std::size_t>(image.height);
    if (image.colour) {
        if (image.coverage.size() < w * h * 4) return picture;
        picture.pixels.resize(w * h);
        std::memcpy(picture.pixels.data(), image.coverage.data(), w * h * 4);
        picture.image.reset(pixman_image_create_bits(PIXMAN_a8r8g8b8, image.width, image.height, picture.pixels.data(),
                                                     image.width * 4));
    } else {
        if (image.coverage.size() < w * h) return picture;
        // Rounded up to whole words: a width of 5 gives 2 words, so 8 bytes a row, the last 3
        // staying zero. The source rows are packed, hence the copy row by row.
        const std::size_t stride = (w + 3) / 4;  // in 32-bit words
        picture.pixels.assign(stride * h, 0);
        auto* rows = reinterpret_cast<std::uint8_t*>(picture.pixels.data());
        for (std::size_t y = 0; y < h; ++y) std::memcpy(rows + y * stride * 4, image.coverage.data() + y * w, w);
        picture.image.reset(pixman_image_create_bits(PIXMAN_a8, image.width, image.height, picture.pixels.data(),
                                                     static_cast<int>(stride * 4)));
    }
    return picture;
}

// Bounded as the X backend's glyph sets are: a text of many characters would otherwise keep every
// glyph it ever showed.
constexpr std::size_t kCachedGlyphs = 4096;

std::map<std::pair<std::uint64_t, std::uint32_t>, TGlyphPicture>& GlyphPictures() {
    // Allocated and never freed, so no destructor runs on it at exit.
    static auto* const pictures = new std::map<std::pair<std::uint64_t, std::uint32_t>, TGlyphPicture>;
    return *pictures;
}

// The reference holds only until the next call, which may empty the cache.
const TGlyphPicture& GlyphPicture(const fonts::TGlyph& glyph) {
    auto& cache = GlyphPictures();
    const std::pair key{fonts::TTextFont::FaceId(glyph.face), glyph.index};
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    // Everything goes at once when full; glyphs still in use are rendered again when next drawn.
    if (cache.size() >= kCachedGlyphs) cache.clear();
    return cache.emplace(key, PictureOf(fonts::TTextFont::Render(glyph))).first->second;
}

}  // namespace

void FillRegion(pixman_image_t* picture, const TRegion& region, TRgb colour) {
    if (region.Empty()) return;
    int count = 0;
    const pixman_box32_t* boxes = pixman_region32_rectangles(const_cast<pixman_region32_t*>(region.Raw()), &count);
    const pixman_color_t value = ColourOf(colour);
    pixman_image_fill_boxes(PIXMAN_OP_SRC, picture, &value, count, boxes);
}

void DrawGlyphRun(pixman_image_t* picture, const TRegion& clip, int x, int baseline, const fonts::TGlyphRun& run,
                  TRgb colour, TRegion& drawn) {
    if (run.glyphs.empty() || clip.Empty()) return;
    const pixman_color_t value = ColourOf(colour);
    const TImage source(pixman_image_create_solid_fill(&value));
    pixman_image_set_clip_region32(picture, const_cast<pixman_region32_t*>(clip.Raw()));
    for (const fonts::TGlyph& glyph : run.glyphs) {
        if (glyph.face == nullptr) continue;
        const TGlyphPicture& g = GlyphPicture(glyph);
        if (!g.image) continue;
        // Bearings turn the pen position into the image's top left corner; `top` counts upwards,
        // so it is subtracted: baseline 20 with top 9 gives row 11. The bounds check below keeps
        // the narrowing to int exact.
        const long gx = static_cast<long>(x) + glyph.x + g.left;
        const long gy = static_cast<long>(baseline) + glyph.y - g.top;
        if (gx < -(1L << 30) || gx > (1L << 30) || gy < -(1L << 30) || gy > (1L << 30)) continue;
        const TBounds at{static_cast<int>(gx), static_cast<int>(gy), g.width, g.height};
        // What is reported as drawn is the glyph's whole box within the clip, including pixels its
        // coverage leaves untouched.
        TRegion area(at);
        area.Intersect(clip);
        if (area.Empty()) continue;
        if (g.colour)
            pixman_image_composite32(PIXMAN_OP_OVER, g.image.get(), nullptr, picture, 0, 0, 0, 0, at.left, at.top, g.width,
                                     g.height);
        else
            pixman_image_composite32(PIXMAN_OP_OVER, source.get(), g.image.get(), picture, 0, 0, 0, 0, at.left, at.top,
                                     g.width, g.height);
        drawn.Add(area);
    }
    // The clip stays with the picture until reset, and would otherwise limit later drawing too.
    pixman_image_set_clip_region32(picture, nullptr);
}

}  // namespace platform::windowing::wayland
