// What both sides of the fonts know: the substitutes for the forms' font names, the known text
// heights, the room the machinery needs, and the cache of opened fonts. Built into the program and
// into the font module alike; nothing here starts the machinery but the cache's first open.

#include <sys/mman.h>

#include <array>
#include <map>
#include <string>
#include <utility>

#include "fonts/KnownFonts.h"
#include "fonts/TextFont.h"

namespace platform::fonts {

namespace {
constexpr std::array<std::pair<std::string_view, std::string_view>, 1> kSubstitutes{{
    {"MS Sans Serif", "Liberation Sans"},
}};
constexpr std::array<TKnownHeight, 1> kKnownHeights{{
    {"Liberation Sans", -11, 13},
}};
}  // namespace

std::span<const TKnownHeight> KnownHeights() { return kKnownHeights; }

std::string_view SubstituteFamily(std::string_view name) {
    for (const auto& [from, to] : kSubstitutes)
        if (from == name) return to;
    return name;
}

int PixelSize(const TFont& font) {
    // A negative height is the character height without internal leading, which is the pixel
    // size of the font; a positive one is the cell height, about 13/11 of it.
    return font.Height < 0 ? -font.Height : font.Height > 0 ? (font.Height * 11 + 6) / 13 : 11;
}

std::optional<int> KnownTextHeight(const TFont& font) {
    if (font.Bold || font.Italic) return std::nullopt;
    const std::string_view family = SubstituteFamily(font.Name);
    for (const TKnownHeight& known : kKnownHeights)
        if (known.family == family && known.height == font.Height) return known.textHeight;
    return std::nullopt;
}

bool FontMachineryFits() {
    // Debian's font configuration takes about 28 MB of address space while fontconfig starts;
    // more fonts and rules take more. Reserved and released at once; nothing is committed.
    constexpr std::size_t kFontMachineryBytes = std::size_t{32} << 20;
    void* range = mmap(nullptr, kFontMachineryBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (range == MAP_FAILED) return false;
    munmap(range, kFontMachineryBytes);
    return true;
}

std::shared_ptr<TTextFont> OpenCached(const TFont& font, int dpi) {
    static std::map<std::string, std::shared_ptr<TTextFont>> fonts;
    const std::string key = font.Name + '\n' + std::to_string(font.Height) + ' ' + (font.Bold ? 'b' : '-') +
                            (font.Italic ? 'i' : '-') + ' ' + std::to_string(dpi);
    if (auto it = fonts.find(key); it != fonts.end()) return it->second;
    std::shared_ptr<TTextFont> opened = TTextFont::Open(font, dpi);
    fonts.emplace(key, opened);
    return opened;
}

}  // namespace platform::fonts
