/*
 * Moves text between the program and other clients through the clipboard, the primary selection
 * and drag and drop. Compositor events keep one state per selection: the program's own source and
 * text, and the offers others announced. Asking for another client's text, or being asked for the
 * program's, opens a transfer on a non-blocking pipe in one shared list. ServeTransfers moves the
 * bytes of that list and drops what has finished or run out of time. StartSelections has to create
 * the devices first, since without one the program cannot own a selection and hears of no offers.
 */
#include "windowing/WaylandSelections.h"

#include <fcntl.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <list>
#include <memory>
#include <string_view>
#include <vector>

#include "primary-selection-unstable-v1-client-protocol.h"
#include "windowing/Connection.h"
#include "windowing/Input.h"
#include "windowing/WaylandWindow.h"

namespace platform::windowing::wayland {

namespace {

using TClock = std::chrono::steady_clock;

// The order is the preference: WaylandRequestSelection takes the first entry the other client
// offers, and the first entry is also the type a drop is read as.
constexpr const char* kUtf8Types[] = {"text/plain;charset=utf-8", "UTF8_STRING", "TEXT", "STRING", "text/plain"};

// What another client offers: its types as it announced them.
struct TOffer {
    void* proxy = nullptr;  // wl_data_offer or zwp_primary_selection_offer_v1
    std::vector<std::string> types;
};

// One selection's state. A source that is not null is what counts as owning the selection, so
// source and text are set and cleared together.
struct TSelectionState {
    void* device = nullptr;          // wl_data_device or zwp_primary_selection_device_v1
    void* source = nullptr;          // ours, while the program owns the selection
    std::string text;                // what ours gives
    // Points into offers, so it has to be reset before its entry is destroyed, as Selected does.
    TOffer* current = nullptr;       // the other client's, as the last selection event said
    std::list<std::unique_ptr<TOffer>> offers;  // announced, not yet named by a selection event
};

// One pipe being read or written. An incoming transfer gathers data and hands it to done; an
// outgoing one holds a full copy of the text, with written counting the bytes already sent.
struct TTransfer {
    int fd = -1;
    bool outgoing = false;
    std::string data;
    std::size_t written = 0;
    TClock::time_point deadline;
    std::function<void(std::string)> done;  // incoming
    TSelection selection = TSelection::Clipboard;
};

TSelectionState& State(TSelection selection) {
    static TSelectionState clipboard, primary;
    return selection == TSelection::Clipboard ? clipboard : primary;
}

std::list<TTransfer>& Transfers() {
    static std::list<TTransfer> transfers;
    return transfers;
}

TConnection& Wayland() { return TConnection::Instance(); }

// Ends a transfer without calling done, so whatever was still pending is dropped. The descriptor
// is unwatched before it is closed, because the system may give its number to another file
// straight after. The iterator is invalid afterwards; callers step past it first.
void EndTransfer(std::list<TTransfer>::iterator it) {
    Wayland().Unwatch(it->fd);
    close(it->fd);
    Transfers().erase(it);
}

// Moves as much as the pipe takes or holds now, and sets finished once the transfer can be ended.
// Left false, the transfer stays in the list and goes on at the next call.
void Serve(TTransfer& t, bool& finished) {
    if (t.outgoing) {
        // One call may send only part: if the pipe takes 65,536 of 100,000 bytes, written stays at
        // 65,536, the next write fails with EAGAIN, and a later call sends the other 34,464.
        while (t.written < t.data.size()) {
            const ssize_t n = write(t.fd, t.data.data() + t.written, t.data.size() - t.written);
            if (n > 0) {
                t.written += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // Full: later. Gone (EPIPE): the reader stopped wanting it.
            finished = n < 0 && errno != EAGAIN;
            return;
        }
        finished = true;
        return;
    }
    char buffer[64 << 10];
    for (;;) {
        const ssize_t n = read(t.fd, buffer, sizeof buffer);
        if (n > 0) {
            // Checked before appending, so data never grows beyond kMaxTransfer, while a text of
            // exactly that size still passes. Clearing done means that an oversized text is
            // dropped whole and not delivered cut short.
            if (t.data.size() + static_cast<std::size_t>(n) > kMaxTransfer) {
                finished = true;
                t.done = nullptr;
                return;
            }
            t.data.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // The pipe is empty but the writer still has it open, so the transfer waits for more.
        if (n < 0 && errno == EAGAIN) return;
        finished = true;
        // Zero bytes is the end of the text; an error is not, and the part read so far must not
        // pass for the whole.
        if (n < 0) t.done = nullptr;
        if (t.done) {
            // Posted, not called here: done may request a selection again, which erases entries
            // from the list ServeTransfers is walking.
            Wayland().Post([done = std::move(t.done), text = TextFromUtf8(t.data)] { done(text); });
            t.done = nullptr;
        }
        return;
    }
}

// Neither end blocks, so reading in the loop returns at once when there is nothing to read.
// O_CLOEXEC keeps the ends out of programs started later, where an inherited write end would hold
// back the end of the text.
int Pipe(int ends[2]) { return pipe2(ends, O_CLOEXEC | O_NONBLOCK); }

void StartIncoming(TSelection selection, int fd, std::function<void(std::string)> done) {
    TTransfer t;
    t.fd = fd;
    t.deadline = TClock::now() + kTransferDeadline;
    t.done = std::move(done);
    t.selection = selection;
    Transfers().push_back(std::move(t));
    Wayland().Watch(fd, false);
}

// Answers another client that asks for the program's text. A type that was not offered gets its
// descriptor closed with nothing written, which the reader sees as an empty result.
void StartOutgoing(TSelection selection, const char* type, int fd) {
    const std::string_view asked(type != nullptr ? type : "");
    if (std::none_of(std::begin(kUtf8Types), std::end(kUtf8Types), [&](const char* t) { return asked == t; })) {
        close(fd);
        return;
    }
    // This descriptor comes from outside, so it may be a blocking one; a slow reader would then
    // stop the whole loop in write. The flags it already has are kept.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    TTransfer t;
    t.fd = fd;
    t.outgoing = true;
    // A copy, so that losing or replacing the selection during the transfer does not change what
    // this reader gets.
    t.data = State(selection).text;
    t.deadline = TClock::now() + kTransferDeadline;
    t.selection = selection;
    Transfers().push_back(std::move(t));
    Wayland().Watch(fd, true);
}

// ---- The clipboard: wl_data_device --------------------------------------------------------------

void DataOfferType(void* data, wl_data_offer*, const char* type) {
    static_cast<TOffer*>(data)->types.emplace_back(type);
}
void DataOfferActions(void*, wl_data_offer*, std::uint32_t) {}
void DataOfferAction(void*, wl_data_offer*, std::uint32_t) {}
const wl_data_offer_listener kDataOfferListener{DataOfferType, DataOfferActions, DataOfferAction};

// Destroys the protocol object and then its entry, in that order, as the entry holds the only
// record of the proxy. The offer pointer dangles afterwards, and so does any iterator at that
// entry.
void DestroyOffer(TSelection selection, TOffer* offer) {
    if (offer == nullptr) return;
    if (selection == TSelection::Clipboard)
        wl_data_offer_destroy(static_cast<wl_data_offer*>(offer->proxy));
    else
        zwp_primary_selection_offer_v1_destroy(static_cast<zwp_primary_selection_offer_v1*>(offer->proxy));
    auto& offers = State(selection).offers;
    offers.remove_if([&](const auto& o) { return o.get() == offer; });
}

// A new offer for this selection's device; the selection event that follows names it, or a drag.
template <TSelection selection>
TOffer* Announced(void* proxy) {
    auto& offers = State(selection).offers;
    offers.push_back(std::make_unique<TOffer>());
    offers.back()->proxy = proxy;
    // The address goes to the listener as its data. It stays valid while the list grows, because
    // each offer is allocated on its own.
    return offers.back().get();
}

// A drag over the program's windows: its offer, the surface and the point.
struct TDrag {
    wl_data_offer* offer = nullptr;
    wl_surface* surface = nullptr;
    int x = 0, y = 0;
    bool text = false;  // it offers a text
};

TDrag& Drag() {
    static TDrag drag;
    return drag;
}

// Makes the named offer the current one and clears out the others. A null proxy means the
// selection is now empty: nothing matches, and current stays null.
template <TSelection selection>
void Selected(void* proxy) {
    TSelectionState& s = State(selection);
    s.current = nullptr;
    // Every other offer this device announced is of no use any more, but the drag's.
    std::vector<TOffer*> stale;
    for (const auto& o : s.offers) {
        if (o->proxy != nullptr && o->proxy == proxy)
            s.current = o.get();
        else if (!(selection == TSelection::Clipboard && o->proxy == Drag().offer))
            stale.push_back(o.get());
    }
    // Destroyed only after the walk, because DestroyOffer removes entries from the list being
    // walked.
    for (TOffer* o : stale) DestroyOffer(selection, o);
}

void DataDeviceOffer(void*, wl_data_device*, wl_data_offer* offer) {
    // The listener goes on at once, since the offer's types arrive as events right after this one
    // and would otherwise be missed.
    wl_data_offer_add_listener(offer, &kDataOfferListener, Announced<TSelection::Clipboard>(offer));
}
void DataDeviceEnter(void*, wl_data_device*, std::uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y,
                     wl_data_offer* offer) {
    TDrag& d = Drag();
    d = TDrag{offer, surface, wl_fixed_to_int(x), wl_fixed_to_int(y), false};
    if (offer == nullptr) return;
    // The types were announced before the drag entered, so the offer's list can be searched here
    // to decide whether to accept it.
    for (const auto& o : State(TSelection::Clipboard).offers)
        if (o->proxy == offer)
            for (const std::string& type : o->types)
                d.text = d.text || type == kUtf8Types[0] || type == "text/plain";
    // A text is taken as a copy; anything else is refused.
    wl_data_offer_accept(offer, serial, d.text ? kUtf8Types[0] : nullptr);
    // The request exists only from that version on; sending it to an older object would be a
    // protocol error, which ends the connection.
    if (wl_data_offer_get_version(offer) >= WL_DATA_OFFER_SET_ACTIONS_SINCE_VERSION)
        wl_data_offer_set_actions(offer, d.text ? WL_DATA_DEVICE_MANAGER_DND_ACTION_COPY : 0,
                                  d.text ? WL_DATA_DEVICE_MANAGER_DND_ACTION_COPY : 0);
}
void ForgetDrag() {
    TDrag& d = Drag();
    for (const auto& o : State(TSelection::Clipboard).offers)
        if (o->proxy == d.offer) {
            DestroyOffer(TSelection::Clipboard, o.get());
            // The walk has to stop here, as the entry it stands on is gone.
            break;
        }
    d = TDrag{};
}
void DataDeviceLeave(void*, wl_data_device*) { ForgetDrag(); }
void DataDeviceMotion(void*, wl_data_device*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
    Drag().x = wl_fixed_to_int(x);
    Drag().y = wl_fixed_to_int(y);
}
void DataDeviceDrop(void*, wl_data_device*) {
    // Copied, because the shared drag is reset below while the transfer still needs its values.
    TDrag d = Drag();
    if (d.offer == nullptr || !d.text) return ForgetDrag();
    int ends[2];
    if (Pipe(ends) < 0) return ForgetDrag();
    wl_data_offer_receive(d.offer, kUtf8Types[0], ends[1]);
    Wayland().Flush();
    // The program's own write end has to go, or the read would never see the end of the text while
    // it stays open.
    close(ends[1]);
    // The text goes to the window under the point of the drop, in its coordinates, once it came.
    wl_data_offer* offer = d.offer;
    const std::function<void(std::string)> dropped = [surface = d.surface, x = d.x, y = d.y, offer](std::string text) {
        // Tells the source that the drop is done, which has to precede destroying the offer.
        if (wl_data_offer_get_version(offer) >= WL_DATA_OFFER_FINISH_SINCE_VERSION) wl_data_offer_finish(offer);
        for (const auto& o : State(TSelection::Clipboard).offers)
            if (o->proxy == offer) {
                DestroyOffer(TSelection::Clipboard, o.get());
                break;
            }
        // Looked up again only now, as the window may have closed while the text was on its way;
        // the text is then dropped.
        TWaylandWindow* window = TWaylandWindow::FindSurface(surface);
        if (window == nullptr) return;
        // The drag's point is in surface units and the tree works in pixels, hence the conversion.
        // The hit gives the window under the point and the position inside it.
        const auto hit = window->Tree()->At(window->Scale().PixelAt(x), window->Scale().PixelAt(y));
        if (!hit) return;
        if (TWaylandWindow* target = TWaylandWindow::Find(hit->id)) target->Client().TextDropped(text, hit->x, hit->y);
    };
    // Reset so that a leave event after the drop finds no offer to destroy while its text is still
    // being read.
    Drag() = TDrag{};
    StartIncoming(TSelection::Clipboard, ends[0], dropped);
}
void DataDeviceSelection(void*, wl_data_device*, wl_data_offer* offer) { Selected<TSelection::Clipboard>(offer); }
const wl_data_device_listener kDataDeviceListener{DataDeviceOffer, DataDeviceEnter, DataDeviceLeave,
                                                  DataDeviceMotion, DataDeviceDrop, DataDeviceSelection};

void DataSourceTarget(void*, wl_data_source*, const char*) {}
void DataSourceSend(void*, wl_data_source*, const char* type, std::int32_t fd) {
    StartOutgoing(TSelection::Clipboard, type, fd);
}
void DataSourceCancelled(void*, wl_data_source* source) {
    TSelectionState& s = State(TSelection::Clipboard);
    // A cancellation can concern a source that has already been replaced; only the current one's
    // may clear the state. The source itself is destroyed in both cases.
    if (s.source == source) {
        s.source = nullptr;
        s.text.clear();
    }
    wl_data_source_destroy(source);
}
void DataSourceDropPerformed(void*, wl_data_source*) {}
void DataSourceFinished(void*, wl_data_source*) {}
void DataSourceAction(void*, wl_data_source*, std::uint32_t) {}
const wl_data_source_listener kDataSourceListener{DataSourceTarget,        DataSourceSend,     DataSourceCancelled,
                                                  DataSourceDropPerformed, DataSourceFinished, DataSourceAction};

// ---- The primary selection: zwp_primary_selection_v1 ---------------------------------------------

void PrimaryOfferType(void* data, zwp_primary_selection_offer_v1*, const char* type) {
    static_cast<TOffer*>(data)->types.emplace_back(type);
}
const zwp_primary_selection_offer_v1_listener kPrimaryOfferListener{PrimaryOfferType};

void PrimaryDeviceOffer(void*, zwp_primary_selection_device_v1*, zwp_primary_selection_offer_v1* offer) {
    zwp_primary_selection_offer_v1_add_listener(offer, &kPrimaryOfferListener, Announced<TSelection::Primary>(offer));
}
void PrimaryDeviceSelection(void*, zwp_primary_selection_device_v1*, zwp_primary_selection_offer_v1* offer) {
    Selected<TSelection::Primary>(offer);
}
const zwp_primary_selection_device_v1_listener kPrimaryDeviceListener{PrimaryDeviceOffer, PrimaryDeviceSelection};

void PrimarySourceSend(void*, zwp_primary_selection_source_v1*, const char* type, std::int32_t fd) {
    StartOutgoing(TSelection::Primary, type, fd);
}
void PrimarySourceCancelled(void*, zwp_primary_selection_source_v1* source) {
    TSelectionState& s = State(TSelection::Primary);
    if (s.source == source) {
        s.source = nullptr;
        s.text.clear();
    }
    zwp_primary_selection_source_v1_destroy(source);
}
const zwp_primary_selection_source_v1_listener kPrimarySourceListener{PrimarySourceSend, PrimarySourceCancelled};

}  // namespace

// Creates a device only where its manager is bound and none exists yet, so a repeated call adds
// nothing. Where the compositor lacks a manager, that device stays null.
void StartSelections(wl_seat* seat) {
    TConnection& c = Wayland();
    if (c.DataDevices() != nullptr && State(TSelection::Clipboard).device == nullptr) {
        wl_data_device* device = wl_data_device_manager_get_data_device(c.DataDevices(), seat);
        wl_data_device_add_listener(device, &kDataDeviceListener, nullptr);
        State(TSelection::Clipboard).device = device;
    }
    if (c.PrimarySelections() != nullptr && State(TSelection::Primary).device == nullptr) {
        zwp_primary_selection_device_v1* device =
            zwp_primary_selection_device_manager_v1_get_device(c.PrimarySelections(), seat);
        zwp_primary_selection_device_v1_add_listener(device, &kPrimaryDeviceListener, nullptr);
        State(TSelection::Primary).device = device;
    }
}

void WaylandOwnSelection(TSelection selection, std::string utf8) {
    TSelectionState& s = State(selection);
    // Without a device nothing is stored, so WaylandOwnsSelection goes on answering false.
    if (s.device == nullptr) return;
    TConnection& c = Wayland();
    // The compositor takes a selection only from the client with the keyboard focus, named by
    // the serial of the input that made it.
    const std::uint32_t serial = LastInputSerial();
    if (selection == TSelection::Clipboard) {
        wl_data_source* source = wl_data_device_manager_create_data_source(c.DataDevices());
        wl_data_source_add_listener(source, &kDataSourceListener, nullptr);
        // All types have to be offered before the source is set as the selection; the protocol
        // allows no additions after that.
        for (const char* type : kUtf8Types) wl_data_source_offer(source, type);
        wl_data_device_set_selection(static_cast<wl_data_device*>(s.device), source, serial);
        // The old source goes only after the new one is set, so the selection passes straight from
        // one to the other.
        if (s.source != nullptr) wl_data_source_destroy(static_cast<wl_data_source*>(s.source));
        s.source = source;
    } else {
        zwp_primary_selection_source_v1* source =
            zwp_primary_selection_device_manager_v1_create_source(c.PrimarySelections());
        zwp_primary_selection_source_v1_add_listener(source, &kPrimarySourceListener, nullptr);
        for (const char* type : kUtf8Types) zwp_primary_selection_source_v1_offer(source, type);
        zwp_primary_selection_device_v1_set_selection(static_cast<zwp_primary_selection_device_v1*>(s.device), source,
                                                      serial);
        if (s.source != nullptr)
            zwp_primary_selection_source_v1_destroy(static_cast<zwp_primary_selection_source_v1*>(s.source));
        s.source = source;
    }
    s.text = std::move(utf8);
}

void WaylandDisownSelection(TSelection selection) {
    TSelectionState& s = State(selection);
    // Stops here when the program is not the owner, so that another client's selection is not
    // cleared by the null source sent below.
    if (s.source == nullptr) return;
    const std::uint32_t serial = LastInputSerial();
    if (selection == TSelection::Clipboard) {
        wl_data_device_set_selection(static_cast<wl_data_device*>(s.device), nullptr, serial);
        wl_data_source_destroy(static_cast<wl_data_source*>(s.source));
    } else {
        zwp_primary_selection_device_v1_set_selection(static_cast<zwp_primary_selection_device_v1*>(s.device), nullptr,
                                                      serial);
        zwp_primary_selection_source_v1_destroy(static_cast<zwp_primary_selection_source_v1*>(s.source));
    }
    s.source = nullptr;
    s.text.clear();
}

bool WaylandOwnsSelection(TSelection selection) { return State(selection).source != nullptr; }

bool WaylandSelectionHasOwner(TSelection selection) {
    const TSelectionState& s = State(selection);
    return s.source != nullptr || s.current != nullptr;
}

void WaylandRequestSelection(TSelection selection, std::function<void(std::string utf8)> done) {
    // The request before ends: only the last one's text lands.
    for (auto it = Transfers().begin(); it != Transfers().end();)
        if (!it->outgoing && it->selection == selection) EndTransfer(it++);
        else ++it;
    TSelectionState& s = State(selection);
    if (s.source != nullptr) {
        // The program's own text needs no pipe.
        Wayland().Post([done = std::move(done), text = s.text] { done(text); });
        return;
    }
    if (s.current == nullptr) return;
    const std::string* type = nullptr;
    // The outer loop runs over the program's preferences, so the other client's order does not
    // matter: offered text/plain and then UTF8_STRING, this picks UTF8_STRING.
    for (const char* wanted : kUtf8Types)
        for (const std::string& offered : s.current->types)
            if (type == nullptr && offered == wanted) type = &offered;
    if (type == nullptr) return;
    int ends[2];
    if (Pipe(ends) < 0) return;
    if (selection == TSelection::Clipboard)
        wl_data_offer_receive(static_cast<wl_data_offer*>(s.current->proxy), type->c_str(), ends[1]);
    else
        zwp_primary_selection_offer_v1_receive(static_cast<zwp_primary_selection_offer_v1*>(s.current->proxy),
                                               type->c_str(), ends[1]);
    Wayland().Flush();
    // Only the other client's write end may remain, so that its closing ends the text; otherwise
    // the transfer would last until its deadline.
    close(ends[1]);
    StartIncoming(selection, ends[0], std::move(done));
}

// The earliest deadline in either direction, or nothing when no transfer is running.
std::optional<TClock::time_point> WaylandNextTransferDeadline() {
    std::optional<TClock::time_point> earliest;
    for (const TTransfer& t : Transfers())
        if (!earliest || t.deadline < *earliest) earliest = t.deadline;
    return earliest;
}

void ServeTransfers() {
    const auto now = TClock::now();
    for (auto it = Transfers().begin(); it != Transfers().end();) {
        bool finished = false;
        Serve(*it, finished);
        // Checked after serving, so a text that completes in this very pass is still delivered
        // even if its deadline has passed. A transfer cut off by the deadline never calls done.
        if (finished || now >= it->deadline) EndTransfer(it++);
        else ++it;
    }
}

}  // namespace platform::windowing::wayland
