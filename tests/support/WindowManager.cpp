#include "WindowManager.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "Process.h"
#include "TempDir.h"
#include "XServer.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Only one client can select substructure redirection on the root: the window manager, once it
// runs. The root's attributes tell whether any client has (asking for it would race the manager's
// own request); this holds for managers without the extended hints too.
bool managed(Display* display) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(display, DefaultRootWindow(display), &attributes) &&
         (attributes.all_event_masks & SubstructureRedirectMask) != 0;
}

// A manager takes the root before it is through its start-up, and a window mapped in that time
// can stay unmanaged for good. So a probe window is mapped, again if need be, until the manager
// frames it.
bool framesAWindow(Display* display, Clock::time_point deadline) {
  const Window probe = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(display, probe, StructureNotifyMask);
  // With a position of its own a window is placed at once; twm would wait for the user to place it.
  XSizeHints hints{};
  hints.flags = USPosition;
  XSetWMNormalHints(display, probe, &hints);
  bool framed = false;
  while (!framed && Clock::now() < deadline) {
    XMapWindow(display, probe);
    XFlush(display);
    const auto retry = std::min(deadline, Clock::now() + 50ms);
    while (!framed && Clock::now() < retry) {
      XEvent event;
      if (XCheckTypedWindowEvent(display, probe, ReparentNotify, &event))
        framed = event.xreparent.parent != DefaultRootWindow(display);
      else
        std::this_thread::sleep_for(2ms);
    }
  }
  XDestroyWindow(display, probe);
  XSync(display, True);
  return framed;
}

bool waitForFile(const std::string& path, Process& process, Clock::time_point deadline) {
  while (!std::filesystem::exists(path)) {
    if (Clock::now() >= deadline || !process.running()) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

}  // namespace

const char* WindowManager::name(Kind kind) {
  switch (kind) {
    case Kind::Openbox: return "openbox";
    case Kind::Xfwm4: return "xfwm4";
    case Kind::Fluxbox: return "fluxbox";
    case Kind::Twm: return "twm";
  }
  return "?";
}

WindowManager::WindowManager(const XServer& server, Kind kind)
    : kind_(kind), home_(makeTempDir(std::string("e2e-") + name(kind) + "-")) {
  const std::string wm = name(kind);
  Display* display = XOpenDisplay(server.display().c_str());
  if (!display) {
    std::filesystem::remove_all(home_);
    throw std::runtime_error("WindowManager: cannot open display " + server.display());
  }
  try {
    const auto deadline = Clock::now() + 10s;
    Process::Options run;
    run.setEnvironment = {{"DISPLAY", server.display()},
                          {"HOME", home_},
                          {"XDG_CONFIG_HOME", home_ + "/.config"},
                          {"XDG_DATA_HOME", home_ + "/.local/share"},
                          {"XDG_CACHE_HOME", home_ + "/.cache"},
                          {"XDG_CONFIG_DIRS", "/etc/xdg"},
                          {"XDG_DATA_DIRS", "/usr/share"},
                          {"NO_AT_BRIDGE", "1"}};
    run.unsetEnvironment = {"SESSION_MANAGER", "DESKTOP_STARTUP_ID", "DBUS_SESSION_BUS_ADDRESS"};
    run.stopGrace = 2s;
    run.parentDeathSignal = SIGTERM;
    switch (kind) {
      case Kind::Openbox:
        run.argv = {"openbox", "--sm-disable"};
        break;
      case Kind::Xfwm4: {
        // xfwm4 reads its settings through a settings daemon on the session bus, and without one
        // it does not start.
        const std::string socket = home_ + "/bus";
        Process::Options bus = run;
        bus.argv = {"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + socket};
        bus_ = std::make_unique<Process>(std::move(bus));
        if (!waitForFile(socket, *bus_, deadline))
          throw std::runtime_error("the session bus for xfwm4 did not start; its output:\n" + bus_->stderrText());
        run.unsetEnvironment.pop_back();
        run.setEnvironment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + socket;
        run.argv = {"xfwm4", "--compositor=off", "--sm-client-disable"};
        break;
      }
      case Kind::Fluxbox:
        run.argv = {"fluxbox"};
        break;
      case Kind::Twm:
        run.argv = {"twm"};
        break;
    }
    process_ = std::make_unique<Process>(std::move(run));

    while (!managed(display)) {
      if (!process_->running())
        throw std::runtime_error(wm + " exited before it managed the screen; its output:\n" + process_->stderrText());
      if (Clock::now() >= deadline)
        throw std::runtime_error(wm + " did not manage the screen within 10 s; its output:\n" +
                                 process_->stderrText());
      std::this_thread::sleep_for(5ms);
    }
    if (!framesAWindow(display, deadline))
      throw std::runtime_error(wm + " did not frame a window within 10 s; its output:\n" + process_->stderrText());
  } catch (...) {
    XCloseDisplay(display);
    process_.reset();
    bus_.reset();
    std::filesystem::remove_all(home_);
    throw;
  }
  XCloseDisplay(display);
}

WindowManager::~WindowManager() { stop(); }

pid_t WindowManager::pid() const { return process_ ? process_->pid() : -1; }

std::string WindowManager::log() const { return process_ ? process_->stderrText() : std::string(); }

void WindowManager::stop() {
  if (!process_) return;
  process_->stop(2s);
  process_.reset();
  bus_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(home_, ignored);
}

}  // namespace e2e
