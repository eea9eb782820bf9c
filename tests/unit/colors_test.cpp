// Colours: the named triples, system colours resolved through the system colour table, and the
// names that form descriptions use.

#include "graphics/Colors.h"

#include <gtest/gtest.h>

namespace {

using namespace platform;

TEST(Colors, NamedColoursStandForTheirTriples) {
    const struct {
        const char* name;
        TColor color;
        TRgb rgb;
    } cases[] = {
        {"clBlack", clBlack, {0, 0, 0}},       {"clMedGray", clMedGray, {160, 160, 164}},
        {"clRed", clRed, {255, 0, 0}},         {"clLime", clLime, {0, 255, 0}},
        {"clBlue", clBlue, {0, 0, 255}},       {"clYellow", clYellow, {255, 255, 0}},
        {"clWhite", clWhite, {255, 255, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TRgb rgb = ColorToRGB(c.color);
        EXPECT_EQ(rgb.r, c.rgb.r);
        EXPECT_EQ(rgb.g, c.rgb.g);
        EXPECT_EQ(rgb.b, c.rgb.b);
    }
    // A triple is stored with red in the low byte.
    EXPECT_EQ(clRed, 0x0000FF);
    EXPECT_EQ(clBlue, 0xFF0000);
    EXPECT_EQ(RGB(1, 2, 3), 0x030201);
    EXPECT_EQ(ColorToRGB(RGB(1, 2, 3)), (TRgb{1, 2, 3}));
}

TEST(Colors, SystemColoursResolveThroughTheTable) {
    EXPECT_EQ(ColorToRGB(clWindowText), (TRgb{0, 0, 0}));
    // Read as a plain triple, a system colour would be its index in the red byte.
    const struct {
        const char* name;
        TColor color;
        int index;
    } cases[] = {
        {"clWindow", clWindow, 5},   {"clWindowText", clWindowText, 8}, {"clBtnFace", clBtnFace, 15},
        {"clBtnText", clBtnText, 18}, {"cl3DLight", cl3DLight, 22},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.color, SystemColor(c.index));
        EXPECT_NE(ColorToRGB(c.color), (TRgb{static_cast<std::uint8_t>(c.index), 0, 0}));
    }
    // Light colours of the scheme are light, whatever their exact values.
    for (const TColor light : {clWindow, clBtnFace, cl3DLight}) {
        const TRgb rgb = ColorToRGB(light);
        EXPECT_GE(rgb.r + rgb.g + rgb.b, 3 * 192);
    }
}

TEST(Colors, IdentToColorKnowsEveryNameAndNoOther) {
    const struct {
        const char* name;
        TColor color;
    } known[] = {
        {"clBlack", clBlack},     {"clMedGray", clMedGray},       {"clRed", clRed},
        {"clLime", clLime},       {"clBlue", clBlue},             {"clYellow", clYellow},
        {"clWhite", clWhite},     {"clWindow", clWindow},         {"clWindowText", clWindowText},
        {"clBtnFace", clBtnFace}, {"clBtnText", clBtnText},       {"cl3DLight", cl3DLight},
    };
    for (const auto& c : known) {
        const auto color = IdentToColor(c.name);
        ASSERT_TRUE(color.has_value()) << c.name;
        EXPECT_EQ(*color, c.color) << c.name;
    }
    for (const char* unknown : {"clNoSuchColour", "", "MedGray", "clMedGrey", "clRed "})
        EXPECT_FALSE(IdentToColor(unknown).has_value()) << "'" << unknown << "'";
}

}  // namespace
