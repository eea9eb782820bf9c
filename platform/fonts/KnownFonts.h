#pragma once
// The families whose metrics the layout knows without starting the font machinery; shared by the
// program's side of the fonts and the font module.

#include <span>
#include <string_view>

namespace platform::fonts {

struct TKnownHeight {
    std::string_view family;
    int height;  // the form font's Height
    int textHeight;
};

std::span<const TKnownHeight> KnownHeights();

}  // namespace platform::fonts
