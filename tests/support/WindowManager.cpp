#include "WindowManager.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "Process.h"
#include "TempDir.h"
#include "XErrorTrap.h"
#include "XServer.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

Window windowProperty(Display* display, Window window, Atom property) {
  XErrorTrap trap(display);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  Window result = None;
  if (XGetWindowProperty(display, window, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                         &data) == Success &&
      trap.sync() == Success && type == XA_WINDOW && format == 32 && count == 1)
    result = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
  if (data) XFree(data);
  return result;
}

// A window manager announces itself with a check window that names itself in the same property.
bool managed(Display* display) {
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  const Window window = windowProperty(display, DefaultRootWindow(display), check);
  return window != None && windowProperty(display, window, check) == window;
}

// openbox announces itself before it is through its start-up, and a window mapped in that time
// can stay unmanaged for good. So a probe window is mapped, again if need be, until openbox
// frames it.
bool framesAWindow(Display* display, Clock::time_point deadline) {
  const Window probe = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(display, probe, StructureNotifyMask);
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

}  // namespace

WindowManager::WindowManager(const XServer& server) : home_(makeTempDir("e2e-openbox-")) {
  Display* display = XOpenDisplay(server.display().c_str());
  if (!display) {
    std::filesystem::remove_all(home_);
    throw std::runtime_error("WindowManager: cannot open display " + server.display());
  }
  try {
    Process::Options run;
    run.argv = {"openbox", "--sm-disable"};
    run.setEnvironment = {{"DISPLAY", server.display()},
                          {"HOME", home_},
                          {"XDG_CONFIG_HOME", home_ + "/.config"},
                          {"XDG_DATA_HOME", home_ + "/.local/share"},
                          {"XDG_CACHE_HOME", home_ + "/.cache"},
                          {"XDG_CONFIG_DIRS", "/etc/xdg"},
                          {"XDG_DATA_DIRS", "/usr/share"}};
    run.unsetEnvironment = {"SESSION_MANAGER", "DESKTOP_STARTUP_ID"};
    run.stopGrace = 2s;
    run.parentDeathSignal = SIGTERM;
    process_ = std::make_unique<Process>(std::move(run));

    const auto deadline = Clock::now() + 10s;
    while (!managed(display)) {
      if (!process_->running())
        throw std::runtime_error("openbox exited before it managed the screen; its output:\n" +
                                 process_->stderrText());
      if (Clock::now() >= deadline)
        throw std::runtime_error("openbox did not manage the screen within 10 s; its output:\n" +
                                 process_->stderrText());
      std::this_thread::sleep_for(5ms);
    }
    if (!framesAWindow(display, deadline))
      throw std::runtime_error("openbox did not frame a window within 10 s; its output:\n" + process_->stderrText());
  } catch (...) {
    XCloseDisplay(display);
    process_.reset();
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
  std::error_code ignored;
  std::filesystem::remove_all(home_, ignored);
}

}  // namespace e2e
