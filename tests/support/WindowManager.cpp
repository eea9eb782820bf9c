#include "WindowManager.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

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
// frames it, or, for one that frames nothing, maps it.
bool framesAWindow(Display* display, bool reparents, Clock::time_point deadline) {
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
      if (reparents && XCheckTypedWindowEvent(display, probe, ReparentNotify, &event))
        framed = event.xreparent.parent != DefaultRootWindow(display);
      else if (!reparents && XCheckTypedWindowEvent(display, probe, MapNotify, &event))
        framed = true;
      else
        std::this_thread::sleep_for(2ms);
    }
  }
  XDestroyWindow(display, probe);
  XSync(display, True);
  return framed;
}

// Whether the root carries the property (any type).
bool rootHas(Display* display, const char* name) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, name, False), 0, 1,
                                        False, AnyPropertyType, &type, &format, &count, &after, &data);
  if (data) XFree(data);
  return status == Success && type != None;
}

// icewm takes the screen before its taskbar shows and sets the work area that leaves it out.
bool workAreaSet(Display* display) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_WORKAREA", False),
                                        0, 4, False, XA_CARDINAL, &type, &format, &count, &after, &data);
  if (data) XFree(data);
  return status == Success && type == XA_CARDINAL && format == 32 && count == 4;
}

bool waitForFile(const std::string& path, Process& process, Clock::time_point deadline) {
  while (!std::filesystem::exists(path)) {
    if (Clock::now() >= deadline || !process.running()) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream file(path);
  file << text;
  if (!file.flush()) throw std::runtime_error("WindowManager: cannot write " + path.string());
}

// A session bus of the manager's own, so that nothing it asks of the bus reaches another test's.
// Adds its address to the manager's environment.
std::unique_ptr<Process> startBus(const std::string& home, Process::Options& run, const std::string& wm,
                                  Clock::time_point deadline) {
  const std::string socket = home + "/bus";
  Process::Options options = run;
  options.argv = {"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + socket};
  auto bus = std::make_unique<Process>(std::move(options));
  if (!waitForFile(socket, *bus, deadline))
    throw std::runtime_error("the session bus for " + wm + " did not start; its output:\n" + bus->stderrText());
  std::erase(run.unsetEnvironment, "DBUS_SESSION_BUS_ADDRESS");
  run.setEnvironment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + socket;
  return bus;
}

// The processes whose environment names `home` as HOME: the helpers that the manager's bus
// started for it (xfconfd, KDE's daemons), which outlive the bus for a moment.
std::vector<pid_t> processesOfHome(const std::string& home) {
  std::vector<pid_t> found;
  const std::string wanted = "HOME=" + home;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream environ(entry.path() / "environ", std::ios::binary);
    for (std::string variable; std::getline(environ, variable, '\0');)
      if (variable == wanted) {
        found.push_back(static_cast<pid_t>(std::stol(name)));
        break;
      }
  }
  return found;
}

}  // namespace

const char* WindowManager::name(Kind kind) {
  switch (kind) {
    case Kind::Openbox: return "openbox";
    case Kind::Xfwm4: return "xfwm4";
    case Kind::Fluxbox: return "fluxbox";
    case Kind::Twm: return "twm";
    case Kind::Icewm: return "icewm";
    case Kind::KwinX11: return "kwin_x11";
    case Kind::KwinX11NoDecoration: return "kwin_x11_no_decoration";
    case Kind::Ratpoison: return "ratpoison";
    case Kind::Herbstluftwm: return "herbstluftwm";
    case Kind::I3: return "i3";
    case Kind::Awesome: return "awesome";
    case Kind::Wmaker: return "wmaker";
    case Kind::Cwm: return "cwm";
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
      case Kind::Xfwm4:
        // xfwm4 reads its settings through a settings daemon on the session bus, and without one
        // it does not start.
        bus_ = startBus(home_, run, wm, deadline);
        run.argv = {"xfwm4", "--compositor=off", "--sm-client-disable"};
        break;
      case Kind::Fluxbox:
        // Without it the style's wallpaper goes up through fbsetbg and ImageMagick, which fail on
        // Xvfb and leave message windows and retained pixmaps behind; and the setters, which outlive
        // fluxbox, kill each other's clients (and a later server's) through _XSETROOT_ID.
        writeFile(home_ + "/.fluxbox/overlay", "background: none\n");
        run.argv = {"fluxbox"};
        break;
      case Kind::Twm:
        run.argv = {"twm"};
        break;
      case Kind::Icewm:
        // The window manager alone, not icewm-session: its taskbar is part of it.
        run.argv = {"icewm"};
        break;
      case Kind::KwinX11:
      case Kind::KwinX11NoDecoration:
        // KWin asks the bus for its services and wants a name on it.
        // The runtime folder first, for the services the bus starts as well (Qt's would be made
        // in TMPDIR).
        run.setEnvironment["XDG_RUNTIME_DIR"] = home_;
        bus_ = startBus(home_, run, wm, deadline);
        writeFile(home_ + "/.config/kwinrc", kind == Kind::KwinX11
                                                 ? "[Compositing]\nEnabled=false\n"
                                                 : "[Compositing]\nEnabled=false\n[org.kde.kdecoration2]\nNoPlugin=true\n");
        run.setEnvironment["KWIN_COMPOSE"] = "N";
        run.setEnvironment["QT_QPA_PLATFORM"] = "xcb";
        run.argv = {"kwin_x11", "--replace"};
        break;
      case Kind::Ratpoison:
        // Its own startup file, or it would read the user's ~/.ratpoisonrc.
        writeFile(home_ + "/.ratpoisonrc", "set startupmessage 0\n");
        run.argv = {"ratpoison", "-f", home_ + "/.ratpoisonrc"};
        break;
      case Kind::Herbstluftwm: {
        // Without an autostart of its own it runs the system's, which binds keys and starts a panel.
        const std::string autostart = home_ + "/.config/herbstluftwm/autostart";
        writeFile(autostart, "#!/bin/sh\n");
        std::filesystem::permissions(autostart, std::filesystem::perms::owner_all);
        run.argv = {"herbstluftwm", "--autostart", autostart};
        break;
      }
      case Kind::I3: {
        // The system's configuration starts i3bar and the first-start wizard; this one neither.
        const std::string config = home_ + "/.config/i3/config";
        writeFile(config, "# i3 config file (v4)\nfont pango:DejaVu Sans 8\n");
        run.setEnvironment["XDG_RUNTIME_DIR"] = home_;
        run.argv = {"i3", "-c", config};
        break;
      }
      case Kind::Awesome:
        // The system's rc.lua, as a new user has it: title bars, and a wibar along the top.
        run.argv = {"awesome", "--no-argb"};
        break;
      case Kind::Wmaker:
        // Its defaults go to ~/GNUstep; --no-dock and --no-clip keep their tiles off the screen's
        // corner, where they would not cover a window anyway but catch the pointer.
        run.setEnvironment["GNUSTEP_USER_ROOT"] = home_ + "/GNUstep";
        // No wallpaper: the system's goes up through wmsetbg, a client of its own that scales an
        // image at every start.
        writeFile(home_ + "/GNUstep/Defaults/WindowMaker", "{\n  WorkspaceBack = (none);\n}\n");
        run.argv = {"wmaker", "--no-dock", "--no-clip", "--no-autolaunch", "--dont-restore"};
        break;
      case Kind::Cwm: {
        const std::string config = home_ + "/.cwmrc";
        writeFile(config, "\n");
        run.argv = {"cwm", "-c", config};
        break;
      }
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
    // ratpoison and cwm keep windows in place of frames: the probe is only mapped.
    // wmaker's start-up ends by changing to its first workspace, which it then names on the root;
    // a window framed and destroyed before that was seen to crash it there (1 start in 10 on a
    // busy machine), and its supervisor then grabbed the server for a crash dialog, for good.
    while (kind == Kind::Wmaker && !rootHas(display, "_NET_CURRENT_DESKTOP")) {
      if (!process_->running() || Clock::now() >= deadline)
        throw std::runtime_error(wm + " named no workspace within 10 s; its output:\n" + process_->stderrText());
      std::this_thread::sleep_for(5ms);
    }
    if (!framesAWindow(display, kind != Kind::Ratpoison && kind != Kind::Cwm, deadline))
      throw std::runtime_error(wm + " did not frame a window within 10 s; its output:\n" + process_->stderrText());
    while (kind == Kind::Icewm && !workAreaSet(display)) {
      if (!process_->running() || Clock::now() >= deadline)
        throw std::runtime_error(wm + " set no work area within 10 s; its output:\n" + process_->stderrText());
      std::this_thread::sleep_for(5ms);
    }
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
  // The bus's helpers write their settings into the home as they end: they end first (asked
  // to after a second, made to after two).
  for (const auto until = Clock::now() + 2s; Clock::now() < until;) {
    const std::vector<pid_t> left = processesOfHome(home_);
    if (left.empty()) break;
    for (const pid_t pid : left) ::kill(pid, Clock::now() + 1s < until ? 0 : SIGTERM);
    std::this_thread::sleep_for(20ms);
  }
  for (const pid_t pid : processesOfHome(home_)) ::kill(pid, SIGKILL);
  std::error_code ignored;
  std::filesystem::remove_all(home_, ignored);
}

}  // namespace e2e
