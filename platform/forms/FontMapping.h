#pragma once
// Which installed font stands in for a font that a form description names.

#include <optional>
#include <string_view>

#include "graphics/Font.h"

namespace platform {

struct TWidgetFont {
    int face;  // FLTK font index
    int size;  // pixels
};

// The installed family that stands in for a named font ("MS Sans Serif" has metrics that
// Liberation Sans matches at the sizes forms use); other names go to fontconfig unchanged.
std::string_view SubstituteFamily(std::string_view name);

// Whether the font machinery can start: fontconfig, which reads its whole configuration when it
// starts, crashes in its own clean-up where the address space runs out meanwhile.
bool FontMachineryFits();

// Starts the font machinery on a thread of its own, so that it is ready when the first text is
// drawn, after the first paint, without delaying that paint. The thread also finds out whether
// the substitutes with known metrics are installed (see SubstituteInstalled). Throws
// EOutOfMemory where the machinery does not fit.
void PrepareFontsInBackground();

// Whether fontconfig gives the family itself, rather than another font in its place, as it does
// where the family is not installed. Waits for the thread of PrepareFontsInBackground where that
// runs, which has the answer for the families with known metrics.
bool SubstituteInstalled(std::string_view family);

// The FLTK font for a form font; the display must be open.
TWidgetFont WidgetFont(const TFont& font);

// The text height (ascent plus descent) of that font in pixels; the display must be open.
int TextHeightOf(const TWidgetFont& font);

// The text height of a form font where the substitute's metrics are known, without starting the
// font machinery (which costs more than everything else before the first paint); empty
// otherwise. It holds only where SubstituteInstalled(SubstituteFamily(font.Name)). A test holds
// the table to what the fonts really give.
std::optional<int> KnownTextHeight(const TFont& font);

}  // namespace platform
