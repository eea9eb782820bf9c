#include "forms/Form.h"

#include "windowing/Pointer.h"

#include "forms/Accessibility.h"
#include "forms/Application.h"
#include "graphics/Colors.h"
#include "windowing/Keyboard.h"
#include "windowing/WindowSystem.h"

// Painting of the client area, and the surface the form's canvas draws on.

namespace platform {

bool TForm::WantsPaint() const {
    if (!window_ || !mapped_ || !frameSettled_ || awaitingRestoredSize_ || awaitingFrameGrowth_) return false;
    if (window_->PaintPending()) return true;
    // The first picture comes first: the controls' exposures may come in a read before the
    // form's, and their text would make the picture wait for the fonts.
    if (!paintedBefore_) return false;
    for (const TControl* control : controls_)
        if (control->window_ && control->window_->IsMapped() && control->window_->PaintPending()) return true;
    return false;
}

void TForm::PaintPending() {
    if (!paintedBefore_ && !FrameHoldsWindow()) return;
    // Uncovered controls come back at once, before the paint handler sleeps through its steps.
    // The first picture needs no font and comes first: no control has been seen yet.
    if (paintedBefore_) {
        ConfirmFont();
        for (TControl* control : controls_) control->PaintPending();
    }
    if (window_->PaintPending()) {
        PaintClientArea(window_->TakePaintRegion());
        paintedBefore_ = true;
    }
    ConfirmFont();
    for (TControl* control : controls_) control->PaintPending();
    windowing::EndStartup();
    // The keyboard's set-up waits for the server; the first picture does not wait for it.
    windowing::StartKeyboard();
    // The cursor theme is read after the first picture, as the keyboard is.
    if (paintedBefore_ && !pointerShaped_) {
        pointerShaped_ = true;
        windowing::SetPointerShape(window_->Id(), windowing::TPointerShape::Arrow);
    }
    if (TAccessibilityObserver* observer = AccessibilityObserver()) observer->FormPainted(*this);
}

void TForm::PaintClientArea(const std::vector<TBounds>& region) {
    painter_->SetClip(region);
    painter_->FillRects(region, ColorToRGB(color_));
    PaintWindow(*painter_);
    if (OnPaint) Application->Dispatch([&] { OnPaint(this); });
    painter_->SetClip(std::nullopt);
}

bool TForm::BeginDraw(int& clientWidth, int& clientHeight) {
    if (!window_) return false;
    clientWidth = window_->Place().width;
    clientHeight = window_->Place().height;
    return true;
}

void TForm::FillSpans(const std::vector<TSpan>& spans, TRgb color) { painter_->FillSpans(spans, color); }

void TForm::EndDraw() {}

int TForm::Scale120() { return window_ ? windowing::CanvasScale120() : 120; }

}  // namespace platform
