#pragma once
// The drawing surface of a window. Shapes are rasterised into runs, clipped to the client area
// and handed to the surface, which clips them further (to the area being painted and away from
// visible child controls) and puts them on the screen at once.

#include <memory>
#include <vector>

#include "graphics/Brush.h"
#include "graphics/Font.h"
#include "graphics/Pen.h"
#include "graphics/Rasterizer.h"

namespace platform {

class TCanvasSurface {
public:
    virtual ~TCanvasSurface() = default;
    // Gets the surface ready for output and gives the client area's size; false when there is
    // nothing to draw on (a window not shown yet).
    virtual bool BeginDraw(int& clientWidth, int& clientHeight) = 0;
    virtual void FillSpans(const std::vector<TSpan>& spans, TRgb color) = 0;
    virtual void EndDraw() = 0;
    // The surface's pixels for 120 of the canvas's coordinates.
    virtual int Scale120() { return 120; }
};

// Keeps the parts of the runs that lie inside [0, width) x [0, height).
std::vector<TSpan> ClipSpans(const std::vector<TSpan>& spans, int width, int height);

class TCanvas {
public:
    explicit TCanvas(TCanvasSurface& surface);
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    TBrush* const Brush;
    TPen* const Pen;
    TFont* const Font;

    void RoundRect(int X1, int Y1, int X2, int Y2, int X3, int Y3);
    void Ellipse(int X1, int Y1, int X2, int Y2);

private:
    void Draw(const TShapeRuns& runs);
    // A coordinate in the surface's pixels, rounded half up.
    int Scaled(int coordinate) const;
    int scale120_ = 120;  // of the drawing under way

    TCanvasSurface& surface_;
    TBrush brush_;
    TPen pen_;
    TFont font_;
};

}  // namespace platform
