#include "Clipboard.h"

#include <poll.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "XServer.h"

#include <X11/Xlib.h>

namespace e2e {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

bool nextEvent(Display* display, XEvent& event, Clock::time_point deadline) {
  while (XPending(display) == 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd entry{ConnectionNumber(display), POLLIN, 0};
    poll(&entry, 1, static_cast<int>(std::min<long long>(left, 50)));
  }
  XNextEvent(display, &event);
  return true;
}

namespace {

// Reads a whole 8-bit property in pieces, deleting it.
std::string takeProperty(Display* display, ::Window window, Atom property, Atom& type) {
  std::string bytes;
  long offset = 0;
  for (;;) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, offset, 1 << 16, False, AnyPropertyType, &actual, &format,
                           &count, &after, &data) != Success)
      throw std::runtime_error("cannot read the selection's property");
    type = actual;
    if (data) {
      bytes.append(reinterpret_cast<const char*>(data), count * static_cast<unsigned long>(format / 8));
      XFree(data);
    }
    if (after == 0 || count == 0) break;
    offset += static_cast<long>(count * static_cast<unsigned long>(format / 8) / 4);
  }
  XDeleteProperty(display, window, property);
  return bytes;
}

}  // namespace

std::optional<std::string> readClipboard(const XServer& server, std::chrono::milliseconds timeout) {
  Display* display = XOpenDisplay(server.display().c_str());
  if (!display) throw std::runtime_error("cannot open " + server.display());
  const ::Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const Atom incr = XInternAtom(display, "INCR", False);
  const Atom property = XInternAtom(display, "E2E_PASTED", False);
  const auto deadline = Clock::now() + timeout;
  std::optional<std::string> text;
  while (!text && Clock::now() < deadline) {
    XConvertSelection(display, clipboard, utf8, property, window, CurrentTime);
    XFlush(display);
    XEvent event{};
    bool answered = false;
    while (!answered && nextEvent(display, event, deadline)) answered = event.type == SelectionNotify;
    if (!answered || event.xselection.property == None) {
      std::this_thread::sleep_for(20ms);
      continue;
    }
    Atom type = None;
    std::string bytes = takeProperty(display, window, property, type);
    if (type == incr) {
      XCloseDisplay(display);
      throw std::runtime_error("the clipboard's owner sends in increments, which this reader does not take");
    }
    if (type == utf8) text = std::move(bytes);
  }
  XCloseDisplay(display);
  return text;
}

}  // namespace e2e
