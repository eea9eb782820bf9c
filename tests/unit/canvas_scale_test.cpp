// A canvas on a surface whose pixels are finer than its coordinates (a scaled Wayland surface):
// shapes are drawn at the scale, so that they keep their size on the output.

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "graphics/Canvas.h"
#include "graphics/Colors.h"

namespace {

using platform::TCanvas;
using platform::TCanvasSurface;
using platform::TRgb;
using platform::TSpan;

class ScaledSurface final : public TCanvasSurface {
public:
    explicit ScaledSurface(int scale120) : scale120_(scale120) {}
    bool BeginDraw(int& width, int& height) override {
        width = height = 2000;
        return true;
    }
    void FillSpans(const std::vector<TSpan>& spans, TRgb /*color*/) override {
        for (const TSpan& s : spans) {
            left = std::min(left, s.x0), right = std::max(right, s.x1);
            top = std::min(top, s.y), bottom = std::max(bottom, s.y);
        }
    }
    void EndDraw() override {}
    int Scale120() override { return scale120_; }
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;  // what was drawn

private:
    int scale120_;
};

TEST(CanvasScaleTest, ShapesAreDrawnAtTheSurfacesScale) {
    struct TCase {
        int scale120;
        int left, top, right, bottom;  // the pixels drawn for RoundRect(20, 20, 200, 200, 20, 20)
    };
    // The right and bottom edges are exclusive: 200 x 1.5 = 300 draws up to pixel 299.
    const TCase cases[] = {{120, 20, 20, 199, 199}, {150, 25, 25, 249, 249}, {180, 30, 30, 299, 299},
                           {210, 35, 35, 349, 349}, {240, 40, 40, 399, 399}};
    for (const TCase& c : cases) {
        ScaledSurface surface(c.scale120);
        TCanvas canvas(surface);
        canvas.RoundRect(20, 20, 200, 200, 20, 20);
        EXPECT_EQ(surface.left, c.left) << c.scale120;
        EXPECT_EQ(surface.top, c.top) << c.scale120;
        EXPECT_EQ(surface.right, c.right) << c.scale120;
        EXPECT_EQ(surface.bottom, c.bottom) << c.scale120;
    }
}

TEST(CanvasScaleTest, OddCoordinatesRoundHalfUp) {
    ScaledSurface surface(180);
    TCanvas canvas(surface);
    canvas.Ellipse(-3, 1, 7, 101);  // -4.5 -> -4, 1.5 -> 2, 10.5 -> 11, 151.5 -> 152
    EXPECT_EQ(surface.left, 0);     // clipped at the surface's edge
    EXPECT_EQ(surface.top, 2);
    EXPECT_EQ(surface.right, 10);
    EXPECT_EQ(surface.bottom, 151);
}

}  // namespace
