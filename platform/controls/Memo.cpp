#include "controls/Memo.h"

#include <FL/Fl_Multiline_Input.H>

#include <climits>

#include "forms/FltkColor.h"
#include "graphics/ColorProperty.h"

namespace platform {

namespace {
Fl_Multiline_Input& Input(const TControl& control) { return static_cast<Fl_Multiline_Input&>(control.Widget()); }
}  // namespace

TMemo::TMemo(TComponent* AOwner) : TControl(AOwner, new Fl_Multiline_Input(0, 0, 185, 89)) {
    Input(*this).wrap(1);
    // FLTK's inputs cut text at 32767 characters by default; a memo holds what it is given.
    Input(*this).maximum_size(INT_MAX);
    Input(*this).box(FL_DOWN_BOX);
    SetColor(clWindow);
}

const TComponentClass& TMemo::Class() {
    static const TComponentClass cls = [] {
        TComponentClass c("TMemo", &TControl::Class(), [](TComponent* owner) { return new TMemo(owner); });
        c.Property("Lines.Strings",
                   [](TComponent& m, const TPropertyValue& v, TLoadContext&) {
                       static_cast<TMemo&>(m).SetLines(ValueAsStringList(v, "Lines.Strings"));
                   })
            .Value<TMemo, ValueAsColor>("Color", [](TMemo& m, TColor v) { m.SetColor(v); });
        return c;
    }();
    return cls;
}

namespace {
const TClassRegistration registration(TMemo::Class());
}

std::vector<std::string> TMemo::GetLines() const {
    std::vector<std::string> lines;
    std::string text = Input(*this).value();
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

void TMemo::SetLines(std::vector<std::string> lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += lines[i];
    }
    Input(*this).value(text.c_str());
    // value() leaves the caret at the end, which would scroll the first line out of a short box.
    Input(*this).position(0);
}

void TMemo::SetColor(TColor value) {
    color_ = value;
    Widget().color(ToFlColor(value));
    Widget().redraw();
}

void TMemo::ApplyFont(const TWidgetFont& font, TRgb color) {
    TControl::ApplyFont(font, color);
    Input(*this).textfont(static_cast<Fl_Font>(font.face));
    Input(*this).textsize(static_cast<Fl_Fontsize>(font.size));
    Input(*this).textcolor(ToFlColor(color));
}

}  // namespace platform
