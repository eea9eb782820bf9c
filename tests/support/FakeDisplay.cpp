/*
 * Poses as an X server on a local socket with a display number of its own. One thread accepts
 * clients in run. Without a real display it sends them the greeting, if any, and holds them open;
 * otherwise it hangs up on the first hangUps_ clients and gives each later one a thread in
 * forward, which relays to the real server. The threads poll with short timeouts so that the
 * destructor can stop them through stopping_.
 */
#include "FakeDisplay.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace e2e {
namespace {

// How long a thread waits before it looks at stopping_ again.
constexpr int kPollMs = 20;

// The leading zero byte puts the name in Linux's abstract namespace, which leaves no file behind.
// Such names are not terminated, so the length must be exact: for display 2100 the path has 20
// bytes, plus that zero byte and the family field.
sockaddr_un abstractAddress(int number, socklen_t& length) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
  std::memcpy(address.sun_path + 1, path.data(), path.size());
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
  return address;
}

}  // namespace

FakeDisplay::FakeDisplay(std::string greeting) : greeting_(std::move(greeting)) { listenOnFreeDisplay(); }

FakeDisplay::FakeDisplay(int hangUps, std::string realDisplay)
    : hangUps_(hangUps), realDisplay_(std::move(realDisplay)) {
  listenOnFreeDisplay();
}

FakeDisplay::~FakeDisplay() {
  stopping_ = true;
  // run alone adds to pumps_ and held_, so it has to end before either is walked.
  thread_.join();
  for (std::thread& pump : pumps_) pump.join();
  for (int client : held_) close(client);
  close(fd_);
}

void FakeDisplay::listenOnFreeDisplay() {
  fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error("fake display: no socket");
  // Above the numbers the tests name as absent (:999, :3999); starting at the process id keeps
  // test processes that run side by side from trying the same numbers.
  for (int number = 2100 + getpid() % 1000; number < 3900; ++number) {
    if (access(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), F_OK) == 0) continue;  // a real server's
    socklen_t length = 0;
    const sockaddr_un address = abstractAddress(number, length);
    if (bind(fd_, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
      display_ = ":" + std::to_string(number);
      break;
    }
  }
  // Still empty when no number could be bound. The destructor does not run after a throwing
  // constructor, so the socket is closed here.
  if (display_.empty() || listen(fd_, 4) != 0) {
    close(fd_);
    throw std::runtime_error("fake display: no free display number");
  }
  thread_ = std::thread([this] { run(); });
}

void FakeDisplay::run() {
  while (!stopping_) {
    pollfd entry{fd_, POLLIN, 0};
    if (poll(&entry, 1, kPollMs) <= 0) continue;
    const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    // Counts from zero: with hangUps_ at 2, clients 0 and 1 are dropped and client 2 is forwarded.
    const int index = accepted_++;
    if (realDisplay_.empty()) {
      held_.push_back(client);
      if (!greeting_.empty()) (void)!write(client, greeting_.data(), greeting_.size());
    } else if (index < hangUps_) {
      pollfd spoken{client, POLLIN, 0};
      // Lets the client send something first, for up to two seconds, before the connection closes.
      poll(&spoken, 1, 2000);
      close(client);
    } else {
      pumps_.emplace_back([this, client] { forward(client); });
    }
  }
}

// Copies bytes both ways between the client and the real server until either hangs up.
void FakeDisplay::forward(int client) {
  const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  socklen_t length = 0;
  const sockaddr_un address = abstractAddress(std::stoi(realDisplay_.substr(1)), length);
  turns_ = 0;
  if (server >= 0 && connect(server, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
    std::array<char, 65536> buffer{};
    bool clientSpokeLast = false;
    while (!stopping_) {
      std::array<pollfd, 2> ends{pollfd{client, POLLIN, 0}, pollfd{server, POLLIN, 0}};
      if (poll(ends.data(), ends.size(), kPollMs) <= 0) continue;
      bool open = true;
      for (std::size_t i = 0; i < ends.size() && open; ++i) {
        if (ends[i].revents == 0) continue;
        const ssize_t n = read(ends[i].fd, buffer.data(), buffer.size());
        // End of stream, an error or a short write on either side ends the relay.
        open = n > 0 && write(ends[1 - i].fd, buffer.data(), static_cast<std::size_t>(n)) == n;
        if (!open) break;
        // Counts changes from client to server, not reads: client, client, server, server, client,
        // server makes two turns.
        if (i == 1 && clientSpokeLast) ++turns_;
        clientSpokeLast = i == 0;
      }
      if (!open) break;
    }
  }
  if (server >= 0) close(server);
  close(client);
}

}  // namespace e2e
