// How the program lives among other X clients that race it, misbehave or went away: selection
// requestors that vanish, answers nobody asked for, drag-and-drop messages from dead windows, a
// window manager that exited, a display that never answers, a second screen, a server without
// RandR and absurd monitors. Each harm is done by a client of the test's own on a real Xvfb.

#include <gtest/gtest.h>

#include <poll.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "DemoSession.h"
#include "SelectionNotify.h"
#include "FakeDisplay.h"
#include "Process.h"

// Raw Xlib last: its macros (None, Bool, Status, ...) would clash with the headers above.
#include "XErrorTrap.h"
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr char kErrorLinePrefix[] = "simpledemo: X error ";
// A strip over the square's left part, away from both ellipses: uncovering it starts a paint.
constexpr Rect kSquareStrip{15, 15, 30, 80};
// The first word of the memo, where a double click selects it.
constexpr Point kMemoWord{kMemo.x + 12, kMemo.y + 8};

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

// The program's standard error holds nothing but reports of X errors, and at most `most` of them.
void expectErrorLinesAtMost(const std::string& errors, std::size_t most) {
    const auto all = lines(errors);
    EXPECT_LE(all.size(), most) << errors;
    for (const std::string& line : all) EXPECT_EQ(line.rfind(kErrorLinePrefix, 0), 0u) << line;
}

// A client of the test's that does the harm. Its own errors are caught, never fatal.
class Peer {
public:
    explicit Peer(const XServer& server, const std::string& display = {}) {
        display_ = XOpenDisplay((display.empty() ? server.display() : display).c_str());
        if (!display_) throw std::runtime_error("cannot open " + server.display());
        trap_ = std::make_unique<XErrorTrap>(display_);
    }
    ~Peer() {
        trap_.reset();
        XCloseDisplay(display_);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    Display* display() const { return display_; }
    Atom atom(const char* name) { return XInternAtom(display_, name, False); }
    ::Window newWindow() {
        return XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    }
    // A window id that names nothing any more.
    ::Window deadWindow() {
        const ::Window window = newWindow();
        XDestroyWindow(display_, window);
        XSync(display_, False);
        return window;
    }
    void send(::Window to, XEvent event) {
        XSendEvent(display_, to, False, NoEventMask, &event);
        XSync(display_, False);
    }
    void clientMessage(::Window to, const char* type, std::array<long, 5> data) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = to;
        event.xclient.message_type = atom(type);
        event.xclient.format = 32;
        for (std::size_t i = 0; i < data.size(); ++i) event.xclient.data.l[i] = data[i];
        send(to, event);
    }
    void selectionNotify(::Window to, ::Window requestor, Atom selection, Atom target, Atom property) {
        XEvent event{};
        event.xselection = e2e::selectionNotify<XSelectionEvent>(requestor, selection, target, property, CurrentTime);
        send(to, event);
    }
    // Waits for the next event of a kind on any of this client's windows.
    bool nextEvent(int type, XEvent& event, std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            while (XPending(display_) > 0) {
                XNextEvent(display_, &event);
                if (event.type == type) return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            pollfd entry{ConnectionNumber(display_), POLLIN, 0};
            poll(&entry, 1, static_cast<int>(std::min<long long>(left.count(), 50)));
        }
    }

private:
    Display* display_ = nullptr;
    std::unique_ptr<XErrorTrap> trap_;
};

// The program handles events in order: once it has painted a strip uncovered after the harm, it
// has handled the harm too.
void expectRepaints(DemoSession& session) {
    Observer& observer = session.observer();
    const Rect client = observer.clientRect(session.window());
    const Window cover =
        observer.cover({client.x + kSquareStrip.x, client.y + kSquareStrip.y, kSquareStrip.width, kSquareStrip.height});
    ASSERT_EQ(observer.pixel(session.window(), kSquareOnly), kBlack);
    observer.uncover(cover);
    EXPECT_TRUE(observer.waitForPixel(session.window(), kSquareOnly, kRed, 5s).has_value())
        << "no repaint after the harm; the program " << (session.program().running() ? "runs" : "ended") << "\n"
        << session.program().stderrText();
}

// Closes the window as a user would; the program ends with 0.
void expectCleanEnd(DemoSession& session) {
    session.observer().closeWindow(session.window());
    const auto code = session.program().waitExit(5s);
    ASSERT_TRUE(code.has_value()) << "still running 5 s after the close";
    EXPECT_EQ(*code, 0) << session.program().stderrText();
}

class PeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        session_.start();
        session_.waitFirstPaint();
    }
    Window window() const { return session_.window(); }

    DemoSession session_;
};

// ---------------------------------------------------------------------------------------------
// A client asks for a selection that the memo owns and destroys its window at once: the answer
// goes to a window that is gone.

struct SelectionCase {
    const char* name;
    const char* selection;
};

void PrintTo(const SelectionCase& c, std::ostream* out) { *out << c.name; }

class VanishingRequestor : public PeerTest, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(VanishingRequestor, IsReportedOnceAndTheProgramGoesOn) {
    Observer& observer = session_.observer();
    Peer peer(session_.server());
    const Atom selection = peer.atom(GetParam().selection);
    observer.focus(window());
    observer.click(window(), kMemoWord.x, kMemoWord.y);
    observer.click(window(), kMemoWord.x, kMemoWord.y);
    if (selection != XA_PRIMARY) observer.keyTap(XK_c, kControl);
    const auto deadline = Clock::now() + 5s;
    while (XGetSelectionOwner(peer.display(), selection) == 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_NE(XGetSelectionOwner(peer.display(), selection), 0u) << "the memo did not take the selection";

    const Atom property = peer.atom("E2E_TAKEN");
    for (int i = 0; i < 20; ++i) {
        const ::Window requestor = peer.newWindow();
        XConvertSelection(peer.display(), selection, peer.atom("UTF8_STRING"), property, requestor, CurrentTime);
        XDestroyWindow(peer.display(), requestor);
    }
    XSync(peer.display(), False);

    // A requestor that stays gets its answer: the program took the others and still serves.
    const ::Window requestor = peer.newWindow();
    XConvertSelection(peer.display(), selection, peer.atom("UTF8_STRING"), property, requestor, CurrentTime);
    XFlush(peer.display());
    XEvent answer{};
    ASSERT_TRUE(peer.nextEvent(SelectionNotify, answer, 5s))
        << "no answer; the program " << (session_.program().running() ? "runs" : "ended") << "\n"
        << session_.program().stderrText();
    EXPECT_EQ(answer.xselection.property, property);
    const std::string errors = session_.program().stderrText();
    expectErrorLinesAtMost(errors, 2);
    std::printf("what the program said:\n%s", errors.c_str());
    expectCleanEnd(session_);
}

INSTANTIATE_TEST_SUITE_P(Selections, VanishingRequestor,
                         ::testing::Values(SelectionCase{"Primary", "PRIMARY"}, SelectionCase{"Clipboard", "CLIPBOARD"}),
                         [](const ::testing::TestParamInfo<SelectionCase>& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------------------------
// Answers to pastes that the program never asked for, naming a bad atom or a bad window.

enum class Forged { UnknownAtom, DeadRequestor };

struct ForgedCase {
    const char* name;
    Forged what;
};

void PrintTo(const ForgedCase& c, std::ostream* out) { *out << c.name; }

class UnaskedAnswer : public PeerTest, public ::testing::WithParamInterface<ForgedCase> {};

TEST_P(UnaskedAnswer, IsIgnoredWithoutAWord) {
    Peer peer(session_.server());
    const Atom clipboard = peer.atom("CLIPBOARD");
    const Atom utf8 = peer.atom("UTF8_STRING");
    switch (GetParam().what) {
        case Forged::UnknownAtom:
            // An atom number far beyond any the server has handed out.
            peer.selectionNotify(window(), window(), clipboard, utf8, 0x3ffff000);
            break;
        case Forged::DeadRequestor:
            peer.selectionNotify(window(), peer.deadWindow(), clipboard, utf8, clipboard);
            break;
    }
    expectRepaints(session_);
    EXPECT_TRUE(session_.program().running());
    EXPECT_EQ(session_.program().stderrText(), "");
    expectCleanEnd(session_);
}

INSTANTIATE_TEST_SUITE_P(Forgeries, UnaskedAnswer,
                         ::testing::Values(ForgedCase{"UnknownAtom", Forged::UnknownAtom},
                                           ForgedCase{"DeadRequestor", Forged::DeadRequestor}),
                         [](const ::testing::TestParamInfo<ForgedCase>& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------------------------
// A paste is pending when a paint begins; during the paint the user closes the window and the
// answer arrives. The close ends the program with 0, whatever comes after it.

TEST_F(PeerTest, CloseQueuedWithAPasteAnswerDuringAPaintEndsWithZero) {
    Observer& observer = session_.observer();
    Peer owner(session_.server());
    const Atom clipboard = owner.atom("CLIPBOARD");
    const ::Window owning = owner.newWindow();
    XSetSelectionOwner(owner.display(), clipboard, owning, CurrentTime);
    XSync(owner.display(), False);

    observer.focus(window());
    observer.click(window(), kMemoWord.x, kMemoWord.y);
    observer.keyTap(XK_v, kControl);
    XEvent request{};
    ASSERT_TRUE(owner.nextEvent(SelectionRequest, request, 5s)) << "the program did not ask for the clipboard";

    const Rect client = observer.clientRect(window());
    const Window cover =
        observer.cover({client.x + kSquareStrip.x, client.y + kSquareStrip.y, kSquareStrip.width, kSquareStrip.height});
    observer.uncover(cover);
    ASSERT_TRUE(observer.waitForPixel(window(), kSquareOnly, kRed, 5s).has_value()) << "the paint did not begin";
    // The paint goes on for 600 ms from here: both events wait in the queue until it ends.
    observer.closeWindow(window());
    const XSelectionRequestEvent& asked = request.xselectionrequest;
    const Atom offered[] = {owner.atom("UTF8_STRING")};
    XChangeProperty(owner.display(), asked.requestor, asked.property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(offered), 1);
    owner.selectionNotify(asked.requestor, asked.requestor, asked.selection, asked.target, asked.property);

    const auto code = session_.program().waitExit(5s);
    ASSERT_TRUE(code.has_value()) << "still running 5 s after the close";
    EXPECT_EQ(*code, 0) << session_.program().stderrText();
    EXPECT_EQ(session_.program().stderrText(), "");
}

// Another client destroys the main window (any client may): the program cannot show it again, so
// it says so in one line and ends, rather than running on with nothing to show.
TEST_F(PeerTest, MainWindowDestroyedByAnotherClientEndsWithOneLine) {
    Peer other(session_.server());
    XDestroyWindow(other.display(), window());
    XSync(other.display(), False);
    const auto code = session_.program().waitExit(5s);
    ASSERT_TRUE(code.has_value()) << "the program ran on without its window";
    EXPECT_EQ(*code, 1);
    EXPECT_EQ(session_.program().stderrText(),
              "simpledemo: the window \"simple demo part one\" was destroyed by another program; exiting\n");
}

// ---------------------------------------------------------------------------------------------
// Drag-and-drop messages from a source window that is gone: before the drag entered, or after.

struct DragCase {
    const char* name;
    bool goneBeforeEnter;
    std::size_t errorLines;
};

void PrintTo(const DragCase& c, std::ostream* out) { *out << c.name; }

class DeadDragSource : public PeerTest, public ::testing::WithParamInterface<DragCase> {};

TEST_P(DeadDragSource, LeavesTheProgramRunning) {
    Peer peer(session_.server());
    const Atom plain = peer.atom("text/plain");
    const Atom utf8 = peer.atom("UTF8_STRING");
    ::Window source = GetParam().goneBeforeEnter ? peer.deadWindow() : peer.newWindow();
    if (!GetParam().goneBeforeEnter) {
        const Atom types[] = {plain, utf8, XA_STRING, peer.atom("TEXT")};
        XChangeProperty(peer.display(), source, peer.atom("XdndTypeList"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(types), 4);
    }
    const Rect client = session_.observer().clientRect(window());
    const long position = (static_cast<long>(client.x + kMemoWord.x) << 16) | (client.y + kMemoWord.y);
    const auto s = static_cast<long>(source);
    // Version 5, more than three types: the list is read from the source's XdndTypeList.
    peer.clientMessage(window(), "XdndEnter", {s, (5L << 24) | 1, static_cast<long>(plain), static_cast<long>(utf8), 0});
    if (!GetParam().goneBeforeEnter) {
        XDestroyWindow(peer.display(), source);
        XSync(peer.display(), False);
    }
    for (int i = 0; i < 5; ++i)
        peer.clientMessage(window(), "XdndPosition", {s, 0, position, CurrentTime, static_cast<long>(peer.atom("XdndActionCopy"))});
    peer.clientMessage(window(), "XdndDrop", {s, 0, CurrentTime, 0, 0});
    peer.clientMessage(window(), "XdndLeave", {s, 0, 0, 0, 0});

    expectRepaints(session_);
    EXPECT_TRUE(session_.program().running());
    expectErrorLinesAtMost(session_.program().stderrText(), GetParam().errorLines);
    expectCleanEnd(session_);
}

INSTANTIATE_TEST_SUITE_P(Moments, DeadDragSource,
                         ::testing::Values(DragCase{"GoneBeforeTheDragEntered", true, 0},
                                           DragCase{"GoneDuringTheDrag", false, 2}),
                         [](const ::testing::TestParamInfo<DragCase>& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------------------------
// openbox ended by SIGTERM leaves its _NET_SUPPORTING_WM_CHECK on the root, naming a window that
// is gone (the server keeps root properties: it does not reset). "Press Here" still works.

struct StaleManagerCase {
    const char* name;
    bool managerGoneBeforeStart;
};

void PrintTo(const StaleManagerCase& c, std::ostream* out) { *out << c.name; }

class StaleWindowManager : public ::testing::TestWithParam<StaleManagerCase> {};

TEST_P(StaleWindowManager, PressHereStillFlashes) {
    DemoSession session;
    auto manager = std::make_unique<WindowManager>(session.server());
    const auto stop = [&] {
        manager->stop();
        manager.reset();
        const auto check = session.observer().cardinals(session.observer().root(), "_NET_SUPPORTING_WM_CHECK");
        ASSERT_EQ(check.size(), 1u) << "openbox took its check window's name with it";
        ASSERT_FALSE(session.observer().exists(check[0]));
    };
    if (GetParam().managerGoneBeforeStart) stop();
    session.start();
    session.waitFirstPaint();
    if (!GetParam().managerGoneBeforeStart) stop();

    session.observer().click(session.window(), kButton1.x + kButton1.width / 2, kButton1.y + kButton1.height / 2);
    EXPECT_TRUE(session.observer().waitForPixel(session.window(), kCircleOnly, kLime, 5s).has_value())
        << "no flash; the program " << (session.program().running() ? "runs" : "ended") << "\n"
        << session.program().stderrText();
    EXPECT_TRUE(session.program().running());
    expectErrorLinesAtMost(session.program().stderrText(), 2);
    expectCleanEnd(session);
}

INSTANTIATE_TEST_SUITE_P(Moments, StaleWindowManager,
                         ::testing::Values(StaleManagerCase{"GoneBeforeTheProgramStarted", true},
                                           StaleManagerCase{"GoneWhileTheProgramRuns", false}),
                         [](const ::testing::TestParamInfo<StaleManagerCase>& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------------------------
// A display that accepts the connection and then says nothing, starts a greeting and stops, or
// hangs up as a server that resets does.

struct SilentCase {
    const char* name;
    std::string greeting;
};

void PrintTo(const SilentCase& c, std::ostream* out) { *out << c.name; }

class SilentDisplay : public ::testing::TestWithParam<SilentCase> {};

TEST_P(SilentDisplay, ProgramGivesUpAfterAFewSecondsWithTheUsualText) {
    FakeDisplay fake(GetParam().greeting);
    Process::Options run;
    run.argv = {SIMPLEDEMO_PATH};
    run.setEnvironment = {{"DISPLAY", fake.display()}};
    const auto started = Clock::now();
    Process program(std::move(run));
    const auto code = program.waitExit(20s);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    ASSERT_TRUE(code.has_value()) << "still waiting for the display after 20 s";
    EXPECT_EQ(*code, 1);
    EXPECT_GE(ms, 5000) << "gave up before the connection's time was up";
    EXPECT_LE(ms, 15000);
    const std::string errors = program.stderrText();
    EXPECT_NE(errors.find("Cannot open display " + fake.display() + "."), std::string::npos) << errors;
    for (const char* marker : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:", "WARNING: ThreadSanitizer"})
        EXPECT_EQ(errors.find(marker), std::string::npos) << errors;
}

// The start of a successful greeting that announces 256 KiB more and never sends them.
const std::string kStalledGreeting{"\x01\x00\x0b\x00\x00\x00\xff\xff\x00\x00\x01\x00", 12};

INSTANTIATE_TEST_SUITE_P(Servers, SilentDisplay,
                         ::testing::Values(SilentCase{"SaysNothing", ""}, SilentCase{"StopsInItsGreeting", kStalledGreeting}),
                         [](const ::testing::TestParamInfo<SilentCase>& p) { return std::string(p.param.name); });

// A server resets when its last client leaves and hangs up on every connection it holds then, one
// still in its greeting too; the program that connected at that moment tries once more, and
// only once, as a server that hangs up on every attempt (or refuses the program) does not change
// its mind.
TEST(ResettingDisplay, ProgramConnectsOnceMoreAndShowsItsWindow) {
    DemoSession session;
    FakeDisplay fake(1, session.server().display());
    Program program(session.server(), SIMPLEDEMO_PATH, {}, {{"DISPLAY", fake.display()}});
    Window window = 0;
    try {
        window = session.observer().findWindow(kTitle, 10s);
    } catch (const std::runtime_error&) {
    }
    ASSERT_NE(window, 0u) << "no window; the program " << (program.running() ? "runs" : "ended") << "\n"
                          << program.stderrText();
    EXPECT_TRUE(session.observer().waitForPixel(window, kEllipseOnly, kWhite, 10s).has_value()) << "no first paint";
    EXPECT_EQ(fake.connections(), 2);
    EXPECT_EQ(program.stderrText().find("Cannot open display"), std::string::npos) << program.stderrText();
    expectNoSanitizerReport(program);
}

TEST(ResettingDisplay, ProgramThatIsHungUpOnTwiceSaysItCannotOpenTheDisplay) {
    XServer server;
    FakeDisplay fake(1000, server.display());
    Program program(server, SIMPLEDEMO_PATH, {}, {{"DISPLAY", fake.display()}});
    const auto code = program.waitExit(20s);
    ASSERT_TRUE(code.has_value()) << "still running after 20 s";
    EXPECT_EQ(*code, 1);
    EXPECT_NE(program.stderrText().find("Cannot open display " + fake.display() + "."), std::string::npos)
        << program.stderrText();
    // The first attempt, the one after the hang-up, and none for the box that would tell of it.
    EXPECT_EQ(fake.connections(), 2);
    expectNoSanitizerReport(program);
}

// ---------------------------------------------------------------------------------------------
// Screens and monitors.

// The top-level window with that title among the children of a screen's root, 0 if none.
::Window findOnScreen(Display* display, int screen, const char* title, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        ::Window found = 0;
        if (XQueryTree(display, RootWindow(display, screen), &root, &parent, &children, &count)) {
            for (unsigned i = 0; i < count && !found; ++i) {
                char* name = nullptr;
                if (XFetchName(display, children[i], &name) && name) {
                    if (std::string(name) == title) found = children[i];
                    XFree(name);
                }
            }
            if (children) XFree(children);
        }
        if (found) return found;
        std::this_thread::sleep_for(20ms);
    }
    return 0;
}

TEST(OtherScreens, WindowOnTheSecondScreenCoversThatScreen) {
    XServer server({.width = 1280, .height = 800, .moreScreens = {{800, 600}}});
    Peer peer(server);
    Program program(server, SIMPLEDEMO_PATH, {}, {{"DISPLAY", server.display() + ".1"}});
    Display* display = peer.display();
    const ::Window window = findOnScreen(display, 1, kTitle, 10s);
    ASSERT_NE(window, 0u) << "no window on screen 1\n" << program.stderrText();
    EXPECT_EQ(findOnScreen(display, 0, kTitle, 0ms), 0u) << "a window on screen 0 as well";
    // Its size once the program has placed it.
    std::this_thread::sleep_for(300ms);
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(display, window, &attributes));
    EXPECT_EQ(attributes.root, RootWindow(display, 1));
    // No window manager: the window is a child of the root, so its position is the screen's.
    EXPECT_EQ(attributes.x, 0);
    EXPECT_EQ(attributes.y, 0);
    EXPECT_EQ(attributes.width, 800);
    EXPECT_EQ(attributes.height, 600);
    EXPECT_EQ(program.stderrText(), "");
}

TEST(OtherServers, WithoutRandrTheWholeScreenIsThePrimaryMonitorAndNothingIsSaid) {
    DemoSession session({.server = {.disabledExtensions = {"RANDR"}}});
    session.start();
    session.waitFirstPaint();
    EXPECT_EQ(session.observer().clientRect(session.window()), (Rect{0, 0, 1024, 768}));
    EXPECT_EQ(session.program().stderrText(), "");
}

struct AbsurdCase {
    const char* name;
    std::vector<Monitor> monitors;
};

void PrintTo(const AbsurdCase& c, std::ostream* out) { *out << c.name; }

class AbsurdMonitor : public ::testing::TestWithParam<AbsurdCase> {};

// A primary monitor that cannot be on the screen counts as none: the window is as large as the
// whole screen.
TEST_P(AbsurdMonitor, IsIgnoredAsIfAbsent) {
    DemoSession session({.monitors = GetParam().monitors});
    session.start();
    session.waitFirstPaint();
    EXPECT_EQ(session.observer().clientRect(session.window()), (Rect{0, 0, 1024, 768}));
    EXPECT_TRUE(session.program().running());
}

INSTANTIATE_TEST_SUITE_P(
    Geometries, AbsurdMonitor,
    ::testing::Values(AbsurdCase{"LargerThanTheScreen", {{"HUGE", {0, 0, 5000, 4000}, true}}},
                      AbsurdCase{"WiderThanTheScreen", {{"WIDE", {0, 0, 2048, 768}, true}}},
                      AbsurdCase{"LeftOfTheScreen", {{"LEFT", {-100, 0, 1024, 768}, true}}},
                      AbsurdCase{"BeyondTheRightEdge", {{"RIGHT", {512, 0, 1024, 768}, true}}}),
    [](const ::testing::TestParamInfo<AbsurdCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace e2e
