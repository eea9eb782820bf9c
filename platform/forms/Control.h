#pragma once
// A visible child control of a form: bounds in client pixels of its form, visibility, tab order,
// and a child window of the form's own, as on the platform the class library stands in for. The
// server keeps the form's drawing off the controls, exposes each control by itself and sends
// each its own pointer input; the form hands the focused control its keys.
//
// A control draws itself in Paint, with the painter clipped to the area that needs it, in its own
// coordinates; it asks for a repaint with Invalidate. It is never focusable or clickable while
// invisible (its window is unmapped then).

#include <memory>

#include "core/Component.h"
#include "core/ComponentClass.h"
#include "core/Property.h"
#include "graphics/Colors.h"
#include "graphics/Font.h"
#include "graphics/Geometry.h"
#include "fonts/TextFont.h"
#include "windowing/Painter.h"
#include "windowing/Window.h"

namespace platform {

class TForm;

class TControl : public TComponent, protected windowing::TWindowClient {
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

    // The parent's font (already scaled to the desktop's resolution), which every control uses.
    void ApplyFont(const TFont& font, int dpi);
    const TFont& ControlFont() const { return font_; }
    int FontDpi() const { return dpi_; }
    // The font's text, opened at the first use (the first picture of a form needs no font).
    fonts::TTextFont& TextFont();
    TRgb FontColor() const;

    // Whether the control can take the keyboard focus now: a kind that takes it, visible, on a
    // form.
    virtual bool CanFocus() const { return false; }
    bool Focused() const;
    // Makes this the form's active control, if it can take the focus.
    void SetFocus();

    // Paints what waits to be painted now (exposures that have come, Invalidate); the form calls
    // this before its own paint handler blocks, so that uncovered controls come back at once.
    void PaintPending();

    // Called by the form: keys while this is the active control, the focus coming or going (the
    // window's focus included: `shown` is whether the focus indication should show).
    virtual void KeyInput(const windowing::TKeyInput& /*key*/) {}
    // The input method's text in composition while this is the active control (empty: none).
    virtual void PreeditInput(const windowing::TPreedit& /*preedit*/) {}
    virtual void FocusShown(bool /*shown*/) {}
    // The focus came by Tab or Shift+Tab (an edit control selects all of its text then).
    virtual void FocusedByTab() {}
    // Makes the child window, once the parent form has its own; the form calls this.
    void CreateWindow();

protected:
    TControl(TComponent* AOwner, TBounds initial, TRgb background);

    virtual void Paint(windowing::TPainter& painter) = 0;
    // Input on the control's own window, in its coordinates.
    virtual void PointerInput(const windowing::TPointerInput& /*input*/) {}
    void Invalidate();
    void Invalidate(const TBounds& rect);
    windowing::TNativeWindow& Window() { return *window_; }
    // Whether the control shows its focus now: it is the active control and its form's window has
    // the keyboard focus.
    bool FocusIndicated() const;
    // Where the control's caret is, in its own coordinates, with the text's ascent: the input
    // method's windows go there.
    void ShowTextCursor(const TBounds& caret, int ascent);

    // TWindowClient
    void Pointer(const windowing::TPointerInput& input) override;
    void TextDropped(const std::string& utf8, int x, int y) override;
    virtual void DroppedText(const std::string& /*utf8*/, int /*x*/, int /*y*/) {}

private:
    friend class TForm;
    std::unique_ptr<windowing::TNativeWindow> window_;
    std::unique_ptr<windowing::TPainter> painter_;
    TForm* parent_ = nullptr;
    TBounds bounds_;
    TRgb background_;
    bool visible_ = true;
    int tabOrder_ = -1;
    TFont font_;
    int dpi_ = 96;
    std::shared_ptr<fonts::TTextFont> textFont_;
};

}  // namespace platform
