#pragma once
// What libdecor's first frame waits for that needs no connection, done on a thread of its own
// while libdecor and its plugin load and start: fontconfig's configuration and caches read,
// which pango would otherwise read only when the frame's title is first drawn (several ms of
// XML and cache files).

namespace platform::windowing::wayland {

// Where the compositor draws no frames; once, at the latest before the first top-level is made.
void StartDecorationPreload();
// Waits for the preload where it was started: before libdecor's plugin draws the frame.
void WaitDecorationPreload();

}  // namespace platform::windowing::wayland
