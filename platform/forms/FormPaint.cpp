#include "forms/Form.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <vector>

#include "forms/Application.h"
#include "forms/FormWindow.h"
#include "graphics/Colors.h"
#include "x11/X11.h"

// Painting of the client area, and the surface the form's canvas draws on.

namespace platform {

void TForm::ControlChanged(TControl& control, TBounds previous) {
    if (inPaint_ && control.GetVisible()) shownDuringPaint_.push_back(&control);
    // FLTK keeps the union of the damaged rectangles as the clip of the next draw(), so the paint
    // replays its sequence but draws only there.
    for (const TBounds& b : {previous, control.Bounds()})
        window_->damage(FL_DAMAGE_ALL, b.left, b.top, b.width, b.height);
}

std::vector<TBounds> TForm::VisibleControlBounds() const {
    std::vector<TBounds> bounds;
    for (const TControl* control : controls_)
        if (control->GetVisible()) bounds.push_back(control->Bounds());
    return bounds;
}

void TForm::PaintClientArea() {
    if (!frameSettled_) {
        paintDeferred_ = true;
        return;
    }
    // The server fills an uncovered area with the form's colour, controls included, for they are
    // no windows of their own; they are drawn again at once, not only after the paint handler has
    // slept through its steps. The first paint draws its picture first: no control was shown yet.
    if (paintedBefore_) {
        ConfirmFont();
        window_->DrawChildren();
    }
    paintedBefore_ = true;
    inPaint_ = true;
    shownDuringPaint_.clear();
    x11::PushClip(window_->w(), window_->h(), VisibleControlBounds(), true);
    const TRgb background = ColorToRGB(color_);
    fl_color(background.r, background.g, background.b);
    fl_rectf(0, 0, window_->w(), window_->h());
    if (OnPaint) Application->Dispatch([&] { OnPaint(this); });
    x11::PopClip();
    inPaint_ = false;
    // The picture needs no font, and the first one does not wait for the font machinery, which
    // starts on a thread of its own and may still be at it; the controls do. Where the substitute
    // font turns out missing, they are rescaled here, and what they left and took is painted
    // again.
    ConfirmFont();
    window_->DrawChildren();
    // A control made visible by the paint handler may lie outside the painted area.
    for (TControl* control : shownDuringPaint_)
        if (control->GetVisible()) window_->DrawChildUnclipped(control->Widget());
    shownDuringPaint_.clear();
    x11::EndStartup();  // the first picture is on the screen
}

bool TForm::BeginDraw(int& clientWidth, int& clientHeight) {
    if (!window_->shown()) return false;
    // Inside a paint the controls keep the bounds that the paint's clip was made with.
    if (!inPaint_) ConfirmFont();
    // Outside a paint the window must be made current, which also drops the clip of the last
    // partial repaint.
    if (!inPaint_) window_->make_current();
    clientWidth = window_->w();
    clientHeight = window_->h();
    x11::PushClip(clientWidth, clientHeight, VisibleControlBounds(), inPaint_);
    return true;
}

void TForm::FillSpans(const std::vector<TSpan>& spans, TRgb color) { x11::FillSpans(spans, color); }

void TForm::EndDraw() { x11::PopClip(); }

}  // namespace platform
