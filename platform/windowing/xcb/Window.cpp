/*
 * Carries one X11 window: requests go out on the shared connection, and the server's events come
 * back through the On... methods, which update the window's state and then tell client_. The
 * constructor creates the window unmapped and gives a managed top-level the properties a window
 * manager reads; Map asks for it to be shown. A top-level's place_ follows what the server and the
 * manager report, not what was asked. MoveResize therefore notes the answer it expects in
 * awaitedAnswer_, and OnConfigureNotify clears that when a matching notice comes.
 */
#include "windowing/XcbWindow.h"

#include <xcb/xcb_icccm.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "windowing/Display.h"
#include "windowing/Hooks.h"
#include "windowing/InputMethod.h"
#include "windowing/Keyboard.h"
#include "windowing/OtherClients.h"
#include "windowing/XcbPainter.h"
#include "windowing/Pointer.h"
#include "windowing/StartupNotification.h"
#include "windowing/TextConversion.h"

namespace platform::windowing {

namespace {
// Replaces the whole property, so nothing of an earlier value remains. count is in items of format
// bits, not bytes: two atoms go as format 32, count 2. The data need not outlive the call.
void SetProperty(xcb_window_t window, TAtom property, xcb_atom_t type, std::uint8_t format, std::uint32_t count,
                 const void* data) {
    xcb_change_property(Connection(), XCB_PROP_MODE_REPLACE, window, AtomOf(property), type, format, count, data);
}

void SetUtf8(xcb_window_t window, TAtom property, const std::string& text) {
    SetProperty(window, property, AtomOf(TAtom::UTF8_STRING), 8, static_cast<std::uint32_t>(text.size()), text.data());
}

// Button and motion events have one layout; a motion's detail is no button.
TPointerInput PointerInputOf(const xcb_generic_event_t& event, TPointerInput::Kind kind) {
    const auto& e = reinterpret_cast<const xcb_button_press_event_t&>(event);
    TPointerInput input;
    input.kind = kind;
    input.button = kind == TPointerInput::Kind::Motion ? 0 : e.detail;
    input.x = e.event_x;
    input.y = e.event_y;
    input.rootX = e.root_x;
    input.rootY = e.root_y;
    input.modifiers = ModifiersOf(e.state);
    // The state in an event is that from just before it: the press of button 1 itself arrives with
    // leftHeld false, and its release with leftHeld true.
    input.leftHeld = (e.state & XCB_BUTTON_MASK_1) != 0;
    input.time = e.time;
    return input;
}

}  // namespace

TXcbWindow::TXcbWindow(TWindowClient& client, const TOptions& options) : TNativeWindow(client, options) {
    xcb_connection_t* const c = Connection();
    // The id is made on the client's side, so later requests can name the window without a round
    // trip. A refused creation shows up later as an error event, not here.
    id_ = xcb_generate_id(c);
    std::uint32_t events = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    if (topLevel_)
        events |= XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_KEY_PRESS |
                  XCB_EVENT_MASK_KEY_RELEASE;
    // Pointer events that a child does not select go on to its parent, with coordinates relative
    // to the parent.
    if (options.takesInput)
        events |= XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION;
    // NorthWest bit gravity keeps what was drawn when the window grows: only the new area is
    // exposed, and a manager's resize right after the mapping does not wipe a picture.
    if (options.popup) events |= XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;
    // A popup: override-redirect (no manager places or frames it), and the server may keep what
    // it covers to put back when it goes.
    const std::uint32_t values[] = {PixelOf(options.background), XCB_GRAVITY_NORTH_WEST, 1, 1, events};
    // The server reads the values in rising order of the mask bits, however the flags are written:
    // back pixel, bit gravity, override-redirect, save-under, event mask. List and mask must match
    // exactly. If the five values went with the plain mask, the 1 meant for override-redirect
    // would be taken as the event mask, hence the list of three.
    const std::uint32_t valueMask = XCB_CW_BACK_PIXEL | XCB_CW_BIT_GRAVITY |
                                    (options.popup ? XCB_CW_OVERRIDE_REDIRECT | XCB_CW_SAVE_UNDER : 0) |
                                    XCB_CW_EVENT_MASK;
    const std::uint32_t plainValues[] = {values[0], values[1], events};
    const TBounds& b = options.bounds;
    // Gives MoveResize something to compare its first request with.
    lastAsked_ = place_;
    // The protocol has 16 bits for each number and refuses a size of 0. Without the clamp a width
    // of 70000 would wrap to 4464; with it the window gets 32767.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, id_, topLevel_ ? Root() : options.parent->Id(),
                      static_cast<std::int16_t>(std::clamp(b.left, -32768, 32767)),
                      static_cast<std::int16_t>(std::clamp(b.top, -32768, 32767)),
                      static_cast<std::uint16_t>(std::clamp(b.width, 1, 32767)),
                      static_cast<std::uint16_t>(std::clamp(b.height, 1, 32767)), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      RootVisual(), valueMask, options.popup ? values : plainValues);
    // These are for the manager, which leaves a popup alone. They are set before any mapping
    // because that is when a manager reads them.
    if (topLevel_ && !options.popup) {
        // With WM_DELETE_WINDOW listed, a manager asks for the close by a message instead of
        // killing the client; OnClientMessage handles both protocols.
        const xcb_atom_t protocols[] = {AtomOf(TAtom::WM_DELETE_WINDOW), AtomOf(TAtom::_NET_WM_PING)};
        SetProperty(id_, TAtom::WM_PROTOCOLS, XCB_ATOM_ATOM, 32, 2, protocols);
        const std::uint32_t pid = static_cast<std::uint32_t>(getpid());
        SetProperty(id_, TAtom::_NET_WM_PID, XCB_ATOM_CARDINAL, 32, 1, &pid);
        // The pid means something only together with the host it belongs to, so the machine's name
        // goes with it.
        char host[HOST_NAME_MAX + 1] = "";
        if (gethostname(host, sizeof host) == 0) {
            // gethostname may leave a name that it cut short without a terminator, and strlen
            // below needs one.
            host[HOST_NAME_MAX] = '\0';
            xcb_icccm_set_wm_client_machine(c, id_, XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(std::strlen(host)),
                                            host);
        }
        // An input hint of 1 lets the manager give the window the keyboard focus; the normal state
        // asks it not to start as an icon.
        xcb_icccm_wm_hints_t hints{};
        xcb_icccm_wm_hints_set_input(&hints, 1);
        xcb_icccm_wm_hints_set_normal(&hints);
        xcb_icccm_set_wm_hints(c, id_, &hints);
        const xcb_atom_t type = AtomOf(TAtom::_NET_WM_WINDOW_TYPE_NORMAL);
        SetProperty(id_, TAtom::_NET_WM_WINDOW_TYPE, XCB_ATOM_ATOM, 32, 1, &type);
    }
}

TXcbWindow::~TXcbWindow() {
    // Once the display is closed there is no connection to send on, and the server destroys a
    // client's windows when its connection ends.
    if (DisplayIsOpen()) xcb_destroy_window(Connection(), id_);
}

// Writes each title twice: in Latin-1 for managers that know only the ICCCM properties, with '?'
// for what does not fit, and in UTF-8 for those that read the _NET ones.
void TXcbWindow::SetTitle(const std::string& title, const std::string& iconTitle) {
    const std::string latin = Latin1FromUtf8(title);
    xcb_icccm_set_wm_name(Connection(), id_, XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(latin.size()), latin.data());
    SetUtf8(id_, TAtom::_NET_WM_NAME, title);
    const std::string icon = Latin1FromUtf8(iconTitle);
    xcb_icccm_set_wm_icon_name(Connection(), id_, XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(icon.size()),
                               icon.data());
    SetUtf8(id_, TAtom::_NET_WM_ICON_NAME, iconTitle);
}

// WM_CLASS is two strings in one value, each with its zero byte counted: "app" and "App" make 8
// bytes.
void TXcbWindow::SetClass(const std::string& instance, const std::string& className) {
    std::string value = instance;
    value += '\0';
    value += className;
    value += '\0';
    xcb_icccm_set_wm_class(Connection(), id_, static_cast<std::uint32_t>(value.size()), value.data());
}

// An empty icon leaves the earlier one in place. The count is of 32-bit numbers, width and height
// included: one 16 by 16 image takes 258.
void TXcbWindow::SetIcon(const std::vector<std::uint32_t>& netWmIcon) {
    if (netWmIcon.empty()) return;
    SetProperty(id_, TAtom::_NET_WM_ICON, XCB_ATOM_CARDINAL, 32, static_cast<std::uint32_t>(netWmIcon.size()),
                netWmIcon.data());
}

void TXcbWindow::SetTransientFor(const TNativeWindow& owner) {
    xcb_icccm_set_wm_transient_for(Connection(), id_, owner.Id());
}

// Replaces the normal type set by the constructor. It belongs before Map, since a manager judges
// the type when the window is mapped.
void TXcbWindow::SetDialog() {
    const xcb_atom_t type = AtomOf(TAtom::_NET_WM_WINDOW_TYPE_DIALOG);
    SetProperty(id_, TAtom::_NET_WM_WINDOW_TYPE, XCB_ATOM_ATOM, 32, 1, &type);
}

void TXcbWindow::SetPlacementHints(const TBounds& place, TGravity gravity) {
    xcb_size_hints_t hints{};
    // The 1 marks position and size as the user's choice, which managers are more ready to honour
    // than a program's own.
    xcb_icccm_size_hints_set_position(&hints, 1, place.left, place.top);
    xcb_icccm_size_hints_set_size(&hints, 1, place.width, place.height);
    xcb_icccm_size_hints_set_min_size(&hints, 1, 1);
    // The gravity says what the position refers to: north-west means the outer corner of the
    // manager's frame, static means the window itself, wherever the frame then falls.
    xcb_icccm_size_hints_set_win_gravity(&hints, gravity == TGravity::FrameCorner ? XCB_GRAVITY_NORTH_WEST : XCB_GRAVITY_STATIC);
    xcb_icccm_set_wm_normal_hints(Connection(), id_, &hints);
}

// The start-up call comes first so that any request it makes about the window reaches the server
// ahead of the mapping. mapped_ stays as it is until OnMapNotify, as a manager may delay the
// mapping.
void TXcbWindow::Map() {
    if (topLevel_) NameStartupOn(id_);
    xcb_map_window(Connection(), id_);
}
void TXcbWindow::Unmap() { xcb_unmap_window(Connection(), id_); }

void TXcbWindow::Raise() {
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(Connection(), id_, XCB_CONFIG_WINDOW_STACK_MODE, &above);
}

// Sends the request without waiting. A child takes the new place at once; a top-level keeps its
// old place_ until a notice arrives.
void TXcbWindow::MoveResize(const TBounds& place) {
    // A negative position survives the cast: -5 is sent as 0xFFFFFFFB, of which the server reads
    // the low 16 bits as -5 again.
    const std::uint32_t values[] = {static_cast<std::uint32_t>(std::clamp(place.left, -32768, 32767)),
                                    static_cast<std::uint32_t>(std::clamp(place.top, -32768, 32767)),
                                    static_cast<std::uint32_t>(std::clamp(place.width, 1, 32767)),
                                    static_cast<std::uint32_t>(std::clamp(place.height, 1, 32767))};
    const xcb_void_cookie_t request = xcb_configure_window(
        Connection(), id_, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
        values);
    // The sizes as sent, after clamping, since those are what a notice can match: a width of 0
    // waits for 1.
    const int width = static_cast<int>(values[2]), height = static_cast<int>(values[3]);
    // A child's place is the program's own word; a top-level's is what the server reports.
    if (!topLevel_) {
        place_ = {place.left, place.top, width, height};
        return;
    }
    // A window that nobody frames and that is already there, with no other place asked since,
    // gets no notice of an unchanged place.
    const TBounds asked{place.left, place.top, width, height};
    // place_ alone is not enough while an earlier request is under way. With the window at A,
    // asking for B and then for A finds place_ still at A, yet the server moves it twice and sends
    // notices; lastAsked_ is B, so the answer is awaited.
    const bool unchanged = !reparented_ && asked == place_ && asked == lastAsked_;
    lastAsked_ = asked;
    // A new request ends the wait for the older one, whose notices no longer count. Where no
    // notice will come, nothing may be awaited, or the wait would have no end.
    awaitedAnswer_.reset();
    if (!unchanged) awaitedAnswer_ = TPlaceRequest{request.sequence, width, height};
}

// Changes only what the server paints from now on; what is already on the screen stays until it is
// cleared or exposed.
void TXcbWindow::SetBackground(TRgb colour) {
    const std::uint32_t pixel = PixelOf(colour);
    xcb_change_window_attributes(Connection(), id_, XCB_CW_BACK_PIXEL, &pixel);
}

// One uncovering may bring several of these events, a rectangle each, and client_ is told of each
// one.
void TXcbWindow::OnExpose(const TServerEvent& serverEvent) {
    const xcb_generic_event_t& event = serverEvent.event;
    const auto& e = reinterpret_cast<const xcb_expose_event_t&>(event);
    Invalidate({e.x, e.y, e.width, e.height});
    client_.Exposed();
}

// Settles the awaited answer first, then takes from the notice only what its sender can vouch for:
// the position from a manager's, the size from the server's.
void TXcbWindow::OnConfigureNotify(const TServerEvent& serverEvent) {
    const xcb_generic_event_t& event = serverEvent.event;
    const bool synthetic = SentByOtherClient(event);
    const auto& e = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
    // Sequence numbers count up from the request; one made before it is "behind" it.
    const auto madeAfter = [&](std::uint32_t request) {
        // The unsigned difference read as signed keeps the order when the counter wraps: event 2
        // against request 0xFFFFFFFE gives 4, so it came after; event 9 against request 10 gives
        // -1, so it came before.
        return static_cast<std::int32_t>(event.full_sequence - request) >= 0;
    };
    // The size must match too, because a notice made after the request may still report some other
    // change. Both the manager's and the server's notices can settle the wait.
    if (awaitedAnswer_ && madeAfter(awaitedAnswer_->sequence) && e.width == awaitedAnswer_->width &&
        e.height == awaitedAnswer_->height)
        awaitedAnswer_.reset();
    if (synthetic) {
        // ICCCM: a manager's own notice gives the place on the root; its size is not to be
        // believed over the server's.
        if (!topLevel_) return;
        place_.left = e.x;
        place_.top = e.y;
    } else {
        if (e.width == 0 || e.height == 0) return;
        place_.width = e.width;
        place_.height = e.height;
        border_ = e.border_width;
        // Inside a frame the server's x and y are relative to the frame, perhaps 4 and 24, and
        // would put the window in the screen's corner. The place on the root is then left to the
        // manager's notice.
        if (!topLevel_ || !reparented_) {
            place_.left = e.x;
            place_.top = e.y;
        }
        ClipPaintRegion();
    }
    client_.Configured(place_);
}

void TXcbWindow::OnMapNotify(const TServerEvent& /*event*/) {
    // Set before the calls below, so that code they run already finds the window mapped.
    mapped_ = true;
    if (topLevel_) {
        TopLevelMapped(id_);
        StartupWindowMapped(id_);
    }
    client_.Mapped();
}

void TXcbWindow::OnUnmapNotify(const TServerEvent& /*event*/) {
    mapped_ = false;
    client_.Unmapped();
}

void TXcbWindow::OnDestroyNotify(const TServerEvent& serverEvent) {
    const xcb_generic_event_t& event = serverEvent.event;
    const bool synthetic = SentByOtherClient(event);
    // A notice that another client sent is no proof that the window is gone, and for a child the
    // loss is not reported.
    if (synthetic || !topLevel_) return;
    mapped_ = false;
    client_.DestroyedByOthers();
}

// Tracks whether a manager has put the window in a frame, which decides how OnConfigureNotify and
// MoveResize treat positions. Only with the root as parent are x and y root coordinates, so only
// then do they go into place_. client_ gets true when the window is back on the root.
void TXcbWindow::OnReparentNotify(const TServerEvent& serverEvent) {
    const xcb_generic_event_t& event = serverEvent.event;
    const auto& e = reinterpret_cast<const xcb_reparent_notify_event_t&>(event);
    reparented_ = e.parent != Root();
    frame_ = reparented_ ? e.parent : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
    if (!reparented_) {
        place_.left = e.x;
        place_.top = e.y;
    }
    client_.Reparented(!reparented_);
}

// The event names the property but does not carry its value, so client_ learns just the kind and
// whether it was deleted.
void TXcbWindow::OnPropertyNotify(const TServerEvent& serverEvent) {
    const xcb_generic_event_t& event = serverEvent.event;
    const auto& e = reinterpret_cast<const xcb_property_notify_event_t&>(event);
    const TWindowProperty property = IsFrameExtentsProperty(e.atom) ? TWindowProperty::FrameExtents
                                     : IsWmStateProperty(e.atom)      ? TWindowProperty::WmState
                                                                      : TWindowProperty::Other;
    client_.PropertyChanged(property, e.state == XCB_PROPERTY_DELETE);
}

void TXcbWindow::OnClientMessage(const TServerEvent& serverEvent) {
    const xcb_generic_event_t& event = serverEvent.event;
    const auto& e = reinterpret_cast<const xcb_client_message_event_t&>(event);
    // The data is read as 32-bit items below, which holds only for format 32.
    if (!topLevel_ || e.format != 32 || e.type != AtomOf(TAtom::WM_PROTOCOLS)) return;
    if (e.data.data32[0] == AtomOf(TAtom::WM_DELETE_WINDOW)) {
        client_.CloseRequested();
    } else if (e.data.data32[0] == AtomOf(TAtom::_NET_WM_PING)) {
        // The answer to a ping is the same message sent to the root, its data untouched so that
        // the manager can match it. The type is set afresh because the received one carries the
        // bit that marks sent events.
        xcb_client_message_event_t pong = e;
        pong.response_type = XCB_CLIENT_MESSAGE;
        pong.window = Root();
        // These masks direct the message to the manager, which selects them on the root.
        xcb_send_event(Connection(), 0, Root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&pong));
    }
}

// Takes the pointer and the keyboard for this window. With owner_events 0, pointer events are
// reported relative to this window even when they happen elsewhere, so a press outside a menu
// reaches it too. The replies are discarded unread: that saves two round trips and keeps them from
// piling up in xcb, but the caller does not learn whether the grabs were granted.
void TXcbWindow::GrabInput(std::uint32_t time) {
    xcb_connection_t* const c = Connection();
    const std::uint16_t pointerEvents =
        XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION;
    xcb_discard_reply(c, xcb_grab_pointer(c, 0, id_, pointerEvents, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                                          XCB_WINDOW_NONE, XCB_CURSOR_NONE, time)
                             .sequence);
    xcb_discard_reply(c, xcb_grab_keyboard(c, 0, id_, time, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC).sequence);
}

// The server ignores a time earlier than that of the grab, so an old event's time would leave the
// input grabbed.
void TXcbWindow::ReleaseInput(std::uint32_t time) {
    xcb_ungrab_pointer(Connection(), time);
    xcb_ungrab_keyboard(Connection(), time);
}

void TXcbWindow::SetTextCursor(const TBounds& caret, int ascent) {
    if (topLevel_) SetInputMethodSpot(*this, caret, ascent);
}

// Waits for a round trip. The result is a point, so its width and height are 0; nullopt means the
// server gave an error or the connection failed.
std::optional<TBounds> TXcbWindow::ToRoot(int x, int y) const {
    xcb_connection_t* const c = Connection();
    xcb_translate_coordinates_reply_t* reply = xcb_translate_coordinates_reply(
        c,
        xcb_translate_coordinates(c, id_, Root(), static_cast<std::int16_t>(std::clamp(x, -32768, 32767)),
                                  static_cast<std::int16_t>(std::clamp(y, -32768, 32767))),
        nullptr);
    if (reply == nullptr) return std::nullopt;
    const TBounds at{reply->dst_x, reply->dst_y, 0, 0};
    // xcb allocates the reply with malloc and leaves it to the caller.
    std::free(reply);
    return at;
}

// A key goes to the input method first, and client_ hears of it here only if that did not take it
// and it decodes to something.
void TXcbWindow::OnKey(const TServerEvent& serverEvent) {
    const xcb_generic_event_t& event = serverEvent.event;
    const bool synthetic = SentByOtherClient(event);
    if (synthetic) return;
    const auto& e = reinterpret_cast<const xcb_key_press_event_t&>(event);
    // A menu's keys are its own, never the input method's.
    if (!popup_ && ForwardKeyToInputMethod(*this, e)) return;
    if (const auto key = DecodeKey(e, (event.response_type & 0x7F) == XCB_KEY_PRESS)) client_.Key(*key);
}

// Here, as for releases and motion, input sent by another client is dropped before client_ sees
// it.
void TXcbWindow::OnButtonPress(const TServerEvent& serverEvent) {
    const xcb_generic_event_t& event = serverEvent.event;
    const bool synthetic = SentByOtherClient(event);
    if (!synthetic) client_.Pointer(PointerInputOf(event, TPointerInput::Kind::Press));
}

void TXcbWindow::OnButtonRelease(const TServerEvent& serverEvent) {
    const xcb_generic_event_t& event = serverEvent.event;
    const bool synthetic = SentByOtherClient(event);
    if (!synthetic) client_.Pointer(PointerInputOf(event, TPointerInput::Kind::Release));
}

void TXcbWindow::OnMotionNotify(const TServerEvent& serverEvent) {
    const xcb_generic_event_t& event = serverEvent.event;
    const bool synthetic = SentByOtherClient(event);
    if (!synthetic) client_.Pointer(PointerInputOf(event, TPointerInput::Kind::Motion));
}

void TXcbWindow::OnFocus(const TServerEvent& serverEvent) {
    const xcb_generic_event_t& event = serverEvent.event;
    const auto& e = reinterpret_cast<const xcb_focus_in_event_t&>(event);
    // A manager's keyboard grab does not move the focus; nor does the pointer's own.
    if (e.mode == XCB_NOTIFY_MODE_GRAB || e.mode == XCB_NOTIFY_MODE_UNGRAB) return;
    if (e.detail == XCB_NOTIFY_DETAIL_POINTER) return;
    const bool in = (event.response_type & 0x7F) == XCB_FOCUS_IN;
    // The focus went to a window inside this one, so the top-level still counts as having it. The
    // matching focus-in on the way back is let through, so client_ may hear true twice in a row.
    if (!in && e.detail == XCB_NOTIFY_DETAIL_INFERIOR) return;
    client_.FocusChanged(in);
}

}  // namespace platform::windowing
