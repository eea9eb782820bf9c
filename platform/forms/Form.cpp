#include "forms/Form.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <optional>

#include "base/SysUtils.h"
#include "core/FormReader.h"
#include "forms/Application.h"
#include "forms/FltkColor.h"
#include "forms/FontMapping.h"
#include "graphics/ColorProperty.h"
#include "graphics/Layout.h"
#include "x11/X11.h"

namespace platform {

// The FLTK window of a form. Single-buffered, so that whatever the paint handler draws is on the
// screen as soon as it is flushed, also while the handler blocks.
class TFormWindow : public Fl_Window {
public:
    explicit TFormWindow(TForm& form) : Fl_Window(320, 240), form_(form) {
        end();
        static const bool dispatching = (Fl::event_dispatch(Dispatch), true);
        (void)dispatching;
        // No resizable widget: the controls keep their bounds when the user resizes the window,
        // and an explicit size range keeps the window resizable all the same.
        size_range(1, 1);
        callback(
            [](Fl_Widget*, void* data) {
                // FLTK also calls a window's callback for the Escape key; only the window
                // manager's close request closes a form.
                if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
                static_cast<TForm*>(data)->Close();
            },
            &form_);
    }

    void draw() override {
        form_.ConfirmFont();
        // Damage beyond FL_DAMAGE_CHILD means the client area itself needs painting; otherwise
        // only controls that changed are redrawn.
        if (damage() & ~FL_DAMAGE_CHILD)
            form_.PaintClientArea();
        else
            draw_children();
    }

    // FLTK gives a window without a resizable widget fixed size hints whenever the program
    // resizes it; this one stays resizable by the user, and its controls keep their bounds. The
    // hints are written again only then: a window manager may answer every change of the hints
    // with a configure event, and resizes it causes must not write them.
    void Place(int X, int Y, int W, int H) {
        const bool resized = W != w() || H != h();
        placing_ = true;
        resize(X, Y, W, H);
        placing_ = false;
        if (resized) size_range(1, 1);
    }

    // The server reports where the window is, also after the window manager moved it.
    void resize(int X, int Y, int W, int H) override {
        const bool reported = !placing_ && shown();
        Fl_Window::resize(X, Y, W, H);
        if (reported) form_.WindowPlaced(TBounds{X, Y, W, H});
    }

    // A window mapped again (restored) is painted when the server exposes it, which happens once
    // it can be seen; FLTK's own redraw on the map would start the paint before that, and its
    // first steps would be lost.
    int handle(int event) override {
        const int handled = Fl_Window::handle(event);
        if (event == FL_SHOW && shown()) clear_damage();
        return handled;
    }

    void DrawChildren() { draw_children(); }
    void DrawChildUnclipped(Fl_Widget& child) {
        fl_push_no_clip();
        draw_child(child);
        fl_pop_clip();
    }

private:
    bool placing_ = false;

    // FLTK drops a close request for any window but an open modal one; the user's request to
    // close a form is honoured all the same, and ends the boxes of an application that ends.
    static int Dispatch(int event, Fl_Window* window) {
        if (event == FL_CLOSE && Fl::modal() != nullptr && Fl::modal() != window) {
            if (auto* form = dynamic_cast<TFormWindow*>(window)) {
                form->do_callback();
                return 1;
            }
        }
        return Fl::handle_(event, window);
    }

    TForm& form_;
};

TForm::TForm(TComponent* AOwner)
    : TComponent(AOwner),
      Canvas(new TCanvas(*this)),
      Font(Canvas->Font),
      window_(std::make_unique<TFormWindow>(*this)),
      canvas_(Canvas),
      color_(clBtnFace) {
    window_->color(ToFlColor(color_));
}

TForm::~TForm() {
    Fl::remove_timeout(FrameTimedOut, this);
    frameWatch_.reset();
    // The controls' widgets live in the window: they go first.
    DestroyComponents();
    window_.reset();
}

const TComponentClass& TForm::Class() {
    static const TComponentClass cls = [] {
        TComponentClass c("TForm", nullptr, nullptr);
        c.Integer<TForm>("Left", [](TForm& f, int v) { f.SetLeft(v); })
            .Integer<TForm>("Top", [](TForm& f, int v) { f.SetTop(v); })
            .Integer<TForm>("Width", [](TForm& f, int v) { f.SetWidth(v); })
            .Integer<TForm>("Height", [](TForm& f, int v) { f.SetHeight(v); })
            .String<TForm>("Caption", [](TForm& f, std::string v) { f.SetCaption(std::move(v)); })
            .Value<TForm, ValueAsColor>("Color", [](TForm& f, TColor v) { f.SetColor(v); })
            .Property("Font.Charset",
                      [](TComponent& form, const TPropertyValue& v, TLoadContext&) {
                          auto& font = *static_cast<TForm&>(form).Font;
                          if (v.kind == TPropertyValue::Kind::Integer)
                              font.Charset = static_cast<int>(v.integer);
                          else if (ValueAsIdentifier(v, "Font.Charset") == "DEFAULT_CHARSET")
                              font.Charset = 1;
                          else if (v.text == "ANSI_CHARSET")
                              font.Charset = 0;
                          else
                              ThrowInvalidValue(v, "Font.Charset");
                      })
            .Value<TForm, ValueAsColor>("Font.Color", [](TForm& f, TColor v) { f.Font->Color = v; })
            .Integer<TForm>("Font.Height", [](TForm& f, int v) { f.Font->Height = v; })
            .String<TForm>("Font.Name", [](TForm& f, std::string v) { f.Font->Name = std::move(v); })
            .Property("Font.Style",
                      [](TComponent& form, const TPropertyValue& v, TLoadContext&) {
                          auto& font = *static_cast<TForm&>(form).Font;
                          font.Bold = font.Italic = font.Underline = font.StrikeOut = false;
                          for (const std::string& member : ValueAsSet(v, "Font.Style")) {
                              if (member == "fsBold") font.Bold = true;
                              else if (member == "fsItalic") font.Italic = true;
                              else if (member == "fsUnderline") font.Underline = true;
                              else if (member == "fsStrikeOut") font.StrikeOut = true;
                              else
                                  ThrowReadError(v.line, "invalid value " + Quoted(member) +
                                                   " for property 'Font.Style'");
                          }
                      })
            .Boolean<TForm>("OldCreateOrder", [](TForm& f, bool v) { f.OldCreateOrder = v; })
            .Integer<TForm>("PixelsPerInch", [](TForm& f, int v) { f.PixelsPerInch = v; })
            .Integer<TForm>("TextHeight", [](TForm& f, int v) { f.TextHeight = v; })
            .Event<TForm>("OnCreate", [](TForm& f, TNotifyEvent e) { f.OnCreate = std::move(e); })
            .Event<TForm>("OnPaint", [](TForm& f, TNotifyEvent e) { f.OnPaint = std::move(e); });
        return c;
    }();
    return cls;
}

const TPublishedTable& TForm::Published() const {
    static const TPublishedTable table{"TForm", {}, {}};
    return table;
}

void TForm::AfterConstruction() {
    LoadDescription();
    if (OnCreate) OnCreate(this);
}

void TForm::LoadDescription() {
    ReadFormDescription(*this, Class(), Published(), [this](TComponent& component) {
        if (auto* control = dynamic_cast<TControl*>(&component)) control->SetParent(this);
    });
    ApplyFont();
}

// The window font follows the desktop's resolution; the controls' bounds then follow the font's
// text height, so that text and controls keep their proportions.
void TForm::ApplyFont() {
    // Every font needs the font machinery sooner or later; it gets going while the display opens.
    PrepareFontsInBackground();
    x11::OpenDisplay();
    TFont scaled = *Font;
    const int dpi = x11::DesktopDpi();
    if (PixelsPerInch > 0 && dpi != PixelsPerInch) scaled.Height = MulDiv(Font->Height, dpi, PixelsPerInch);
    const TWidgetFont font = WidgetFont(scaled);
    const TRgb color = ColorToRGB(Font->Color);
    for (TControl* control : controls_) control->ApplyFont(font, color);
    const std::optional<int> known = KnownTextHeight(scaled);
    unconfirmedFont_.reset();
    if (known) unconfirmedFont_ = TUnconfirmedFont{std::string(SubstituteFamily(scaled.Name)), font, *known};
    const int height = known ? *known : TextHeightOf(font);
    if (height != TextHeight)
        for (TControl* control : controls_) control->SetBounds(ScaleBounds(control->Bounds(), height, TextHeight));
}

// The known text height holds only where the substitute is installed; elsewhere fontconfig gives
// another font, whose own text height the layout then follows.
void TForm::ConfirmFont() {
    if (!unconfirmedFont_) return;
    const TUnconfirmedFont unconfirmed = std::move(*unconfirmedFont_);
    unconfirmedFont_.reset();
    if (SubstituteInstalled(unconfirmed.family)) return;
    const int measured = TextHeightOf(unconfirmed.font);
    if (measured != unconfirmed.textHeight)
        for (TControl* control : controls_)
            control->SetBounds(ScaleBounds(control->Bounds(), measured, unconfirmed.textHeight));
}

int TForm::GetLeft() const { return frame_.left; }
int TForm::GetTop() const { return frame_.top; }
int TForm::GetWidth() const { return frame_.width; }
int TForm::GetHeight() const { return frame_.height; }

void TForm::SetLeft(int value) {
    frame_.left = value;
    PlaceWindow();
}
void TForm::SetTop(int value) {
    frame_.top = value;
    PlaceWindow();
}
void TForm::SetWidth(int value) {
    frame_.width = value;
    PlaceWindow();
}
void TForm::SetHeight(int value) {
    frame_.height = value;
    PlaceWindow();
}

int TForm::GetClientWidth() const { return window_->w(); }
int TForm::GetClientHeight() const { return window_->h(); }

void TForm::SetCaption(std::string value) {
    caption_ = std::move(value);
    window_->copy_label(caption_.c_str());
}

void TForm::SetColor(TColor value) {
    color_ = value;
    window_->color(ToFlColor(value));
    window_->redraw();
}

// Moves and sizes the window so that its frame covers frame_. FLTK gives its windows static
// gravity, so the position asked for is that of the client area, inside the frame.
void TForm::PlaceWindow() {
    const TBounds primary = x11::DisplayIsOpen() ? x11::PrimaryMonitor() : TBounds{0, 0, 0, 0};
    window_->Place(primary.left + frame_.left + extents_.left, primary.top + frame_.top + extents_.top,
                   std::max(1, frame_.width - extents_.left - extents_.right),
                   std::max(1, frame_.height - extents_.top - extents_.bottom));
}

// The frame that the window manager really put around the window, once it is known. Where it
// differs from the one asked for before mapping, the window is placed once more, and the first
// paint waits until the server reports that place (a manager may first report older ones, and a
// paint begun at one of those would play again). The manager's own later moves and sizes
// (maximising, tiling, its panels) stand.
void TForm::FrameKnown(const x11::TFrameExtents& extents) {
    Fl::remove_timeout(FrameTimedOut, this);
    if (extents == extents_) {
        ReadyToPaint();
        return;
    }
    extents_ = extents;
    PlaceWindow();
    awaitedPlace_ = TBounds{window_->x(), window_->y(), window_->w(), window_->h()};
    Fl::add_timeout(0.3, FrameTimedOut, this);
}

// A manager that says it tells frames but does not tell this one, or does not report the place
// asked for: what there is stands.
void TForm::FrameTimedOut(void* form) {
    auto& self = *static_cast<TForm*>(form);
    if (self.awaitedPlace_)
        self.ReadyToPaint();
    else
        self.FrameKnown(self.extents_);
}

void TForm::WindowPlaced(const TBounds& place) {
    if (!awaitedPlace_ || place != *awaitedPlace_) return;
    Fl::remove_timeout(FrameTimedOut, this);
    ReadyToPaint();
}

void TForm::ReadyToPaint() {
    awaitedPlace_.reset();
    if (frameSettled_) return;
    frameSettled_ = true;
    if (paintDeferred_) window_->redraw();
    paintDeferred_ = false;
}

void TForm::Show() {
    if (window_->shown()) {
        window_->show();
        return;
    }
    x11::OpenDisplay();
    // The frame's extents are asked for before mapping, so that the first mapping already has
    // the frame where the bounds say.
    extents_ = x11::RequestFrameExtents();
    const std::string& title = Application->Title;
    window_->xclass(title.c_str());
    window_->label(caption_.c_str(), title.c_str());
    PlaceWindow();
    window_->show();
    // FLTK moves a window asked for at the screen's corner; a resize after show() is not moved.
    PlaceWindow();
    // The first paint waits for the real frame (briefly), so that a correction does not make it
    // play twice.
    frameWatch_ = std::make_unique<x11::TFrameWatch>(fl_xid(window_.get()),
                                                     [this](const x11::TFrameExtents& e) { FrameKnown(e); });
    if (!frameSettled_) Fl::add_timeout(0.3, FrameTimedOut, this);
}

void TForm::Close() {
    window_->hide();
    if (Application->MainForm() == this) Application->Terminate();
}

bool TForm::Showing() const { return window_->shown() && window_->visible(); }

void TForm::InsertControl(TControl& control) {
    controls_.push_back(&control);
    window_->add(control.Widget());
    ArrangeTabOrder();
}

void TForm::RemoveControl(TControl& control) {
    std::erase(controls_, &control);
    std::erase(shownDuringPaint_, &control);
    window_->remove(control.Widget());
}

void TForm::ControlChanged(TControl& control, TBounds previous) {
    if (inPaint_ && control.GetVisible()) shownDuringPaint_.push_back(&control);
    // FLTK keeps the union of the damaged rectangles as the clip of the next draw(), so the paint
    // replays its sequence but draws only there.
    for (const TBounds& b : {previous, control.Bounds()})
        window_->damage(FL_DAMAGE_ALL, b.left, b.top, b.width, b.height);
}

// The widgets' order in the window is their order of keyboard focus.
void TForm::ArrangeTabOrder() {
    std::vector<TControl*> order = controls_;
    std::stable_sort(order.begin(), order.end(), [](const TControl* a, const TControl* b) {
        const int ta = a->GetTabOrder() < 0 ? INT32_MAX : a->GetTabOrder();
        const int tb = b->GetTabOrder() < 0 ? INT32_MAX : b->GetTabOrder();
        return ta < tb;
    });
    for (int i = 0; i < static_cast<int>(order.size()); ++i) window_->insert(order[i]->Widget(), i);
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
    inPaint_ = true;
    shownDuringPaint_.clear();
    x11::PushClip(window_->w(), window_->h(), VisibleControlBounds(), true);
    const TRgb background = ColorToRGB(color_);
    fl_color(background.r, background.g, background.b);
    fl_rectf(0, 0, window_->w(), window_->h());
    if (OnPaint) Application->Dispatch([&] { OnPaint(this); });
    x11::PopClip();
    inPaint_ = false;
    window_->DrawChildren();
    // A control made visible by the paint handler may lie outside the painted area.
    for (TControl* control : shownDuringPaint_)
        if (control->GetVisible()) window_->DrawChildUnclipped(control->Widget());
    shownDuringPaint_.clear();
}

bool TForm::BeginDraw(int& clientWidth, int& clientHeight) {
    if (!window_->shown()) return false;
    ConfirmFont();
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
