/*
 * Packs colours for FLTK; a TColor goes through ColorToRGB first.
 */
#include "forms/FltkColor.h"

namespace platform {

Fl_Color ToFlColor(TRgb rgb) { return fl_rgb_color(rgb.r, rgb.g, rgb.b); }

Fl_Color ToFlColor(TColor color) { return ToFlColor(ColorToRGB(color)); }

}  // namespace platform
