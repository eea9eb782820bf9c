#include "forms/Icon.h"

#include <map>
#include <sstream>
#include <string>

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

std::vector<std::uint32_t>& Installed() {
    static std::vector<std::uint32_t> icon;
    return icon;
}
}  // namespace

std::vector<std::uint32_t> IconFromXpm(std::string_view xpmText) {
    const std::vector<std::string> lines = XpmLines(xpmText);
    if (lines.empty()) return {};
    int width = 0, height = 0, colours = 0, perPixel = 0;
    std::istringstream(lines[0]) >> width >> height >> colours >> perPixel;
    if (width <= 0 || height <= 0 || width > 1024 || height > 1024 || perPixel != 1 || colours <= 0 ||
        lines.size() < static_cast<std::size_t>(1 + colours + height))
        return {};
    std::map<char, std::uint32_t> table;
    for (int i = 1; i <= colours; ++i) {
        const std::string& entry = lines[static_cast<std::size_t>(i)];
        if (entry.empty()) return {};
        const std::size_t key = entry.find(" c ", 1);
        if (key == std::string::npos) return {};
        std::string value = entry.substr(key + 3);
        value.erase(0, value.find_first_not_of(' '));
        if (value.size() == 7 && value[0] == '#')
            table[entry[0]] = 0xFF000000u | static_cast<std::uint32_t>(std::stoul(value.substr(1), nullptr, 16));
        else
            table[entry[0]] = 0;  // None: transparent
    }
    std::vector<std::uint32_t> words{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    for (int y = 0; y < height; ++y) {
        const std::string& row = lines[static_cast<std::size_t>(1 + colours + y)];
        for (int x = 0; x < width; ++x) {
            const auto it = x < static_cast<int>(row.size()) ? table.find(row[static_cast<std::size_t>(x)]) : table.end();
            words.push_back(it == table.end() ? 0 : it->second);
        }
    }
    return words;
}

void InstallWindowIcon(std::string_view xpmText) { Installed() = IconFromXpm(xpmText); }

const std::vector<std::uint32_t>& WindowIconData() { return Installed(); }

}  // namespace platform
