#pragma once
// A push button.

#include <string>

#include "forms/Control.h"

namespace platform {

class TButton : public TControl {
public:
    explicit TButton(TComponent* AOwner);
    static const char* StaticClassName() { return "TButton"; }
    const char* ClassName() const override { return StaticClassName(); }
    static const TComponentClass& Class();

    std::string GetCaption() const { return caption_; }
    void SetCaption(std::string value);
    TProperty<TButton, std::string, &TButton::GetCaption, &TButton::SetCaption> Caption{this};

    TNotifyEvent OnClick;

    // Raises the click event in code, exactly as a click of the user's would, whether or not the
    // button is visible or enabled.
    void Click();

private:
    std::string caption_;
};

}  // namespace platform
