#pragma once
#include <string>

#include "graphics/Colors.h"

namespace platform {

// A font as a form description gives it. A negative Height is the character height in pixels
// without internal leading; a positive one includes it.
struct TFont {
    std::string Name = "MS Sans Serif";
    int Height = -11;
    TColor Color = clWindowText;
    int Charset = 1;  // the system's default character set
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
};

}  // namespace platform
