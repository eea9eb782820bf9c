// Hiding the pointer: the cursor that the server shows over the program's top-level windows is
// empty while it is hidden (also over one mapped meanwhile), and back once it is shown again.

#include <gtest/gtest.h>
#include <sys/uio.h>
#include <xcb/xcbext.h>

#include "InputTestSupport.h"
#include "Observer.h"
#include "windowing/Pointer.h"
#include "windowing/XcbWindow.h"

namespace {

using namespace input_tests;
namespace w = platform::windowing;

class PointerTest : public ::testing::Test {
protected:
    void SetUp() override { OpenLibraryDisplay(server_); }

    std::unique_ptr<w::TNativeWindow> MappedWindow(const platform::TBounds& place) {
        auto window = std::make_unique<w::TXcbWindow>(client_, w::TNativeWindow::TOptions{0, place, {255, 255, 255}, true});
        window->Map();
        const bool mapped = Pump([&] { return window->IsMapped(); }, 3s);
        EXPECT_TRUE(mapped);
        return window;
    }

    // The cursor shown with the pointer at that root point.
    bool EmptyAt(e2e::Observer& observer, int x, int y) {
        Pump({}, 50ms);
        observer.moveTo(x, y);
        return observer.cursorEmpty();
    }

    e2e::XServer server_;
    w::TWindowClient client_;
};

TEST_F(PointerTest, HiddenOverEveryTopLevelWindowAndBackAfterwards) {
    auto first = MappedWindow({0, 0, 200, 200});
    e2e::Observer observer(server_);
    ASSERT_FALSE(EmptyAt(observer, 100, 100));

    w::SetPointerHidden(true);
    EXPECT_TRUE(w::PointerHidden());
    EXPECT_TRUE(EmptyAt(observer, 100, 100));
    // Outside the program's windows the server's own cursor stays.
    EXPECT_FALSE(EmptyAt(observer, 600, 600));

    auto second = MappedWindow({300, 0, 200, 200});
    EXPECT_TRUE(EmptyAt(observer, 400, 100));

    w::SetPointerHidden(false);
    EXPECT_FALSE(w::PointerHidden());
    EXPECT_FALSE(EmptyAt(observer, 100, 100));
    EXPECT_FALSE(EmptyAt(observer, 400, 100));
}

TEST_F(PointerTest, ShownAgainAfterItsWindowWasDestroyed) {
    auto window = MappedWindow({0, 0, 200, 200});
    e2e::Observer observer(server_);
    w::SetPointerHidden(true);
    EXPECT_TRUE(EmptyAt(observer, 100, 100));
    window.reset();
    w::SetPointerHidden(false);
    auto other = MappedWindow({0, 0, 200, 200});
    EXPECT_FALSE(EmptyAt(observer, 100, 100));
    w::Sync();
}

// A compositor's view of the window: the DAMAGE extension's reports of changed contents, asked
// for by hand, since no XCB binding of it is installed.
class DamageWatch {
public:
    DamageWatch(Peer& peer, xcb_window_t window) : peer_(peer) {
        const auto* data = xcb_get_extension_data(peer.c(), &extension_);
        if (data == nullptr || !data->present) throw std::runtime_error("no DAMAGE");
        firstEvent_ = data->first_event;
        const std::uint32_t version[] = {0, 1, 1};  // the head, then the client's version 1.1
        Send(0, version, sizeof version, false);
        const std::uint32_t create[] = {0, xcb_generate_id(peer.c()), window, 0 /* every rectangle */};
        Send(1, create, sizeof create, true);
        peer.Sync();
        window_ = window;
        // A new watch reports the whole window once.
        while (Reported(100ms)) {
        }
    }
    // Whether a report about the window came within the timeout.
    bool Reported(std::chrono::milliseconds timeout) {
        return peer_.Wait([&](const xcb_generic_event_t& e) {
            if ((e.response_type & 0x7f) != firstEvent_) return false;
            std::uint32_t drawable = 0;
            std::memcpy(&drawable, reinterpret_cast<const char*>(&e) + 4, sizeof drawable);
            return drawable == window_;
        }, timeout) != nullptr;
    }

private:
    void Send(std::uint8_t minor, const void* body, std::size_t size, bool isVoid) {
        xcb_protocol_request_t request{1, &extension_, minor, isVoid ? std::uint8_t{1} : std::uint8_t{0}};
        iovec parts[3] = {{}, {}, {const_cast<void*>(body), size}};
        const unsigned sequence = xcb_send_request(peer_.c(), isVoid ? 0 : XCB_REQUEST_CHECKED, parts + 2, &request);
        if (!isVoid) std::free(xcb_wait_for_reply(peer_.c(), sequence, nullptr));
    }

    Peer& peer_;
    xcb_extension_t extension_{"DAMAGE", 0};
    std::uint8_t firstEvent_ = 0;
    xcb_window_t window_ = 0;
};

struct CompositorCase {
    const char* name;
    bool compositorRuns;
    bool deeperFrame;  // reparented into a 32-bit frame, which the server composes by itself
    bool reported;
};

void PrintTo(const CompositorCase& c, std::ostream* out) { *out << c.name; }

class PointerShownAgain : public PointerTest, public ::testing::WithParamInterface<CompositorCase> {};

// A 32-bit frame window of the peer's, as some managers draw their decorations in.
xcb_window_t DeepFrame(Peer& peer) {
    xcb_visualid_t visual = 0;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(peer.c())).data;
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem && visual == 0; xcb_depth_next(&d))
        if (d.data->depth == 32 && xcb_depth_visuals_length(d.data) > 0) visual = xcb_depth_visuals(d.data)[0].visual_id;
    if (visual == 0) return XCB_WINDOW_NONE;
    const xcb_colormap_t colormap = xcb_generate_id(peer.c());
    xcb_create_colormap(peer.c(), XCB_COLORMAP_ALLOC_NONE, colormap, peer.root(), visual);
    const xcb_window_t frame = xcb_generate_id(peer.c());
    const std::uint32_t values[] = {0, 0, colormap};
    xcb_create_window(peer.c(), 32, frame, peer.root(), 0, 0, 300, 300, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_COLORMAP, values);
    xcb_map_window(peer.c(), frame);
    return frame;
}

// Where a compositor runs, or the server composes the window into a frame of another depth, the
// windows' contents are reported changed once the pointer is back; elsewhere nothing is.
TEST_P(PointerShownAgain, ReportsTheContentsWhereTheyAreComposed) {
    auto window = MappedWindow({0, 0, 200, 200});
    Pump({}, 100ms);
    Peer peer(server_);
    if (GetParam().compositorRuns) {
        xcb_set_selection_owner(peer.c(), peer.CreateWindow(0), peer.Atom("_NET_WM_CM_S0"), XCB_CURRENT_TIME);
        peer.Sync();
    }
    if (GetParam().deeperFrame) {
        const xcb_window_t frame = DeepFrame(peer);
        ASSERT_NE(frame, XCB_WINDOW_NONE) << "the server has no 32-bit visual";
        xcb_reparent_window(peer.c(), window->Id(), frame, 10, 20);
        peer.Sync();
        ASSERT_TRUE(Pump([&] { return window->FrameWindow() == frame; }, 2s));
    }
    w::SetPointerHidden(true);
    Pump({}, 100ms);
    DamageWatch damage(peer, window->Id());
    EXPECT_FALSE(damage.Reported(200ms));
    w::SetPointerHidden(false);
    EXPECT_EQ(damage.Reported(1s), GetParam().reported);
}

INSTANTIATE_TEST_SUITE_P(Compositors, PointerShownAgain,
                         ::testing::Values(CompositorCase{"Running", true, false, true},
                                           CompositorCase{"None", false, false, false},
                                           CompositorCase{"DeeperFrame", false, true, true}),
                         [](const ::testing::TestParamInfo<CompositorCase>& p) { return std::string(p.param.name); });

}  // namespace
