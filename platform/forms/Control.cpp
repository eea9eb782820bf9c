#include "forms/Control.h"

#include <FL/Fl_Group.H>
#include <FL/Fl_Widget.H>

#include "forms/FltkColor.h"
#include "forms/Form.h"

// FLTK's own: lets go of the keyboard focus, the pointer and a press that a widget holds.
void fl_throw_focus(Fl_Widget* widget);

namespace platform {

TControl::TControl(TComponent* AOwner, Fl_Widget* widget)
    : TComponent(AOwner), widget_(widget), bounds_{widget->x(), widget->y(), widget->w(), widget->h()} {}

TControl::~TControl() {
    SetParent(nullptr);
    delete widget_;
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

void TControl::SetBounds(TBounds bounds) {
    if (bounds == bounds_) return;
    const TBounds previous = bounds_;
    bounds_ = bounds;
    widget_->resize(bounds.left, bounds.top, bounds.width, bounds.height);
    if (parent_ != nullptr) parent_->ControlChanged(*this, previous);
}

void TControl::SetVisible(bool value) {
    if (value == visible_) return;
    visible_ = value;
    if (value) {
        widget_->show();
    } else {
        // Fl_Widget::hide() would redraw the whole window; the form repaints only the bounds
        // that the control leaves.
        const bool wasShown = widget_->visible_r();
        widget_->clear_visible();
        if (wasShown) {
            widget_->handle(FL_HIDE);
            fl_throw_focus(widget_);
        }
    }
    if (parent_ != nullptr) parent_->ControlChanged(*this, bounds_);
}

void TControl::ApplyFont(const TWidgetFont& font, TRgb color) {
    widget_->labelfont(static_cast<Fl_Font>(font.face));
    widget_->labelsize(static_cast<Fl_Fontsize>(font.size));
    widget_->labelcolor(ToFlColor(color));
}

void TControl::SetTabOrder(int value) {
    tabOrder_ = value;
    if (parent_ != nullptr) parent_->ArrangeTabOrder();
}

void TControl::SetParent(TForm* parent) {
    if (parent == parent_) return;
    if (parent_ != nullptr) parent_->RemoveControl(*this);
    parent_ = parent;
    if (parent_ != nullptr) parent_->InsertControl(*this);
}

}  // namespace platform
