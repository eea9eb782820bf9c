// Surface units and buffer pixels at whole and fractional scales: sizes from configures, sizes
// the program asks for, the pointer's points, and the scale read from an output's logical size.

#include <gtest/gtest.h>

#include "windowing/SurfaceScale.h"

namespace {

using platform::windowing::wayland::OutputScale120ths;
using platform::windowing::wayland::TSurfaceScale;

struct TSizeCase {
    int per120;
    int units;   // a configure's size
    int pixels;  // its buffer: units x scale, half rounded up
};

TEST(SurfaceScaleTest, ConfigureSizesToBufferPixels) {
    const TSizeCase cases[] = {
        {120, 641, 641},  {150, 641, 801},  // 801.25
        {150, 642, 803},                    // 802.5 rounds up
        {180, 683, 1025},                   // 1024.5 rounds up
        {180, 682, 1023}, {210, 585, 1024},  // 1023.75
        {210, 341, 597},                    // 596.75
        {240, 510, 1020},
    };
    for (const TSizeCase& c : cases) {
        const TSurfaceScale scale = TSurfaceScale::Of120ths(c.per120, true);
        EXPECT_EQ(scale.ToPixels(c.units), c.pixels) << c.per120 << " " << c.units;
        // The viewport's size, from the buffer, is the configure's again.
        EXPECT_EQ(scale.SizeToUnits(scale.ToPixels(c.units)), c.units) << c.per120 << " " << c.units;
    }
}

TEST(SurfaceScaleTest, EveryUnitSizeSurvivesTheRoundTrip) {
    for (const int per120 : {150, 180, 210, 270, 330})
        for (int units = 1; units < 3000; ++units) {
            const TSurfaceScale scale = TSurfaceScale::Of120ths(per120, true);
            ASSERT_EQ(scale.SizeToUnits(scale.ToPixels(units)), units) << per120 << " " << units;
        }
}

TEST(SurfaceScaleTest, AskedSizesFitAWholeNumberOfUnits) {
    struct TCase {
        TSurfaceScale scale;
        int asked, units, buffer;
    };
    const TCase cases[] = {
        {TSurfaceScale::Whole(1), 333, 333, 333},
        {TSurfaceScale::Whole(2), 333, 167, 334},  // odd: rounded up so the buffer holds it
        {TSurfaceScale::Whole(3), 1, 1, 3},
        {TSurfaceScale::Of120ths(180, true), 333, 222, 333},
        {TSurfaceScale::Of120ths(180, true), 334, 223, 335},  // 222.67: the nearest unit
        {TSurfaceScale::Of120ths(150, true), 333, 266, 333},  // 266.4
        {TSurfaceScale::Of120ths(210, true), 333, 190, 333},  // 190.29
        {TSurfaceScale::Of120ths(210, true), 1, 1, 2},        // never less than one unit
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(c.scale.SizeToUnits(c.asked), c.units) << c.scale.Per120() << " " << c.asked;
        EXPECT_EQ(c.scale.FitPixels(c.asked), c.buffer) << c.scale.Per120() << " " << c.asked;
    }
}

TEST(SurfaceScaleTest, PointsFallInThePixelUnderThem) {
    const TSurfaceScale half = TSurfaceScale::Of120ths(180, true);
    EXPECT_EQ(half.PixelAt(0.0), 0);
    EXPECT_EQ(half.PixelAt(0.6), 0);    // 0.9
    EXPECT_EQ(half.PixelAt(0.7), 1);    // 1.05
    EXPECT_EQ(half.PixelAt(101.0), 151);  // 151.5
    EXPECT_EQ(half.PixelAt(-0.5), -1);  // left of the surface stays outside it
    EXPECT_EQ(TSurfaceScale::Of120ths(150, true).PixelAt(3.99), 4);  // 4.9875
    EXPECT_EQ(TSurfaceScale::Of120ths(210, true).PixelAt(4.0), 7);
    EXPECT_EQ(TSurfaceScale::Whole(2).PixelAt(10.75), 21);
    EXPECT_EQ(half.PlaceToUnits(151), 100);  // 100.67: the unit it is in
    EXPECT_EQ(half.PlaceToUnits(-1), -1);
}

TEST(SurfaceScaleTest, FractionsNeedAViewport) {
    const TSurfaceScale viewed = TSurfaceScale::Of120ths(180, true);
    EXPECT_TRUE(viewed.Fractional());
    EXPECT_EQ(viewed.BufferScale(), 1);
    EXPECT_EQ(viewed.Dpi(), 144);
    const TSurfaceScale whole = TSurfaceScale::Of120ths(180, false);
    EXPECT_FALSE(whole.Fractional());
    EXPECT_EQ(whole.BufferScale(), 2);
    EXPECT_EQ(whole.Dpi(), 192);
    EXPECT_EQ(TSurfaceScale::Of120ths(150, true).Dpi(), 120);
    EXPECT_EQ(TSurfaceScale::Of120ths(210, true).Dpi(), 168);
    EXPECT_EQ(TSurfaceScale::Of120ths(240, true), TSurfaceScale::Whole(2));
    EXPECT_EQ(TSurfaceScale::Of120ths(0, true), TSurfaceScale::Whole(1));  // nonsense: unscaled
    EXPECT_EQ(TSurfaceScale::Of120ths(5000, true), TSurfaceScale::Whole(8));
}

TEST(SurfaceScaleTest, OutputScaleFromItsLogicalSize) {
    // Logical sizes as a compositor truncates them: 1024 / 1.5 = 682.67, / 1.25 = 819.2.
    EXPECT_EQ(OutputScale120ths(1024, 768, 682, 512), 180);
    EXPECT_EQ(OutputScale120ths(1024, 768, 819, 614), 150);
    EXPECT_EQ(OutputScale120ths(1024, 768, 585, 438), 210);
    EXPECT_EQ(OutputScale120ths(1024, 768, 512, 384), 240);
    EXPECT_EQ(OutputScale120ths(1024, 768, 1024, 768), 120);
    EXPECT_EQ(OutputScale120ths(768, 1024, 512, 682), 180);  // turned
    EXPECT_EQ(OutputScale120ths(1024, 768, 0, 0), 0);        // no logical size heard
}

}  // namespace
