#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "Geometry.h"

namespace e2e {

class XServer;

// A RandR monitor: a named part of the screen, as programs see it when they place windows.
struct Monitor {
  std::string name;
  Rect rect;
  bool primary = false;
  friend bool operator==(const Monitor&, const Monitor&) = default;
};

std::ostream& operator<<(std::ostream& out, const Monitor& monitor);

// Replaces the user-defined monitors of the server with these (xrandr --setmonitor). With
// replaceDefault the screen's output goes to the primary monitor (or the first), which removes
// the monitor the server made for it; without, that one stays alongside. Throws
// std::runtime_error if xrandr fails or the server does not then list exactly what was asked.
void setMonitors(const XServer& server, const std::vector<Monitor>& monitors, bool replaceDefault = true);

// The monitors the server reports (XRRGetMonitors), in its order: the primary one first.
std::vector<Monitor> listMonitors(const XServer& server);

}  // namespace e2e
