// Selections both ways against a peer client: the library as owner (every text target, INCR, a
// requestor that goes away), the library as requestor (UTF-8, Latin-1, broken UTF-8, INCR, an
// owner that never ends, answers nobody asked for).

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "../StderrCapture.h"
#include "InputTestSupport.h"

namespace {

using namespace input_tests;
namespace w = platform::windowing;
using Request = xcb_selection_request_event_t;

// Text with characters of every UTF-8 length, whose pieces will cut some; a megabyte unless told.
std::string BigText(std::size_t size = std::size_t{1} << 20) {
    // Each line carries its own offset in the text, so a piece that is lost, repeated or out of
    // order shows when the whole is compared.
    std::string text;
    while (text.size() < size) text += "line " + std::to_string(text.size()) + " \xc3\xa9\xe2\x82\xac\xf0\x9f\x99\x82\n";
    // The loop overshoots by up to a line, and cutting back to the exact size can fall inside one
    // of the multi-byte characters.
    text.resize(size);
    // A character cut at the end becomes dots, so that the text stays UTF-8 of just that size.
    std::size_t start = text.size();
    while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xc0) == 0x80) --start;
    // The walk back has passed the trailing continuation bytes (10xxxxxx), so start - 1 is the
    // last byte that begins a character. An ASCII byte there is complete by itself and needs no
    // repair.
    if (start > 0 && static_cast<unsigned char>(text[start - 1]) >= 0xc0) {
        const unsigned char lead = static_cast<unsigned char>(text[start - 1]);
        // The lead byte tells how long the character should be. If the text ends in e2 82, the
        // lead asks for 3 bytes and only 2 are left, so both become dots and the size stays the
        // same.
        const std::size_t length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
        if (text.size() - (start - 1) < length) std::fill(text.begin() + static_cast<std::ptrdiff_t>(start - 1), text.end(), '.');
    }
    return text;
}

// Reads the selection as a pasting client does, INCR included; nullopt when refused.
std::optional<Peer::Property> PeerRead(Peer& peer, xcb_window_t window, xcb_atom_t selection, xcb_atom_t target,
                                       bool stopAfterFirstPiece = false, bool* viaIncr = nullptr) {
    const xcb_atom_t property = peer.Atom("PEER_PROPERTY");
    xcb_convert_selection(peer.c(), window, selection, target, property, XCB_CURRENT_TIME);
    const auto notify = peer.WaitFor<xcb_selection_notify_event_t>(XCB_SELECTION_NOTIFY, 5s);
    // A timeout gives nullopt just as a refusal does, so a caller cannot tell an owner that said
    // no from one that never answered.
    if (!notify || notify->property == XCB_NONE) return std::nullopt;
    // Reading with true also deletes the property. For an INCR answer that deletion is the signal
    // on which the owner sends its first piece, and the same read in the loop below asks for each
    // next one.
    Peer::Property first = peer.Get(window, property, true);
    if (viaIncr) *viaIncr = first.type == peer.Atom("INCR");
    if (first.type != peer.Atom("INCR")) return first;
    Peer::Property whole;
    for (;;) {
        // Deleting the property raises a PropertyNotify too, so only a new value of this very
        // property counts as a piece. The five seconds apply to each piece, not to the whole
        // transfer.
        const auto more = peer.WaitFor<xcb_property_notify_event_t>(XCB_PROPERTY_NOTIFY, 5s, [&](const auto& e) {
            return e.window == window && e.atom == property && e.state == XCB_PROPERTY_NEW_VALUE;
        });
        if (!more) return std::nullopt;
        const Peer::Property piece = peer.Get(window, property, true);
        whole.type = piece.type;
        whole.format = piece.format;
        // An empty piece is the protocol's end mark. Type and format are taken from the latest
        // piece, so after a complete transfer they are those of the empty one, which therefore has
        // to carry the text type as well.
        if (piece.bytes.empty() || stopAfterFirstPiece) return whole.bytes += piece.bytes, whole;
        whole.bytes += piece.bytes;
    }
}

// Answers by INCR in pieces; `finish` false stops after the first piece.
void ServeIncr(Peer& peer, const Request& request, xcb_atom_t type, const std::string& data, bool finish) {
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Event masks belong to each client separately, so this leaves the library's own selection on
    // its window untouched. It has to come before the INCR property is put there, or the deletion
    // that starts the transfer could be missed.
    xcb_change_window_attributes(peer.c(), request.requestor, XCB_CW_EVENT_MASK, &mask);
    const auto size = static_cast<std::uint32_t>(data.size());
    peer.Put(request.requestor, request.property, peer.Atom("INCR"), 32, &size, 1);
    peer.Notify(request, request.property);
    constexpr std::size_t kPiece = 60000;
    // Every piece waits until the requestor has deleted the one before. With 1048576 bytes that
    // makes 17 pieces of 60000 and one of 28576; then length is 0, and the empty piece that ends
    // the transfer is still written before the return.
    for (std::size_t sent = 0;;) {
        const auto deleted = peer.WaitFor<xcb_property_notify_event_t>(XCB_PROPERTY_NOTIFY, 5s, [&](const auto& e) {
            return e.window == request.requestor && e.atom == request.property && e.state == XCB_PROPERTY_DELETE;
        });
        if (!deleted) return;
        const std::size_t length = std::min(kPiece, data.size() - sent);
        peer.Put(request.requestor, request.property, type, 8, data.data() + sent, static_cast<std::uint32_t>(length));
        sent += length;
        if (length == 0 || !finish) return;
    }
}

// Base for both directions: the library works on window_ in the test's thread, and the peer has
// its own connection to the same server. server_ is declared before peer_, so it exists when the
// peer connects and outlives it.
class SelectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        OpenLibraryDisplay(server_);
        window_ = LibraryWindow(XCB_EVENT_MASK_PROPERTY_CHANGE);
    }
    // A time of the server's, as a user event would carry.
    std::uint32_t ServerTime(Peer& peer) {
        const xcb_window_t window = peer.CreateWindow();
        const char byte = 0;
        // Any change of a property makes the server send a PropertyNotify stamped with its current
        // time, which is the only reason for this write.
        peer.Put(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, &byte, 1);
        const auto e = peer.WaitFor<xcb_property_notify_event_t>(XCB_PROPERTY_NOTIFY, 5s);
        return e ? e->time : 0;
    }
    // The library takes the selection, and the server has it before the peer asks: the peer's
    // requests come on a connection of their own, which the server may read first.
    void TakeSelection(w::TSelection selection, const std::string& text, std::uint32_t time) {
        w::OwnSelection(selection, window_, text, time);
        w::Sync();
    }
    // Runs the peer's part on a thread while the library's loop runs here.
    void WithPeer(const std::function<void(Peer&)>& part, std::chrono::milliseconds timeout = 10s) {
        // The library answers only while its loop is pumped, and the peer's calls block until they
        // are answered, so the two need separate threads. Results that the part writes into the
        // caller's variables may be read without a lock once the thread is joined.
        std::atomic<bool> finished{false};
        std::thread thread([&] {
            part(*peer_);
            finished = true;
        });
        Pump([&] { return finished.load(); }, timeout);
        // The join also waits for a part that outlasted the timeout, since that part still uses
        // the caller's variables by reference.
        thread.join();
    }

    e2e::XServer server_;
    std::unique_ptr<Peer> peer_ = std::make_unique<Peer>(server_);
    xcb_window_t window_ = 0;
};

TEST_F(SelectionTest, TheOwnerServesEachTextTarget) {
    const std::uint32_t time = ServerTime(*peer_);
    TakeSelection(w::TSelection::Clipboard, "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac", time);
    EXPECT_TRUE(w::OwnsSelection(w::TSelection::Clipboard));
    EXPECT_FALSE(w::OwnsSelection(w::TSelection::Primary));

    struct Case {
        const char* target;
        const char* type;
        std::string bytes;  // empty: refused
    };
    // The literal is split after \x9f because a hex escape takes in every hex digit that follows,
    // and the letter e is one.
    const std::string utf8 = "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac";
    // STRING is Latin-1: the u with diaeresis becomes fc and the sharp s df, while the euro sign
    // has no code there and turns into a question mark. TEXT lets the owner choose the encoding,
    // and the answer's type has to name that choice.
    const std::vector<Case> cases = {
        {"UTF8_STRING", "UTF8_STRING", utf8},
        {"TEXT", "UTF8_STRING", utf8},
        {"text/plain;charset=utf-8", "text/plain;charset=utf-8", utf8},
        {"STRING", "STRING", "Gr\xfc\xdf" "e ?"},
        {"MULTIPLE", "", ""},
        {"image/png", "", ""},
    };
    std::vector<std::optional<Peer::Property>> answers;
    std::vector<std::string> targets;
    std::uint32_t stamp = 0;
    WithPeer([&](Peer& peer) {
        const xcb_window_t window = peer.CreateWindow();
        for (const Case& c : cases) answers.push_back(PeerRead(peer, window, peer.Atom("CLIPBOARD"), peer.Atom(c.target)));
        // The answer is an array of 32-bit atoms held in a byte string, hence the steps of four
        // and the memcpy, which needs no alignment. The atoms are turned into names so that they
        // can be compared with plain strings.
        if (const auto list = PeerRead(peer, window, peer.Atom("CLIPBOARD"), peer.Atom("TARGETS")))
            for (std::size_t i = 0; i + 4 <= list->bytes.size(); i += 4) {
                xcb_atom_t atom;
                std::memcpy(&atom, list->bytes.data() + i, 4);
                auto* name = xcb_get_atom_name_reply(peer.c(), xcb_get_atom_name(peer.c(), atom), nullptr);
                targets.emplace_back(xcb_get_atom_name_name(name), xcb_get_atom_name_name_length(name));
                std::free(name);
            }
        if (const auto t = PeerRead(peer, window, peer.Atom("CLIPBOARD"), peer.Atom("TIMESTAMP")); t && t->bytes.size() == 4)
            std::memcpy(&stamp, t->bytes.data(), 4);
    });
    // The checks run here and not in the peer's part, because a failed ASSERT on the thread would
    // leave only the lambda and the test would go on.
    ASSERT_EQ(answers.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].target);
        if (cases[i].bytes.empty()) {
            EXPECT_FALSE(answers[i]);
            continue;
        }
        ASSERT_TRUE(answers[i]);
        EXPECT_EQ(answers[i]->bytes, cases[i].bytes);
        EXPECT_EQ(answers[i]->format, 8);
        EXPECT_EQ(answers[i]->type, peer_->Atom(cases[i].type));
    }
    for (const char* target : {"TARGETS", "TIMESTAMP", "UTF8_STRING", "STRING", "TEXT"})
        EXPECT_NE(std::find(targets.begin(), targets.end(), target), targets.end()) << target;
    // TIMESTAMP must give the time at which the selection was taken, not the time of the request.
    EXPECT_EQ(stamp, time);

    // Another owner takes it: the library lets go.
    WithPeer([&](Peer& peer) {
        xcb_set_selection_owner(peer.c(), peer.CreateWindow(), peer.Atom("CLIPBOARD"), XCB_CURRENT_TIME);
        peer.Sync();
    }, 2s);
    // The server has the new owner already, but the library learns of its loss through an event
    // that its loop must still read.
    Pump([] { return !w::OwnsSelection(w::TSelection::Clipboard); }, 2s);
    EXPECT_FALSE(w::OwnsSelection(w::TSelection::Clipboard));
}

TEST_F(SelectionTest, AnObsoleteRequestorWithoutPropertyGetsTheTargetAsProperty) {
    TakeSelection(w::TSelection::Primary, "old", XCB_CURRENT_TIME);
    std::optional<xcb_selection_notify_event_t> notify;
    Peer::Property property;
    WithPeer([&](Peer& peer) {
        const xcb_window_t window = peer.CreateWindow();
        // With XCB_NONE as property the requestor names no place for the answer. The owner then
        // uses the target atom, so the text is expected in a property called STRING on the
        // requestor's window.
        xcb_convert_selection(peer.c(), window, XCB_ATOM_PRIMARY, XCB_ATOM_STRING, XCB_NONE, XCB_CURRENT_TIME);
        notify = peer.WaitFor<xcb_selection_notify_event_t>(XCB_SELECTION_NOTIFY, 5s);
        property = peer.Get(window, XCB_ATOM_STRING, true);
    });
    ASSERT_TRUE(notify);
    EXPECT_EQ(notify->property, XCB_ATOM_STRING);
    EXPECT_EQ(property.bytes, "old");
}

// INCR only for what one ChangeProperty cannot carry: its header (24 bytes, and the length word
// of BIG-REQUESTS) leaves the rest of the server's largest request for the data.
TEST_F(SelectionTest, TheOwnerSendsByIncrOnlyWhatDoesNotFitInOneRequest) {
    // The maximum is given in units of four bytes. If it were 4194303 units, one request could
    // hold 16777212 bytes, and 16777184 of them would be left for the text.
    const std::size_t largestData = std::size_t{xcb_get_maximum_request_length(w::Connection())} * 4 - 28;
    // The megabyte case must fit into one request. Without big requests the limit is at most 65535
    // units, about 256 KiB, and that case would need INCR as well.
    ASSERT_GT(largestData, std::size_t{2} << 20) << "the server takes no big requests";
    struct Case {
        const char* name;
        std::size_t size;
        bool incr;
    };
    for (const Case& c : {Case{"a megabyte", std::size_t{1} << 20, false}, Case{"beyond one request", largestData + 1, true}}) {
        SCOPED_TRACE(c.name);
        const std::string text = BigText(c.size);
        TakeSelection(w::TSelection::Clipboard, text, XCB_CURRENT_TIME);
        std::optional<Peer::Property> answer;
        // Starts as the opposite of what is expected, so the comparison below fails if PeerRead
        // returns before it sets the value.
        bool viaIncr = !c.incr;
        WithPeer([&](Peer& peer) {
            answer = PeerRead(peer, peer.CreateWindow(), peer.Atom("CLIPBOARD"), peer.Atom("UTF8_STRING"), false, &viaIncr);
        }, 60s);
        ASSERT_TRUE(answer);
        EXPECT_EQ(viaIncr, c.incr);
        EXPECT_EQ(answer->bytes.size(), text.size());
        // Compared inside EXPECT_TRUE so that a failure does not print both texts, which are a
        // megabyte or more each.
        EXPECT_TRUE(answer->bytes == text);
        EXPECT_EQ(answer->type, peer_->Atom("UTF8_STRING"));
        EXPECT_FALSE(w::NextTransferDeadline()) << "the transfer ended with its zero-length piece";
    }
}

TEST_F(SelectionTest, ARequestorThatVanishesDuringIncrEndsTheTransferQuietly) {
    display_tests::StderrCapture errors;
    // A megabyte would otherwise go out in a single request; the low limit forces INCR, so that
    // there is a transfer to interrupt.
    w::SetAtOnceLimitForTests(64 << 10);
    TakeSelection(w::TSelection::Clipboard, BigText(), XCB_CURRENT_TIME);
    std::optional<Peer::Property> first;
    WithPeer([&](Peer& peer) {
        // The peer stops after one piece and then disconnects, which makes the server destroy its
        // window while most of the text is still unsent.
        first = PeerRead(peer, peer.CreateWindow(), peer.Atom("CLIPBOARD"), peer.Atom("UTF8_STRING"), true);
        peer.Disconnect();
    });
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->bytes.empty());
    Pump([] { return !w::NextTransferDeadline(); }, 3s);
    // The round trip brings back errors for requests already sent to the destroyed window, and the
    // pump after it lets the loop handle them, so that a message about one would be in the capture
    // by the time it is checked.
    w::Sync();
    Pump({}, 200ms);
    EXPECT_FALSE(w::NextTransferDeadline()) << "the transfer to the vanished window goes on";
    EXPECT_TRUE(errors.lines().empty()) << errors.lines().front();
    w::SetAtOnceLimitForTests(0);
}

// ---- The library asks ---------------------------------------------------------------------------

struct OwnerCase {
    const char* name;
    // Answers one request of the library's; false: refused.
    std::function<bool(Peer&, const Request&)> answer;
    std::string expected;
};

// gtest finds this function by the type of its argument and prints a case by its name; without it
// a failure would show the struct as raw bytes.
void PrintTo(const OwnerCase& c, std::ostream* os) { *os << c.name; }

class RequestTest : public SelectionTest, public ::testing::WithParamInterface<OwnerCase> {};

// The peer owns CLIPBOARD and answers requests as the case says until `stop`.
void Own(Peer& peer, const std::function<bool(Peer&, const Request&)>& answer, const std::atomic<bool>& stop) {
    const xcb_window_t window = peer.CreateWindow();
    xcb_set_selection_owner(peer.c(), window, peer.Atom("CLIPBOARD"), XCB_CURRENT_TIME);
    // The owner is set on the server before any request is awaited.
    peer.Sync();
    while (!stop) {
        // The short wait bounds how long a set stop flag goes unnoticed, and with it how long the
        // caller's join takes.
        const auto request = peer.WaitFor<Request>(XCB_SELECTION_REQUEST, 100ms);
        // A false answer becomes a notify without a property, the protocol's refusal. That leaves
        // the library free to ask again for another target, as the Latin1OnlyAsString case needs.
        if (request && !answer(peer, *request)) peer.Notify(*request, XCB_NONE);
    }
}

// The property is written before the notify, because the requestor reads it as soon as it is told.
// The constant true lets a case write its target test and this call as one condition.
bool Serve(Peer& peer, const Request& r, const char* type, const std::string& bytes) {
    peer.Put(r.requestor, r.property, peer.Atom(type), 8, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    peer.Notify(r, r.property);
    return true;
}

TEST_P(RequestTest, TheTextComesOnce) {
    const OwnerCase& c = GetParam();
    std::atomic<bool> stop{false};
    std::thread owner([&] { Own(*peer_, c.answer, stop); });
    Pump({}, 200ms);  // the peer owns it
    int calls = 0;
    std::string got;
    w::RequestSelection(w::TSelection::Clipboard, window_, XCB_CURRENT_TIME, [&](std::string text) {
        ++calls;
        got = std::move(text);
    });
    Pump([&] { return calls > 0; }, 8s);
    // Pumping on after the first call gives a second one time to arrive, which the count below
    // would show.
    Pump({}, 200ms);
    stop = true;
    // The thread refers to stop and to the case, so it has to end before this function returns.
    owner.join();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(got.size(), c.expected.size());
    EXPECT_TRUE(got == c.expected);
    EXPECT_FALSE(w::NextTransferDeadline());
}

// Being const, it can be read by the owner's thread and by the comparison in the test at the same
// time.
const std::string kBig = BigText();

INSTANTIATE_TEST_SUITE_P(
    Owners, RequestTest,
    ::testing::Values(
        OwnerCase{"Utf8",
                  [](Peer& p, const Request& r) {
                      return r.target == p.Atom("UTF8_STRING") && Serve(p, r, "UTF8_STRING", "h\xc3\xa9llo");
                  },
                  "h\xc3\xa9llo"},
        OwnerCase{"Latin1OnlyAsString",
                  [](Peer& p, const Request& r) {
                      // The library has to come back for STRING after its other requests are
                      // refused, and then convert Latin-1 to UTF-8: e9 becomes c3 a9, and bd
                      // becomes c2 bd.
                      return r.target == XCB_ATOM_STRING && Serve(p, r, "STRING", "caf\xe9 \xbd");
                  },
                  "caf\xc3\xa9 \xc2\xbd"},
        OwnerCase{"HalfACharacterAtTheEnd",
                  [](Peer& p, const Request& r) {
                      // e2 82 are the first two of the three bytes of a euro sign. The broken
                      // character as a whole is expected to become one U+FFFD (ef bf bd), not one
                      // for each byte.
                      return r.target == p.Atom("UTF8_STRING") && Serve(p, r, "UTF8_STRING", "abc\xe2\x82");
                  },
                  "abc\xef\xbf\xbd"},
        OwnerCase{"MegabyteByIncr",
                  [](Peer& p, const Request& r) {
                      if (r.target != p.Atom("UTF8_STRING")) return false;
                      ServeIncr(p, r, p.Atom("UTF8_STRING"), kBig, true);
                      return true;
                  },
                  kBig}),
    [](const auto& param) { return std::string(param.param.name); });

// The window that asks need not hear property changes (a child window does not): the pieces come
// all the same.
TEST_F(SelectionTest, IncrComesForAWindowThatHearsNoPropertyChanges) {
    std::atomic<bool> stop{false};
    std::thread owner([&] {
        Own(*peer_, [](Peer& p, const Request& r) {
                if (r.target != p.Atom("UTF8_STRING")) return false;
                ServeIncr(p, r, p.Atom("UTF8_STRING"), kBig, true);
                return true;
            }, stop);
    });
    Pump({}, 200ms);
    // window_ was created with the property change mask, so this case needs a window without it.
    const xcb_window_t deaf = LibraryWindow(XCB_EVENT_MASK_EXPOSURE);
    int calls = 0;
    std::string got;
    w::RequestSelection(w::TSelection::Clipboard, deaf, XCB_CURRENT_TIME, [&](std::string text) {
        ++calls;
        got = std::move(text);
    });
    Pump([&] { return calls > 0; }, 8s);
    stop = true;
    owner.join();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(got == kBig) << got.size() << " of " << kBig.size() << " bytes";
    EXPECT_FALSE(w::NextTransferDeadline());
}

TEST_F(SelectionTest, AnOwnerThatNeverEndsIncrIsGivenUpAtTheDeadline) {
    display_tests::StderrCapture errors;
    std::atomic<bool> stop{false};
    std::thread owner([&] {
        Own(*peer_, [](Peer& p, const Request& r) {
                // With finish false the owner writes 60000 bytes and then falls silent, so the
                // library holds a part of the text but never sees the empty piece.
                ServeIncr(p, r, p.Atom("UTF8_STRING"), kBig, false);
                return true;
            }, stop);
    });
    Pump({}, 200ms);
    bool called = false;
    const auto start = Clock::now();
    w::RequestSelection(w::TSelection::Clipboard, window_, XCB_CURRENT_TIME, [&](std::string) { called = true; });
    ASSERT_TRUE(w::NextTransferDeadline());
    Pump([] { return !w::NextTransferDeadline(); }, w::kTransferDeadline + 5s);
    // Taken before the join, so that the time the owner's thread needs to stop is not counted.
    const auto took = Clock::now() - start;
    stop = true;
    owner.join();
    // Giving up does not call back: the caller gets neither the part that arrived nor an empty
    // text.
    EXPECT_FALSE(called);
    EXPECT_FALSE(w::NextTransferDeadline());
    EXPECT_GE(took, w::kTransferDeadline);
    EXPECT_LT(took, w::kTransferDeadline + 4s);
    EXPECT_TRUE(errors.lines().empty()) << errors.lines().front();
}

TEST_F(SelectionTest, AnswersNobodyAskedForAreIgnored) {
    display_tests::StderrCapture errors;
    // A connection of its own, because peer_ is in use on the owner's thread while the forgeries
    // are sent.
    Peer forger(server_);
    const xcb_atom_t property = forger.Atom("SIMPLEDEMO_SELECTION");
    const xcb_atom_t clipboard = forger.Atom("CLIPBOARD");
    const xcb_atom_t utf8 = forger.Atom("UTF8_STRING");
    const std::string forged = "forged";
    auto forge = [&](xcb_window_t requestor, xcb_atom_t selection, xcb_atom_t prop) {
        // The forged text goes into the real transfer property even when the notify names
        // something else, so a library that accepted the notify would deliver "forged".
        forger.Put(window_, property, utf8, 8, forged.data(), static_cast<std::uint32_t>(forged.size()));
        forger.Send(window_, e2e::selectionNotify<xcb_selection_notify_event_t>(requestor, selection, utf8, prop, 0));
        forger.Sync();
    };
    int calls = 0;
    std::string got;
    // Nothing asked yet.
    forge(window_, clipboard, property);
    Pump({}, 200ms);

    // The owner answers late; meanwhile answers of other selections, requestors, properties come.
    std::atomic<bool> stop{false};
    std::atomic<bool> answered{false};
    std::thread owner([&] {
        Own(*peer_, [&](Peer& p, const Request& r) {
                // The delay keeps the request open while the forgeries arrive, about 200 ms after
                // it was made. The flag is set before the answer goes out, so finding it false
                // later proves that no real answer had been sent yet.
                std::this_thread::sleep_for(500ms);
                answered = true;
                return Serve(p, r, "UTF8_STRING", "real");
            }, stop);
    });
    Pump({}, 200ms);
    w::RequestSelection(w::TSelection::Clipboard, window_, XCB_CURRENT_TIME, [&](std::string text) {
        ++calls;
        got = std::move(text);
    });
    Pump({}, 100ms);
    // Each of these three differs from the awaited answer in just one field: the selection, the
    // requestor, then the property.
    forge(window_, XCB_ATOM_PRIMARY, property);
    forge(forger.root(), clipboard, property);
    forge(window_, clipboard, forger.Atom("OTHER_PROPERTY"));
    Pump({}, 100ms);
    EXPECT_FALSE(answered.load()) << "the owner was too quick for the test";
    EXPECT_EQ(calls, 0);
    Pump([&] { return calls > 0; }, 3s);
    // And after the transfer.
    forge(window_, clipboard, property);
    Pump({}, 200ms);
    stop = true;
    owner.join();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(got, "real");
    EXPECT_TRUE(errors.lines().empty()) << errors.lines().front();
}

// Another client can send the owner a request that names one of the owner's own windows as the
// requestor and any property of it: written there, the text would replace WM_PROTOCOLS, which the
// manager reads again, finds no WM_DELETE_WINDOW in, and disconnects the program on a close.
TEST_F(SelectionTest, AForgedRequestIntoAPropertyOfTheOwnersOwnWindowIsRefused) {
    const std::uint32_t time = ServerTime(*peer_);
    TakeSelection(w::TSelection::Clipboard, "some text", time);
    const xcb_atom_t protocols = peer_->Atom("WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = peer_->Atom("WM_DELETE_WINDOW");
    // Gives the window a known WM_PROTOCOLS with a single atom, so that any overwriting shows in
    // its type or its bytes.
    peer_->Put(window_, protocols, XCB_ATOM_ATOM, 32, &deleteWindow, 1);
    struct Case {
        const char* property;
        const char* target;
    };
    const Case cases[] = {{"WM_PROTOCOLS", "UTF8_STRING"}, {"WM_PROTOCOLS", "TARGETS"}, {"WM_PROTOCOLS", "TIMESTAMP"},
                          {"WM_NORMAL_HINTS", "STRING"},   {"_NET_WM_NAME", "UTF8_STRING"}};
    std::optional<Peer::Property> served;
    WithPeer([&](Peer& peer) {
        for (const Case& c : cases) {
            Request request{};
            request.response_type = XCB_SELECTION_REQUEST;
            request.time = XCB_CURRENT_TIME;
            request.owner = window_;
            // Owner and requestor are the same window, which makes the library itself the one that
            // would write the property.
            request.requestor = window_;
            request.selection = peer.Atom("CLIPBOARD");
            request.target = peer.Atom(c.target);
            request.property = peer.Atom(c.property);
            peer.Send(window_, request);
        }
        // Served after the forged ones, in order: an honest requestor still gets the text.
        served = PeerRead(peer, peer.CreateWindow(), peer.Atom("CLIPBOARD"), peer.Atom("UTF8_STRING"));
    });
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->bytes, "some text");
    // Read with false, so that the check leaves the property in place.
    const Peer::Property kept = peer_->Get(window_, protocols, false);
    EXPECT_EQ(kept.type, XCB_ATOM_ATOM);
    EXPECT_EQ(kept.bytes, std::string(reinterpret_cast<const char*>(&deleteWindow), 4));
    for (const Case& c : cases) {
        if (std::string(c.property) != "WM_PROTOCOLS") {
            // The test never set these properties, so a type of XCB_NONE, meaning that the
            // property does not exist, shows that nothing was written.
            EXPECT_EQ(peer_->Get(window_, peer_->Atom(c.property), false).type, XCB_NONE) << c.property;
        }
    }
}

}  // namespace
