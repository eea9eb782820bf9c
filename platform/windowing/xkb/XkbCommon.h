#pragma once
// libxkbcommon, opened when the keyboard first needs it (after the first picture) rather than at
// exec, for both backends: a table of the functions the keyboard's decoding uses (KeyDecoder.h);
// nullptr where the library cannot be loaded, which the keyboard takes as a library call that
// fails: keys decoded as far as can be.

#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

namespace platform::windowing {

#define SIMPLEDEMO_XKBCOMMON_FUNCTIONS(F)                                                                    \
    F(xkb_context_new) F(xkb_context_set_log_level) F(xkb_keymap_unref) F(xkb_keymap_num_layouts_for_key)   \
    F(xkb_keymap_key_get_syms_by_level) F(xkb_keymap_min_keycode) F(xkb_keymap_max_keycode)                 \
    F(xkb_state_unref) F(xkb_state_update_mask) F(xkb_state_key_get_utf8) F(xkb_state_key_get_one_sym)       \
    F(xkb_state_key_get_level) F(xkb_state_key_get_layout) F(xkb_compose_table_new_from_locale)             \
    F(xkb_compose_state_new) F(xkb_compose_state_reset) F(xkb_compose_state_feed)                           \
    F(xkb_compose_state_get_status) F(xkb_compose_state_get_utf8) F(xkb_compose_state_get_one_sym)         \
    F(xkb_compose_table_new_from_file) F(xkb_keymap_new_from_names) F(xkb_keymap_key_get_name)             \
    F(xkb_keymap_key_by_name) F(xkb_keymap_new_from_string) F(xkb_state_new) F(xkb_state_mod_name_is_active)     \
    F(xkb_keymap_key_repeats)

#define SIMPLEDEMO_LIBRARY_POINTER(name) decltype(&::name) name = nullptr;
struct TXkbCommon {
    SIMPLEDEMO_XKBCOMMON_FUNCTIONS(SIMPLEDEMO_LIBRARY_POINTER)
};
#undef SIMPLEDEMO_LIBRARY_POINTER

// Loaded at the first call; a line on standard error where that fails, once.
const TXkbCommon* XkbCommon();

}  // namespace platform::windowing
