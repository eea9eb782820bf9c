// The raw Xlib window again, in XCB: the same screen-sized window, name, close protocol, colours
// and red rectangle filled on every expose. XCB lets the colours and atoms be asked for all at
// once, so it waits for the server once where Xlib waits for each answer in turn.
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Sends the request and returns at once. The cookie is redeemed later by PixelOf, once, which
// frees the reply.
xcb_alloc_color_cookie_t AskRgb(xcb_connection_t* connection, const xcb_screen_t* screen, std::uint16_t r,
                                std::uint16_t g, std::uint16_t b) {
    // X colour channels are 16 bits wide, and multiplying by 257 repeats the byte in both halves:
    // 255 becomes 65535 and 160 (0xa0) becomes 41120 (0xa0a0).
    return xcb_alloc_color(connection, screen->default_colormap, static_cast<std::uint16_t>(r * 257),
                           static_cast<std::uint16_t>(g * 257), static_cast<std::uint16_t>(b * 257));
}

// The colour's pixel; black, as Xlib's unchecked XAllocColor would leave it, when refused.
std::uint32_t PixelOf(xcb_connection_t* connection, xcb_alloc_color_cookie_t cookie) {
    xcb_alloc_color_reply_t* reply = xcb_alloc_color_reply(connection, cookie, nullptr);
    const std::uint32_t pixel = reply != nullptr ? reply->pixel : 0;
    std::free(reply);
    return pixel;
}

xcb_intern_atom_cookie_t AskAtom(xcb_connection_t* connection, const char* name) {
    // The 0 means the atom is created if the server does not know it yet. The length leaves out
    // the terminating zero.
    return xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
}

xcb_atom_t AtomOf(xcb_connection_t* connection, xcb_intern_atom_cookie_t cookie) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    // A failed request yields no reply, which becomes XCB_ATOM_NONE for main to test before it
    // sets the property.
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

}  // namespace

int main() {
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    // xcb_connect returns an object even on failure, so the error is asked for separately and the
    // object still has to be released.
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return 1;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Screens can only be reached by stepping. A number past the last one leaves rem at 0, caught
    // below.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem == 0) {
        xcb_disconnect(connection);
        return 1;
    }
    const xcb_screen_t* screen = screens.data;

    const auto grayCookie = AskRgb(connection, screen, 160, 160, 164);
    const auto redCookie = AskRgb(connection, screen, 255, 0, 0);
    const auto protocolsCookie = AskAtom(connection, "WM_PROTOCOLS");
    const auto deleteCookie = AskAtom(connection, "WM_DELETE_WINDOW");
    // All four requests are already queued, so the first wait here sends them together.
    const std::uint32_t gray = PixelOf(connection, grayCookie);
    const std::uint32_t red = PixelOf(connection, redCookie);
    const xcb_atom_t protocols = AtomOf(connection, protocolsCookie);
    const xcb_atom_t deleteWindow = AtomOf(connection, deleteCookie);

    const xcb_window_t window = xcb_generate_id(connection);
    // The values must follow the order of the mask's bits, lowest first: background, border,
    // events.
    const std::uint32_t values[] = {gray, 0, XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, screen->width_in_pixels,
                      screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK, values);
    const char name[] = "bench xcb peer";
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        sizeof name - 1, name);
    if (protocols != XCB_ATOM_NONE && deleteWindow != XCB_ATOM_NONE)
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, protocols, XCB_ATOM_ATOM, 32, 1,
                            &deleteWindow);
    const xcb_gcontext_t gc = xcb_generate_id(connection);
    xcb_create_gc(connection, gc, window, XCB_GC_FOREGROUND, &red);
    xcb_map_window(connection, window);
    // Waiting for an event does not send queued requests. Without this flush the window might
    // never be mapped and the loop would wait forever.
    xcb_flush(connection);

    const xcb_rectangle_t square{20, 20, 180, 180};
    bool closing = false;
    while (!closing) {
        xcb_generic_event_t* event = xcb_wait_for_event(connection);
        if (event == nullptr) break;  // the connection is gone
        // The top bit marks events sent by another client, as close requests are: 161 & 0x7f gives
        // 33, XCB_CLIENT_MESSAGE.
        switch (event->response_type & 0x7f) {
        case XCB_EXPOSE:
            // count tells how many exposes are still to follow, so a run of 2, 1, 0 paints once,
            // at the end.
            if (reinterpret_cast<xcb_expose_event_t*>(event)->count == 0) {
                xcb_poly_fill_rectangle(connection, window, gc, 1, &square);
                xcb_flush(connection);
            }
            break;
        case XCB_CLIENT_MESSAGE: {
            const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
            closing = message->format == 32 && message->type == protocols && message->data.data32[0] == deleteWindow;
            break;
        }
        default:
            break;
        }
        // message points into the event, so it is freed only after closing has been worked out.
        std::free(event);
    }
    xcb_disconnect(connection);
    return 0;
}
