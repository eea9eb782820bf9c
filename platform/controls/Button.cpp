#include "controls/Button.h"

#include <FL/Fl_Button.H>

#include "forms/Application.h"
#include "forms/FltkColor.h"

namespace platform {

TButton::TButton(TComponent* AOwner) : TControl(AOwner, new Fl_Button(0, 0, 75, 25)) {
    Widget().box(FL_UP_BOX);
    Widget().color(ToFlColor(clBtnFace));
    Widget().callback([](Fl_Widget*, void* self) { Application->Dispatch([self] { static_cast<TButton*>(self)->Click(); }); },
                      this);
}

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

void TButton::SetCaption(std::string value) {
    caption_ = std::move(value);
    Widget().copy_label(caption_.c_str());
}

void TButton::Click() {
    // A copy, so that a handler may replace the event while it runs.
    if (const TNotifyEvent handler = OnClick) handler(this);
}

}  // namespace platform
