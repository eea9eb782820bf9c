/*
 * Pictures a headless compositor's output, finds a client window in it by its background colour
 * and, on sway, moves the pointer, clicks and types. The constructor picks one of two back ends by
 * the compositor's kind. Weston's holds a connection and a shared-memory buffer that is used again
 * for each shot; Sway's holds only a virtual pointer, while pictures and input go through
 * short-lived commands started by run(). watch() ties these together: it takes a screenshot, looks
 * for the corner, reads colours relative to it and hands the result to the caller, who decides
 * whether to go on.
 */
#include "WaylandObserver.h"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <wayland-client.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "Process.h"
#include "WaylandCompositor.h"
#include "weston-screenshooter-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The timeout message in dispatchUntil spells out 5 s, so the two change together.
constexpr auto kAnswerTimeout = 5s;

// The compositor's socket by its full path, so that the observer's own environment plays no part.
wl_display* connectTo(const WaylandCompositor& compositor) {
  // libwayland takes an absolute path as it stands and does not look up XDG_RUNTIME_DIR for it.
  const std::string path = compositor.runtimeDir() + "/" + compositor.socket();
  wl_display* display = wl_display_connect(path.c_str());
  if (!display) throw std::runtime_error("WaylandObserver: cannot connect to " + path + ": " + std::strerror(errno));
  return display;
}

// Dispatches until done() holds; throws after the timeout or when the connection fails.
void dispatchUntil(wl_display* display, const std::function<bool()>& done, const char* what) {
  const auto deadline = Clock::now() + kAnswerTimeout;
  while (!done()) {
    // Reading may be announced only while the queue is empty, so events already queued are
    // dispatched first. A successful prepare must be followed by exactly one read or cancel, which
    // is why the exits below cancel.
    while (wl_display_prepare_read(display) != 0)
      if (wl_display_dispatch_pending(display) < 0) throw std::runtime_error(std::string("WaylandObserver: ") + what);
    // The dispatching just above may have delivered the awaited event; polling now could wait the
    // whole timeout for nothing.
    if (done()) {
      wl_display_cancel_read(display);
      break;
    }
    // Requests sit in the client's buffer until flushed; without this the compositor might never
    // see the one whose answer is awaited.
    wl_display_flush(display);
    // Counted anew on each pass, so that unrelated events cannot stretch the total wait. Less than
    // a whole millisecond left rounds down to 0 and counts as timed out.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      wl_display_cancel_read(display);
      throw std::runtime_error(std::string("WaylandObserver: no answer within 5 s to ") + what);
    }
    pollfd entry{wl_display_get_fd(display), POLLIN, 0};
    // wl_display_read_events ends the announced read itself, even on failure, so only the other
    // branch cancels. A poll that timed out or was interrupted just goes round again, and the
    // deadline check decides.
    if (poll(&entry, 1, static_cast<int>(left)) > 0) {
      if (wl_display_read_events(display) < 0)
        throw std::runtime_error(std::string("WaylandObserver: connection lost during ") + what);
    } else {
      wl_display_cancel_read(display);
    }
    if (wl_display_dispatch_pending(display) < 0)
      throw std::runtime_error(std::string("WaylandObserver: protocol error during ") + what);
  }
}

}  // namespace

std::vector<Sample> samplesOf(const std::vector<ClientLook>& looks) {
  std::vector<Sample> samples;
  samples.reserve(looks.size());
  for (const ClientLook& look : looks) samples.push_back(Sample{look.ms, look.replyMs, look.colours});
  return samples;
}

// One pixel of the colour is not enough: with background at (2,1) alone and at (7,4), (8,4) and
// (7,5), the result is (7,4). The last row and column are never candidates, as they lack a
// neighbour, so a picture less than 2 pixels wide or high gives nullopt.
std::optional<Point> findClientCorner(const Image& output, Rgb background) {
  for (int y = 0; y + 1 < output.height(); ++y)
    for (int x = 0; x + 1 < output.width(); ++x)
      if (output.at(x, y) == background && output.at(x + 1, y) == background && output.at(x, y + 1) == background)
        return Point{x, y};
  return std::nullopt;
}

// weston's screenshooter writes the output's picture into a buffer of the observer's, as bytes
// B, G, R, A per pixel, top row first, once the output has been repainted.
struct WaylandObserver::Weston {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_shm* shm = nullptr;
  wl_output* output = nullptr;
  weston_screenshooter* shooter = nullptr;
  wl_buffer* buffer = nullptr;
  void* pixels = nullptr;
  std::size_t size = 0;
  int width = 0;
  int height = 0;
  bool done = false;

  // A destructor does not run for an object whose constructor threw, so the failure paths here
  // call disconnect() themselves. The listeners are static because libwayland keeps the pointer to
  // them, not a copy.
  explicit Weston(const WaylandCompositor& compositor) : display(connectTo(compositor)) {
    static const wl_registry_listener registryListener{
        [](void* data, wl_registry* globals, std::uint32_t name, const char* interface, std::uint32_t) {
          auto* self = static_cast<Weston*>(data);
          if (std::strcmp(interface, wl_shm_interface.name) == 0)
            self->shm = static_cast<wl_shm*>(wl_registry_bind(globals, name, &wl_shm_interface, 1));
          else if (std::strcmp(interface, wl_output_interface.name) == 0 && !self->output)
            self->output = static_cast<wl_output*>(wl_registry_bind(globals, name, &wl_output_interface, 1));
          else if (std::strcmp(interface, weston_screenshooter_interface.name) == 0)
            self->shooter =
                static_cast<weston_screenshooter*>(wl_registry_bind(globals, name, &weston_screenshooter_interface, 1));
        },
        [](void*, wl_registry*, std::uint32_t) {}};
    registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, this);
    // The globals are announced during this round trip; the three pointers are settled only after
    // it.
    wl_display_roundtrip(display);
    if (!shm || !output || !shooter) {
      disconnect();
      throw std::runtime_error("WaylandObserver: weston offers no screenshooter (started without --debug?)");
    }
    // Bound at version 1, the output sends only geometry and mode; the later events' handlers are
    // never called, so the last two may be null.
    static const wl_output_listener outputListener{
        [](void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, const char*,
           const char*, std::int32_t) {},
        [](void* data, wl_output*, std::uint32_t flags, std::int32_t w, std::int32_t h, std::int32_t) {
          auto* self = static_cast<Weston*>(data);
          if (flags & WL_OUTPUT_MODE_CURRENT) self->width = w, self->height = h;
        },
        [](void*, wl_output*) {}, [](void*, wl_output*, std::int32_t) {}, nullptr, nullptr};
    wl_output_add_listener(output, &outputListener, this);
    static const weston_screenshooter_listener shooterListener{
        [](void* data, weston_screenshooter*) { static_cast<Weston*>(data)->done = true; }};
    weston_screenshooter_add_listener(shooter, &shooterListener, this);
    // A second round trip, since the output's mode comes only after the bind made during the
    // first.
    wl_display_roundtrip(display);
    if (width <= 0 || height <= 0) {
      disconnect();
      throw std::runtime_error("WaylandObserver: weston's output states no mode");
    }
    // Widened before multiplying, so the product is not computed in int. A 1024 x 768 output takes
    // 3145728 bytes.
    size = static_cast<std::size_t>(width) * height * 4;
    const int fd = memfd_create("e2e-screenshot", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0 ||
        (pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)) == MAP_FAILED) {
      if (fd >= 0) ::close(fd);
      // MAP_FAILED is not null: left in place, disconnect() would try to unmap it.
      pixels = nullptr;
      disconnect();
      throw std::runtime_error("WaylandObserver: no shared memory for screenshots");
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(size));
    buffer = wl_shm_pool_create_buffer(pool, 0, width, height, width * 4, WL_SHM_FORMAT_ARGB8888);
    // The buffer keeps the pool's memory alive, and libwayland duplicated the descriptor when it
    // queued the request, so both can go now.
    wl_shm_pool_destroy(pool);
    ::close(fd);
  }
  ~Weston() { disconnect(); }

  // The proxies first: a disconnection frees none of them.
  void disconnect() {
    if (pixels) munmap(pixels, size);
    pixels = nullptr;
    if (buffer) wl_buffer_destroy(buffer);
    if (shooter) weston_screenshooter_destroy(shooter);
    if (output) wl_output_destroy(output);
    if (shm) wl_shm_destroy(shm);
    if (registry) wl_registry_destroy(registry);
    buffer = nullptr, shooter = nullptr, output = nullptr, shm = nullptr, registry = nullptr;
    if (display) wl_display_disconnect(display);
    display = nullptr;
  }

  Image shoot() {
    // A picture that weston left unwritten (a buffer it refused) shows as this, never as the
    // program's grey.
    std::memset(pixels, 0x5a, size);
    // Still true from the previous shot; without the reset the wait would end at once, on a
    // picture not yet written.
    done = false;
    weston_screenshooter_shoot(shooter, output, buffer);
    dispatchUntil(display, [this] { return done; }, "weston's screenshooter");
    Image image(width, height);
    const auto* p = static_cast<const std::uint8_t*>(pixels);
    // Rows have no padding (the stride is width * 4), so one pointer runs through the whole
    // picture. Bytes 10, 20, 30, 255 become Rgb{30, 20, 10}.
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x, p += 4) image.set(x, y, Rgb{p[2], p[1], p[0]});
    return image;
  }
};

// sway's seat has a pointer only while some pointer device is there: headless, this virtual one.
struct WaylandObserver::Sway {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_seat* seat = nullptr;
  zwlr_virtual_pointer_manager_v1* manager = nullptr;
  zwlr_virtual_pointer_v1* pointer = nullptr;

  explicit Sway(const WaylandCompositor& compositor) : display(connectTo(compositor)) {
    static const wl_registry_listener registryListener{
        [](void* data, wl_registry* globals, std::uint32_t name, const char* interface, std::uint32_t) {
          auto* self = static_cast<Sway*>(data);
          if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self->seat)
            self->seat = static_cast<wl_seat*>(wl_registry_bind(globals, name, &wl_seat_interface, 1));
          else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
            self->manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
                wl_registry_bind(globals, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
        },
        [](void*, wl_registry*, std::uint32_t) {}};
    registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, this);
    wl_display_roundtrip(display);
    if (!seat || !manager) {
      disconnect();
      throw std::runtime_error("WaylandObserver: sway offers no seat or no virtual pointer");
    }
    pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
    // Makes sway handle the creation before the constructor returns: swaymsg talks over another
    // connection, with no order between the two.
    wl_display_roundtrip(display);
  }
  ~Sway() { disconnect(); }

  // Leaves the members set, so it may run only once: before the constructor's throw, or from the
  // destructor.
  void disconnect() {
    if (pointer) zwlr_virtual_pointer_v1_destroy(pointer);
    if (manager) zwlr_virtual_pointer_manager_v1_destroy(manager);
    if (seat) wl_seat_destroy(seat);
    if (registry) wl_registry_destroy(registry);
    wl_display_disconnect(display);
  }
};

// Exactly one of weston_ and sway_ is set from here on, and the other methods choose by that. The
// compositor is kept by reference and must outlive the observer, as run() asks it for its
// environment each time.
WaylandObserver::WaylandObserver(const WaylandCompositor& compositor) : compositor_(compositor) {
  if (compositor.kind() == WaylandCompositor::Kind::Weston)
    weston_ = std::make_unique<Weston>(compositor);
  else
    sway_ = std::make_unique<Sway>(compositor);
}

// Defined here because unique_ptr needs the complete Weston and Sway to delete them.
WaylandObserver::~WaylandObserver() = default;

bool WaylandObserver::hasInput() const { return sway_ != nullptr; }

std::string WaylandObserver::run(const std::vector<std::string>& argv) {
  Process::Options options;
  options.argv = argv;
  options.setEnvironment = compositor_.clientEnvironment();
  // WAYLAND_SOCKET would take precedence over WAYLAND_DISPLAY in libwayland and lead the command
  // elsewhere.
  options.unsetEnvironment = {"DISPLAY", "WAYLAND_SOCKET"};
  Process process(options);
  const auto code = process.waitExit(10s);
  // An empty code, for a command still running after 10 s, also differs from 0 and is reported as
  // hung.
  if (code != 0)
    throw std::runtime_error(process.commandLine() + (code ? " failed with " + std::to_string(*code) : " hung") + ": " +
                             process.stderrText() + process.stdoutText());
  return process.stdoutText();
}

// On weston withPointer has no effect. On sway, grim writes the PPM to its standard output ("-"),
// which run() returns as a string.
Image WaylandObserver::screenshot(bool withPointer) {
  if (weston_) return weston_->shoot();
  std::vector<std::string> grim{"grim", "-t", "ppm"};
  if (withPointer) grim.push_back("-c");
  grim.push_back("-");
  return Image::parsePpm(run(grim));
}

std::vector<ClientLook> WaylandObserver::watch(const Watch& watch, const std::function<bool(const ClientLook&)>& keep) {
  auto msSinceOrigin = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - watch.origin).count(); };
  std::vector<ClientLook> looks;
  double lastMissMs = -1;
  const auto deadline = watch.origin + watch.timeout;
  // Checked only between screenshots, so the last one may end after the deadline. An origin in the
  // past shortens the time left.
  while (Clock::now() < deadline && (!watch.worthGoingOn || watch.worthGoingOn())) {
    ClientLook look;
    // ms and replyMs bracket the moment the picture shows: it was taken somewhere between them.
    look.ms = msSinceOrigin();
    const Image shot = screenshot(watch.pointerBox.has_value());
    look.replyMs = msSinceOrigin();
    const std::optional<Point> corner = findClientCorner(shot, watch.background);
    if (!corner) {
      lastMissMs = look.ms;
      continue;
    }
    look.lastMissMs = lastMissMs;
    look.client = *corner;
    bool inside = true;
    for (const Point& p : watch.points) {
      // The corner is searched anew in each picture, so the points follow a window that moves.
      // With the corner at (10,20), point (5,3) is read at (15,23).
      const Point at{corner->x + p.x, corner->y + p.y};
      if (at.x < 0 || at.y < 0 || at.x >= shot.width() || at.y >= shot.height()) {
        inside = false;
        break;
      }
      look.colours.push_back(shot.at(at.x, at.y));
    }
    if (watch.crop) {
      const Rect crop{corner->x + watch.crop->x, corner->y + watch.crop->y, watch.crop->width, watch.crop->height};
      // A crop reaching beyond the output drops the whole look, as does a point outside it below;
      // neither counts as a miss in lastMissMs.
      if (crop.x < 0 || crop.y < 0 || crop.right() > shot.width() || crop.bottom() > shot.height()) continue;
      look.crop = Image(crop.width, crop.height);
      for (int y = 0; y < crop.height; ++y)
        for (int x = 0; x < crop.width; ++x) look.crop.set(x, y, shot.at(crop.x + x, crop.y + y));
    }
    if (!inside) continue;
    if (watch.pointerBox) {
      const Rect box = *watch.pointerBox;
      // Clamped to the picture, so a box over the output's edge is checked only where there are
      // pixels.
      for (int y = std::max(0, box.y); y < std::min(shot.height(), box.bottom()); ++y)
        for (int x = std::max(0, box.x); x < std::min(shot.width(), box.right()); ++x)
          look.pointerShown = look.pointerShown || shot.at(x, y) != watch.background;
    }
    // Stored before keep() is asked, so the look that ends the watch is the last in the result.
    looks.push_back(look);
    if (!keep(looks.back())) break;
  }
  return looks;
}

namespace {
void requireInput(bool has) {
  if (!has) throw std::logic_error("WaylandObserver: this compositor takes no input from a client");
}
}  // namespace

void WaylandObserver::movePointer(Point output) {
  requireInput(hasInput());
  run({"swaymsg", "seat", "seat0", "cursor", "set", std::to_string(output.x), std::to_string(output.y)});
}

void WaylandObserver::buttonDown() {
  requireInput(hasInput());
  run({"swaymsg", "seat", "seat0", "cursor", "press", "button1"});
}

void WaylandObserver::buttonUp() {
  requireInput(hasInput());
  run({"swaymsg", "seat", "seat0", "cursor", "release", "button1"});
}

// run() waits for each swaymsg to exit before the next starts, which keeps move, press and release
// in order.
void WaylandObserver::click(Point output) {
  movePointer(output);
  buttonDown();
  buttonUp();
}

void WaylandObserver::type(const std::string& text) {
  requireInput(hasInput());
  // wtype's keyboard is the seat's only one: until a client has taken it (its wl_keyboard, the
  // keymap, the focus), keys would reach nobody. wtype makes it first, then waits, then types.
  run({"wtype", "-s", "300", text});
}

// sway reads the criterion's value as a regular expression, whereas hasWindow() looks for the
// literal text.
void WaylandObserver::close(const std::string& appId) {
  requireInput(hasInput());
  run({"swaymsg", "[app_id=\"" + appId + "\"] kill"});
}

bool WaylandObserver::hasWindow(const std::string& appId) {
  requireInput(hasInput());
  // A plain text search, not a JSON parse: it relies on swaymsg printing one space after the
  // colon.
  return run({"swaymsg", "-t", "get_tree"}).find("\"app_id\": \"" + appId + "\"") != std::string::npos;
}

}  // namespace e2e
