// Drops of text onto a window of the library's, from a peer playing the Xdnd source.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "../StderrCapture.h"
#include "InputTestSupport.h"

namespace {

using namespace input_tests;
namespace w = platform::windowing;

// Keeps each drop it is told of, in order, so that a test can check the number of drops as well as
// their text and place.
struct DropClient : w::TWindowClient {
    void TextDropped(const std::string& utf8, int x, int y) override {
        drops.push_back({utf8, x, y});
    }
    struct Drop {
        std::string text;
        int x, y;
    };
    std::vector<Drop> drops;
};

// The source's side of a drag onto `target`, from the peer's window `source`.
class Source {
public:
    // Each source makes a window of its own, so two of them on one peer are still different
    // sources to the library.
    Source(Peer& peer, xcb_window_t target) : peer_(peer), target_(target), source_(peer.CreateWindow()) {}

    xcb_window_t window() const { return source_; }

    // The first data word is the source's window, which is how the target tells sources apart and
    // knows where to answer. What the other four mean depends on the message.
    void Send(const char* message, std::uint32_t d1, std::uint32_t d2, std::uint32_t d3, std::uint32_t d4) {
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = target_;
        e.type = peer_.Atom(message);
        e.data.data32[0] = source_;
        e.data.data32[1] = d1;
        e.data.data32[2] = d2;
        e.data.data32[3] = d3;
        e.data.data32[4] = d4;
        peer_.Send(target_, e);
    }
    void Enter(const std::vector<std::string>& types) {
        // The message has room for three types; places left at 0 mean no type.
        std::uint32_t t[3] = {};
        for (std::size_t i = 0; i < types.size() && i < 3; ++i) t[i] = peer_.Atom(types[i]);
        // The protocol version sits in the top byte and bit 0 says that the types are in a list:
        // 0x05000000 for up to three types, 0x05000001 for more.
        std::uint32_t flags = 5u << 24;
        if (types.size() > 3) {
            std::vector<xcb_atom_t> atoms;
            for (const std::string& type : types) atoms.push_back(peer_.Atom(type));
            // The list goes onto the source's window before the message is sent, so it is there
            // when the target comes to read it. It holds every type, the first three included.
            peer_.Put(source_, peer_.Atom("XdndTypeList"), XCB_ATOM_ATOM, 32, atoms.data(),
                      static_cast<std::uint32_t>(atoms.size()));
            flags |= 1;
        }
        Send("XdndEnter", flags, t[0], t[1], t[2]);
    }
    void Position(int rootX, int rootY) {
        // The point is packed as x in the high and y in the low 16 bits: 150, 160 becomes
        // 0x009600A0. A negative coordinate would spoil the other half.
        Send("XdndPosition", 0, (static_cast<std::uint32_t>(rootX) << 16) | static_cast<std::uint32_t>(rootY),
             XCB_CURRENT_TIME, peer_.Atom("XdndActionCopy"));
    }
    // Messages of another type do not end the wait; after three seconds without the right one the
    // result is empty.
    std::optional<xcb_client_message_event_t> Wait(const char* message) {
        const xcb_atom_t type = peer_.Atom(message);
        return peer_.WaitFor<xcb_client_message_event_t>(XCB_CLIENT_MESSAGE, 3s,
                                                         [&](const auto& e) { return e.type == type; });
    }
    // Owns the drag's selection and serves one request for it with the text.
    void ServeDrop(const std::string& text) {
        const auto request = peer_.WaitFor<xcb_selection_request_event_t>(XCB_SELECTION_REQUEST, 3s);
        // Nothing is reported here when no request comes; the test notices by what is missing
        // afterwards.
        if (!request) return;
        // The data must be in the requestor's property before the notification, which tells the
        // requestor to read it.
        peer_.Put(request->requestor, request->property, request->target, 8, text.data(),
                  static_cast<std::uint32_t>(text.size()));
        peer_.Notify(*request, request->property);
    }

private:
    // Only borrowed, so the peer has to outlive the source.
    Peer& peer_;
    xcb_window_t target_;
    xcb_window_t source_;
};

class DropTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes first, as the window and its registration for drops need the open connection.
        OpenLibraryDisplay(server_);
        // The window's origin, 50, 60, is what the drop point is worked out from in the tests.
        window_ = std::make_unique<w::TXcbWindow>(client_, w::TNativeWindow::TOptions{0, {50, 60, 300, 200}});
        w::AcceptDrops(window_->Id());
        window_->Map();
        Pump([&] { return window_->IsMapped(); }, 3s);
    }
    // Runs the source's part on a thread while the library's loop runs here.
    void WithSource(const std::function<void(Peer&)>& part, std::chrono::milliseconds timeout = 10s) {
        std::atomic<bool> finished{false};
        std::thread thread([&] {
            part(peer_);
            // Set last, so that the loop keeps answering until the source has had its final reply.
            finished = true;
        });
        Pump([&] { return finished.load(); }, timeout);
        // Reached on a timeout too, and then it waits for the part to end, so the waits within a
        // part must have limits of their own.
        thread.join();
    }

    // Members are destroyed from the last to the first: the window goes before the client it
    // reports to, and the server goes last.
    e2e::XServer server_;
    Peer peer_{server_};
    DropClient client_;
    std::unique_ptr<w::TNativeWindow> window_;
};

TEST_F(DropTest, TheWindowIsAwareOfVersionFive) {
    const Peer::Property aware = peer_.Get(window_->Id(), peer_.Atom("XdndAware"), false);
    ASSERT_EQ(aware.bytes.size(), 4u);
    std::uint32_t version = 0;
    std::memcpy(&version, aware.bytes.data(), 4);
    EXPECT_EQ(version, 5u);
}

TEST_F(DropTest, DroppedTextReachesTheClientAtTheDropPoint) {
    struct Case {
        std::vector<std::string> types;
        std::string sent;
        std::string received;
    };
    // The second case offers four types with STRING as the fourth, so it can be found only through
    // the list property. Its Latin-1 byte e9 must arrive as the UTF-8 pair c3 a9.
    const Case cases[] = {
        {{"text/plain;charset=utf-8"}, "dropped \xc3\xa9", "dropped \xc3\xa9"},
        // More than three types come in the list property.
        {{"text/uri-list", "image/png", "application/x-thing", "STRING"}, "caf\xe9", "caf\xc3\xa9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        // The client is shared by both cases, and the check for exactly one drop needs an empty
        // list.
        client_.drops.clear();
        std::optional<xcb_client_message_event_t> status, finished;
        WithSource([&](Peer& peer) {
            Source source(peer, window_->Id());
            // The library asks this selection's owner for the text, so the source has to own it
            // before it sends the drop.
            xcb_set_selection_owner(peer.c(), source.window(), peer.Atom("XdndSelection"), XCB_CURRENT_TIME);
            source.Enter(c.types);
            source.Position(150, 160);
            // The answer is awaited before the drop, as the target's acceptance comes with it.
            status = source.Wait("XdndStatus");
            source.Send("XdndDrop", 0, XCB_CURRENT_TIME, 0, 0);
            source.ServeDrop(c.sent);
            finished = source.Wait("XdndFinished");
        });
        ASSERT_TRUE(status);
        // The reply's first word is the target's window, the counterpart of the source's in the
        // messages sent to it.
        EXPECT_EQ(status->data.data32[0], window_->Id());
        EXPECT_EQ(status->data.data32[1] & 1, 1u) << "accepted";
        EXPECT_EQ(status->data.data32[4], peer_.Atom("XdndActionCopy"));
        ASSERT_TRUE(finished);
        EXPECT_EQ(finished->data.data32[1] & 1, 1u);
        ASSERT_EQ(client_.drops.size(), 1u);
        EXPECT_EQ(client_.drops[0].text, c.received);
        // The position was sent in root coordinates and arrives relative to the window: 150 - 50 =
        // 100 across and 160 - 60 = 100 down.
        EXPECT_EQ(client_.drops[0].x, 100);
        EXPECT_EQ(client_.drops[0].y, 100);
    }
}

TEST_F(DropTest, ADragWithoutTextIsRefusedAndOtherSourcesAreNotHeard) {
    std::optional<xcb_client_message_event_t> status, stranger;
    WithSource([&](Peer& peer) {
        Source source(peer, window_->Id());
        source.Enter({"image/png"});
        source.Position(100, 100);
        status = source.Wait("XdndStatus");
        // A second source that never entered.
        Source other(peer, window_->Id());
        other.Position(100, 100);
        // Silence is the expected result here, so this wait runs its full three seconds.
        stranger = other.Wait("XdndStatus");
        source.Send("XdndLeave", 0, 0, 0, 0);
    });
    ASSERT_TRUE(status);
    EXPECT_EQ(status->data.data32[1] & 1, 0u);
    // A refusal also has to name no action, besides leaving the accept bit clear.
    EXPECT_EQ(status->data.data32[4], static_cast<std::uint32_t>(XCB_NONE));
    EXPECT_FALSE(stranger);
    EXPECT_TRUE(client_.drops.empty());
}

TEST_F(DropTest, ADropWhoseDataNeverComesIsGivenUpAtTheDeadline) {
    std::optional<xcb_client_message_event_t> finished;
    std::optional<xcb_selection_request_event_t> request;
    // Taken before the drag begins, so the time measured includes the whole wait for the data and
    // cannot fall short of the deadline if that was kept.
    const auto start = Clock::now();
    WithSource([&](Peer& peer) {
        Source source(peer, window_->Id());
        xcb_set_selection_owner(peer.c(), source.window(), peer.Atom("XdndSelection"), XCB_CURRENT_TIME);
        source.Enter({"text/plain"});
        source.Position(120, 120);
        source.Send("XdndDrop", 0, XCB_CURRENT_TIME, 0, 0);
        // Asked, never answered.
        request = peer.WaitFor<xcb_selection_request_event_t>(XCB_SELECTION_REQUEST, 3s);
        // The limits are staggered: the source waits three seconds past the deadline and the loop
        // runs five past it, so the loop is still there to give up and send the answer.
        finished = peer.WaitFor<xcb_client_message_event_t>(
            XCB_CLIENT_MESSAGE, w::kTransferDeadline + 3s,
            [&](const auto& e) { return e.type == peer.Atom("XdndFinished"); });
    }, w::kTransferDeadline + 5s);
    const auto took = Clock::now() - start;
    ASSERT_TRUE(request);
    EXPECT_EQ(request->target, peer_.Atom("text/plain"));
    ASSERT_TRUE(finished);
    // The source is told that the drag is over even though it failed, with the accept bit clear.
    EXPECT_EQ(finished->data.data32[1] & 1, 0u) << "not accepted";
    EXPECT_GE(took, w::kTransferDeadline);
    EXPECT_TRUE(client_.drops.empty());
}

TEST_F(DropTest, ADropFromASourceThatDiedEndsQuietly) {
    display_tests::StderrCapture errors;
    WithSource([&](Peer& peer) {
        Source source(peer, window_->Id());
        xcb_set_selection_owner(peer.c(), source.window(), peer.Atom("XdndSelection"), XCB_CURRENT_TIME);
        source.Enter({"UTF8_STRING"});
        source.Position(120, 120);
        source.Send("XdndDrop", 0, XCB_CURRENT_TIME, 0, 0);
        // Closing the connection makes the server destroy the source's window and drop its hold on
        // the selection, while the library may still have the messages to handle.
        peer.Disconnect();
    });
    // The selection has no owner now: the data never comes, and status and finished go nowhere.
    Pump([] { return !w::NextTransferDeadline(); }, w::kTransferDeadline + 2s);
    // Brings in the errors of replies sent to the vanished window, and the short pump after it
    // lets the library handle them before standard error is checked.
    w::Sync();
    Pump({}, 200ms);
    EXPECT_FALSE(w::NextTransferDeadline());
    EXPECT_TRUE(client_.drops.empty());
    EXPECT_TRUE(errors.lines().empty()) << errors.lines().front();
}

}  // namespace
