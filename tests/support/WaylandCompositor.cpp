/*
 * Runs weston or sway without a screen in a temporary home of its own and tells clients how to
 * reach it. The constructor chooses one of two start functions; each writes a configuration,
 * launches a Process and polls until clients can connect, the compositor ends or the time is up.
 * On success socket_ and runtimeDir_ hold what clientEnvironment() gives out. stop() ends the
 * process and then removes the home, both for the destructor and after a failed start.
 */
#include "WaylandCompositor.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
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

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Tries a real connection and drops it at once, since a socket file can exist before anyone
// listens on it.
bool acceptsConnections(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path needs room for its null byte, which the copy below includes: with an array of 108
  // bytes, 107 characters still fit.
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

}  // namespace

WaylandCompositor::WaylandCompositor(Options options) : options_(options) {
  // Checked before the directory is made, so that this throw leaves nothing to remove.
  if (options_.width <= 0 || options_.height <= 0) throw std::invalid_argument("WaylandCompositor: bad output size");
  home_ = makeTempDir(std::string("e2e-") + name() + "-");
  try {
    if (options_.kind == Kind::Weston)
      startWeston();
    else
      startSway();
  } catch (...) {
    // The destructor does not run when the constructor throws, so the process and home are ended
    // here. The start functions put log() into their message before this deletes the log file.
    stop();
    throw;
  }
}

WaylandCompositor::~WaylandCompositor() { stop(); }

const char* WaylandCompositor::name() const { return options_.kind == Kind::Weston ? "weston" : "sway"; }

void WaylandCompositor::startWeston() {
  runtimeDir_ = home_;
  socket_ = "wayland-e2e";
  logFile_ = home_ + "/weston.log";
  // Only one setting differs from weston's defaults: its desktop shell fades the output in from
  // black at start, for about a second, in which no picture shows a client's true colours.
  const std::string config = home_ + "/weston.ini";
  {
    std::ofstream file(config);
    file << "[shell]\nstartup-animation=none\n";
    if (!options_.xwayland.empty()) file << "[xwayland]\npath=" << options_.xwayland << "\n";
    // Flushing here reports a failed write before weston is started with a partial configuration.
    if (!file.flush()) throw std::runtime_error("WaylandCompositor: cannot write " + config);
  }
  Process::Options run;
  // --debug offers the screenshooter to every client; with the headless backend's own renderer
  // (none) it would never answer, hence pixman.
  run.argv = {"weston", "--backend=headless-backend.so", "--use-pixman", "--config=" + config, "--idle-time=0", "--debug",
              "--socket=" + socket_, "--width=" + std::to_string(options_.width),
              "--height=" + std::to_string(options_.height), "--log=" + logFile_};
  if (!options_.xwayland.empty()) run.argv.push_back("--xwayland");
  run.setEnvironment = {{"XDG_RUNTIME_DIR", runtimeDir_}, {"HOME", home_}, {"XDG_CONFIG_HOME", home_}};
  run.unsetEnvironment = clientEnvironmentRemoved();
  run.stopGrace = kStopGrace;
  // Lets the compositor shut down by itself if the test process dies, where the default would be
  // SIGKILL.
  run.parentDeathSignal = SIGTERM;
  process_ = std::make_unique<Process>(std::move(run));
  // Ready once its socket takes a connection (the file is there a moment before it listens); its
  // desktop shell, a client of its own, may still be starting then, which changes nothing for the
  // windows of other clients.
  const std::string path = runtimeDir_ + "/" + socket_;
  const auto deadline = Clock::now() + kStartTimeout;
  while (!acceptsConnections(path)) {
    // Asking running() ends the wait as soon as weston exits, for instance over a bad option,
    // instead of using up the whole timeout.
    if (!process_->running() || Clock::now() > deadline)
      throw std::runtime_error("weston did not listen within 10 s; its log:\n" + log());
    std::this_thread::sleep_for(5ms);
  }
}

// sway writes its sockets' names into a file from a client it starts, once its configuration
// has run and it takes clients.
void WaylandCompositor::startSway() {
  runtimeDir_ = home_ + "/run";
  const HeadlessWlroots wlroots = prepareHeadlessWlroots(home_, runtimeDir_);
  const std::string sockets = runtimeDir_ + "/sockets";
  const std::string config = home_ + "/config";
  {
    std::ofstream file(config);
    file << "output HEADLESS-1 resolution " << options_.width << "x" << options_.height << "\n";
    if (!options_.scale.empty()) file << "output HEADLESS-1 scale " << options_.scale << "\n";
    // The names are written to a ".new" file and then moved: a rename within one directory is
    // atomic, so the loop below cannot read a half-written file.
    file << "xwayland disable\n"
         << "exec sh -c 'printf \"%s\\n%s\\n\" \"$WAYLAND_DISPLAY\" \"$SWAYSOCK\" > " << sockets << ".new && mv "
         << sockets << ".new " << sockets << "'\n";
    if (!file.flush()) throw std::runtime_error("WaylandCompositor: cannot write " + config);
  }
  chmod(config.c_str(), 0644);
  Process::Options run;
  // If the prefix is not empty, its first word is the command that Process runs, and pid() reports
  // that process.
  run.argv = wlroots.commandPrefix;
  run.argv.insert(run.argv.end(), {"sway", "--config", config});
  run.setEnvironment = wlroots.environment;
  run.unsetEnvironment = clientEnvironmentRemoved();
  run.stopGrace = kStopGrace;
  run.parentDeathSignal = SIGTERM;
  process_ = std::make_unique<Process>(std::move(run));
  const auto deadline = Clock::now() + kStartTimeout;
  for (;;) {
    std::ifstream file(sockets);
    // Reads the names in the order printf wrote them. While the file is missing the first getline
    // fails, and the next round opens it anew. An empty name is not accepted as ready.
    if (std::getline(file, socket_) && std::getline(file, swaySocket_) && !socket_.empty() && !swaySocket_.empty())
      break;
    if (!process_->running() || Clock::now() > deadline)
      throw std::runtime_error("sway did not start within 10 s; its output:\n" + log());
    std::this_thread::sleep_for(5ms);
  }
}

std::map<std::string, std::string> WaylandCompositor::clientEnvironment() const {
  std::map<std::string, std::string> environment{{"XDG_RUNTIME_DIR", runtimeDir_}, {"WAYLAND_DISPLAY", socket_}};
  // Stays empty with weston, whose clients then get no SWAYSOCK.
  if (!swaySocket_.empty()) environment["SWAYSOCK"] = swaySocket_;
  return environment;
}

// Variables that could lead a client to the desktop around the test. WAYLAND_DISPLAY is also in
// clientEnvironment(); with Process both can be used together, as it removes before it sets.
const std::vector<std::string>& WaylandCompositor::clientEnvironmentRemoved() {
  static const std::vector<std::string> names{"DISPLAY",    "WAYLAND_DISPLAY", "WAYLAND_SOCKET",
                                              "XAUTHORITY", "SWAYSOCK",        "SIMPLEDEMO_BACKEND"};
  return names;
}

bool WaylandCompositor::running() const { return process_ && process_->running(); }

pid_t WaylandCompositor::pid() const { return process_ ? process_->pid() : -1; }

// weston has a log file besides its standard error, sway only the latter. After stop() both
// sources are gone and the text is empty.
std::string WaylandCompositor::log() const {
  std::string text = logFile_.empty() ? std::string() : readFile(logFile_);
  if (process_) text += process_->stderrText();
  return text;
}

// The process goes first, as it still uses files in the home. Both members are reset, so a second
// call does nothing. Removal errors are ignored because this also runs in the destructor.
void WaylandCompositor::stop() {
  if (process_) {
    process_->stop(kStopGrace);
    process_.reset();
  }
  if (!home_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
    home_.clear();
  }
}

}  // namespace e2e
