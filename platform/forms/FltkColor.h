#pragma once
// The toolkit's colour value for one of the platform's colours, system colours resolved.

#include <FL/Enumerations.H>

#include "graphics/Colors.h"

namespace platform {

Fl_Color ToFlColor(TRgb rgb);
Fl_Color ToFlColor(TColor color);

}  // namespace platform
