#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Geometry.h"
#include "Image.h"

// Kept free of the X headers, whose macros (None, Bool, Status, ...) clash with GoogleTest.
struct _XDisplay;

namespace e2e {

// The X types, as <X11/X.h> has them.
using Window = unsigned long;
using Atom = unsigned long;
using KeySym = unsigned long;

// Modifier masks for Observer::keyTap, with the values of the X core protocol.
enum Modifier : unsigned {
  kShift = 1u << 0,
  kControl = 1u << 2,
  kAlt = 1u << 3,
  kSuper = 1u << 6,
};

class Framebuffer;
class XServer;

struct FrameExtents {
  int left = 0;
  int right = 0;
  int top = 0;
  int bottom = 0;
  friend bool operator==(const FrameExtents&, const FrameExtents&) = default;
};

struct WmClass {
  std::string instance;
  std::string className;
  friend bool operator==(const WmClass&, const WmClass&) = default;
};

// One poll of Observer::watch, in milliseconds since watch() began: the server read the screen
// after ms (the image was asked for) and before replyMs (it arrived).
struct Sample {
  double ms = 0;
  double replyMs = 0;
  std::vector<Rgb> colours;
};

// The colour at a point became `colour` after previousMs and no later than ms: previousMs is
// when the last sample still showing the old colour was asked for, ms when the first one
// showing the new colour arrived. So ms - other.previousMs never understates the time between
// two changes, and previousMs - other.ms never overstates it.
struct Change {
  double ms = 0;
  double previousMs = 0;
  Rgb colour;
  friend bool operator==(const Change&, const Change&) = default;
};

// Every sample whose colour at that point differs from the sample before it; the first sample
// only sets the starting colour and is not a change.
std::vector<Change> changes(const std::vector<Sample>& samples, std::size_t pointIndex);

// A window's showing as Observer::watchShowing saw it, times in ms since the origin it was given.
struct Showing {
  Window window = 0;
  // The window became viewable after viewablePreviousMs (the last look that found it not viewable
  // was asked for then) and no later than viewableMs (the first look that found it viewable had
  // its answer). Negative when it never did.
  double viewablePreviousMs = -1;
  double viewableMs = -1;
  // From the first viewable look on, each sample read where the client area was at that moment.
  std::vector<Sample> samples;
  std::vector<Point> origins;  // the client area's root position at each sample
  // Looks that could not be taken (the window gone, a point off the screen).
  int missed = 0;
};

// Every change of the colour at the point from the showing on, with its first colour as the
// first change: seen from viewablePreviousMs, no later than the first sample's reply.
std::vector<Change> appearances(const Showing& showing, std::size_t pointIndex);

// A second X client on the test's server that looks at the program under test from outside, the
// way a user and a window manager would: windows, properties, pixels on screen, input.
// Window coordinates (x, y, Point, Rect "in a window") are relative to that window's client area.
class Observer {
 public:
  explicit Observer(const XServer& server);
  ~Observer();
  Observer(const Observer&) = delete;
  Observer& operator=(const Observer&) = delete;

  _XDisplay* display() const { return display_; }
  Window root() const { return root_; }

  // The viewable window anywhere below the root whose _NET_WM_NAME or WM_NAME is title; throws
  // std::runtime_error after the timeout.
  Window findWindow(const std::string& title, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // True once the window is destroyed or unmapped, false after the timeout.
  bool waitGone(Window window, std::chrono::milliseconds timeout);
  bool exists(Window window);
  bool isViewable(Window window);

  // The client area in root coordinates.
  Rect clientRect(Window window);
  // _NET_FRAME_EXTENTS as the window manager set it; zeros when there is none.
  FrameExtents frameExtents(Window window);
  // The client area grown by the frame extents, in root coordinates.
  Rect frameRect(Window window);

  // nullopt when the property is not set.
  std::optional<std::string> stringProperty(Window window, const std::string& name);
  WmClass wmClass(Window window);
  // A 32-bit property (CARDINAL, WINDOW, ...) as its values; empty when not set.
  std::vector<std::uint32_t> cardinals(Window window, const std::string& name);
  // An ATOM property as atom names; empty when not set.
  std::vector<std::string> atoms(Window window, const std::string& name);
  std::vector<std::string> netWmState(Window window);
  Atom atom(const std::string& name);

  // What is on screen at a point of the window, whatever covers it.
  Rgb pixel(Window window, int x, int y);
  Rgb pixel(Window window, Point p) { return pixel(window, p.x, p.y); }
  Image grab(Window window, Rect rect);
  Image grabRoot(Rect rootRect);

  // Polls the colours at the points every interval for the duration, one XGetImage of their
  // bounding box per sample. The window must stay where it is meanwhile.
  std::vector<Sample> watch(Window window, const std::vector<Point>& points, std::chrono::milliseconds duration,
                            std::chrono::milliseconds interval = std::chrono::milliseconds(2));
  // From `origin`, before the window shows: waits for the window titled `title` (a child of the root
  // or further down, looked for every few ms, mapped or not), notes when it becomes viewable and
  // from then on samples the points of its client area about every 2 ms, wherever it is at each
  // look, until done() returns true or the timeout has passed since the origin. The window must
  // not be viewable at the origin, nor named after it is mapped.
  Showing watchShowing(const std::string& title, const std::vector<Point>& points,
                       const std::function<bool(const Showing&)>& done, std::chrono::milliseconds timeout,
                       std::chrono::steady_clock::time_point origin = std::chrono::steady_clock::now());
  // The same for a window known already, e.g. one minimised whose restore was asked after the origin.
  Showing watchShowing(Window window, const std::vector<Point>& points, const std::function<bool(const Showing&)>& done,
                       std::chrono::milliseconds timeout,
                       std::chrono::steady_clock::time_point origin = std::chrono::steady_clock::now());
  // When the first image showing the colour at the point of the window, wherever the window is
  // at each look, arrived (so never before the colour was there), nullopt if none did within the
  // timeout.
  std::optional<std::chrono::steady_clock::time_point> waitForPixel(Window window, Point p, Rgb colour,
                                                                    std::chrono::milliseconds timeout);

  // Input through XTest; each returns once the server has handled it.
  void moveTo(int rootX, int rootY);
  void click(Window window, int x, int y, unsigned button = 1);
  void buttonDown(unsigned button = 1);
  void buttonUp(unsigned button = 1);
  // modifiers: Modifier values or'ed together. Keysyms are the XK_ names of <X11/keysym.h>.
  void keyTap(KeySym key, unsigned modifiers = 0);
  // Printable ASCII, '\n' (Return), '\t' (Tab) and '\b' (BackSpace); shift is pressed as needed.
  void typeText(const std::string& text);
  // Keyboard focus straight to the window, for tests without a window manager.
  void focus(Window window);

  // WM_DELETE_WINDOW, as a window manager sends it when the user closes a window.
  void closeWindow(Window window);

  // An override-redirect window of this client over the rectangle; destroying it with uncover()
  // makes the server expose exactly what it hid.
  Window cover(Rect rootRect, Rgb colour = Rgb{0, 0, 0});
  void uncover(Window coverWindow);

  // An Expose event for the rectangle of the window, as the server sends when it uncovers part of
  // it, but without the server filling that part with the window's background first: what shows
  // there afterwards is the program's own doing.
  void sendExpose(Window window, Rect rect);

  // Makes Xvfb draw its software pointer, placed at that root position.
  void showPointerAt(int rootX, int rootY);
  // Whether the framebuffer differs from the X contents in the rectangle, i.e. the pointer is
  // drawn there. Needs an XServer with Options::framebuffer.
  bool pointerDrawnIn(Rect rootRect);
  // Whether the cursor that the server shows at the pointer has no visible pixel. This is the
  // shape that remote viewers are sent; hiding with XFixes does not change it. Needs XFIXES.
  bool cursorEmpty();

  // A point of the window on the root.
  Point toRoot(Window window, Point p);
  // The window's children, bottom first.
  std::vector<Window> childrenOf(Window parent);

 private:
  Window findNamed(Window parent, const std::string& title);
  Showing watchShowing(const std::function<Window()>& find, const std::vector<Point>& points,
                       const std::function<bool(const Showing&)>& done, std::chrono::milliseconds timeout,
                       std::chrono::steady_clock::time_point origin);
  Image getImage(Rect rootRect);
  std::vector<unsigned char> rawProperty(Window window, Atom property, Atom type, int& format, Atom& actualType);
  void syncCheck(const char* what, int error);

  _XDisplay* display_ = nullptr;
  Window root_ = 0;
  std::string framebufferFile_;
  bool rootless_ = false;  // the root has no pixels: they are read from the window shown there
  std::unique_ptr<Framebuffer> framebuffer_;
};

}  // namespace e2e
