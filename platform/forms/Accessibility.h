#pragma once
// What assistive technology is told of the forms and controls. The forms and controls call these
// notices where their state changes; a part above them (accessibility) installs the one observer
// that turns them into a screen reader's events. With none installed a notice costs one test.

namespace platform {

class TComponent;
class TControl;
class TForm;

class TAccessibilityObserver {
public:
    // A form's picture is on the screen (every paint; the first is the start-up's end).
    virtual void FormPainted(TForm& form) = 0;
    // The form's active control or its window's keyboard focus changed.
    virtual void FocusChanged(TForm& form) = 0;
    // What a control shows changed: its text, caret, selection or caption.
    virtual void ControlChanged(TControl& control) = 0;
    // A control was shown or hidden, or a form's window mapped or unmapped.
    virtual void VisibilityChanged(TComponent& component) = 0;
    // A form or control is being destroyed: nothing may refer to it afterwards.
    virtual void Destroyed(TComponent& component) = 0;

protected:
    ~TAccessibilityObserver() = default;
};

void InstallAccessibilityObserver(TAccessibilityObserver* observer);
TAccessibilityObserver* AccessibilityObserver();

}  // namespace platform
