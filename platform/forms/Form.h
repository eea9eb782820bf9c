#pragma once
// A top-level window built from its form description.
//
// Left, Top, Width and Height are those of the outer frame, title bar included, in screen
// coordinates whose origin is the primary monitor's top-left corner. The client area is painted
// by OnPaint after the damaged part has been erased with Color; the canvas then draws only into
// that part, and never over visible child controls, inside a paint or outside one.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Component.h"
#include "core/ComponentClass.h"
#include "forms/Control.h"
#include "core/Property.h"
#include "core/Published.h"
#include "graphics/Canvas.h"
#include "forms/FontMapping.h"
#include "x11/FrameExtents.h"
#include "x11/X11.h"

namespace platform {

class TFormWindow;

class TForm : public TComponent, private TCanvasSurface {
public:
    explicit TForm(TComponent* AOwner);
    ~TForm() override;

    static const char* StaticClassName() { return "TForm"; }
    const char* ClassName() const override { return Published().className.c_str(); }
    static const TComponentClass& Class();

    // The fields and handlers that the form's description may name; a form class lists its own.
    virtual const TPublishedTable& Published() const;

    // The rest of construction, once the form object exists: builds the components from the
    // description resource named after the class (in upper case), scales the layout, and raises
    // OnCreate. Throws on a broken or missing description.
    void AfterConstruction();

    int GetLeft() const;
    int GetTop() const;
    int GetWidth() const;
    int GetHeight() const;
    void SetLeft(int value);
    void SetTop(int value);
    void SetWidth(int value);
    void SetHeight(int value);
    int GetClientWidth() const;
    int GetClientHeight() const;
    std::string GetCaption() const { return caption_; }
    void SetCaption(std::string value);
    TColor GetColor() const { return color_; }
    void SetColor(TColor value);

    TProperty<TForm, int, &TForm::GetLeft, &TForm::SetLeft> Left{this};
    TProperty<TForm, int, &TForm::GetTop, &TForm::SetTop> Top{this};
    TProperty<TForm, int, &TForm::GetWidth, &TForm::SetWidth> Width{this};
    TProperty<TForm, int, &TForm::GetHeight, &TForm::SetHeight> Height{this};
    TReadOnlyProperty<TForm, int, &TForm::GetClientWidth> ClientWidth{this};
    TReadOnlyProperty<TForm, int, &TForm::GetClientHeight> ClientHeight{this};
    TProperty<TForm, std::string, &TForm::GetCaption, &TForm::SetCaption> Caption{this};
    TProperty<TForm, TColor, &TForm::GetColor, &TForm::SetColor> Color{this};

    TCanvas* const Canvas;
    TFont* const Font;  // the window font, which the controls use
    TNotifyEvent OnCreate;
    TNotifyEvent OnPaint;
    int PixelsPerInch = 96;
    int TextHeight = 13;
    bool OldCreateOrder = false;

    void Show();
    void Close();
    bool Showing() const;

    // Kept by the controls whose parent this form is.
    void InsertControl(TControl& control);
    void RemoveControl(TControl& control);
    // The control was shown, hidden or moved: what it covered before and covers now is painted
    // again, and nothing else.
    void ControlChanged(TControl& control, TBounds previous);
    void ArrangeTabOrder();

private:
    friend class TFormWindow;
    bool BeginDraw(int& clientWidth, int& clientHeight) override;
    void FillSpans(const std::vector<TSpan>& spans, TRgb color) override;
    void EndDraw() override;

    void LoadDescription();
    void ApplyFont();
    void ConfirmFont();
    std::vector<TBounds> VisibleControlBounds() const;
    void PaintClientArea();  // from the window's draw()
    void PlaceWindow();
    void FrameKnown(const x11::TFrameExtents& extents);
    static void FrameTimedOut(void* form);
    void WindowPlaced(const TBounds& place);  // as the server reports it
    void ReadyToPaint();

    std::unique_ptr<TFormWindow> window_;
    std::unique_ptr<TCanvas> canvas_;
    std::vector<TControl*> controls_;
    std::vector<TControl*> shownDuringPaint_;
    TBounds frame_{0, 0, 320, 240};
    x11::TFrameExtents extents_;  // of the frame the window manager puts around the window
    std::unique_ptr<x11::TFrameWatch> frameWatch_;
    std::string caption_;
    TColor color_;
    // The window font whose known text height the layout took before fontconfig was asked
    // whether that font is installed; ConfirmFont settles it before any text is drawn.
    struct TUnconfirmedFont {
        std::string family;
        TWidgetFont font;
        int textHeight;
    };
    std::optional<TUnconfirmedFont> unconfirmedFont_;
    bool inPaint_ = false;
    bool frameSettled_ = false;  // the real frame is known and the window is where it belongs
    // Whether a paint has run: from then on the controls were on the screen when an area is
    // painted again.
    bool paintedBefore_ = false;
    bool paintDeferred_ = false;
    std::optional<TBounds> awaitedPlace_;
};

}  // namespace platform
