/*
 * Sets up and reads back the monitors of an X server. setMonitors checks its arguments, asks the
 * server which monitors it has, builds one xrandr command that deletes the earlier definitions and
 * adds the new ones, runs it, and then queries again to compare the outcome with the request.
 * listMonitors is that same query without the extra flag. Both open a connection of their own,
 * which is closed on return and on an exception alike.
 */
#include "Monitors.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "Process.h"
#include "XServer.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// The automatic flag tells the monitors the server made itself from those a client defined.
// setMonitors needs it to choose what to delete and to check the result.
struct RawMonitor {
  Monitor monitor;
  bool automatic = false;
};

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

DisplayPtr openDisplay(const XServer& server) {
  DisplayPtr display(XOpenDisplay(server.display().c_str()));
  if (!display) throw std::runtime_error("cannot open display " + server.display());
  return display;
}

std::vector<RawMonitor> queryMonitors(Display* display) {
  int count = 0;
  // False asks for inactive monitors as well as active ones.
  XRRMonitorInfo* info = XRRGetMonitors(display, DefaultRootWindow(display), False, &count);
  std::vector<RawMonitor> result;
  for (int i = 0; i < count; ++i) {
    char* name = XGetAtomName(display, info[i].name);
    result.push_back(RawMonitor{Monitor{name ? name : "", Rect{info[i].x, info[i].y, info[i].width, info[i].height},
                                        info[i].primary != 0},
                                info[i].automatic != 0});
    if (name) XFree(name);
  }
  if (info) XRRFreeMonitors(info);
  return result;
}

std::string outputName(Display* display) {
  XRRScreenResources* resources = XRRGetScreenResources(display, DefaultRootWindow(display));
  std::string name;
  if (resources && resources->noutput > 0) {
    XRROutputInfo* output = XRRGetOutputInfo(display, resources, resources->outputs[0]);
    if (output) {
      // The name is taken by its stated length, not up to a terminating zero.
      name.assign(output->name, static_cast<std::size_t>(output->nameLen));
      XRRFreeOutputInfo(output);
    }
  }
  if (resources) XRRFreeScreenResources(resources);
  if (name.empty()) throw std::runtime_error("setMonitors: the server has no RandR output");
  return name;
}

// At the server's 96 dpi.
int millimetres(int pixels) { return static_cast<int>(std::lround(pixels * 25.4 / 96.0)); }

std::string describe(const std::vector<Monitor>& monitors) {
  std::ostringstream text;
  for (const auto& m : monitors) text << "\n  " << m;
  return text.str();
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const Monitor& monitor) {
  return out << (monitor.primary ? "*" : "") << monitor.name << ' ' << monitor.rect;
}

void setMonitors(const XServer& server, const std::vector<Monitor>& monitors, bool replaceDefault) {
  if (monitors.empty()) throw std::invalid_argument("setMonitors: no monitors");
  if (std::count_if(monitors.begin(), monitors.end(), [](const Monitor& m) { return m.primary; }) > 1)
    throw std::invalid_argument("setMonitors: more than one primary monitor");
  DisplayPtr display = openDisplay(server);

  std::vector<std::string> args{"xrandr"};
  // The server refuses a name that is already in use, so earlier definitions go first.
  for (const RawMonitor& existing : queryMonitors(display.get()))
    if (!existing.automatic) args.insert(args.end(), {"--delmonitor", existing.monitor.name});
  const auto owner = std::find_if(monitors.begin(), monitors.end(), [](const Monitor& m) { return m.primary; });
  // Without a primary monitor the first one takes over the output.
  const std::size_t ownerIndex = owner == monitors.end() ? 0 : static_cast<std::size_t>(owner - monitors.begin());
  // Looked up before xrandr runs, so a server without outputs is reported while its monitors are
  // still unchanged.
  const std::string output = replaceDefault ? outputName(display.get()) : std::string();
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const Monitor& m = monitors[i];
    if (m.name.empty() || m.rect.empty()) throw std::invalid_argument("setMonitors: monitor without name or size");
    std::ostringstream geometry;
    // xrandr wants pixels/millimetres for both sides, then the position: 1920x1080 at the origin
    // becomes 1920/508x1080/286+0+0.
    geometry << m.rect.width << '/' << millimetres(m.rect.width) << 'x' << m.rect.height << '/'
             << millimetres(m.rect.height) << '+' << m.rect.x << '+' << m.rect.y;
    // A leading '*' on the name is how xrandr marks the monitor primary.
    args.insert(args.end(), {"--setmonitor", (m.primary ? "*" : "") + m.name, geometry.str(),
                             replaceDefault && i == ownerIndex ? output : "none"});
  }

  Process::Options run;
  run.argv = args;
  run.setEnvironment = {{"DISPLAY", server.display()}};
  Process xrandr(std::move(run));
  const auto code = xrandr.waitExit(10s);
  // An empty result means that xrandr did not finish in time. It also compares unequal to 0, so
  // both failures end here and the message tells them apart.
  if (code != 0)
    throw std::runtime_error("setMonitors: " + xrandr.commandLine() + " failed" +
                             (code ? " with status " + std::to_string(*code) : std::string(" to finish")) + ":\n" +
                             xrandr.stderrText());

  const std::vector<RawMonitor> now = queryMonitors(display.get());
  std::vector<Monitor> listed;
  for (const auto& raw : now) listed.push_back(raw.monitor);
  bool ok = true;
  // Name, rectangle and primary flag must all match, but the order in which the server lists the
  // monitors does not matter.
  for (const Monitor& wanted : monitors)
    ok = ok && std::find(listed.begin(), listed.end(), wanted) != listed.end();
  const bool anyAutomatic = std::any_of(now.begin(), now.end(), [](const RawMonitor& r) { return r.automatic; });
  // For two monitors with replaceDefault the server must list exactly two, none of them automatic;
  // without it, three, with an automatic one among them.
  ok = ok && listed.size() == monitors.size() + (replaceDefault ? 0 : 1) && anyAutomatic != replaceDefault;
  if (!ok)
    throw std::runtime_error("setMonitors: asked for" + describe(monitors) + "\nbut the server lists" +
                             describe(listed));
}

std::vector<Monitor> listMonitors(const XServer& server) {
  DisplayPtr display = openDisplay(server);
  std::vector<Monitor> result;
  for (const auto& raw : queryMonitors(display.get())) result.push_back(raw.monitor);
  return result;
}

}  // namespace e2e
