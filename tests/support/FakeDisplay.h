#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

// A display of the test's own: it listens where libxcb and Xlib look for display :N first (the
// abstract socket of /tmp/.X11-unix/XN) and does to every connection what it is told, from
// threads of its own. Either it keeps each connection open and says nothing, perhaps after the
// start of a greeting, or it hangs up on the first few connections as a server that resets does
// and joins the later ones to a real server, counting how often the server's answers came after
// the client had spoken: the client's waits.
class FakeDisplay {
 public:
  // Keeps every connection open after writing `greeting` to it; with none it stays silent.
  explicit FakeDisplay(std::string greeting = {});
  // Hangs up on the first `hangUps` connections as soon as their client has spoken, as a server
  // that resets closes the connections it holds; joins each later one to `realDisplay`.
  FakeDisplay(int hangUps, std::string realDisplay);
  ~FakeDisplay();
  FakeDisplay(const FakeDisplay&) = delete;
  FakeDisplay& operator=(const FakeDisplay&) = delete;

  const std::string& display() const { return display_; }
  // Connections accepted so far, hung up on or not.
  int connections() const { return accepted_; }
  // Answers of the server that followed something the client sent, on the last joined connection.
  int serverTurns() const { return turns_; }

 private:
  void listenOnFreeDisplay();
  void run();
  void forward(int client);

  std::string greeting_;
  int hangUps_ = 0;
  std::string realDisplay_;
  int fd_ = -1;
  std::string display_;
  std::vector<int> held_;
  std::vector<std::thread> pumps_;
  std::atomic<int> accepted_{0};
  std::atomic<int> turns_{0};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace e2e
