#pragma once
// A display of the test's own between the library and a private Xvfb: it listens where libxcb
// looks for display :N first (the abstract socket of /tmp/.X11-unix/XN), and either says nothing
// to whoever connects, or hangs up on the first few connections as soon as their client has
// spoken (as a server that resets does) and joins the later ones to the real server, counting how
// often the server's answers came after the client had spoken: the client's waits.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace core_tests {

class ProxyDisplay {
public:
    // Keeps every connection open and silent.
    ProxyDisplay() { Listen(); }
    ProxyDisplay(int hangUps, std::string realDisplay) : hangUps_(hangUps), real_(std::move(realDisplay)) { Listen(); }
    ~ProxyDisplay() {
        stopping_ = true;
        thread_.join();
        for (std::thread& pump : pumps_) pump.join();
        for (int fd : held_) close(fd);
        close(fd_);
    }
    const std::string& display() const { return display_; }
    int connections() const { return accepted_; }
    // Answers of the server that followed something the client sent, on the last joined connection.
    int serverTurns() const { return turns_; }

private:
    static sockaddr_un Address(int number, socklen_t& length) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
        std::memcpy(address.sun_path + 1, path.data(), path.size());
        length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
        return address;
    }

    void Listen() {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        for (int number = 2100 + getpid() % 500; fd_ >= 0 && number < 4000; ++number) {
            if (access(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), F_OK) == 0) continue;
            socklen_t length = 0;
            const sockaddr_un address = Address(number, length);
            if (bind(fd_, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
                display_ = ":" + std::to_string(number);
                break;
            }
        }
        if (display_.empty() || listen(fd_, 4) != 0) throw std::runtime_error("proxy: no free display number");
        thread_ = std::thread([this] { Run(); });
    }

    void Run() {
        while (!stopping_) {
            pollfd entry{fd_, POLLIN, 0};
            if (poll(&entry, 1, 20) <= 0) continue;
            const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            const int index = accepted_++;
            if (real_.empty()) {
                held_.push_back(client);
            } else if (index < hangUps_) {
                pollfd spoken{client, POLLIN, 0};
                poll(&spoken, 1, 2000);
                close(client);
            } else {
                pumps_.emplace_back([this, client] { Forward(client); });
            }
        }
    }

    void Forward(int client) {
        const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        socklen_t length = 0;
        const sockaddr_un address = Address(std::stoi(real_.substr(1)), length);
        turns_ = 0;
        if (server >= 0 && connect(server, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
            std::array<char, 65536> buffer{};
            bool clientSpokeLast = false;
            while (!stopping_) {
                std::array<pollfd, 2> ends{pollfd{client, POLLIN, 0}, pollfd{server, POLLIN, 0}};
                if (poll(ends.data(), ends.size(), 20) <= 0) continue;
                bool open = true;
                for (std::size_t i = 0; i < ends.size() && open; ++i) {
                    if (ends[i].revents == 0) continue;
                    const ssize_t n = read(ends[i].fd, buffer.data(), buffer.size());
                    open = n > 0 && write(ends[1 - i].fd, buffer.data(), static_cast<std::size_t>(n)) == n;
                    if (!open) break;
                    if (i == 1 && clientSpokeLast) ++turns_;
                    clientSpokeLast = i == 0;
                }
                if (!open) break;
            }
        }
        if (server >= 0) close(server);
        close(client);
    }

    int hangUps_ = 0;
    std::string real_;
    int fd_ = -1;
    std::string display_;
    std::vector<int> held_;
    std::vector<std::thread> pumps_;
    std::atomic<int> accepted_{0};
    std::atomic<int> turns_{0};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace core_tests
