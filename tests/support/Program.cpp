/*
 * Starts a program as a Process with its environment pointed at a test's X server, and passes
 * waits, signals and output requests on to that object. The descriptor queries read the process's
 * directory in /proc instead, so they first ask running(), which also reaps a program that has
 * ended.
 */
#include "Program.h"

#include <csignal>
#include <filesystem>
#include <set>

#include "Process.h"
#include "XServer.h"

namespace e2e {

Program::Program(const XServer& server, const std::string& path, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& environment) {
  Process::Options run;
  run.argv.push_back(path);
  run.argv.insert(run.argv.end(), args.begin(), args.end());
  run.setEnvironment["DISPLAY"] = server.display();
  // The server is an X server: a Wayland desktop around the test must not take the program.
  run.setEnvironment["SIMPLEDEMO_BACKEND"] = "x11";
  // The desktop's buses stay out of a test unless it brings its own.
  run.unsetEnvironment = {"DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "AT_SPI_BUS"};
  // Comes last so that the caller's values win. A bus address given here survives the unset list
  // too, as Process removes names before it sets any.
  for (const auto& [name, value] : environment) run.setEnvironment[name] = value;
  run.parentDeathSignal = SIGKILL;
  process_ = std::make_unique<Process>(std::move(run));
}

// Defined here because unique_ptr needs the complete Process type to delete it.
Program::~Program() = default;

pid_t Program::pid() const { return process_->pid(); }
std::optional<int> Program::waitExit(std::chrono::milliseconds timeout) { return process_->waitExit(timeout); }
std::optional<int> Program::terminatingSignal() const { return process_->terminatingSignal(); }
bool Program::running() { return process_->running(); }
void Program::sendSignal(int signal) { process_->sendSignal(signal); }

void Program::kill() {
  process_->sendSignal(SIGKILL);
  // Waiting also reaps the program, so that running() and the exit code reflect its death on
  // return, unless it takes longer than 10 s.
  process_->waitExit(std::chrono::seconds(10));
}

std::string Program::stderrText() const { return process_->stderrText(); }
std::string Program::stdoutText() const { return process_->stdoutText(); }

int Program::lowestFreeFd() const {
  if (!process_->running()) return -1;
  std::error_code error;
  std::set<int> held;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(process_->pid()) + "/fd", error))
    held.insert(std::stoi(entry.path().filename().string()));
  if (error) return -1;
  // With 0, 1, 2 and 5 held this stops at 3.
  int lowest = 0;
  while (held.count(lowest) != 0) ++lowest;
  return lowest;
}

int Program::openFdCount() const {
  // Once reaped, the number may already belong to another process.
  if (!process_->running()) return -1;
  std::error_code error;
  // The error code overload turns a directory that cannot be opened, as when the process has just
  // gone, into -1 rather than an exception.
  std::filesystem::directory_iterator it("/proc/" + std::to_string(process_->pid()) + "/fd", error);
  if (error) return -1;
  int count = 0;
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) return -1;
    ++count;
  }
  return count;
}

}  // namespace e2e
