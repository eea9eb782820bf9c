/*
 * Lets one thread play both ends of an X11 exchange: Pump serves the library's connection, and
 * Peer holds a second one with its own event queue. OpenLibraryDisplay has to come before Pump and
 * LibraryWindow, which use the connection it opens. Neither side answers while the other is waited
 * for, as Pump reads no peer events and Peer's waits run no library handler. A test therefore
 * takes turns between them, or works the peer from the callbacks it hands to Pump.
 */
#pragma once
// What the keyboard, selection and drop tests share: the library's loop in small, and a peer
// client on a connection of its own (XCB), playing the other program.

#include <poll.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "SelectionNotify.h"
#include "XServer.h"
#include "windowing/Display.h"
#include "windowing/DragAndDrop.h"
#include "windowing/EventTable.h"
#include "windowing/Hooks.h"
#include "windowing/Keyboard.h"
#include "windowing/Selections.h"
#include "windowing/Window.h"
#include "windowing/XcbWindow.h"

namespace input_tests {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// OpenDisplay takes no name, so the server is passed through DISPLAY, which stays set for the rest
// of the process.
inline void OpenLibraryDisplay(const e2e::XServer& server) {
    setenv("DISPLAY", server.display().c_str(), 1);
    platform::windowing::OpenDisplay();
}

// The loop's order of service in small: the test sees each event first (true: taken), then the
// library's event table; deadlines after the events. Returns once `done` holds
// or the timeout passed, with the last value of `done`.
inline bool Pump(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                 const std::function<bool(const xcb_generic_event_t&)>& look = {}) {
    namespace w = platform::windowing;
    const auto until = Clock::now() + timeout;
    for (;;) {
        // The queue is emptied before deadlines are checked, so an answer that has already arrived
        // is handled before its transfer can be timed out.
        while (w::TEvent event = w::NextEvent()) {
            const xcb_generic_event_t& e = *event;
            if (look && look(e)) continue;
            w::HandleEvent(e);
        }
        w::CheckTransferDeadlines();
        if (done && done()) return true;
        const auto now = Clock::now();
        // Tested after a full round, so even a zero timeout serves what has arrived. Without
        // `done` the loop runs its whole time and returns true.
        if (now >= until) return done ? done() : true;
        auto wake = until;
        if (const auto deadline = w::NextTransferDeadline(); deadline && *deadline < wake) wake = *deadline;
        w::Flush();
        // Events already read off the socket no longer make it readable, so poll would sleep with
        // work waiting.
        if (w::EventsPending()) continue;
        pollfd fd{w::FileDescriptor(), POLLIN, 0};
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
        // Rounded up so that a last fraction of a millisecond does not spin, and capped so that
        // `done` is asked again at least every 20 ms or so, even if it depends on the peer. 0.4 ms
        // left waits 1, 500 ms waits 20, and a deadline 3 ms past waits 0, where a negative value
        // would block for good.
        poll(&fd, 1, static_cast<int>(std::clamp<long long>(left, 0, 20)));
    }
}

// A second client on the test's server, on XCB, that plays the other end of a transfer.
class Peer {
public:
    explicit Peer(const e2e::XServer& server) {
        connection_ = xcb_connect(server.display().c_str(), nullptr);
        if (xcb_connection_has_error(connection_)) throw std::runtime_error("peer: cannot connect");
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    }
    ~Peer() { Disconnect(); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // Lets a test make the other program vanish; the server then destroys its windows. The null
    // makes the destructor's later call do nothing, but the screen data goes with the connection,
    // so root() and the requests are no longer usable.
    void Disconnect() {
        if (connection_) xcb_disconnect(connection_);
        connection_ = nullptr;
    }
    xcb_connection_t* c() const { return connection_; }
    xcb_window_t root() const { return screen_->root; }

    xcb_atom_t Atom(const std::string& name) {
        auto* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
        if (!reply) throw std::runtime_error("peer: no atom " + name);
        const xcb_atom_t atom = reply->atom;
        std::free(reply);
        return atom;
    }

    xcb_window_t CreateWindow(std::uint32_t eventMask = XCB_EVENT_MASK_PROPERTY_CHANGE) {
        const xcb_window_t window = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen_->root, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, XCB_CW_EVENT_MASK, &eventMask);
        // Flushing only sends the request. Call Sync before another connection uses the window, as
        // the server keeps no order between clients.
        xcb_flush(connection_);
        return window;
    }

    // The next event for which `want` holds (others are dropped), or nothing after the timeout.
    std::unique_ptr<xcb_generic_event_t, void (*)(void*)> Wait(
        const std::function<bool(const xcb_generic_event_t&)>& want, std::chrono::milliseconds timeout) {
        const auto until = Clock::now() + timeout;
        xcb_flush(connection_);
        for (;;) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                std::unique_ptr<xcb_generic_event_t, void (*)(void*)> owned(event, std::free);
                // Errors, of type 0, are dropped too. A dropped event is lost to later waits, so
                // wait for events in the order they arrive.
                if (event->response_type != 0 && want(*event)) return owned;
            }
            const auto now = Clock::now();
            if (now >= until || xcb_connection_has_error(connection_)) return {nullptr, std::free};
            pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
            poll(&fd, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(until - now).count()));
        }
    }
    template <class Event>
    std::optional<Event> WaitFor(std::uint8_t type, std::chrono::milliseconds timeout,
                                 const std::function<bool(const Event&)>& also = {}) {
        auto event = Wait(
            [&](const xcb_generic_event_t& e) {
                // The top bit marks events sent by a client: a SelectionNotify, type 31, arrives
                // from one as 159, and the mask gives 31 again.
                return (e.response_type & 0x7f) == type &&
                       (!also || also(reinterpret_cast<const Event&>(e)));
            },
            timeout);
        if (!event) return std::nullopt;
        Event copy;
        std::memcpy(&copy, event.get(), sizeof copy);
        return copy;
    }

    struct Property {
        xcb_atom_t type = XCB_NONE;
        std::uint8_t format = 0;
        std::string bytes;
    };
    // The length counts 4-byte units, so up to 256 MiB comes in one read; the server deletes a
    // property only when nothing of it is left unread. A failed request looks like an unset
    // property. Items of format 32 take 4 bytes each, so three give 12 bytes.
    Property Get(xcb_window_t window, xcb_atom_t property, bool remove) {
        auto* reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, remove, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1u << 26),
            nullptr);
        Property result;
        if (!reply) return result;
        result.type = reply->type;
        result.format = reply->format;
        result.bytes.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                            static_cast<std::size_t>(xcb_get_property_value_length(reply)));
        std::free(reply);
        return result;
    }
    // `units` counts items of `format` bits, not bytes: 12 bytes of format 32 are 3 units.
    void Put(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, std::uint8_t format, const void* data,
             std::uint32_t units) {
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, property, type, format, units, data);
        xcb_flush(connection_);
    }
    template <class Event>
    void Send(xcb_window_t destination, const Event& event) {
        // XCB reads 32 bytes whatever the event's size, so a shorter one is padded with zeros;
        // Event must not be larger. With an empty mask the server delivers to the client that
        // created the destination window.
        char bytes[32] = {};
        std::memcpy(bytes, &event, sizeof event);
        xcb_send_event(connection_, 0, destination, XCB_EVENT_MASK_NO_EVENT, bytes);
        xcb_flush(connection_);
    }
    // Put the data in place first, as the requestor may read it on this notice. A property of
    // XCB_NONE refuses the request.
    void Notify(const xcb_selection_request_event_t& request, xcb_atom_t property) {
        Send(request.requestor, e2e::selectionNotify<xcb_selection_notify_event_t>(
                                    request.requestor, request.selection, request.target, property, request.time));
    }
    // The reply comes only after the server has handled every earlier request of this connection.
    void Sync() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
};

// A window of the library's connection that is not one of TNativeWindow's: the tests of the
// parts below the windows use it.
inline xcb_window_t LibraryWindow(std::uint32_t eventMask) {
    namespace w = platform::windowing;
    const xcb_window_t window = xcb_generate_id(w::Connection());
    xcb_create_window(w::Connection(), XCB_COPY_FROM_PARENT, window, w::Root(), 0, 0, 100, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, w::RootVisual(), XCB_CW_EVENT_MASK, &eventMask);
    // Mapped because X refuses the input focus to a window that is not viewable. Nothing here
    // destroys the window.
    xcb_map_window(w::Connection(), window);
    w::Sync();
    return window;
}

}  // namespace input_tests
