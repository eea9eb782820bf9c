#pragma once

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

// A child process started with fork/exec. Its standard output and error go to temporary files,
// standard input is /dev/null and it inherits no descriptors but the one asked for. It is killed
// when the test process dies, and ended and reaped when this object goes.
class Process {
 public:
  struct Options {
    // argv[0] is run as given when it holds a slash, else looked up in PATH.
    std::vector<std::string> argv;
    std::map<std::string, std::string> setEnvironment;
    std::vector<std::string> unsetEnvironment;
    // Left open in the child under the same number.
    int inheritFd = -1;
    // Grace between SIGTERM and SIGKILL when the object goes; zero sends SIGKILL straight away.
    std::chrono::milliseconds stopGrace{0};
    // What the child gets if the test process dies first.
    int parentDeathSignal = SIGKILL;
  };

  // Throws std::runtime_error when the executable cannot be started.
  explicit Process(Options options);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }

  // The exit code once the process has ended, nullopt while it still runs after the timeout. A
  // process ended by a signal reports 128 + the signal number, as a shell does, and
  // terminatingSignal() tells which.
  std::optional<int> waitExit(std::chrono::milliseconds timeout);
  bool running();
  std::optional<int> terminatingSignal() const { return signal_; }

  void sendSignal(int signal);
  // SIGTERM, then SIGKILL if it is still there after the grace; returns once it is reaped.
  void stop(std::chrono::milliseconds grace);

  std::string stdoutText() const;
  std::string stderrText() const;
  std::string commandLine() const;

 private:
  bool reap(bool block);

  Options options_;
  pid_t pid_ = -1;
  int pidFd_ = -1;
  std::optional<int> exitCode_;
  std::optional<int> signal_;
  std::string stdoutPath_;
  std::string stderrPath_;
};

// The processes below `root` (children, then theirs), from /proc: what a daemon started and
// does not end itself.
std::vector<pid_t> descendants(pid_t root);

// Polls `done` every 20 ms until it holds or the time is up; whether it held.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout);

}  // namespace e2e
