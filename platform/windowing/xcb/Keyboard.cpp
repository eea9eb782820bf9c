#include "windowing/Keyboard.h"

// xkb.h names a field "explicit", which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/SysUtils.h"
#include "windowing/Display.h"
#include "windowing/Hooks.h"
#include "windowing/InputMethod.h"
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
    xkb_context* context = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* state = nullptr;
    bool composeTried = false;
    xkb_compose_table* composeTable = nullptr;
    xkb_compose_state* compose = nullptr;
};

// Only once the keyboard is available, which it is only with the library loaded.
const TXkbCommon& Xkb() { return *XkbCommon(); }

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
    if (!k.keymapStale) return k.keymap != nullptr;
    k.keymapStale = false;
    if (k.context == nullptr) {
        k.context = Xkb().xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        // xkbcommon writes its complaints on standard error (a locale without a Compose table,
        // say); the keyboard works without what they are about, and the user has nothing to do.
        if (k.context != nullptr) Xkb().xkb_context_set_log_level(k.context, XKB_LOG_LEVEL_CRITICAL);
    }
    if (k.context == nullptr) return false;
    if (k.deviceId < 0) k.deviceId = Xkb().xkb_x11_get_core_keyboard_device_id(Connection());
    if (k.deviceId < 0) return false;
    xkb_keymap* keymap = Xkb().xkb_x11_keymap_new_from_device(k.context, Connection(), k.deviceId, XKB_KEYMAP_COMPILE_NO_FLAGS);
    xkb_state* state = keymap ? Xkb().xkb_x11_state_new_from_device(keymap, Connection(), k.deviceId) : nullptr;
    if (state == nullptr) {
        if (keymap) Xkb().xkb_keymap_unref(keymap);
        // Keep the keymap we had: a half-made new one would type nothing at all.
        return k.keymap != nullptr;
    }
    if (k.state) Xkb().xkb_state_unref(k.state);
    if (k.keymap) Xkb().xkb_keymap_unref(k.keymap);
    k.keymap = keymap;
    k.state = state;
    return true;
}

const char* ComposeLocale() {
    const char* locale = std::setlocale(LC_CTYPE, nullptr);
    if (locale != nullptr && std::strcmp(locale, "C") != 0 && std::strcmp(locale, "POSIX") != 0) return locale;
    // The program may not have taken the environment's locale (yet): xkbcommon's own rule.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"})
        if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return value;
    return "C";
}

// The locale's own table, as the system's compose.dir names it, whatever the user's files say.
xkb_compose_table* SystemComposeTable(xkb_context* context, const char* locale) {
    const char* dir = std::getenv("XLOCALEDIR");
    const std::string root = dir != nullptr && *dir != '\0' ? dir : "/usr/share/X11/locale";
    std::FILE* index = std::fopen((root + "/compose.dir").c_str(), "re");
    if (index == nullptr) return nullptr;
    std::string file;
    char line[512];
    while (file.empty() && std::fgets(line, sizeof line, index) != nullptr) {
        char path[256], name[256];
        if (line[0] != '#' && std::sscanf(line, "%255[^:]: %255s", path, name) == 2 && std::strcmp(name, locale) == 0)
            file = root + "/" + path;
    }
    std::fclose(index);
    if (file.empty()) return nullptr;
    std::FILE* table = std::fopen(file.c_str(), "re");
    if (table == nullptr) return nullptr;
    xkb_compose_table* made =
        Xkb().xkb_compose_table_new_from_file(context, table, locale, XKB_COMPOSE_FORMAT_TEXT_V1, XKB_COMPOSE_COMPILE_NO_FLAGS);
    std::fclose(table);
    return made;
}

void EnsureCompose() {
    TKeyboard& k = Keyboard();
    if (k.composeTried || k.context == nullptr) return;
    k.composeTried = true;
    k.composeTable = Xkb().xkb_compose_table_new_from_locale(k.context, ComposeLocale(), XKB_COMPOSE_COMPILE_NO_FLAGS);
    // A user's table (XCOMPOSEFILE, ~/.XCompose) that does not parse makes xkbcommon give none at
    // all, dead keys included: the locale's own table then.
    if (k.composeTable == nullptr) k.composeTable = SystemComposeTable(k.context, ComposeLocale());
    // Without a table for the locale dead keys type nothing special; every other key still works.
    if (k.composeTable) k.compose = Xkb().xkb_compose_state_new(k.composeTable, XKB_COMPOSE_STATE_NO_FLAGS);
}

bool IsModifierKey(xkb_keysym_t keysym) {
    return (keysym >= XKB_KEY_Shift_L && keysym <= XKB_KEY_Hyper_R) ||
           (keysym >= XKB_KEY_ISO_Lock && keysym <= XKB_KEY_ISO_Last_Group_Lock) ||
           keysym == XKB_KEY_Mode_switch || keysym == XKB_KEY_Num_Lock;
}

bool IsLatin1(xkb_keysym_t keysym) { return (keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff); }

// The US layout from the system's keyboard data, made at the first key that needs it; nullptr
// where the data is not there.
xkb_keymap* UsKeymap() {
    static bool tried = false;
    static xkb_keymap* us = nullptr;
    if (!tried && Keyboard().context != nullptr) {
        tried = true;
        const xkb_rule_names names{nullptr, nullptr, "us", nullptr, nullptr};
        us = Xkb().xkb_keymap_new_from_names(Keyboard().context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    }
    return us;
}

// The key as the first Latin layout has it, so that shortcuts work whatever layout is active.
xkb_keysym_t LatinKeysym(xkb_keycode_t keycode, xkb_keysym_t keysym) {
    const TKeyboard& k = Keyboard();
    if (keysym <= 0xff || (keysym >= 0xfe00 && keysym <= 0xffff)) return keysym;
    const xkb_layout_index_t active = Xkb().xkb_state_key_get_layout(k.state, keycode);
    const xkb_level_index_t level =
        active == XKB_LAYOUT_INVALID ? 0 : Xkb().xkb_state_key_get_level(k.state, keycode, active);
    const xkb_layout_index_t layouts = Xkb().xkb_keymap_num_layouts_for_key(k.keymap, keycode);
    for (xkb_layout_index_t layout = 0; layout < layouts; ++layout) {
        const xkb_keysym_t* syms = nullptr;
        if (Xkb().xkb_keymap_key_get_syms_by_level(k.keymap, keycode, layout, 0, &syms) < 1 || !IsLatin1(syms[0])) continue;
        if (level != 0 && level != XKB_LEVEL_INVALID &&
            Xkb().xkb_keymap_key_get_syms_by_level(k.keymap, keycode, layout, level, &syms) >= 1 && IsLatin1(syms[0]))
            return syms[0];
        Xkb().xkb_keymap_key_get_syms_by_level(k.keymap, keycode, layout, 0, &syms);
        return syms[0];
    }
    // No layout has a Latin letter there (ru alone): the key's letter in the US layout, found
    // by the key's name, so that Ctrl+C is the key where C is on a US keyboard.
    if (xkb_keymap* us = UsKeymap()) {
        const char* name = Xkb().xkb_keymap_key_get_name(k.keymap, keycode);
        const xkb_keycode_t usKey = name != nullptr ? Xkb().xkb_keymap_key_by_name(us, name) : XKB_KEYCODE_INVALID;
        const xkb_keysym_t* syms = nullptr;
        if (usKey != XKB_KEYCODE_INVALID && Xkb().xkb_keymap_key_get_syms_by_level(us, usKey, 0, 0, &syms) >= 1 &&
            IsLatin1(syms[0]))
            return syms[0];
    }
    return keysym;
}

std::string Utf8Of(xkb_state* state, xkb_keycode_t keycode) {
    char buffer[64];
    const int n = Xkb().xkb_state_key_get_utf8(state, keycode, buffer, sizeof buffer);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return {};
    return std::string(buffer, static_cast<std::size_t>(n));
}

bool IsControlText(const std::string& text) {
    return text.size() == 1 && (static_cast<unsigned char>(text[0]) < 0x20 || text[0] == 0x7f);
}

}  // namespace

void TXcbBackend::StartKeyboard() {
    TKeyboard& k = Keyboard();
    if (k.started || !DisplayIsOpen()) return;
    k.started = true;
    // The input method's client may be made from now on (it types through the keyboard).
    KeyboardStarted();
    const xcb_query_extension_reply_t* xkb = Extension(TExtension::Xkb);
    if (xkb == nullptr || !xkb->present) {
        Complain("the X server has no keyboard extension (XKB); keys will type nothing");
        return;
    }
    // xkbcommon is loaded now, after the first picture; where it cannot be, it has said why.
    if (XkbCommon() == nullptr) return;
    std::uint16_t major = 0, minor = 0;
    std::uint8_t base = 0, errorBase = 0;
    if (!Xkb().xkb_x11_setup_xkb_extension(Connection(), XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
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
            if (ours && k.state && !k.keymapStale)
                Xkb().xkb_state_update_mask(k.state, any.baseMods, any.latchedMods, any.lockedMods,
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
    const xkb_keycode_t keycode = event.detail;
    if (keycode < Xkb().xkb_keymap_min_keycode(k.keymap) || keycode > Xkb().xkb_keymap_max_keycode(k.keymap) ||
        Xkb().xkb_keymap_num_layouts_for_key(k.keymap, keycode) == 0)
        return std::nullopt;
    // The modifiers and group as the server had them at this key, from the event itself: the
    // keyboard's state events may be read after the keys they came with, and a key must not be
    // decoded with a Shift that was let go after it, or without one that was held.
    const xkb_mod_mask_t modifiers = event.state & 0xFFu;  // Shift, Lock, Control, Mod1 to Mod5
    const xkb_layout_index_t group = (event.state >> 13) & 3u;
    Xkb().xkb_state_update_mask(k.state, modifiers, 0, 0, 0, 0, group);
    xkb_keysym_t keysym = Xkb().xkb_state_key_get_one_sym(k.state, keycode);
    if (keysym == XKB_KEY_NoSymbol || IsModifierKey(keysym)) return std::nullopt;

    TKeyInput key;
    key.press = press;
    key.modifiers = ModifiersOf(event.state);
    key.time = event.time;
    key.latinKeysym = LatinKeysym(keycode, keysym);
    if (press) {
        EnsureCompose();
        bool composed = false;
        if (k.compose && Xkb().xkb_compose_state_feed(k.compose, keysym) == XKB_COMPOSE_FEED_ACCEPTED) {
            switch (Xkb().xkb_compose_state_get_status(k.compose)) {
                case XKB_COMPOSE_COMPOSING: return std::nullopt;
                case XKB_COMPOSE_CANCELLED:
                    // A key that broke a sequence off is eaten with it, as other toolkits do.
                    Xkb().xkb_compose_state_reset(k.compose);
                    return std::nullopt;
                case XKB_COMPOSE_COMPOSED: {
                    char buffer[64];
                    const int n = Xkb().xkb_compose_state_get_utf8(k.compose, buffer, sizeof buffer);
                    if (n > 0 && static_cast<std::size_t>(n) < sizeof buffer)
                        key.text.assign(buffer, static_cast<std::size_t>(n));
                    if (const xkb_keysym_t result = Xkb().xkb_compose_state_get_one_sym(k.compose);
                        result != XKB_KEY_NoSymbol)
                        keysym = result;
                    Xkb().xkb_compose_state_reset(k.compose);
                    composed = true;
                    break;
                }
                case XKB_COMPOSE_NOTHING: break;
            }
        }
        if (!composed) key.text = Utf8Of(k.state, keycode);
        if (IsControlText(key.text)) key.text.clear();
    }
    key.keysym = keysym;
    return key;
}

unsigned ModifiersOf(std::uint16_t state) {
    unsigned modifiers = 0;
    if (state & XCB_MOD_MASK_SHIFT) modifiers |= kShiftDown;
    if (state & XCB_MOD_MASK_CONTROL) modifiers |= kControlDown;
    if (state & XCB_MOD_MASK_1) modifiers |= kAltDown;
    return modifiers;
}

}  // namespace platform::windowing
