// FLTK's handling of a top-level window's own events (mapped, moved or sized, reparented, its
// _NET_WM_STATE changed) without a wait for the server. The proof is a server that does not
// answer: the events are read first, the Xvfb is then stopped (SIGSTOP), and the loop must handle
// them all the same. A watchdog resumes the server after a few seconds, so that a handling that
// does wait ends the test with a failure instead of hanging it.

#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "LibraryDisplay.h"
#include "x11/FrameExtents.h"

// Xlib last: its macros would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A top-level window that counts its draws and the times it was shown.
class TCountingWindow : public Fl_Window {
public:
    TCountingWindow() : Fl_Window(40, 30, 200, 150) { end(); }
    void draw() override { ++draws; }
    int handle(int event) override {
        if (event == FL_SHOW) ++shows;
        return Fl_Window::handle(event);
    }
    int draws = 0;
    int shows = 0;
};

struct TPlace {
    int x, y, w, h;
    friend bool operator==(const TPlace&, const TPlace&) = default;
};

std::ostream& operator<<(std::ostream& out, const TPlace& p) {
    return out << p.x << "," << p.y << " " << p.w << "x" << p.h;
}

TPlace PlaceOf(const Fl_Window& window) { return {window.x(), window.y(), window.w(), window.h()}; }

// A ConfigureNotify of the window itself, saying it is at that place.
XEvent ConfigureEvent(Window window, const TPlace& place) {
    XEvent event{};
    event.xconfigure.type = ConfigureNotify;
    event.xconfigure.event = event.xconfigure.window = window;
    event.xconfigure.x = place.x;
    event.xconfigure.y = place.y;
    event.xconfigure.width = place.w;
    event.xconfigure.height = place.h;
    return event;
}

class TopLevelEvents : public ::testing::Test {
protected:
    void SetUp() override {
        display_tests::OpenLibraryDisplay(server_);
        // As the start-up does: FLTK's own question whether a window manager runs is then
        // answered without the server.
        platform::x11::RequestFrameExtents();
        other_ = XOpenDisplay(server_.display().c_str());
        ASSERT_NE(other_, nullptr);
    }

    void TearDown() override {
        Resume();
        if (other_ != nullptr) XCloseDisplay(other_);
    }

    // Runs the loop until done() holds or the time is up; whether it held.
    static bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 3000ms) {
        const auto deadline = Clock::now() + limit;
        while (!done()) {
            if (Clock::now() > deadline) return false;
            Fl::wait(0.02);
        }
        return true;
    }

    // Runs the loop for a while, whatever happens.
    static void RunFor(std::chrono::milliseconds time) { RunUntil([] { return false; }, time); }

    void Show(TCountingWindow& window) {
        window.show();
        ASSERT_TRUE(RunUntil([&] { return window.draws > 0; })) << "the window was never drawn";
    }

    // Reads what the server has sent so far into the library's queue, then stops the server: from
    // now on a question to it waits until Resume.
    void Stop() {
        XSync(other_, False);
        XSync(fl_display, False);
        ASSERT_EQ(kill(server_.pid(), SIGSTOP), 0);
        resumedByWatchdog_ = false;
        stopped_ = true;
        watchdog_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            if (!cancelled_.wait_for(lock, 5s, [this] { return !stopped_; })) {
                resumedByWatchdog_ = true;
                kill(server_.pid(), SIGCONT);
            }
        });
    }

    void Resume() {
        {
            std::lock_guard lock(mutex_);
            if (!stopped_ && !watchdog_.joinable()) return;
            stopped_ = false;
        }
        cancelled_.notify_all();
        if (watchdog_.joinable()) watchdog_.join();
        kill(server_.pid(), SIGCONT);
    }

    // Whether the loop had to wait for the stopped server until the watchdog resumed it.
    bool WaitedForTheServer() const { return resumedByWatchdog_; }

    // The window's place as the server has it, asked on the second connection.
    TPlace ServerPlaceOf(Window window) const {
        Window root = None, child = None;
        int x = 0, y = 0;
        unsigned w = 0, h = 0, border = 0, depth = 0;
        XGetGeometry(other_, window, &root, &x, &y, &w, &h, &border, &depth);
        XTranslateCoordinates(other_, window, root, 0, 0, &x, &y, &child);
        return {x, y, static_cast<int>(w), static_cast<int>(h)};
    }

    e2e::XServer server_;
    Display* other_ = nullptr;

private:
    std::mutex mutex_;
    std::condition_variable cancelled_;
    bool stopped_ = false;
    std::thread watchdog_;
    std::atomic<bool> resumedByWatchdog_ = false;
};

TEST_F(TopLevelEvents, MappingIsHandledWithoutTheServer) {
    TCountingWindow window;
    window.show();
    Stop();
    ASSERT_TRUE(RunUntil([&] { return window.shows > 0 && window.draws > 0; }))
        << "shown " << window.shows << " times, drawn " << window.draws << " times";
    EXPECT_FALSE(WaitedForTheServer());
    EXPECT_EQ(PlaceOf(window), (TPlace{40, 30, 200, 150}));
    Resume();
    EXPECT_EQ(ServerPlaceOf(fl_xid(&window)), PlaceOf(window));
}

TEST_F(TopLevelEvents, MovesAndSizesOnTheRootAreTakenFromTheEvents) {
    TCountingWindow window;
    Show(window);
    XMoveResizeWindow(other_, fl_xid(&window), 300, 200, 320, 240);
    Stop();
    EXPECT_TRUE(RunUntil([&] { return PlaceOf(window) == TPlace{300, 200, 320, 240}; })) << PlaceOf(window);
    EXPECT_FALSE(WaitedForTheServer());
}

// As a window manager does it: the window goes into a frame of the manager's, which the manager
// moves; it tells the window where it now is with a ConfigureNotify of its own.
TEST_F(TopLevelEvents, AWindowInAFrameIsPlacedByTheServersAnswerAndTheManagersEvent) {
    TCountingWindow window;
    Show(window);
    const Window xid = fl_xid(&window);
    const Window root = DefaultRootWindow(other_);
    const Window frame = XCreateSimpleWindow(other_, root, 100, 50, 260, 220, 0, 0, 0);
    XMapWindow(other_, frame);
    XReparentWindow(other_, xid, frame, 7, 20);
    XSync(other_, False);
    // Where the frame is, the reparenting does not say: the server is asked in the background.
    EXPECT_TRUE(RunUntil([&] { return PlaceOf(window) == TPlace{107, 70, 200, 150}; })) << PlaceOf(window);

    // A size change inside the frame is taken from the event at once.
    XResizeWindow(other_, xid, 220, 160);
    Stop();
    EXPECT_TRUE(RunUntil([&] { return window.w() == 220 && window.h() == 160; })) << PlaceOf(window);
    EXPECT_FALSE(WaitedForTheServer());
    Resume();

    XMoveWindow(other_, frame, 200, 100);
    XEvent moved = ConfigureEvent(xid, {207, 120, 220, 160});
    XSendEvent(other_, xid, False, StructureNotifyMask, &moved);
    Stop();
    EXPECT_TRUE(RunUntil([&] { return PlaceOf(window) == TPlace{207, 120, 220, 160}; })) << PlaceOf(window);
    EXPECT_FALSE(WaitedForTheServer());
    Resume();
    EXPECT_EQ(ServerPlaceOf(xid), PlaceOf(window));
}

// FLTK reads _NET_WM_STATE on each change, to know whether the manager made the window full
// screen. The value is read in the background: the loop goes on while the server is silent, and
// FLTK learns the state once the value has come.
TEST_F(TopLevelEvents, StateChangesReachFltkOnceTheValueHasCome) {
    TCountingWindow window;
    Show(window);
    const Window xid = fl_xid(&window);
    const Atom state = XInternAtom(other_, "_NET_WM_STATE", False);
    const Atom fullScreen = XInternAtom(other_, "_NET_WM_STATE_FULLSCREEN", False);
    XChangeProperty(other_, xid, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&fullScreen),
                    1);
    Stop();
    RunFor(300ms);
    EXPECT_FALSE(WaitedForTheServer());
    EXPECT_FALSE(window.fullscreen_active());
    Resume();
    EXPECT_TRUE(RunUntil([&] { return window.fullscreen_active() != 0; }));

    // Changes are handled in the order they came: the last one stands.
    XDeleteProperty(other_, xid, state);
    XChangeProperty(other_, xid, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&fullScreen),
                    1);
    XDeleteProperty(other_, xid, state);
    XSync(other_, False);
    RunFor(300ms);
    EXPECT_FALSE(window.fullscreen_active());
}

// The server exposes a window that it resized (FLTK's windows forget their contents then), but
// the exposure may come in a later read than the ConfigureNotify: the window is drawn once, when
// it has come. Both events are made here, one after the other, as the server would send them.
TEST_F(TopLevelEvents, AResizedWindowIsDrawnOnceItsExposureHasCome) {
    TCountingWindow window;
    Show(window);
    RunFor(100ms);
    const int drawn = window.draws;
    const Window xid = fl_xid(&window);

    XEvent configure = ConfigureEvent(xid, {40, 30, 180, 120});
    configure.xconfigure.display = fl_display;
    XPutBackEvent(fl_display, &configure);
    ASSERT_TRUE(RunUntil([&] { return window.w() == 180 && window.h() == 120; })) << PlaceOf(window);
    RunFor(200ms);
    EXPECT_EQ(window.draws, drawn) << "drawn before the exposure came";

    XEvent expose{};
    expose.xexpose.type = Expose;
    expose.xexpose.display = fl_display;
    expose.xexpose.window = xid;
    expose.xexpose.width = 180;
    expose.xexpose.height = 120;
    XPutBackEvent(fl_display, &expose);
    EXPECT_TRUE(RunUntil([&] { return window.draws > drawn; }));
    RunFor(200ms);
    EXPECT_EQ(window.draws, drawn + 1);
}

}  // namespace
