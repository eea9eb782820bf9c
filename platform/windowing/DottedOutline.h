#pragma once
// The dots of a one-pixel dotted outline, as focus rectangles are drawn: every other pixel along
// it, a checkerboard, so that the dots keep their step around the corners. Both backends' painters
// fill these.

#include <vector>

#include "graphics/Geometry.h"

namespace platform::windowing {

std::vector<TBounds> DottedOutline(const TBounds& rect);

}  // namespace platform::windowing
