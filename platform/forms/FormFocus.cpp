/*
 * Chooses which control of a form receives keyboard input and tells the controls when that
 * changes. Tab moves and the choice of a first control go through SetActiveControl, which takes
 * the focus from the old control before showing it on the new one. The active control stays chosen
 * while the window lacks the focus, and FocusChanged then only alters how it is shown. ShowModal
 * runs a message loop of its own until the box is done.
 */
#include "forms/Form.h"

#include <algorithm>

#include "forms/Accessibility.h"
#include "forms/Application.h"
#include "forms/Keys.h"

// The keyboard: the active control gets the keys; Tab and Shift+Tab move the focus through the
// controls that can take it, in tab order.

namespace platform {

std::vector<TControl*> TForm::TabOrderList() const {
    std::vector<TControl*> order;
    for (TControl* control : controls_)
        if (control->CanFocus()) order.push_back(control);
    // Negative tab orders go last, and equal ones keep their order in controls_: 2, -1, 0 becomes
    // 0, 2, -1.
    std::stable_sort(order.begin(), order.end(), [](const TControl* a, const TControl* b) {
        const int ta = a->GetTabOrder() < 0 ? INT32_MAX : a->GetTabOrder();
        const int tb = b->GetTabOrder() < 0 ? INT32_MAX : b->GetTabOrder();
        return ta < tb;
    });
    return order;
}

void TForm::SetActiveControl(TControl* control) {
    if (control == active_) return;
    TControl* const previous = active_;
    active_ = control;
    if (previous != nullptr) {
        // What the input method composes goes on in the control that has the focus now.
        previous->PreeditInput({});
        previous->FocusShown(false);
    }
    if (active_ != nullptr) active_->FocusShown(focused_);
    if (TAccessibilityObserver* observer = AccessibilityObserver()) observer->FocusChanged(*this);
}

void TForm::FocusFirst() {
    const std::vector<TControl*> order = TabOrderList();
    SetActiveControl(order.empty() ? nullptr : order.front());
}

void TForm::ControlCannotFocus(TControl& control) {
    if (active_ != &control) return;
    // Cleared first, so that SetActiveControl sends this control no preedit or second focus
    // notice.
    active_ = nullptr;
    control.FocusShown(false);
    FocusFirst();
}

void TForm::MoveFocus(bool forward) {
    const std::vector<TControl*> order = TabOrderList();
    if (order.empty()) return;
    const auto at = std::find(order.begin(), order.end(), active_);
    std::size_t next = 0;
    if (at == order.end())
        next = forward ? 0 : order.size() - 1;
    else {
        const std::size_t index = static_cast<std::size_t>(at - order.begin());
        // Adding the size before subtracting keeps the unsigned index from wrapping below zero:
        // back from 0 of 3 gives (0 + 2) % 3 = 2.
        next = forward ? (index + 1) % order.size() : (index + order.size() - 1) % order.size();
    }
    SetActiveControl(order[next]);
    order[next]->FocusedByTab();
}

void TForm::Key(const windowing::TKeyInput& key) {
    if (key.press && (key.keysym == keys::kTab || key.keysym == keys::kLeftTab)) {
        const bool back = key.keysym == keys::kLeftTab || (key.modifiers & windowing::kShiftDown) != 0;
        MoveFocus(!back);
        return;
    }
    if (active_ != nullptr) active_->KeyInput(key);
    KeyForForm(key);
}

void TForm::PreeditChanged(const windowing::TPreedit& preedit) {
    if (active_ != nullptr) active_->PreeditInput(preedit);
}

void TForm::FocusChanged(bool focused) {
    focused_ = focused;
    if (active_ != nullptr) active_->FocusShown(focused);
    if (TAccessibilityObserver* observer = AccessibilityObserver()) observer->FocusChanged(*this);
}

void TForm::ShowModal() {
    modal_ = true;
    modalDone_ = false;
    Show();
    Application->HandleMessages([this] { return modalDone_ || Application->Terminated(); });
    if (window_) window_->Unmap();
    // Set here without waiting for the server's unmap notice, so WantsPaint refuses at once.
    mapped_ = false;
}

}  // namespace platform
