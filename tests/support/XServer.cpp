/*
 * Starts an X server for a test and takes it down again, either Xvfb directly or the XWayland of a
 * headless sway or cage. Both ways launch one child process and then block until it reports its
 * display: Xvfb through an inherited pipe, a compositor through a file that is polled. A
 * constructor that returns therefore leaves a display clients can connect to. Shutdown goes
 * through kill(), which the destructor calls too, and which ends the process before deleting the
 * directories it used.
 */
#include "XServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "HeadlessWlroots.h"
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
  // The number may come in pieces, so text grows until the newline: "1" followed by "2\n" gives
  // "12", not display 1.
  while (text.find('\n') == std::string::npos) {
    // Worked out anew each round, so interrupted or partial reads do not extend the total wait.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0)
      throw std::runtime_error("Xvfb did not start within 10 s; its output:\n" + server.stderrText());
    pollfd entry{fd, POLLIN, 0};
    const int ready = poll(&entry, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
    // A timeout or an interrupted poll goes back to the deadline check, which decides whether to
    // give up.
    if (ready <= 0) continue;
    char buffer[32];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // End of file means the write end is closed, which can be seen slightly before the exit
      // status is available, hence the short wait. Without a status the message leaves it out.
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
  if (options_.compositor != Compositor::Off) {
    startCompositor();
    return;
  }
  int displayPipe[2];
  if (pipe2(displayPipe, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));

  Process::Options run;
  run.argv = {"Xvfb",      "-displayfd", std::to_string(displayPipe[1]),
              "-screen",   "0",          std::to_string(options_.width) + "x" + std::to_string(options_.height) + "x24",
              "-nolisten", "tcp",        "-noreset",
              "-dpi",      "96"};
  // Screen 0 is already in the arguments, so entry i becomes screen i + 1: a first entry of 800 by
  // 600 adds "-screen 1 800x600x24".
  for (std::size_t i = 0; i < options_.moreScreens.size(); ++i) {
    const auto [width, height] = options_.moreScreens[i];
    if (width <= 0 || height <= 0) throw std::invalid_argument("XServer: bad screen size");
    run.argv.insert(run.argv.end(), {"-screen", std::to_string(i + 1),
                                     std::to_string(width) + "x" + std::to_string(height) + "x24"});
  }
  for (const std::string& extension : options_.disabledExtensions)
    run.argv.insert(run.argv.end(), {"-extension", extension});
  if (options_.framebuffer) {
    framebufferDir_ = makeTempDir("e2e-xvfb-");
    framebufferFile_ = framebufferDir_ + "/Xvfb_screen0";
    run.argv.insert(run.argv.end(), {"-fbdir", framebufferDir_});
  }
  // The same descriptor number was written into the arguments after -displayfd, so the child needs
  // it open under that number.
  run.inheritFd = displayPipe[1];
  run.stopGrace = kStopGrace;
  run.parentDeathSignal = SIGTERM;
  try {
    process_ = std::make_unique<Process>(std::move(run));
    // With this copy still open, the pipe would never reach end of file when Xvfb dies, and the
    // read would wait out the whole timeout.
    close(displayPipe[1]);
    // Marks the end as closed, so that the handler below does not close the number a second time.
    displayPipe[1] = -1;
    display_ = std::string(":").append(readDisplayNumber(displayPipe[0], *process_));
  } catch (...) {
    if (displayPipe[1] >= 0) close(displayPipe[1]);
    close(displayPipe[0]);
    // The destructor does not run for a constructor that throws, so the cleanup is done here,
    // process first. The file goes before its directory because rmdir removes only empty ones.
    process_.reset();
    if (!framebufferDir_.empty()) {
      std::remove(framebufferFile_.c_str());
      rmdir(framebufferDir_.c_str());
    }
    throw;
  }
  close(displayPipe[0]);
}

// sway and cage run as nobody when the test is root (HeadlessWlroots.h), and let root's X
// clients (the test's and the program) in with xhost. Each writes its XWayland's display into a
// file from a client it starts with DISPLAY set, once xhost is through.
void XServer::startCompositor() {
  runtimeDir_ = makeTempDir("e2e-compositor-");
  const std::string run = runtimeDir_ + "/run";
  const HeadlessWlroots wlroots = prepareHeadlessWlroots(runtimeDir_, run);
  const std::string displayFile = run + "/display";
  // Writing to a second name and renaming it means the polling loop never reads a half-written
  // display.
  const std::string announce = std::string(geteuid() == 0 ? "xhost +si:localuser:root >/dev/null && " : "") +
                               "echo \"$DISPLAY\" > " + displayFile + ".new && mv " + displayFile + ".new " +
                               displayFile;
  Process::Options options;
  options.argv = wlroots.commandPrefix;
  if (options_.compositor == Compositor::Sway) {
    const std::string config = runtimeDir_ + "/config";
    {
      std::ofstream file(config);
      file << "output HEADLESS-1 resolution " << options_.width << "x" << options_.height << "\n"
           << "exec sh -c '" << announce << "'\n";
      if (!file.flush()) throw std::runtime_error("XServer: cannot write " + config);
    }
    // Makes the file readable to another user whatever the umask is.
    chmod(config.c_str(), 0644);
    options.argv.insert(options.argv.end(), {"sway", "--config", config});
  } else {
    // The sleep keeps cage's client alive after the announcement, since cage ends when that client
    // does.
    options.argv.insert(options.argv.end(), {"cage", "--", "sh", "-c", announce + " && exec sleep infinity"});
  }
  options.setEnvironment = wlroots.environment;
  options.unsetEnvironment = {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XAUTHORITY", "SWAYSOCK"};
  options.stopGrace = kStopGrace;
  options.parentDeathSignal = SIGTERM;
  process_ = std::make_unique<Process>(std::move(options));
  const auto deadline = Clock::now() + kStartTimeout;
  for (;;) {
    std::ifstream file(displayFile);
    // A file that does not exist yet fails getline and is simply tried again on the next round.
    if (std::getline(file, display_) && !display_.empty()) break;
    if (!process_->running() || Clock::now() > deadline) {
      // Copied first, because kill() discards the process together with its output.
      const std::string log = process_->stderrText();
      kill();
      throw std::runtime_error("the compositor started no XWayland within 10 s; its output:\n" + log);
    }
    std::this_thread::sleep_for(10ms);
  }
  // The screen is the output's.
  Display* display = XOpenDisplay(display_.c_str());
  if (!display) {
    kill();
    throw std::runtime_error("XServer: cannot open the compositor's display " + display_);
  }
  // From here width() and height() report the real screen: with cage, a request for 1024x768
  // becomes 1280x720.
  options_.width = DisplayWidth(display, DefaultScreen(display));
  options_.height = DisplayHeight(display, DefaultScreen(display));
  XCloseDisplay(display);
}

XServer::~XServer() { kill(); }

pid_t XServer::pid() const { return process_ ? process_->pid() : -1; }

bool XServer::running() const { return process_ && process_->running(); }

std::string XServer::log() const { return process_ ? process_->stderrText() : std::string(); }

void XServer::kill() {
  // Makes a repeated call harmless, such as the destructor's after a test has already killed the
  // server.
  if (!process_) return;
  process_->stop(kStopGrace);
  process_.reset();
  if (!runtimeDir_.empty()) {
    // Taking an error code keeps a failed removal from throwing, which matters because the
    // destructor comes through here.
    std::error_code ignored;
    std::filesystem::remove_all(runtimeDir_, ignored);
    runtimeDir_.clear();
  }
  if (!framebufferDir_.empty()) {
    std::remove(framebufferFile_.c_str());
    rmdir(framebufferDir_.c_str());
  }
}

}  // namespace e2e
