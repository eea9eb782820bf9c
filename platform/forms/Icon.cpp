/*
 * Turns XPM text into ARGB pictures, shrinks them with a box filter and keeps the resulting set in
 * one vector for the whole program. Pictures pass between the functions in one layout: width,
 * height, then the pixels row by row; an empty vector stands for failure. InstallWindowIcon drives
 * the path: IconFromXpm reads the text, ScaledIcon makes the smaller copies from the weights of
 * BoxTaps, and the pictures are laid end to end in the vector that Installed holds. WindowIconData
 * hands out that same vector by reference, so a later install changes what an earlier caller sees.
 */
#include "forms/Icon.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <string>

namespace platform {

namespace {
// The quoted strings of XPM text are its data lines.
std::vector<std::string> XpmLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while ((pos = text.find('"', pos)) != std::string_view::npos) {
        const std::size_t end = text.find('"', pos + 1);
        // A quote without a partner ends the scan, and the text after it is dropped; the lines
        // found before it are kept.
        if (end == std::string_view::npos) break;
        lines.emplace_back(text.substr(pos + 1, end - pos - 1));
        pos = end + 1;
    }
    return lines;
}

// The numbers that begin the text, separated by blanks, into `out` in turn; those after the first
// that is not a number stay 0. Read without a stream: a stream sets up the C++ locale, which maps
// some 500 KiB of the C++ library, before the first picture.
template <std::size_t N>
void LeadingNumbers(std::string_view text, int (&out)[N]) {
    const char* p = text.data();
    const char* const end = p + text.size();
    for (int& number : out) {
        while (p != end && (*p == ' ' || *p == '\t')) ++p;
        // std::from_chars takes neither leading blanks nor a plus sign, so both are skipped by
        // hand.
        if (p != end && *p == '+') ++p;
        const auto [next, error] = std::from_chars(p, end, number);
        if (error != std::errc()) {
            // Also reached when a number does not fit an int. With "12 x 3 4" the result is 12, 0,
            // 0, 0, provided the caller passed an array of zeros.
            number = 0;
            return;
        }
        p = next;
    }
}

std::vector<std::uint32_t>& Installed() {
    static std::vector<std::uint32_t> icon;
    return icon;
}

// One axis of the box filter: new sample i is the coverage-weighted mean of the old samples that
// the span [i * ratio, (i + 1) * ratio) overlaps; each as (old index, weight / ratio).
struct TTap {
    std::size_t from = 0;
    float weight = 0;
};
// Shrinking 3 samples to 2 gives a ratio of 1.5: new sample 0 takes old 0 with weight 1 / 1.5 =
// 0.67 and old 1 with 0.5 / 1.5 = 0.33; new sample 1 takes the other half of old 1 and all of old
// 2. The weights of a sample add up to 1, apart from rounding.
std::vector<std::vector<TTap>> BoxTaps(std::size_t oldCount, std::size_t newCount) {
    std::vector<std::vector<TTap>> taps(newCount);
    const double ratio = static_cast<double>(oldCount) / static_cast<double>(newCount);
    for (std::size_t i = 0; i < newCount; ++i) {
        const double from = static_cast<double>(i) * ratio, to = from + ratio;
        // The bound on j keeps the index inside the old samples even where rounding puts the end
        // of the last span slightly past oldCount.
        for (auto j = static_cast<std::size_t>(from); j < oldCount && static_cast<double>(j) < to; ++j) {
            const double weight = std::min(to, static_cast<double>(j + 1)) - std::max(from, static_cast<double>(j));
            if (weight > 0) taps[i].push_back({j, static_cast<float>(weight / ratio)});
        }
    }
    return taps;
}
}  // namespace

std::vector<std::uint32_t> IconFromXpm(std::string_view xpmText) {
    const std::vector<std::string> lines = XpmLines(xpmText);
    if (lines.empty()) return {};
    int header[4] = {};
    LeadingNumbers(lines[0], header);
    const int width = header[0], height = header[1], colours = header[2], perPixel = header[3];
    if (width <= 0 || height <= 0 || width > 1024 || height > 1024 || perPixel < 1 || perPixel > 2 || colours <= 0 ||
        lines.size() < static_cast<std::size_t>(1 + colours + height))
        return {};
    const auto keyLength = static_cast<std::size_t>(perPixel);
    // A pixel's characters as one number: the table is looked up once a pixel.
    const auto keyOf = [&](const std::string& s, std::size_t at) {
        unsigned key = 0;
        // The key "ab" becomes 0x6162. The cast to unsigned char keeps characters above 0x7F from
        // being sign-extended over the rest of the key.
        for (std::size_t i = 0; i < keyLength; ++i) key = key << 8 | static_cast<unsigned char>(s[at + i]);
        return key;
    };
    std::map<unsigned, std::uint32_t> table;
    for (int i = 1; i <= colours; ++i) {
        const std::string& entry = lines[static_cast<std::size_t>(i)];
        if (entry.size() < keyLength) return {};
        // The search starts behind the key, as the key may itself contain blanks or a c: in the
        // entry " c c #FF0000" with two characters a pixel, a search from 0 would match inside the
        // key.
        const std::size_t key = entry.find(" c ", keyLength);
        if (key == std::string::npos) return {};
        std::string value = entry.substr(key + 3);
        value.erase(0, value.find_first_not_of(' '));
        // Checking for exactly six hex digits first means std::stoul cannot throw here. "#FF8000"
        // becomes 0xFFFF8000, fully opaque.
        if (value.size() == 7 && value[0] == '#' && value.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos)
            table[keyOf(entry, 0)] =
                0xFF000000u | static_cast<std::uint32_t>(std::stoul(value.substr(1), nullptr, 16));
        else
            table[keyOf(entry, 0)] = 0;  // None: transparent
    }
    std::vector<std::uint32_t> words{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    for (int y = 0; y < height; ++y) {
        const std::string& row = lines[static_cast<std::size_t>(1 + colours + y)];
        for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
            // A row that is too short and a key that is not in the table both give transparent
            // pixels instead of rejecting the picture.
            const auto it = (x + 1) * keyLength <= row.size() ? table.find(keyOf(row, x * keyLength)) : table.end();
            words.push_back(it == table.end() ? 0 : it->second);
        }
    }
    return words;
}

std::vector<std::uint32_t> ScaledIcon(const std::vector<std::uint32_t>& icon, int width, int height) {
    if (icon.size() < 2 || width <= 0 || height <= 0) return {};
    const std::size_t oldWidth = icon[0], oldHeight = icon[1];
    if (oldWidth == 0 || oldHeight == 0 || icon.size() != 2 + oldWidth * oldHeight) return {};
    const auto newWidth = static_cast<std::size_t>(width), newHeight = static_cast<std::size_t>(height);
    // Premultiplied (alpha, red, green, blue), so that transparent pixels weigh nothing; rows
    // first, then columns, as the box filter is separable.
    std::vector<float> rows(oldHeight * newWidth * 4, 0.0f);
    const auto columnTaps = BoxTaps(oldWidth, newWidth);
    for (std::size_t y = 0; y < oldHeight; ++y)
        for (std::size_t x = 0; x < newWidth; ++x) {
            float* out = &rows[(y * newWidth + x) * 4];
            for (const TTap& tap : columnTaps[x]) {
                const std::uint32_t argb = icon[2 + y * oldWidth + tap.from];
                // Alpha is summed in the range 0 to 1, and the colours as alpha times 0 to 255;
                // the division at the end relies on this.
                const float a = static_cast<float>(argb >> 24) / 255.0f * tap.weight;
                out[0] += a;
                out[1] += a * static_cast<float>((argb >> 16) & 0xFF);
                out[2] += a * static_cast<float>((argb >> 8) & 0xFF);
                out[3] += a * static_cast<float>(argb & 0xFF);
            }
        }
    // Without the clamp, a sum that rounding has pushed above 255 could spill into the
    // neighbouring channel's byte. Adding 0.5 rounds to nearest, and 255.5 still truncates to 255.
    const auto channel = [](float v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f); };
    std::vector<std::uint32_t> out{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    out.reserve(2 + newWidth * newHeight);
    const auto rowTaps = BoxTaps(oldHeight, newHeight);
    for (std::size_t y = 0; y < newHeight; ++y)
        for (std::size_t x = 0; x < newWidth; ++x) {
            float sum[4] = {0, 0, 0, 0};
            for (const TTap& tap : rowTaps[y])
                for (int c = 0; c < 4; ++c) sum[c] += tap.weight * rows[(tap.from * newWidth + x) * 4 + static_cast<std::size_t>(c)];
            // Dividing by the summed alpha undoes the premultiplication, and a sum of 0 is caught
            // before it. An opaque red and a transparent pixel in equal parts give alpha 0.5 and
            // red 127.5, hence 127.5 / 0.5 = 255 and the word 0x80FF0000: half transparent, but
            // still pure red.
            out.push_back(sum[0] <= 0 ? 0u
                                      : channel(sum[0] * 255) << 24 | channel(sum[1] / sum[0]) << 16 |
                                            channel(sum[2] / sum[0]) << 8 | channel(sum[3] / sum[0]));
        }
    return out;
}

void InstallWindowIcon(std::string_view xpmText) {
    const std::vector<std::uint32_t> picture = IconFromXpm(xpmText);
    std::vector<std::uint32_t>& icons = Installed();
    // Cleared before the picture is checked, so text that cannot be read leaves no icon rather
    // than the previous one.
    icons.clear();
    if (picture.empty()) return;
    const int width = static_cast<int>(picture[0]), height = static_cast<int>(picture[1]);
    for (const int size : {16, 32, 48}) {
        if (size >= width) break;
        // A picture of 40 x 20 yields 16 x 8 and 32 x 16 and stops at 48. The minimum of 1 matters
        // for very flat pictures: 1024 x 10 at size 16 would otherwise get height 0, and
        // ScaledIcon would return nothing.
        const std::vector<std::uint32_t> smaller = ScaledIcon(picture, size, std::max(1, height * size / width));
        icons.insert(icons.end(), smaller.begin(), smaller.end());
    }
    icons.insert(icons.end(), picture.begin(), picture.end());
}

const std::vector<std::uint32_t>& WindowIconData() { return Installed(); }

}  // namespace platform
