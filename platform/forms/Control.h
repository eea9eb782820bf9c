#pragma once
// A visible child control of a form: bounds in client pixels of its form, visibility, tab order.
// Each control wraps one FLTK widget, which its class creates.

#include "core/Component.h"
#include "core/ComponentClass.h"
#include "core/Property.h"
#include "forms/FontMapping.h"
#include "graphics/Geometry.h"

class Fl_Widget;

namespace platform {

class TForm;

class TControl : public TComponent {
public:
    ~TControl() override;
    static const char* StaticClassName() { return "TControl"; }
    const char* ClassName() const override { return StaticClassName(); }
    static const TComponentClass& Class();

    int GetLeft() const { return bounds_.left; }
    int GetTop() const { return bounds_.top; }
    int GetWidth() const { return bounds_.width; }
    int GetHeight() const { return bounds_.height; }
    bool GetVisible() const { return visible_; }
    int GetTabOrder() const { return tabOrder_; }
    void SetLeft(int value) { SetBounds({value, bounds_.top, bounds_.width, bounds_.height}); }
    void SetTop(int value) { SetBounds({bounds_.left, value, bounds_.width, bounds_.height}); }
    void SetWidth(int value) { SetBounds({bounds_.left, bounds_.top, value, bounds_.height}); }
    void SetHeight(int value) { SetBounds({bounds_.left, bounds_.top, bounds_.width, value}); }
    void SetVisible(bool value);
    void SetTabOrder(int value);

    TProperty<TControl, int, &TControl::GetLeft, &TControl::SetLeft> Left{this};
    TProperty<TControl, int, &TControl::GetTop, &TControl::SetTop> Top{this};
    TProperty<TControl, int, &TControl::GetWidth, &TControl::SetWidth> Width{this};
    TProperty<TControl, int, &TControl::GetHeight, &TControl::SetHeight> Height{this};
    TProperty<TControl, bool, &TControl::GetVisible, &TControl::SetVisible> Visible{this};
    TProperty<TControl, int, &TControl::GetTabOrder, &TControl::SetTabOrder> TabOrder{this};

    TBounds Bounds() const { return bounds_; }
    void SetBounds(TBounds bounds);
    TForm* Parent() const { return parent_; }
    void SetParent(TForm* parent);
    Fl_Widget& Widget() const { return *widget_; }

    // The parent's font, which every control uses.
    virtual void ApplyFont(const TWidgetFont& font, TRgb color);

protected:
    // The control takes ownership of the widget.
    TControl(TComponent* AOwner, Fl_Widget* widget);

private:
    Fl_Widget* widget_;
    TForm* parent_ = nullptr;
    TBounds bounds_;
    bool visible_ = true;
    int tabOrder_ = -1;
};

}  // namespace platform
