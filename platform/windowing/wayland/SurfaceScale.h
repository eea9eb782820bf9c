#pragma once
// How a top-level's buffer, whose pixels the program draws and lays out in, stands to the
// compositor's surface units. A whole scale is a whole number of pixels to a unit
// (wl_surface.set_buffer_scale); a fractional one, shown through a viewport, is any multiple of
// 1/120 (fractional-scale-v1's unit), the buffer's size in units being its pixels over the scale.
// Every conversion between the two goes through here.

#include <algorithm>
#include <cmath>

namespace platform::windowing::wayland {

class TSurfaceScale {
public:
    static constexpr int kUnit = 120;

    constexpr TSurfaceScale() = default;
    static constexpr TSurfaceScale Whole(int factor) { return TSurfaceScale(std::clamp(factor, 1, 8) * kUnit); }
    // In 120ths; a fraction is kept only where `viewport` says the compositor can show one, else
    // it is rounded up to the next whole scale (the compositor scales the buffer down).
    static constexpr TSurfaceScale Of120ths(int per120, bool viewport) {
        per120 = std::clamp(per120, kUnit, 8 * kUnit);
        return viewport ? TSurfaceScale(per120) : Whole((per120 + kUnit - 1) / kUnit);
    }

    constexpr int Per120() const { return per120_; }
    constexpr bool Fractional() const { return per120_ % kUnit != 0; }
    // For wl_surface.set_buffer_scale: 1 where a viewport gives the size.
    constexpr int BufferScale() const { return Fractional() ? 1 : per120_ / kUnit; }
    // 96 dpi in the buffer's pixels: what the layout is made for.
    constexpr int Dpi() const { return (96 * per120_ + kUnit / 2) / kUnit; }

    // A length in units (a configure's size) to pixels, rounded half up as the protocol asks.
    constexpr int ToPixels(int units) const { return (units * per120_ + kUnit / 2) / kUnit; }
    // A point in units (the pointer, a drop) to the pixel it falls in.
    int PixelAt(double units) const { return static_cast<int>(std::floor(units * per120_ / kUnit)); }
    // A size in pixels the program asks for, in units: at a whole scale rounded up so that the
    // buffer holds it; at a fraction the nearest, at least one.
    constexpr int SizeToUnits(int pixels) const {
        if (!Fractional()) return (pixels + BufferScale() - 1) / BufferScale();
        return std::max(1, (pixels * kUnit + per120_ / 2) / per120_);
    }
    // A place in pixels to the unit it falls in.
    constexpr int PlaceToUnits(int pixels) const {
        const int scaled = pixels * kUnit;
        return scaled >= 0 ? scaled / per120_ : -((-scaled + per120_ - 1) / per120_);
    }
    // The buffer for a size asked in pixels: a whole number of units' worth of pixels.
    constexpr int FitPixels(int pixels) const { return ToPixels(SizeToUnits(pixels)); }

    constexpr bool operator==(const TSurfaceScale&) const = default;

private:
    constexpr explicit TSurfaceScale(int per120) : per120_(per120) {}
    int per120_ = kUnit;
};

// A scale in 120ths from an output's mode and its logical size (xdg-output), where the
// compositor says no more: the nearest 120th of the larger side's ratio; 0 where unknown.
constexpr int OutputScale120ths(int modeWidth, int modeHeight, int logicalWidth, int logicalHeight) {
    const int mode = std::max(modeWidth, modeHeight), logical = std::max(logicalWidth, logicalHeight);
    if (mode <= 0 || logical <= 0) return 0;
    return (mode * TSurfaceScale::kUnit + logical / 2) / logical;
}

}  // namespace platform::windowing::wayland
