/*
 * Keeps the live traps of all connections in one linked list, innermost first, behind a single
 * process-wide Xlib error handler. The handler gives an error to the first trap of its display
 * that was set before the failing request, and passes the rest on to the previous handler.
 */
#include "XErrorTrap.h"

#include <mutex>

namespace e2e {
namespace {

std::mutex trapMutex;
XErrorTrap* innermost = nullptr;
int (*previousHandler)(Display*, XErrorEvent*) = nullptr;
bool installed = false;

}  // namespace

XErrorTrap::XErrorTrap(Display* display) : display_(display), firstSerial_(NextRequest(display)) {
  std::lock_guard lock(trapMutex);
  if (!installed) {
    previousHandler = XSetErrorHandler(&XErrorTrap::handle);
    installed = true;
  }
  outer_ = innermost;
  innermost = this;
}

XErrorTrap::~XErrorTrap() {
  // Before the lock, because XSync may call handle(), which takes the same mutex, and before
  // unlinking, so that late errors still land in this trap.
  sync();
  std::lock_guard lock(trapMutex);
  if (innermost == this) {
    innermost = outer_;
  } else {
    for (XErrorTrap* trap = innermost; trap; trap = trap->outer_)
      if (trap->outer_ == this) {
        trap->outer_ = outer_;
        break;
      }
  }
}

int XErrorTrap::sync() {
  if (LastKnownRequestProcessed(display_) + 1 < NextRequest(display_)) XSync(display_, False);
  return error_;
}

int XErrorTrap::handle(Display* display, XErrorEvent* event) {
  {
    std::lock_guard lock(trapMutex);
    for (XErrorTrap* trap = innermost; trap; trap = trap->outer_)
      if (trap->display_ == display && event->serial >= trap->firstSerial_) {
        if (trap->error_ == Success) trap->error_ = event->error_code;
        return 0;
      }
  }
  return previousHandler ? previousHandler(display, event) : 0;
}

}  // namespace e2e
