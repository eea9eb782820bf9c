/*
 * Keeps a control's child window in step with its parent form, bounds and visibility. Bounds,
 * visibility and font can be set before there is a window: they stay in fields, and CreateWindow
 * applies them once the parent form has a window of its own. SetParent ties the two lifetimes
 * together, making the window on joining a form and dropping it on leaving. Painting, pointer
 * input and dropped text reach the subclass's virtual methods through Application->Dispatch.
 */
#include "forms/Control.h"

#include "forms/Accessibility.h"
#include "forms/Application.h"
#include "forms/Form.h"
#include "graphics/Colors.h"

namespace platform {

TControl::TControl(TComponent* AOwner, TBounds initial, TRgb background)
    : TComponent(AOwner), bounds_(initial), background_(background) {}

TControl::~TControl() {
    // The observer hears of it while the control still has its parent and bounds.
    if (TAccessibilityObserver* observer = AccessibilityObserver()) observer->Destroyed(*this);
    // Leaving the form takes this control out of its list and clears its active and pressed
    // pointers, which would otherwise dangle.
    SetParent(nullptr);
}

const TComponentClass& TControl::Class() {
    static const TComponentClass cls = [] {
        TComponentClass c("TControl", nullptr, nullptr);
        c.Integer<TControl>("Left", [](TControl& x, int v) { x.SetLeft(v); })
            .Integer<TControl>("Top", [](TControl& x, int v) { x.SetTop(v); })
            .Integer<TControl>("Width", [](TControl& x, int v) { x.SetWidth(v); })
            .Integer<TControl>("Height", [](TControl& x, int v) { x.SetHeight(v); })
            .Boolean<TControl>("Visible", [](TControl& x, bool v) { x.SetVisible(v); })
            .Integer<TControl>("TabOrder", [](TControl& x, int v) { x.SetTabOrder(v); });
        return c;
    }();
    return cls;
}

void TControl::CreateWindow() {
    // Both SetParent and the form may call this, in either order; a call that comes too early or a
    // second time does nothing.
    if (window_ || parent_ == nullptr || parent_->Window() == nullptr) return;
    windowing::TNativeWindow::TOptions options;
    options.parent = parent_->Window();
    // Each side is at least 1, but mapping goes by the real bounds: a 0x20 control gets a 1x20
    // window that stays unmapped.
    options.bounds = {bounds_.left, bounds_.top, std::max(1, bounds_.width), std::max(1, bounds_.height)};
    options.background = background_;
    window_ = windowing::TNativeWindow::Create(static_cast<windowing::TWindowClient&>(*this), options);
    painter_ = windowing::TPainter::Create(*window_);
    if (visible_ && bounds_.width > 0 && bounds_.height > 0) window_->Map();
}

void TControl::SetBounds(TBounds bounds) {
    if (bounds == bounds_) return;
    const bool resized = bounds.width != bounds_.width || bounds.height != bounds_.height;
    bounds_ = bounds;
    if (!window_) return;
    // An empty control keeps its window, unmapped and at its old place. Growing from 0x20 to 50x20
    // later moves, maps and repaints it with the full new bounds.
    if (bounds.width <= 0 || bounds.height <= 0) {
        window_->Unmap();
        return;
    }
    window_->MoveResize(bounds);
    if (visible_ && !window_->IsMapped()) window_->Map();
    // The server keeps the window's contents where it moved; a new size is drawn anew.
    if (resized) Invalidate();
}

void TControl::SetVisible(bool value) {
    if (value == visible_) return;
    visible_ = value;
    if (window_) {
        if (value && bounds_.width > 0 && bounds_.height > 0)
            window_->Map();
        else
            window_->Unmap();
    }
    if (!value && parent_ != nullptr) parent_->ControlCannotFocus(*this);
    if (TAccessibilityObserver* observer = AccessibilityObserver()) observer->VisibilityChanged(*this);
}

void TControl::SetTabOrder(int value) { tabOrder_ = value; }

void TControl::SetParent(TForm* parent) {
    if (parent == parent_) return;
    if (parent_ != nullptr) {
        // The form hears of the lost focus before RemoveControl, which clears its active control.
        parent_->ControlCannotFocus(*this);
        parent_->RemoveControl(*this);
        // The painter was created on the window, so it goes first.
        painter_.reset();
        window_.reset();
    }
    parent_ = parent;
    if (parent_ != nullptr) {
        parent_->InsertControl(*this);
        CreateWindow();
    }
}

void TControl::ApplyFont(const TFont& font, int dpi) {
    font_ = font;
    dpi_ = dpi;
    // TextFont opens the new font at its next use; a reference got from it earlier should not be
    // kept past this.
    textFont_.reset();
    Invalidate();
}

fonts::TTextFont& TControl::TextFont() {
    if (!textFont_) textFont_ = fonts::OpenCached(font_, dpi_);
    return *textFont_;
}

TRgb TControl::FontColor() const { return ColorToRGB(font_.Color); }

bool TControl::Focused() const { return parent_ != nullptr && parent_->ActiveControl() == this; }

bool TControl::FocusIndicated() const { return Focused() && parent_->WindowFocused(); }

void TControl::ShowTextCursor(const TBounds& caret, int ascent) {
    // The control's window lies at its bounds in the form's.
    if (parent_ != nullptr && parent_->Window() != nullptr)
        parent_->Window()->SetTextCursor({bounds_.left + caret.left, bounds_.top + caret.top, caret.width, caret.height},
                                         ascent);
}

void TControl::SetFocus() {
    if (parent_ != nullptr && CanFocus()) parent_->SetActiveControl(this);
}

void TControl::Invalidate() { Invalidate({0, 0, bounds_.width, bounds_.height}); }

void TControl::Invalidate(const TBounds& rect) {
    if (window_) window_->Invalidate(rect);
}

void TControl::PaintPending() {
    if (!window_ || !window_->IsMapped() || !window_->PaintPending()) return;
    const std::vector<TBounds> region = window_->TakePaintRegion();
    painter_->SetClip(region);
    Application->Dispatch([&] { Paint(*painter_); });
    painter_->SetClip(std::nullopt);
}

void TControl::Pointer(const windowing::TPointerInput& input) {
    // Focus is requested before the press is handed on, and only button 1 requests it.
    if (input.kind == windowing::TPointerInput::Kind::Press && input.button == 1) SetFocus();
    Application->Dispatch([&] { PointerInput(input); });
}

void TControl::TextDropped(const std::string& utf8, int x, int y) {
    Application->Dispatch([&] { DroppedText(utf8, x, y); });
}

}  // namespace platform
