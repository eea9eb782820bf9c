// Proves the end-to-end tooling against a real Xvfb, with a window of the test's own on a third
// connection standing in for the program.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Framebuffer.h"
#include "Monitors.h"
#include "Observer.h"
#include "Sampler.h"
#include "Program.h"
#include "WindowManager.h"
#include "XServer.h"

// After GoogleTest, which their macros would break.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

namespace e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr Rgb kBackground = Rgb::hex(0x336699);
constexpr Rgb kStrip = Rgb::hex(0xff8000);
constexpr Rgb kRed = Rgb::hex(0xff0000);
constexpr Rgb kBlue = Rgb::hex(0x0000ff);
// Spans x 100 to 339 and y 80 to 239, so it fits on the 640x480 screen of the fixture with space
// on every side.
constexpr Rect kWindowRect{100, 80, 240, 160};
// In window coordinates.
constexpr Rect kStripRect{20, 30, 100, 12};
constexpr const char* kTitle = "support self test";

double msBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Packs the channels as red, green, blue from the high byte down, so kStrip becomes 0xff8000
// again. This assumes a visual with that layout. The casts widen red and green before they are
// shifted.
unsigned long pixelOf(Rgb colour) {
  return static_cast<unsigned long>(colour.r) << 16 | static_cast<unsigned long>(colour.g) << 8 | colour.b;
}

// A plain Xlib client with one top-level window, in place of the program under test.
class TestClient {
 public:
  // Chooses which title properties create() sets, so that a lookup can be tried with each one
  // alone.
  struct Naming {
    bool netWmName = true;
    bool wmName = true;
  };

  // The destructor does not run when a constructor throws, so XCloseDisplay is not reached with
  // the null that a failed XOpenDisplay returns.
  explicit TestClient(const XServer& server) : display_(XOpenDisplay(server.display().c_str())) {
    if (!display_) throw std::runtime_error("test client cannot connect");
  }
  ~TestClient() { XCloseDisplay(display_); }
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;

  Display* display() const { return display_; }
  Window window() const { return window_; }
  // With False the server creates an atom that does not exist yet, so asking for a new name works
  // too.
  Atom atom(const char* name) { return XInternAtom(display_, name, False); }

  void create() { create(kWindowRect, Naming{}); }
  // Leaves the window unmapped; mapAndWait() has to follow before anything can be painted or
  // found. The title, hints, class and protocols are in place by then, so a window manager sees
  // them all when the map request comes.
  void create(Rect rect, Naming naming) {
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), rect.x, rect.y,
                                  static_cast<unsigned>(rect.width), static_cast<unsigned>(rect.height), 0, 0,
                                  pixelOf(kBackground));
    const std::string title = kTitle;
    const auto* bytes = reinterpret_cast<const unsigned char*>(title.data());
    const int length = static_cast<int>(title.size());
    if (naming.netWmName)
      XChangeProperty(display_, window_, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace, bytes,
                      length);
    // XA_STRING means Latin-1 and the other type UTF-8. The title is plain ASCII, so the same
    // bytes are right for both.
    if (naming.wmName) XChangeProperty(display_, window_, XA_WM_NAME, XA_STRING, 8, PropModeReplace, bytes, length);
    // Placed where asked, as a program that positions its own window.
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = rect.x;
    hints.y = rect.y;
    hints.width = rect.width;
    hints.height = rect.height;
    XSetWMNormalHints(display_, window_, &hints);
    // XClassHint holds pointers to non-const char, so the names are local arrays and not literals.
    char instance[] = "selftest", className[] = "SupportSelfTest";
    XClassHint classHint{instance, className};
    XSetClassHint(display_, window_, &classHint);
    Atom deleteWindow = atom("WM_DELETE_WINDOW");
    XSetWMProtocols(display_, window_, &deleteWindow, 1);
    // Selected before the window is mapped, or the MapNotify that mapAndWait() waits for would not
    // be sent to this client.
    XSelectInput(display_, window_,
                 ExposureMask | ButtonPressMask | KeyPressMask | StructureNotifyMask);
  }

  // A failed ASSERT_TRUE returns from this function alone, which is why it has to be void; the
  // caller continues unless it checks for the failure itself.
  void mapAndWait() {
    XMapWindow(display_, window_);
    ASSERT_TRUE(waitEvent(MapNotify, 5s)) << "the test window was not mapped";
  }

  // Paints in window coordinates. The XSync makes the server carry out the fill before this
  // returns, so another connection can read the new colour at once, and times taken just before
  // and after the call enclose the moment of painting.
  void fill(Rect rect, Rgb colour) {
    GC gc = XCreateGC(display_, window_, 0, nullptr);
    XSetForeground(display_, gc, pixelOf(colour));
    XFillRectangle(display_, window_, gc, rect.x, rect.y, static_cast<unsigned>(rect.width),
                   static_cast<unsigned>(rect.height));
    XFreeGC(display_, gc);
    XSync(display_, False);
  }
  // Takes the size from kWindowRect and not from the window, so it covers a window created with
  // the default rectangle.
  void fillAll(Rgb colour) { fill(Rect{0, 0, kWindowRect.width, kWindowRect.height}, colour); }

  // Returns the first event of the type and drops events of other types that come before it, so
  // wait for events in the order in which they are expected. The queue is drained before poll,
  // because events that Xlib has already read no longer make the socket readable. Even a timeout
  // of zero looks through the queue once.
  std::optional<XEvent> waitEvent(int type, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == type) return event;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd entry{ConnectionNumber(display_), POLLIN, 0};
      // The time left was rounded down to whole milliseconds, so one is added to keep poll from
      // waking just short of the deadline: with 49.7 ms left, it waits up to 50. An early or
      // interrupted wake-up does no harm, as the loop computes the time again.
      poll(&entry, 1, static_cast<int>(left.count()) + 1);
    }
  }

  // Events of one type that arrive within the period.
  std::vector<XEvent> collect(int type, std::chrono::milliseconds period) {
    std::vector<XEvent> events;
    const auto end = Clock::now() + period;
    // Each round waits only for the rest of the period, so the call takes about the whole period
    // whether events come or not. Events of other types are lost, as in waitEvent().
    while (Clock::now() < end)
      if (auto event = waitEvent(type, std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now())))
        events.push_back(*event);
    return events;
  }

 private:
  Display* display_;
  Window window_ = None;
};

// A server with a framebuffer file, the observer, and the stand-in client's window mapped and
// painted: background with a strip of another colour.
class SupportTest : public ::testing::Test {
 protected:
  // The order matters. The window must be mapped before it can be painted or found, and the
  // exposes caused by mapping are drained first, so that tests which count exposes see just the
  // ones they provoke. The strip comes last over the background that the server painted.
  void SetUp() override {
    client.create();
    client.mapAndWait();
    client.collect(Expose, 20ms);
    client.fill(kStripRect, kStrip);
    window = observer.findWindow(kTitle, 5s);
  }

  // Members are constructed in this order and destroyed in reverse, so the client and the observer
  // are gone before their server is killed.
  XServer server{XServer::Options{640, 480, true}};
  Observer observer{server};
  TestClient client{server};
  Window window = None;
};

TEST(XServerTest, ServesItsOwnDisplayOfTheAskedSizeUntilKilled) {
  XServer first(XServer::Options{800, 600, false});
  XServer second;
  // Both servers run at the same time here, so the numbers they picked must differ.
  EXPECT_NE(first.display(), second.display());
  ASSERT_EQ(first.display().front(), ':');

  Display* display = XOpenDisplay(first.display().c_str());
  ASSERT_NE(display, nullptr);
  EXPECT_EQ(DisplayWidth(display, DefaultScreen(display)), 800);
  EXPECT_EQ(DisplayHeight(display, DefaultScreen(display)), 600);
  EXPECT_EQ(DefaultDepth(display, DefaultScreen(display)), 24);
  // 96 dpi: 800 px are 212 mm.
  EXPECT_EQ(DisplayWidthMM(display, DefaultScreen(display)), 212);
  XCloseDisplay(display);
  EXPECT_TRUE(first.framebufferFile().empty());

  // The display number may be taken by another test's server at once, so the end of this one
  // shows on a connection it accepted: the server hangs up.
  const int connection = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(connection, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The socket is named after the bare number, so the colon is cut off: display ":5" listens at
  // /tmp/.X11-unix/X5.
  const std::string path = "/tmp/.X11-unix/X" + first.display().substr(1);
  // The structure was zeroed and the last byte is left out of the copy, so the path stays
  // terminated even at full length.
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
  // Read before kill(), after which pid() gives -1; the check below would then address every
  // process it may signal instead of this one.
  const pid_t pid = first.pid();
  first.kill();
  EXPECT_FALSE(first.running());
  // Signal 0 tests for existence without sending anything. A zombie still exists, so -1 shows that
  // the server was waited for and not merely ended.
  EXPECT_EQ(::kill(pid, 0), -1) << "Xvfb is not reaped";
  pollfd hangup{connection, POLLIN, 0};
  // A hang-up makes the descriptor ready just as data would, so 1 here means that something
  // happened within 2 s and what it was is left to the recv.
  EXPECT_EQ(poll(&hangup, 1, 2000), 1);
  // End of file or a reset: either way nobody serves the connection any more.
  char byte = 0;
  // MSG_DONTWAIT keeps a connection that is still open from blocking the test: it shows up as
  // EAGAIN or EWOULDBLOCK, which fails below.
  const ssize_t got = recv(connection, &byte, 1, MSG_DONTWAIT);
  // Copied at once, since later calls may overwrite errno.
  const int error = errno;
  EXPECT_TRUE(got == 0 || (got < 0 && error != EAGAIN && error != EWOULDBLOCK))
      << "the connection is still served (recv " << got << ", errno " << error << ")";
  close(connection);
}

// The size is positive and so passes the constructor's own check; Xvfb itself has to refuse it.
// The second search string is Xvfb's own wording, which proves that its output is carried into the
// exception.
TEST(XServerTest, ReportsAServerThatCannotStart) {
  try {
    XServer server(XServer::Options{70000, 70000, false});
    FAIL() << "a 70000x70000 screen started";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("Xvfb exited"), std::string::npos) << error.what();
    EXPECT_NE(std::string(error.what()).find("Couldn't add screen"), std::string::npos) << error.what();
  }
}

TEST_F(SupportTest, FramebufferFileMirrorsTheScreen) {
  Framebuffer framebuffer(server.framebufferFile());
  EXPECT_EQ(framebuffer.width(), 640);
  EXPECT_EQ(framebuffer.height(), 480);
  // The strip in root coordinates: 100 + 20 and 80 + 30 put its corner at (120, 110). The window
  // has no border, so nothing else is added.
  const Rect strip{kWindowRect.x + kStripRect.x, kWindowRect.y + kStripRect.y, kStripRect.width, kStripRect.height};
  EXPECT_EQ(framebuffer.at(strip.x, strip.y), kStrip);
  EXPECT_EQ(framebuffer.at(kWindowRect.x, kWindowRect.y), kBackground);
  // Two separate ways to the same pixels, the file and a grab through the X connection, have to
  // agree over the whole window.
  EXPECT_EQ(framebuffer.grab(kWindowRect), observer.grabRoot(kWindowRect));
}

// The text becomes the suffix of the test's name, so it has to be unique and made of letters,
// digits or underscores, as GoogleTest demands.
struct NamingCase {
  const char* what;
  TestClient::Naming naming;
};

class FindWindowTest : public ::testing::TestWithParam<NamingCase> {};

// Uses a server of its own instead of SupportTest, whose SetUp would already have mapped a window
// that carries both names.
TEST_P(FindWindowTest, FindsTheViewableWindowByEitherName) {
  XServer server;
  Observer observer(server);
  TestClient client(server);
  client.create(kWindowRect, GetParam().naming);
  // Unmapped it is not there yet.
  EXPECT_THROW(observer.findWindow(kTitle, 50ms), std::runtime_error);
  client.mapAndWait();
  EXPECT_EQ(observer.findWindow(kTitle, 1s), client.window());
}

INSTANTIATE_TEST_SUITE_P(Names, FindWindowTest,
                         ::testing::Values(NamingCase{"NetWmNameOnly", {true, false}},
                                           NamingCase{"WmNameOnly", {false, true}},
                                           NamingCase{"Both", {true, true}}),
                         [](const auto& test) { return std::string(test.param.what); });

TEST_F(SupportTest, FindWindowGivesUpAfterItsTimeout) {
  const auto start = Clock::now();
  EXPECT_THROW(observer.findWindow("no such window", 200ms), std::runtime_error);
  const double ms = msBetween(start, Clock::now());
  // The lower bound shows that the search used its full timeout; the upper one is ten times as
  // long to allow for a busy machine.
  EXPECT_GE(ms, 200);
  EXPECT_LT(ms, 2000);
}

// Takes the window through three states: mapped, unmapped and destroyed. waitGone() is already
// satisfied by the second, while exists() turns false only at the third.
TEST_F(SupportTest, WaitGoneSeesTheWindowUnmapped) {
  EXPECT_TRUE(observer.isViewable(window));
  EXPECT_FALSE(observer.waitGone(window, 50ms));
  XUnmapWindow(client.display(), window);
  // Requests of different connections have no fixed order. The sync makes sure that the server has
  // unmapped the window before the observer asks about it.
  XSync(client.display(), False);
  EXPECT_TRUE(observer.waitGone(window, 1s));
  EXPECT_TRUE(observer.exists(window));
  XDestroyWindow(client.display(), window);
  XSync(client.display(), False);
  EXPECT_FALSE(observer.exists(window));
  EXPECT_FALSE(observer.isViewable(window));
  EXPECT_THROW(observer.clientRect(window), std::runtime_error);
}

TEST_F(SupportTest, ReadsGeometryAndPropertiesOfAnUnmanagedWindow) {
  EXPECT_EQ(observer.clientRect(window), kWindowRect);
  // Without a window manager there is no frame, so the extents equal the default ones and the
  // frame and client rectangles coincide.
  EXPECT_EQ(observer.frameExtents(window), FrameExtents{});
  EXPECT_EQ(observer.frameRect(window), kWindowRect);

  EXPECT_EQ(observer.stringProperty(window, "_NET_WM_NAME"), kTitle);
  EXPECT_EQ(observer.stringProperty(window, "WM_NAME"), kTitle);
  // A property that is not set gives nullopt, which keeps it apart from one that is set but empty.
  EXPECT_EQ(observer.stringProperty(window, "WM_ICON_NAME"), std::nullopt);
  EXPECT_EQ(observer.wmClass(window), (WmClass{"selftest", "SupportSelfTest"}));

  // Xlib takes format 32 data as an array of long, even where long has 64 bits. The values are a
  // width of 2, a height of 1 and two pixels; both pixels have the top bit set, which shows
  // whether they come back as the same 32 bits.
  const long icon[] = {2, 1, static_cast<long>(0xff102030), static_cast<long>(0x80405060)};
  XChangeProperty(client.display(), window, client.atom("_NET_WM_ICON"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(icon), 4);
  // Atom is an unsigned long, so this array already has the layout that format 32 needs. The count
  // passed below is in elements, not bytes, and the names must come back in this order.
  const Atom state[] = {client.atom("_NET_WM_STATE_ABOVE"), client.atom("_NET_WM_STATE_STICKY")};
  XChangeProperty(client.display(), window, client.atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(state), 2);
  XSync(client.display(), False);
  EXPECT_EQ(observer.cardinals(window, "_NET_WM_ICON"), (std::vector<std::uint32_t>{2, 1, 0xff102030, 0x80405060}));
  EXPECT_EQ(observer.netWmState(window), (std::vector<std::string>{"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY"}));
  // For lists, a property that is not set reads as empty.
  EXPECT_TRUE(observer.cardinals(window, "_NET_WM_PID").empty());
}

TEST_F(SupportTest, ReadsWhatIsOnScreen) {
  EXPECT_EQ(observer.pixel(window, 0, 0), kBackground);
  EXPECT_EQ(observer.pixel(window, kStripRect.x, kStripRect.y), kStrip);
  // right() and bottom() lie one past the end: the strip starts at x 20 and is 100 wide, so column
  // 119 is its last and column 120 shows the background again.
  EXPECT_EQ(observer.pixel(window, kStripRect.right() - 1, kStripRect.bottom() - 1), kStrip);
  EXPECT_EQ(observer.pixel(window, kStripRect.right(), kStripRect.y), kBackground);

  const Image image = observer.grab(window, Rect{0, 0, kWindowRect.width, kWindowRect.height});
  EXPECT_EQ(image.boundsOf(kStrip), kStripRect);
  // The two counts together leave no room for a third colour: 100 * 12 = 1200 strip pixels, and
  // 240 * 160 - 1200 = 37200 of background.
  EXPECT_EQ(image.count(kStrip), static_cast<std::size_t>(kStripRect.width * kStripRect.height));
  EXPECT_EQ(image.count(kBackground), static_cast<std::size_t>(kWindowRect.width * kWindowRect.height) -
                                          image.count(kStrip));

  // Past the right edge of the screen.
  EXPECT_THROW(observer.grab(window, Rect{530, 0, 20, 20}), std::runtime_error);
}

// A second thread paints at 100 ms and 250 ms while this one watches for 400 ms. The painter uses
// just the client's connection and the watch the observer's, so the threads share no Display, and
// the painter's timestamps are read only after join().
TEST_F(SupportTest, WatchTimesColourChangesMadeByAnotherClient) {
  // The first two points lie in the red fill, which covers x 0 to 119 and y 0 to 59 and so part of
  // the strip as well. The third lies in the blue fill alone. Each point therefore changes exactly
  // once.
  const std::vector<Point> points{{5, 5}, {kStripRect.x + 1, kStripRect.y + 1}, {230, 150}};
  Clock::time_point redSent, redDone, blueSent, blueDone;
  // The watch starts a little after this, so times since it bound the watch's own from above.
  const Clock::time_point watchStart = Clock::now();
  std::thread painter([&] {
    std::this_thread::sleep_until(watchStart + 100ms);
    redSent = Clock::now();
    client.fill(Rect{0, 0, 120, 60}, kRed);
    redDone = Clock::now();
    std::this_thread::sleep_until(watchStart + 250ms);
    blueSent = Clock::now();
    client.fill(Rect{200, 120, 40, 40}, kBlue);
    blueDone = Clock::now();
  });
  const auto samples = observer.watch(window, points, 400ms);
  painter.join();

  // At one poll every 2 ms there would be about 200 samples in 400 ms; a quarter of that is enough
  // on a busy machine.
  ASSERT_GT(samples.size(), 50u) << "polls far slower than every 2 ms";
  // The first fill comes 100 ms after the start, so the first sample still has the colours from
  // SetUp.
  EXPECT_EQ(samples.front().colours, (std::vector<Rgb>{kBackground, kStrip, kBackground}));
  const auto red = changes(samples, 0);
  const auto strip = changes(samples, 1);
  const auto blue = changes(samples, 2);
  ASSERT_EQ(red.size(), 1u);
  ASSERT_EQ(strip.size(), 1u);
  ASSERT_EQ(blue.size(), 1u);
  EXPECT_EQ(red[0].colour, kRed);
  EXPECT_EQ(strip[0].colour, kRed);
  EXPECT_EQ(blue[0].colour, kBlue);

  // A change is known only to lie between two samples, previousMs before it and ms at or after it,
  // so the checks are bounds. The watch's clock starts at or after watchStart, so its reading for
  // a moment is no larger than the time since watchStart.
  EXPECT_LE(red[0].previousMs, msBetween(watchStart, redDone));
  // Differences cancel the unknown start of the watch. The last sample without red came before
  // redDone and the first with blue after blueSent, so they are at least that far apart: with red
  // done at 101 ms and blue sent at 250 ms, at least 149 ms.
  EXPECT_GE(blue[0].ms - red[0].previousMs, msBetween(redDone, blueSent));
  // The same from the other side: the first sample with red came after redSent and the last
  // without blue before blueDone, so the distance between them cannot be greater than that.
  EXPECT_LE(blue[0].previousMs - red[0].ms, msBetween(redSent, blueDone));
  EXPECT_LT(red[0].ms - red[0].previousMs, 100) << "a long gap between polls";
}

TEST_F(SupportTest, WaitForPixelSeesALaterColour) {
  const auto before = Clock::now();
  // Nothing paints yet, so this call has to use up its timeout and return nullopt.
  EXPECT_EQ(observer.waitForPixel(window, Point{5, 5}, kRed, 50ms), std::nullopt);
  EXPECT_GE(msBetween(before, Clock::now()), 50);

  Clock::time_point fillSent, fillDone;
  std::thread painter([&] {
    // The delay lets the wait below begin first, so that it has to poll for the colour and does
    // not find it at once.
    std::this_thread::sleep_for(100ms);
    fillSent = Clock::now();
    client.fillAll(kRed);
    fillDone = Clock::now();
  });
  const auto seen = observer.waitForPixel(window, Point{5, 5}, kRed, 2s);
  const auto returned = Clock::now();
  painter.join();
  ASSERT_TRUE(seen.has_value());
  // The result is the moment the colour was seen. It is compared with fillSent and not fillDone,
  // because the observer can see the red before the client's own XSync has returned.
  EXPECT_GE(*seen, fillSent);
  EXPECT_LE(*seen, returned);
  EXPECT_LT(msBetween(fillDone, *seen), 100) << "polls far slower than every 2 ms";
}

// The position is in window coordinates, as the observer's click takes it.
struct ClickCase {
  int x;
  int y;
  unsigned button;
};

// SupportTest already derives from ::testing::Test, so just the parameter interface is added;
// TestWithParam would bring in Test a second time.
class ClickTest : public SupportTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(ClickTest, ArrivesAtTheWindowWhereAsked) {
  const ClickCase c = GetParam();
  observer.click(window, c.x, c.y, c.button);
  const auto event = client.waitEvent(ButtonPress, 2s);
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(event->xbutton.window, window);
  EXPECT_EQ(event->xbutton.x, c.x);
  EXPECT_EQ(event->xbutton.y, c.y);
  // Without a border or a manager, the root position is the window's origin plus the offset: a
  // click at (10, 20) arrives at (110, 100).
  EXPECT_EQ(event->xbutton.x_root, kWindowRect.x + c.x);
  EXPECT_EQ(event->xbutton.y_root, kWindowRect.y + c.y);
  EXPECT_EQ(event->xbutton.button, c.button);
}

// The corners are the edge cases. The last one is (239, 159), the final pixel inside the window;
// one step further would miss it.
INSTANTIATE_TEST_SUITE_P(Points, ClickTest,
                         ::testing::Values(ClickCase{10, 20, 1}, ClickCase{0, 0, 1},
                                           ClickCase{kWindowRect.width - 1, kWindowRect.height - 1, 3}),
                         [](const auto& test) {
                           // Gives names such as At10x20Button1, built from characters that
                           // GoogleTest accepts.
                           return "At" + std::to_string(test.param.x) + "x" + std::to_string(test.param.y) +
                                  "Button" + std::to_string(test.param.button);
                         });

TEST_F(SupportTest, TypesTextWithShiftWhereNeeded) {
  // Typed keys go to the window that has the focus, and no window manager runs here that would
  // assign it.
  observer.focus(window);
  observer.typeText("aZ!\n");
  observer.keyTap(XK_q, kControl);
  std::string typed;
  std::vector<unsigned> states;
  // Five keys are expected: a, Z, !, Return and Control with q. Shift and Control send a KeyPress
  // of their own, which is skipped below and not counted.
  while (states.size() < 5) {
    auto event = client.waitEvent(KeyPress, 2s);
    ASSERT_TRUE(event.has_value()) << "after " << typed;
    char text[8] = {};
    KeySym key;
    // XLookupString does not terminate the text, so one zeroed byte is kept back from it for that.
    XLookupString(&event->xkey, text, sizeof text - 1, &key, nullptr);
    if (IsModifierKey(key)) continue;
    typed += text;
    // The mask leaves out other state bits, such as those of Caps Lock or Num Lock, which have no
    // part in the comparison.
    states.push_back(event->xkey.state & (ShiftMask | ControlMask));
  }
  // The newline is typed with the Return key, which looks up as a carriage return. Control reduces
  // q to its low five bits: 0x71 & 0x1f is 0x11.
  EXPECT_EQ(typed, std::string("aZ!\r") + static_cast<char>(0x11));
  EXPECT_EQ(states, (std::vector<unsigned>{0, ShiftMask, ShiftMask, 0, ControlMask}));
  EXPECT_THROW(observer.typeText("\x01"), std::invalid_argument);
}

TEST_F(SupportTest, CloseWindowSendsDeleteWindow) {
  observer.closeWindow(window);
  const auto event = client.waitEvent(ClientMessage, 2s);
  ASSERT_TRUE(event.has_value());
  // The form that ICCCM lays down: the message's type is WM_PROTOCOLS, its format is 32, and the
  // first long names the protocol, one that the client listed in create().
  EXPECT_EQ(event->xclient.message_type, client.atom("WM_PROTOCOLS"));
  EXPECT_EQ(event->xclient.format, 32);
  EXPECT_EQ(static_cast<Atom>(event->xclient.data.l[0]), client.atom("WM_DELETE_WINDOW"));
}

TEST_F(SupportTest, UncoverExposesExactlyTheCoveredStrip) {
  // Lies below the strip, whose last row is 41, so the cover hides nothing but background. On the
  // screen it starts at (130, 180).
  const Rect inWindow{30, 100, 150, 25};
  const Rect onScreen{kWindowRect.x + inWindow.x, kWindowRect.y + inWindow.y, inWindow.width, inWindow.height};
  const Window cover = observer.cover(onScreen, kRed);
  EXPECT_EQ(observer.pixel(window, inWindow.x, inWindow.y), kRed);
  // The row just above the cover keeps its colour, which shows that the cover begins where it was
  // asked to.
  EXPECT_EQ(observer.pixel(window, inWindow.x, inWindow.y - 1), kBackground);
  // Also empties the queue, so that the exposes collected after uncover() come from the
  // uncovering.
  EXPECT_TRUE(client.collect(Expose, 30ms).empty()) << "exposed while still covered";

  observer.uncover(cover);
  const auto exposes = client.collect(Expose, 100ms);
  ASSERT_FALSE(exposes.empty());
  // Start values at the opposite ends of int, so that the first expose replaces all four.
  int left = std::numeric_limits<int>::max(), top = left, right = std::numeric_limits<int>::min(), bottom = right;
  long area = 0;
  for (const XEvent& e : exposes) {
    left = std::min(left, e.xexpose.x);
    top = std::min(top, e.xexpose.y);
    right = std::max(right, e.xexpose.x + e.xexpose.width);
    bottom = std::max(bottom, e.xexpose.y + e.xexpose.height);
    // The server may report the region as several rectangles. Their outline alone would not reveal
    // a hole, which makes this sum smaller, or an overlap, which makes it larger; the expected
    // area is 150 * 25 = 3750.
    area += static_cast<long>(e.xexpose.width) * e.xexpose.height;
  }
  EXPECT_EQ((Rect{left, top, right - left, bottom - top}), inWindow);
  EXPECT_EQ(area, static_cast<long>(inWindow.width) * inWindow.height);
  // The count field says how many exposes of the same series are still to come, so the last one
  // must have 0.
  EXPECT_EQ(exposes.back().xexpose.count, 0);
  // The server painted the window's background there again.
  EXPECT_EQ(observer.pixel(window, inWindow.x, inWindow.y), kBackground);
}

// Unlike a real uncover, the sent expose leaves the pixels alone: the server fills nothing in.
TEST_F(SupportTest, SendExposeTellsTheWindowWithoutTheServerPainting) {
  // Covers x 30 to 69 and y 25 to 44, so it takes in the strip's rows 30 to 41 and some background
  // above and below them.
  const Rect inWindow{kStripRect.x + 10, kStripRect.y - 5, 40, 20};
  observer.sendExpose(window, inWindow);
  const auto exposes = client.collect(Expose, 100ms);
  ASSERT_EQ(exposes.size(), 1u);
  const XExposeEvent& e = exposes.front().xexpose;
  EXPECT_EQ((Rect{e.x, e.y, e.width, e.height}), inWindow);
  EXPECT_EQ(e.count, 0);
  // Set by the X server for events that a client sent, which tells this expose from one of the
  // server's own.
  EXPECT_TRUE(e.send_event);
  // The point (31, 31) lies in both the strip and the exposed rectangle. Had the server cleared
  // the area, it would show the background now.
  EXPECT_EQ(observer.pixel(window, kStripRect.x + 11, kStripRect.y + 1), kStrip);
  EXPECT_THROW(observer.sendExpose(window, Rect{0, 0, 0, 5}), std::invalid_argument);
}

// Samples on the caller's origin: one taken a second after it says so, and each point of the
// bounding box is read where it is, whatever the order the points come in.
TEST_F(SupportTest, SamplerReadsRootPointsOnTheCallersOrigin) {
  const auto origin = Clock::now() - 1000ms;
  Sampler sampler(observer, origin);
  // Out of order on purpose: the second point is the top left corner of the bounding box and the
  // fourth its bottom right. The third is the strip's last pixel, (219, 121), and the fourth lies
  // diagonally one past it, on background.
  const std::vector<Point> rootPoints{{kWindowRect.x + kStripRect.x + 1, kWindowRect.y + kStripRect.y + 1},
                                      {kWindowRect.x + 5, kWindowRect.y + 5},
                                      {kWindowRect.x + kStripRect.right() - 1, kWindowRect.y + kStripRect.bottom() - 1},
                                      {kWindowRect.x + kStripRect.right(), kWindowRect.y + kStripRect.bottom()}};
  const Sample sample = sampler.take(rootPoints);
  EXPECT_EQ(sample.colours, (std::vector<Rgb>{kStrip, kBackground, kStrip, kBackground}));
  EXPECT_GE(sample.ms, 1000);
  EXPECT_LE(sample.ms, sample.replyMs);
  EXPECT_LE(sample.replyMs, msBetween(origin, Clock::now()));
  // With no points there is no bounding box to grab.
  EXPECT_THROW(sampler.take({}), std::invalid_argument);

  // Paced: about every interval, stopping when asked.
  std::vector<Sample> samples;
  const auto start = Clock::now();
  sampler.run(rootPoints, 5ms, [&](Sample&& s) {
    samples.push_back(std::move(s));
    // The tenth sample is still stored, and the false returned with it ends the run.
    return samples.size() < 10;
  });
  ASSERT_EQ(samples.size(), 10u);
  // Ten samples have nine intervals between them, 9 * 5 = 45 ms. A sample that comes late can only
  // lengthen the run, so there is no upper bound to test.
  EXPECT_GE(msBetween(start, Clock::now()), 45) << "samples came faster than the interval";
  // The samples do not overlap: each image is asked for after the previous one has arrived.
  for (std::size_t i = 1; i < samples.size(); ++i) EXPECT_GE(samples[i].ms, samples[i - 1].replyMs);
}

TEST_F(SupportTest, PointerShowsInTheFramebufferUntilHidden) {
  const Point at{kWindowRect.x + 60, kWindowRect.y + 60};
  // Spans x 156 to 179 and y 136 to 163 around the pointer's position. The other rectangle starts
  // at (250, 180), so the two share no pixel.
  const Rect aroundPointer{at.x - 4, at.y - 4, 24, 28};
  const Rect farAway{kWindowRect.x + 150, kWindowRect.y + 100, 40, 40};
  EXPECT_FALSE(observer.pointerDrawnIn(aroundPointer)) << "drawn before any cursor was set";

  observer.showPointerAt(at.x, at.y);
  EXPECT_TRUE(observer.pointerDrawnIn(aroundPointer));
  EXPECT_FALSE(observer.pointerDrawnIn(farAway));
  // XGetImage leaves the pointer out.
  EXPECT_EQ(observer.pixel(window, 60, 60), kBackground);

  // The cursor is hidden on the window's whole screen. XFixes keeps track of hiding for each
  // client, so the call that shows it again comes from the same connection.
  XFixesHideCursor(client.display(), window);
  XSync(client.display(), False);
  EXPECT_FALSE(observer.pointerDrawnIn(aroundPointer));
  XFixesShowCursor(client.display(), window);
  XSync(client.display(), False);
  EXPECT_TRUE(observer.pointerDrawnIn(aroundPointer));
}

// The default options keep no framebuffer file. The question then counts as misuse and throws,
// where a plain false would look like a hidden pointer.
TEST(PointerTest, NeedsAServerWithAFramebuffer) {
  XServer server;
  Observer observer(server);
  EXPECT_THROW(observer.pointerDrawnIn(Rect{0, 0, 10, 10}), std::logic_error);
}

TEST(WindowManagerTest, FramesTheWindowAndStillDeliversDeleteWindow) {
  XServer server(XServer::Options{640, 480, false});
  // Has to be ready before the client maps its window. The constructor returns once the manager
  // frames new windows, so this one will not be mapped too early to be managed.
  WindowManager manager(server);
  Observer observer(server);
  TestClient client(server);
  client.create();
  client.mapAndWait();

  const Window window = observer.findWindow(kTitle, 5s);
  EXPECT_EQ(window, client.window()) << "found the frame instead of the client";
  const FrameExtents extents = observer.frameExtents(window);
  EXPECT_GT(extents.top, 0);
  EXPECT_GE(extents.left, 0);
  const Rect inside = observer.clientRect(window);
  const Rect frame = observer.frameRect(window);
  // Just the size is compared with the request, since a manager may shift the client to make room
  // for its frame.
  EXPECT_EQ(inside.width, kWindowRect.width);
  EXPECT_EQ(inside.height, kWindowRect.height);
  // The extents have to link the two rectangles: the frame starts the top extent above the client,
  // and its height adds both the top and the bottom one.
  EXPECT_EQ(frame.y, inside.y - extents.top);
  EXPECT_EQ(frame.height, inside.height + extents.top + extents.bottom);

  observer.closeWindow(window);
  const auto event = client.waitEvent(ClientMessage, 2s);
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(static_cast<Atom>(event->xclient.data.l[0]), client.atom("WM_DELETE_WINDOW"));

  // Taken before stop(), which drops the process and leaves pid() at -1.
  const pid_t pid = manager.pid();
  manager.stop();
  EXPECT_EQ(::kill(pid, 0), -1) << "openbox is not reaped";
}

TEST(MonitorsTest, DefinesVirtualMonitorsWithTheAskedPrimary) {
  XServer server(XServer::Options{1024, 768, false});
  // Two areas side by side, 400 + 624 = 1024 wide. The primary is given second, so that the list
  // has to reorder them.
  const std::vector<Monitor> two{{"left", Rect{0, 0, 400, 768}, false}, {"right", Rect{400, 0, 624, 768}, true}};
  setMonitors(server, two);
  const auto listed = listMonitors(server);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0], two[1]) << "the primary monitor comes first";
  EXPECT_EQ(listed[1], two[0]);

  // Redefining replaces; keeping the default leaves the server's own monitor, not primary.
  const std::vector<Monitor> one{{"top", Rect{0, 0, 1024, 300}, true}};
  setMonitors(server, one, false);
  const auto again = listMonitors(server);
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0], one[0]);
  EXPECT_FALSE(again[1].primary);
  EXPECT_EQ(again[1].rect, (Rect{0, 0, 1024, 768}));

  // Two primaries contradict each other, so the whole request is refused.
  EXPECT_THROW(setMonitors(server, {{"a", Rect{0, 0, 10, 10}, true}, {"b", Rect{10, 0, 10, 10}, true}}),
               std::invalid_argument);
}

TEST(ProgramTest, ReportsExitCodeStandardErrorAndEnvironment) {
  XServer server;
  // The shell expands both variables itself, so its line on standard error shows the environment
  // that really reached the child.
  Program program(server, "/bin/sh", {"-c", "echo \"$DISPLAY $EXTRA\" >&2; exit 3"}, {{"EXTRA", "set"}});
  EXPECT_EQ(program.waitExit(5s), 3);
  EXPECT_EQ(program.terminatingSignal(), std::nullopt);
  EXPECT_EQ(program.stderrText(), server.display() + " set\n");
  EXPECT_EQ(program.openFdCount(), -1);
  EXPECT_EQ(program.lowestFreeFd(), -1);
}

TEST(ProgramTest, TellsADeathBySignalAndCountsOnlyItsOwnDescriptors) {
  XServer server;
  Observer observer(server);  // an open X connection that must not leak into the child
  Program program(server, "/bin/sleep", {"30"});
  EXPECT_EQ(program.waitExit(50ms), std::nullopt);
  // Standard input, output and error take 0 to 2, which makes three held and 3 the next free. A
  // descriptor leaked from this process, such as the observer's socket, would raise the count.
  EXPECT_EQ(program.openFdCount(), 3);
  EXPECT_EQ(program.lowestFreeFd(), 3);
  program.sendSignal(SIGSEGV);
  // On Linux SIGSEGV is 11, so the code is 139.
  EXPECT_EQ(program.waitExit(5s), 128 + SIGSEGV);
  EXPECT_EQ(program.terminatingSignal(), SIGSEGV);
}

TEST(ProgramTest, KillsWhatIsStillRunningWhenItGoes) {
  XServer server;
  pid_t pid;
  {
    // The inner scope destroys the Program while sleep still has most of its 30 s to go, so its
    // end can come only from the destructor. The pid is copied out to be checked afterwards.
    Program program(server, "/bin/sleep", {"30"});
    pid = program.pid();
    EXPECT_TRUE(program.running());
  }
  EXPECT_EQ(::kill(pid, 0), -1);
  // A path that cannot be run is reported by the constructor itself, not later as the exit code of
  // a child.
  EXPECT_THROW(Program(server, "/nonexistent/simpledemo"), std::runtime_error);
}

}  // namespace
TEST(ProgramTest, LowestFreeDescriptorSeesAGapBelowTheHighest) {
  XServer server;
  // Opens 3 and 4, then closes 3: four descriptors held, the next open gets 3.
  Program program(server, "/bin/sh", {"-c", "exec 3</dev/null 4</dev/null 3<&-; echo ready >&2; exec sleep 30"});
  // Counted once sleep runs: right after the echo the shell may still hold the copy of its standard
  // error that it kept for the redirection.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  // exec keeps the pid and replaces the program, so the link changes from the shell to sleep once
  // the shell is gone. With the error code, a link that cannot be read counts as not yet sleeping
  // and does not throw.
  const auto sleeping = [&] {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(program.pid()) + "/exe", error);
    return !error && exe.filename() == "sleep";
  };
  while ((program.stderrText().find("ready") == std::string::npos || !sleeping()) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  // The loop also ends at its deadline, so the state is checked once more before the descriptors
  // are counted.
  ASSERT_TRUE(sleeping());
  ASSERT_EQ(program.openFdCount(), 4);
  EXPECT_EQ(program.lowestFreeFd(), 3);
}

}  // namespace e2e
