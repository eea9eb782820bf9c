#pragma once
#include "graphics/Colors.h"

namespace platform {

enum TBrushStyle { bsSolid, bsClear };

// The fill of the canvas's shapes.
struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = bsSolid;
};

}  // namespace platform
