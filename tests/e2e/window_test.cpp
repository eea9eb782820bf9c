// The main window as a user and a window manager see it: where its frame goes, what it says
// about itself, how the program lives and ends with it, and the error boxes of the class library.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DemoSession.h"
#include "Process.h"
#include "Recorder.h"
#include "TempDir.h"

// Raw Xlib last: its macros (None, Bool, Status, ...) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "XErrorTrap.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (condition()) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
}

bool firstPaintDone(DemoSession& session) {
    return session.observer().pixel(session.window(), kEllipseOnly) == kWhite && session.buttonDrawn();
}

// The window that is a child of the root and holds this one: the window manager's frame, or the
// window itself when nothing reparented it. Its geometry is what the user sees as the outer frame.
::Window outermost(Observer& observer, Window window) {
    Display* display = observer.display();
    XErrorTrap trap(display);
    ::Window current = window;
    for (;;) {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        const Status ok = XQueryTree(display, current, &root, &parent, &children, &count);
        if (children) XFree(children);
        if (!ok || trap.sync() != Success) throw std::runtime_error("the window went away");
        if (parent == root) return current;
        current = parent;
    }
}

Rect outermostRect(Observer& observer, Window window) {
    Display* display = observer.display();
    const ::Window outer = outermost(observer, window);
    XErrorTrap trap(display);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, outer, &attributes) || trap.sync() != Success)
        throw std::runtime_error("the window went away");
    return Rect{attributes.x, attributes.y, attributes.width + 2 * attributes.border_width,
                attributes.height + 2 * attributes.border_width};
}

// What the server did to the root's children, as their structure events tell it: a record that
// misses nothing, however briefly a geometry lasted.
class TopLevelHistory {
public:
    explicit TopLevelHistory(Observer& observer) : display_(observer.display()), root_(observer.root()) {
        XSelectInput(display_, root_, SubstructureNotifyMask);
        XSync(display_, False);
    }
    ~TopLevelHistory() {
        XSelectInput(display_, root_, NoEventMask);
        XSync(display_, True);
    }
    TopLevelHistory(const TopLevelHistory&) = delete;
    TopLevelHistory& operator=(const TopLevelHistory&) = delete;

    // The geometries the window had while it was mapped, in order: the one it was mapped with,
    // then one for each change while mapped.
    std::vector<Rect> shownGeometries(::Window window) {
        read();
        std::vector<Rect> shown;
        Rect current;
        bool mapped = false;
        for (const Step& step : steps_) {
            if (step.window != window) continue;
            switch (step.kind) {
                case Kind::Placed:
                    current = step.rect;
                    if (mapped) shown.push_back(current);
                    break;
                case Kind::Mapped:
                    mapped = true;
                    shown.push_back(current);
                    break;
                case Kind::Unmapped:
                    mapped = false;
                    break;
            }
        }
        return shown;
    }

    // Every window the server mapped on the root so far.
    std::vector<::Window> mappedWindows() {
        read();
        std::vector<::Window> mapped;
        for (const Step& step : steps_)
            if (step.kind == Kind::Mapped) mapped.push_back(step.window);
        return mapped;
    }

private:
    enum class Kind { Placed, Mapped, Unmapped };
    struct Step {
        ::Window window;
        Kind kind;
        Rect rect;
    };

    void read() {
        XSync(display_, False);
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == CreateNotify) {
                const auto& e = event.xcreatewindow;
                steps_.push_back({e.window, Kind::Placed, {e.x, e.y, e.width + 2 * e.border_width, e.height + 2 * e.border_width}});
            } else if (event.type == ConfigureNotify && event.xconfigure.event == root_) {
                const auto& e = event.xconfigure;
                steps_.push_back({e.window, Kind::Placed, {e.x, e.y, e.width + 2 * e.border_width, e.height + 2 * e.border_width}});
            } else if (event.type == MapNotify && event.xmap.event == root_) {
                steps_.push_back({event.xmap.window, Kind::Mapped, {}});
            } else if (event.type == UnmapNotify && event.xunmap.event == root_) {
                steps_.push_back({event.xunmap.window, Kind::Unmapped, {}});
            }
        }
    }

    Display* display_;
    ::Window root_;
    std::vector<Step> steps_;
};

// An override-redirect window of the observer without a background: when a window above it goes
// away the server leaves the pixels where they were, so the last picture a program drew before it
// ended stays readable.
class Underlay {
public:
    Underlay(Observer& observer, Rect rect) : display_(observer.display()) {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixmap = None;
        window_ = XCreateWindow(display_, observer.root(), rect.x, rect.y, static_cast<unsigned>(rect.width),
                                static_cast<unsigned>(rect.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                CWOverrideRedirect | CWBackPixmap, &attributes);
        XMapWindow(display_, window_);
        XSync(display_, False);
    }
    ~Underlay() {
        XDestroyWindow(display_, window_);
        XSync(display_, False);
    }
    Underlay(const Underlay&) = delete;
    Underlay& operator=(const Underlay&) = delete;

private:
    Display* display_;
    ::Window window_;
};

// ---------------------------------------------------------------------------------------------
// The outer frame covers exactly the primary monitor.

struct FrameCase {
    const char* name;
    XServer::Options screen;
    std::vector<Monitor> monitors;
    bool windowManager;
    Rect primary;
};

std::ostream& operator<<(std::ostream& out, const FrameCase& c) { return out << c.name; }

const std::vector<Monitor> kPrimaryRight{{"A", {0, 0, 800, 600}, false}, {"B", {800, 0, 800, 600}, true}};
const std::vector<Monitor> kPrimaryRightSmaller{{"A", {0, 0, 800, 600}, false}, {"B", {800, 0, 640, 480}, true}};
const std::vector<Monitor> kPrimaryBelow{{"A", {0, 0, 800, 600}, false}, {"B", {0, 600, 720, 480}, true}};

const FrameCase kFrameCases[] = {
    {"OneScreen", {}, {}, false, {0, 0, 1024, 768}},
    {"OneScreenOpenbox", {}, {}, true, {0, 0, 1024, 768}},
    {"PrimaryRight", {.width = 1600, .height = 600}, kPrimaryRight, false, {800, 0, 800, 600}},
    {"PrimaryRightOpenbox", {.width = 1600, .height = 600}, kPrimaryRight, true, {800, 0, 800, 600}},
    {"PrimaryRightSmaller", {.width = 1440, .height = 600}, kPrimaryRightSmaller, false, {800, 0, 640, 480}},
    {"PrimaryRightSmallerOpenbox", {.width = 1440, .height = 600}, kPrimaryRightSmaller, true, {800, 0, 640, 480}},
    {"PrimaryBelowSmaller", {.width = 800, .height = 1080}, kPrimaryBelow, false, {0, 600, 720, 480}},
    {"PrimaryBelowSmallerOpenbox", {.width = 800, .height = 1080}, kPrimaryBelow, true, {0, 600, 720, 480}},
};

class WindowFrame : public ::testing::TestWithParam<FrameCase> {};

// From the moment the window can be seen until its first paint has ended, every look at it finds
// the final geometry: the form's design position and size never show, not even briefly.
TEST_P(WindowFrame, OuterFrameCoversThePrimaryMonitorFromTheStart) {
    const FrameCase& c = GetParam();
    DemoSession session({.server = c.screen, .windowManager = c.windowManager, .monitors = c.monitors});
    Observer& observer = session.observer();
    TopLevelHistory history(observer);
    const Window window = session.start();

    struct Look {
        double ms;
        Rect client;
        Rect outer;
    };
    std::vector<Look> looks;
    const auto found = Clock::now();
    while (!firstPaintDone(session)) {
        looks.push_back({msSince(found), observer.clientRect(window), outermostRect(observer, window)});
        ASSERT_LT(looks.back().ms, 10000) << "the first paint did not end";
    }
    const Rect client = observer.clientRect(window);
    const Rect outer = outermostRect(observer, window);

    if (c.windowManager) {
        EXPECT_EQ(outer, c.primary) << "openbox's frame window";
        EXPECT_EQ(observer.frameRect(window), c.primary) << "client grown by _NET_FRAME_EXTENTS";
        // openbox's title bar is as high as its theme's font makes it: 20 px with Debian's
        // default fonts, 22 where fonts-noto has become the desktop's sans.
        const FrameExtents e = observer.frameExtents(window);
        EXPECT_EQ((std::array{e.left, e.right, e.bottom}), (std::array{1, 1, 5})) << "openbox's borders";
        EXPECT_GE(e.top, 20) << "openbox's title bar";
        EXPECT_EQ(client, (Rect{c.primary.x + e.left, c.primary.y + e.top, c.primary.width - e.left - e.right,
                                c.primary.height - e.top - e.bottom}));
        for (const std::string& state : observer.netWmState(window))
            EXPECT_TRUE(state.find("MAXIMIZED") == std::string::npos && state.find("FULLSCREEN") == std::string::npos)
                << state;
    } else {
        EXPECT_EQ(client, c.primary);
        EXPECT_EQ(outer, c.primary);
    }
    const std::vector<Rect> shown = history.shownGeometries(outermost(observer, window));
    ASSERT_FALSE(shown.empty()) << "no MapNotify for the outer window";
    for (std::size_t i = 0; i < shown.size(); ++i)
        EXPECT_EQ(shown[i], outer) << "geometry " << i + 1 << " of " << shown.size() << " that the mapped window had";
    ASSERT_FALSE(looks.empty());
    for (const Look& look : looks) {
        ASSERT_EQ(look.client, client) << "client area " << look.ms << " ms after the window showed, of "
                                       << looks.size() << " looks";
        ASSERT_EQ(look.outer, outer) << "outer frame " << look.ms << " ms after the window showed";
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, WindowFrame, ::testing::ValuesIn(kFrameCases),
                         [](const ::testing::TestParamInfo<FrameCase>& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------------------------
// Under the window managers of real desktops: each frames and tells its frame its own way.

// CPU time the process has used, in clock ticks (user and system).
long cpuTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14) ticks += std::stol(field);
    return ticks;
}

// A connection of its own that counts what happens to a window while it lives: property changes
// by name, and configure events.
class WindowActivity {
public:
    WindowActivity(const XServer& server, Window window)
        : display_(XOpenDisplay(server.display().c_str())), window_(window) {
        if (!display_) throw std::runtime_error("cannot open display " + server.display());
        XSelectInput(display_, window_, PropertyChangeMask | StructureNotifyMask);
        XSync(display_, False);
    }
    ~WindowActivity() { XCloseDisplay(display_); }
    WindowActivity(const WindowActivity&) = delete;
    WindowActivity& operator=(const WindowActivity&) = delete;

    // Property names changed since the start, with how often, and the number of ConfigureNotify.
    std::map<std::string, int> changes(int& configures) {
        XSync(display_, False);
        std::map<std::string, int> names;
        configures = 0;
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == PropertyNotify) {
                char* name = XGetAtomName(display_, event.xproperty.atom);
                ++names[name ? name : "?"];
                if (name) XFree(name);
            } else if (event.type == ConfigureNotify) {
                ++configures;
            }
        }
        return names;
    }

private:
    Display* display_;
    ::Window window_;
};

// How a restore after a minimise is asked of a manager, or that it has no minimise.
enum class Restore {
    ActiveWindow,  // _NET_ACTIVE_WINDOW, as a taskbar asks
    Map,           // a map of the iconic window, as ICCCM has it, for managers without the extended hints
    Never,         // the manager ignores WM_CHANGE_STATE: the window stays shown
};

struct DesktopCase {
    WindowManager::Kind manager;
    // Where the manager puts a window that asks for its frame to cover the monitor, when that is
    // not where it asked: its policy in words, and the visible frame it gives. Without one, the
    // visible frame is the monitor.
    const char* policy = nullptr;
    std::optional<Rect> frame{};
    bool titleBar = true;  // the frame has a title bar above the client area
    Restore restore = Restore::ActiveWindow;
    // A Wayland compositor whose XWayland the program runs on, and which is the manager then.
    XServer::Compositor compositor = XServer::Compositor::Off;
};

const char* desktopName(const DesktopCase& c) {
    switch (c.compositor) {
        case XServer::Compositor::Sway: return "sway";
        case XServer::Compositor::Cage: return "cage";
        case XServer::Compositor::Off: break;
    }
    return WindowManager::name(c.manager);
}

std::ostream& operator<<(std::ostream& out, const DesktopCase& c) { return out << desktopName(c); }

// A laptop's screen; each policy as a plain Xlib window asking for the same frame gets it.
const XServer::Options kDesktopScreen{.width = 1280, .height = 800};
const DesktopCase kDesktops[] = {
    {WindowManager::Kind::Openbox},
    {WindowManager::Kind::Xfwm4, "maximises a window as large as the screen"},
    {WindowManager::Kind::Fluxbox},
    {WindowManager::Kind::Twm, nullptr, {}, true, Restore::Map},
    {WindowManager::Kind::Icewm,
     "keeps a window off its taskbar: one as tall as the screen gets a frame 784 high (the work area is 774: the "
     "frame's bottom edge may lie on the taskbar)",
     Rect{0, 0, 1280, 784}},
    {WindowManager::Kind::KwinX11, "maximises a window as large as the screen"},
    {WindowManager::Kind::Ratpoison, "every window fills the screen, a 1-pixel border its only frame", {}, false,
     Restore::Map},
    {WindowManager::Kind::Herbstluftwm,
     "tiles: the only window fills its frame, 7 pixels in from each edge (the frame's gap and border), no title bar",
     Rect{7, 7, 1266, 786}, false},
    {WindowManager::Kind::I3, "tiles: the only window fills the screen, under its title bar", {}, true, Restore::Never},
    {WindowManager::Kind::KwinX11NoDecoration, "maximises a window as large as the screen", {}, false},
    {WindowManager::Kind::Awesome},
    {WindowManager::Kind::Wmaker},
    {WindowManager::Kind::Cwm, nullptr, {}, false},
    // Through XWayland, headless. sway draws its title bar and border on the Wayland side, none
    // of them an X window.
    {WindowManager::Kind::Openbox,
     "tiles: the only window fills the output, in from its 2-pixel border and under its 23-pixel title bar",
     Rect{2, 25, 1276, 773}, false, Restore::Never, XServer::Compositor::Sway},
    {WindowManager::Kind::Openbox, "a kiosk: every window fills its output (1280x720)", {}, false, Restore::Never,
     XServer::Compositor::Cage},
};

// The desktop's server: a laptop's screen, or the compositor's output.
DemoOptions desktopSession(const DesktopCase& c) {
    XServer::Options server = kDesktopScreen;
    server.compositor = c.compositor;
    return {.server = server, .windowManager = c.compositor == XServer::Compositor::Off, .manager = c.manager};
}

std::string desktopParamName(const ::testing::TestParamInfo<DesktopCase>& p) { return desktopName(p.param); }

enum ShowPoint { kSquarePoint, kEllipsePoint };

std::string describe(const std::vector<Change>& list) {
    std::ostringstream text;
    for (const Change& c : list)
        text << "\n    " << std::lround(c.previousMs) << ".." << std::lround(c.ms) << " ms: " << c.colour;
    return text.str();
}

// What the observer saw of a showing, for the failure messages.
std::string describe(const Showing& s) {
    std::ostringstream text;
    text << "viewable between " << std::lround(s.viewablePreviousMs) << " and " << std::lround(s.viewableMs) << " ms; "
         << s.samples.size() << " samples (" << s.missed << " missed)";
    std::optional<Point> at;
    for (std::size_t i = 0; i < s.origins.size(); ++i)
        if (!at || s.origins[i] != *at) {
            at = s.origins[i];
            text << "\n  client at " << *at << " from " << std::lround(s.samples[i].ms) << " ms";
        }
    text << "\n  square:" << describe(appearances(s, kSquarePoint)) << "\n  ellipse:" << describe(appearances(s, kEllipsePoint));
    return text.str();
}

// Samples until the ellipse has shown white for `tail`: long enough for a second sequence to
// show itself, if one follows.
std::function<bool(const Showing&)> whiteFor(std::chrono::milliseconds tail) {
    return [tail](const Showing& s) {
        const auto list = changes(s.samples, kEllipsePoint);
        const double since = list.empty() ? s.samples.front().ms : list.back().ms;
        return s.samples.back().colours[kEllipsePoint] == kWhite &&
               s.samples.back().ms - since >= static_cast<double>(tail.count());
    };
}

// One whole paint from the showing on: at the ellipse's point (which the square's fill covers
// too) red, blue, yellow, white and nothing else but the erase's grey, each step 200 ms after the
// one before at least; the square red once. Returns the square's turn to red.
std::optional<Change> expectOneWholeSequence(const Showing& s, const char* when) {
    if (s.viewableMs < 0) {
        ADD_FAILURE() << when << ": the window did not become viewable";
        return std::nullopt;
    }
    // Before the first step, whatever the window shows without a paint (its background, or what
    // lay there when it has none) does not count; from then on every colour but the erase's grey.
    std::vector<Change> steps;
    for (const Change& c : appearances(s, kEllipsePoint)) {
        const bool step = c.colour == kRed || c.colour == kBlue || c.colour == kYellow || c.colour == kWhite;
        if (c.colour != kMedGray && (step || !steps.empty())) steps.push_back(c);
    }
    std::vector<Rgb> colours;
    for (const Change& c : steps) colours.push_back(c.colour);
    EXPECT_EQ(colours, (std::vector<Rgb>{kRed, kBlue, kYellow, kWhite}))
        << when << ": the colours at the ellipse, the erase's grey left out, are not one sequence\n" << describe(s);
    std::vector<Change> squareRed;
    for (const Change& c : appearances(s, kSquarePoint))
        if (c.colour == kRed) squareRed.push_back(c);
    EXPECT_EQ(squareRed.size(), 1u) << when << ": the square turned red more than once or never\n" << describe(s);
    if (colours.size() == 4 && colours.front() == kRed) {
        for (std::size_t i = 1; i < steps.size(); ++i)
            EXPECT_GE(steps[i].ms - steps[i - 1].previousMs, 200)
                << when << ": step " << i + 1 << " of the sequence came too soon\n" << describe(s);
    }
    if (squareRed.empty()) return std::nullopt;
    return squareRed.front();
}

// The frame the user sees: the client grown by _NET_FRAME_EXTENTS where the manager states
// them (some frame windows carry invisible margins), else the window that holds the client.
Rect visibleFrame(Observer& observer, Window window) {
    return observer.frameExtents(window) != FrameExtents{} ? observer.frameRect(window) : outermostRect(observer, window);
}

class Desktop : public ::testing::TestWithParam<DesktopCase> {};

// One start per window manager: the frame the user sees covers the monitor (or is where the
// manager's policy puts it) with its title bar on the monitor; the first paint is one whole
// sequence, begun at once when the window shows; then the program sits idle, and a close ends
// it with 0.
TEST_P(Desktop, FrameOnTheScreenPictureIdleAndClose) {
    const DesktopCase& c = GetParam();
    DemoSession session(desktopSession(c));
    Observer& observer = session.observer();
    Showing first;
    const Window window = session.start([&] {
        first = observer.watchShowing(kTitle, {kSquareOnly, kEllipseOnly}, whiteFor(700ms), 6s, session.started());
    });

    // The sequence, and how soon it began.
    const std::optional<Change> red = expectOneWholeSequence(first, "the first show");
    if (red) {
        EXPECT_LE(red->previousMs - first.viewableMs, 100)
            << "ms from the window's showing to the first red\n" << describe(first);
        std::printf("%s: viewable %ld..%ld ms after the start, red %ld..%ld ms after that\n", desktopName(c),
                    std::lround(first.viewablePreviousMs), std::lround(first.viewableMs),
                    std::lround(red->previousMs - first.viewableMs), std::lround(red->ms - first.viewablePreviousMs));
    }

    // The frame, once the paint is over and the manager has long had its say.
    const Rect monitor{0, 0, session.server().width(), session.server().height()};
    const Rect expected = c.frame.value_or(monitor);
    const Rect frame = visibleFrame(observer, window);
    const Rect client = observer.clientRect(window);
    EXPECT_EQ(frame, expected) << (c.policy ? c.policy : "the frame covers the monitor") << "; client " << client
                               << ", _NET_FRAME_EXTENTS " << observer.frameExtents(window).left << " "
                               << observer.frameExtents(window).right << " " << observer.frameExtents(window).top << " "
                               << observer.frameExtents(window).bottom << ", frame window "
                               << outermostRect(observer, window);
    EXPECT_TRUE(frame.x >= monitor.x && frame.y >= monitor.y && frame.right() <= monitor.right() &&
                frame.bottom() <= monitor.bottom())
        << "the frame " << frame << " leaves the monitor " << monitor;
    if (c.titleBar) {
        EXPECT_GE(client.y - std::max(frame.y, monitor.y), 10)
            << "a title bar above the client area, on the monitor; frame " << frame << ", client " << client;
    }
    EXPECT_GE(client.x, frame.x);
    EXPECT_LE(client.right(), frame.right());
    EXPECT_LE(client.bottom(), frame.bottom());
    if (!c.policy) {
        for (const std::string& state : observer.netWmState(window))
            EXPECT_TRUE(state.find("MAXIMIZED") == std::string::npos && state.find("FULLSCREEN") == std::string::npos)
                << state;
    }

    EXPECT_EQ(observer.pixel(window, kSquareOnly), kRed);
    EXPECT_EQ(observer.pixel(window, kEllipseOnly), kWhite);
    EXPECT_TRUE(session.buttonDrawn());

    // Idle: no CPU, and neither the program nor the manager keeps changing the window.
    WindowActivity activity(session.server(), window);
    const long ticksBefore = cpuTicks(session.program().pid());
    std::this_thread::sleep_for(1s);
    const long ticks = cpuTicks(session.program().pid()) - ticksBefore;
    int configures = 0;
    const std::map<std::string, int> changed = activity.changes(configures);
    EXPECT_LE(ticks, 3) << "clock ticks of CPU in one idle second";
    EXPECT_EQ(changed.count("WM_NORMAL_HINTS"), 0u) << "size hints rewritten while idle";
    int propertyChanges = 0;
    std::string names;
    for (const auto& [name, count] : changed) {
        propertyChanges += count;
        names += " " + name + " x" + std::to_string(count);
    }
    EXPECT_LE(propertyChanges, 2) << "property changes in one idle second:" << names;
    EXPECT_LE(configures, 2) << "ConfigureNotify in one idle second";

    observer.closeWindow(window);
    EXPECT_EQ(session.program().waitExit(3s), std::optional<int>(0));
}

INSTANTIATE_TEST_SUITE_P(Managers, Desktop, ::testing::ValuesIn(kDesktops), desktopParamName);

// A client message to the root, as pagers and window managers' own clients send them.
void sendToRoot(Display* display, ::Window window, const char* type, long data0, long data1 = 0) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, type, False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = data0;
    event.xclient.data.l[1] = data1;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
}

class Minimise : public ::testing::TestWithParam<DesktopCase> {};

// Minimised and restored: the user sees one whole paint, in order, and no second one. Under a
// manager without a minimise the window stays shown and nothing is painted again.
TEST_P(Minimise, RestoreShowsOneWholePaint) {
    const DesktopCase& c = GetParam();
    DemoSession session(desktopSession(c));
    Observer& observer = session.observer();
    const Window window = session.start();
    session.waitFirstPaint();

    sendToRoot(observer.display(), window, "WM_CHANGE_STATE", IconicState);
    if (c.restore == Restore::Never) {
        const auto samples = observer.watch(window, {kSquareOnly, kEllipseOnly}, 500ms);
        EXPECT_TRUE(observer.isViewable(window)) << desktopName(c) << " minimised the window";
        EXPECT_TRUE(changes(samples, kSquarePoint).empty() && changes(samples, kEllipsePoint).empty())
            << "the picture changed after the request to minimise";
        return;
    }
    ASSERT_TRUE(observer.waitGone(window, 5s)) << "the window was not minimised";
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto state = observer.cardinals(window, "WM_STATE");
            return !state.empty() && state[0] == IconicState;
        },
        5s))
        << "WM_STATE never said iconic";

    const auto origin = Clock::now();
    if (c.restore == Restore::ActiveWindow) {
        sendToRoot(observer.display(), window, "_NET_ACTIVE_WINDOW", 2, CurrentTime);
    } else {
        XMapWindow(observer.display(), window);
        XFlush(observer.display());
    }
    const Showing restored = observer.watchShowing(window, {kSquareOnly, kEllipseOnly}, whiteFor(700ms), 5s, origin);
    const std::optional<Change> red = expectOneWholeSequence(restored, "the restore");
    if (red) {
        std::printf("%s: restored, red %ld..%ld ms after the window showed\n", desktopName(c),
                    std::lround(red->previousMs - restored.viewableMs), std::lround(red->ms - restored.viewablePreviousMs));
    }
    EXPECT_EQ(observer.pixel(window, kSquareOnly), kRed);
    EXPECT_EQ(observer.pixel(window, kEllipseOnly), kWhite);
}

INSTANTIATE_TEST_SUITE_P(Managers, Minimise, ::testing::ValuesIn(kDesktops), desktopParamName);

// WM_STATE as a manager sets it on a window it keeps mapped while minimised (mutter).
void setWmState(Observer& observer, Window window, long state) {
    Display* display = observer.display();
    const Atom wmState = XInternAtom(display, "WM_STATE", False);
    const long value[] = {state, None};
    XChangeProperty(display, window, wmState, wmState, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(value), 2);
    XFlush(display);
}

// The colours the ellipse took after the white the last paint left there, the erase's grey left
// out. The first sample counts too: under load the program may have erased and drawn the red
// square between the property's change and the first look.
std::vector<Rgb> paintedColours(const std::vector<Sample>& samples) {
    std::vector<Rgb> colours;
    Rgb last = kWhite;
    for (const Sample& sample : samples) {
        const Rgb now = sample.colours.at(kEllipsePoint);
        if (now != last && now != kMedGray) colours.push_back(now);
        last = now;
    }
    return colours;
}

// A restore that the manager tells only through WM_STATE going from iconic to normal, the window
// mapped all along, paints one whole sequence, as a mapping would; WM_STATE saying normal again,
// or iconic, paints nothing.
TEST(WmStateRestore, IconicToNormalOfAMappedWindowPaintsOnce) {
    DemoSession session({.server = kDesktopScreen});
    Observer& observer = session.observer();
    const Window window = session.start();
    session.waitFirstPaint();

    setWmState(observer, window, NormalState);
    EXPECT_EQ(paintedColours(observer.watch(window, {kSquareOnly, kEllipseOnly}, 400ms)), std::vector<Rgb>{})
        << "painted on WM_STATE normal without a minimise";
    setWmState(observer, window, IconicState);
    EXPECT_EQ(paintedColours(observer.watch(window, {kSquareOnly, kEllipseOnly}, 400ms)), std::vector<Rgb>{})
        << "painted on WM_STATE iconic";
    setWmState(observer, window, NormalState);
    const std::vector<Sample> restored = observer.watch(window, {kSquareOnly, kEllipseOnly}, 1500ms);
    EXPECT_EQ(paintedColours(restored), (std::vector<Rgb>{kRed, kBlue, kYellow, kWhite}))
        << "the restore's colours at the ellipse, the erase's grey left out";
    EXPECT_EQ(observer.pixel(window, kSquareOnly), kRed);
}

// ---------------------------------------------------------------------------------------------
// Frame extents from a window manager that states absurd ones.

// A stand-in for a window manager on a connection of its own: it says it supports the frame
// hints, answers every request for the extents with the given values, and sets them again on
// every window that is mapped. It frames and places nothing.
class AbsurdFrameManager {
public:
    AbsurdFrameManager(const XServer& server, std::array<std::uint32_t, 4> extents)
        : display_(XOpenDisplay(server.display().c_str())), extents_(extents) {
        if (!display_) throw std::runtime_error("cannot open display " + server.display());
        const ::Window root = DefaultRootWindow(display_);
        check_ = XCreateSimpleWindow(display_, root, -10, -10, 1, 1, 0, 0, 0);
        const Atom checkAtom = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
        XChangeProperty(display_, root, checkAtom, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&check_), 1);
        XChangeProperty(display_, check_, checkAtom, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&check_), 1);
        const Atom supported[] = {XInternAtom(display_, "_NET_REQUEST_FRAME_EXTENTS", False),
                                  XInternAtom(display_, "_NET_FRAME_EXTENTS", False)};
        XChangeProperty(display_, root, XInternAtom(display_, "_NET_SUPPORTED", False), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(supported), 2);
        XSelectInput(display_, root, SubstructureNotifyMask);
        XSync(display_, False);
        thread_ = std::thread([this] { run(); });
    }
    ~AbsurdFrameManager() {
        stop_ = true;
        thread_.join();
        XCloseDisplay(display_);
    }
    AbsurdFrameManager(const AbsurdFrameManager&) = delete;
    AbsurdFrameManager& operator=(const AbsurdFrameManager&) = delete;

    int answered() const { return answered_; }

private:
    void run() {
        XErrorTrap trap(display_);
        const Atom request = XInternAtom(display_, "_NET_REQUEST_FRAME_EXTENTS", False);
        while (!stop_) {
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == ClientMessage && event.xclient.message_type == request) {
                    state(event.xclient.window);
                    ++answered_;
                } else if (event.type == MapNotify && event.xmap.window != check_) {
                    state(event.xmap.window);
                }
            }
            std::this_thread::sleep_for(1ms);
        }
        trap.sync();
    }
    void state(::Window window) {
        const long values[4] = {extents_[0], extents_[1], extents_[2], extents_[3]};
        XChangeProperty(display_, window, XInternAtom(display_, "_NET_FRAME_EXTENTS", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(values), 4);
        XFlush(display_);
    }

    Display* display_;
    std::array<std::uint32_t, 4> extents_;
    ::Window check_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> answered_{0};
    std::thread thread_;
};

struct AbsurdCase {
    const char* name;
    std::array<std::uint32_t, 4> extents;  // left, right, top, bottom, as 32-bit values on the wire
};

std::ostream& operator<<(std::ostream& out, const AbsurdCase& c) { return out << c.name; }

class AbsurdFrameExtents : public ::testing::TestWithParam<AbsurdCase> {};

// Nothing frames the window, so whatever the stand-in says, the client area is the whole screen.
TEST_P(AbsurdFrameExtents, AreIgnored) {
    DemoSession session;
    AbsurdFrameManager manager(session.server(), GetParam().extents);
    const Window window = session.start();
    session.waitFirstPaint();
    EXPECT_GE(manager.answered(), 1) << "the program did not ask for the extents";
    EXPECT_EQ(session.observer().clientRect(window), (Rect{0, 0, 1024, 768}));
    std::this_thread::sleep_for(100ms);  // a correction after mapping would have come by now
    EXPECT_EQ(session.observer().clientRect(window), (Rect{0, 0, 1024, 768}));
    EXPECT_TRUE(session.program().running());
    session.observer().closeWindow(window);
    EXPECT_EQ(session.program().waitExit(5s), std::optional<int>(0));
}

constexpr std::uint32_t kIntMax = 0x7FFFFFFFu;
constexpr std::uint32_t kIntMin = 0x80000000u;
constexpr std::uint32_t kMinusFive = 0xFFFFFFFBu;

INSTANTIATE_TEST_SUITE_P(Values, AbsurdFrameExtents,
                         ::testing::Values(AbsurdCase{"Extremes", {kIntMax, kIntMin, kIntMax, kIntMin}},
                                           AbsurdCase{"LargerThanTheScreen", {1000, 1000, 1000, 1000}},
                                           AbsurdCase{"Negative", {kMinusFive, 0, kMinusFive, 0}}),
                         [](const ::testing::TestParamInfo<AbsurdCase>& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------------------------
// What the window says about itself.

// The application icon as the XPM that the build made of its SVG describes it (one or two
// characters a pixel, #RRGGBB or None), as _NET_WM_ICON's ARGB words.
std::vector<std::uint32_t> iconFromXpm(const std::filesystem::path& path) {
    std::ifstream file(path);
    if (!file) throw std::runtime_error("cannot read " + path.string());
    std::vector<std::string> strings;
    for (std::string line; std::getline(file, line);) {
        const auto open = line.find('"');
        const auto close = line.rfind('"');
        if (open != std::string::npos && close > open) strings.push_back(line.substr(open + 1, close - open - 1));
    }
    if (strings.empty()) throw std::runtime_error("no XPM strings in " + path.string());
    int width = 0, height = 0, colours = 0, perPixel = 0;
    std::istringstream(strings[0]) >> width >> height >> colours >> perPixel;
    if (perPixel < 1 || perPixel > 2 || strings.size() < static_cast<std::size_t>(1 + colours + height))
        throw std::runtime_error("unexpected XPM layout in " + path.string());
    const auto n = static_cast<std::size_t>(perPixel);
    std::map<std::string, std::uint32_t> table;
    for (int i = 1; i <= colours; ++i) {
        const std::string& entry = strings[static_cast<std::size_t>(i)];
        const auto hash = entry.find(" c #", n);
        table[entry.substr(0, n)] =
            hash == std::string::npos ? 0u : 0xFF000000u | static_cast<std::uint32_t>(std::stoul(entry.substr(hash + 4, 6), nullptr, 16));
    }
    std::vector<std::uint32_t> words{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    for (int y = 0; y < height; ++y) {
        const std::string& row = strings[static_cast<std::size_t>(1 + colours + y)];
        for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) words.push_back(table.at(row.substr(x * n, n)));
    }
    return words;
}

TEST(WindowIdentity, ClassIconNameAndIcon) {
    DemoSession session;
    const Window window = session.start();
    Observer& observer = session.observer();

    EXPECT_EQ(observer.wmClass(window).instance, "simpledemo");
    EXPECT_EQ(observer.stringProperty(window, "WM_ICON_NAME"), std::optional<std::string>("simpledemo"));

    // 16, 32, 48 and 64 pixels, each as width, height, then its pixels; the last is the resource.
    const std::vector<std::uint32_t> icon = observer.cardinals(window, "_NET_WM_ICON");
    std::vector<std::uint32_t> sizes;
    std::size_t last = 0;
    for (std::size_t at = 0; at + 2 <= icon.size(); at += 2 + std::size_t{icon[at]} * icon[at + 1]) {
        ASSERT_EQ(icon[at], icon[at + 1]) << "a square picture";
        ASSERT_LE(at + 2 + std::size_t{icon[at]} * icon[at + 1], icon.size()) << "a picture cut short";
        sizes.push_back(icon[at]);
        last = at;
        // The picture at every size: a transparent corner, the red square, the white ellipse.
        const std::uint32_t size = icon[at];
        const auto argb = [&](double x, double y) {
            return icon[at + 2 + static_cast<std::size_t>(y * size) * size + static_cast<std::size_t>(x * size)];
        };
        EXPECT_EQ(argb(0, 0) >> 24, 0u) << size << " px: the corner is not transparent";
        EXPECT_EQ(argb(0.3, 0.3), 0xFFFF0000u) << size << " px: no red square";
        EXPECT_EQ(argb(0.57, 0.7), 0xFFFFFFFFu) << size << " px: no white ellipse";
    }
    ASSERT_EQ(sizes, (std::vector<std::uint32_t>{16, 32, 48, 64}));
    const auto expected = iconFromXpm(SIMPLEDEMO_ICON_XPM);
    ASSERT_EQ(expected.size(), icon.size() - last);
    for (std::size_t i = 2; i < expected.size(); ++i)
        ASSERT_EQ(icon[last + i], expected[i]) << "icon pixel (" << (i - 2) % 64 << ',' << (i - 2) / 64 << "), ARGB";
}

// ---------------------------------------------------------------------------------------------
// The program's lifetime.

TEST(Lifetime, ClosingAfterTheFirstPaintExitsWithZero) {
    DemoSession session;
    const Window window = session.start();
    session.waitFirstPaint();

    const auto sent = Clock::now();
    session.observer().closeWindow(window);
    const auto code = session.program().waitExit(5s);
    const double took = msSince(sent);
    ASSERT_EQ(code, std::optional<int>(0));
    EXPECT_LT(took, 1500) << "ms from WM_DELETE_WINDOW to the end of the program";
    // The server takes the window away once it has caught up with the program's end.
    EXPECT_TRUE(waitUntil([&] { return !session.observer().exists(window); }, 5s)) << "the window outlived the program";
    EXPECT_EQ(session.program().stderrText(), "");
}

// WM_DELETE_WINDOW that arrives while the first paint sleeps is handled after the paint: the white
// ellipse is the last thing the program leaves on screen, and it ends no sooner than 600 ms after
// the red square.
TEST(Lifetime, ClosingDuringThePaintFinishesThePaintFirst) {
    XServer server;
    Observer observer(server);
    Underlay underlay(observer, Rect{0, 0, server.width(), server.height()});
    auto rootPixel = [&](Point p) { return observer.grabRoot(Rect{p.x, p.y, 1, 1}).at(0, 0); };

    // Without a window manager the client area is at the root's corner, so the square can be
    // watched from before the window exists: the paint began after it was last seen not red.
    Program program(server, SIMPLEDEMO_PATH);
    const auto start = Clock::now();
    std::optional<double> notRedYet;
    for (;;) {
        const double asked = msSince(start);
        if (rootPixel(kSquareOnly) == kRed) break;
        notRedYet = asked;
        ASSERT_LT(asked, 10000) << "the first paint did not begin";
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(notRedYet) << "red before the program could have drawn anything";
    const Window window = observer.findWindow(kTitle, 1s);
    ASSERT_EQ(observer.clientRect(window).x, 0);
    ASSERT_EQ(observer.clientRect(window).y, 0);
    std::this_thread::sleep_for(100ms);
    ASSERT_NE(rootPixel(kEllipseOnly), kWhite) << "the paint was over before the close was sent";

    observer.closeWindow(window);
    const auto code = program.waitExit(5s);
    const double ended = msSince(start);
    ASSERT_EQ(code, std::optional<int>(0));
    EXPECT_GE(ended - *notRedYet, 600) << "ms from the start of the paint to the end of the program";
    // The server may still be working through what the program sent before it ended; once the
    // window is gone it has done all of it.
    ASSERT_TRUE(observer.waitGone(window, 5s));
    EXPECT_EQ(rootPixel(kEllipseOnly), kWhite) << "the last picture the program left";
    EXPECT_EQ(rootPixel(kSquareOnly), kRed);
    expectNoSanitizerReport(program);
}

TEST(Lifetime, CopiesRunSideBySideEachWithItsOwnWindow) {
    DemoSession session;
    Observer& observer = session.observer();
    const Window first = session.start();
    session.waitFirstPaint();

    Program second(session.server(), SIMPLEDEMO_PATH);
    Window other = 0;
    ASSERT_TRUE(waitUntil([&] { return (other = observer.findWindow(kTitle, 10s)) != first; }, 10s))
        << "no second window titled \"" << kTitle << "\"";
    ASSERT_TRUE(observer.waitForPixel(other, kEllipseOnly, kWhite, 10s)) << "the second copy did not paint";
    EXPECT_TRUE(observer.isViewable(first));
    EXPECT_TRUE(session.program().running());
    EXPECT_NE(session.program().pid(), second.pid());

    observer.closeWindow(other);
    EXPECT_EQ(second.waitExit(5s), std::optional<int>(0));
    EXPECT_TRUE(observer.isViewable(first)) << "closing one copy's window left the other's";
    EXPECT_TRUE(session.program().running());
    observer.closeWindow(first);
    EXPECT_EQ(session.program().waitExit(5s), std::optional<int>(0));
    expectNoSanitizerReport(second);
}

// ---------------------------------------------------------------------------------------------
// Start-up without a display.

struct NoDisplayCase {
    const char* name;
    std::optional<std::string> display;  // nullopt: unset
    const char* says;
};

std::ostream& operator<<(std::ostream& out, const NoDisplayCase& c) { return out << c.name; }

class NoDisplay : public ::testing::TestWithParam<NoDisplayCase> {};

TEST_P(NoDisplay, ExitsWithOneAndSaysWhy) {
    const NoDisplayCase& c = GetParam();
    Process::Options run;
    run.argv = {SIMPLEDEMO_PATH};
    if (c.display) {
        if (!c.display->empty()) {
            ASSERT_FALSE(std::filesystem::exists("/tmp/.X11-unix/X" + c.display->substr(1))) << "that display exists";
        }
        run.setEnvironment["DISPLAY"] = *c.display;
    } else {
        run.unsetEnvironment = {"DISPLAY"};
    }
    Process program(run);
    ASSERT_EQ(program.waitExit(5s), std::optional<int>(1));
    const std::string err = program.stderrText();
    EXPECT_NE(err.find("Application Error"), std::string::npos) << err;
    EXPECT_NE(err.find("Cannot open display"), std::string::npos) << err;
    EXPECT_TRUE(std::regex_search(err, std::regex("^simpledemo: Application Error: Exception EDisplayError in module "
                                                  "simpledemo at [0-9A-Fa-f]{8}\\. ")))
        << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(Cases, NoDisplay,
                         ::testing::Values(NoDisplayCase{"Unset", std::nullopt, "Cannot open display: DISPLAY is not set."},
                                           NoDisplayCase{"Empty", "", "Cannot open display: DISPLAY is not set."},
                                           NoDisplayCase{"Absent", ":999", "Cannot open display :999."}),
                         [](const ::testing::TestParamInfo<NoDisplayCase>& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------------------------
// The window system chosen at the start (the rule itself: tests/unit/windowing).

struct ChoiceCase {
    const char* name;
    std::map<std::string, std::string> environment;
    const char* says;  // the whole of standard error
};

std::ostream& operator<<(std::ostream& out, const ChoiceCase& c) { return out << c.name; }

class BackendChoice : public ::testing::TestWithParam<ChoiceCase> {};

// A choice of Wayland in a build without its backend, or a Wayland display that is not there,
// ends on X11 all the same: the window shows and paints and closes with exit code 0. Only a
// forced choice says what became of it.
TEST_P(BackendChoice, EndsOnX11AndSaysOnlyWhatWasForced) {
    const ChoiceCase& c = GetParam();
    DemoOptions options;
    options.environment = c.environment;
    DemoSession session(options);
    const Window window = session.start();
    session.waitFirstPaint();
    session.observer().closeWindow(window);
    ASSERT_EQ(session.program().waitExit(5s), std::optional<int>(0));
    EXPECT_EQ(session.program().stderrText(), c.says);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BackendChoice,
    ::testing::Values(
        ChoiceCase{"ForcedWayland",
                   {{"SIMPLEDEMO_BACKEND", "wayland"}, {"WAYLAND_DISPLAY", "wayland-e2e-absent"}, {"XDG_RUNTIME_DIR", "/tmp"}},
                   "simpledemo: Cannot open Wayland display wayland-e2e-absent; using X11\n"},
        ChoiceCase{"WaylandDisplaySet",
                   {{"SIMPLEDEMO_BACKEND", ""}, {"WAYLAND_DISPLAY", "wayland-e2e-absent"}, {"XDG_RUNTIME_DIR", "/tmp"}},
                   "simpledemo: Cannot open Wayland display wayland-e2e-absent; using X11\n"},
        ChoiceCase{"ForcedX11UnderWayland", {{"SIMPLEDEMO_BACKEND", "x11"}, {"WAYLAND_DISPLAY", "wayland-e2e-absent"}}, ""}),
    [](const ::testing::TestParamInfo<ChoiceCase>& p) { return std::string(p.param.name); });

// A name that is neither ends the start-up with one line and exit code 1, before any connection.
TEST(BackendChoiceRefused, AnUnknownNameEndsWithOneAndSaysWhich) {
    XServer server;
    Program program(server, SIMPLEDEMO_PATH, {}, {{"SIMPLEDEMO_BACKEND", "gtk"}});
    ASSERT_EQ(program.waitExit(5s), std::optional<int>(1));
    const std::string err = program.stderrText();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("SIMPLEDEMO_BACKEND is \"gtk\": it must be x11 or wayland"), std::string::npos) << err;
}

// Where neither window system connects, the one line is the chosen one's: here Wayland's, which
// names the display and why where libwayland said why.
TEST(BackendChoiceRefused, NeitherConnectingEndsWithTheUsualLine) {
    Process::Options run;
    run.argv = {SIMPLEDEMO_PATH};
    run.setEnvironment["SIMPLEDEMO_BACKEND"] = "wayland";
    run.unsetEnvironment = {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"};
    Process program(run);
    ASSERT_EQ(program.waitExit(5s), std::optional<int>(1));
    const std::string err = program.stderrText();
    EXPECT_NE(err.find("Cannot open Wayland display wayland-0: XDG_RUNTIME_DIR is invalid or not set in the environment."),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("DISPLAY is not set"), std::string::npos) << "the chosen one's line alone: " << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// With no descriptor to spare after the X connection, fontconfig cannot read its configuration and
// no font opens, which the toolkit cannot go on from; or fontconfig, already at work on its own
// thread, holds the one descriptor when the connection is made. Either way the one line on
// standard error names the cause, and the program ends with exit code 1.
TEST(Lifetime, NoFileDescriptorForTheFontsEndsWithOneAndSaysSo) {
    XServer server;
    // Standard input, output, error and the X connection fill a limit of four; the hard limit too,
    // or the program would raise its soft one and run.
    Program program(server, "/bin/sh", {"-c", "ulimit -n 4 && exec \"$0\"", SIMPLEDEMO_PATH});
    const auto code = program.waitExit(10s);
    const std::string err = program.stderrText();
    ASSERT_EQ(code, std::optional<int>(1)) << err;
    const bool fonts = err.find("simpledemo: no file descriptor left (Too many open files): ") != std::string::npos;
    const bool display = err.find("Cannot open display :") != std::string::npos &&
                         err.find(": no file descriptor left (Too many open files)") != std::string::npos;
    EXPECT_TRUE(fonts || display) << err;
}

// The program's end where it cannot draw text: the one start-up line with the EFontError that
// says `text`, exit code 1, no signal.
void expectEndsWithFontError(Program& program, const std::string& dir, const std::string& text) {
    const auto code = program.waitExit(10s);
    const std::string err = program.stderrText();
    std::filesystem::remove_all(dir);
    ASSERT_EQ(code, std::optional<int>(1)) << err;
    EXPECT_FALSE(program.terminatingSignal().has_value());
    EXPECT_NE(err.find("simpledemo: Application Error: Exception EFontError in module simpledemo"), std::string::npos)
        << err;
    EXPECT_NE(err.find(text), std::string::npos) << err;
    expectNoSanitizerReport(program);
}

// With no font at all (an empty font configuration, or one whose folders hold no font file)
// nothing can draw text: the program says so in the one start-up line, naming the configuration,
// and ends with exit code 1 before its window is ever shown.
TEST(Lifetime, NoFontAtAllEndsWithOneAndSaysSoBeforeTheWindowShows) {
    const struct {
        const char* name;
        const char* body;  // inside <fontconfig>; DIR is the case's own folder
    } cases[] = {
        {"an empty configuration", ""},
        {"a folder without a font file", "<dir>DIR/fonts</dir>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        XServer server;
        Observer observer(server);
        TopLevelHistory history(observer);
        const std::string dir = makeTempDir("e2e-no-fonts-");
        std::filesystem::create_directories(dir + "/fonts/empty");
        std::ofstream(dir + "/fonts/.uuid") << "0";
        std::string body = c.body;
        if (const std::size_t at = body.find("DIR"); at != std::string::npos) body.replace(at, 3, dir);
        const std::string config = dir + "/fonts.conf";
        std::ofstream(config) << "<?xml version=\"1.0\"?>\n<fontconfig>" << body << "</fontconfig>\n";
        Program program(server, SIMPLEDEMO_PATH, {}, {{"FONTCONFIG_FILE", config}, {"HOME", dir}, {"XDG_CACHE_HOME", dir}});
        expectEndsWithFontError(program, dir, "No font available: no font file in the folders that " + config + " names.");
        EXPECT_TRUE(history.mappedWindows().empty()) << history.mappedWindows().size() << " windows were mapped";
    }
}

// The font machinery is a module the program loads when text is first needed. A program that
// cannot find it cannot draw text: the same line and exit code as with no font, naming the module.
TEST(Lifetime, WithoutTheFontModuleEndsWithOneAndNamesIt) {
    if (std::string(SIMPLEDEMO_PATH).rfind("/usr/", 0) == 0) GTEST_SKIP() << "the installed program has its module";
    XServer server;
    const std::string dir = makeTempDir("e2e-no-font-module-");
    std::filesystem::copy_file(SIMPLEDEMO_PATH, dir + "/simpledemo");
    Program program(server, dir + "/simpledemo", {}, {});
    expectEndsWithFontError(program, dir, "No font available: libsimpledemo-fonts.so: cannot open shared object file");
}

// The accessibility bridge is a module too, loaded once the window shows. A program that cannot
// find it says so in one line and goes on, its window painted and answering.
TEST(Lifetime, WithoutTheAccessibilityModuleSaysSoAndGoesOn) {
    if (std::string(SIMPLEDEMO_PATH).rfind("/usr/", 0) == 0) GTEST_SKIP() << "the installed program has its modules";
    XServer server;
    Observer observer(server);
    const std::string dir = makeTempDir("e2e-no-accessibility-module-");
    std::filesystem::copy_file(SIMPLEDEMO_PATH, dir + "/simpledemo");
    const std::filesystem::path modules = std::filesystem::path(SIMPLEDEMO_PATH).parent_path() / "modules";
    std::filesystem::create_directory(dir + "/modules");
    std::filesystem::copy_file(modules / "libsimpledemo-fonts.so", dir + "/modules/libsimpledemo-fonts.so");
    Program program(server, dir + "/simpledemo", {}, {});
    const Window window = observer.findWindow(kTitle, 10s);
    const bool said = waitUntil([&] { return program.stderrText().find("accessibility: ") != std::string::npos; }, 5s);
    const std::string err = program.stderrText();
    EXPECT_TRUE(said) << err;
    EXPECT_NE(err.find("libsimpledemo-accessibility.so: cannot open shared object file"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_TRUE(program.running());
    observer.closeWindow(window);
    EXPECT_EQ(program.waitExit(10s), std::optional<int>(0)) << program.stderrText();
    std::filesystem::remove_all(dir);
}

// ---------------------------------------------------------------------------------------------
// Error boxes, through the error probe.

void pressReturnIn(Observer& observer, Window box) {
    observer.focus(box);
    observer.keyTap(XK_Return);
}

TEST(ErrorBox, BrokenFormDescriptionShowsApplicationErrorThenExitsWithOne) {
    XServer server;
    Observer observer(server);
    Program probe(server, ERROR_PROBE_PATH, {"broken"});
    const Window box = observer.findWindow("Application Error", 10s);

    ASSERT_TRUE(waitUntil([&] { return probe.stderrText().find('\n') != std::string::npos; }, 5s));
    const std::string err = probe.stderrText();
    EXPECT_NE(err.find("EReadError"), std::string::npos) << err;
    EXPECT_NE(err.find("Line 6"), std::string::npos) << err;
    EXPECT_NE(err.find("Colour"), std::string::npos) << err;
    EXPECT_TRUE(std::regex_search(
        err, std::regex("^error_probe: Application Error: Exception EReadError in module error_probe at [0-9A-Fa-f]{8}\\. ")))
        << err;

    EXPECT_EQ(probe.waitExit(700ms), std::nullopt) << "the program ended while its error box was open";
    EXPECT_TRUE(observer.isViewable(box));
    pressReturnIn(observer, box);
    EXPECT_EQ(probe.waitExit(5s), std::optional<int>(1));
    expectNoSanitizerReport(probe);
}

int paintLines(const std::string& out) {
    int count = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("paint ", 0) == 0) ++count;
    return count;
}

// A handler's exception shows a box titled with the application's title, and the loop goes on:
// the form paints while the box is open and takes clicks after it closed.
TEST(ErrorBox, HandlerErrorShowsABoxAndTheLoopGoesOn) {
    XServer server;
    Observer observer(server);
    Program probe(server, ERROR_PROBE_PATH);
    const Window form = observer.findWindow("raising form", 10s);
    ASSERT_TRUE(waitUntil([&] { return paintLines(probe.stdoutText()) >= 1; }, 5s)) << "the form never painted";
    const Rect formRect = observer.clientRect(form);

    observer.click(form, 47, 22);
    const Window box = observer.findWindow("error_probe", 5s);
    ASSERT_TRUE(waitUntil([&] { return probe.stderrText().find("The handler failed.") != std::string::npos; }, 5s))
        << probe.stderrText();
    // The title is the program's name, which the line says once.
    EXPECT_NE(probe.stderrText().find("error_probe: The handler failed.\n"), std::string::npos) << probe.stderrText();
    EXPECT_EQ(probe.stderrText().find("error_probe: error_probe:"), std::string::npos) << probe.stderrText();

    // Hiding and showing part of the form while the box is open makes it paint again.
    const int paintsBefore = paintLines(probe.stdoutText());
    const Window cover = observer.cover(Rect{formRect.x, formRect.y + 100, formRect.width, 100});
    std::this_thread::sleep_for(50ms);
    observer.uncover(cover);
    EXPECT_TRUE(waitUntil([&] { return paintLines(probe.stdoutText()) > paintsBefore; }, 5s))
        << "no paint while the box was open; stdout:\n"
        << probe.stdoutText();

    pressReturnIn(observer, box);
    ASSERT_TRUE(observer.waitGone(box, 5s)) << "Return did not close the box";
    EXPECT_TRUE(probe.running());
    EXPECT_TRUE(observer.isViewable(form));

    observer.click(form, 47, 22);
    const Window again = observer.findWindow("error_probe", 5s);
    ASSERT_TRUE(waitUntil(
        [&] {
            const std::string err = probe.stderrText();
            return err.find("The handler failed.") != err.rfind("The handler failed.");
        },
        5s))
        << probe.stderrText();
    pressReturnIn(observer, again);
    ASSERT_TRUE(observer.waitGone(again, 5s));
    observer.closeWindow(form);
    EXPECT_EQ(probe.waitExit(5s), std::optional<int>(0));
    expectNoSanitizerReport(probe);
}

int tickLines(const std::string& out) {
    int count = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("tick ", 0) == 0) ++count;
    return count;
}

// A timer handler that raises something that is no std::exception: the loop shows it in the
// standard error box like any other, the timer goes on ticking under the box, and the program
// ends normally afterwards.
TEST(ErrorBox, TimerHandlerRaisingANonStandardTypeShowsABoxAndTheLoopGoesOn) {
    XServer server;
    Observer observer(server);
    Program probe(server, ERROR_PROBE_PATH, {"ticking"});
    const Window form = observer.findWindow("ticking form", 10s);
    const Window box = observer.findWindow("error_probe", 5s);
    ASSERT_TRUE(waitUntil([&] { return probe.stderrText().find('\n') != std::string::npos; }, 5s));
    EXPECT_EQ(probe.stderrText(), "error_probe: Unknown exception.\n");

    // Ticks every 150 ms; a handful more while the box stays open.
    const int ticksAtBox = tickLines(probe.stdoutText());
    EXPECT_TRUE(waitUntil([&] { return tickLines(probe.stdoutText()) >= ticksAtBox + 3; }, 5s))
        << "the timer stopped under the box; stdout:\n"
        << probe.stdoutText();
    EXPECT_TRUE(observer.isViewable(box));
    pressReturnIn(observer, box);
    ASSERT_TRUE(observer.waitGone(box, 5s)) << "Return did not close the box";
    EXPECT_TRUE(probe.running());
    EXPECT_THROW(observer.findWindow("error_probe", 500ms), std::runtime_error) << "a second box";

    observer.closeWindow(form);
    EXPECT_EQ(probe.waitExit(5s), std::optional<int>(0)) << probe.stderrText();
}

// A box shown while the pointer's display count is below zero hides the pointer as the form does:
// over the box the cursor's shape is empty, over the bare root it is not.
TEST(ErrorBox, ShownWhileThePointerIsHiddenItHidesItToo) {
    XServer server;
    Observer observer(server);
    observer.showPointerAt(1000, 700);
    ASSERT_FALSE(observer.cursorEmpty()) << "no cursor before the program started";
    Program probe(server, ERROR_PROBE_PATH, {"hiding"});
    const Window form = observer.findWindow("raising form", 10s);
    ASSERT_TRUE(waitUntil([&] { return paintLines(probe.stdoutText()) >= 1; }, 5s)) << "the form never painted";
    observer.click(form, 47, 22);
    const Window box = observer.findWindow("error_probe", 5s);
    const Rect boxRect = observer.clientRect(box);
    observer.moveTo(boxRect.x + boxRect.width / 2, boxRect.y + 8);
    EXPECT_TRUE(waitUntil([&] { return observer.cursorEmpty(); }, 2s)) << "the pointer shows over the box";
    observer.moveTo(1000, 700);
    EXPECT_FALSE(observer.cursorEmpty()) << "the pointer is hidden outside the program's windows";
    pressReturnIn(observer, box);
    ASSERT_TRUE(observer.waitGone(box, 5s)) << "Return did not close the box";
    observer.closeWindow(form);
    EXPECT_EQ(probe.waitExit(5s), std::optional<int>(0));
    expectNoSanitizerReport(probe);
}

// ---------------------------------------------------------------------------------------------
// The child controls.

std::vector<Point> pointsOf(Rect rect) {
    std::vector<Point> points;
    for (int y = rect.y; y < rect.bottom(); ++y)
        for (int x = rect.x; x < rect.right(); ++x) points.push_back({x, y});
    return points;
}

bool dark(Rgb c) { return c.r < 128 && c.g < 128 && c.b < 128; }

// Columns [first, last] with a dark pixel in the rows [top, bottom) of the image; nullopt if none.
std::optional<std::pair<int, int>> darkColumns(const Image& image, int top, int bottom) {
    std::optional<std::pair<int, int>> span;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < image.width(); ++x)
            if (dark(image.at(x, y))) span = std::pair{span ? std::min(span->first, x) : x, span ? std::max(span->second, x) : x};
    return span;
}

// A control that moves or hides repaints what it covered and what it covers, and nothing else:
// the paint runs again, clipped to those bounds. The probe's square changes colour with every
// paint, so a part of it that a later paint did not reach keeps the colour of an earlier one.
TEST(ChildControls, MovingOrHidingAControlRepaintsOnlyItsOldAndNewBounds) {
    XServer server;
    Observer observer(server);
    Program probe(server, CONTROL_PROBE_PATH);
    const Window form = observer.findWindow("moving form", 10s);
    constexpr Point kInSquare{50, 50};    // in the square, away from the button's places
    constexpr Point kFirstPlace{210, 50};  // in the square, under the button's first place
    constexpr Point kBetween{210, 120};   // background between the two places
    constexpr Point kSecondPlace{205, 155};  // on the button's face at its second place
    ASSERT_TRUE(waitUntil([&] { return paintLines(probe.stdoutText()) >= 1 && observer.pixel(form, kInSquare) == kRed; }, 5s))
        << probe.stdoutText();
    const Rgb face = observer.pixel(form, kFirstPlace);
    ASSERT_NE(face, kRed) << "the button is not over the square";
    EXPECT_EQ(observer.pixel(form, kSecondPlace), kMedGray);

    // The move: the second paint reaches the first place, where the square now shows in the
    // second paint's colour, and the second place, where the button is drawn.
    ASSERT_TRUE(waitUntil([&] { return paintLines(probe.stdoutText()) >= 2 && observer.pixel(form, kSecondPlace) == face; },
                          5s))
        << probe.stdoutText();
    EXPECT_EQ(observer.pixel(form, kFirstPlace), kBlue) << "the button's first place was not repainted";
    EXPECT_EQ(observer.pixel(form, kInSquare), kRed) << "the move repainted the square outside the button's bounds";
    EXPECT_EQ(observer.pixel(form, kBetween), kMedGray);

    // The hide: the third paint reaches only the second place, which shows the background again.
    ASSERT_TRUE(waitUntil([&] { return paintLines(probe.stdoutText()) >= 3 && observer.pixel(form, kSecondPlace) == kMedGray; },
                          5s))
        << probe.stdoutText();
    EXPECT_EQ(observer.pixel(form, kInSquare), kRed) << "the hide repainted the square";
    EXPECT_EQ(observer.pixel(form, kFirstPlace), kBlue) << "the hide repainted the button's first place";
    std::this_thread::sleep_for(800ms);
    EXPECT_EQ(paintLines(probe.stdoutText()), 3) << probe.stdoutText();

    observer.closeWindow(form);
    EXPECT_EQ(probe.waitExit(5s), std::optional<int>(0));
    expectNoSanitizerReport(probe);
}

TEST(ChildControls, Button2NeverShows) {
    DemoSession session;
    Observer& observer = session.observer();
    const Window window = session.start();
    std::vector<Point> points = pointsOf(kButton2);
    points.push_back(kEllipseOnly);
    const auto samples = observer.watch(window, points, 1500ms);

    ASSERT_FALSE(samples.empty());
    ASSERT_NE(samples.front().colours.back(), kWhite) << "the watch began after the first paint";
    ASSERT_EQ(samples.back().colours.back(), kWhite) << "the first paint did not end within the watch";
    for (const Sample& sample : samples)
        for (std::size_t i = 0; i + 1 < points.size(); ++i)
            ASSERT_EQ(sample.colours[i], kMedGray) << "at " << points[i] << ", " << sample.ms << " ms into the watch";
    // And still nothing after the paint.
    EXPECT_EQ(observer.grab(window, kButton2).count(kMedGray), static_cast<std::size_t>(kButton2.width * kButton2.height));
}

// The memo fills its rectangle exactly, in its colour, and shows both lines from the first one.
TEST(ChildControls, MemoShowsItsTextFromTheTop) {
    DemoSession session;
    Observer& observer = session.observer();
    const Window window = session.start();
    session.waitFirstPaint();

    const Rect around{kMemo.x - 1, kMemo.y - 1, kMemo.width + 2, kMemo.height + 2};
    const Image image = observer.grab(window, around);
    for (int x = 0; x < around.width; ++x) {
        EXPECT_EQ(image.at(x, 0), kMedGray) << "above the memo at x " << around.x + x;
        EXPECT_EQ(image.at(x, around.height - 1), kMedGray) << "below the memo at x " << around.x + x;
        EXPECT_NE(image.at(x == 0 || x == around.width - 1 ? 1 : x, 1), kMedGray) << "memo's top edge";
    }
    for (int y = 0; y < around.height; ++y) {
        EXPECT_EQ(image.at(0, y), kMedGray) << "left of the memo at y " << around.y + y;
        EXPECT_EQ(image.at(around.width - 1, y), kMedGray) << "right of the memo at y " << around.y + y;
    }
    // Inside its border: the memo's colour wherever no text is.
    const Image inside = observer.grab(window, Rect{kMemo.x + 3, kMemo.y + 3, kMemo.width - 6, kMemo.height - 6});
    const Rgb memoColour{227, 227, 227};
    EXPECT_GT(inside.count(memoColour), inside.pixels().size() * 3 / 4);
    for (const Rgb& c : inside.pixels())
        ASSERT_TRUE(c == memoColour || (c.r == c.g && c.g == c.b)) << "a colour that is neither memo nor text: " << c;

    // Two lines of about 13 pixels from the top; the first is twice as long as the second, so a
    // memo scrolled by a line would show a short line at the top.
    const Image text = observer.grab(window, kMemo);
    const auto line1 = darkColumns(text, 2, 15);
    const auto line2 = darkColumns(text, 15, 29);
    ASSERT_TRUE(line1) << "no text in the first line";
    ASSERT_TRUE(line2) << "no text in the second line";
    EXPECT_LT(line1->first, 8) << "the first line starts at the memo's left";
    EXPECT_LT(line2->first, 8);
    EXPECT_GT(line1->second, 200) << "the first line: 'This program demonstrates usage of timers and form paint'";
    EXPECT_LT(line2->second, 160) << "the second line: 'simple but effective demo.'";
}

TEST(ChildControls, TypingChangesTheMemoAndNothingElse) {
    DemoSession session;
    Observer& observer = session.observer();
    const Window window = session.start();
    session.waitFirstPaint();
    const Rect client = observer.clientRect(window);
    const Rect whole{0, 0, client.width, client.height};
    const Image wholeBefore = observer.grab(window, whole);
    const Image memoBefore = observer.grab(window, kMemo);
    const auto lineBefore = darkColumns(memoBefore, 15, 29);
    ASSERT_TRUE(lineBefore);

    // Behind the end of the second line, then type.
    observer.click(window, kMemo.x + 250, kMemo.y + 22);
    observer.focus(window);
    observer.typeText("XYZ");
    std::optional<std::pair<int, int>> lineAfter;
    EXPECT_TRUE(waitUntil(
        [&] {
            lineAfter = darkColumns(observer.grab(window, kMemo), 15, 29);
            return lineAfter && lineAfter->second > lineBefore->second + 15;
        },
        3s))
        << "the typed text did not show behind the second line (it ended at x " << lineBefore->second << ")";
    EXPECT_EQ(darkColumns(observer.grab(window, kMemo), 2, 15), darkColumns(memoBefore, 2, 15))
        << "the first line changed";
    const Image wholeAfter = observer.grab(window, whole);
    int changedOutside = 0;
    std::optional<Point> firstChanged;
    for (int y = 0; y < whole.height; ++y)
        for (int x = 0; x < whole.width; ++x)
            if (!kMemo.contains({x, y}) && wholeAfter.at(x, y) != wholeBefore.at(x, y)) {
                ++changedOutside;
                if (!firstChanged) firstChanged = Point{x, y};
            }
    EXPECT_EQ(changedOutside, 0) << "pixels outside the memo changed, the first at " << firstChanged.value_or(Point{});
    EXPECT_EQ(wholeAfter.at(kSquareOnly.x, kSquareOnly.y), kRed);
    EXPECT_EQ(wholeAfter.at(kEllipseOnly.x, kEllipseOnly.y), kWhite);
}

// ---------------------------------------------------------------------------------------------
// The keyboard: Tab moves the focus among the visible controls only, Space presses the button
// that has it, and Escape closes nothing.

struct Key {
    KeySym key;
    unsigned modifiers = 0;
};

// Where the focus is once the keys were typed from the memo: on "Press Here", so that Space
// arms the timer, or back in the memo, so that Space and what follows are typed into it.
enum class FocusOn { PressHere, Memo };

struct FocusCase {
    const char* name;
    std::vector<Key> keys;
    FocusOn focus;
};

std::ostream& operator<<(std::ostream& out, const FocusCase& c) { return out << c.name; }

class KeyboardTest : public ::testing::Test {
protected:
    // The focus in the memo, behind the end of its second line, and the circle watched.
    void SetUp() override {
        window_ = session_.start();
        session_.waitFirstPaint();
        observer().click(window_, kMemo.x + 250, kMemo.y + 22);
        observer().focus(window_);
        recorder_.emplace(session_.server(), window_, std::vector<Point>{kCircleOnly}, Clock::now());
        recorder_->waitUntil(10);
    }

    void type(const std::vector<Key>& keys) {
        for (const Key& k : keys) observer().keyTap(k.key, k.modifiers);
    }


    Observer& observer() { return session_.observer(); }

    DemoSession session_;
    Window window_ = 0;
    std::optional<Recorder> recorder_;
};

class FocusTest : public KeyboardTest, public ::testing::WithParamInterface<FocusCase> {};

// The hidden button sits between "Press Here" and the memo in the tab order. Were it ever to take
// the focus, Space would click it: a flash at once, without the timer's second.
TEST_P(FocusTest, SpaceAfterTheKeysPressesPressHereOnlyWhenItHasTheFocus) {
    type(GetParam().keys);
    // The memo as the keys left it (a Tab into it selects its text, one out of it takes the caret
    // away), once its picture has held for 100 ms.
    Image memo = observer().grab(window_, kMemo);
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(100ms);
        Image again = observer().grab(window_, kMemo);
        if (again == memo) break;
        memo = std::move(again);
    }
    const double before = recorder_->now();
    observer().keyTap(XK_space);
    const double after = recorder_->now();

    if (GetParam().focus == FocusOn::PressHere) {
        const auto lime = recorder_->waitFor(0, kLime, before, 3s);
        ASSERT_TRUE(lime) << "Space gave no flash\n" << recorder_->describe(0);
        EXPECT_GE(lime->ms - before, 1000) << recorder_->describe(0);
        EXPECT_LE(lime->previousMs - after, 1000 + 400) << recorder_->describe(0);
        recorder_->waitUntil(lime->ms + 1000);
        EXPECT_EQ(recorder_->countOf(0, kLime), 1u) << recorder_->describe(0);
        EXPECT_EQ(recorder_->countOf(0, kWhite), 1u) << "the flash did not end in white\n" << recorder_->describe(0);
        EXPECT_TRUE(observer().grab(window_, kMemo) == memo) << "Space went into the memo";
    } else {
        observer().typeText("X");
        EXPECT_TRUE(waitUntil([&] { return !(observer().grab(window_, kMemo) == memo); }, 3s))
            << "Space and X did not reach the memo";
        recorder_->waitUntil(after + 1000 + 400);
        EXPECT_EQ(recorder_->countOf(0, kLime), 0u) << "a flash with the focus in the memo\n" << recorder_->describe(0);
    }
    EXPECT_TRUE(session_.program().running());
}

const FocusCase kFocusCases[] = {
    {"TabGoesToPressHere", {{XK_Tab}}, FocusOn::PressHere},
    {"SecondTabSkipsTheHiddenButton", {{XK_Tab}, {XK_Tab}}, FocusOn::Memo},
    {"ThirdTabIsOnPressHereAgain", {{XK_Tab}, {XK_Tab}, {XK_Tab}}, FocusOn::PressHere},
    {"ShiftTabSkipsTheHiddenButton", {{XK_Tab, kShift}}, FocusOn::PressHere},
    {"NoTabLeavesItInTheMemo", {}, FocusOn::Memo},
};

INSTANTIATE_TEST_SUITE_P(Keys, FocusTest, ::testing::ValuesIn(kFocusCases),
                         [](const ::testing::TestParamInfo<FocusCase>& p) { return std::string(p.param.name); });

struct EscapeCase {
    const char* name;
    std::vector<Key> keys;  // from the memo, before Escape
};

std::ostream& operator<<(std::ostream& out, const EscapeCase& c) { return out << c.name; }

class EscapeTest : public KeyboardTest, public ::testing::WithParamInterface<EscapeCase> {};

// Keys are handled in order: once a repaint asked for after Escape has run, Escape had its
// chance to close the window.
TEST_P(EscapeTest, LeavesTheWindowOpen) {
    type(GetParam().keys);
    observer().keyTap(XK_Escape);
    const Rect client = observer().clientRect(window_);
    const Window cover = observer().cover(Rect{client.x + 15, client.y + 15, 30, 80}, Rgb{10, 20, 30});
    std::this_thread::sleep_for(30ms);
    observer().uncover(cover);
    EXPECT_TRUE(observer().waitForPixel(window_, kSquareOnly, kRed, 3s)) << "no repaint after Escape";
    EXPECT_TRUE(session_.program().running()) << "Escape ended the program";
    EXPECT_TRUE(observer().isViewable(window_));
    EXPECT_EQ(session_.program().stderrText(), "");
}

INSTANTIATE_TEST_SUITE_P(Focus, EscapeTest,
                         ::testing::Values(EscapeCase{"InTheMemo", {}}, EscapeCase{"OnPressHere", {{XK_Tab}}}),
                         [](const ::testing::TestParamInfo<EscapeCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace e2e
