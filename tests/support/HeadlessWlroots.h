#pragma once

#include <map>
#include <string>
#include <vector>

namespace e2e {

// What a headless wlroots compositor (sway, cage) needs of a test. They refuse to run as root: as
// root, they run as nobody, in a runtime folder of nobody's, and root's clients still reach their
// sockets there (root passes the folder's permissions).
struct HeadlessWlroots {
  // The command line's start: setpriv to nobody as root (with the parent-death signal again, which
  // the change of user clears), nothing otherwise.
  std::vector<std::string> commandPrefix;
  // Its environment: the runtime folder, home and configuration there, and the headless backend
  // with pixman and no input devices.
  std::map<std::string, std::string> environment;
};

// Makes runtimeDir, a new folder inside `home` (which it opens to others' passing), the
// compositor's runtime folder; throws std::runtime_error when it cannot.
HeadlessWlroots prepareHeadlessWlroots(const std::string& home, const std::string& runtimeDir);

}  // namespace e2e
