/*
 * Finds how far a window manager's frame reaches beyond a window on each side. The request goes
 * out as a message to the root, and its result is read separately from a property on the window.
 * The other way needs no such property: it climbs from the window to the root's child and compares
 * the two rectangles. Both ways pass left, right, top and bottom, in that order, to
 * PlausibleFrameExtents with the primary monitor.
 */
#include "windowing/FrameExtents.h"

#include <cstdlib>
#include <memory>

#include "windowing/Display.h"

namespace platform::windowing {

namespace {
template <class T>
using TReply = std::unique_ptr<T, decltype(&std::free)>;

template <class T>
TReply<T> Own(T* reply) {
    return TReply<T>(reply, &std::free);
}

// The frame window and the client belong to others or may go at any time: an error here is an
// answer ("no frame"), not a fault to report.
template <class T>
TReply<T> Quietly(T* reply, xcb_generic_error_t* error) {
    std::free(error);
    return Own(reply);
}
}  // namespace

void RequestFrameExtents(xcb_window_t window) {
    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = window;
    request.type = AtomOf(TAtom::_NET_REQUEST_FRAME_EXTENTS);
    // Window managers listen on the root with these two masks, so the message goes there and names
    // the window inside. It may stay in xcb's buffer until the next flush.
    xcb_send_event(Connection(), 0, Root(), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&request));
}

bool IsFrameExtentsProperty(xcb_atom_t property) { return property == AtomOf(TAtom::_NET_FRAME_EXTENTS); }

std::optional<TFrameExtents> ReadFrameExtents(xcb_window_t window) {
    xcb_generic_error_t* error = nullptr;
    const auto reply = Quietly(
        xcb_get_property_reply(Connection(),
                               xcb_get_property(Connection(), 0, window, AtomOf(TAtom::_NET_FRAME_EXTENTS),
                                                XCB_ATOM_CARDINAL, 0, 4),
                               &error),
        error);
    // Four 32-bit values make 16 bytes; a shorter property would let v[3] read past the data. An
    // unset property has format 0 and ends here too.
    if (!reply || reply->format != 32 || reply->type != XCB_ATOM_CARDINAL || xcb_get_property_value_length(reply.get()) != 16)
        return std::nullopt;
    const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return PlausibleFrameExtents(v[0], v[1], v[2], v[3], PrimaryMonitor());
}

std::optional<TFrameExtents> ExtentsFromFrameWindow(xcb_window_t window) {
    xcb_connection_t* const c = Connection();
    xcb_window_t current = window;
    // Each step is a round trip, so the climb is bounded.
    for (int depth = 0; depth < 64; ++depth) {
        xcb_generic_error_t* error = nullptr;
        const auto tree = Quietly(xcb_query_tree_reply(c, xcb_query_tree(c, current), &error), error);
        if (!tree) return std::nullopt;
        if (tree->parent == tree->root || tree->parent == XCB_NONE) break;
        current = tree->parent;
    }
    // The window is itself the root's child: no frame is a known answer, hence zeros and not
    // nullopt.
    if (current == window) return TFrameExtents{};
    xcb_generic_error_t* frameError = nullptr;
    xcb_generic_error_t* clientError = nullptr;
    xcb_generic_error_t* placeError = nullptr;
    // All three questions are sent before the first answer is awaited, which costs one round trip
    // instead of three.
    const auto frameCookie = xcb_get_geometry(c, current);
    const auto clientCookie = xcb_get_geometry(c, window);
    const auto placeCookie = xcb_translate_coordinates(c, window, Root(), 0, 0);
    const auto frame = Quietly(xcb_get_geometry_reply(c, frameCookie, &frameError), frameError);
    const auto client = Quietly(xcb_get_geometry_reply(c, clientCookie, &clientError), clientError);
    const auto place = Quietly(xcb_translate_coordinates_reply(c, placeCookie, &placeError), placeError);
    if (!frame || !client || !place) return std::nullopt;
    // X counts a window's width without its border, so both borders are added. With x 100, width
    // 810 and border 1 the outer right is 912; a client 800 wide at 106 then has 6 on the left and
    // 912 - 106 - 800 = 6 on the right.
    const long outerRight = static_cast<long>(frame->x) + frame->width + 2L * frame->border_width;
    const long outerBottom = static_cast<long>(frame->y) + frame->height + 2L * frame->border_width;
    return PlausibleFrameExtents(static_cast<long>(place->dst_x) - frame->x,
                                 outerRight - place->dst_x - static_cast<long>(client->width),
                                 static_cast<long>(place->dst_y) - frame->y,
                                 outerBottom - place->dst_y - static_cast<long>(client->height), PrimaryMonitor());
}

}  // namespace platform::windowing
