#include "windowing/StartupNotification.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "windowing/Display.h"
#include "windowing/Hooks.h"
#include "windowing/Selections.h"
#include "windowing/XcbBackend.h"

namespace platform::windowing {

namespace {

// The message's two atoms are needed only by a program that was launched with an ID, so they are
// not part of the start-up's batch: asked when the ID is read, their answers are long there
// when the window maps.
struct TLaunch {
    std::string id;
    xcb_intern_atom_cookie_t begin{}, more{};
    xcb_window_t window = 0;  // the window that carries the ID
    bool removed = false;
} launch;

xcb_atom_t AtomAnswer(xcb_intern_atom_cookie_t cookie) {
    xcb_generic_error_t* error = nullptr;
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(Connection(), cookie, &error);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    if (error != nullptr) ReportError(*error);
    std::free(error);
    return atom;
}

}  // namespace

std::string StartupRemoveMessage(const std::string& id) {
    std::string message = "remove: ID=";
    if (id.find_first_of(" \"\\") == std::string::npos) return message + id;
    message += '"';
    for (const char c : id) {
        if (c == '"' || c == '\\') message += '\\';
        message += c;
    }
    return message + '"';
}

void TXcbBackend::TakeStartupId() {
    const char* value = std::getenv("DESKTOP_STARTUP_ID");
    if (value == nullptr) return;
    std::string id = value;
    unsetenv("DESKTOP_STARTUP_ID");
    // The protocol's messages are UTF-8 and end at the first nul: an ID that is neither names no
    // launch this program can answer.
    if (id.empty() || TextFromUtf8(id) != id) return;
    launch.id = std::move(id);
    static constexpr char kBegin[] = "_NET_STARTUP_INFO_BEGIN", kMore[] = "_NET_STARTUP_INFO";
    launch.begin = xcb_intern_atom(Connection(), 0, sizeof kBegin - 1, kBegin);
    launch.more = xcb_intern_atom(Connection(), 0, sizeof kMore - 1, kMore);
}

const std::string& TXcbBackend::StartupId() { return launch.id; }

void NameStartupOn(xcb_window_t window) {
    if (launch.id.empty() || launch.removed || launch.window != 0) return;
    launch.window = window;
    xcb_change_property(Connection(), XCB_PROP_MODE_REPLACE, window, AtomOf(TAtom::_NET_STARTUP_ID),
                        AtomOf(TAtom::UTF8_STRING), 8, static_cast<std::uint32_t>(launch.id.size()), launch.id.data());
}

void StartupWindowMapped(xcb_window_t window) {
    if (window != launch.window || window == 0) return;
    EndLaunch();
}

void TXcbBackend::EndLaunch() {
    if (launch.removed || launch.id.empty() || !DisplayIsOpen() || xcb_connection_has_error(Connection())) return;
    launch.removed = true;
    const xcb_atom_t begin = AtomAnswer(launch.begin), more = AtomAnswer(launch.more);
    if (begin == XCB_ATOM_NONE || more == XCB_ATOM_NONE) return;
    xcb_connection_t* const c = Connection();
    // Receivers tell messages apart by the sending window, so the message comes from a window of
    // its own, gone once it is sent.
    const xcb_window_t sender = xcb_generate_id(c);
    const std::uint32_t overrideRedirect = 1;
    xcb_create_window(c, 0, sender, Root(), -100, -100, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
    // The text and its terminating nul, in pieces of 20 bytes, the last one padded with nuls.
    const std::string message = StartupRemoveMessage(launch.id);
    for (std::size_t at = 0; at <= message.size(); at += 20) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 8;
        event.window = sender;
        event.type = at == 0 ? begin : more;
        std::memcpy(event.data.data8, message.data() + at, std::min<std::size_t>(20, message.size() - at));
        xcb_send_event(c, 0, Root(), XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char*>(&event));
    }
    xcb_destroy_window(c, sender);
    Flush();
}

}  // namespace platform::windowing
