#pragma once
// xkbcommon (with its X11 part) and xcb-imdkit, opened when the keyboard and the input method
// start, after the first picture, rather than at exec. Each is a table of the functions the
// library part uses; nullptr where the library cannot be loaded, which the keyboard and the input
// method take as they take a library call that fails: keys decoded as far as can be, no input
// method.

#include <xcb-imdkit/encoding.h>
#include <xcb-imdkit/imclient.h>
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon-x11.h>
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
    F(xkb_keymap_key_by_name)
#define SIMPLEDEMO_XKBCOMMON_X11_FUNCTIONS(F)                                                                \
    F(xkb_x11_setup_xkb_extension) F(xkb_x11_get_core_keyboard_device_id) F(xkb_x11_keymap_new_from_device)  \
    F(xkb_x11_state_new_from_device)
#define SIMPLEDEMO_IMDKIT_FUNCTIONS(F)                                                                       \
    F(xcb_xim_create) F(xcb_xim_set_im_callback) F(xcb_xim_set_use_utf8_string) F(xcb_xim_open)             \
    F(xcb_xim_create_ic) F(xcb_xim_destroy_ic) F(xcb_xim_set_ic_focus) F(xcb_xim_unset_ic_focus)            \
    F(xcb_xim_get_encoding) F(xcb_xim_filter_event) F(xcb_xim_forward_event) F(xcb_compound_text_init)      \
    F(xcb_compound_text_to_utf8) F(xcb_xim_get_im_values) F(xcb_xim_create_nested_list) F(xcb_xim_set_ic_values)

#define SIMPLEDEMO_LIBRARY_POINTER(name) decltype(&::name) name = nullptr;
struct TXkbCommon {
    SIMPLEDEMO_XKBCOMMON_FUNCTIONS(SIMPLEDEMO_LIBRARY_POINTER)
    SIMPLEDEMO_XKBCOMMON_X11_FUNCTIONS(SIMPLEDEMO_LIBRARY_POINTER)
};
struct TImdkit {
    SIMPLEDEMO_IMDKIT_FUNCTIONS(SIMPLEDEMO_LIBRARY_POINTER)
};
#undef SIMPLEDEMO_LIBRARY_POINTER

// Loaded at the first call; a line on standard error where that fails, once.
const TXkbCommon* XkbCommon();
const TImdkit* Imdkit();

}  // namespace platform::windowing
