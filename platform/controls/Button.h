#pragma once
// The push button of form descriptions, which may set its Caption and OnClick.

#include <string>

#include "forms/PushButton.h"

namespace platform {

class TButton : public TPushButton {
public:
    explicit TButton(TComponent* AOwner) : TPushButton(AOwner) {}
    static const char* StaticClassName() { return "TButton"; }
    const char* ClassName() const override { return StaticClassName(); }
    static const TComponentClass& Class();
};

}  // namespace platform
