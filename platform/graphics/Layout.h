#pragma once
// The layout rule of form descriptions: a description records the window font's text height at
// design time; where the font comes out at another height, the children's bounds are scaled by
// the ratio of the new height to the recorded one, rounded to the nearest pixel.

#include "graphics/Geometry.h"

namespace platform {

// a * b / c, rounded half away from zero, computed without overflow.
int MulDiv(int a, int b, int c);

TBounds ScaleBounds(TBounds bounds, int newTextHeight, int designTextHeight);

}  // namespace platform
