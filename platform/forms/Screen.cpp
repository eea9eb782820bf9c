/*
 * Reports the primary monitor's size through one shared object; each query calls OpenDisplay
 * before it reads the monitor.
 */
#include "forms/Screen.h"

#include "windowing/WindowSystem.h"

namespace platform {

int TScreen::GetWidth() const {
    windowing::OpenDisplay();
    return windowing::PrimaryMonitor().width;
}

int TScreen::GetHeight() const {
    windowing::OpenDisplay();
    return windowing::PrimaryMonitor().height;
}

namespace {
TScreen screen;
}
TScreen* const Screen = &screen;

}  // namespace platform
