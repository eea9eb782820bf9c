#include "forms/Form.h"

#include <FL/Fl.H>

#include <algorithm>
#include <optional>

#include "base/SysUtils.h"
#include "core/FormReader.h"
#include "forms/Application.h"
#include "forms/FltkColor.h"
#include "forms/FontMapping.h"
#include "forms/FormWindow.h"
#include "graphics/ColorProperty.h"
#include "graphics/Layout.h"
#include "x11/X11.h"

namespace platform {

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

}  // namespace platform
