#pragma once
// Which installed font stands in for a font that a form description names.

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

// The FLTK font for a form font; the display must be open.
TWidgetFont WidgetFont(const TFont& font);

// The text height (ascent plus descent) of that font in pixels; the display must be open.
int TextHeightOf(const TWidgetFont& font);

}  // namespace platform
