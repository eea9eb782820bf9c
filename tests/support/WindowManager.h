#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace e2e {

class Process;
class XServer;

// openbox on a test's server, with an empty home and configuration directory of its own so that
// nothing of the user's setup changes how it frames and places windows.
class WindowManager {
 public:
  // Returns once openbox manages the screen (_NET_SUPPORTING_WM_CHECK is set on the root) and
  // frames new windows; throws std::runtime_error if that does not happen within 10 s.
  explicit WindowManager(const XServer& server);
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

  pid_t pid() const;
  std::string log() const;
  void stop();

 private:
  std::string home_;
  std::unique_ptr<Process> process_;
};

}  // namespace e2e
