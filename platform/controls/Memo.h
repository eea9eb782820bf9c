#pragma once
// A multi-line edit box: single border, no scroll bars, words wrapped, editable, Enter inserts a
// line break.

#include <string>
#include <vector>

#include "forms/Control.h"

namespace platform {

class TMemo : public TControl {
public:
    explicit TMemo(TComponent* AOwner);
    static const char* StaticClassName() { return "TMemo"; }
    const char* ClassName() const override { return StaticClassName(); }
    static const TComponentClass& Class();

    std::vector<std::string> GetLines() const;
    void SetLines(std::vector<std::string> lines);
    TColor GetColor() const { return color_; }
    void SetColor(TColor value);

    TProperty<TMemo, std::vector<std::string>, &TMemo::GetLines, &TMemo::SetLines> Lines{this};
    TProperty<TMemo, TColor, &TMemo::GetColor, &TMemo::SetColor> Color{this};

    void ApplyFont(const TWidgetFont& font, TRgb color) override;

private:
    TColor color_ = clWindow;
};

}  // namespace platform
