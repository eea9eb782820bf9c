#include "graphics/Colors.h"

#include <array>
#include <utility>

namespace platform {

namespace {
// The system colour scheme. This desktop has none of its own, so the table holds a light,
// neutral scheme; indices without an entry here resolve to black.
constexpr std::array<std::pair<int, TRgb>, 10> kSystemColors{{
    {5, {255, 255, 255}},   // window background
    {8, {0, 0, 0}},         // window text
    {13, {0, 120, 215}},    // selected text's background
    {14, {255, 255, 255}},  // selected text
    {15, {240, 240, 240}},  // button face
    {16, {160, 160, 160}},  // button shadow
    {18, {0, 0, 0}},        // button text
    {20, {255, 255, 255}},  // button highlight
    {21, {105, 105, 105}},  // dark shadow
    {22, {227, 227, 227}},  // 3-D light
}};

constexpr std::array<std::pair<std::string_view, TColor>, 14> kColorNames{{
    {"clBlack", clBlack},
    {"clMedGray", clMedGray},
    {"clRed", clRed},
    {"clLime", clLime},
    {"clBlue", clBlue},
    {"clYellow", clYellow},
    {"clWhite", clWhite},
    {"clWindow", clWindow},
    {"clWindowText", clWindowText},
    {"clBtnFace", clBtnFace},
    {"clBtnText", clBtnText},
    {"cl3DLight", cl3DLight},
    {"clHighlight", clHighlight},
    {"clHighlightText", clHighlightText},
}};
}  // namespace

TRgb ColorToRGB(TColor color) {
    const auto bits = static_cast<std::uint32_t>(color);
    if (bits & 0x80000000u) {
        const int index = static_cast<int>(bits & 0xFFu);
        for (const auto& [i, rgb] : kSystemColors)
            if (i == index) return rgb;
        return {0, 0, 0};
    }
    return {static_cast<std::uint8_t>(bits & 0xFF), static_cast<std::uint8_t>((bits >> 8) & 0xFF),
            static_cast<std::uint8_t>((bits >> 16) & 0xFF)};
}

std::optional<TColor> IdentToColor(std::string_view name) {
    for (const auto& [n, c] : kColorNames)
        if (n == name) return c;
    return std::nullopt;
}

}  // namespace platform
