// Under a compositing window manager the screen shows what the program drew last: metacity's
// compositor, on a server that draws the pointer itself, was seen to keep showing the yellow
// ellipse after the paint had drawn it white.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "DemoSession.h"
#include "Process.h"
#include "TempDir.h"

// Raw Xlib last: its macros (None, Bool, Status, ...) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// metacity with its compositor and a home of its own, its settings in memory. No session bus and
// no accessibility bus: it needs neither, and they would outlive it.
class CompositingManager {
public:
    explicit CompositingManager(const XServer& server) : home_(makeTempDir("e2e-metacity-")) {
        Process::Options run;
        run.argv = {"metacity", "--compositor=xrender", "--sm-disable"};
        run.setEnvironment = {{"DISPLAY", server.display()},
                              {"HOME", home_},
                              {"XDG_CONFIG_HOME", home_ + "/config"},
                              {"XDG_CACHE_HOME", home_ + "/cache"},
                              {"XDG_RUNTIME_DIR", home_},
                              {"GSETTINGS_BACKEND", "memory"},
                              {"NO_AT_BRIDGE", "1"},
                              {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"}};
        run.stopGrace = 2s;
        run.parentDeathSignal = SIGTERM;
        process_ = std::make_unique<Process>(std::move(run));
    }
    ~CompositingManager() {
        process_.reset();
        std::filesystem::remove_all(home_);
    }
    std::string log() const { return process_->stderrText(); }

private:
    std::string home_;
    std::unique_ptr<Process> process_;
};

// A compositor owns the _NET_WM_CM_S<screen> selection while it runs.
bool waitForCompositor(Display* display, std::chrono::milliseconds timeout) {
    const Atom selection = XInternAtom(display, "_NET_WM_CM_S0", False);
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        if (XGetSelectionOwner(display, selection) != None) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// The window's own contents, which a compositor keeps off the screen until it copies them there.
Rgb ownPixel(Display* display, Window window, Point p) {
    XImage* image = XGetImage(display, window, p.x, p.y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) throw std::runtime_error("cannot read the window's own pixels");
    const unsigned long value = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return Rgb{static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
               static_cast<std::uint8_t>(value)};
}

TEST(Compositor, ScreenShowsTheWhiteEllipseOnceThePaintIsOver) {
    XServer server;
    CompositingManager manager(server);
    Observer observer(server);
    Display* display = observer.display();
    ASSERT_TRUE(waitForCompositor(display, 10s)) << "metacity's compositor did not start:\n" << manager.log();

    Program program(server, SIMPLEDEMO_PATH);
    const Window window = observer.findWindow(kTitle, 10s);
    // The pointer over the window, where the server draws it.
    const Rect client = observer.clientRect(window);
    observer.moveTo(client.x + 600, client.y + 400);

    const auto deadline = Clock::now() + 10s;
    while (ownPixel(display, window, kEllipseOnly) != kWhite) {
        ASSERT_LT(Clock::now(), deadline) << "the paint never drew the white ellipse";
        std::this_thread::sleep_for(5ms);
    }
    // The compositor has a frame or two to catch up; the machine is shared, so it gets a second.
    EXPECT_TRUE(observer.waitForPixel(window, kEllipseOnly, kWhite, 1000ms))
        << "the screen shows " << observer.pixel(window, kEllipseOnly.x, kEllipseOnly.y)
        << " at the ellipse while the window holds white";
}

}  // namespace
}  // namespace e2e
