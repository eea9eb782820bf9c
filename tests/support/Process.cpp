/*
 * Runs a child program and watches it until it has been reaped. The constructor prepares files,
 * arguments and environment, forks, and learns through a pipe whether exec worked, so it returns
 * with a started program or throws. After that reap() is where the exit status is collected:
 * waits, stop() and the destructor go through it, and once exitCode_ is set the pid is not
 * signalled again. Output stays in two files that are read when asked for. The free functions at
 * the end work without a Process.
 */
#include "Process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// mkstemp replaces the six X's in place, hence the writable, null-terminated copy. The file is
// left existing but closed, as runChild() opens it by name and without O_CREAT.
std::string makeTempFile(const std::string& tag) {
  const char* dir = std::getenv("TMPDIR");
  std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/e2e-" + tag + "-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const int fd = mkstemp(buffer.data());
  if (fd < 0) throw std::runtime_error("mkstemp " + pattern + ": " + std::strerror(errno));
  close(fd);
  return buffer.data();
}

std::string baseName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Names are removed before others are set, so one in both lists ends up set. Each entry is split
// at its first '=': "A=b=c" gives A the value "b=c".
std::vector<std::string> buildEnvironment(const Process::Options& options) {
  std::map<std::string, std::string> values;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    const auto equals = text.find('=');
    if (equals != std::string::npos) values[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& name : options.unsetEnvironment) values.erase(name);
  for (const auto& [name, value] : options.setEnvironment) values[name] = value;
  std::vector<std::string> result;
  for (const auto& [name, value] : values) result.push_back(name + "=" + value);
  return result;
}

// Only async-signal-safe calls from here on, as the child of a possibly threaded process.
[[noreturn]] void runChild(const Process::Options& options, char* const* argv, char* const* envp,
                           const char* stdoutPath, const char* stderrPath, int errorPipe, pid_t parent) {
  // Hands the errno to the waiting constructor. _exit skips the exit handlers and stdio buffers
  // copied from the test process.
  auto fail = [errorPipe](int error) {
    [[maybe_unused]] const auto written = write(errorPipe, &error, sizeof error);
    _exit(127);
  };
  if (prctl(PR_SET_PDEATHSIG, options.parentDeathSignal) != 0) fail(errno);
  // The parent may have died before prctl took effect, and then no death signal would come. A
  // parent pid other than the one noted before the fork shows this.
  if (getppid() != parent) _exit(127);

  const int in = open("/dev/null", O_RDONLY);
  const int out = open(stdoutPath, O_WRONLY | O_TRUNC);
  const int err = open(stderrPath, O_WRONLY | O_TRUNC);
  if (in < 0 || out < 0 || err < 0) fail(errno);
  if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) fail(errno);

  // Descriptors of the test process (X connections, pipes of other children) must not reach the
  // child: they would keep those alive and spoil descriptor counts.
  if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    // Used when close_range fails, as on a kernel without it. Descriptors are marked, not closed,
    // so errorPipe still works until exec. The cap bounds the loop when the limit is unknown or
    // huge.
    const long max = sysconf(_SC_OPEN_MAX);
    for (int fd = 3; fd < (max > 0 && max < 65536 ? max : 65536); ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  // Must follow the marking above, which would set close-on-exec on this descriptor again.
  if (options.inheritFd >= 0 && fcntl(options.inheritFd, F_SETFD, 0) != 0) fail(errno);

  // A blocked signal mask survives fork and exec, and could keep the SIGTERM of stop() from the
  // program.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  // Returns only on failure. On success the exec closes errorPipe, which the constructor reads as
  // end of file.
  execvpe(argv[0], argv, envp);
  fail(errno);
  _exit(127);
}

}  // namespace

Process::Process(Options options) : options_(std::move(options)) {
  if (options_.argv.empty()) throw std::invalid_argument("Process: empty command line");
  const std::string tag = baseName(options_.argv.front());
  stdoutPath_ = makeTempFile(tag + "-out");
  stderrPath_ = makeTempFile(tag + "-err");

  // Built before the fork, as the child must not allocate. The pointer arrays refer into these
  // strings, which must stay unchanged until then.
  std::vector<std::string> environment = buildEnvironment(options_);
  std::vector<char*> argv, envp;
  for (auto& arg : options_.argv) argv.push_back(arg.data());
  argv.push_back(nullptr);
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  int errorPipe[2];
  if (pipe2(errorPipe, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) {
    const int error = errno;
    close(errorPipe[0]);
    close(errorPipe[1]);
    throw std::runtime_error(std::string("fork: ") + std::strerror(error));
  }
  if (pid_ == 0)
    runChild(options_, argv.data(), envp.data(), stdoutPath_.c_str(), stderrPath_.c_str(), errorPipe[1], parent);

  // Without this the read below would never see end of file, as the parent itself would hold a
  // write end.
  close(errorPipe[1]);
  int childError = 0;
  ssize_t got;
  do got = read(errorPipe[0], &childError, sizeof childError);
  while (got < 0 && errno == EINTR);
  close(errorPipe[0]);
  // A whole int is the child's errno; a successful exec gives 0 bytes. The child and files are
  // cleaned up here because no destructor runs when a constructor throws.
  if (got == static_cast<ssize_t>(sizeof childError)) {
    reap(true);
    std::remove(stdoutPath_.c_str());
    std::remove(stderrPath_.c_str());
    throw std::runtime_error("cannot run " + commandLine() + ": " + std::strerror(childError));
  }
  // Gives -1 where pidfds are not available; waitExit() then sleeps in 1 ms steps instead of
  // polling.
  pidFd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
}

Process::~Process() {
  if (!exitCode_) {
    if (options_.stopGrace.count() > 0) stop(options_.stopGrace);
    else {
      ::kill(pid_, SIGKILL);
      reap(true);
    }
  }
  if (pidFd_ >= 0) close(pidFd_);
  std::remove(stdoutPath_.c_str());
  std::remove(stderrPath_.c_str());
}

bool Process::reap(bool block) {
  // A child can be waited for only once, so later calls answer from the stored result.
  if (exitCode_) return true;
  int status = 0;
  pid_t result;
  do result = waitpid(pid_, &status, block ? 0 : WNOHANG);
  while (result < 0 && errno == EINTR);
  if (result != pid_) return false;
  if (WIFSIGNALED(status)) {
    signal_ = WTERMSIG(status);
    // SIGKILL, signal 9, gives 137.
    exitCode_ = 128 + *signal_;
  } else {
    exitCode_ = WEXITSTATUS(status);
  }
  return true;
}

std::optional<int> Process::waitExit(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!reap(false)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    if (pidFd_ >= 0) {
      pollfd entry{pidFd_, POLLIN, 0};
      // The pidfd turns readable when the process ends. The count was rounded down, so 3.7 ms left
      // counts as 3 and polls for up to 4.
      poll(&entry, 1, static_cast<int>(left.count()) + 1);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return exitCode_;
}

bool Process::running() { return !reap(false); }

void Process::sendSignal(int signal) {
  // A reaped pid may belong to another process by now. Until then even an ended child keeps its
  // number.
  if (!exitCode_) ::kill(pid_, signal);
}

void Process::stop(std::chrono::milliseconds grace) {
  if (exitCode_) return;
  ::kill(pid_, SIGTERM);
  if (!waitExit(grace)) {
    ::kill(pid_, SIGKILL);
    reap(true);
  }
}

std::string Process::stdoutText() const { return readFile(stdoutPath_); }
std::string Process::stderrText() const { return readFile(stderrPath_); }

std::string Process::commandLine() const {
  std::string text;
  for (const auto& arg : options_.argv) text += (text.empty() ? "" : " ") + arg;
  return text;
}

std::vector<pid_t> descendants(pid_t root) {
  std::vector<std::pair<pid_t, pid_t>> parents;  // pid, parent
  if (DIR* proc = opendir("/proc")) {
    while (const dirent* entry = readdir(proc)) {
      const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
      if (pid <= 0) continue;
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string line;
      std::getline(stat, line);
      // The command name stands in parentheses and may itself hold spaces or ')'. From "42 (a) b)
      // S 7" the last ')' leaves "S 7": state S, parent 7. A process that has gone meanwhile
      // yields no line and is skipped.
      const auto close = line.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 2));
      char state = 0;
      pid_t parent = 0;
      rest >> state >> parent;
      parents.emplace_back(pid, parent);
    }
    closedir(proc);
  }
  std::vector<pid_t> found{root};
  // found grows while it is walked, so children of children follow: with 20 under 10 and 30 under
  // 20, root 10 gives 20, 30. Indexing stays valid when push_back reallocates.
  for (std::size_t i = 0; i < found.size(); ++i)
    for (const auto& [pid, parent] : parents)
      if (parent == found[i]) found.push_back(pid);
  found.erase(found.begin());
  return found;
}

// The condition is tested before the clock, so it is called at least once, even with a zero
// timeout, and again after the last sleep.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace e2e
