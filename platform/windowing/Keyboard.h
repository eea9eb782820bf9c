#pragma once
// Keyboard decoding with libxkbcommon (on X, libxkbcommon-x11): the server's keymap (and its changes), the group and
// modifiers from XKB state events, dead keys and Compose sequences through xkbcommon's compose
// tables for the user's locale (loaded when the first key comes, not at the start-up). Every field
// of an event is checked before use: a key event with a keycode the keymap lacks types nothing.

#include <optional>

#include "windowing/Window.h"

namespace platform::windowing {

// Sets up the keyboard extension and the keymap; called once the display is open (cheap: the
// keymap is asked for when the first key event comes).
void StartKeyboard();

}  // namespace platform::windowing
