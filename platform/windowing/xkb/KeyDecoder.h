#pragma once
// Keys decoded with xkbcommon, for every backend: the keysym of the active layout, the one of the
// first Latin layout for shortcuts, and the text, composed where a dead key or a Compose sequence
// came first (the compose tables of the user's locale, loaded at the first key). The backend
// gives the keymap (X: the server's device; Wayland: the compositor's keymap) and keeps the
// state's modifiers up to date; a keycode the keymap lacks types nothing.

#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <optional>

#include "windowing/Window.h"

namespace platform::windowing {

class TKeyDecoder {
public:
    TKeyDecoder() = default;
    TKeyDecoder(const TKeyDecoder&) = delete;
    TKeyDecoder& operator=(const TKeyDecoder&) = delete;

    // xkbcommon's context, made at the first call; nullptr where the library cannot be loaded.
    xkb_context* Context();
    // Takes the keymap and its state, which it owns from then on; the ones before go.
    void SetKeymap(xkb_keymap* keymap, xkb_state* state);
    // A keymap in xkbcommon's text format (as a Wayland compositor sends it), with a fresh state;
    // false, the keymap before kept, where it does not compile.
    bool SetKeymapText(const char* text);
    xkb_keymap* Keymap() const { return keymap_; }
    xkb_state* State() const { return state_; }

    // The modifiers and layout as the keyboard's owner says they are now.
    void UpdateState(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked, std::uint32_t group);
    // Shift, Control and Alt in the state as it stands (TModifier).
    unsigned Modifiers() const;
    bool Repeats(xkb_keycode_t keycode) const;

    // The key in the state as it stands. Empty for a key that does nothing (a modifier alone, an
    // unknown keycode, a key swallowed by a Compose sequence still going on).
    std::optional<TKeyInput> Decode(xkb_keycode_t keycode, bool press, unsigned modifiers, std::uint32_t time);

private:
    void EnsureCompose();
    xkb_keysym_t LatinKeysym(xkb_keycode_t keycode, xkb_keysym_t keysym);
    xkb_keymap* UsKeymap();

    xkb_context* context_ = nullptr;
    bool contextTried_ = false;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* state_ = nullptr;
    bool composeTried_ = false;
    xkb_compose_table* composeTable_ = nullptr;
    xkb_compose_state* compose_ = nullptr;
    bool usTried_ = false;
    xkb_keymap* us_ = nullptr;
};

}  // namespace platform::windowing
