#include "forms/FontMapping.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <fontconfig/fontconfig.h>

#include <array>
#include <cstdlib>
#include <map>
#include <thread>
#include <string>
#include <utility>

namespace platform {

namespace {
constexpr std::array<std::pair<std::string_view, std::string_view>, 1> kSubstitutes{{
    {"MS Sans Serif", "Liberation Sans"},
}};
struct TKnownHeight {
    std::string_view family;
    int height;  // the form font's Height
    int textHeight;
};
constexpr std::array<TKnownHeight, 1> kKnownHeights{{
    {"Liberation Sans", -11, 13},
}};
}  // namespace

std::optional<int> KnownTextHeight(const TFont& font) {
    if (font.Bold || font.Italic) return std::nullopt;
    const std::string_view family = SubstituteFamily(font.Name);
    for (const TKnownHeight& known : kKnownHeights)
        if (known.family == family && known.height == font.Height) return known.textHeight;
    return std::nullopt;
}

void PrepareFontsInBackground() {
    static const bool started = [] {
        // Initialisation is safe to race: should drawing need fonts first, the first one to
        // finish sets the configuration up.
        std::thread([] { FcInit(); }).detach();
        return true;
    }();
    (void)started;
}

std::string_view SubstituteFamily(std::string_view name) {
    for (const auto& [from, to] : kSubstitutes)
        if (from == name) return to;
    return name;
}

TWidgetFont WidgetFont(const TFont& font) {
    // FLTK keeps the name pointer, so each distinct name lives for the whole run.
    static std::map<std::string, int> faces;
    static int nextFace = FL_FREE_FONT;
    const char style = font.Bold && font.Italic ? 'P' : font.Bold ? 'B' : font.Italic ? 'I' : ' ';
    const std::string key = style + std::string(SubstituteFamily(font.Name));
    auto it = faces.find(key);
    if (it == faces.end()) {
        it = faces.emplace(key, nextFace).first;
        Fl::set_font(static_cast<Fl_Font>(nextFace++), it->first.c_str());
    }
    // A negative height is the character height without internal leading, which is the pixel
    // size of the font; a positive one is the cell height, about 13/11 of it.
    const int size = font.Height < 0 ? -font.Height : font.Height > 0 ? (font.Height * 11 + 6) / 13 : 11;
    return {it->second, size};
}

int TextHeightOf(const TWidgetFont& font) {
    fl_font(static_cast<Fl_Font>(font.face), static_cast<Fl_Fontsize>(font.size));
    return fl_height();
}

}  // namespace platform
