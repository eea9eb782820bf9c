// libwayland-client, libwayland-cursor and pixman, opened when the Wayland backend opens rather
// than by the dynamic loader at exec, so that a start on X maps and relocates none of them.
//
// The backend is written against the libraries' own API; this file gives the program each
// function it calls, forwarding to the library's, and the core protocol's interfaces are the
// program's own (generated from wayland.xml). Requests with arguments come through
// wl_proxy_marshal_flags, whose variable arguments are read by the request's signature, as the
// library itself reads them, and passed on as an array.

#include <pixman.h>
#include <wayland-client-core.h>
#include <libdecor.h>
#include <wayland-cursor.h>

#include <cstdarg>
#include <cstring>
#include <string>

#include "base/SharedLibrary.h"
#include "windowing/Libraries.h"

// The interfaces the program knows, core and extensions, by which a proxy's requests are read.
extern "C" {
// Gives the program its own definitions of the C functions it calls, each passing the call on
// through one table of pointers that is filled by name at run time. Macro lists of function names
// produce both the table's fields and the code that binds them, so the two stay in step.
// LoadWaylandLibraries has to succeed before a wl_ or pixman_ function is called, and
// LoadDecorationLibrary before a libdecor_ one; each does its work once and keeps the outcome. A
// request with variable arguments takes a longer path: the proxy's class name finds its interface,
// the interface's signature tells how to read the arguments, and the table's array call sends
// them.
extern const wl_interface wl_display_interface, wl_registry_interface, wl_callback_interface, wl_compositor_interface,
    wl_shm_pool_interface, wl_shm_interface, wl_buffer_interface, wl_data_offer_interface, wl_data_source_interface,
    wl_data_device_interface, wl_data_device_manager_interface, wl_shell_interface, wl_shell_surface_interface,
    wl_surface_interface, wl_seat_interface, wl_pointer_interface, wl_keyboard_interface, wl_touch_interface,
    wl_output_interface, wl_region_interface, wl_subcompositor_interface, wl_subsurface_interface,
    xdg_wm_base_interface, xdg_positioner_interface, xdg_surface_interface, xdg_toplevel_interface,
    xdg_popup_interface, zxdg_decoration_manager_v1_interface, zxdg_toplevel_decoration_v1_interface,
    zwp_primary_selection_device_manager_v1_interface, zwp_primary_selection_device_v1_interface,
    zwp_primary_selection_offer_v1_interface, zwp_primary_selection_source_v1_interface, wp_viewporter_interface,
    wp_viewport_interface, wp_fractional_scale_manager_v1_interface, wp_fractional_scale_v1_interface,
    zxdg_output_manager_v1_interface, zxdg_output_v1_interface;
}

namespace platform::windowing::wayland {

namespace {

// Each list applies F to function names, once to declare the table's pointers and once to bind
// them. A function added here also needs a forwarder further down, or calls to it have no
// definition in the program. All of these names are required: one that cannot be bound makes
// Load() fail. wl_proxy_marshal_flags is not listed, because its body here turns the call into
// wl_proxy_marshal_array_flags, which is.
#define SIMPLEDEMO_WAYLAND_CLIENT_FUNCTIONS(F)                                                               \
    F(wl_display_connect) F(wl_display_disconnect) F(wl_display_get_fd) F(wl_display_dispatch_pending)       \
    F(wl_display_prepare_read) F(wl_display_read_events) F(wl_display_cancel_read) F(wl_display_flush)      \
    F(wl_display_roundtrip) F(wl_display_get_error) F(wl_display_get_protocol_error)                         \
    F(wl_proxy_marshal_array_flags) F(wl_proxy_add_listener) F(wl_proxy_destroy) F(wl_proxy_get_version)     \
    F(wl_proxy_set_user_data) F(wl_proxy_get_user_data) F(wl_proxy_get_class) F(wl_log_set_handler_client) \
    F(wl_display_create_queue) F(wl_proxy_create_wrapper) F(wl_proxy_wrapper_destroy) F(wl_proxy_set_queue)    \
    F(wl_display_prepare_read_queue) F(wl_display_dispatch_queue_pending)
// Optional as a group: when one of these cannot be bound, Load() still succeeds and cursor themes
// are simply not available.
#define SIMPLEDEMO_WAYLAND_CURSOR_FUNCTIONS(F) \
    F(wl_cursor_theme_load) F(wl_cursor_theme_get_cursor) F(wl_cursor_image_get_buffer)
// Required like the client list, since a pixman function that does not bind makes Load() return
// false.
#define SIMPLEDEMO_PIXMAN_FUNCTIONS(F)                                                                       \
    F(pixman_region32_init) F(pixman_region32_init_rect) F(pixman_region32_init_rects) F(pixman_region32_fini) \
    F(pixman_region32_copy) F(pixman_region32_not_empty) F(pixman_region32_contains_point)                   \
    F(pixman_region32_clear) F(pixman_region32_union) F(pixman_region32_intersect) F(pixman_region32_subtract) \
    F(pixman_region32_translate) F(pixman_region32_rectangles) F(pixman_region32_extents)                    \
    F(pixman_region32_equal) F(pixman_image_create_bits) F(pixman_image_unref) F(pixman_image_ref)          \
    F(pixman_image_fill_boxes) F(pixman_image_composite32) F(pixman_image_create_solid_fill)                 \
    F(pixman_image_set_clip_region32)

// Load() does not bind these; LoadDecorationLibrary() does, when it is first called. Until then
// their pointers in the table are null, even after the Wayland libraries have loaded.
#define SIMPLEDEMO_LIBDECOR_FUNCTIONS(F)                                                                     \
    F(libdecor_new) F(libdecor_unref) F(libdecor_decorate) F(libdecor_frame_unref) F(libdecor_frame_set_title) \
    F(libdecor_frame_set_app_id) F(libdecor_frame_set_parent) F(libdecor_frame_set_min_content_size)         \
    F(libdecor_frame_set_max_content_size) F(libdecor_frame_set_maximized) F(libdecor_frame_map)             \
    F(libdecor_frame_commit) F(libdecor_frame_get_xdg_surface) F(libdecor_frame_get_xdg_toplevel)            \
    F(libdecor_state_new) F(libdecor_state_free) F(libdecor_configuration_get_content_size)                 \
    F(libdecor_configuration_get_window_state)

// The pointer's type is taken from the library header's declaration, so it cannot drift from the
// real signature. The `::` is needed because the field has the same name as the function. decltype
// does not evaluate its operand, so naming the function here calls nothing.
#define SIMPLEDEMO_LIBRARY_POINTER(name) decltype(&::name) name = nullptr;
// One pointer for each listed function, null until bound. A failed load is not rolled back: the
// pointers bound before the failure keep their values, so a non-null field does not show that its
// library loaded completely. Go by the result of the load functions instead.
struct TLibraries {
    SIMPLEDEMO_LIBDECOR_FUNCTIONS(SIMPLEDEMO_LIBRARY_POINTER)
    SIMPLEDEMO_WAYLAND_CLIENT_FUNCTIONS(SIMPLEDEMO_LIBRARY_POINTER)
    SIMPLEDEMO_WAYLAND_CURSOR_FUNCTIONS(SIMPLEDEMO_LIBRARY_POINTER)
    SIMPLEDEMO_PIXMAN_FUNCTIONS(SIMPLEDEMO_LIBRARY_POINTER)
};
#undef SIMPLEDEMO_LIBRARY_POINTER

// The table is a local static, built on first use, so a call that comes during the initialisation
// of another file's statics still finds it constructed. The loaders and the forwarders share this
// one instance.
TLibraries& Libraries() {
    static TLibraries table;
    return table;
}

// Holds the reason of a failed Load() beyond that call, because Load() runs once while
// LoadWaylandLibraries() may be asked for the reason many times. Failures of the cursor and
// decoration libraries are not recorded here.
std::string& LoadError() {
    static std::string error;
    return error;
}

// Opens the client library, then pixman, then the cursor library, and stops at the first required
// one that fails. Called through the static in LoadWaylandLibraries(), so it runs once and a
// failure is not tried again.
bool Load() {
    TLibraries& t = Libraries();
    // These objects end with this function while the pointers bound through them stay in use for
    // the rest of the run. The code therefore relies on a TSharedLibrary leaving its library
    // mapped when it is destroyed.
    TSharedLibrary client, cursor, pixman;
// The leading && lets a whole list follow Open() as one condition. With two names it becomes
// Open(...) && client.Bind(t.a, "a") && client.Bind(t.b, "b"), so nothing is bound when the
// library does not open, and binding stops at the first name that fails.
#define SIMPLEDEMO_BIND_CLIENT(name) &&client.Bind(t.name, #name)
#define SIMPLEDEMO_BIND_CURSOR(name) &&cursor.Bind(t.name, #name)
#define SIMPLEDEMO_BIND_PIXMAN(name) &&pixman.Bind(t.name, #name)
    if (!(client.Open("libwayland-client.so.0") SIMPLEDEMO_WAYLAND_CLIENT_FUNCTIONS(SIMPLEDEMO_BIND_CLIENT))) {
        // The reason is copied out now, since `client` is gone once the function returns.
        LoadError() = client.Error();
        return false;
    }
    if (!(pixman.Open("libpixman-1.so.0") SIMPLEDEMO_PIXMAN_FUNCTIONS(SIMPLEDEMO_BIND_PIXMAN))) {
        LoadError() = pixman.Error();
        return false;
    }
    // Without the cursor library the compositor's own image stays over the windows.
    if (!(cursor.Open("libwayland-cursor.so.0") SIMPLEDEMO_WAYLAND_CURSOR_FUNCTIONS(SIMPLEDEMO_BIND_CURSOR)))
        t.wl_cursor_theme_load = nullptr;
#undef SIMPLEDEMO_BIND_CLIENT
#undef SIMPLEDEMO_BIND_CURSOR
#undef SIMPLEDEMO_BIND_PIXMAN
    // Reached also when the cursor library failed, so true promises the client and pixman
    // functions but not cursor themes.
    return true;
}

// A request's signature can be found only for an interface in this array. When the program starts
// to use another protocol, its interfaces have to be declared above and added here; otherwise
// wl_proxy_marshal_flags does not recognise their proxies, returns null and sends nothing.
const wl_interface* const kKnownInterfaces[] = {
    &wl_display_interface, &wl_registry_interface, &wl_callback_interface, &wl_compositor_interface,
    &wl_shm_pool_interface, &wl_shm_interface, &wl_buffer_interface, &wl_data_offer_interface,
    &wl_data_source_interface, &wl_data_device_interface, &wl_data_device_manager_interface, &wl_shell_interface,
    &wl_shell_surface_interface, &wl_surface_interface, &wl_seat_interface, &wl_pointer_interface,
    &wl_keyboard_interface, &wl_touch_interface, &wl_output_interface, &wl_region_interface,
    &wl_subcompositor_interface, &wl_subsurface_interface, &xdg_wm_base_interface, &xdg_positioner_interface,
    &xdg_surface_interface, &xdg_toplevel_interface, &xdg_popup_interface, &zxdg_decoration_manager_v1_interface,
    &zxdg_toplevel_decoration_v1_interface, &zwp_primary_selection_device_manager_v1_interface,
    &zwp_primary_selection_device_v1_interface, &zwp_primary_selection_offer_v1_interface,
    &zwp_primary_selection_source_v1_interface, &wp_viewporter_interface, &wp_viewport_interface,
    &wp_fractional_scale_manager_v1_interface, &wp_fractional_scale_v1_interface, &zxdg_output_manager_v1_interface,
    &zxdg_output_v1_interface,
};

// libwayland's own bound on a message's arguments.
constexpr int kMostArguments = 20;

// Turns a proxy's class name, the only description the library gives of it, back into an interface
// with its method signatures. Names are compared by content, because the string need not be the
// same object as the one in the program's own interface. A null or unknown name gives null. The
// search is linear and runs for each request sent through wl_proxy_marshal_flags.
const wl_interface* InterfaceNamed(const char* name) {
    if (name == nullptr) return nullptr;
    for (const wl_interface* interface : kKnownInterfaces)
        if (std::strcmp(interface->name, name) == 0) return interface;
    return nullptr;
}

}  // namespace

// Kept apart from the other libraries so that libdecor is opened only when it is asked for. The
// result is cached by the static, a failure included, and concurrent first calls wait for one
// attempt. The caller learns only whether it worked; no reason is kept. On false, no libdecor_
// function may be called, as the table may be bound in part or not at all.
bool LoadDecorationLibrary() {
    static const bool loaded = [] {
        TSharedLibrary library;
#define SIMPLEDEMO_BIND(name) &&library.Bind(Libraries().name, #name)
        return library.Open("libdecor-0.so.0") SIMPLEDEMO_LIBDECOR_FUNCTIONS(SIMPLEDEMO_BIND);
#undef SIMPLEDEMO_BIND
    }();
    return loaded;
}

// `why` is written on each call that returns false, not just the first, and is left untouched on
// success.
bool LoadWaylandLibraries(std::string& why) {
    static const bool loaded = Load();
    if (!loaded) why = LoadError();
    return loaded;
}

}  // namespace platform::windowing::wayland

using platform::windowing::wayland::Libraries;

extern "C" {

// Stands in for the library's variadic function, which cannot be forwarded as it is because C++
// has no way to hand `...` on to another variadic function. `own` describes the proxy the request
// is made on and supplies the signature; `interface` describes the object the request creates, and
// is null when it creates none. The two must not be confused: reading the arguments by `interface`
// would use the wrong signatures.
wl_proxy* wl_proxy_marshal_flags(wl_proxy* proxy, std::uint32_t opcode, const wl_interface* interface,
                                 std::uint32_t version, std::uint32_t flags, ...) {
    const wl_interface* own = platform::windowing::wayland::InterfaceNamed(Libraries().wl_proxy_get_class(proxy));
    // An unknown class or an opcode beyond the interface's methods leaves no signature to read by,
    // so the request is dropped and null returned. This happens before va_start, so no va_end is
    // owed.
    if (own == nullptr || opcode >= static_cast<std::uint32_t>(own->method_count)) return nullptr;
    // Zeroed, so that slots the signature does not fill hold null or 0 rather than stack contents.
    wl_argument arguments[platform::windowing::wayland::kMostArguments] = {};
    std::va_list list;
    va_start(list, flags);
    int count = 0;
    // A signature mixes type letters with marks that take no argument. For "?oii" the '?' is
    // skipped, then 'o', 'i' and 'i' fill slots 0 to 2; for "4iiii" the leading 4 is skipped and
    // four integers fill slots 0 to 3. The bound on `count` keeps the writes inside the array.
    for (const char* s = own->methods[opcode].signature; *s != '\0' && count < platform::windowing::wayland::kMostArguments; ++s) {
        wl_argument& a = arguments[count];
        // The type given to va_arg has to match what the caller passed, in size as well as kind. A
        // wrong one would spoil this argument and could shift all that follow, so the letters are
        // told apart even where the union's members overlap.
        switch (*s) {
            case 'i': a.i = va_arg(list, std::int32_t); break;
            case 'u': a.u = va_arg(list, std::uint32_t); break;
            case 'f': a.f = va_arg(list, wl_fixed_t); break;
            case 's': a.s = va_arg(list, const char*); break;
            case 'o': a.o = va_arg(list, wl_object*); break;
            // A new object's id is read as a pointer, because generated code passes NULL in its
            // place. The library fills in the id when it creates the proxy for `interface`.
            case 'n': a.o = va_arg(list, wl_object*); break;
            case 'a': a.a = va_arg(list, wl_array*); break;
            case 'h': a.h = va_arg(list, std::int32_t); break;
            default: continue;  // the version the argument came in, '?' for nullable
        }
        // Reached only for letters that consumed an argument. The `continue` in the default case
        // belongs to the loop, not the switch, and so skips this step; otherwise a version digit
        // would leave an empty slot and push the later arguments one place too far.
        ++count;
    }
    va_end(list);
    // The flags pass through unchanged, so a request that also destroys its proxy still does so
    // inside the library. The result is the new proxy for a request that creates an object, and
    // null for others.
    return Libraries().wl_proxy_marshal_array_flags(proxy, opcode, interface, version, flags, arguments);
}

// The parameter and argument lists come in their own parentheses, so their commas do not split the
// macro's arguments and they can be pasted directly after the names. The `return` also serves void
// functions, as C++ allows returning a void expression. Since the headers declare the same C
// functions, a result or parameter list that differs from theirs does not compile.
#define SIMPLEDEMO_FORWARD(name, result, parameters, arguments) \
    result name parameters { return Libraries().name arguments; }

// None of the functions made by this macro checks its pointer, so a call before the matching
// library has loaded goes through null.
SIMPLEDEMO_FORWARD(wl_display_connect, wl_display*, (const char* name), (name))
SIMPLEDEMO_FORWARD(wl_display_disconnect, void, (wl_display* d), (d))
SIMPLEDEMO_FORWARD(wl_display_get_fd, int, (wl_display* d), (d))
SIMPLEDEMO_FORWARD(wl_display_dispatch_pending, int, (wl_display* d), (d))
SIMPLEDEMO_FORWARD(wl_display_prepare_read, int, (wl_display* d), (d))
SIMPLEDEMO_FORWARD(wl_display_read_events, int, (wl_display* d), (d))
SIMPLEDEMO_FORWARD(wl_display_cancel_read, void, (wl_display* d), (d))
SIMPLEDEMO_FORWARD(wl_display_flush, int, (wl_display* d), (d))
SIMPLEDEMO_FORWARD(wl_display_roundtrip, int, (wl_display* d), (d))
SIMPLEDEMO_FORWARD(wl_display_get_error, int, (wl_display* d), (d))
SIMPLEDEMO_FORWARD(wl_display_get_protocol_error, std::uint32_t,
                   (wl_display* d, const wl_interface** interface, std::uint32_t* id), (d, interface, id))
SIMPLEDEMO_FORWARD(wl_proxy_marshal_array_flags, wl_proxy*,
                   (wl_proxy* p, std::uint32_t opcode, const wl_interface* interface, std::uint32_t version,
                    std::uint32_t flags, wl_argument* args),
                   (p, opcode, interface, version, flags, args))
SIMPLEDEMO_FORWARD(wl_proxy_add_listener, int, (wl_proxy* p, void (**implementation)(void), void* data),
                   (p, implementation, data))
SIMPLEDEMO_FORWARD(wl_proxy_destroy, void, (wl_proxy* p), (p))
SIMPLEDEMO_FORWARD(wl_proxy_get_version, std::uint32_t, (wl_proxy* p), (p))
SIMPLEDEMO_FORWARD(wl_proxy_set_user_data, void, (wl_proxy* p, void* data), (p, data))
SIMPLEDEMO_FORWARD(wl_proxy_get_user_data, void*, (wl_proxy* p), (p))
SIMPLEDEMO_FORWARD(wl_proxy_get_class, const char*, (wl_proxy* p), (p))
SIMPLEDEMO_FORWARD(wl_log_set_handler_client, void, (wl_log_func_t handler), (handler))
SIMPLEDEMO_FORWARD(wl_display_create_queue, wl_event_queue*, (wl_display* d), (d))
SIMPLEDEMO_FORWARD(wl_proxy_create_wrapper, void*, (void* p), (p))
SIMPLEDEMO_FORWARD(wl_proxy_wrapper_destroy, void, (void* p), (p))
SIMPLEDEMO_FORWARD(wl_proxy_set_queue, void, (wl_proxy* p, wl_event_queue* q), (p, q))
SIMPLEDEMO_FORWARD(wl_display_prepare_read_queue, int, (wl_display* d, wl_event_queue* q), (d, q))
SIMPLEDEMO_FORWARD(wl_display_dispatch_queue_pending, int, (wl_display* d, wl_event_queue* q), (d, q))

wl_cursor_theme* wl_cursor_theme_load(const char* name, int size, wl_shm* shm) {
    // The one forwarder with a check, because Load() clears this pointer when the cursor library
    // does not open or bind completely. A caller then gets null, the same answer as for a theme
    // that could not be loaded, and needs no separate test for the library.
    return Libraries().wl_cursor_theme_load != nullptr ? Libraries().wl_cursor_theme_load(name, size, shm) : nullptr;
}
// These two are unchecked and may be null after a successful Load(). They are to be called only
// with a theme that wl_cursor_theme_load returned, or an image from such a theme, which implies
// that the whole cursor list was bound.
SIMPLEDEMO_FORWARD(wl_cursor_theme_get_cursor, wl_cursor*, (wl_cursor_theme* theme, const char* name), (theme, name))
SIMPLEDEMO_FORWARD(wl_cursor_image_get_buffer, wl_buffer*, (wl_cursor_image* image), (image))

SIMPLEDEMO_FORWARD(pixman_region32_init, void, (pixman_region32_t* r), (r))
SIMPLEDEMO_FORWARD(pixman_region32_init_rect, void, (pixman_region32_t* r, int x, int y, unsigned w, unsigned h),
                   (r, x, y, w, h))
SIMPLEDEMO_FORWARD(pixman_region32_init_rects, pixman_bool_t, (pixman_region32_t* r, const pixman_box32_t* boxes, int n),
                   (r, boxes, n))
SIMPLEDEMO_FORWARD(pixman_region32_fini, void, (pixman_region32_t* r), (r))
SIMPLEDEMO_FORWARD(pixman_region32_copy, pixman_bool_t, (pixman_region32_t* to, const pixman_region32_t* from), (to, from))
SIMPLEDEMO_FORWARD(pixman_region32_not_empty, pixman_bool_t, (const pixman_region32_t* r), (r))
SIMPLEDEMO_FORWARD(pixman_region32_contains_point, pixman_bool_t,
                   (const pixman_region32_t* r, int x, int y, pixman_box32_t* box), (r, x, y, box))
SIMPLEDEMO_FORWARD(pixman_region32_clear, void, (pixman_region32_t* r), (r))
SIMPLEDEMO_FORWARD(pixman_region32_union, pixman_bool_t,
                   (pixman_region32_t* out, const pixman_region32_t* a, const pixman_region32_t* b), (out, a, b))
SIMPLEDEMO_FORWARD(pixman_region32_intersect, pixman_bool_t,
                   (pixman_region32_t* out, const pixman_region32_t* a, const pixman_region32_t* b), (out, a, b))
SIMPLEDEMO_FORWARD(pixman_region32_subtract, pixman_bool_t,
                   (pixman_region32_t* out, const pixman_region32_t* a, const pixman_region32_t* b), (out, a, b))
SIMPLEDEMO_FORWARD(pixman_region32_translate, void, (pixman_region32_t* r, int x, int y), (r, x, y))
SIMPLEDEMO_FORWARD(pixman_region32_rectangles, pixman_box32_t*, (const pixman_region32_t* r, int* n), (r, n))
SIMPLEDEMO_FORWARD(pixman_region32_extents, pixman_box32_t*, (const pixman_region32_t* r), (r))
SIMPLEDEMO_FORWARD(pixman_region32_equal, pixman_bool_t, (const pixman_region32_t* a, const pixman_region32_t* b), (a, b))
SIMPLEDEMO_FORWARD(pixman_image_create_bits, pixman_image_t*,
                   (pixman_format_code_t format, int w, int h, std::uint32_t* bits, int stride), (format, w, h, bits, stride))
SIMPLEDEMO_FORWARD(pixman_image_unref, pixman_bool_t, (pixman_image_t* image), (image))
SIMPLEDEMO_FORWARD(pixman_image_ref, pixman_image_t*, (pixman_image_t* image), (image))
SIMPLEDEMO_FORWARD(pixman_image_fill_boxes, pixman_bool_t,
                   (pixman_op_t op, pixman_image_t* dest, const pixman_color_t* colour, int n, const pixman_box32_t* boxes),
                   (op, dest, colour, n, boxes))
SIMPLEDEMO_FORWARD(pixman_image_composite32, void,
                   (pixman_op_t op, pixman_image_t* src, pixman_image_t* mask, pixman_image_t* dest, std::int32_t sx,
                    std::int32_t sy, std::int32_t mx, std::int32_t my, std::int32_t dx, std::int32_t dy, std::int32_t w,
                    std::int32_t h),
                   (op, src, mask, dest, sx, sy, mx, my, dx, dy, w, h))
SIMPLEDEMO_FORWARD(pixman_image_create_solid_fill, pixman_image_t*, (const pixman_color_t* colour), (colour))
SIMPLEDEMO_FORWARD(pixman_image_set_clip_region32, pixman_bool_t, (pixman_image_t* image, pixman_region32_t* region),
                   (image, region))

SIMPLEDEMO_FORWARD(libdecor_new, libdecor*, (wl_display* d, libdecor_interface* i), (d, i))
SIMPLEDEMO_FORWARD(libdecor_unref, void, (libdecor* c), (c))
SIMPLEDEMO_FORWARD(libdecor_decorate, libdecor_frame*,
                   (libdecor* c, wl_surface* s, libdecor_frame_interface* i, void* data), (c, s, i, data))
SIMPLEDEMO_FORWARD(libdecor_frame_unref, void, (libdecor_frame* f), (f))
SIMPLEDEMO_FORWARD(libdecor_frame_set_title, void, (libdecor_frame* f, const char* t), (f, t))
SIMPLEDEMO_FORWARD(libdecor_frame_set_app_id, void, (libdecor_frame* f, const char* a), (f, a))
SIMPLEDEMO_FORWARD(libdecor_frame_set_parent, void, (libdecor_frame* f, libdecor_frame* p), (f, p))
SIMPLEDEMO_FORWARD(libdecor_frame_set_min_content_size, void, (libdecor_frame* f, int w, int h), (f, w, h))
SIMPLEDEMO_FORWARD(libdecor_frame_set_max_content_size, void, (libdecor_frame* f, int w, int h), (f, w, h))
SIMPLEDEMO_FORWARD(libdecor_frame_set_maximized, void, (libdecor_frame* f), (f))
SIMPLEDEMO_FORWARD(libdecor_frame_map, void, (libdecor_frame* f), (f))
SIMPLEDEMO_FORWARD(libdecor_frame_commit, void, (libdecor_frame* f, libdecor_state* s, libdecor_configuration* c),
                   (f, s, c))
SIMPLEDEMO_FORWARD(libdecor_frame_get_xdg_surface, xdg_surface*, (libdecor_frame* f), (f))
SIMPLEDEMO_FORWARD(libdecor_frame_get_xdg_toplevel, xdg_toplevel*, (libdecor_frame* f), (f))
SIMPLEDEMO_FORWARD(libdecor_state_new, libdecor_state*, (int w, int h), (w, h))
SIMPLEDEMO_FORWARD(libdecor_state_free, void, (libdecor_state* s), (s))
SIMPLEDEMO_FORWARD(libdecor_configuration_get_content_size, bool,
                   (libdecor_configuration* c, libdecor_frame* f, int* w, int* h), (c, f, w, h))
SIMPLEDEMO_FORWARD(libdecor_configuration_get_window_state, bool,
                   (libdecor_configuration* c, libdecor_window_state* s), (c, s))

#undef SIMPLEDEMO_FORWARD

}  // extern "C"
