#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Geometry.h"
#include "Image.h"
#include "Observer.h"

namespace e2e {

class WaylandCompositor;

// One screenshot of the output, reduced to what a test reads: when it was asked for (ms) and when
// it had arrived (replyMs), in ms since the watch's origin; where the client area's corner was
// found; the colours at the points asked for, in client coordinates; and whether anything but the
// client's background showed in the pointer's box; a part of the client area, if asked for.
struct ClientLook {
  double ms = 0;
  double replyMs = 0;
  // When the latest screenshot before this one that showed no client area was asked for; -1 if none.
  double lastMissMs = -1;
  Point client;
  std::vector<Rgb> colours;
  bool pointerShown = false;
  Image crop;  // Watch::crop's pixels, when one was asked for
};

// The looks as Samples, for changes() and the other helpers of Observer.h.
std::vector<Sample> samplesOf(const std::vector<ClientLook>& looks);

// Where a window whose client area begins with `background` lies in a picture of the output:
// the first pixel in reading order of that colour whose right and lower neighbours have it too
// (the client's corner, when its first row and column are background and nothing above or to the
// left of it on the output has that colour). nullopt when there is none.
std::optional<Point> findClientCorner(const Image& output, Rgb background);

// A client of a headless compositor that watches another client the way a user would: the output's
// pictures through the compositor's screenshots, and, where the compositor takes it, input.
//   weston: its screenshooter (debug protocol), over a connection of the observer's own into a
//     shared-memory buffer; no pointer in the pictures, and no input at all.
//   sway: grim (wlr-screencopy), with the pointer drawn in when asked; a virtual pointer of the
//     observer's own so that the seat has a pointer at all, moved and clicked through swaymsg;
//     keys through wtype (a virtual keyboard); swaymsg for the window tree and to close windows.
class WaylandObserver {
 public:
  using Clock = std::chrono::steady_clock;

  explicit WaylandObserver(const WaylandCompositor& compositor);
  ~WaylandObserver();
  WaylandObserver(const WaylandObserver&) = delete;
  WaylandObserver& operator=(const WaylandObserver&) = delete;

  // Whether the compositor takes input from the observer, and draws the pointer in its pictures.
  bool hasInput() const;

  // The whole output now; with the pointer where the compositor can show it.
  Image screenshot(bool withPointer = false);

  // Takes screenshots as fast as they come until keep() returns false or the timeout has passed
  // since the origin; times in ms since the origin. Screenshots in which no client area shows are
  // passed over. pointerBox (output coordinates) is the box around the pointer's place that is
  // checked for anything but the background; with it, the pictures show the pointer.
  struct Watch {
    std::vector<Point> points;
    Rgb background;
    std::optional<Rect> pointerBox{};
    Clock::time_point origin = Clock::now();
    std::chrono::milliseconds timeout{10000};
    std::optional<Rect> crop{};  // client coordinates
    // Checked before each screenshot: the watch ends when it returns false (the client is gone).
    std::function<bool()> worthGoingOn{};
  };
  std::vector<ClientLook> watch(const Watch& watch, const std::function<bool(const ClientLook&)>& keep);

  // Input, sway only (throws std::logic_error on weston). Points are output coordinates.
  void movePointer(Point output);
  void click(Point output);
  void buttonDown();
  void buttonUp();
  void type(const std::string& text);
  // Asks the windows of that app_id to close (xdg_toplevel.close), as the user's close would.
  void close(const std::string& appId);
  // Whether a window of that app_id is in sway's tree.
  bool hasWindow(const std::string& appId);
  // The output of a command run as a client of the compositor (swaymsg, wtype); throws with its
  // error output when it fails.
  std::string run(const std::vector<std::string>& argv);

 private:
  struct Weston;
  struct Sway;
  const WaylandCompositor& compositor_;
  std::unique_ptr<Weston> weston_;
  std::unique_ptr<Sway> sway_;
};

}  // namespace e2e
