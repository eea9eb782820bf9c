/*
 * Serves and fetches X selections as text, both in one message and in INCR pieces. On the owner
 * side a request is checked, converted into the requestor's property and then announced; a text
 * too large for one request is queued in outgoing and advances as the requestor deletes each
 * piece. On the fetching side a conversion goes out through a private window, and the notify and
 * property events that follow drive it until its callback runs. All of it shares one TSelections
 * state, moved by the On... event handlers and by CheckTransferDeadlines, which ends overdue
 * transfers and delivers answers taken from the program's own text.
 */
#include "windowing/Selections.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "windowing/Display.h"
#include "windowing/Hooks.h"
#include "windowing/OtherClients.h"
#include "windowing/Reply.h"
#include "windowing/SelectionTransfer.h"
#include "windowing/TextConversion.h"
#include "windowing/Window.h"
#include "windowing/XcbBackend.h"

namespace platform::windowing {
namespace {

using TClock = std::chrono::steady_clock;

// How much a piece of a property read asks for, in 32-bit units.
constexpr std::uint32_t kReadPieceWords = 1u << 18;
// Each piece of an INCR transfer is a request the server copies in one go, holding its other
// clients meanwhile: no more than this goes in one piece, whatever the request size allows.
constexpr std::size_t kLargestPiece = std::size_t{256} << 10;
// The bytes of a ChangeProperty before its data (24, and 4 for the BIG-REQUESTS length), with room.
constexpr std::size_t kChangePropertyHead = 64;

// ---- Sending requests to other clients --------------------------------------------------------

// SendEvent always carries 32 bytes, more than most event structures hold.
template <class Event>
void SendQuietly(xcb_window_t destination, const Event& event) {
    // xcb reads 32 bytes from the pointer it is given, so a shorter structure passed directly
    // would be read past its end. A selection notify fills 24 bytes, and the other 8 go out as
    // zeros.
    static_assert(sizeof(Event) <= 32);
    char bytes[32] = {};
    std::memcpy(bytes, &event, sizeof event);
    Quietly(xcb_send_event_checked(Connection(), 0, destination, XCB_EVENT_MASK_NO_EVENT, bytes));
}

// The requestor reads its property on receiving this, so the data must be written before the call.
// XCB_NONE as the property means refusal. Time, selection and target are copied from the request
// because the requestor matches the answer by them.
void Notify(const xcb_selection_request_event_t& request, xcb_atom_t property) {
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = property;
    SendQuietly(request.requestor, notify);
}

std::size_t testAtOnceLimit = 0;  // 0: the server's

// The most data one ChangeProperty carries: beyond it a text goes by INCR. The length counts
// BIG-REQUESTS, which xcb turns on when asked for it (and remembers).
std::size_t LargestAtOnce() {
    if (testAtOnceLimit != 0) return testAtOnceLimit;
    // The server states its limit in 4-byte units: 65535 of them are 262140 bytes, which leaves
    // 262076 for data. On a failed connection xcb returns 0, and the fallback of 192 bytes keeps
    // the subtraction from wrapping below zero.
    const std::size_t bytes = std::size_t{xcb_get_maximum_request_length(Connection())} * 4;
    return bytes > 4 * kChangePropertyHead ? bytes - kChangePropertyHead : 3 * kChangePropertyHead;
}

// An INCR piece obeys both limits. Where a request may carry 16 MiB, a piece still stops at 256
// KiB; where it may carry 262076 bytes, that smaller number wins.
std::size_t LargestPiece() { return std::min(LargestAtOnce(), kLargestPiece); }

// Where the program receives selections: an input-only window of its own, never mapped, that
// hears the property changes of transfers in increments whatever window asked. Made once per
// connection, when the first transfer needs it.
struct TTransferWindow {
    // The connection on which id is valid. Window ids mean nothing on another connection, so id is
    // used only while this equals Connection().
    xcb_connection_t* madeOn = nullptr;
    xcb_window_t id = XCB_NONE;
};

TTransferWindow& TransferWindowState() {
    static TTransferWindow window;
    return window;
}

xcb_window_t TransferWindow() {
    TTransferWindow& w = TransferWindowState();
    // After the display is opened anew on a different connection the old id is dropped without a
    // destroy request, and a fresh window is made here.
    if (w.madeOn != Connection()) {
        w.madeOn = Connection();
        w.id = xcb_generate_id(w.madeOn);
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        // An input-only window must have depth 0 and border width 0, or the server refuses it. The
        // property mask is set at creation, so no change can slip by before it is in force.
        xcb_create_window(w.madeOn, 0, w.id, Root(), -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    }
    return w.id;
}

bool IsTransferWindow(xcb_window_t window) {
    const TTransferWindow& w = TransferWindowState();
    return window != XCB_NONE && w.madeOn == Connection() && window == w.id;
}

// ---- Owner side --------------------------------------------------------------------------------

struct TOwned {
    bool owned = false;
    xcb_window_t window = XCB_NONE;
    std::string utf8;
    // The time ownership was taken. It is the answer to the TIMESTAMP target, and HandleRequest
    // refuses requests dated before it.
    std::uint32_t time = 0;
};

// An INCR transfer to a requestor: the next piece goes when it deleted the one before.
struct TOutgoing {
    xcb_window_t requestor = XCB_NONE;
    xcb_atom_t property = XCB_NONE;
    xcb_atom_t type = XCB_NONE;
    std::string data;
    // Bytes of data already written, never more than data.size(). Once the two are equal, the next
    // piece has length zero, which tells the requestor that the text is complete.
    std::size_t sent = 0;
    bool ended = false;  // the zero-length piece went
    // Set once when the transfer is queued and not moved by later pieces, so it bounds the whole
    // transfer and not the wait for one piece.
    TClock::time_point deadline;
};

// ---- Requestor side ----------------------------------------------------------------------------

struct TIncoming {
    TTransferId id = 0;
    xcb_atom_t selection = XCB_NONE;
    xcb_window_t window = XCB_NONE;
    xcb_atom_t property = XCB_NONE;
    std::vector<xcb_atom_t> targets;
    // Index into targets of the form now being asked for. A refusal moves it to the next one, and
    // the transfer fails when it reaches the end.
    std::size_t target = 0;
    std::uint32_t time = 0;
    TClock::time_point deadline;
    // Set once the owner has answered with INCR. From then on HandleNotify passes this transfer
    // over and HandleIncomingProperty reads its pieces.
    bool incr = false;
    xcb_atom_t type = XCB_NONE;
    std::string data;
    std::function<void(std::optional<std::string>)> done;
};

struct TSelections {
    TOwned owned[2];
    std::vector<TOutgoing> outgoing;
    // Held by pointer so that a TIncoming keeps its address when the vector grows or loses other
    // entries.
    std::vector<std::unique_ptr<TIncoming>> incoming;
    TTransferId nextId = 1;
    // Zero means none, which is why RequestConversion never gives out 0 as an id.
    TTransferId selectionRequest = 0;  // RequestSelection's transfer under way
    // A request for a selection the program owns is answered from its own text, from the loop.
    struct TLocalAnswer {
        std::string utf8;
        std::function<void(std::string)> done;
    };
    // Filled by RequestSelection and delivered by CheckTransferDeadlines, so the callback does not
    // run inside the call that asked. A newer request replaces an answer that has not been
    // delivered yet.
    std::optional<TLocalAnswer> localAnswer;
};

TSelections& State() {
    static TSelections state;
    return state;
}

xcb_atom_t AtomOfSelection(TSelection selection) {
    return selection == TSelection::Primary ? AtomOf(TAtom::PRIMARY_ATOM) : AtomOf(TAtom::CLIPBOARD);
}

// Null for a selection other than PRIMARY and CLIPBOARD. Callers that start from a TSelection may
// dereference the result, while those that take the atom from an event must check it.
TOwned* OwnedFor(xcb_atom_t selection) {
    TSelections& s = State();
    if (selection == AtomOfSelection(TSelection::Primary)) return &s.owned[0];
    if (selection == AtomOfSelection(TSelection::Clipboard)) return &s.owned[1];
    return nullptr;
}

bool IsUtf8Target(xcb_atom_t target) {
    return target == AtomOf(TAtom::UTF8_STRING) || target == AtomOf(TAtom::text_plain_utf8) ||
           target == AtomOf(TAtom::text_plain_UTF8) || target == AtomOf(TAtom::TEXT);
}

// Watches a requestor's window for its deletes (and its end); one of the program's own windows
// already has the events it needs, and its mask is not ours to replace.
void WatchRequestor(xcb_window_t requestor, bool watch) {
    if (IsTransferWindow(requestor) || TNativeWindow::Find(requestor) != nullptr) return;
    // An event mask belongs to one client on one window, so this leaves what others selected there
    // untouched. Structure events bring the DestroyNotify that OnRequestorDestroyed needs.
    const std::uint32_t mask = watch ? XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY : 0;
    Quietly(xcb_change_window_attributes_checked(Connection(), requestor, XCB_CW_EVENT_MASK, &mask));
}

// Erasing shifts later entries and invalidates references into outgoing. A caller must stop using
// its TOutgoing reference afterwards, and a loop that goes on must run from the back.
void EndOutgoing(std::size_t index) {
    TSelections& s = State();
    const xcb_window_t requestor = s.outgoing[index].requestor;
    s.outgoing.erase(s.outgoing.begin() + static_cast<std::ptrdiff_t>(index));
    // One requestor can have several transfers under way into different properties. Dropping the
    // watch while another remains would lose the deletes that drive it.
    const bool more = std::any_of(s.outgoing.begin(), s.outgoing.end(),
                                  [&](const TOutgoing& o) { return o.requestor == requestor; });
    if (!more) WatchRequestor(requestor, false);
}

void SendPiece(TOutgoing& transfer) {
    // With the limit set to 100 bytes, a text of 250 goes as 100, 100, 50 and then 0. The last,
    // empty write is the end mark of INCR, and it is sent even though no data remains.
    const std::size_t length = std::min(LargestPiece(), transfer.data.size() - transfer.sent);
    Quietly(xcb_change_property_checked(Connection(), XCB_PROP_MODE_REPLACE, transfer.requestor, transfer.property,
                                        transfer.type, 8, static_cast<std::uint32_t>(length),
                                        transfer.data.data() + transfer.sent));
    transfer.sent += length;
    if (length == 0) transfer.ended = true;
}

// The answer for one target into the property; false when the target is not served.
bool Convert(const TOwned& owned, const xcb_selection_request_event_t& request, xcb_atom_t property) {
    xcb_connection_t* c = Connection();
    const xcb_atom_t target = request.target;
    if (target == AtomOf(TAtom::TARGETS)) {
        const xcb_atom_t targets[] = {AtomOf(TAtom::TARGETS),     AtomOf(TAtom::TIMESTAMP),
                                      AtomOf(TAtom::UTF8_STRING), AtomOf(TAtom::STRING_ATOM),
                                      AtomOf(TAtom::TEXT),        AtomOf(TAtom::text_plain_utf8),
                                      AtomOf(TAtom::text_plain_UTF8)};
        Quietly(xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                                            std::size(targets), targets));
        return true;
    }
    if (target == AtomOf(TAtom::TIMESTAMP)) {
        Quietly(xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                            XCB_ATOM_INTEGER, 32, 1, &owned.time));
        return true;
    }
    std::string data;
    xcb_atom_t type = target;
    if (IsUtf8Target(target)) {
        data = owned.utf8;
        // TEXT lets the owner choose the encoding, so the property must carry the type actually
        // chosen and not TEXT itself.
        if (target == AtomOf(TAtom::TEXT)) type = AtomOf(TAtom::UTF8_STRING);
    } else if (target == AtomOf(TAtom::STRING_ATOM)) {
        data = Latin1FromUtf8(owned.utf8);
    } else {
        return false;  // MULTIPLE among them: nobody asks for it for text
    }
    if (data.size() <= LargestAtOnce()) {
        Quietly(xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, request.requestor, property, type, 8,
                                            static_cast<std::uint32_t>(data.size()), data.data()));
        return true;
    }
    TSelections& s = State();
    // A requestor asking again into the same property starts over.
    for (std::size_t i = 0; i < s.outgoing.size(); ++i)
        if (s.outgoing[i].requestor == request.requestor && s.outgoing[i].property == property) {
            // This must come before WatchRequestor below: ending the old transfer may clear the
            // event mask, which would undo a watch set earlier.
            EndOutgoing(i);
            break;
        }
    // The watch goes out before the INCR property. In the other order a quick requestor could
    // delete the property before its deletes are reported, and the transfer would stand still
    // until its deadline.
    WatchRequestor(request.requestor, true);
    // INCR carries a lower bound of the size in 32 bits, so a larger text is announced as
    // UINT32_MAX and still sent whole.
    const std::uint32_t size = static_cast<std::uint32_t>(std::min<std::size_t>(data.size(), UINT32_MAX));
    Quietly(xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, request.requestor, property, AtomOf(TAtom::INCR),
                                        32, 1, &size));
    s.outgoing.push_back(TOutgoing{request.requestor, property, type, std::move(data), 0, false,
                                   TClock::now() + kTransferDeadline});
    return true;
}

// Any client can send the owner a request that names one of the program's own windows and any of
// its properties (OtherClients.h, rule 5).
bool RequestorMayBeServed(xcb_window_t requestor, xcb_atom_t property) {
    const TSelections& s = State();
    // A window of the program's own can rightly be a requestor when the program converts a
    // selection it owns itself. A pending incoming transfer with the same window and property is
    // the sign of that.
    return MayWriteForRequestor(requestor, std::any_of(s.incoming.begin(), s.incoming.end(), [&](const auto& t) {
                                    return t->window == requestor && t->property == property;
                                }));
}

void HandleRequest(const xcb_selection_request_event_t& request) {
    const TOwned* owned = OwnedFor(request.selection);
    // Obsolete clients name no property: the target is the property then.
    const xcb_atom_t property = request.property != XCB_NONE ? request.property : request.target;
    // The window must match too, since ownership may have moved between the program's windows
    // after the request was made. XCB_CURRENT_TIME carries no date to compare, so it is accepted.
    const bool ours = owned != nullptr && owned->owned && request.owner == owned->window &&
                      (request.time == XCB_CURRENT_TIME || request.time >= owned->time);
    // The order matters: Convert writes to the requestor's property, so it stands last and runs
    // only after the other tests have passed. A refusal is answered as well, so the requestor need
    // not wait for its own timeout.
    if (!ours || request.requestor == XCB_NONE || property == XCB_NONE ||
        !RequestorMayBeServed(request.requestor, property) || !Convert(*owned, request, property)) {
        Notify(request, XCB_NONE);
        return;
    }
    Notify(request, property);
}

// Advances one transfer by one step for each delete. The first delete is that of the INCR
// announcement and releases the first data; the delete of the zero-length piece ends the transfer.
// Returns false when no outgoing transfer uses this window and property.
bool HandleOutgoingProperty(const xcb_property_notify_event_t& e) {
    TSelections& s = State();
    for (std::size_t i = 0; i < s.outgoing.size(); ++i) {
        TOutgoing& transfer = s.outgoing[i];
        if (transfer.requestor != e.window || transfer.property != e.atom) continue;
        if (e.state != XCB_PROPERTY_DELETE) return true;  // our own write coming back
        if (transfer.ended) {
            EndOutgoing(i);
            return true;
        }
        SendPiece(transfer);
        return true;
    }
    return false;
}

// ---- Requestor side ----------------------------------------------------------------------------

void Finish(TTransferId id, std::optional<std::string> text) {
    TSelections& s = State();
    const auto it = std::find_if(s.incoming.begin(), s.incoming.end(), [&](const auto& t) { return t->id == id; });
    if (it == s.incoming.end()) return;
    // The transfer leaves the list before its callback runs, because the callback may start or
    // cancel transfers and so change the vector.
    const std::unique_ptr<TIncoming> transfer = std::move(*it);
    s.incoming.erase(it);
    if (s.selectionRequest == id) s.selectionRequest = 0;
    // A success has already deleted the property with its last read. A failure may leave a value
    // there, which the next transfer into the same property must not find.
    if (!text) Quietly(xcb_delete_property_checked(Connection(), transfer->window, transfer->property));
    if (transfer->done) transfer->done(std::move(text));
}

// Only asks: the answer comes later as a SelectionNotify event. The index target must be below
// targets.size().
void Convert(TIncoming& transfer) {
    xcb_convert_selection(Connection(), transfer.window, transfer.selection, transfer.targets[transfer.target],
                          transfer.property, transfer.time);
    Flush();
}

std::string Decode(xcb_atom_t type, std::string_view bytes) {
    return type == AtomOf(TAtom::STRING_ATOM) ? TextFromLatin1(bytes) : TextFromUtf8(bytes);
}

// Missing means the property did not exist at the first read. An existing but empty property is
// Got with no bytes, the difference by which the end of an INCR transfer is recognised.
enum class TRead { Missing, Got, Failed };

// The whole property, in pieces, deleted by the last read.
TRead ReadProperty(TIncoming& transfer, xcb_atom_t& type, std::uint8_t& format, std::string& bytes) {
    xcb_connection_t* c = Connection();
    std::uint32_t offset = 0;
    for (;;) {
        const auto owner = QuietReply<xcb_get_property_reply_t>(
            c,
            xcb_get_property(c, 1, transfer.window, transfer.property, XCB_GET_PROPERTY_TYPE_ANY, offset,
                             kReadPieceWords),
            xcb_get_property_reply);
        if (!owner) return TRead::Failed;
        const xcb_get_property_reply_t* const reply = owner.get();
        // Absent at offset 0 is Missing. Absent later means the property vanished halfway, and the
        // part already read cannot be used.
        if (reply->type == XCB_NONE) return offset == 0 ? TRead::Missing : TRead::Failed;
        type = reply->type;
        format = reply->format;
        const int length = xcb_get_property_value_length(reply);
        if (length < 0) return TRead::Failed;
        // Counts the earlier INCR pieces, this property's bytes so far, the new ones and those
        // still waiting. An oversized value is thus refused at its first reply, before the rest is
        // fetched.
        if (transfer.data.size() + bytes.size() + static_cast<std::size_t>(length) + reply->bytes_after > kMaxTransfer)
            return TRead::Failed;
        bytes.append(static_cast<const char*>(xcb_get_property_value(reply)), static_cast<std::size_t>(length));
        if (reply->bytes_after == 0) return TRead::Got;
        // Only whole 32-bit units come before the rest.
        if (length % 4 != 0 || length == 0) return TRead::Failed;
        // Offsets count 32-bit units whatever the format: a full piece of 1048576 bytes moves the
        // offset by 262144.
        offset += static_cast<std::uint32_t>(length / 4);
    }
}

void HandleNotify(const xcb_selection_notify_event_t& e) {
    TSelections& s = State();
    TIncoming* transfer = nullptr;
    // The event carries no transfer id, so the match is by window, selection, the target now being
    // asked for and the property. A refusal names no property and matches on the other three.
    for (auto& t : s.incoming)
        if (!t->incr && t->window == e.requestor && t->selection == e.selection &&
            t->targets[t->target] == e.target && (e.property == XCB_NONE || e.property == t->property))
            transfer = t.get();
    if (transfer == nullptr) return;
    const TTransferId id = transfer->id;
    if (e.property == XCB_NONE) {
        // The owner refused this form. With UTF8_STRING and STRING listed, the first refusal asks
        // for STRING and the second ends the transfer without text.
        if (++transfer->target < transfer->targets.size())
            Convert(*transfer);
        else
            Finish(id, std::nullopt);
        return;
    }
    xcb_atom_t type = XCB_NONE;
    std::uint8_t format = 0;
    std::string bytes;
    // The owner has just said that the property is written, so a missing one is a failure here,
    // unlike in HandleIncomingProperty.
    switch (ReadProperty(*transfer, type, format, bytes)) {
        case TRead::Missing:
        case TRead::Failed: Finish(id, std::nullopt); return;
        case TRead::Got: break;
    }
    if (type == AtomOf(TAtom::INCR)) {
        std::uint32_t size = 0;
        // The announced size serves only to refuse a transfer early. If it cannot be read it stays
        // 0, and ReadProperty still bounds the real total.
        if (format == 32 && bytes.size() >= 4) std::memcpy(&size, bytes.data(), 4);
        if (size > kMaxTransfer) {
            Finish(id, std::nullopt);
            return;
        }
        transfer->incr = true;  // our delete told the owner to begin
        Flush();
        return;
    }
    if (format != 8) {
        Finish(id, std::nullopt);
        return;
    }
    Finish(id, Decode(type, bytes));
}

bool HandleIncomingProperty(const xcb_property_notify_event_t& e) {
    TSelections& s = State();
    TIncoming* transfer = nullptr;
    for (auto& t : s.incoming)
        if (t->window == e.window && t->property == e.atom) transfer = t.get();
    if (transfer == nullptr) return false;
    // Before the answer (the owner's write) and our own deletes: nothing to read.
    if (!transfer->incr || e.state != XCB_PROPERTY_NEW_VALUE) return true;
    const TTransferId id = transfer->id;
    xcb_atom_t type = XCB_NONE;
    std::uint8_t format = 0;
    std::string bytes;
    switch (ReadProperty(*transfer, type, format, bytes)) {
        case TRead::Missing: return true;  // an event of a piece already read
        case TRead::Failed: Finish(id, std::nullopt); return true;
        case TRead::Got: break;
    }
    // An empty piece passes whatever its format, since it is the end mark and has no data to
    // interpret.
    if (format != 8 && !bytes.empty()) {
        Finish(id, std::nullopt);
        return true;
    }
    if (bytes.empty()) {
        // Decoding waits for the whole text because a piece may end inside a character: the two
        // bytes C3 A9 of one letter can arrive in different pieces.
        Finish(id, Decode(transfer->type, transfer->data));
        return true;
    }
    // Taken from pieces with data only, so the type of the empty end piece does not decide how the
    // text is decoded.
    transfer->type = type;
    transfer->data += bytes;
    Flush();
    return true;
}

}  // namespace

// ---- Ownership --------------------------------------------------------------------------------

void TXcbBackend::OwnSelection(TSelection selection, xcb_window_t window, std::string utf8, std::uint32_t time) {
    if (!DisplayIsOpen()) return;
    TOwned& owned = *OwnedFor(AtomOfSelection(selection));
    xcb_set_selection_owner(Connection(), window, AtomOfSelection(selection), time);
    // Replaces the text for later requests. INCR transfers already under way hold their own copy
    // and go on with the old text.
    owned = TOwned{true, window, std::move(utf8), time};
    Flush();
}

void TXcbBackend::DisownSelection(TSelection selection, std::uint32_t time) {
    if (!DisplayIsOpen()) return;
    TOwned& owned = *OwnedFor(AtomOfSelection(selection));
    // Without this test, giving up a selection that has since passed to another client could take
    // it away from that client.
    if (!owned.owned) return;
    xcb_set_selection_owner(Connection(), XCB_NONE, AtomOfSelection(selection), time);
    owned = TOwned{};
    Flush();
}

bool TXcbBackend::OwnsSelection(TSelection selection) {
    return DisplayIsOpen() && OwnedFor(AtomOfSelection(selection))->owned;
}

bool TXcbBackend::SelectionHasOwner(TSelection selection) {
    if (!DisplayIsOpen()) return false;
    // The program's own record answers without a round trip; otherwise the call below waits for
    // the server.
    if (OwnsSelection(selection)) return true;
    xcb_connection_t* c = Connection();
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, AtomOfSelection(selection)), nullptr);
    const bool owned = reply != nullptr && reply->owner != XCB_WINDOW_NONE;
    std::free(reply);
    return owned;
}

void SetAtOnceLimitForTests(std::size_t bytes) { testAtOnceLimit = bytes; }

// ---- Transfers --------------------------------------------------------------------------------

TTransferId RequestConversion(xcb_atom_t selection, xcb_atom_t property, std::vector<xcb_atom_t> targets,
                              std::uint32_t time, std::function<void(std::optional<std::string>)> done) {
    TSelections& s = State();
    if (targets.empty() || !DisplayIsOpen()) return 0;
    const xcb_window_t window = TransferWindow();
    // One transfer into a property at a time.
    for (const auto& t : s.incoming)
        if (t->window == window && t->property == property) {
            // Erases from the vector being walked, so the loop must break at once.
            CancelConversion(t->id);
            break;
        }
    auto transfer = std::make_unique<TIncoming>();
    transfer->id = s.nextId++;
    // Skips 0 when the counter wraps, since 0 stands for no transfer.
    if (s.nextId == 0) s.nextId = 1;
    transfer->selection = selection;
    transfer->window = window;
    transfer->property = property;
    transfer->targets = std::move(targets);
    transfer->time = time;
    transfer->deadline = TClock::now() + kTransferDeadline;
    transfer->done = std::move(done);
    TIncoming& started = *transfer;
    s.incoming.push_back(std::move(transfer));
    Convert(started);
    return started.id;
}

// Drops the transfer without calling its callback. An unknown id, or 0, changes nothing.
void CancelConversion(TTransferId id) {
    TSelections& s = State();
    std::erase_if(s.incoming, [&](const auto& t) { return t->id == id; });
    if (s.selectionRequest == id) s.selectionRequest = 0;
}

void TXcbBackend::RequestSelection(TSelection selection, xcb_window_t window, std::uint32_t time,
                      std::function<void(std::string utf8)> done) {
    if (!DisplayIsOpen() || window == XCB_NONE) return;
    TSelections& s = State();
    // A new request supersedes the one before, whether it was waiting on another client or on the
    // local answer, so a late result cannot reach the older caller.
    if (s.selectionRequest != 0) CancelConversion(s.selectionRequest);
    s.localAnswer.reset();
    if (const TOwned* owned = OwnedFor(AtomOfSelection(selection)); owned != nullptr && owned->owned) {
        // The text is copied now, so the answer stays as it was at the time of the request even if
        // the selection changes hands before delivery.
        s.localAnswer = TSelections::TLocalAnswer{owned->utf8, std::move(done)};
        return;
    }
    s.selectionRequest = RequestConversion(
        AtomOfSelection(selection), AtomOf(TAtom::SIMPLEDEMO_SELECTION),
        {AtomOf(TAtom::UTF8_STRING), AtomOf(TAtom::STRING_ATOM)}, time,
        [done = std::move(done)](std::optional<std::string> text) {
            // A failed transfer is dropped silently here: the caller hears only of text that
            // arrived, an empty one included.
            if (text && done) done(std::move(*text));
        });
}

bool OnSelectionRequest(const xcb_generic_event_t& event) {
    HandleRequest(reinterpret_cast<const xcb_selection_request_event_t&>(event));
    return true;
}

bool OnSelectionClear(const xcb_generic_event_t& event) {
    const auto& e = reinterpret_cast<const xcb_selection_clear_event_t&>(event);
    // A clear that names a window other than the recorded one leaves the record alone, since the
    // selection has since been taken with another window.
    if (TOwned* owned = OwnedFor(e.selection); owned && owned->owned && owned->window == e.owner)
        *owned = TOwned{};
    return true;
}

bool OnSelectionNotify(const xcb_generic_event_t& event) {
    HandleNotify(reinterpret_cast<const xcb_selection_notify_event_t&>(event));
    return true;
}

bool OnTransferProperty(const xcb_generic_event_t& event) {
    const auto& e = reinterpret_cast<const xcb_property_notify_event_t&>(event);
    // A paste of the program's own text goes both ways through the same property.
    const bool outgoing = HandleOutgoingProperty(e);
    // Called whatever the outgoing side returned. Joining the two calls with || would skip this
    // one when both sides share the property, and the incoming half would never read its piece.
    const bool incoming = HandleIncomingProperty(e);
    return outgoing || incoming || IsTransferWindow(e.window);
}

bool OnRequestorDestroyed(const xcb_generic_event_t& event) {
    const auto& e = reinterpret_cast<const xcb_destroy_notify_event_t&>(event);
    TSelections& s = State();
    bool any = false;
    // A requestor that went away ends its transfers; there is nobody to deselect on.
    for (std::size_t i = s.outgoing.size(); i-- > 0;)
        if (s.outgoing[i].requestor == e.window) {
            // Erased directly and not through EndOutgoing, which would send a mask change to a
            // window that no longer exists.
            s.outgoing.erase(s.outgoing.begin() + static_cast<std::ptrdiff_t>(i));
            any = true;
        }
    return any && TNativeWindow::Find(e.window) == nullptr;
}

std::optional<std::chrono::steady_clock::time_point> TXcbBackend::NextTransferDeadline() {
    std::optional<TClock::time_point> next;
    const TSelections& s = State();
    // A waiting local answer counts as due at once, so a loop that sleeps until this time does not
    // delay it.
    if (s.localAnswer) return TClock::now();
    for (const auto& t : s.incoming)
        if (!next || t->deadline < *next) next = t->deadline;
    for (const auto& t : s.outgoing)
        if (!next || t.deadline < *next) next = t.deadline;
    return next;
}

void TXcbBackend::CheckTransferDeadlines() {
    TSelections& s = State();
    if (s.localAnswer) {
        // Moved out and reset before the call, because the callback may call RequestSelection,
        // which sets localAnswer again.
        TSelections::TLocalAnswer answer = std::move(*s.localAnswer);
        s.localAnswer.reset();
        if (answer.done) answer.done(std::move(answer.utf8));
    }
    // Read once for both loops. Transfers started by callbacks get deadlines counted from a later
    // moment, so they are not found overdue and the search comes to an end.
    const TClock::time_point now = TClock::now();
    for (std::size_t i = s.outgoing.size(); i-- > 0;)
        if (s.outgoing[i].deadline <= now) EndOutgoing(i);
    // Finishing runs callbacks, which may start transfers: look again after each.
    for (;;) {
        const auto it = std::find_if(s.incoming.begin(), s.incoming.end(),
                                     [&](const auto& t) { return t->deadline <= now; });
        if (it == s.incoming.end()) break;
        Finish((*it)->id, std::nullopt);
    }
    if (DisplayIsOpen()) Flush();
}

}  // namespace platform::windowing
