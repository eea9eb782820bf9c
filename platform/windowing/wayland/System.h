#pragma once
// The Wayland backend's answers to what the forms ask of the window system (WindowSystem.h,
// Events.h): the compositor connected to, its first output as the primary monitor, the commits
// and the flush, the loop's descriptor and its events.

#include <functional>

#include "graphics/Geometry.h"

namespace platform::windowing::wayland {

void Open();
bool IsOpen();
// The first output, at (0, 0): a client sees no other coordinates of the compositor's.
TBounds PrimaryMonitor();
// The resolution the program lays out for: 96 dpi in the primary output's pixels, which the
// program draws in (a scale of 2 is 192).
int DesktopDpi();
// Commits what each window drew since its last commit, then sends what is buffered.
void Flush();
// Flushes and waits until the compositor has handled it.
void Sync();
bool EventsPending();
int FileDescriptor();
bool HandleArrivedEvents(const std::function<void(const std::function<void()>& handle)>& guard);

}  // namespace platform::windowing::wayland
