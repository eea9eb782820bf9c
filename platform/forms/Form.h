#pragma once
// A top-level window built from its form description.
//
// Left, Top, Width and Height are those of the outer frame, title bar included, in screen
// coordinates whose origin is the primary monitor's top-left corner. The client area is painted
// by OnPaint after the area to paint has been erased with Color; the canvas then draws only into
// that area, inside a paint, or into the whole client area outside one. The controls are child
// windows, which the server keeps the form's drawing off.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/Component.h"
#include "core/ComponentClass.h"
#include "core/Property.h"
#include "core/Published.h"
#include "forms/Control.h"
#include "graphics/Canvas.h"
#include "windowing/Painter.h"
#include "windowing/Window.h"

namespace platform {

class TForm : public TComponent, private TCanvasSurface, private windowing::TWindowClient {
public:
    explicit TForm(TComponent* AOwner);
    ~TForm() override;

    static const char* StaticClassName() { return "TForm"; }
    const char* ClassName() const override { return Published().className.c_str(); }
    static const TComponentClass& Class();

    // The fields and handlers that the form's description may name; a form class lists its own.
    virtual const TPublishedTable& Published() const;

    // The rest of construction, once the form object exists: builds the components from the
    // description resource named after the class (in upper case), opens the display, scales the
    // layout, and raises OnCreate. Throws on a broken or missing description.
    void AfterConstruction();

    int GetLeft() const { return frame_.left; }
    int GetTop() const { return frame_.top; }
    int GetWidth() const { return frame_.width; }
    int GetHeight() const { return frame_.height; }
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
    const std::vector<TControl*>& Controls() const { return controls_; }
    // The client area on the root window, as the server last told it.
    TBounds ClientOnScreen() const { return window_ ? window_->Place() : ClientPlace(); }
    // The form's window, made when the display opens; none before.
    windowing::TNativeWindow* Window() const { return window_.get(); }

    // The control that gets the keys; none when no control can take the focus.
    TControl* ActiveControl() const { return active_; }
    void SetActiveControl(TControl* control);
    // Whether the form's window has the keyboard focus.
    bool WindowFocused() const { return focused_; }
    // A control stopped being able to take the focus (hidden, removed): the focus moves on.
    void ControlCannotFocus(TControl& control);

    // Paints what waits to be painted (exposures and the program's own damage); the loop calls
    // this for every form after it has handled the events that were waiting.
    void PaintPending();
    // Whether the form has something to paint that it may paint now.
    bool WantsPaint() const;

    // A modal box over this form: transient for it, placed over it, run by the loop until it
    // closes (Close) or the application ends.
    void ShowModal();
    bool ModalDone() const { return modalDone_; }

protected:
    // For forms built in code (the error boxes): the window is made without a description, at
    // 1x1 where the place is asked for when it is shown. A form's own window is made when it is
    // first shown, at the size it is shown with (Show).
    void CreateWindowNow(std::optional<TBounds> at = std::nullopt);
    virtual void PaintWindow(windowing::TPainter& /*painter*/) {}
    virtual void KeyForForm(const windowing::TKeyInput& /*key*/) {}

private:
    // TCanvasSurface
    bool BeginDraw(int& clientWidth, int& clientHeight) override;
    void FillSpans(const std::vector<TSpan>& spans, TRgb color) override;
    void EndDraw() override;
    int Scale120() override;

    // TWindowClient
    void Exposed() override;
    void Reparented(bool toRoot) override;
    void Configured(const TBounds& place) override;
    void Mapped() override;
    void Unmapped() override;
    void DestroyedByOthers() override;
    void PropertyChanged(windowing::TWindowProperty property, bool deleted) override;
    void CloseRequested() override;
    void Key(const windowing::TKeyInput& key) override;
    void PreeditChanged(const windowing::TPreedit& preedit) override;
    void FocusChanged(bool focused) override;
    void TextDropped(const std::string& utf8, int x, int y) override;
    void Pointer(const windowing::TPointerInput& input) override;
    TControl* ControlAt(int x, int y) const;

    void LoadDescription();
    void ApplyFont();
    void ConfirmFont();
    void PaintClientArea(const std::vector<TBounds>& region);
    void PlaceWindow();
    void FrameKnown(const std::optional<windowing::TFrameExtents>& stated);
    void ReadyToPaint();
    void MapWindow();
    void JudgeFrame();
    void CheckCorrectedPlace();
    bool FrameHoldsWindow();
    void WmStateChanged();
    void AwaitPlaceAnswer(std::function<void()> then, bool orGuard = false);
    TBounds ClientPlace() const;
    TBounds RequestedPlace() const;
    void MoveFocus(bool forward);
    void FocusFirst();
    std::vector<TControl*> TabOrderList() const;

    std::unique_ptr<windowing::TNativeWindow> window_;
    std::unique_ptr<windowing::TPainter> painter_;
    std::unique_ptr<TCanvas> canvas_;
    std::vector<TControl*> controls_;
    TControl* active_ = nullptr;
    TControl* pressedControl_ = nullptr;  // took a press that came to the form's window
    TBounds lastPlace_{};
    TBounds frame_{0, 0, 320, 240};
    windowing::TFrameExtents extents_;
    std::string caption_;
    TColor color_;
    int dpi_ = 96;
    // The window font whose known text height the layout took before the font was opened;
    // ConfirmFont settles it before any text is drawn.
    struct TUnconfirmedFont {
        TFont font;
        int textHeight;
    };
    std::optional<TUnconfirmedFont> unconfirmedFont_;
    bool focused_ = false;
    bool modal_ = false;
    bool modalDone_ = false;
    // Placement: the first paint waits until the window is viewable where it belongs.
    bool placed_ = false;  // the bounds have gone to the server (Show); before that they are only kept
    bool mapped_ = false;
    bool frameSettled_ = false;
    bool frameAsked_ = false;  // _NET_REQUEST_FRAME_EXTENTS went out before the mapping
    std::optional<windowing::TFrameExtents> frameAnswer_;  // the manager's answer to it
    bool awaitingExtents_ = false;  // mapped, for a manager that states frames and has not yet
    bool frameKnown_ = false;  // the frame around the mapped window has been seen
    bool corrected_ = false;   // the place was corrected once after the mapping
    bool offsetCorrected_ = false;  // and once more by the offset the manager read it with
    TBounds readingOffset_{};       // that offset (left, top), added to every request since
    bool managerSized_ = false;     // the manager gave the client area a size of its own
    bool awaitingFrameGrowth_ = false;  // the first picture waits for the frame to hold the window
    bool frameGrowthJudged_ = false;    // the frame was seen to hold it, or the guard ended the wait
    int growthGuard_ = 0;
    bool iconic_ = false;  // WM_STATE said iconic last
    bool unmappedSinceIconic_ = false;
    bool mapAsked_ = false;
    bool reparented_ = false;
    bool paintedBefore_ = false;
    bool pointerShaped_ = false;  // the arrow set on the window, after the first picture
    std::optional<TBounds> hiddenSize_;  // the size the window had when it was last unmapped
    bool awaitingRestoredSize_ = false;  // mapped again, at another size than it was hidden with
    int restoreGuard_ = 0;
    std::function<void()> onPlaceAnswer_;  // what waits for the answer to the last place request
    int fallback_ = 0;  // Application->CallAt id of the guard against a manager that never answers
};

}  // namespace platform
