#pragma once
// A push button: pressed by the mouse (press inside, release inside is a click; release outside
// is none), by Space (a click on release) and by Enter, and from code by Click(). The error box
// uses it as it is; the button of form descriptions (TButton) publishes it.

#include <string>

#include "core/Property.h"
#include "forms/Control.h"

namespace platform {

class TPushButton : public TControl {
public:
    explicit TPushButton(TComponent* AOwner);
    const char* ClassName() const override { return "TPushButton"; }

    std::string GetCaption() const { return caption_; }
    void SetCaption(std::string value);
    TProperty<TPushButton, std::string, &TPushButton::GetCaption, &TPushButton::SetCaption> Caption{this};

    TNotifyEvent OnClick;

    // Raises the click event in code, exactly as a click of the user's would, whether or not the
    // button is visible or enabled.
    void Click();

    bool CanFocus() const override;
    void KeyInput(const windowing::TKeyInput& key) override;
    void FocusShown(bool shown) override;

protected:
    void Paint(windowing::TPainter& painter) override;
    void PointerInput(const windowing::TPointerInput& input) override;

private:
    void SetDown(bool down);

    std::string caption_;
    bool held_ = false;     // the left button went down inside
    bool keyHeld_ = false;  // Space went down while focused
    bool down_ = false;     // drawn pressed
};

}  // namespace platform
