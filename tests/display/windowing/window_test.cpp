// What a window of the class library hands its client, and what it refuses to believe: events of
// other clients (send_event set) give a top-level window's position only, never its size, and
// never input; exposures are gathered into one paint region, cut to the window.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>

#include <unistd.h>
#include <vector>

#include "Observer.h"
#include "XServer.h"
#include "windowing/Display.h"
#include "windowing/EventTable.h"
#include "windowing/Window.h"
#include "windowing/XcbWindow.h"

// Raw Xlib last, for the peer's forged events: its macros clash with the headers above.
#include <X11/Xlib.h>

namespace {

using namespace platform;
using namespace platform::windowing;
using namespace std::chrono_literals;

class TRecorder : public TWindowClient {
public:
    void Configured(const TBounds& place) override { places.push_back(place); }
    void Mapped() override { mapped = true; }
    void Key(const TKeyInput& key) override { keys.push_back(key); }
    void Pointer(const TPointerInput& input) override { pointer.push_back(input); }
    void Exposed() override { ++exposures; }
    void DestroyedByOthers() override { destroyed = true; }

    std::vector<TBounds> places;
    std::vector<TKeyInput> keys;
    std::vector<TPointerInput> pointer;
    bool mapped = false;
    bool destroyed = false;
    int exposures = 0;
};

// Handles the program's events until done() holds; false after the limit.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        Flush();
        while (TEvent event = NextEvent()) HandleEvent(*event);
        Flush();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Gives the server time to deliver what a peer sent, then handles it.
void Settle() {
    Sync();
    std::this_thread::sleep_for(50ms);
    PumpUntil([] { return !EventsPending(); });
}

class WindowRules : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("DISPLAY", server_.display().c_str(), 1);
        OpenDisplay();
        window_.emplace(recorder_, TNativeWindow::TOptions{0, {10, 20, 200, 100}, {160, 160, 164}, true});
        window_->SetTitle("window rules", "window rules");
        window_->Map();
        ASSERT_TRUE(PumpUntil([&] { return recorder_.mapped; }));
        Settle();  // the first exposure

        peer_ = XOpenDisplay(server_.display().c_str());
        ASSERT_NE(peer_, nullptr);
    }
    void TearDown() override {
        if (peer_ != nullptr) XCloseDisplay(peer_);
    }

    void Forge(XEvent event, long mask) {
        XSendEvent(peer_, static_cast<::Window>(window_->Id()), False, mask, &event);
        XSync(peer_, False);
        Settle();
    }

    e2e::XServer server_;
    TRecorder recorder_;
    std::optional<TXcbWindow> window_;
    Display* peer_ = nullptr;
};

TEST_F(WindowRules, ASyntheticConfigureGivesThePositionButNeverTheSize) {
    const TBounds before = window_->Place();
    ASSERT_EQ(before.width, 200);
    ASSERT_EQ(before.height, 100);
    XEvent forged{};
    forged.xconfigure.type = ConfigureNotify;
    forged.xconfigure.event = forged.xconfigure.window = static_cast<::Window>(window_->Id());
    forged.xconfigure.x = 300;
    forged.xconfigure.y = 250;
    forged.xconfigure.width = 100;
    forged.xconfigure.height = 80;
    Forge(forged, StructureNotifyMask);
    const TBounds after = window_->Place();
    EXPECT_EQ(after.left, 300);
    EXPECT_EQ(after.top, 250);
    EXPECT_EQ(after.width, 200) << "a forged width was believed";
    EXPECT_EQ(after.height, 100) << "a forged height was believed";

    forged.xconfigure.width = 0;
    forged.xconfigure.height = 0;
    Forge(forged, StructureNotifyMask);
    EXPECT_EQ(window_->Place().width, 200);
    EXPECT_EQ(window_->Place().height, 100);
}

TEST_F(WindowRules, ARealResizeIsTakenAndCutsWhatWaitsToBePainted) {
    window_->TakePaintRegion();
    window_->Invalidate({150, 50, 50, 50});
    window_->MoveResize({10, 20, 120, 60});
    ASSERT_TRUE(PumpUntil([&] { return window_->Place().width == 120; }));
    EXPECT_EQ(window_->Place().height, 60);
    for (const TBounds& r : window_->TakePaintRegion()) {
        EXPECT_LE(r.left + r.width, 120);
        EXPECT_LE(r.top + r.height, 60);
    }
}

// Without a manager the server's own notice answers a request for a place; one that changes
// nothing needs no answer.
TEST_F(WindowRules, AServerNoticeOfTheAskedSizeAnswersAPlaceRequest) {
    window_->MoveResize(window_->Place());
    EXPECT_TRUE(window_->PlaceAnswered()) << "an unchanged place waits for a notice that never comes";
    window_->MoveResize({30, 40, 150, 90});
    EXPECT_FALSE(window_->PlaceAnswered());
    ASSERT_TRUE(PumpUntil([&] { return window_->PlaceAnswered(); }));
    EXPECT_EQ(window_->Place().width, 150);
}

// A place asked back to where the window is, after another was asked and before its notice
// came, is a change for the server: it is answered by the notice of that place, and not taken as
// answered at once (a window made at its place goes to 1x1 and back before its mapping).
TEST_F(WindowRules, APlaceAskedBackBeforeTheNoticeOfAnotherWaitsForItsOwnNotice) {
    const TBounds made = window_->Place();
    window_->MoveResize({made.left, made.top, 1, 1});
    window_->MoveResize(made);
    EXPECT_FALSE(window_->PlaceAnswered()) << "the place asked back was taken for the place the window is at";
    ASSERT_TRUE(PumpUntil([&] { return window_->PlaceAnswered(); }));
    EXPECT_EQ(window_->Place(), made);
    window_->MoveResize(made);
    EXPECT_TRUE(window_->PlaceAnswered()) << "once there, the same place again waits for a notice that never comes";
}

// Under a manager (here a peer holding the root's redirection), only a notice of the asked size
// that was made after the request answers it: not one that was already on its way, of any size,
// and not the manager's own notice of another size.
TEST_F(WindowRules, AManagersNoticeAnswersAPlaceRequestOnlyWithTheAskedSizeAndAfterIt) {
    const ::Window id = static_cast<::Window>(window_->Id());
    XSelectInput(peer_, DefaultRootWindow(peer_), SubstructureRedirectMask);
    XSync(peer_, False);
    const auto notice = [&](int width, int height) {
        XEvent e{};
        e.xconfigure.type = ConfigureNotify;
        e.xconfigure.event = e.xconfigure.window = id;
        e.xconfigure.x = 40;
        e.xconfigure.y = 50;
        e.xconfigure.width = width;
        e.xconfigure.height = height;
        XSendEvent(peer_, id, False, StructureNotifyMask, &e);
        XSync(peer_, False);
    };
    notice(150, 90);  // before the request, of the size it will ask for
    window_->MoveResize({40, 50, 150, 90});
    Sync();
    bool redirected = false;
    while (XPending(peer_) > 0) {
        XEvent e;
        XNextEvent(peer_, &e);
        redirected = redirected || (e.type == ConfigureRequest && e.xconfigurerequest.window == id);
    }
    ASSERT_TRUE(redirected) << "the request did not reach the peer as a manager";
    Settle();
    EXPECT_FALSE(window_->PlaceAnswered()) << "a notice made before the request was taken for its answer";
    notice(300, 200);
    Settle();
    EXPECT_FALSE(window_->PlaceAnswered()) << "the manager's notice of another size was taken for the answer";
    notice(150, 90);
    Settle();
    EXPECT_TRUE(window_->PlaceAnswered());
    EXPECT_EQ(window_->Place().width, 200) << "a synthetic notice's size is never the window's";
}

// A forged DestroyNotify says nothing; the server's, when another client destroys the window, does.
TEST_F(WindowRules, OnlyTheServersDestroyNotifyIsReported) {
    XEvent forged{};
    forged.xdestroywindow.type = DestroyNotify;
    forged.xdestroywindow.event = forged.xdestroywindow.window = static_cast<::Window>(window_->Id());
    Forge(forged, StructureNotifyMask);
    EXPECT_FALSE(recorder_.destroyed) << "a forged DestroyNotify was believed";
    XDestroyWindow(peer_, static_cast<::Window>(window_->Id()));
    XSync(peer_, False);
    EXPECT_TRUE(PumpUntil([&] { return recorder_.destroyed; }));
    EXPECT_FALSE(window_->IsMapped());
}

TEST_F(WindowRules, ForgedKeysAndButtonsAreDropped) {
    for (int type : {KeyPress, KeyRelease, ButtonPress, ButtonRelease, MotionNotify}) {
        XEvent forged{};
        forged.xkey.type = type;
        forged.xkey.window = static_cast<::Window>(window_->Id());
        forged.xkey.root = DefaultRootWindow(peer_);
        forged.xkey.keycode = type == KeyPress || type == KeyRelease ? 0 : 1;  // keycode 0 names no key
        forged.xkey.x = 5;
        forged.xkey.y = 5;
        forged.xkey.same_screen = True;
        Forge(forged, KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask);
    }
    EXPECT_TRUE(recorder_.keys.empty());
    EXPECT_TRUE(recorder_.pointer.empty());
}

TEST_F(WindowRules, ExposuresAreGatheredIntoOneRegionCutToTheWindow) {
    window_->TakePaintRegion();
    const int before = recorder_.exposures;
    e2e::Observer observer(server_);
    observer.sendExpose(window_->Id(), {0, 0, 50, 40});
    observer.sendExpose(window_->Id(), {10, 10, 20, 20});  // inside the first
    observer.sendExpose(window_->Id(), {180, 90, 100, 100});  // reaches beyond the window
    Settle();
    EXPECT_EQ(recorder_.exposures - before, 3);
    std::vector<TBounds> region = window_->TakePaintRegion();
    ASSERT_EQ(region.size(), 2u);
    EXPECT_EQ(region[0], (TBounds{0, 0, 50, 40}));
    EXPECT_EQ(region[1], (TBounds{180, 90, 20, 10}));
    EXPECT_TRUE(window_->TakePaintRegion().empty()) << "taken once";
}

TEST_F(WindowRules, TheWindowIsNamedAndAnswersPings) {
    e2e::Observer observer(server_);
    EXPECT_EQ(observer.stringProperty(window_->Id(), "_NET_WM_NAME"), std::optional<std::string>("window rules"));
    EXPECT_EQ(observer.cardinals(window_->Id(), "_NET_WM_PID"),
              std::vector<std::uint32_t>{static_cast<std::uint32_t>(getpid())});
    const std::vector<std::string> protocols = observer.atoms(window_->Id(), "WM_PROTOCOLS");
    EXPECT_EQ(protocols, (std::vector<std::string>{"WM_DELETE_WINDOW", "_NET_WM_PING"}));

    // A manager's ping comes back to the root with the same timestamp.
    XSelectInput(peer_, DefaultRootWindow(peer_), SubstructureNotifyMask);
    XEvent ping{};
    ping.xclient.type = ClientMessage;
    ping.xclient.window = static_cast<::Window>(window_->Id());
    ping.xclient.message_type = XInternAtom(peer_, "WM_PROTOCOLS", False);
    ping.xclient.format = 32;
    ping.xclient.data.l[0] = static_cast<long>(XInternAtom(peer_, "_NET_WM_PING", False));
    ping.xclient.data.l[1] = 4242;
    ping.xclient.data.l[2] = static_cast<long>(window_->Id());
    Forge(ping, NoEventMask);
    XSync(peer_, False);
    bool ponged = false;
    for (int i = 0; i < 100 && !ponged; ++i) {
        while (XPending(peer_) > 0) {
            XEvent event;
            XNextEvent(peer_, &event);
            if (event.type == ClientMessage && event.xclient.window == DefaultRootWindow(peer_) &&
                event.xclient.data.l[1] == 4242)
                ponged = true;
        }
        std::this_thread::sleep_for(10ms);
        XSync(peer_, False);
    }
    EXPECT_TRUE(ponged) << "no pong on the root";
}

}  // namespace
