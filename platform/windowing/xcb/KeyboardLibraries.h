#pragma once
// xkbcommon (with its X11 part) and xcb-imdkit, opened when the keyboard and the input method
// start, after the first picture, rather than at exec. Each is a table of the functions the
// library part uses; nullptr where the library cannot be loaded, which the keyboard and the input
// method take as they take a library call that fails: keys decoded as far as can be, no input
// method.

#include <xcb-imdkit/encoding.h>
#include <xcb-imdkit/imclient.h>
#include <xkbcommon/xkbcommon-x11.h>

#include "windowing/xkb/XkbCommon.h"

namespace platform::windowing {

#define SIMPLEDEMO_XKBCOMMON_X11_FUNCTIONS(F)                                                                \
    F(xkb_x11_setup_xkb_extension) F(xkb_x11_get_core_keyboard_device_id) F(xkb_x11_keymap_new_from_device)  \
    F(xkb_x11_state_new_from_device)
#define SIMPLEDEMO_IMDKIT_FUNCTIONS(F)                                                                       \
    F(xcb_xim_create) F(xcb_xim_set_im_callback) F(xcb_xim_set_use_utf8_string) F(xcb_xim_open)             \
    F(xcb_xim_create_ic) F(xcb_xim_destroy_ic) F(xcb_xim_set_ic_focus) F(xcb_xim_unset_ic_focus)            \
    F(xcb_xim_get_encoding) F(xcb_xim_filter_event) F(xcb_xim_forward_event) F(xcb_compound_text_init)      \
    F(xcb_compound_text_to_utf8)

#define SIMPLEDEMO_LIBRARY_POINTER(name) decltype(&::name) name = nullptr;
struct TXkbCommonX11 {
    SIMPLEDEMO_XKBCOMMON_X11_FUNCTIONS(SIMPLEDEMO_LIBRARY_POINTER)
};
struct TImdkit {
    SIMPLEDEMO_IMDKIT_FUNCTIONS(SIMPLEDEMO_LIBRARY_POINTER)
};
#undef SIMPLEDEMO_LIBRARY_POINTER

// Loaded at the first call; a line on standard error where that fails, once.
const TXkbCommonX11* XkbCommonX11();
const TImdkit* Imdkit();

}  // namespace platform::windowing
