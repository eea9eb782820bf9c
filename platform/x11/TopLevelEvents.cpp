#include "x11/TopLevelEvents.h"

// For Fl_X, FLTK's record of a window on the server (whether a draw waits for an exposure).
#define FL_INTERNALS
#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>  // xcb_poll_for_reply

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

extern "C" {
Window __real_XCreateWindow(Display* display, Window parent, int x, int y, unsigned width, unsigned height,
                            unsigned border, int depth, unsigned windowClass, Visual* visual, unsigned long mask,
                            XSetWindowAttributes* attributes);
int __real_XDestroyWindow(Display* display, Window window);
Status __real_XGetWindowAttributes(Display* display, Window window, XWindowAttributes* attributes);
Bool __real_XTranslateCoordinates(Display* display, Window from, Window to, int fromX, int fromY, int* toX, int* toY,
                                  Window* child);
int __real_XGetWindowProperty(Display* display, Window window, Atom property, long offset, long length, Bool remove,
                              Atom type, Atom* actualType, int* actualFormat, unsigned long* items,
                              unsigned long* bytesAfter, unsigned char** value);
}

namespace platform::x11 {

namespace {

// FLTK reads _NET_WM_STATE this far, in 32-bit units.
constexpr long kStateLength = 64;

Window Root() { return RootWindow(fl_display, fl_screen); }

xcb_connection_t* Connection() { return XGetXCBConnection(fl_display); }

// In the start-up's batch of atoms, so Xlib has it without asking.
Atom NetWmState() {
    static const Atom atom = XInternAtom(fl_display, "_NET_WM_STATE", False);
    return atom;
}

// A window that the program made on the root, as the server has it: from its creation on,
// every change of its geometry reaches the program as an event.
struct TTopLevel {
    Window parent = None;     // the root, until a ReparentNotify tells another
    int x = 0, y = 0;         // the outer corner in the parent
    int width = 0, height = 0, border = 0;
    int rootX = 0, rootY = 0;  // the corner of the window's inside on the root, as last known
    std::optional<unsigned> query;  // TranslateCoordinates to the root, asked in the background
};

std::unordered_map<Window, TTopLevel>& TopLevels() {
    static std::unordered_map<Window, TTopLevel> topLevels;
    return topLevels;
}

// A value of a property as the server sent it.
struct TPropertyValue {
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long bytesAfter = 0;
    std::vector<unsigned char> bytes;  // items of format/8 bytes each, in the client's byte order
};

// A change of _NET_WM_STATE whose value is on its way.
struct TPendingState {
    XEvent event;
    unsigned request;
};

std::deque<TPendingState>& PendingStates() {
    static std::deque<TPendingState> pending;
    return pending;
}

// The questions FLTK asks while it handles one event, with their answers.
struct TAnswers {
    Window window = None;
    std::optional<XWindowAttributes> attributes;
    struct TTranslation {
        Window from;
        int fromX, fromY;  // the point asked for, in `from`
        int rootX, rootY;  // its answer
    };
    std::optional<TTranslation> translation;
    std::optional<TPropertyValue> state;
};

TAnswers* answering = nullptr;

// FLTK handles the event, with its questions answered.
void Dispatch(const XEvent& event, TAnswers& answers) {
    TAnswers* const outer = std::exchange(answering, &answers);
    fl_handle(event);
    answering = outer;
}

// The window of FLTK's and its record, for an event about a top-level window that the program
// made; none for others, whose events FLTK handles as it would.
std::pair<Fl_Window*, TTopLevel*> TopLevelOf(Window xid) {
    Fl_Window* window = fl_find(xid);
    const auto found = TopLevels().find(xid);
    if (window == nullptr || window->parent() != nullptr || found == TopLevels().end()) return {nullptr, nullptr};
    return {window, &found->second};
}

void Poll(void*);

// The loop looks for answers from the server while any are awaited, and not otherwise.
void Polling() {
    static bool polling = false;
    const bool needed =
        !PendingStates().empty() || std::any_of(TopLevels().begin(), TopLevels().end(),
                                                [](const auto& entry) { return entry.second.query.has_value(); });
    if (needed == polling) return;
    polling = needed;
    if (needed)
        Fl::add_check(Poll, nullptr);
    else
        Fl::remove_check(Poll, nullptr);
}

// The events have fixed the position: an answer on its way is no longer wanted.
void DropQuery(TTopLevel& top) {
    if (top.query) xcb_discard_reply(Connection(), *top.query);
    top.query.reset();
}

// They have not: the server is asked where the window is now.
void AskPlace(Window xid, TTopLevel& top) {
    DropQuery(top);
    top.query = xcb_translate_coordinates(Connection(), static_cast<xcb_window_t>(xid), static_cast<xcb_window_t>(Root()),
                                          0, 0)
                    .sequence;
    xcb_flush(Connection());
    Polling();
}

XWindowAttributes Attributes(const TTopLevel& top, bool mapped) {
    XWindowAttributes attributes{};
    attributes.x = top.x;
    attributes.y = top.y;
    attributes.width = top.width;
    attributes.height = top.height;
    attributes.border_width = top.border;
    attributes.root = Root();
    attributes.screen = ScreenOfDisplay(fl_display, fl_screen);
    attributes.map_state = mapped ? IsViewable : IsUnmapped;
    return attributes;
}

// FLTK handles a MapNotify or a ConfigureNotify by asking for the window's size and for its
// place on the root.
void DispatchWithGeometry(const XEvent& event, Window xid, const TTopLevel& top, bool mapped) {
    TAnswers answers;
    answers.window = xid;
    answers.attributes = Attributes(top, mapped);
    answers.translation = TAnswers::TTranslation{xid, 0, 0, top.rootX, top.rootY};
    Dispatch(event, answers);
}

int Configured(const XEvent& event) {
    const XConfigureEvent& configure = event.xconfigure;
    if (configure.event != configure.window) return 0;
    const auto [window, top] = TopLevelOf(configure.window);
    if (window == nullptr) return 0;
    const bool resized = configure.width != top->width || configure.height != top->height;
    top->width = configure.width;
    top->height = configure.height;
    top->border = configure.border_width;
    // The manager's own ConfigureNotify is in root coordinates; a real one is in the parent's.
    if (!configure.send_event) {
        top->x = configure.x;
        top->y = configure.y;
    }
    if (configure.send_event || top->parent == Root()) {
        top->rootX = configure.x + configure.border_width;
        top->rootY = configure.y + configure.border_width;
        DropQuery(*top);
    } else {
        AskPlace(configure.window, *top);
    }
    // FLTK's windows forget their contents when the server resizes them (ForgetGravity), and the
    // server then exposes what shows of them, after this event but not always in the same read.
    // The window is drawn once that has come, as it was when FLTK asked the server (whose answer
    // comes after the exposure), not once for the resize and again for the exposure.
    if (resized && !configure.send_event && window->shown()) Fl_X::i(window)->wait_for_expose = 1;
    DispatchWithGeometry(event, configure.window, *top, window->visible());
    return 1;
}

int Mapped(const XEvent& event) {
    const XMapEvent& map = event.xmap;
    if (map.event != map.window) return 0;
    const auto [window, top] = TopLevelOf(map.window);
    if (window == nullptr) return 0;
    DispatchWithGeometry(event, map.window, *top, true);
    return 1;
}

int Reparented(const XEvent& event) {
    const XReparentEvent& reparent = event.xreparent;
    if (reparent.event != reparent.window) return 0;
    const auto [window, top] = TopLevelOf(reparent.window);
    if (window == nullptr) return 0;
    top->parent = reparent.parent;
    top->x = reparent.x;
    top->y = reparent.y;
    if (reparent.parent == Root()) {
        top->rootX = reparent.x + top->border;
        top->rootY = reparent.y + top->border;
        DropQuery(*top);
    } else {
        AskPlace(reparent.window, *top);
    }
    // FLTK asks where the window's outer corner is on the root.
    TAnswers answers;
    answers.window = reparent.window;
    answers.translation = TAnswers::TTranslation{reparent.parent, reparent.x, reparent.y, top->rootX - top->border,
                                                 top->rootY - top->border};
    Dispatch(event, answers);
    return 1;
}

int StateChanged(const XEvent& event) {
    const XPropertyEvent& property = event.xproperty;
    if (property.atom != NetWmState() || fl_find(property.window) == nullptr) return 0;
    // A deletion is handled without a question, but after the changes before it.
    unsigned request = 0;
    if (property.state != PropertyDelete) {
        request = xcb_get_property(Connection(), 0, static_cast<xcb_window_t>(property.window),
                                   static_cast<xcb_atom_t>(property.atom), XCB_GET_PROPERTY_TYPE_ANY, 0, kStateLength)
                      .sequence;
        xcb_flush(Connection());
    } else if (PendingStates().empty()) {
        return 0;
    }
    PendingStates().push_back({event, request});
    Polling();
    return 1;
}

void Forget(Window xid) {
    const auto found = TopLevels().find(xid);
    if (found == TopLevels().end()) return;
    DropQuery(found->second);
    TopLevels().erase(found);
    Polling();
}

int Destroyed(const XEvent& event) {
    Forget(event.xdestroywindow.window);
    return 0;  // FLTK handles the event as usual
}

int Handle(void* nativeEvent, void*) {
    const XEvent& event = *static_cast<const XEvent*>(nativeEvent);
    switch (event.type) {
        case ConfigureNotify: return Configured(event);
        case MapNotify: return Mapped(event);
        case ReparentNotify: return Reparented(event);
        case PropertyNotify: return StateChanged(event);
        case DestroyNotify: return Destroyed(event);
        default: return 0;
    }
}

TPropertyValue ValueOf(const xcb_get_property_reply_t& reply) {
    TPropertyValue value;
    value.type = reply.type;
    value.format = reply.format;
    value.bytesAfter = reply.bytes_after;
    if (reply.type == XCB_NONE || (reply.format != 8 && reply.format != 16 && reply.format != 32)) {
        value.type = None;
        value.format = 0;
        return value;
    }
    value.items = reply.value_len;
    const auto* bytes = static_cast<const unsigned char*>(
        xcb_get_property_value(const_cast<xcb_get_property_reply_t*>(&reply)));
    value.bytes.assign(bytes, bytes + static_cast<std::size_t>(xcb_get_property_value_length(&reply)));
    return value;
}

// The server's answer to where a window is reaches FLTK as the manager's ConfigureNotify would.
void ServerPlaced(Window xid, int rootX, int rootY) {
    const auto [window, top] = TopLevelOf(xid);
    if (window == nullptr) return;
    XEvent event{};
    XConfigureEvent& configure = event.xconfigure;
    configure.type = ConfigureNotify;
    configure.send_event = True;
    configure.display = fl_display;
    configure.serial = LastKnownRequestProcessed(fl_display);
    configure.event = configure.window = xid;
    configure.border_width = top->border;
    configure.x = rootX - top->border;
    configure.y = rootY - top->border;
    configure.width = top->width;
    configure.height = top->height;
    Configured(event);
}

void Poll(void*) {
    xcb_connection_t* connection = Connection();
    struct TPlace {
        Window xid;
        int x, y;
    };
    std::vector<TPlace> places;
    for (auto& [xid, top] : TopLevels()) {
        if (!top.query) continue;
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (xcb_poll_for_reply(connection, *top.query, &reply, &error) == 0) continue;
        top.query.reset();
        // An error (the window has gone meanwhile) leaves things as they are.
        if (reply != nullptr) {
            const auto& translation = *static_cast<const xcb_translate_coordinates_reply_t*>(reply);
            if (translation.same_screen) places.push_back({xid, translation.dst_x, translation.dst_y});
        }
        std::free(reply);
        std::free(error);
    }
    for (const TPlace& place : places) ServerPlaced(place.xid, place.x, place.y);

    while (!PendingStates().empty()) {
        TPendingState& front = PendingStates().front();
        std::optional<TPropertyValue> value;
        if (front.request != 0) {
            void* reply = nullptr;
            xcb_generic_error_t* error = nullptr;
            if (xcb_poll_for_reply(connection, front.request, &reply, &error) == 0) break;
            if (reply != nullptr) value = ValueOf(*static_cast<const xcb_get_property_reply_t*>(reply));
            std::free(reply);
            std::free(error);
        }
        const XEvent event = front.event;
        const bool asked = front.request != 0;
        PendingStates().pop_front();
        // FLTK's question would have met the same error: the window is gone.
        if (asked && !value) continue;
        if (fl_find(event.xproperty.window) == nullptr) continue;
        TAnswers answers;
        answers.window = event.xproperty.window;
        answers.state = std::move(value);
        Dispatch(event, answers);
    }
    Polling();
}

}  // namespace

void HandleTopLevelEvents() { Fl::add_system_handler(Handle, nullptr); }

}  // namespace platform::x11

// FLTK's questions, answered where they are those of the event being handled; and the windows
// that the program makes on the root and destroys, recorded from their creation on.
extern "C" {

Window __wrap_XCreateWindow(Display* display, Window parent, int x, int y, unsigned width, unsigned height,
                            unsigned border, int depth, unsigned windowClass, Visual* visual, unsigned long mask,
                            XSetWindowAttributes* attributes) {
    const Window made = __real_XCreateWindow(display, parent, x, y, width, height, border, depth, windowClass, visual,
                                             mask, attributes);
    if (made != None && display == fl_display && parent == platform::x11::Root()) {
        platform::x11::TTopLevel& top = platform::x11::TopLevels()[made];
        top.parent = parent;
        top.x = x;
        top.y = y;
        top.width = static_cast<int>(width);
        top.height = static_cast<int>(height);
        top.border = static_cast<int>(border);
        top.rootX = x + top.border;
        top.rootY = y + top.border;
    }
    return made;
}

int __wrap_XDestroyWindow(Display* display, Window window) {
    if (display == fl_display) platform::x11::Forget(window);
    return __real_XDestroyWindow(display, window);
}

Status __wrap_XGetWindowAttributes(Display* display, Window window, XWindowAttributes* attributes) {
    using platform::x11::answering;
    if (answering != nullptr && answering->attributes && display == fl_display && window == answering->window) {
        *attributes = *answering->attributes;
        answering->attributes.reset();
        return 1;
    }
    return __real_XGetWindowAttributes(display, window, attributes);
}

Bool __wrap_XTranslateCoordinates(Display* display, Window from, Window to, int fromX, int fromY, int* toX, int* toY,
                                  Window* child) {
    using platform::x11::answering;
    if (answering != nullptr && answering->translation && display == fl_display &&
        from == answering->translation->from && to == platform::x11::Root() &&
        fromX == answering->translation->fromX && fromY == answering->translation->fromY) {
        *toX = answering->translation->rootX;
        *toY = answering->translation->rootY;
        *child = None;
        answering->translation.reset();
        return True;
    }
    return __real_XTranslateCoordinates(display, from, to, fromX, fromY, toX, toY, child);
}

int __wrap_XGetWindowProperty(Display* display, Window window, Atom property, long offset, long length, Bool remove,
                              Atom type, Atom* actualType, int* actualFormat, unsigned long* items,
                              unsigned long* bytesAfter, unsigned char** value) {
    using platform::x11::answering;
    if (answering == nullptr || !answering->state || display != fl_display || window != answering->window ||
        property != platform::x11::NetWmState() || offset != 0 || length != platform::x11::kStateLength ||
        remove != False || type != AnyPropertyType)
        return __real_XGetWindowProperty(display, window, property, offset, length, remove, type, actualType,
                                         actualFormat, items, bytesAfter, value);
    const platform::x11::TPropertyValue answer = std::move(*answering->state);
    answering->state.reset();
    *actualType = answer.type;
    *actualFormat = answer.format;
    *items = answer.items;
    *bytesAfter = answer.bytesAfter;
    *value = nullptr;
    if (answer.type == None) return Success;
    // As Xlib hands values over: 16- and 32-bit items widened to short and long, and a zero
    // after the last, in memory that XFree releases.
    const std::size_t unit = answer.format == 8 ? 1 : answer.format == 16 ? sizeof(short) : sizeof(long);
    auto* out = static_cast<unsigned char*>(std::calloc(answer.items * unit + 1, 1));
    if (out == nullptr) return BadAlloc;
    for (unsigned long i = 0; i < answer.items; ++i) {
        if (answer.format == 8) {
            out[i] = answer.bytes[i];
        } else if (answer.format == 16) {
            std::int16_t item;
            std::memcpy(&item, &answer.bytes[i * 2], 2);
            reinterpret_cast<short*>(out)[i] = item;
        } else {
            std::int32_t item;
            std::memcpy(&item, &answer.bytes[i * 4], 4);
            reinterpret_cast<long*>(out)[i] = item;
        }
    }
    *value = out;
    return Success;
}

}  // extern "C"
