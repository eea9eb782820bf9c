#pragma once
// Colours: a red, green, blue triple, or a reference to the window system's colour scheme.
//
// A TColor holds 0x00BBGGRR for a triple; with the top bit set, the low byte is the index of a
// system colour, resolved through the system colour table when something is drawn.

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

using TColor = std::int32_t;

struct TRgb {
    std::uint8_t r, g, b;
    friend bool operator==(const TRgb&, const TRgb&) = default;
};

constexpr TColor RGB(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return static_cast<TColor>(r | (g << 8) | (b << 16));
}
constexpr TColor SystemColor(int index) {
    return static_cast<TColor>(0x80000000u | static_cast<std::uint32_t>(index));
}

inline constexpr TColor clBlack = RGB(0, 0, 0);
inline constexpr TColor clMedGray = RGB(160, 160, 164);
inline constexpr TColor clRed = RGB(255, 0, 0);
inline constexpr TColor clLime = RGB(0, 255, 0);
inline constexpr TColor clBlue = RGB(0, 0, 255);
inline constexpr TColor clYellow = RGB(255, 255, 0);
inline constexpr TColor clWhite = RGB(255, 255, 255);

inline constexpr TColor clWindow = SystemColor(5);
inline constexpr TColor clWindowText = SystemColor(8);
inline constexpr TColor clHighlight = SystemColor(13);
inline constexpr TColor clHighlightText = SystemColor(14);
inline constexpr TColor clBtnFace = SystemColor(15);
inline constexpr TColor clBtnShadow = SystemColor(16);
inline constexpr TColor clBtnText = SystemColor(18);
inline constexpr TColor clBtnHighlight = SystemColor(20);
inline constexpr TColor cl3DDkShadow = SystemColor(21);
inline constexpr TColor cl3DLight = SystemColor(22);

// The triple a colour stands for; system colours go through the system colour table.
TRgb ColorToRGB(TColor color);

// The colour named by an identifier such as "clMedGray", as form descriptions write them.
std::optional<TColor> IdentToColor(std::string_view name);

}  // namespace platform
