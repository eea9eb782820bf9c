#include "windowing/Keyboard.h"

// xkb.h names a field "explicit", which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <cstdio>
#include <string>

#include "base/SysUtils.h"
#include "windowing/Display.h"
#include "windowing/Hooks.h"
#include "windowing/xkb/KeyDecoder.h"
#include "windowing/KeyboardLibraries.h"
#include "windowing/XcbBackend.h"

namespace platform::windowing {
namespace {

struct TKeyboard {
    bool started = false;
    bool available = false;  // the server has XKB and agreed to our version
    std::uint8_t eventBase = 0;
    std::int32_t deviceId = -1;
    bool keymapStale = true;
    TKeyDecoder decoder;
};

// Only once the keyboard is available, which it is only with the library loaded.
const TXkbCommon& Xkb() { return *XkbCommon(); }
const TXkbCommonX11& XkbX11() { return *XkbCommonX11(); }

TKeyboard& Keyboard() {
    static TKeyboard keyboard;
    return keyboard;
}

void Complain(const char* what) {
    std::fprintf(stderr, "%s: %s\n", platform::ModuleFileName().c_str(), what);
}

// The server's keymap and state, fetched again after it said the map changed.
bool EnsureKeymap() {
    TKeyboard& k = Keyboard();
    if (!k.available) return false;
    if (!k.keymapStale) return k.decoder.Keymap() != nullptr;
    k.keymapStale = false;
    xkb_context* context = k.decoder.Context();
    if (context == nullptr) return false;
    if (k.deviceId < 0) k.deviceId = XkbX11().xkb_x11_get_core_keyboard_device_id(Connection());
    if (k.deviceId < 0) return false;
    xkb_keymap* keymap = XkbX11().xkb_x11_keymap_new_from_device(context, Connection(), k.deviceId, XKB_KEYMAP_COMPILE_NO_FLAGS);
    xkb_state* state = keymap ? XkbX11().xkb_x11_state_new_from_device(keymap, Connection(), k.deviceId) : nullptr;
    if (state == nullptr) {
        if (keymap) Xkb().xkb_keymap_unref(keymap);
        // Keep the keymap we had: a half-made new one would type nothing at all.
        return k.decoder.Keymap() != nullptr;
    }
    k.decoder.SetKeymap(keymap, state);
    return true;
}

}  // namespace

void TXcbBackend::StartKeyboard() {
    TKeyboard& k = Keyboard();
    if (k.started || !DisplayIsOpen()) return;
    k.started = true;
    const xcb_query_extension_reply_t* xkb = Extension(TExtension::Xkb);
    if (xkb == nullptr || !xkb->present) {
        Complain("the X server has no keyboard extension (XKB); keys will type nothing");
        return;
    }
    // xkbcommon is loaded now, after the first picture; where it cannot be, it has said why.
    if (XkbCommon() == nullptr || XkbCommonX11() == nullptr) return;
    std::uint16_t major = 0, minor = 0;
    std::uint8_t base = 0, errorBase = 0;
    if (!XkbX11().xkb_x11_setup_xkb_extension(Connection(), XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, &major, &minor, &base, &errorBase)) {
        Complain("the X server's keyboard extension (XKB) is too old; keys will type nothing");
        return;
    }
    k.available = true;
    k.eventBase = base;
    constexpr std::uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY |
                                     XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
    constexpr std::uint16_t mapParts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                                       XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS |
                                       XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
                                       XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
    // Everything selected whole, so the request carries no details.
    xcb_xkb_select_events(Connection(), XCB_XKB_ID_USE_CORE_KBD, events, 0, events, mapParts, mapParts, nullptr);
}

bool OnKeyboardEvent(const xcb_generic_event_t& event) {
    TKeyboard& k = Keyboard();
    if (!k.available || (event.response_type & 0x7f) != k.eventBase) return false;
    // Every XKB event starts alike: its kind in the second byte, the device at byte 8.
    const auto& any = reinterpret_cast<const xcb_xkb_state_notify_event_t&>(event);
    const bool ours = k.deviceId < 0 || any.deviceID == k.deviceId;
    switch (any.xkbType) {
        case XCB_XKB_NEW_KEYBOARD_NOTIFY:
            // The core keyboard may now be another device.
            k.deviceId = -1;
            k.keymapStale = true;
            break;
        case XCB_XKB_MAP_NOTIFY:
            if (ours) k.keymapStale = true;
            break;
        case XCB_XKB_STATE_NOTIFY:
            if (ours && k.decoder.State() && !k.keymapStale)
                Xkb().xkb_state_update_mask(k.decoder.State(), any.baseMods, any.latchedMods, any.lockedMods,
                                      static_cast<std::int16_t>(any.baseGroup),
                                      static_cast<std::int16_t>(any.latchedGroup), any.lockedGroup);
            break;
        default: break;
    }
    return true;
}

std::optional<TKeyInput> DecodeKey(const xcb_key_press_event_t& event, bool press) {
    if (!EnsureKeymap()) return std::nullopt;
    TKeyboard& k = Keyboard();
    // The modifiers and group as the server had them at this key, from the event itself: the
    // keyboard's state events may be read after the keys they came with, and a key must not be
    // decoded with a Shift that was let go after it, or without one that was held.
    const xkb_mod_mask_t modifiers = event.state & 0xFFu;  // Shift, Lock, Control, Mod1 to Mod5
    const xkb_layout_index_t group = (event.state >> 13) & 3u;
    Xkb().xkb_state_update_mask(k.decoder.State(), modifiers, 0, 0, 0, 0, group);
    return k.decoder.Decode(event.detail, press, ModifiersOf(event.state), event.time);
}

unsigned ModifiersOf(std::uint16_t state) {
    unsigned modifiers = 0;
    if (state & XCB_MOD_MASK_SHIFT) modifiers |= kShiftDown;
    if (state & XCB_MOD_MASK_CONTROL) modifiers |= kControlDown;
    if (state & XCB_MOD_MASK_1) modifiers |= kAltDown;
    return modifiers;
}

}  // namespace platform::windowing
