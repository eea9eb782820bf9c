/*
 * Prepares the folder, command prefix and environment for running a headless compositor, choosing
 * the user by whether the test runs as root.
 */
#include "HeadlessWlroots.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace e2e {

HeadlessWlroots prepareHeadlessWlroots(const std::string& home, const std::string& runtimeDir) {
  const bool root = geteuid() == 0;
  const passwd* nobody = root ? getpwnam("nobody") : nullptr;
  if (root && !nobody) throw std::runtime_error("no user nobody to run the compositor as");
  // Mode 0711 lets other users pass through home without listing it. mkdir fails on a folder that
  // already exists, so each call needs a new path; chown runs only as root, when nobody is set.
  if (chmod(home.c_str(), 0711) != 0 || mkdir(runtimeDir.c_str(), 0700) != 0 ||
      (nobody && chown(runtimeDir.c_str(), nobody->pw_uid, nobody->pw_gid) != 0))
    throw std::runtime_error("cannot make the compositor's runtime directory " + runtimeDir);
  HeadlessWlroots run;
  if (nobody)
    run.commandPrefix = {"setpriv", "--reuid=nobody", "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups",
                         "--pdeathsig=TERM"};
  run.environment = {{"XDG_RUNTIME_DIR", runtimeDir}, {"HOME", runtimeDir},       {"XDG_CONFIG_HOME", runtimeDir},
                     {"WLR_BACKENDS", "headless"},   {"WLR_RENDERER", "pixman"}, {"WLR_LIBINPUT_NO_DEVICES", "1"}};
  return run;
}

}  // namespace e2e
