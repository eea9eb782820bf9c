#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace e2e {

class Process;

// A headless Wayland compositor for one test, with a runtime directory and socket of its own and
// no XWayland, so that its clients can only be native Wayland clients. Its one output has the
// size asked for.
class WaylandCompositor {
 public:
  enum class Kind {
    // weston 10 with the headless backend and pixman, and its debug protocols, among them the
    // screenshooter. It has no input devices: no seat, so no pointer or keyboard focus.
    Weston,
    // sway 1.7 with the headless backend and pixman; input through its IPC (swaymsg), a virtual
    // keyboard (wtype) and a virtual pointer. It tiles every window.
    Sway,
  };
  struct Options {
    Kind kind = Kind::Weston;
    int width = 1024;
    int height = 768;
    // weston only: the X server it starts for X clients as their first one connects (its
    // [xwayland] path); empty for none, as the tests want it.
    std::string xwayland{};
    // sway only: the output's scale as sway's configuration writes it ("1.5"); empty for 1.
    std::string scale{};
  };

  // Returns once clients can connect; throws std::runtime_error with the compositor's log when it
  // is not ready within 10 s. sway refuses to run as root: as root, it runs as nobody, and its
  // socket, in a folder of nobody's, takes root's clients (root passes the folder's permissions).
  explicit WaylandCompositor(Options options);
  ~WaylandCompositor();
  WaylandCompositor(const WaylandCompositor&) = delete;
  WaylandCompositor& operator=(const WaylandCompositor&) = delete;

  Kind kind() const { return options_.kind; }
  const char* name() const;
  int width() const { return options_.width; }
  int height() const { return options_.height; }
  const std::string& runtimeDir() const { return runtimeDir_; }
  // WAYLAND_DISPLAY's value: the socket's name in the runtime directory.
  const std::string& socket() const { return socket_; }
  // sway's IPC socket; empty for weston.
  const std::string& swaySocket() const { return swaySocket_; }
  // What a client of this compositor needs in its environment (XDG_RUNTIME_DIR, WAYLAND_DISPLAY,
  // SWAYSOCK), and what it must not inherit (DISPLAY among them: no X server to fall back to).
  std::map<std::string, std::string> clientEnvironment() const;
  static const std::vector<std::string>& clientEnvironmentRemoved();

  bool running() const;
  pid_t pid() const;
  std::string log() const;
  void stop();

 private:
  void startWeston();
  void startSway();

  Options options_;
  std::string home_;        // the test's folder: the runtime directory and the compositor's files
  std::string runtimeDir_;
  std::string socket_;
  std::string swaySocket_;
  std::string logFile_;
  std::unique_ptr<Process> process_;
};

}  // namespace e2e
