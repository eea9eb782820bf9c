#pragma once
#include <string_view>

namespace platform {

// Makes the picture (XPM text, as an application icon resource holds it) the icon of every
// window the program opens.
void InstallWindowIcon(std::string_view xpmText);

}  // namespace platform
