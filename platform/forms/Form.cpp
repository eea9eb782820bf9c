#include "forms/Form.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/Excerpt.h"
#include "base/SysUtils.h"
#include "core/FormReader.h"
#include "fonts/TextFont.h"
#include "forms/Accessibility.h"
#include "forms/Application.h"
#include "forms/Icon.h"
#include "graphics/ColorProperty.h"
#include "graphics/Layout.h"
#include "windowing/DragAndDrop.h"
#include "windowing/WindowSystem.h"

namespace platform {

TForm::TForm(TComponent* AOwner)
    : TComponent(AOwner), Canvas(new TCanvas(*this)), Font(Canvas->Font), canvas_(Canvas), color_(clBtnFace) {
    Application->AddForm(*this);
}

TForm::~TForm() {
    if (TAccessibilityObserver* observer = AccessibilityObserver()) observer->Destroyed(*this);
    Application->RemoveForm(*this);
    if (fallback_ != 0) Application->Cancel(fallback_);
    if (growthGuard_ != 0) Application->Cancel(growthGuard_);
    // The controls' windows are children of the form's: they go first.
    DestroyComponents();
    painter_.reset();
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
    // Fontconfig crashes rather than fails where the address space runs out while it starts; that
    // is found out first, before anything else of the window system is set up.
    if (!fonts::FontMachineryFits()) throw EOutOfMemory("Out of memory");
    windowing::OpenDisplay();
    dpi_ = windowing::DesktopDpi();
    TFont scaled = *Font;
    if (PixelsPerInch > 0 && dpi_ != PixelsPerInch) scaled.Height = MulDiv(Font->Height, dpi_, PixelsPerInch);
    for (TControl* control : controls_) control->ApplyFont(scaled, dpi_);
    // The first picture needs no font: where the substitute's text height is known, the font is
    // opened only when the controls are first drawn.
    unconfirmedFont_.reset();
    int height = 0;
    if (const std::optional<int> known = fonts::KnownTextHeight(scaled)) {
        // A desktop without fonts is told so before the window shows, as where the font opens now.
        fonts::CheckFontFilesPresent();
        unconfirmedFont_ = TUnconfirmedFont{scaled, *known};
        height = *known;
    } else {
        height = fonts::OpenCached(scaled, dpi_)->Height();
    }
    if (height != TextHeight)
        for (TControl* control : controls_) control->SetBounds(ScaleBounds(control->Bounds(), height, TextHeight));
}

// The known text height holds only where the substitute is installed; elsewhere fontconfig gives
// another font, whose own text height the layout then follows.
void TForm::ConfirmFont() {
    if (!unconfirmedFont_) return;
    const TUnconfirmedFont unconfirmed = std::move(*unconfirmedFont_);
    unconfirmedFont_.reset();
    if (fonts::SubstituteInstalled(fonts::SubstituteFamily(unconfirmed.font.Name))) return;
    const int measured = fonts::OpenCached(unconfirmed.font, dpi_)->Height();
    if (measured != unconfirmed.textHeight)
        for (TControl* control : controls_)
            control->SetBounds(ScaleBounds(control->Bounds(), measured, unconfirmed.textHeight));
}

void TForm::CreateWindowNow(std::optional<TBounds> at) {
    if (window_) return;
    windowing::OpenDisplay();
    windowing::TNativeWindow::TOptions options;
    // Without a place of its own, the window takes its place when it is shown, from 1x1.
    options.bounds = at.value_or(TBounds{RequestedPlace().left, RequestedPlace().top, 1, 1});
    options.background = ColorToRGB(color_);
    window_ = windowing::TNativeWindow::Create(static_cast<windowing::TWindowClient&>(*this), options);
    painter_ = windowing::TPainter::Create(*window_);
    window_->SetTitle(caption_, Application->Title);
    for (TControl* control : controls_) control->CreateWindow();
}

int TForm::GetClientWidth() const { return mapAsked_ ? window_->Place().width : ClientPlace().width; }
int TForm::GetClientHeight() const { return mapAsked_ ? window_->Place().height : ClientPlace().height; }

void TForm::SetCaption(std::string value) {
    caption_ = std::move(value);
    if (window_) window_->SetTitle(caption_, Application->Title);
}

void TForm::SetColor(TColor value) {
    color_ = value;
    if (!window_) return;
    window_->SetBackground(ColorToRGB(value));
    window_->Invalidate({0, 0, window_->Place().width, window_->Place().height});
}

void TForm::Close() {
    if (window_) window_->Unmap();
    mapped_ = false;
    if (modal_) modalDone_ = true;
    if (Application->MainForm() == this) Application->Terminate();
}

bool TForm::Showing() const { return mapped_; }

void TForm::InsertControl(TControl& control) { controls_.push_back(&control); }

void TForm::RemoveControl(TControl& control) {
    std::erase(controls_, &control);
    if (active_ == &control) active_ = nullptr;
    if (pressedControl_ == &control) pressedControl_ = nullptr;
}

void TForm::CloseRequested() { Close(); }

// The main window cannot come back once another program has destroyed it, and the program has
// nothing left to show: it says so and ends, as when the server goes. Any other form counts as
// closed.
void TForm::DestroyedByOthers() {
    mapped_ = false;
    if (Application->MainForm() != this) {
        Close();
        return;
    }
    std::fprintf(stderr, "%s: the window \"%s\" was destroyed by another program; exiting\n", ModuleFileName().c_str(),
                 Excerpt(caption_, 200).c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

TControl* TForm::ControlAt(int x, int y) const {
    for (TControl* control : controls_) {
        const TBounds b = control->Bounds();
        if (control->GetVisible() && x >= b.left && y >= b.top && x < b.left + b.width && y < b.top + b.height)
            return control;
    }
    return nullptr;
}

// Input comes to the form's own window where the controls' windows do not take it: while the
// pointer is hidden, the shield over the whole window hands it up here. It goes to the control
// under the pointer, and a press's motion and release to the control that took the press, as the
// server's own grab would have it.
void TForm::Pointer(const windowing::TPointerInput& input) {
    using Kind = windowing::TPointerInput::Kind;
    TControl* target = nullptr;
    if (input.kind == Kind::Press) {
        target = ControlAt(input.x, input.y);
        if (pressedControl_ == nullptr) pressedControl_ = target;
    } else if (pressedControl_ != nullptr) {
        target = pressedControl_;
        if (input.kind == Kind::Release) pressedControl_ = nullptr;
    } else {
        target = ControlAt(input.x, input.y);
    }
    if (target == nullptr) return;
    windowing::TPointerInput translated = input;
    translated.x -= target->Bounds().left;
    translated.y -= target->Bounds().top;
    target->Pointer(translated);
}

void TForm::TextDropped(const std::string& utf8, int x, int y) {
    if (TControl* control = ControlAt(x, y)) control->TextDropped(utf8, x - control->Bounds().left, y - control->Bounds().top);
}

}  // namespace platform
