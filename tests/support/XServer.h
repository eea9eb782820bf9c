#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

class Process;

// A private Xvfb for one test: its own display number, no TCP, 96 dpi, one 24-bit screen unless
// more are asked for. It does not reset when its last client leaves, so that what a client left
// on the root (a window manager's properties) stays for the next.
//
// Or the XWayland of a Wayland compositor, headless, which is then the window manager too: its
// root is rootless (no pixels of its own; the Observer reads the windows'), and its size is the
// compositor's output's.
class XServer {
 public:
  enum class Compositor {
    Off,   // Xvfb
    Sway,  // sway 1.7 with an output of the options' size; it tiles every window
    Cage,  // cage 0.1.4, a kiosk: every window fills its output (1280x720, its headless default)
  };
  struct Options {
    int width = 1024;
    int height = 768;
    // Also keep the screen in an XWD file (see Framebuffer), which shows the software pointer.
    bool framebuffer = false;
    // Screens 1, 2, ... of the server, as width and height; screen 0 is width x height above.
    std::vector<std::pair<int, int>> moreScreens{};
    // Extensions the server leaves out (Xvfb -extension NAME), e.g. "RANDR". An Xvfb without XFIXES aborts
    // as soon as one client disconnects while another is still connected: a test ends it by
    // disconnecting.
    std::vector<std::string> disabledExtensions{};
    // The XWayland of a compositor in place of Xvfb (width and height are then the output's
    // wish; sway takes them, cage keeps its own); the other options do not apply.
    Compositor compositor = Compositor::Off;
  };

  // Throws std::runtime_error when Xvfb is not ready within 10 s.
  XServer();
  explicit XServer(Options options);
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // ":N", as DISPLAY wants it.
  const std::string& display() const { return display_; }
  bool rootless() const { return options_.compositor != Compositor::Off; }
  int width() const { return options_.width; }
  int height() const { return options_.height; }
  // Path of the XWD file; empty unless Options::framebuffer.
  const std::string& framebufferFile() const { return framebufferFile_; }
  pid_t pid() const;
  bool running() const;
  std::string log() const;

  // SIGTERM, SIGKILL after a short wait; the server is reaped when this returns.
  void kill();

 private:
  Options options_;
  std::string display_;
  std::string framebufferDir_;
  std::string framebufferFile_;
  std::string runtimeDir_;  // a compositor's
  std::unique_ptr<Process> process_;

  void startCompositor();
};

}  // namespace e2e
