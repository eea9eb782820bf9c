/*
 * Turns colours into pixel values for the root visual and rectangles into core protocol fills on
 * one window, through a graphics context that the painter owns. The clip goes to that context and,
 * where there is one, to the RENDER picture too, so both keep to the same area. The foreground
 * last sent is remembered, so consecutive fills in one colour change the context only once.
 */
#include "windowing/XcbPainter.h"

#include <algorithm>
#include <bit>

#include "windowing/Display.h"
#include "windowing/Hooks.h"

namespace platform::windowing {

namespace {
// The result points into the connection's own setup data: it is not to be freed and lasts as long
// as the connection.
const xcb_visualtype_t* FindVisual(xcb_visualid_t id) {
    for (auto depths = xcb_screen_allowed_depths_iterator(&Screen()); depths.rem; xcb_depth_next(&depths))
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals))
            if (visuals.data->visual_id == id) return visuals.data;
    return nullptr;
}

// Fits an 8-bit channel to the width of its mask, then moves it into place; the mask's bits must
// be contiguous. With mask 0xF800 the shift is 11 and the width 5, so 255 becomes 31 and then
// 0xF800. A 10-bit mask turns 255 into 1020.
std::uint32_t Scale(std::uint8_t value, std::uint32_t mask) {
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    const std::uint32_t scaled = bits >= 8 ? static_cast<std::uint32_t>(value) << (bits - 8)
                                           : static_cast<std::uint32_t>(value) >> (8 - bits);
    return (scaled << shift) & mask;
}

std::vector<xcb_rectangle_t> Rectangles(const std::vector<TBounds>& rects) {
    std::vector<xcb_rectangle_t> out;
    out.reserve(rects.size());
    for (const TBounds& r : rects) {
        if (r.width <= 0 || r.height <= 0) continue;
        // The protocol carries 16-bit values, and a bare cast would wrap: a left of 40000 would
        // become -25536.
        out.push_back({static_cast<std::int16_t>(std::clamp(r.left, -32768, 32767)),
                       static_cast<std::int16_t>(std::clamp(r.top, -32768, 32767)),
                       static_cast<std::uint16_t>(std::min(r.width, 65535)),
                       static_cast<std::uint16_t>(std::min(r.height, 65535))});
    }
    return out;
}

// FillRectangles requests that stay well below the smallest maximum request size.
constexpr std::size_t kRectanglesPerRequest = 8000;
}  // namespace

std::uint32_t PixelOf(TRgb colour) {
    static const xcb_visualtype_t* visual = FindVisual(RootVisual());
    // Without a visual to give the masks, eight bits per channel with red highest are assumed.
    if (visual == nullptr) return (colour.r << 16) | (colour.g << 8) | colour.b;
    return Scale(colour.r, visual->red_mask) | Scale(colour.g, visual->green_mask) | Scale(colour.b, visual->blue_mask);
}

TXcbPainter::TXcbPainter(xcb_window_t window) : window_(window) {
    gc_ = xcb_generate_id(Connection());
    const std::uint32_t values[] = {0};  // graphics exposures off
    xcb_create_gc(Connection(), gc_, window_, XCB_GC_GRAPHICS_EXPOSURES, values);
}

TXcbPainter::~TXcbPainter() {
    if (picture_ != 0) xcb_render_free_picture(Connection(), picture_);
    xcb_free_gc(Connection(), gc_);
}

void TXcbPainter::SetClip(const std::optional<std::vector<TBounds>>& rects) {
    clip_ = rects;
    if (!rects) {
        const std::uint32_t none[] = {XCB_NONE};
        xcb_change_gc(Connection(), gc_, XCB_GC_CLIP_MASK, none);
    } else {
        // An empty list is not the same as no list: zero rectangles clip away all drawing, while
        // nullopt lifts the clip.
        const std::vector<xcb_rectangle_t> r = Rectangles(*rects);
        xcb_set_clip_rectangles(Connection(), XCB_CLIP_ORDERING_UNSORTED, gc_, 0, 0, static_cast<std::uint32_t>(r.size()),
                                r.data());
    }
    if (picture_ != 0) {
        if (!rects) {
            const std::uint32_t none[] = {XCB_NONE};
            xcb_render_change_picture(Connection(), picture_, XCB_RENDER_CP_CLIP_MASK, none);
        } else {
            const std::vector<xcb_rectangle_t> r = Rectangles(*rects);
            xcb_render_set_picture_clip_rectangles(Connection(), picture_, 0, 0, static_cast<std::uint32_t>(r.size()),
                                                   r.data());
        }
    }
}

void TXcbPainter::FillRects(const std::vector<TBounds>& rects, TRgb colour) {
    const std::uint32_t pixel = PixelOf(colour);
    // The flag makes the first fill send its colour whatever foreground_ holds.
    if (!knownForeground_ || pixel != foreground_) {
        xcb_change_gc(Connection(), gc_, XCB_GC_FOREGROUND, &pixel);
        foreground_ = pixel;
        knownForeground_ = true;
    }
    const std::vector<xcb_rectangle_t> r = Rectangles(rects);
    // 20000 rectangles go out as 8000, 8000 and 4000; an empty list sends no request.
    for (std::size_t i = 0; i < r.size(); i += kRectanglesPerRequest) {
        const auto count = static_cast<std::uint32_t>(std::min(kRectanglesPerRequest, r.size() - i));
        xcb_poly_fill_rectangle(Connection(), window_, gc_, count, r.data() + i);
    }
}

}  // namespace platform::windowing
