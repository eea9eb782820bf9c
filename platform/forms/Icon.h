#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

namespace platform {

// Makes the picture (XPM text, as an application icon resource holds it) the icon of every
// window the program opens.
void InstallWindowIcon(std::string_view xpmText);

// The installed icon as _NET_WM_ICON wants it: width, height, then ARGB pixels; empty for none.
const std::vector<std::uint32_t>& WindowIconData();

// The ARGB picture of XPM text with one character a pixel and colours as #RRGGBB or None; empty
// where the text is not such a picture.
std::vector<std::uint32_t> IconFromXpm(std::string_view xpmText);

}  // namespace platform
