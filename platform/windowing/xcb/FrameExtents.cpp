/*
 * Finds how thick the window manager's frame is around a client window, whether the window is
 * iconic, and where its client area lies on the root. Extents come either from the property the
 * window manager sets, which RequestFrameExtents asks for and ReadFrameExtents reads, or from
 * measuring the outermost ancestor in ExtentsFromFrameWindow. The readers wait for the server's
 * replies and give an empty optional when one fails, so callers must tell "unknown" from zero
 * extents or false.
 */
#include "windowing/FrameExtents.h"

#include <cstdlib>
#include <memory>

#include "windowing/Display.h"
#include "windowing/Hooks.h"
#include "windowing/Reply.h"
#include "windowing/XcbBackend.h"

namespace platform::windowing {

// The frame window and the client belong to others or may go at any time: an error here is an
// answer ("no frame"), not a fault to report.

namespace {

// Extents as another client stated them, if a frame could look like that on a monitor of that
// size: no side negative, and some client area left. Anything else counts as not stated.
std::optional<TFrameExtents> PlausibleFrameExtents(long left, long right, long top, long bottom, const TBounds& monitor) {
    if (left < 0 || right < 0 || top < 0 || bottom < 0) return std::nullopt;
    // On a monitor 1920 wide, 960 + 960 is refused and 960 + 959 passes. Being below the monitor's
    // size also means that the casts to int lose nothing.
    if (left + right >= monitor.width || top + bottom >= monitor.height) return std::nullopt;
    return TFrameExtents{static_cast<int>(left), static_cast<int>(right), static_cast<int>(top), static_cast<int>(bottom)};
}

}  // namespace

void TXcbBackend::RequestFrameExtents(xcb_window_t window) {
    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = window;
    request.type = AtomOf(TAtom::_NET_REQUEST_FRAME_EXTENTS);
    // Sent to the root with the substructure masks, because the window manager listens there;
    // request.window says which client is meant. Nothing is awaited here: the answer arrives later
    // as a property change on that window.
    xcb_send_event(Connection(), 0, Root(), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&request));
}

bool IsFrameExtentsProperty(xcb_atom_t property) { return property == AtomOf(TAtom::_NET_FRAME_EXTENTS); }

std::optional<TFrameExtents> TXcbBackend::ReadFrameExtents(xcb_window_t window) {
    const auto reply = QuietReply<xcb_get_property_reply_t>(
        Connection(), xcb_get_property(Connection(), 0, window, AtomOf(TAtom::_NET_FRAME_EXTENTS), XCB_ATOM_CARDINAL, 0, 4),
        xcb_get_property_reply);
    // An absent property comes back with format 0 and no type, so it fails here too. The 16 bytes
    // are four 32-bit values: left, right, top, bottom.
    if (!reply || reply->format != 32 || reply->type != XCB_ATOM_CARDINAL || xcb_get_property_value_length(reply.get()) != 16)
        return std::nullopt;
    const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return PlausibleFrameExtents(v[0], v[1], v[2], v[3], PrimaryMonitor());
}

std::optional<TFrameExtents> TXcbBackend::ExtentsFromFrameWindow(xcb_window_t window) {
    xcb_connection_t* const c = Connection();
    xcb_window_t current = window;
    // Climbs to the ancestor directly below the root, one round trip per level; the bound keeps
    // the walk finite.
    for (int depth = 0; depth < 64; ++depth) {
        const auto tree = QuietReply<xcb_query_tree_reply_t>(c, xcb_query_tree(c, current), xcb_query_tree_reply);
        if (!tree) return std::nullopt;
        if (tree->parent == tree->root || tree->parent == XCB_NONE) break;
        current = tree->parent;
    }
    // The window sits directly on the root, so nothing surrounds it: zero extents, a real answer.
    if (current == window) return TFrameExtents{};
    // All three requests go out before the first reply is awaited, which costs one round trip
    // instead of three.
    const auto frameCookie = xcb_get_geometry(c, current);
    const auto clientCookie = xcb_get_geometry(c, window);
    const auto placeCookie = xcb_translate_coordinates(c, window, Root(), 0, 0);
    const auto frame = QuietReply<xcb_get_geometry_reply_t>(c, frameCookie, xcb_get_geometry_reply);
    const auto client = QuietReply<xcb_get_geometry_reply_t>(c, clientCookie, xcb_get_geometry_reply);
    const auto place = QuietReply<xcb_translate_coordinates_reply_t>(c, placeCookie, xcb_translate_coordinates_reply);
    if (!frame || !client || !place) return std::nullopt;
    // X reports a size without its border, so both borders are added. With frame x 100, width 810
    // and border 1, outerRight is 912; a client at 106, 800 wide, then has left 6 and right 912 -
    // 106 - 800 = 6.
    const long outerRight = static_cast<long>(frame->x) + frame->width + 2L * frame->border_width;
    const long outerBottom = static_cast<long>(frame->y) + frame->height + 2L * frame->border_width;
    return PlausibleFrameExtents(static_cast<long>(place->dst_x) - frame->x,
                                 outerRight - place->dst_x - static_cast<long>(client->width),
                                 static_cast<long>(place->dst_y) - frame->y,
                                 outerBottom - place->dst_y - static_cast<long>(client->height), PrimaryMonitor());
}

bool IsWmStateProperty(xcb_atom_t property) { return property == AtomOf(TAtom::WM_STATE); }

std::optional<bool> TXcbBackend::ReadWmStateIconic(xcb_window_t window) {
    const xcb_atom_t wmState = AtomOf(TAtom::WM_STATE);
    const auto reply = QuietReply<xcb_get_property_reply_t>(
        Connection(), xcb_get_property(Connection(), 0, window, wmState, wmState, 0, 2), xcb_get_property_reply);
    // WM_STATE is its own property type, and its first value is the state, so four bytes are
    // enough.
    if (!reply || reply->format != 32 || reply->type != wmState || xcb_get_property_value_length(reply.get()) < 4)
        return std::nullopt;
    constexpr std::uint32_t kIconicState = 3;
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get())) == kIconicState;
}

std::optional<TBounds> TXcbBackend::ClientOnRoot(xcb_window_t window) {
    xcb_connection_t* const c = Connection();
    const auto geometryCookie = xcb_get_geometry(c, window);
    const auto placeCookie = xcb_translate_coordinates(c, window, Root(), 0, 0);
    const auto geometry = QuietReply<xcb_get_geometry_reply_t>(c, geometryCookie, xcb_get_geometry_reply);
    const auto place = QuietReply<xcb_translate_coordinates_reply_t>(c, placeCookie, xcb_translate_coordinates_reply);
    if (!geometry || !place) return std::nullopt;
    // The position is the translated one because geometry's x and y are relative to the parent,
    // which may be a frame.
    return TBounds{place->dst_x, place->dst_y, geometry->width, geometry->height};
}

}  // namespace platform::windowing
