#pragma once
#include "graphics/Colors.h"

namespace platform {

enum TPenStyle { psSolid, psClear };

// The outline of the canvas's shapes. The default pen is black, 1 pixel, solid; the rasteriser
// draws 1-pixel outlines only.
struct TPen {
    TColor Color = clBlack;
    int Width = 1;
    TPenStyle Style = psSolid;
};

}  // namespace platform
