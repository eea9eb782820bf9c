// Text through XRender: each face has a glyph set of 8-bit coverage on the server, each glyph goes
// up once, and a run is composited from the glyph set with a solid source of its colour. A colour
// glyph (emoji) is an ARGB32 picture of its own, composited over the text as it is: a glyph set of
// ARGB32 would serve as a component-alpha mask of the source, which blends its colours with what
// is under them.

#include <xcb/render.h>
#include <xcb/xcb_renderutil.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_map>
#include <utility>
#include <unordered_set>
#include <vector>

#include "base/SysUtils.h"
#include "windowing/Display.h"
#include "windowing/Hooks.h"
#include "windowing/XcbPainter.h"

namespace platform::windowing {

namespace {
struct TRenderInfo {
    xcb_render_pictformat_t a8 = 0;
    xcb_render_pictformat_t argb32 = 0;
    xcb_render_pictformat_t window = 0;  // of the root visual, which the program's windows use
    bool solidFill = false;              // RENDER 0.10
};

// What the server offers for text, asked once; nullptr where text cannot be drawn, which is said
// once on standard error.
const TRenderInfo* RenderInfo() {
    static bool asked = false;
    static TRenderInfo info;
    static bool usable = false;
    if (asked) return usable ? &info : nullptr;
    asked = true;
    const char* why = "the X server has no RENDER extension";
    const xcb_query_extension_reply_t* extension = Extension(TExtension::Render);
    if (extension != nullptr && extension->present) {
        xcb_connection_t* c = Connection();
        const xcb_render_query_pict_formats_reply_t* formats = xcb_render_util_query_formats(c);
        const xcb_render_query_version_reply_t* version = xcb_render_util_query_version(c);
        if (formats != nullptr) {
            const xcb_render_pictforminfo_t* a8 = xcb_render_util_find_standard_format(formats, XCB_PICT_STANDARD_A_8);
            const xcb_render_pictforminfo_t* argb32 =
                xcb_render_util_find_standard_format(formats, XCB_PICT_STANDARD_ARGB_32);
            const xcb_render_pictvisual_t* visual = xcb_render_util_find_visual_format(formats, RootVisual());
            if (a8 != nullptr && argb32 != nullptr && visual != nullptr && visual->format != 0) {
                info.a8 = a8->id;
                info.argb32 = argb32->id;
                info.window = visual->format;
                info.solidFill =
                    version != nullptr && (version->major_version > 0 || version->minor_version >= 10);
                usable = true;
            } else {
                why = "the X server's RENDER extension lacks the picture formats for text";
            }
        }
    }
    if (!usable) std::fprintf(stderr, "%s: %s; text is not drawn\n", ModuleFileName().c_str(), why);
    return usable ? &info : nullptr;
}

struct TFaceGlyphs {
    xcb_render_glyphset_t set = 0;
    std::unordered_set<std::uint32_t> uploaded;
};

// A glyph element of CompositeGlyphs: this many ids follow, placed from the position moved by
// (dx, dy).
struct TGlyphElement {
    std::uint8_t count;
    std::uint8_t pad[3];
    std::int16_t dx, dy;
};
static_assert(sizeof(TGlyphElement) == 8);

std::size_t Pad4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

// Bytes a request may take: the server's maximum (BIG-REQUESTS included), but never so much that
// one request holds the connection up for long.
std::size_t RequestBytes() {
    const std::size_t server = static_cast<std::size_t>(xcb_get_maximum_request_length(Connection())) * 4;
    return std::min<std::size_t>(server, std::size_t{1} << 20);
}

class TUpload {
public:
    explicit TUpload(xcb_render_glyphset_t set) : set_(set), limit_(RequestBytes()) {}
    ~TUpload() { Send(); }

    void Add(std::uint32_t id, const fonts::TGlyphImage& image) {
        const std::size_t stride = Pad4(static_cast<std::size_t>(image.width));
        std::size_t bytes = stride * static_cast<std::size_t>(image.height);
        xcb_render_glyphinfo_t info{static_cast<std::uint16_t>(image.width), static_cast<std::uint16_t>(image.height),
                                    static_cast<std::int16_t>(-image.left), static_cast<std::int16_t>(image.top), 0, 0};
        constexpr std::size_t kHeader = 12, kPerGlyph = 4 + sizeof(xcb_render_glyphinfo_t);
        if (kHeader + kPerGlyph + bytes > limit_) {
            // Too large for any request: an empty glyph in its place.
            info = {};
            bytes = 0;
        }
        if (kHeader + (ids_.size() + 1) * kPerGlyph + data_.size() + bytes > limit_) Send();
        ids_.push_back(id);
        infos_.push_back(info);
        if (bytes == 0) return;
        const std::size_t at = data_.size();
        data_.resize(at + bytes, 0);
        for (int y = 0; y < image.height; ++y)
            std::memcpy(data_.data() + at + static_cast<std::size_t>(y) * stride,
                        image.coverage.data() + static_cast<std::size_t>(y) * image.width, image.width);
    }

private:
    void Send() {
        if (ids_.empty()) return;
        xcb_render_add_glyphs(Connection(), set_, static_cast<std::uint32_t>(ids_.size()), ids_.data(), infos_.data(),
                              static_cast<std::uint32_t>(data_.size()), data_.data());
        ids_.clear();
        infos_.clear();
        data_.clear();
    }

    xcb_render_glyphset_t set_;
    std::size_t limit_;
    std::vector<std::uint32_t> ids_;
    std::vector<xcb_render_glyphinfo_t> infos_;
    std::vector<std::uint8_t> data_;
};

// A colour glyph on the server: its picture (0 where the face rendered the glyph as coverage, which
// then goes to the face's glyph set) and where it sits from the pen.
struct TColourGlyph {
    xcb_render_picture_t picture = 0;
    int width = 0, height = 0, left = 0, top = 0;
};

std::map<std::pair<std::uint64_t, std::uint32_t>, TColourGlyph>& ColourGlyphs() {
    static std::map<std::pair<std::uint64_t, std::uint32_t>, TColourGlyph> glyphs;
    return glyphs;
}

// The premultiplied BGRA rows as an ARGB32 picture (pixmap of depth 32).
xcb_render_picture_t UploadColour(const fonts::TGlyphImage& image, const TRenderInfo& info) {
    xcb_connection_t* c = Connection();
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, 32, pixmap, Root(), static_cast<std::uint16_t>(image.width),
                      static_cast<std::uint16_t>(image.height));
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pixmap, 0, nullptr);
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * 4;
    std::vector<std::uint8_t> rows(image.coverage);
    if (xcb_get_setup(c)->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        for (std::size_t i = 0; i + 3 < rows.size(); i += 4) {
            std::swap(rows[i], rows[i + 3]);
            std::swap(rows[i + 1], rows[i + 2]);
        }
    const std::size_t rowsPerRequest = std::max<std::size_t>(1, (RequestBytes() - 64) / rowBytes);
    for (std::size_t y = 0; y < static_cast<std::size_t>(image.height); y += rowsPerRequest) {
        const std::size_t count = std::min(rowsPerRequest, static_cast<std::size_t>(image.height) - y);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, static_cast<std::uint16_t>(image.width),
                      static_cast<std::uint16_t>(count), 0, static_cast<std::int16_t>(y), 0, 32,
                      static_cast<std::uint32_t>(count * rowBytes), rows.data() + y * rowBytes);
    }
    xcb_free_gc(c, gc);
    const xcb_render_picture_t picture = xcb_generate_id(c);
    xcb_render_create_picture(c, picture, pixmap, info.argb32, 0, nullptr);
    xcb_free_pixmap(c, pixmap);
    return picture;
}

std::unordered_map<std::uint64_t, TFaceGlyphs>& Faces() {
    static std::unordered_map<std::uint64_t, TFaceGlyphs> faces;
    return faces;
}

TFaceGlyphs& GlyphsOf(const fonts::TFace* face, const TRenderInfo& info) {
    TFaceGlyphs& glyphs = Faces()[fonts::TTextFont::FaceId(face)];
    if (glyphs.set == 0) {
        glyphs.set = xcb_generate_id(Connection());
        xcb_render_create_glyph_set(Connection(), glyphs.set, info.a8);
    }
    return glyphs;
}

// A source that is the colour everywhere.
xcb_render_picture_t SolidSource(TRgb colour, const TRenderInfo& info) {
    xcb_connection_t* c = Connection();
    const xcb_render_color_t value{static_cast<std::uint16_t>(colour.r * 257), static_cast<std::uint16_t>(colour.g * 257),
                                   static_cast<std::uint16_t>(colour.b * 257), 0xFFFF};
    const xcb_render_picture_t source = xcb_generate_id(c);
    if (info.solidFill) {
        xcb_render_create_solid_fill(c, source, value);
        return source;
    }
    // Servers before RENDER 0.10: one pixel, repeated.
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, 32, pixmap, Root(), 1, 1);
    const std::uint32_t repeat[] = {XCB_RENDER_REPEAT_NORMAL};
    xcb_render_create_picture(c, source, pixmap, info.argb32, XCB_RENDER_CP_REPEAT, repeat);
    const xcb_rectangle_t pixel{0, 0, 1, 1};
    xcb_render_fill_rectangles(c, XCB_RENDER_PICT_OP_SRC, source, value, 1, &pixel);
    xcb_free_pixmap(c, pixmap);
    return source;
}

// A glyph's id in its face's glyph set: its index and the quarter pixel it is drawn at.
std::uint32_t GlyphId(const fonts::TGlyph& glyph) {
    return glyph.index * fonts::kGlyphPhases + glyph.phase % fonts::kGlyphPhases;
}

// Composites the glyphs [from, to) of one face, each placed by an element of its own (the glyphs
// carry no advance, the run's positions are the shaper's).
void Composite(xcb_render_picture_t source, xcb_render_picture_t destination, const TRenderInfo& info,
               xcb_render_glyphset_t set, int x, int baseline, const std::vector<fonts::TGlyph>& glyphs,
               std::size_t from, std::size_t to) {
    std::uint32_t largest = 0;
    for (std::size_t i = from; i < to; ++i) largest = std::max(largest, GlyphId(glyphs[i]));
    const std::size_t idBytes = largest < 0x100 ? 1 : largest < 0x10000 ? 2 : 4;
    const std::size_t element = Pad4(sizeof(TGlyphElement) + idBytes);
    const std::size_t limit = RequestBytes() - 28;
    std::vector<std::uint8_t> commands;
    const auto send = [&] {
        if (commands.empty()) return;
        const auto length = static_cast<std::uint32_t>(commands.size());
        switch (idBytes) {
            case 1:
                xcb_render_composite_glyphs_8(Connection(), XCB_RENDER_PICT_OP_OVER, source, destination, info.a8, set, 0, 0,
                                              length, commands.data());
                break;
            case 2:
                xcb_render_composite_glyphs_16(Connection(), XCB_RENDER_PICT_OP_OVER, source, destination, info.a8, set, 0,
                                               0, length, commands.data());
                break;
            default:
                xcb_render_composite_glyphs_32(Connection(), XCB_RENDER_PICT_OP_OVER, source, destination, info.a8, set, 0,
                                               0, length, commands.data());
        }
        commands.clear();
    };
    int penX = 0, penY = 0;  // where the last element left the position; each request starts at 0
    for (std::size_t i = from; i < to; ++i) {
        const long gx = static_cast<long>(x) + glyphs[i].x;
        const long gy = static_cast<long>(baseline) + glyphs[i].y;
        if (gx < -32768 || gx > 32767 || gy < -32768 || gy > 32767) continue;
        if (commands.size() + element > limit) send();
        if (commands.empty()) penX = penY = 0;
        TGlyphElement header{};
        header.count = 1;
        header.dx = static_cast<std::int16_t>(gx - penX);
        header.dy = static_cast<std::int16_t>(gy - penY);
        penX = static_cast<int>(gx);
        penY = static_cast<int>(gy);
        const std::size_t at = commands.size();
        commands.resize(at + element, 0);
        std::memcpy(commands.data() + at, &header, sizeof header);
        const std::uint32_t id = GlyphId(glyphs[i]);
        if (idBytes == 1) {
            const auto v = static_cast<std::uint8_t>(id);
            std::memcpy(commands.data() + at + sizeof header, &v, 1);
        } else if (idBytes == 2) {
            const auto v = static_cast<std::uint16_t>(id);
            std::memcpy(commands.data() + at + sizeof header, &v, 2);
        } else {
            std::memcpy(commands.data() + at + sizeof header, &id, 4);
        }
    }
    send();
}

// A run of a face with colour glyphs: those in colour are composited as pictures; any the face
// gave as coverage go through its glyph set in the run's colour, as other text does.
void DrawColourRun(xcb_render_picture_t source, xcb_render_picture_t destination, const TRenderInfo& info,
                   TFaceGlyphs& set, int x, int baseline, const std::vector<fonts::TGlyph>& glyphs, std::size_t from,
                   std::size_t to) {
    // Bounded, as the glyph sets are: an emoji picture at a large size is big on the server.
    constexpr std::size_t kColourGlyphs = 512;
    auto& cache = ColourGlyphs();
    const std::uint64_t face = fonts::TTextFont::FaceId(glyphs[from].face);
    if (cache.size() + (to - from) > kColourGlyphs) {
        for (const auto& [key, glyph] : cache)
            if (glyph.picture != 0) xcb_render_free_picture(Connection(), glyph.picture);
        cache.clear();
    }
    std::vector<fonts::TGlyph> coverageGlyphs;
    {
        TUpload upload(set.set);
        for (std::size_t i = from; i < to; ++i) {
            auto [it, added] = cache.try_emplace({face, glyphs[i].index});
            fonts::TGlyphImage image;
            if (added) {
                image = fonts::TTextFont::Render(glyphs[i]);
                if (image.colour) it->second = {UploadColour(image, info), image.width, image.height, image.left, image.top};
            }
            const TColourGlyph& glyph = it->second;
            if (glyph.picture == 0) {
                // The glyph set may have started afresh since the glyph went up.
                if (set.uploaded.insert(GlyphId(glyphs[i])).second)
                    upload.Add(GlyphId(glyphs[i]), added ? image : fonts::TTextFont::Render(glyphs[i]));
                coverageGlyphs.push_back(glyphs[i]);
                continue;
            }
            const long gx = static_cast<long>(x) + glyphs[i].x + glyph.left;
            const long gy = static_cast<long>(baseline) + glyphs[i].y - glyph.top;
            if (gx < -32768 || gx > 32767 || gy < -32768 || gy > 32767) continue;
            xcb_render_composite(Connection(), XCB_RENDER_PICT_OP_OVER, glyph.picture, XCB_NONE, destination, 0, 0, 0, 0,
                                 static_cast<std::int16_t>(gx), static_cast<std::int16_t>(gy),
                                 static_cast<std::uint16_t>(glyph.width), static_cast<std::uint16_t>(glyph.height));
        }
    }
    if (!coverageGlyphs.empty())
        Composite(source, destination, info, set.set, x, baseline, coverageGlyphs, 0, coverageGlyphs.size());
}
}  // namespace

TGlyphCache& TGlyphCache::Instance() {
    static TGlyphCache cache;
    return cache;
}

void TGlyphCache::Draw(xcb_render_picture_t destination, int x, int baseline, const fonts::TGlyphRun& run, TRgb colour) {
    if (run.glyphs.empty() || destination == 0) return;
    const TRenderInfo* info = RenderInfo();
    if (info == nullptr) return;
    const std::vector<fonts::TGlyph>& glyphs = run.glyphs;

    // Glyph ids are the faces' glyph indices with their quarter pixel (GlyphId); what a set lacks
    // goes up before the first use. A set
    // that would pass its bound starts afresh (texts of many characters, CJK or binary data read
    // as text, would otherwise keep every glyph they ever showed, here and on the server), so each
    // face's glyphs go up and are drawn before the next face's.
    constexpr std::size_t kGlyphsPerSet = 4096;
    const xcb_render_picture_t source = SolidSource(colour, *info);
    for (std::size_t from = 0; from < glyphs.size();) {
        std::size_t to = from + 1;
        while (to < glyphs.size() && glyphs[to].face == glyphs[from].face) ++to;
        if (glyphs[from].face != nullptr) {
            TFaceGlyphs& set = GlyphsOf(glyphs[from].face, *info);
            if (set.uploaded.size() + (to - from) > kGlyphsPerSet && !set.uploaded.empty()) {
                xcb_render_free_glyph_set(Connection(), set.set);
                set.set = xcb_generate_id(Connection());
                xcb_render_create_glyph_set(Connection(), set.set, info->a8);
                set.uploaded = {};
            }
            if (fonts::TTextFont::HasColour(glyphs[from].face)) {
                DrawColourRun(source, destination, *info, set, x, baseline, glyphs, from, to);
            } else {
                {
                    TUpload upload(set.set);
                    for (std::size_t i = from; i < to; ++i)
                        if (set.uploaded.insert(GlyphId(glyphs[i])).second)
                            upload.Add(GlyphId(glyphs[i]), fonts::TTextFont::Render(glyphs[i]));
                }
                Composite(source, destination, *info, set.set, x, baseline, glyphs, from, to);
            }
        }
        from = to;
    }
    xcb_render_free_picture(Connection(), source);
}

void TXcbPainter::DrawGlyphs(int x, int baseline, const fonts::TGlyphRun& run, TRgb colour) {
    if (run.glyphs.empty()) return;
    const TRenderInfo* info = RenderInfo();
    if (info == nullptr) return;
    if (picture_ == 0) {
        xcb_connection_t* c = Connection();
        picture_ = xcb_generate_id(c);
        xcb_render_create_picture(c, picture_, window_, info->window, 0, nullptr);
        // Later changes of the clip go to the picture from SetClip.
        if (clip_) {
            std::vector<xcb_rectangle_t> rects;
            rects.reserve(clip_->size());
            for (const TBounds& r : *clip_) {
                if (r.width <= 0 || r.height <= 0) continue;
                rects.push_back({static_cast<std::int16_t>(std::clamp(r.left, -32768, 32767)),
                                 static_cast<std::int16_t>(std::clamp(r.top, -32768, 32767)),
                                 static_cast<std::uint16_t>(std::min(r.width, 65535)),
                                 static_cast<std::uint16_t>(std::min(r.height, 65535))});
            }
            xcb_render_set_picture_clip_rectangles(c, picture_, 0, 0, static_cast<std::uint32_t>(rects.size()), rects.data());
        }
    }
    TGlyphCache::Instance().Draw(picture_, x, baseline, run, colour);
}

}  // namespace platform::windowing
