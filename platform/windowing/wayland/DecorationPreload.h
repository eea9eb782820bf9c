#pragma once
// What libdecor's first frame waits for, done on a thread of its own while the plugin starts
// and the frame is made: fontconfig's configuration and caches read, which pango would read only
// when the frame's title is first drawn (several ms of XML and cache files).

namespace platform::windowing::wayland {

// Once libdecor has loaded its plugin; nothing where the plugin draws no text.
void StartDecorationPreload();
// Waits for the preload where it was started: before the plugin draws the frame.
void WaitDecorationPreload();
// Joins the preload's thread where it has finished, so that the program's own later use of
// fontconfig comes after it; from the loop.
void ReapDecorationPreload();

}  // namespace platform::windowing::wayland
