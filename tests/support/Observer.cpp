/*
 * Acts as a second X client that finds a program's windows, reads their properties and pixels,
 * sends input through XTest and times when things appear. A window can vanish between two
 * requests, so queries about one run under an XErrorTrap and report failure as false, an empty
 * value or std::runtime_error. Positions inside a window go through toRoot() first, since pixels
 * are read in root coordinates, either by getImage() for single pictures or by a Sampler for timed
 * series. changes() and appearances() then turn such a series into time brackets. Input methods
 * end in XSync, so a read that follows them sees a server that has already processed the input.
 */
#include "Observer.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "Framebuffer.h"
#include "Sampler.h"
#include "XErrorTrap.h"
#include "XServer.h"

namespace e2e {

namespace {
// Tests watch several servers from threads of their own (the table of limits, the chaos soak);
// Xlib's global state, libXext's list of displays among it, is locked only once this has run,
// before any other Xlib call.
[[maybe_unused]] const Status kXlibThreads = XInitThreads();

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Pause between looks in findWindow() and waitGone(). The loops that time pixels use a shorter 2
// ms step of their own.
constexpr auto kPollInterval = 5ms;

// 32 bytes are ample: a 64-bit id takes at most "0x", 16 digits and the terminator, 19 in all.
std::string hexWindow(Window window) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%lx", window);
  return text;
}

// Scales one colour field of a pixel to 0..255, whatever its width. With the 5-bit mask 0xF800 the
// shift is 11 and the field's maximum 31, so the pixel 0x8000 gives 16 * 255 / 31 = 131; an 8-bit
// field comes out unchanged. A zero mask has to return early, as the division would otherwise be
// by zero.
std::uint8_t channel(unsigned long value, unsigned long mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  return static_cast<std::uint8_t>(((value & mask) >> shift) * 255 / (mask >> shift));
}

// The reverse of channel(): scales each 0..255 value to the width of its mask and shifts it into
// place. For the mask 0xF800, 255 becomes 31 << 11 = 0xF800 and 128 becomes 15 << 11 = 0x7800.
// 8-bit fields are exact, narrower ones round down.
unsigned long toPixel(Rgb colour, const Visual* visual) {
  auto place = [](std::uint8_t value, unsigned long mask) {
    if (mask == 0) return 0UL;
    const int shift = std::countr_zero(mask);
    return ((static_cast<unsigned long>(value) * (mask >> shift) / 255) << shift) & mask;
  };
  return place(colour.r, visual->red_mask) | place(colour.g, visual->green_mask) | place(colour.b, visual->blue_mask);
}

// Copies the pixels of an XImage of a TrueColor visual, reading 24- and 32-bit pixels directly.
void decode(const XImage& image, Image& out, int offsetX, int offsetY, int width, int height) {
  const int bytes = image.bits_per_pixel / 8;
  const bool direct = image.bits_per_pixel == 24 || image.bits_per_pixel == 32;
  for (int y = 0; y < height; ++y) {
    // Rows are bytes_per_line apart, which may include padding, so the start of a row can't be
    // derived from the width and the pixel size.
    const auto* row = reinterpret_cast<const unsigned char*>(image.data) +
                      static_cast<std::size_t>(offsetY + y) * static_cast<std::size_t>(image.bytes_per_line);
    for (int x = 0; x < width; ++x) {
      unsigned long value = 0;
      if (direct) {
        const unsigned char* p = row + static_cast<std::size_t>((offsetX + x) * bytes);
        // Assembles the pixel from its most significant byte down, so the result doesn't depend on
        // this machine's byte order. In an LSBFirst image of 32 bits the bytes 33 22 11 00 are
        // taken from the last to the first and give 0x00112233.
        for (int i = 0; i < bytes; ++i) value = value << 8 | p[image.byte_order == MSBFirst ? i : bytes - 1 - i];
      } else {
        // Other depths, such as 16 bits, go through Xlib, which knows their layouts but costs a
        // call per pixel. The cast is needed because XGetPixel takes a non-const pointer although
        // it only reads.
        value = XGetPixel(const_cast<XImage*>(&image), offsetX + x, offsetY + y);
      }
      out.set(x, y, Rgb{channel(value, image.red_mask), channel(value, image.green_mask),
                        channel(value, image.blue_mask)});
    }
  }
}

// XDestroyImage frees the pixel data along with the structure. It is a macro that calls through
// the image, so it must not see null; unique_ptr skips the deleter in that case.
struct ImageDeleter {
  void operator()(XImage* image) const { XDestroyImage(image); }
};
using ImagePtr = std::unique_ptr<XImage, ImageDeleter>;

// The root window's pixels in `rect`; `who` names the caller in the error.
ImagePtr ReadRoot(Display* display, Window root, Rect rect, const char* who) {
  // The trap has to be in place before the request: a rectangle that leaves the screen makes the
  // server answer BadMatch, and Xlib's default handler would end the whole test process.
  XErrorTrap trap(display);
  ImagePtr image(XGetImage(display, root, rect.x, rect.y, static_cast<unsigned>(rect.width),
                           static_cast<unsigned>(rect.height), AllPlanes, ZPixmap));
  if (!image || trap.sync() != Success) {
    std::ostringstream text;
    text << who << ": cannot read " << rect << " of the screen (outside it?)";
    throw std::runtime_error(text.str());
  }
  return image;
}

// On a rootless server (XWayland) the pixels of `rect` on the root, read from the topmost viewable
// child of the root that holds the whole rectangle.
ImagePtr ReadShownWindow(Display* display, Window root, Rect rect) {
  XErrorTrap trap(display);
  Window rootReturn = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, root, &rootReturn, &parent, &children, &count)) throw std::runtime_error("Observer: no tree");
  std::vector<Window> stack(children, children + count);
  if (children) XFree(children);
  // XQueryTree lists children bottom first, so walking backwards meets the topmost window first.
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    XWindowAttributes a{};
    // InputOnly windows have no pixels to read, and a window that isn't viewable shows nothing, so
    // both are passed over.
    if (!XGetWindowAttributes(display, *it, &a) || a.map_state != IsViewable || a.c_class != InputOutput) continue;
    // The attributes give the outer corner of the border, while width, height and image
    // coordinates refer to the area inside it. A window at x = 10 with a border of 2 starts at 12
    // inside, so root x = 15 is read at 3.
    const Rect inner{a.x + a.border_width, a.y + a.border_width, a.width, a.height};
    if (rect.x < inner.x || rect.y < inner.y || rect.right() > inner.right() || rect.bottom() > inner.bottom()) continue;
    ImagePtr image(XGetImage(display, *it, rect.x - inner.x, rect.y - inner.y, static_cast<unsigned>(rect.width),
                             static_cast<unsigned>(rect.height), AllPlanes, ZPixmap));
    // A window that went away or can't be read doesn't end the search; the next one down is tried.
    if (image && trap.sync() == Success) return image;
  }
  std::ostringstream text;
  text << "Observer: no window shows " << rect << " of the rootless screen";
  throw std::runtime_error(text.str());
}

// Observer.h repeats these masks as plain numbers because it stays free of the X headers. This is
// where both are visible, so a mismatch stops the build.
static_assert(kShift == ShiftMask && kControl == ControlMask && kAlt == Mod1Mask && kSuper == Mod4Mask);

}  // namespace

// Compares neighbours, so fewer than two samples give no changes. If a sample asked for at 10 and
// answered at 11 shows red, and one asked for at 12 and answered at 13 shows blue, the change is
// {13, 10, blue}: it happened somewhere between 10 and 13. An index beyond the sampled points
// throws std::out_of_range.
std::vector<Change> changes(const std::vector<Sample>& samples, std::size_t pointIndex) {
  std::vector<Change> result;
  for (std::size_t i = 1; i < samples.size(); ++i) {
    const Rgb before = samples[i - 1].colours.at(pointIndex);
    const Rgb now = samples[i].colours.at(pointIndex);
    if (now != before) result.push_back(Change{samples[i].replyMs, samples[i - 1].ms, now});
  }
  return result;
}

// The first colour has no earlier sample to bound it, so its lower bound is the last look that
// found the window not viewable. changes() skips that first sample, hence the two lists join
// without a duplicate. No samples give an empty result.
std::vector<Change> appearances(const Showing& showing, std::size_t pointIndex) {
  std::vector<Change> result;
  if (showing.samples.empty()) return result;
  result.push_back(Change{showing.samples.front().replyMs, showing.viewablePreviousMs,
                          showing.samples.front().colours.at(pointIndex)});
  const auto rest = changes(showing.samples, pointIndex);
  result.insert(result.end(), rest.begin(), rest.end());
  return result;
}

Observer::Observer(const XServer& server)
    : framebufferFile_(server.framebufferFile()), rootless_(server.rootless()) {
  display_ = XOpenDisplay(server.display().c_str());
  if (!display_) throw std::runtime_error("Observer: cannot open display " + server.display());
  root_ = DefaultRootWindow(display_);
  int event, error, major, minor;
  // The input methods depend on XTEST, so its absence is reported here and not at the first click.
  // The destructor doesn't run when a constructor throws, which is why the display is closed by
  // hand.
  if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) {
    XCloseDisplay(display_);
    throw std::runtime_error("Observer: the server has no XTEST extension");
  }
}

Observer::~Observer() {
  framebuffer_.reset();
  XCloseDisplay(display_);
}

// Takes an error code already collected, usually from trap.sync(), and does not ask the server
// itself. Callers must therefore sync first, or an error still on its way would be missed.
void Observer::syncCheck(const char* what, int error) {
  if (error != Success) {
    char text[128];
    XGetErrorText(display_, error, text, sizeof text);
    throw std::runtime_error(std::string("Observer: ") + what + ": " + text);
  }
}

// False makes the server create the atom if it doesn't exist yet, so looking up a property nobody
// has set still gives a valid atom.
Atom Observer::atom(const std::string& name) { return XInternAtom(display_, name.c_str(), False); }

// Reads a whole property as raw bytes; format and actualType are results. Callers must test
// actualType for None before using the bytes, as that is how a missing property or a vanished
// window is reported.
std::vector<unsigned char> Observer::rawProperty(Window window, Atom property, Atom type, int& format,
                                                 Atom& actualType) {
  XErrorTrap trap(display_);
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  format = 0;
  actualType = None;
  // The length is counted in units of 32 bits, so LONG_MAX / 4 requests the whole value at once
  // and the byte count still fits in a long.
  const int status = XGetWindowProperty(display_, window, property, 0, LONG_MAX / 4, False, type, &actualType,
                                        &format, &count, &after, &data);
  std::vector<unsigned char> bytes;
  if (status == Success && trap.sync() == Success && data && actualType != None) {
    // Xlib hands 32-bit items over as longs.
    const std::size_t itemSize = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
    bytes.assign(data, data + count * itemSize);
  } else {
    actualType = None;
  }
  // Xlib may allocate the buffer even for a property without items, so it is freed on both paths.
  if (data) XFree(data);
  return bytes;
}

// A property that is set but has no bytes gives an empty string, not nullopt. One whose items
// aren't 8 bits wide is treated as not set.
std::optional<std::string> Observer::stringProperty(Window window, const std::string& name) {
  int format;
  Atom type;
  const auto bytes = rawProperty(window, atom(name), AnyPropertyType, format, type);
  if (type == None || format != 8) return std::nullopt;
  return std::string(bytes.begin(), bytes.end());
}

// Both names stay empty where the window has no WM_CLASS. Xlib allocates the two strings
// separately, so each needs its own XFree.
WmClass Observer::wmClass(Window window) {
  XErrorTrap trap(display_);
  XClassHint hint{};
  WmClass result;
  if (XGetClassHint(display_, window, &hint)) {
    if (hint.res_name) result.instance = hint.res_name;
    if (hint.res_class) result.className = hint.res_class;
    XFree(hint.res_name);
    XFree(hint.res_class);
  }
  return result;
}

std::vector<std::uint32_t> Observer::cardinals(Window window, const std::string& name) {
  int format;
  Atom type;
  const auto bytes = rawProperty(window, atom(name), AnyPropertyType, format, type);
  std::vector<std::uint32_t> values;
  if (type == None || format != 32) return values;
  // Steps by the size of a long, since that is how rawProperty() returns 32-bit items. memcpy
  // avoids reading a long through a byte pointer, and the cast keeps the low 32 bits, which are
  // the ones the property holds.
  for (std::size_t i = 0; i + sizeof(long) <= bytes.size(); i += sizeof(long)) {
    unsigned long value;
    std::memcpy(&value, bytes.data() + i, sizeof value);
    values.push_back(static_cast<std::uint32_t>(value));
  }
  return values;
}

// Builds on cardinals(), since atoms are 32-bit values too. A value that names no atom raises an X
// error and is left out, so the result can be shorter than the list of numbers.
std::vector<std::string> Observer::atoms(Window window, const std::string& name) {
  std::vector<std::string> names;
  for (const std::uint32_t value : cardinals(window, name)) {
    XErrorTrap trap(display_);
    char* text = XGetAtomName(display_, value);
    if (trap.sync() == Success && text) names.emplace_back(text);
    if (text) XFree(text);
  }
  return names;
}

std::vector<std::string> Observer::netWmState(Window window) { return atoms(window, "_NET_WM_STATE"); }

bool Observer::exists(Window window) {
  XErrorTrap trap(display_);
  XWindowAttributes attributes;
  return XGetWindowAttributes(display_, window, &attributes) != 0 && trap.sync() == Success;
}

// IsViewable means that the window and all its ancestors are mapped, so a window inside an
// unmapped frame doesn't count. A destroyed window gives false rather than an error, which
// waitGone() relies on.
bool Observer::isViewable(Window window) {
  XErrorTrap trap(display_);
  XWindowAttributes attributes;
  return XGetWindowAttributes(display_, window, &attributes) != 0 && trap.sync() == Success &&
         attributes.map_state == IsViewable;
}

// Repeats a depth-first search of the whole tree until a window matches the title exactly and is
// viewable. The search comes before the check of the deadline, so a timeout of zero still looks
// once.
Window Observer::findWindow(const std::string& title, std::chrono::milliseconds timeout) {
  const Atom netWmName = atom("_NET_WM_NAME");
  const Atom utf8 = atom("UTF8_STRING");
  auto named = [&](Window window) {
    int format;
    Atom type;
    // The UTF-8 name is preferred; WM_NAME is read only when the window has no _NET_WM_NAME.
    auto bytes = rawProperty(window, netWmName, utf8, format, type);
    if (type == None) bytes = rawProperty(window, XA_WM_NAME, AnyPropertyType, format, type);
    return type != None && format == 8 && std::string(bytes.begin(), bytes.end()) == title;
  };
  // A lambda can't name itself, so it receives itself as the argument self to recurse. Each window
  // is tested before its descendants.
  auto search = [&](auto& self, Window parent) -> Window {
    const std::vector<Window> list = childrenOf(parent);
    // Topmost first, so that a fresh window wins over an older one of the same name.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
      if (named(*it) && isViewable(*it)) return *it;
      if (const Window found = self(self, *it)) return found;
    }
    return None;
  };
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (const Window found = search(search, root_)) return found;
    if (Clock::now() >= deadline)
      throw std::runtime_error("Observer: no viewable window titled \"" + title + "\" within " +
                               std::to_string(timeout.count()) + " ms");
    std::this_thread::sleep_for(kPollInterval);
  }
}

// Being unmapped is enough, so a minimised window counts as gone even though it still exists. The
// state is read at least once, even with a timeout of zero.
bool Observer::waitGone(Window window, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (!isViewable(window)) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

// The children of parent, bottom first; none where it went meanwhile.
std::vector<Window> Observer::childrenOf(Window parent) {
  Window rootReturn, parentReturn, *children = nullptr;
  unsigned count = 0;
  XErrorTrap trap(display_);
  // A window may be destroyed between being listed by its parent and being asked here. The empty
  // list lets the recursive searches carry on with its siblings.
  if (!XQueryTree(display_, parent, &rootReturn, &parentReturn, &children, &count) || trap.sync() != Success)
    return {};
  std::vector<Window> list(children, children + count);
  if (children) XFree(children);
  return list;
}

// The window below parent, mapped or not, whose _NET_WM_NAME or WM_NAME is title; the topmost
// such one.
Window Observer::findNamed(Window parent, const std::string& title) {
  // Unlike findWindow(), this makes a single pass and doesn't ask for viewability. watchShowing()
  // needs that: it must know the window before it is mapped in order to time the mapping.
  const Atom netWmName = atom("_NET_WM_NAME");
  const Atom utf8 = atom("UTF8_STRING");
  const std::vector<Window> list = childrenOf(parent);
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    int format;
    Atom type;
    auto bytes = rawProperty(*it, netWmName, utf8, format, type);
    if (type == None) bytes = rawProperty(*it, XA_WM_NAME, AnyPropertyType, format, type);
    if (type != None && format == 8 && std::string(bytes.begin(), bytes.end()) == title) return *it;
    if (const Window found = findNamed(*it, title)) return found;
  }
  return None;
}

Showing Observer::watchShowing(const std::string& title, const std::vector<Point>& points,
                               const std::function<bool(const Showing&)>& done, std::chrono::milliseconds timeout,
                               Clock::time_point origin) {
  return watchShowing([&] { return findNamed(root_, title); }, points, done, timeout, origin);
}

Showing Observer::watchShowing(Window window, const std::vector<Point>& points,
                               const std::function<bool(const Showing&)>& done, std::chrono::milliseconds timeout,
                               Clock::time_point origin) {
  return watchShowing([window] { return window; }, points, done, timeout, origin);
}

// Goes through two phases in one loop: first it looks for the window and waits until it is
// viewable, then it samples. find() is called until it returns a window and not again afterwards,
// so the watch stays with that window.
Showing Observer::watchShowing(const std::function<Window()>& find, const std::vector<Point>& points,
                               const std::function<bool(const Showing&)>& done, std::chrono::milliseconds timeout,
                               Clock::time_point origin) {
  if (points.empty()) throw std::invalid_argument("Observer::watchShowing: no points");
  Showing showing;
  Sampler sampler(*this, origin);
  const double timeoutMs = static_cast<double>(timeout.count());
  // When the last look that found the window missing or not viewable was asked for.
  double notViewableMs = 0;
  auto next = Clock::now();
  while (sampler.now() < timeoutMs) {
    // Taken before the questions are sent, because a window found not viewable may be mapped just
    // after the server answers. With a look asked for at 10 that fails and the next one answered
    // at 13, the window became viewable between 10 and 13.
    const double lookMs = sampler.now();
    if (!showing.window) showing.window = find();
    if (showing.viewableMs < 0) {
      if (showing.window && isViewable(showing.window)) {
        // Still 0, the origin itself, if the very first look finds the window viewable. That bound
        // holds only because the caller promises it wasn't viewable at the origin.
        showing.viewablePreviousMs = notViewableMs;
        showing.viewableMs = sampler.now();
      } else {
        notViewableMs = lookMs;
      }
    }
    if (showing.viewableMs >= 0) {
      try {
        // Translated anew for each sample, since a window manager or the program may move the
        // window while it is being watched.
        const Point at = toRoot(showing.window, Point{0, 0});
        std::vector<Point> rootPoints;
        for (const Point& p : points) rootPoints.push_back(Point{at.x + p.x, at.y + p.y});
        showing.samples.push_back(sampler.take(rootPoints));
        // Added only once take() has succeeded, so samples and origins keep the same length and
        // index.
        showing.origins.push_back(at);
      } catch (const std::runtime_error&) {
        ++showing.missed;
      }
      // Also called after a missed look, so done() has to cope with an empty list of samples.
      if (done(showing)) break;
    }
    // Aims at a fixed 2 ms grid, so the time a look takes doesn't add to the interval. After a
    // slow look the grid restarts at the present: if the next was due at 4 and it is already 9,
    // the one after is due at 11, with no burst to catch up.
    next += 2ms;
    if (next > Clock::now())
      std::this_thread::sleep_until(next);
    else
      next = Clock::now();
  }
  return showing;
}

Point Observer::toRoot(Window window, Point p) {
  XErrorTrap trap(display_);
  int x = 0, y = 0;
  Window child;
  const Bool ok = XTranslateCoordinates(display_, window, root_, p.x, p.y, &x, &y, &child);
  if (!ok || trap.sync() != Success) throw std::runtime_error("Observer: window " + hexWindow(window) + " is gone");
  return Point{x, y};
}

Rect Observer::clientRect(Window window) {
  XErrorTrap trap(display_);
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display_, window, &attributes) || trap.sync() != Success)
    throw std::runtime_error("Observer: window " + hexWindow(window) + " is gone");
  // The x and y in the attributes are relative to the parent, which may be a window manager's
  // frame, so the root position has to be translated separately.
  const Point origin = toRoot(window, Point{0, 0});
  return Rect{origin.x, origin.y, attributes.width, attributes.height};
}

FrameExtents Observer::frameExtents(Window window) {
  const auto values = cardinals(window, "_NET_FRAME_EXTENTS");
  // The property holds left, right, top and bottom in this order, the same as the fields of
  // FrameExtents. Any other number of values is treated as no frame.
  if (values.size() != 4) return FrameExtents{};
  return FrameExtents{static_cast<int>(values[0]), static_cast<int>(values[1]), static_cast<int>(values[2]),
                      static_cast<int>(values[3])};
}

// A client area at (100, 80) of 400 x 300 with extents 2, 2, 24 and 2 gives a frame at (98, 56) of
// 404 x 326. Without extents the result equals clientRect().
Rect Observer::frameRect(Window window) {
  const Rect client = clientRect(window);
  const FrameExtents frame = frameExtents(window);
  return Rect{client.x - frame.left, client.y - frame.top, client.width + frame.left + frame.right,
              client.height + frame.top + frame.bottom};
}

// Takes root coordinates. The XImage holds just the requested rectangle, so decoding starts at
// offset 0, 0. An empty rectangle is refused here because the X server accepts no image of zero
// width or height.
Image Observer::getImage(Rect rootRect) {
  if (rootRect.empty()) throw std::invalid_argument("Observer: empty rectangle");
  const ImagePtr image = rootless_ ? ReadShownWindow(display_, root_, rootRect) : ReadRoot(display_, root_, rootRect, "Observer");
  Image result(rootRect.width, rootRect.height);
  decode(*image, result, 0, 0, rootRect.width, rootRect.height);
  return result;
}

Image Observer::grabRoot(Rect rootRect) { return getImage(rootRect); }

Image Observer::grab(Window window, Rect rect) {
  const Point origin = toRoot(window, Point{rect.x, rect.y});
  return getImage(Rect{origin.x, origin.y, rect.width, rect.height});
}

Rgb Observer::pixel(Window window, int x, int y) { return grab(window, Rect{x, y, 1, 1}).at(0, 0); }

// The position is translated once, before the first sample, so a window that moves would be
// sampled at its old place. watchShowing() is the one that follows a moving window.
std::vector<Sample> Observer::watch(Window window, const std::vector<Point>& points,
                                    std::chrono::milliseconds duration, std::chrono::milliseconds interval) {
  if (points.empty()) throw std::invalid_argument("Observer::watch: no points");
  const Point origin = toRoot(window, Point{0, 0});
  std::vector<Point> rootPoints;
  for (const Point& p : points) rootPoints.push_back(Point{origin.x + p.x, origin.y + p.y});
  std::vector<Sample> samples;
  Sampler sampler(*this);
  const auto end = sampler.origin() + duration;
  // The sample is kept before the clock is read, so one that arrives after the end is still part
  // of the result. Returning false ends the run.
  sampler.run(rootPoints, interval, [&](Sample&& sample) {
    samples.push_back(std::move(sample));
    return Clock::now() < end;
  });
  return samples;
}

// The colour is compared before the deadline, so there is at least one look, and a match in the
// last look counts. If the window disappears, toRoot() throws instead of the wait running out.
std::optional<Clock::time_point> Observer::waitForPixel(Window window, Point p, Rgb colour,
                                                        std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Where the window is now: a program may move its window right after mapping it (FLTK puts a
    // new window inside the screen it lies on, and the program then places it where it belongs).
    const Point at = toRoot(window, p);
    const Rgb seen = getImage(Rect{at.x, at.y, 1, 1}).at(0, 0);
    const auto arrived = Clock::now();
    if (seen == colour) return arrived;
    if (arrived >= deadline) return std::nullopt;
    std::this_thread::sleep_for(2ms);
  }
}

// The last argument of the XTest calls is a delay in milliseconds, not a timestamp; CurrentTime is
// 0 and so means at once.
void Observer::moveTo(int rootX, int rootY) {
  XTestFakeMotionEvent(display_, DefaultScreen(display_), rootX, rootY, CurrentTime);
  XSync(display_, False);
}

// The button stays down until buttonUp() is called for it, which lets a test drag with moveTo() in
// between.
void Observer::buttonDown(unsigned button) {
  XTestFakeButtonEvent(display_, button, True, CurrentTime);
  XSync(display_, False);
}

void Observer::buttonUp(unsigned button) {
  XTestFakeButtonEvent(display_, button, False, CurrentTime);
  XSync(display_, False);
}

// XTest button events carry no position and take effect where the pointer is, so the move has to
// come first.
void Observer::click(Window window, int x, int y, unsigned button) {
  const Point at = toRoot(window, Point{x, y});
  moveTo(at.x, at.y);
  buttonDown(button);
  buttonUp(button);
}

// Translates the keysym to a physical key and presses it with its modifiers held. On a US layout
// XK_A lies on the key whose first level is "a" and second level "A", so Shift is added without
// the caller asking for it.
void Observer::keyTap(KeySym key, unsigned modifiers) {
  const KeyCode code = XKeysymToKeycode(display_, key);
  if (code == 0) throw std::runtime_error("Observer: no key for keysym " + std::to_string(key));
  // Upper case letters and the like sit on the shifted level of their key.
  if (XkbKeycodeToKeysym(display_, code, 0, 0) != key && XkbKeycodeToKeysym(display_, code, 0, 1) == key)
    modifiers |= kShift;
  struct ModifierKey {
    unsigned mask;
    KeySym key;
  };
  static constexpr ModifierKey kModifierKeys[] = {
      {kShift, XK_Shift_L}, {kControl, XK_Control_L}, {kAlt, XK_Alt_L}, {kSuper, XK_Super_L}};
  std::vector<KeyCode> held;
  for (const ModifierKey& m : kModifierKeys)
    if (modifiers & m.mask) {
      const KeyCode modifierCode = XKeysymToKeycode(display_, m.key);
      if (modifierCode == 0) throw std::runtime_error("Observer: no key for a modifier");
      XTestFakeKeyEvent(display_, modifierCode, True, CurrentTime);
      held.push_back(modifierCode);
    }
  XTestFakeKeyEvent(display_, code, True, CurrentTime);
  XTestFakeKeyEvent(display_, code, False, CurrentTime);
  // Released in reverse order, as nested key presses would be. The modifiers go up only after the
  // key itself, so the program sees both its press and its release with them held.
  for (auto it = held.rbegin(); it != held.rend(); ++it) XTestFakeKeyEvent(display_, *it, False, CurrentTime);
  XSync(display_, False);
}

void Observer::typeText(const std::string& text) {
  for (const char c : text) {
    KeySym key;
    switch (c) {
      case '\n': key = XK_Return; break;
      case '\t': key = XK_Tab; break;
      case '\b': key = XK_BackSpace; break;
      default:
        // Where char is signed, bytes from 0x80 on are negative and fail the first test; where it
        // is unsigned, they fail the second. Characters are checked as they are typed, so those
        // before a refused one have already been sent.
        if (c < 0x20 || c > 0x7e) throw std::invalid_argument("Observer::typeText: only printable ASCII");
        // Latin-1 keysyms are the character codes.
        key = static_cast<KeySym>(c);
    }
    keyTap(key);
  }
}

// The server refuses focus for a window that isn't viewable, which ends here as
// std::runtime_error.
void Observer::focus(Window window) {
  XErrorTrap trap(display_);
  XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
  syncCheck("focus", trap.sync());
}

void Observer::closeWindow(Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = atom("WM_PROTOCOLS");
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(atom("WM_DELETE_WINDOW"));
  event.xclient.data.l[1] = CurrentTime;
  XErrorTrap trap(display_);
  // With an empty event mask the event goes to the client that created the window. It is only a
  // request: the program decides whether to close, so waitGone() is needed to learn the outcome.
  XSendEvent(display_, window, False, NoEventMask, &event);
  syncCheck("closeWindow", trap.sync());
}

// Override-redirect keeps a window manager from moving or framing the cover. Backing store and
// save-under are declined so that the server has no reason to keep the hidden pixels and the
// program must repaint them. The caller passes the returned window to uncover(); otherwise it
// lasts until this connection closes.
Window Observer::cover(Rect rootRect, Rgb colour) {
  if (rootRect.empty()) throw std::invalid_argument("Observer::cover: empty rectangle");
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.background_pixel = toPixel(colour, DefaultVisual(display_, DefaultScreen(display_)));
  attributes.backing_store = NotUseful;
  attributes.save_under = False;
  const Window window = XCreateWindow(
      display_, root_, rootRect.x, rootRect.y, static_cast<unsigned>(rootRect.width),
      static_cast<unsigned>(rootRect.height), 0, CopyFromParent, InputOutput, CopyFromParent,
      CWOverrideRedirect | CWBackPixel | CWBackingStore | CWSaveUnder, &attributes);
  XMapRaised(display_, window);
  XSync(display_, False);
  return window;
}

void Observer::uncover(Window coverWindow) {
  XErrorTrap trap(display_);
  XDestroyWindow(display_, coverWindow);
  syncCheck("uncover", trap.sync());
}

void Observer::sendExpose(Window window, Rect rect) {
  if (rect.empty()) throw std::invalid_argument("Observer::sendExpose: empty rectangle");
  XEvent event{};
  event.xexpose.type = Expose;
  event.xexpose.window = window;
  event.xexpose.x = rect.x;
  event.xexpose.y = rect.y;
  event.xexpose.width = rect.width;
  event.xexpose.height = rect.height;
  // The number of Expose events still to follow. Programs that wait for the last of a series
  // before repainting act on 0.
  event.xexpose.count = 0;
  XErrorTrap trap(display_);
  // Reaches only clients that selected Expose events on this very window, as propagation is off.
  XSendEvent(display_, window, False, ExposureMask, &event);
  syncCheck("sendExpose", trap.sync());
}

void Observer::showPointerAt(int rootX, int rootY) {
  // Xvfb draws no pointer at all until a client defines a cursor; from then on it draws it, over
  // windows and the bare root alike, until a client hides it.
  moveTo(rootX > 0 ? rootX - 1 : rootX + 1, rootY);
  const Cursor cursor = XCreateFontCursor(display_, XC_left_ptr);
  XDefineCursor(display_, root_, cursor);
  // The server keeps the cursor for as long as the root window uses it; only this client's handle
  // is given up.
  XFreeCursor(display_, cursor);
  XSync(display_, False);
  // The pointer was first put one pixel aside, at 49 for a target of 50 or at 1 for a target of 0,
  // so this is a real motion even if it already stood at the target.
  moveTo(rootX, rootY);
}

bool Observer::pointerDrawnIn(Rect rootRect) {
  if (framebufferFile_.empty())
    throw std::logic_error("Observer::pointerDrawnIn needs an XServer started with Options::framebuffer");
  // Opened at the first use and kept for later calls, so observers that never ask about the
  // pointer need no framebuffer file.
  if (!framebuffer_) framebuffer_ = std::make_unique<Framebuffer>(framebufferFile_);
  // The server puts the pointer back into the framebuffer before it answers a round trip, and
  // takes it out while it copies an image; so the file is read between the two.
  XSync(display_, False);
  const Image shown = framebuffer_->grab(rootRect);
  // Any differing pixel counts as the pointer, so the program must not draw in the rectangle
  // between the two reads.
  return shown != getImage(rootRect);
}

// Stops at the first pixel with a nonzero alpha. XFixes stores each pixel in an unsigned long with
// ARGB in the low 32 bits, so shifting by 24 leaves the alpha: 0xFF000000, opaque black, is
// visible, while 0x00000000 is not. Image and pixels are one allocation, freed by a single XFree.
bool Observer::cursorEmpty() {
  XFixesCursorImage* image = XFixesGetCursorImage(display_);
  if (image == nullptr) throw std::runtime_error("Observer::cursorEmpty: the server gave no cursor image");
  bool empty = true;
  const std::size_t pixels = static_cast<std::size_t>(image->width) * image->height;
  for (std::size_t i = 0; i < pixels && empty; ++i)
    if ((image->pixels[i] >> 24) != 0) empty = false;  // ARGB: any alpha shows
  XFree(image);
  return empty;
}

}  // namespace e2e
