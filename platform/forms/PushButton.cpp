/*
 * A push button that turns mouse and key input into calls of Click. The mouse and Space each have
 * their own flag, held_ and keyHeld_, and down_ is the look that results from them; when one lets
 * go, the button stays down if the other still holds it. Changes of the look go through SetDown,
 * which asks for a repaint, and Paint draws from down_, the focus and the caption.
 */
#include "forms/PushButton.h"

#include "forms/Accessibility.h"
#include "forms/Application.h"
#include "forms/Form.h"
#include "forms/Keys.h"

namespace platform {

TPushButton::TPushButton(TComponent* AOwner) : TControl(AOwner, {0, 0, 75, 25}, ColorToRGB(clBtnFace)) {}

void TPushButton::SetCaption(std::string value) {
    caption_ = std::move(value);
    Invalidate();
    // Told last, so that an observer reading the caption gets the new one.
    if (TAccessibilityObserver* observer = AccessibilityObserver()) observer->ControlChanged(*this);
}

void TPushButton::Click() {
    // A copy, so that a handler may replace the event while it runs.
    if (const TNotifyEvent handler = OnClick) handler(this);
}

bool TPushButton::CanFocus() const { return GetVisible() && Parent() != nullptr; }

void TPushButton::SetDown(bool down) {
    // Pointer motion calls this for every step of a drag; without the test each step would cause a
    // repaint.
    if (down == down_) return;
    down_ = down;
    Invalidate();
}

void TPushButton::PointerInput(const windowing::TPointerInput& input) {
    const bool inside = input.x >= 0 && input.y >= 0 && input.x < GetWidth() && input.y < GetHeight();
    using Kind = windowing::TPointerInput::Kind;
    if (input.kind == Kind::Press && input.button == 1) {
        held_ = true;
        SetDown(true);
    } else if (input.kind == Kind::Motion && held_) {
        // Dragging out raises the button but leaves held_ set, so dragging back in presses it
        // again.
        SetDown(inside);
    } else if (input.kind == Kind::Release && input.button == 1 && held_) {
        // The state is settled before Click, as the handler may run for long or open another form.
        held_ = false;
        SetDown(keyHeld_);
        if (inside) Click();
    }
}

void TPushButton::KeyInput(const windowing::TKeyInput& key) {
    if (key.keysym == keys::kSpace) {
        if (key.press) {
            keyHeld_ = true;
            SetDown(true);
        } else if (keyHeld_) {
            // Only a release whose press arrived here clicks; a Space that went down elsewhere is
            // ignored.
            keyHeld_ = false;
            SetDown(held_);
            Click();
        }
    } else if (key.press && keys::Canonical(key.keysym) == keys::kReturn) {
        // Enter clicks on the press, without the pressed look; Canonical lets the keypad's Enter
        // do the same.
        Click();
    }
}

void TPushButton::FocusShown(bool shown) {
    if (!shown && keyHeld_) {
        // Losing the focus cancels a pending Space: its release then finds keyHeld_ false and does
        // not click.
        keyHeld_ = false;
        SetDown(held_);
    }
    Invalidate();
}

// The raised face with two-pixel edges; pressed, a sunken one with the caption a pixel lower
// right. A focused button has a black outline and a dotted rectangle inside.
void TPushButton::Paint(windowing::TPainter& painter) {
    const int w = GetWidth(), h = GetHeight();
    if (w <= 0 || h <= 0) return;
    const bool focused = FocusIndicated();
    const TRgb face = ColorToRGB(clBtnFace), light = ColorToRGB(cl3DLight), highlight = ColorToRGB(clBtnHighlight),
               shadow = ColorToRGB(clBtnShadow), dark = ColorToRGB(cl3DDkShadow), black{0, 0, 0};
    painter.FillRect({0, 0, w, h}, face);
    int inset = 0;
    if (focused || down_) {
        painter.FillRects({{0, 0, w, 1}, {0, h - 1, w, 1}, {0, 0, 1, h}, {w - 1, 0, 1, h}}, black);
        inset = 1;
    }
    // Inclusive corners of the area inside the outline: a focused button of 75 x 25 has x from 1
    // to 73 and y from 1 to 23.
    const int x0 = inset, y0 = inset, x1 = w - 1 - inset, y1 = h - 1 - inset;
    if (down_) {
        painter.FillRects({{x0, y0, x1 - x0 + 1, 1}, {x0, y0, 1, y1 - y0 + 1}, {x0, y1, x1 - x0 + 1, 1}, {x1, y0, 1, y1 - y0 + 1}},
                          shadow);
    } else if (x1 > x0 + 2 && y1 > y0 + 2) {
        // The light edges stop one pixel short, leaving the top right and bottom left corners to
        // the dark ones.
        painter.FillRects({{x0, y0, x1 - x0, 1}, {x0, y0, 1, y1 - y0}}, highlight);
        painter.FillRects({{x0, y1, x1 - x0 + 1, 1}, {x1, y0, 1, y1 - y0 + 1}}, dark);
        painter.FillRects({{x0 + 1, y0 + 1, x1 - x0 - 2, 1}, {x0 + 1, y0 + 1, 1, y1 - y0 - 2}}, light);
        painter.FillRects({{x0 + 1, y1 - 1, x1 - x0 - 1, 1}, {x1 - 1, y0 + 1, 1, y1 - y0 - 1}}, shadow);
    }
    if (!caption_.empty()) {
        fonts::TTextFont& font = TextFont();
        const fonts::TGlyphRun run = font.Shape(caption_);
        const int shift = down_ ? 1 : 0;
        // A caption 21 wide on a button of 75 starts at 27, or at 28 while pressed.
        const int x = (w - run.width) / 2 + shift;
        const int baseline = (h - font.Height()) / 2 + font.Ascent() + shift;
        painter.DrawGlyphs(x, baseline, run, ColorToRGB(clBtnText));
    }
    // Four pixels are left free on each side, so a button needs more than 8 either way for the
    // rectangle to have any size.
    if (focused && w > 8 && h > 8) painter.DottedRect({4, 4, w - 8, h - 8}, black);
}

}  // namespace platform
