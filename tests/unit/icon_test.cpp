// The application icon: XPM text as the resource holds it, the box filter that makes the smaller
// window icons, and the set of sizes that _NET_WM_ICON carries.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "forms/Icon.h"

namespace {

using platform::IconFromXpm;
using platform::ScaledIcon;
using Words = std::vector<std::uint32_t>;

// A square XPM of `size` pixels, one colour a character: the left half red, the right half None.
std::string HalfRedXpm(int size) {
    // The only quoted strings are the header, the two colours and the rows. The header gives
    // width, height, number of colours and characters per pixel, so size 16 starts with "16 16 2
    // 1".
    std::string text = "static const char* I[] = {\n\"" + std::to_string(size) + ' ' + std::to_string(size) +
                       " 2 1\",\n\"r c #FF0000\",\n\". c None\",\n";
    // An odd size gives the extra column to the transparent half, as size / 2 rounds down.
    for (int y = 0; y < size; ++y)
        text += '"' + std::string(static_cast<std::size_t>(size / 2), 'r') +
                std::string(static_cast<std::size_t>(size - size / 2), '.') + "\",\n";
    return text + "};\n";
}

struct TXpmCase {
    const char* name;
    const char* text;
    // Width, height, then one ARGB word per pixel, row by row. An empty list means the text is
    // refused.
    Words expected;
};

void PrintTo(const TXpmCase& c, std::ostream* os) { *os << c.name; }

class XpmReading : public ::testing::TestWithParam<TXpmCase> {};

TEST_P(XpmReading, GivesTheArgbPictureOrNothing) { EXPECT_EQ(IconFromXpm(GetParam().text), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Texts, XpmReading,
    ::testing::Values(
        TXpmCase{"OneCharacterAPixel", R"("2 1 2 1", "a c #102030", "b c None", "ab")", {2, 1, 0xFF102030, 0}},
        TXpmCase{"TwoCharactersAPixel", R"("2 2 3 2", "#. c #FFFFFF", ".. c None", "a# c #00FF00", "#...", "..a#")",
                 {2, 2, 0xFFFFFFFF, 0, 0, 0xFF00FF00}},
        TXpmCase{"AnUnknownPixelIsTransparent", R"("1 1 1 1", "a c #102030", "z")", {1, 1, 0}},
        TXpmCase{"ThreeCharactersAPixel", R"("1 1 1 3", "abc c #102030", "abc")", {}},
        TXpmCase{"RowsMissing", R"("1 2 1 1", "a c #102030", "a")", {}},
        TXpmCase{"NoHeader", "", {}},
        // The header's numbers: blanks of either kind between them, a hot spot after them.
        TXpmCase{"HeaderWithTabsAndAHotSpot", "\"1\t1  1 1 0 0\", \"a c #102030\", \"a\"", {1, 1, 0xFF102030}},
        TXpmCase{"HeaderNotNumbers", R"("one 1 1 1", "a c #102030", "a")", {}},
        TXpmCase{"HeaderShort", R"("1 1 1", "a c #102030", "a")", {}},
        TXpmCase{"HeaderOutOfRange", R"("99999999999 1 1 1", "a c #102030", "a")", {}}),
    [](const ::testing::TestParamInfo<TXpmCase>& p) { return std::string(p.param.name); });

TEST(IconScaling, AveragesWhatEachNewPixelCovers) {
    // 3 -> 2 pixels: each new one covers one old pixel whole and half of the middle one.
    const Words row{3, 1, 0xFF0000FF, 0xFF00FF00, 0xFFFF0000};
    // Each new pixel is 1.5 old ones wide, so the weights are 2 to 1: blue 255 * 2 / 3 = 0xAA,
    // green 255 / 3 = 0x55.
    const Words scaled = ScaledIcon(row, 2, 1);
    ASSERT_EQ(scaled.size(), 4u);
    EXPECT_EQ(scaled[2], 0xFF0055AAu);  // (2 * blue + green) / 3
    EXPECT_EQ(scaled[3], 0xFFAA5500u);
}

TEST(IconScaling, TransparentPixelsLendNoColour) {
    const Words picture{2, 2, 0xFFFF0000, 0, 0xFFFF0000, 0};
    // Two of four pixels are opaque, so alpha is 127.5, rounded to 0x80. Colour is weighted by
    // alpha and red stays 0xFF; a plain average would darken it to 0x80. With no opaque pixel the
    // weights sum to zero, and the result must still be 0.
    EXPECT_EQ(ScaledIcon(picture, 1, 1), (Words{1, 1, 0x80FF0000}));
    EXPECT_EQ(ScaledIcon(Words{2, 1, 0, 0}, 1, 1), (Words{1, 1, 0}));
}

TEST(IconScaling, RefusesWhatIsNoPicture) {
    // The header promises four pixels and three follow.
    EXPECT_TRUE(ScaledIcon(Words{2, 2, 1, 2, 3}, 1, 1).empty());
    EXPECT_TRUE(ScaledIcon(Words{2, 1, 1, 2}, 0, 1).empty());
}

struct TSizesCase {
    int size;
    std::vector<int> carried;
};

void PrintTo(const TSizesCase& c, std::ostream* os) { *os << c.size << " px"; }

class WindowIconSizes : public ::testing::TestWithParam<TSizesCase> {};

// _NET_WM_ICON: smallest first, the picture's own size last, each one the same picture.
TEST_P(WindowIconSizes, CarryTheSmallerSizesAndThePicture) {
    platform::InstallWindowIcon(HalfRedXpm(GetParam().size));
    const Words& data = platform::WindowIconData();
    std::vector<int> sizes;
    // The pictures lie end to end, each with its own two-word header. The condition keeps both
    // header words in range, and the ASSERT_LE below does the same for the pixels before they are
    // read.
    for (std::size_t at = 0; at + 2 <= data.size();) {
        const std::uint32_t width = data[at], height = data[at + 1];
        ASSERT_EQ(width, height);
        ASSERT_LE(at + 2 + width * height, data.size());
        sizes.push_back(static_cast<int>(width));
        const auto pixel = [&](std::uint32_t x) { return data[at + 2 + (height / 2) * width + x]; };
        EXPECT_EQ(pixel(0), 0xFFFF0000u) << width << " px: the left edge is red";
        EXPECT_EQ(pixel(width - 1), 0u) << width << " px: the right edge is transparent";
        at += 2 + width * height;
    }
    EXPECT_EQ(sizes, GetParam().carried);
}

// The picture's own size appears once, also when it equals one of the standard sizes, as with 32.
INSTANTIATE_TEST_SUITE_P(Pictures, WindowIconSizes,
                         ::testing::Values(TSizesCase{64, {16, 32, 48, 64}}, TSizesCase{32, {16, 32}},
                                           TSizesCase{16, {16}}),
                         [](const ::testing::TestParamInfo<TSizesCase>& p) { return std::to_string(p.param.size); });

TEST(WindowIcon, NoPictureNoIcon) {
    // Unreadable text must leave the list empty, even if an earlier test in the same process
    // installed a picture.
    platform::InstallWindowIcon("not a picture");
    EXPECT_TRUE(platform::WindowIconData().empty());
}

}  // namespace
