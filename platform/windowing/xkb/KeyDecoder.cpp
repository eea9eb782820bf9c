#include "windowing/xkb/KeyDecoder.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "windowing/xkb/XkbCommon.h"

namespace platform::windowing {
namespace {

// Only once a context exists, which it does only with the library loaded.
const TXkbCommon& Xkb() { return *XkbCommon(); }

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

bool IsModifierKey(xkb_keysym_t keysym) {
    return (keysym >= XKB_KEY_Shift_L && keysym <= XKB_KEY_Hyper_R) ||
           (keysym >= XKB_KEY_ISO_Lock && keysym <= XKB_KEY_ISO_Last_Group_Lock) ||
           keysym == XKB_KEY_Mode_switch || keysym == XKB_KEY_Num_Lock;
}

bool IsLatin1(xkb_keysym_t keysym) { return (keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff); }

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

xkb_context* TKeyDecoder::Context() {
    if (contextTried_) return context_;
    contextTried_ = true;
    // xkbcommon is loaded now, at the first key or keymap; where it cannot be, it has said why.
    if (XkbCommon() == nullptr) return nullptr;
    context_ = Xkb().xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    // xkbcommon writes its complaints on standard error (a locale without a Compose table, say);
    // the keyboard works without what they are about, and the user has nothing to do.
    if (context_ != nullptr) Xkb().xkb_context_set_log_level(context_, XKB_LOG_LEVEL_CRITICAL);
    return context_;
}

void TKeyDecoder::SetKeymap(xkb_keymap* keymap, xkb_state* state) {
    if (state_ != nullptr) Xkb().xkb_state_unref(state_);
    if (keymap_ != nullptr) Xkb().xkb_keymap_unref(keymap_);
    keymap_ = keymap;
    state_ = state;
}

bool TKeyDecoder::SetKeymapText(const char* text) {
    xkb_context* context = Context();
    if (context == nullptr) return false;
    xkb_keymap* keymap =
        Xkb().xkb_keymap_new_from_string(context, text, XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    xkb_state* state = keymap != nullptr ? Xkb().xkb_state_new(keymap) : nullptr;
    if (state == nullptr) {
        if (keymap != nullptr) Xkb().xkb_keymap_unref(keymap);
        return false;
    }
    SetKeymap(keymap, state);
    return true;
}

void TKeyDecoder::UpdateState(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked, std::uint32_t group) {
    if (state_ != nullptr) Xkb().xkb_state_update_mask(state_, depressed, latched, locked, 0, 0, group);
}

unsigned TKeyDecoder::Modifiers() const {
    if (state_ == nullptr) return 0;
    const auto active = [&](const char* name) {
        return Xkb().xkb_state_mod_name_is_active(state_, name, XKB_STATE_MODS_EFFECTIVE) > 0;
    };
    return (active(XKB_MOD_NAME_SHIFT) ? kShiftDown : 0u) | (active(XKB_MOD_NAME_CTRL) ? kControlDown : 0u) |
           (active(XKB_MOD_NAME_ALT) ? kAltDown : 0u);
}

bool TKeyDecoder::Repeats(xkb_keycode_t keycode) const {
    return keymap_ != nullptr && Xkb().xkb_keymap_key_repeats(keymap_, keycode) != 0;
}

void TKeyDecoder::EnsureCompose() {
    if (composeTried_ || context_ == nullptr) return;
    composeTried_ = true;
    composeTable_ = Xkb().xkb_compose_table_new_from_locale(context_, ComposeLocale(), XKB_COMPOSE_COMPILE_NO_FLAGS);
    // A user's table (XCOMPOSEFILE, ~/.XCompose) that does not parse makes xkbcommon give none at
    // all, dead keys included: the locale's own table then.
    if (composeTable_ == nullptr) composeTable_ = SystemComposeTable(context_, ComposeLocale());
    // Without a table for the locale dead keys type nothing special; every other key still works.
    if (composeTable_) compose_ = Xkb().xkb_compose_state_new(composeTable_, XKB_COMPOSE_STATE_NO_FLAGS);
}

// The US layout from the system's keyboard data, made at the first key that needs it; nullptr
// where the data is not there.
xkb_keymap* TKeyDecoder::UsKeymap() {
    if (!usTried_ && context_ != nullptr) {
        usTried_ = true;
        const xkb_rule_names names{nullptr, nullptr, "us", nullptr, nullptr};
        us_ = Xkb().xkb_keymap_new_from_names(context_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    }
    return us_;
}

// The key as the first Latin layout has it, so that shortcuts work whatever layout is active.
xkb_keysym_t TKeyDecoder::LatinKeysym(xkb_keycode_t keycode, xkb_keysym_t keysym) {
    if (keysym <= 0xff || (keysym >= 0xfe00 && keysym <= 0xffff)) return keysym;
    const xkb_layout_index_t active = Xkb().xkb_state_key_get_layout(state_, keycode);
    const xkb_level_index_t level =
        active == XKB_LAYOUT_INVALID ? 0 : Xkb().xkb_state_key_get_level(state_, keycode, active);
    const xkb_layout_index_t layouts = Xkb().xkb_keymap_num_layouts_for_key(keymap_, keycode);
    for (xkb_layout_index_t layout = 0; layout < layouts; ++layout) {
        const xkb_keysym_t* syms = nullptr;
        if (Xkb().xkb_keymap_key_get_syms_by_level(keymap_, keycode, layout, 0, &syms) < 1 || !IsLatin1(syms[0])) continue;
        if (level != 0 && level != XKB_LEVEL_INVALID &&
            Xkb().xkb_keymap_key_get_syms_by_level(keymap_, keycode, layout, level, &syms) >= 1 && IsLatin1(syms[0]))
            return syms[0];
        Xkb().xkb_keymap_key_get_syms_by_level(keymap_, keycode, layout, 0, &syms);
        return syms[0];
    }
    // No layout has a Latin letter there (ru alone): the key's letter in the US layout, found
    // by the key's name, so that Ctrl+C is the key where C is on a US keyboard.
    if (xkb_keymap* us = UsKeymap()) {
        const char* name = Xkb().xkb_keymap_key_get_name(keymap_, keycode);
        const xkb_keycode_t usKey = name != nullptr ? Xkb().xkb_keymap_key_by_name(us, name) : XKB_KEYCODE_INVALID;
        const xkb_keysym_t* syms = nullptr;
        if (usKey != XKB_KEYCODE_INVALID && Xkb().xkb_keymap_key_get_syms_by_level(us, usKey, 0, 0, &syms) >= 1 &&
            IsLatin1(syms[0]))
            return syms[0];
    }
    return keysym;
}

std::optional<TKeyInput> TKeyDecoder::Decode(xkb_keycode_t keycode, bool press, unsigned modifiers, std::uint32_t time) {
    if (keymap_ == nullptr || state_ == nullptr) return std::nullopt;
    if (keycode < Xkb().xkb_keymap_min_keycode(keymap_) || keycode > Xkb().xkb_keymap_max_keycode(keymap_) ||
        Xkb().xkb_keymap_num_layouts_for_key(keymap_, keycode) == 0)
        return std::nullopt;
    xkb_keysym_t keysym = Xkb().xkb_state_key_get_one_sym(state_, keycode);
    if (keysym == XKB_KEY_NoSymbol || IsModifierKey(keysym)) return std::nullopt;

    TKeyInput key;
    key.press = press;
    key.modifiers = modifiers;
    key.time = time;
    key.latinKeysym = LatinKeysym(keycode, keysym);
    if (press) {
        EnsureCompose();
        bool composed = false;
        if (compose_ && Xkb().xkb_compose_state_feed(compose_, keysym) == XKB_COMPOSE_FEED_ACCEPTED) {
            switch (Xkb().xkb_compose_state_get_status(compose_)) {
                case XKB_COMPOSE_COMPOSING: return std::nullopt;
                case XKB_COMPOSE_CANCELLED:
                    // A key that broke a sequence off is eaten with it, as other toolkits do.
                    Xkb().xkb_compose_state_reset(compose_);
                    return std::nullopt;
                case XKB_COMPOSE_COMPOSED: {
                    char buffer[64];
                    const int n = Xkb().xkb_compose_state_get_utf8(compose_, buffer, sizeof buffer);
                    if (n > 0 && static_cast<std::size_t>(n) < sizeof buffer)
                        key.text.assign(buffer, static_cast<std::size_t>(n));
                    if (const xkb_keysym_t result = Xkb().xkb_compose_state_get_one_sym(compose_);
                        result != XKB_KEY_NoSymbol)
                        keysym = result;
                    Xkb().xkb_compose_state_reset(compose_);
                    composed = true;
                    break;
                }
                case XKB_COMPOSE_NOTHING: break;
            }
        }
        if (!composed) key.text = Utf8Of(state_, keycode);
        if (IsControlText(key.text)) key.text.clear();
    }
    key.keysym = keysym;
    return key;
}

}  // namespace platform::windowing
