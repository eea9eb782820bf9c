// The font module's one entry: the machinery's functions as the program's table.

#include "fonts/FontEngine.h"

namespace platform::fonts {
namespace {
// The handle must point at a TTextFont, as the one behind the Open entry's shared pointer does:
// the cast checks nothing.
const TTextFont& Font(const void* font) { return *static_cast<const TTextFont*>(font); }

// The entries are matched to the table's members by position alone, so their order here must
// follow the declaration. The first is the table's own size in bytes.
const TFontEngine kEngine{
    sizeof(TFontEngine),
    [](std::string_view family) { return SubstituteInstalled(family); },
    [] { StartFontsInBackground(); },
    [] { GiveBackFontPages(); },
    [](const TFont& font, int dpi) -> std::shared_ptr<const void> { return TTextFont::Open(font, dpi); },
    [](const void* font) { return Font(font).Family(); },
    [](const void* font) { return Font(font).Ascent(); },
    [](const void* font) { return Font(font).Descent(); },
    [](const void* font, std::string_view utf8, TDirection direction) { return Font(font).Shape(utf8, direction); },
    [](const void* font, std::string_view utf8, TDirection direction, std::vector<std::int32_t>& out) {
        Font(font).Advances(utf8, direction, out);
    },
    [](const TGlyph& glyph) { return TTextFont::Render(glyph); },
    [](const TFace* face) { return TTextFont::FaceId(face); },
    [](const TFace* face) { return TTextFont::HasColour(face); },
};
}  // namespace
}  // namespace platform::fonts

// C linkage keeps the symbol's name unmangled, so it can be found by that plain name. The table is
// a constant of the module, and the caller must not free it.
extern "C" const platform::fonts::TFontEngine* simpledemo_font_engine() { return &platform::fonts::kEngine; }
