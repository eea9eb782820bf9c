#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

namespace platform {

// Makes the picture (XPM text, as an application icon resource holds it) the icon of every
// window the program opens: the picture itself and, scaled down, each of 16, 32 and 48 pixels
// that is smaller than it, so that panels and switchers need not scale it themselves.
void InstallWindowIcon(std::string_view xpmText);

// The installed icons as _NET_WM_ICON wants them, smallest first: for each, width, height, then
// ARGB pixels (not premultiplied); empty for none.
const std::vector<std::uint32_t>& WindowIconData();

// The ARGB picture (width, height, pixels) of XPM text with one or two characters a pixel and
// colours as #RRGGBB or None; empty where the text is not such a picture.
std::vector<std::uint32_t> IconFromXpm(std::string_view xpmText);

// The picture scaled to width x height with a box filter: each new pixel is the average of the
// area of the old picture it covers, weighted by coverage and by alpha, so that transparent
// pixels lend no colour to the edges.
std::vector<std::uint32_t> ScaledIcon(const std::vector<std::uint32_t>& icon, int width, int height);

}  // namespace platform
