#pragma once
// Keyboard decoding with libxkbcommon-x11: the server's keymap (and its changes), the group and
// modifiers from XKB state events, dead keys and Compose sequences through xkbcommon's compose
// tables for the user's locale (loaded when the first key comes, not at the start-up). Every field
// of an event is checked before use: a key event with a keycode the keymap lacks types nothing.

#include <xcb/xcb.h>

#include <optional>

#include "windowing/Window.h"

namespace platform::windowing {

// Sets up the keyboard extension and the keymap; called once the display is open (cheap: the
// keymap is asked for when the first key event comes).
void StartKeyboard();

// XKB events (state, map, new keyboard) keep the decoding up to date; true when the event was one.
// The event table (EventTable.cpp) hands it every event of a kind without a row of its own, as
// the extension's kinds are numbered at run time.
bool OnKeyboardEvent(const xcb_generic_event_t& event);

// Decodes a KeyPress or KeyRelease of the core protocol. Empty for a key that does nothing (a
// modifier alone, an unknown keycode, a key swallowed by a Compose sequence still going on).
std::optional<TKeyInput> DecodeKey(const xcb_key_press_event_t& event, bool press);

// The modifiers of a core event's state field.
unsigned ModifiersOf(std::uint16_t state);

}  // namespace platform::windowing
