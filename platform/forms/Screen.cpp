#include "forms/Screen.h"

#include "x11/X11.h"

namespace platform {

int TScreen::GetWidth() const {
    x11::OpenDisplay();
    return x11::PrimaryMonitor().width;
}

int TScreen::GetHeight() const {
    x11::OpenDisplay();
    return x11::PrimaryMonitor().height;
}

namespace {
TScreen screen;
}
TScreen* const Screen = &screen;

}  // namespace platform
