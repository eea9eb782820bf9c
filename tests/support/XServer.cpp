/*
 * Starts an Xvfb that picks its own display number and reports it through a pipe, and ends it
 * again. The constructor blocks until that number arrives; on failure it drops the process, closes
 * the pipe and removes the framebuffer directory before it rethrows. kill() stops the server and
 * removes that directory later, after which pid(), running() and log() give -1, false and an empty
 * string.
 */
#include "XServer.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "Process.h"
#include "TempDir.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kStartTimeout = 10s;
constexpr auto kStopGrace = 2s;

// Xvfb writes the display number and a newline once it accepts connections.
std::string readDisplayNumber(int fd, Process& server) {
  std::string text;
  const auto deadline = Clock::now() + kStartTimeout;
  while (text.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0)
      throw std::runtime_error("Xvfb did not start within 10 s; its output:\n" + server.stderrText());
    pollfd entry{fd, POLLIN, 0};
    const int ready = poll(&entry, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
    // A timeout or an interrupted poll goes back to the deadline check at the top of the loop.
    if (ready <= 0) continue;
    char buffer[32];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // End of file comes once no process holds the write end any more. The short wait gives the
    // server time to finish, so that its exit status can join the message.
    if (got <= 0) {
      const auto code = server.waitExit(1s);
      throw std::runtime_error("Xvfb exited" + (code ? " with status " + std::to_string(*code) : std::string()) +
                               " before it was ready; its output:\n" + server.stderrText());
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text.substr(0, text.find('\n'));
}

}  // namespace

XServer::XServer() : XServer(Options{}) {}

XServer::XServer(Options options) : options_(options) {
  if (options_.width <= 0 || options_.height <= 0) throw std::invalid_argument("XServer: bad screen size");
  int displayPipe[2];
  if (pipe2(displayPipe, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));

  Process::Options run;
  run.argv = {"Xvfb",      "-displayfd", std::to_string(displayPipe[1]),
              "-screen",   "0",          std::to_string(options_.width) + "x" + std::to_string(options_.height) + "x24",
              "-nolisten", "tcp",        "-noreset",
              "-dpi",      "96"};
  if (options_.framebuffer) {
    framebufferDir_ = makeTempDir("e2e-xvfb-");
    framebufferFile_ = framebufferDir_ + "/Xvfb_screen0";
    run.argv.insert(run.argv.end(), {"-fbdir", framebufferDir_});
  }
  if (!options_.xfixes) run.argv.insert(run.argv.end(), {"-extension", "XFIXES"});
  run.inheritFd = displayPipe[1];
  run.stopGrace = kStopGrace;
  run.parentDeathSignal = SIGTERM;
  try {
    process_ = std::make_unique<Process>(std::move(run));
    // The parent's copy has to go, or the pipe would not reach end of file when Xvfb dies, and the
    // read would wait out the whole timeout. The -1 tells the handler below that it is closed.
    close(displayPipe[1]);
    displayPipe[1] = -1;
    display_ = std::string(":").append(readDisplayNumber(displayPipe[0], *process_));
  } catch (...) {
    if (displayPipe[1] >= 0) close(displayPipe[1]);
    close(displayPipe[0]);
    process_.reset();
    if (!framebufferDir_.empty()) {
      // rmdir takes an empty directory only, so the file goes first.
      std::remove(framebufferFile_.c_str());
      rmdir(framebufferDir_.c_str());
    }
    throw;
  }
  close(displayPipe[0]);
}

XServer::~XServer() { kill(); }

pid_t XServer::pid() const { return process_ ? process_->pid() : -1; }

bool XServer::running() const { return process_ && process_->running(); }

std::string XServer::log() const { return process_ ? process_->stderrText() : std::string(); }

void XServer::kill() {
  // Lets the destructor run after an explicit kill() without stopping anything twice.
  if (!process_) return;
  process_->stop(kStopGrace);
  process_.reset();
  if (!framebufferDir_.empty()) {
    std::remove(framebufferFile_.c_str());
    rmdir(framebufferDir_.c_str());
  }
}

}  // namespace e2e
