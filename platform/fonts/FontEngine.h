#pragma once
// The font machinery (fontconfig, FreeType, HarfBuzz and what they bring) is a module of its own,
// libsimpledemo-fonts.so, which the program loads when text is first needed, so that none of it is
// loaded or relocated before the first picture. This is the table the module gives: plain
// functions over opaque fonts, so that no class of either side has to match the other's layout.
// What the functions throw (EFontError, EOutOfMemory) reaches the caller as it is.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fonts/TextFont.h"

namespace platform::fonts {

struct TFontEngine {
    std::size_t size;  // sizeof(TFontEngine) where the module was built: a table of another build differs
    bool (*substituteInstalled)(std::string_view family);
    void (*startInBackground)();
    void (*giveBackPages)();
    // The module's own font; the pointer that the other calls take is the one this holds.
    std::shared_ptr<const void> (*open)(const TFont& font, int dpi);
    std::string (*family)(const void* font);
    int (*ascent)(const void* font);
    int (*descent)(const void* font);
    TGlyphRun (*shape)(const void* font, std::string_view utf8, TDirection direction);
    void (*advances)(const void* font, std::string_view utf8, TDirection direction, std::vector<std::int32_t>& out);
    TGlyphImage (*render)(const TGlyph& glyph);
    std::uint64_t (*faceId)(const TFace* face);
    bool (*hasColour)(const TFace* face);
};

// The module's file name, and the one symbol it exports.
inline constexpr const char* kFontModuleName = "libsimpledemo-fonts.so";
inline constexpr const char* kFontEngineSymbol = "simpledemo_font_engine";

// The module's exported symbol `name` (nullptr where it has none), the module loaded at the first
// call: the text part's machinery is in it too (text/TextEngine.h). Throws as the font machinery
// does where the module cannot be loaded: EFontError "No font available: ...", EOutOfMemory.
void* ModuleSymbol(const char* name);
// The error of a module whose table is not of this build.
[[noreturn]] void ThrowOtherBuild();

}  // namespace platform::fonts

extern "C" const platform::fonts::TFontEngine* simpledemo_font_engine();
