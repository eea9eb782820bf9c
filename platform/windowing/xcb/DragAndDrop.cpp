/*
 * Takes text dropped on the program's top-level windows, as the target side of the XDND protocol.
 * OnDropMessage sorts the incoming client messages: an enter starts a drag and chooses a text
 * type, each position is answered with a status, and a drop starts a selection conversion whose
 * callback hands the text to the window's client and tells the source that it is finished. The
 * handlers share the one record that Drag() returns, so a single drag is followed at a time.
 * Messages after the enter count only while that record is active and they match its source and
 * target.
 */
#include "windowing/DragAndDrop.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "windowing/Display.h"
#include "windowing/Hooks.h"
#include "windowing/OtherClients.h"
#include "windowing/Reply.h"
#include "windowing/SelectionTransfer.h"
#include "windowing/Window.h"
#include "windowing/XcbBackend.h"

namespace platform::windowing {
namespace {

// Both announced in XdndAware and used as the ceiling for a source's version: a source that says 6
// is spoken to as 5, one that says 4 as 4.
constexpr std::uint32_t kVersion = 5;

struct TDrag {
    bool active = false;
    xcb_window_t source = XCB_NONE;
    xcb_window_t target = XCB_NONE;  // our top-level window
    std::uint32_t version = 0;
    xcb_atom_t type = XCB_NONE;  // the offered type we take; none: refused
    // The drop point: asked for at each position, its answer collected at the drop.
    bool translating = false;
    // Holds a request still to be collected or discarded only while translating is true.
    xcb_translate_coordinates_cookie_t translation{};
    bool placed = false;
    int x = 0, y = 0;
    // While this is not 0, positions, leaves and further drops are ignored; a new enter cancels
    // it.
    TTransferId transfer = 0;  // the data of a drop, under way
};

TDrag& Drag() {
    static TDrag drag;
    return drag;
}

// A reply that is neither read nor discarded would stay queued in xcb for as long as the
// connection lasts.
void ForgetTranslation(TDrag& drag) {
    if (drag.translating) xcb_discard_reply(Connection(), drag.translation.sequence);
    drag.translating = false;
}

// Waits for the server, which is why it is left to the drop: of ten positions, nine translations
// are discarded and only the last is read. A failed reply, or a target on another screen, leaves
// placed false and the drop is refused.
void CollectTranslation(TDrag& drag) {
    if (!drag.translating) return;
    drag.translating = false;
    const auto reply = QuietReply<xcb_translate_coordinates_reply_t>(Connection(), drag.translation,
                                                                     xcb_translate_coordinates_reply);
    if (reply && reply->same_screen) {
        drag.x = reply->dst_x;
        drag.y = reply->dst_y;
        drag.placed = true;
    }
}

// The cookie and the transfer's id must be used before the record is overwritten, as they are lost
// with it.
void End() {
    TDrag& drag = Drag();
    ForgetTranslation(drag);
    if (drag.transfer != 0) CancelConversion(drag.transfer);
    drag = TDrag{};
}

// The source may be gone by now: its errors are dropped with the request.
void SendToSource(const TDrag& drag, TAtom kind, std::uint32_t d1, std::uint32_t d2, std::uint32_t d3,
                  std::uint32_t d4) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = drag.source;
    message.type = AtomOf(kind);
    message.data.data32[0] = drag.target;
    message.data.data32[1] = d1;
    message.data.data32[2] = d2;
    message.data.data32[3] = d3;
    message.data.data32[4] = d4;
    static_assert(sizeof message == 32);
    Quietly(xcb_send_event_checked(Connection(), 0, drag.source, XCB_EVENT_MASK_NO_EVENT,
                                   reinterpret_cast<const char*>(&message)));
    // The source waits for this answer, and unflushed it could stay in xcb's output buffer.
    Flush();
}

void SendFinished(const TDrag& drag, bool accepted) {
    // Version 5 says whether the drop was taken and what was done with it.
    const bool v5 = drag.version >= 5;
    SendToSource(drag, TAtom::XdndFinished, v5 && accepted ? 1 : 0,
                 v5 && accepted ? AtomOf(TAtom::XdndActionCopy) : XCB_NONE, 0, 0);
}

// The text type we take from those offered, in order of preference.
xcb_atom_t ChooseType(const std::vector<xcb_atom_t>& offered) {
    const xcb_atom_t preferred[] = {AtomOf(TAtom::text_plain_utf8), AtomOf(TAtom::text_plain_UTF8),
                                    AtomOf(TAtom::UTF8_STRING), AtomOf(TAtom::text_plain),
                                    AtomOf(TAtom::STRING_ATOM)};
    // The outer loop runs over our preferences, so the source's order does not matter: STRING
    // offered before UTF8_STRING still gives UTF8_STRING. Unused slots of an enter message are
    // zero and must not count as a match.
    for (const xcb_atom_t want : preferred)
        for (const xcb_atom_t type : offered)
            if (type == want && type != XCB_NONE) return type;
    return XCB_NONE;
}

// The source's full list of types; one round trip, and nothing when the source is gone.
std::vector<xcb_atom_t> TypeList(xcb_window_t source) {
    xcb_connection_t* c = Connection();
    // The length is in 32-bit units, so at most the first 256 types are read.
    const auto reply = QuietReply<xcb_get_property_reply_t>(
        c, xcb_get_property(c, 0, source, AtomOf(TAtom::XdndTypeList), XCB_ATOM_ATOM, 0, 256), xcb_get_property_reply);
    std::vector<xcb_atom_t> types;
    if (reply && reply->type == XCB_ATOM_ATOM && reply->format == 32) {
        // The value's length is in bytes: 12 bytes are 3 atoms.
        const int length = xcb_get_property_value_length(reply.get()) / 4;
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
        types.assign(atoms, atoms + std::max(length, 0));
    }
    return types;
}

void HandleEnter(const xcb_client_message_event_t& e, TNativeWindow& window) {
    End();
    TDrag& drag = Drag();
    // The top byte is the version and bit 0 says that the full list is in a property: 0x05000001
    // means version 5 with more than three types.
    const std::uint32_t version = e.data.data32[1] >> 24;
    const xcb_window_t source = e.data.data32[0];
    if (source == XCB_NONE || version < 3) return;  // older sources than version 3 send other data
    drag.active = true;
    drag.source = source;
    drag.target = window.Id();
    drag.version = std::min(version, kVersion);
    std::vector<xcb_atom_t> offered;
    if (e.data.data32[1] & 1)
        offered = TypeList(source);
    else
        offered.assign(e.data.data32 + 2, e.data.data32 + 5);
    // With no usable type the drag stays active, so that its positions and its drop still get a
    // refusal.
    drag.type = ChooseType(offered);
}

void HandlePosition(const xcb_client_message_event_t& e) {
    TDrag& drag = Drag();
    if (drag.transfer != 0) return;  // the drop is being fetched
    // Both coordinates are packed in one word, x in the high half: 0x00640032 is x 100, y 50. The
    // casts keep the sign, so 0xffff becomes -1.
    const std::int16_t rootX = static_cast<std::int16_t>(e.data.data32[2] >> 16);
    const std::int16_t rootY = static_cast<std::int16_t>(e.data.data32[2] & 0xffff);
    ForgetTranslation(drag);
    drag.translation = xcb_translate_coordinates(Connection(), Root(), drag.target, rootX, rootY);
    drag.translating = true;
    const bool accept = drag.type != XCB_NONE;
    // Bit 1: send a position for every move, the empty rectangle names no quiet area.
    SendToSource(drag, TAtom::XdndStatus, (accept ? 1u : 0u) | 2u, 0, 0,
                 accept ? AtomOf(TAtom::XdndActionCopy) : XCB_NONE);
}

void HandleDrop(const xcb_client_message_event_t& e) {
    TDrag& drag = Drag();
    if (drag.transfer != 0) return;
    // Must come before the test below, since placed is set only here; a drop with no position
    // before it is refused.
    CollectTranslation(drag);
    if (drag.type == XCB_NONE || !drag.placed) {
        SendFinished(drag, false);
        End();
        return;
    }
    const std::uint32_t time = e.data.data32[2];
    drag.transfer = RequestConversion(
        AtomOf(TAtom::XdndSelection), AtomOf(TAtom::XdndSelection), {drag.type}, time,
        [](std::optional<std::string> text) {
            // The record is copied and cleared before the source or the client hears of the drop,
            // so whatever they set off finds no drag under way. The window is looked up again by
            // its id because no pointer to it was kept.
            TDrag& d = Drag();
            d.transfer = 0;  // finished: nothing to cancel
            const TDrag drop = d;
            d = TDrag{};
            SendFinished(drop, text.has_value());
            // The window may have gone while the data came.
            if (TNativeWindow* window = TNativeWindow::Find(drop.target); window && text)
                window->Client().TextDropped(*text, drop.x, drop.y);
        });
    if (drag.transfer == 0) {
        SendFinished(drag, false);
        End();
    }
}

}  // namespace

void TXcbBackend::AcceptDrops(xcb_window_t topLevel) {
    if (!DisplayIsOpen()) return;
    const std::uint32_t version = kVersion;
    xcb_change_property(Connection(), XCB_PROP_MODE_REPLACE, topLevel, AtomOf(TAtom::XdndAware), XCB_ATOM_ATOM, 32,
                        1, &version);
}

// True means that the message was an XDND one and is used up, even where it is malformed or not
// for a top-level window of ours; false leaves it to the caller.
bool OnDropMessage(const xcb_generic_event_t& event) {
    const auto& e = reinterpret_cast<const xcb_client_message_event_t&>(event);
    const xcb_atom_t type = e.type;
    const bool xdnd = type == AtomOf(TAtom::XdndEnter) || type == AtomOf(TAtom::XdndPosition) ||
                      type == AtomOf(TAtom::XdndLeave) || type == AtomOf(TAtom::XdndDrop);
    if (!xdnd) return false;
    if (e.format != 32) return true;
    TNativeWindow* window = TNativeWindow::Find(e.window);
    if (window == nullptr || !window->TopLevel()) return true;
    if (type == AtomOf(TAtom::XdndEnter)) {
        HandleEnter(e, *window);
        return true;
    }
    TDrag& drag = Drag();
    // An enter is handled above this test because it is what sets the source and target compared
    // here.
    if (!drag.active || !FromDragSource(e, drag.source, drag.target)) return true;
    if (type == AtomOf(TAtom::XdndPosition))
        HandlePosition(e);
    else if (type == AtomOf(TAtom::XdndLeave)) {
        // A leave during the transfer must not cancel data already asked for.
        if (drag.transfer == 0) End();
    } else
        HandleDrop(e);
    return true;
}

}  // namespace platform::windowing
