/*
 * Describes TButton to the form loader: a factory plus setters for Caption and OnClick, built on
 * the first call to Class(), which the registration below makes during static initialisation.
 */
#include "controls/Button.h"

namespace platform {

const TComponentClass& TButton::Class() {
    static const TComponentClass cls = [] {
        TComponentClass c("TButton", &TControl::Class(), [](TComponent* owner) { return new TButton(owner); });
        c.String<TButton>("Caption", [](TButton& b, std::string v) { b.SetCaption(std::move(v)); })
            .Event<TButton>("OnClick", [](TButton& b, TNotifyEvent e) { b.OnClick = std::move(e); });
        return c;
    }();
    return cls;
}

namespace {
const TClassRegistration registration(TButton::Class());
}

}  // namespace platform
