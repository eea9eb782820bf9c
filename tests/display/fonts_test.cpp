/*
 * Compares the font mapping's tabulated text heights with measured ones, and checks which family
 * names count as installed, with the library connected to a private X server.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "forms/FontMapping.h"

// Last: it brings Xlib's macros.
#include "LibraryDisplay.h"

namespace {

using platform::TFont;

class FontMetrics : public ::testing::Test {
protected:
    void SetUp() override { display_tests::OpenLibraryDisplay(server_); }
    // Constructed before SetUp runs, so the server is there when the display is opened.
    e2e::XServer server_;
};

// The layout skips measuring where a substitute's metrics are known; the fonts must agree.
TEST_F(FontMetrics, KnownTextHeightsAreWhatTheFontsGive) {
    struct TCase {
        const char* name;
        int height;
    };
    for (const TCase& c : {TCase{"MS Sans Serif", -11}, TCase{"Liberation Sans", -11}}) {
        TFont font;
        font.Name = c.name;
        font.Height = c.height;
        const auto known = platform::KnownTextHeight(font);
        // Must end the test when empty, as the next line dereferences it.
        ASSERT_TRUE(known.has_value()) << c.name;
        EXPECT_EQ(*known, platform::TextHeightOf(platform::WidgetFont(font))) << c.name;
    }
}

TEST_F(FontMetrics, OtherFontsAreMeasured) {
    // Each font here changes one property of a default TFont, so a failure points to that
    // property.
    TFont larger;
    larger.Height = -17;
    EXPECT_FALSE(platform::KnownTextHeight(larger).has_value());
    EXPECT_GT(platform::TextHeightOf(platform::WidgetFont(larger)), 13);

    TFont bold;
    bold.Bold = true;
    EXPECT_FALSE(platform::KnownTextHeight(bold).has_value());

    TFont other;
    other.Name = "DejaVu Sans";
    EXPECT_FALSE(platform::KnownTextHeight(other).has_value());
}

// The known metrics are trusted only where fontconfig gives the substitute itself.
TEST_F(FontMetrics, SubstituteInstalledOnlyWhereFontconfigGivesIt) {
    platform::PrepareFontsInBackground();
    EXPECT_TRUE(platform::SubstituteInstalled("Liberation Sans"));
    EXPECT_TRUE(platform::SubstituteInstalled("liberation sans")) << "family names are not case-sensitive";
    // fontconfig offers a fallback for a family it lacks, so getting some font must not count as
    // installed.
    EXPECT_FALSE(platform::SubstituteInstalled("No Such Family 3141"));
}

}  // namespace
