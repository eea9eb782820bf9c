#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

class Process;
class XServer;

// The program under test, run on a test's server. It is killed and reaped when this goes if it is
// still running.
class Program {
 public:
  // DISPLAY is set to the server and SIMPLEDEMO_BACKEND to x11; environment adds to or overrides that and the test's own. Throws
  // std::runtime_error when the executable cannot be run.
  Program(const XServer& server, const std::string& path, const std::vector<std::string>& args = {},
          const std::map<std::string, std::string>& environment = {});
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  pid_t pid() const;
  // The exit code once it ended, nullopt while it still runs after the timeout; a death by signal
  // gives 128 + the signal, and terminatingSignal() the signal itself.
  std::optional<int> waitExit(std::chrono::milliseconds timeout);
  std::optional<int> terminatingSignal() const;
  bool running();
  void sendSignal(int signal);
  void kill();

  std::string stderrText() const;
  std::string stdoutText() const;
  // Entries of /proc/PID/fd: what the program has open itself, as it inherits nothing beyond
  // standard input, output and error. -1 once it has ended.
  int openFdCount() const;
  // The descriptor number the program's next open would get: the lowest one it does not hold.
  // Descriptors a library opened and closed again during start-up may leave a gap below its
  // highest one, so this is not always openFdCount(). -1 once it has ended.
  int lowestFreeFd() const;

 private:
  std::unique_ptr<Process> process_;
};

}  // namespace e2e
