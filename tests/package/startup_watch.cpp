// What a launcher that asked for startup notification sees on the root: prints "ready" once it
// listens, then "map WINDOW" for each top-level window mapped and "message TEXT" for each startup
// message, reassembled from its pieces of 20 bytes, in the order the server sent them.
// Runs until killed; DISPLAY names the server.

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {
// Waits for the server's answer, so each call costs a round trip. The 0 passed for only_if_exists
// makes the server create an atom nobody has used yet, which lets the watcher start before any
// launcher. A failed request yields atom 0, which main checks for.
xcb_atom_t Intern(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : 0;
    std::free(reply);
    return atom;
}
}  // namespace

int main() {
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c) != 0) {
        std::fprintf(stderr, "startup_watch: cannot open the display\n");
        return 1;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // DISPLAY may name a screen other than the first, so this steps to the one xcb_connect
    // reported.
    for (int i = 0; i < screenNumber && it.rem > 0; ++i) xcb_screen_next(&it);
    const xcb_window_t root = it.data->root;
    const xcb_atom_t begin = Intern(c, "_NET_STARTUP_INFO_BEGIN"), more = Intern(c, "_NET_STARTUP_INFO");
    // Startup messages are sent to the root under the property change mask; substructure notify
    // brings the map events of its children.
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // The checked request waits for the server's verdict, so the mask is in force before "ready"
    // is printed.
    xcb_generic_error_t* error = xcb_request_check(c, xcb_change_window_attributes_checked(c, root, XCB_CW_EVENT_MASK, &mask));
    if (error != nullptr || begin == 0 || more == 0) {
        std::fprintf(stderr, "startup_watch: cannot watch the root\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    std::map<xcb_window_t, std::string> partial;
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        // The top bit marks events made by another client's SendEvent, as startup messages are,
        // and has to go before comparing types.
        const int type = event->response_type & 0x7F;
        if (type == XCB_MAP_NOTIFY) {
            const auto* e = reinterpret_cast<const xcb_map_notify_event_t*>(event);
            if (e->event == root && e->override_redirect == 0) std::printf("map 0x%x\n", e->window);
        } else if (type == XCB_CLIENT_MESSAGE) {
            const auto* e = reinterpret_cast<const xcb_client_message_event_t*>(event);
            if ((e->type == begin || e->type == more) && e->format == 8) {
                // Texts are kept per sending window, so pieces from several senders may
                // interleave. A new beginning drops an unfinished text.
                if (e->type == begin) partial[e->window].clear();
                const auto at = partial.find(e->window);
                if (at != partial.end()) {
                    const char* data = reinterpret_cast<const char*>(e->data.data8);
                    const std::size_t length = strnlen(data, 20);
                    at->second.append(data, length);
                    // A piece with a zero byte ends the text: 45 bytes come as 20, 20 and 5, while
                    // 40 bytes need a third, empty piece.
                    if (length < 20) {
                        std::printf("message %s\n", at->second.c_str());
                        partial.erase(at);
                    }
                }
            }
        }
        std::fflush(stdout);
        std::free(event);
    }
    return 0;
}
