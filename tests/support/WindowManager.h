#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace e2e {

class Process;
class XServer;

// A window manager on a test's server, with an empty home and configuration directory of its own
// so that nothing of the user's setup changes how it frames and places windows.
class WindowManager {
 public:
  enum class Kind {
    Openbox,  // answers _NET_REQUEST_FRAME_EXTENTS before mapping
    Xfwm4,    // Xfce's, on a session bus of its own for its settings; no compositor
    Fluxbox,  // lists _NET_REQUEST_FRAME_EXTENTS, sets the extents only after mapping
    Twm,      // no extended hints at all; reparents into its frame
    Icewm,         // with its taskbar, which the work area leaves out
    KwinX11,       // on a session bus of its own; no compositing
    KwinX11NoDecoration,  // the same with no decoration plugin: a 1x1 frame first, enlarged soon after
    Ratpoison,     // one window at a time, resized to the screen
    Herbstluftwm,  // tiles; an autostart of its own that binds nothing and starts no panel
    I3,            // tiles; a configuration of its own with no bar and no first-start wizard
    Awesome,       // states _NET_FRAME_EXTENTS, answers no _NET_REQUEST_FRAME_EXTENTS, no work area
    Wmaker,        // Window Maker, with a home of its own (no dock, no clip)
    Cwm,           // states no frame extents; a border of its own around the window
  };
  static const char* name(Kind kind);

  // Returns once the manager has taken the root's substructure redirection and frames new
  // windows; throws std::runtime_error if that does not happen within 10 s.
  explicit WindowManager(const XServer& server, Kind kind = Kind::Openbox);
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

  Kind kind() const { return kind_; }
  pid_t pid() const;
  std::string log() const;
  void stop();

 private:
  Kind kind_;
  std::string home_;
  std::unique_ptr<Process> bus_;
  std::unique_ptr<Process> process_;
};

}  // namespace e2e
