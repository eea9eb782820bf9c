#pragma once
// The primary monitor, whose top-left corner is the origin of screen coordinates.

#include "core/Property.h"

namespace platform {

class TScreen {
public:
    int GetWidth() const;
    int GetHeight() const;
    TReadOnlyProperty<TScreen, int, &TScreen::GetWidth> Width{this};
    TReadOnlyProperty<TScreen, int, &TScreen::GetHeight> Height{this};
};

extern TScreen* const Screen;

}  // namespace platform
