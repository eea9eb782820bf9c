#pragma once

#include <X11/Xlib.h>

namespace e2e {

// Catches X errors of one connection while it lives, instead of Xlib's default of exiting: a
// window watched by a test may go away between two requests. Errors of connections without a
// trap still reach the handler that was there before.
class XErrorTrap {
 public:
  explicit XErrorTrap(Display* display);
  ~XErrorTrap();
  XErrorTrap(const XErrorTrap&) = delete;
  XErrorTrap& operator=(const XErrorTrap&) = delete;

  // The first error code of a request made since the trap was set, or Success, once the server
  // has handled them all (a round trip only when a request is still unanswered).
  int sync();

 private:
  static int handle(Display* display, XErrorEvent* event);

  Display* display_;
  unsigned long firstSerial_;
  XErrorTrap* outer_;
  int error_ = Success;
};

}  // namespace e2e
