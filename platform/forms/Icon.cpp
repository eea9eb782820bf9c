#include "forms/Icon.h"

#include <FL/Fl_Pixmap.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Window.H>

#include <string>
#include <vector>

namespace platform {

namespace {
// The quoted strings of XPM text are its data lines.
std::vector<std::string> XpmLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while ((pos = text.find('"', pos)) != std::string_view::npos) {
        const std::size_t end = text.find('"', pos + 1);
        if (end == std::string_view::npos) break;
        lines.emplace_back(text.substr(pos + 1, end - pos - 1));
        pos = end + 1;
    }
    return lines;
}
}  // namespace

void InstallWindowIcon(std::string_view xpmText) {
    const std::vector<std::string> lines = XpmLines(xpmText);
    if (lines.empty()) return;
    std::vector<const char*> data;
    for (const std::string& line : lines) data.push_back(line.c_str());
    Fl_Pixmap pixmap(data.data());
    if (pixmap.w() <= 0 || pixmap.h() <= 0) return;
    // FLTK copies the picture into each window's icon property; the image may go afterwards.
    Fl_RGB_Image image(&pixmap, FL_GRAY);
    Fl_Window::default_icon(&image);
}

}  // namespace platform
