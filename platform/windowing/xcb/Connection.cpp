#include "windowing/Connection.h"

#include <X11/Xauth.h>
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <optional>

#include <signal.h>
#include <sys/time.h>

namespace platform::windowing {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTcpPortBase = 6000;
// The address families of the authority file that the protocol's headers name.
constexpr unsigned short kFamilyInternet = 0;
constexpr unsigned short kFamilyInternet6 = 6;

bool OutOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

// Where the display lives, as the name tells it.
struct TAddress {
    bool local = true;  // a Unix socket
    std::string path;   // a socket's own path, where the name gives one
    std::string host;
    int display = 0;
    int screen = 0;
};

// "<path of a socket>[.screen]", as newer libxcb reads it too.
bool ParsePath(const std::string& name, TAddress& address) {
    const auto isSocket = [](const std::string& path) {
        struct stat status {};
        return stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
    };
    if (isSocket(name)) {
        address.path = name;
        return true;
    }
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot + 1 == name.size() ||
        name.find_first_not_of("0123456789", dot + 1) != std::string::npos || !isSocket(name.substr(0, dot)))
        return false;
    address.path = name.substr(0, dot);
    address.screen = std::atoi(name.c_str() + dot + 1);
    return true;
}

bool ParseName(const char* name, TAddress& address) {
    if (name[0] == '/') return ParsePath(name, address);
    char* host = nullptr;
    if (!xcb_parse_display(name, &host, &address.display, &address.screen)) return false;
    std::string parsedHost = host != nullptr ? host : "";
    std::free(host);
    if (!parsedHost.empty() && parsedHost.front() == '/') {
        address.path = parsedHost;
        return true;
    }
    // "protocol/host:N": libxcb's parser drops the protocol, which decides the transport.
    std::string protocol;
    const std::string text(name);
    if (const auto slash = text.rfind('/', text.rfind(':')); slash != std::string::npos) protocol = text.substr(0, slash);
    if (!protocol.empty() && protocol != "unix") {
        address.local = false;
        address.host = parsedHost.empty() ? "localhost" : parsedHost;
        return true;
    }
    address.local = protocol == "unix" || parsedHost.empty() || parsedHost == "unix";
    address.host = parsedHost;
    return true;
}

// SO_SNDTIMEO bounds a blocking connect on Unix and TCP sockets alike.
void LimitConnect(int fd, Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    const long us = std::max<long>(left.count(), 1000);
    timeval limit{us / 1000000, us % 1000000};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

int ConnectUnix(const sockaddr_un& address, socklen_t length, Clock::time_point deadline, int& descriptorError) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (OutOfDescriptors(errno)) descriptorError = errno;
        return -1;
    }
    LimitConnect(fd, deadline);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) return fd;
    close(fd);
    return -1;
}

// The abstract socket first, as libxcb and Xlib look there first, then the file.
int OpenUnix(const TAddress& address, Clock::time_point deadline, int& descriptorError) {
    sockaddr_un un{};
    un.sun_family = AF_UNIX;
    if (!address.path.empty()) {
        if (address.path.size() >= sizeof un.sun_path) return -1;
        std::memcpy(un.sun_path, address.path.c_str(), address.path.size() + 1);
        return ConnectUnix(un, sizeof un, deadline, descriptorError);
    }
    const std::string file = "/tmp/.X11-unix/X" + std::to_string(address.display);
    std::memcpy(un.sun_path + 1, file.data(), file.size());
    const auto abstractLength = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + file.size());
    if (const int fd = ConnectUnix(un, abstractLength, deadline, descriptorError); fd >= 0 || descriptorError != 0)
        return fd;
    un = sockaddr_un{};
    un.sun_family = AF_UNIX;
    std::memcpy(un.sun_path, file.c_str(), file.size() + 1);
    return ConnectUnix(un, sizeof un, deadline, descriptorError);
}

// The authority file names a connection by the address the server sees: a loopback connection
// is the local machine's.
struct TPeer {
    unsigned short family = FamilyLocal;
    std::string address;
};

std::string HostName() {
    char name[256] = "";
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

TPeer PeerOf(const sockaddr* address) {
    if (address->sa_family == AF_INET) {
        const auto& in = *reinterpret_cast<const sockaddr_in*>(address);
        const auto* bytes = reinterpret_cast<const char*>(&in.sin_addr);
        if (static_cast<unsigned char>(bytes[0]) == 127) return {FamilyLocal, HostName()};
        return {kFamilyInternet, std::string(bytes, 4)};
    }
    if (address->sa_family == AF_INET6) {
        const auto& in6 = *reinterpret_cast<const sockaddr_in6*>(address);
        const auto* bytes = reinterpret_cast<const char*>(&in6.sin6_addr);
        if (IN6_IS_ADDR_LOOPBACK(&in6.sin6_addr)) return {FamilyLocal, HostName()};
        if (IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr)) {
            if (static_cast<unsigned char>(bytes[12]) == 127) return {FamilyLocal, HostName()};
            return {kFamilyInternet, std::string(bytes + 12, 4)};
        }
        return {kFamilyInternet6, std::string(bytes, 16)};
    }
    return {FamilyLocal, HostName()};
}

int OpenTcp(const TAddress& address, Clock::time_point deadline, int& descriptorError, TPeer& peer) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(kTcpPortBase + address.display);
    if (getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found) != 0) return -1;
    int fd = -1;
    for (const addrinfo* a = found; a != nullptr && fd < 0 && Clock::now() < deadline; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            if (OutOfDescriptors(errno)) {
                descriptorError = errno;
                break;
            }
            continue;
        }
        LimitConnect(fd, deadline);
        if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            peer = PeerOf(a->ai_addr);
            const int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        } else {
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    return fd;
}

// The user's cookie for the display, where the authority file has one.
class TAuthority {
public:
    TAuthority(const TPeer& peer, int display) {
        const std::string number = std::to_string(display);
        static const char kCookie[] = "MIT-MAGIC-COOKIE-1";
        char* names[] = {const_cast<char*>(kCookie)};
        int lengths[] = {static_cast<int>(sizeof kCookie - 1)};
        entry_ = XauGetBestAuthByAddr(peer.family, static_cast<unsigned short>(peer.address.size()), peer.address.data(),
                                      static_cast<unsigned short>(number.size()), number.data(), 1, names, lengths);
        if (entry_ != nullptr) {
            info_.namelen = entry_->name_length;
            info_.name = entry_->name;
            info_.datalen = entry_->data_length;
            info_.data = entry_->data;
        }
    }
    ~TAuthority() {
        if (entry_ != nullptr) XauDisposeAuth(entry_);
    }
    TAuthority(const TAuthority&) = delete;
    TAuthority& operator=(const TAuthority&) = delete;
    xcb_auth_info_t* Info() { return entry_ != nullptr ? &info_ : nullptr; }

private:
    Xauth* entry_ = nullptr;
    xcb_auth_info_t info_{};
};

enum class TGreeting { Done, Failed, TimedOut };

// Shuts the socket down from a signal handler when the deadline passes, for a process that can
// start no thread; shutdown() is safe to call there. The previous handler and timer come back.
class TAlarm {
public:
    TAlarm(int socket, Clock::time_point deadline) {
        target = socket;
        fired = 0;
        struct sigaction action {};
        action.sa_handler = [](int) {
            fired = 1;
            shutdown(target, SHUT_RDWR);
        };
        sigemptyset(&action.sa_mask);
        sigaction(SIGALRM, &action, &previous_);
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
        itimerval timer{};
        timer.it_value.tv_sec = static_cast<time_t>(std::max<long long>(left, 1) / 1000000);
        timer.it_value.tv_usec = static_cast<suseconds_t>(std::max<long long>(left, 1) % 1000000);
        setitimer(ITIMER_REAL, &timer, &previousTimer_);
    }
    ~TAlarm() {
        itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &previous_, nullptr);
        if (previousTimer_.it_value.tv_sec != 0 || previousTimer_.it_value.tv_usec != 0)
            setitimer(ITIMER_REAL, &previousTimer_, nullptr);
    }
    TAlarm(const TAlarm&) = delete;
    TAlarm& operator=(const TAlarm&) = delete;
    bool Fired() const { return fired != 0; }

private:
    static inline volatile sig_atomic_t fired = 0;
    static inline int target = -1;
    struct sigaction previous_ {};
    itimerval previousTimer_{};
};

// The watchdog's side of a greeting: it shuts the socket down when the deadline passes first.
struct TWatch {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool fired = false;
    Clock::time_point deadline;
    int socket = -1;
};

void* Watch(void* data) {
    TWatch& watch = *static_cast<TWatch*>(data);
    std::unique_lock lock(watch.mutex);
    if (!watch.finished.wait_until(lock, watch.deadline, [&] { return watch.done; })) {
        watch.fired = true;
        shutdown(watch.socket, SHUT_RDWR);
    }
    return nullptr;
}

// A thread with a stack of its own size: the default one (RLIMIT_STACK, 8 MB) would stay mapped in
// the C library's cache after the join, and 8 MB of address space is what a tight limit lacks for
// the fonts later. No allocation on it, so that it gets no malloc arena of its own (64 MB more).
bool StartWatchdog(pthread_t& thread, TWatch& watch) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    pthread_attr_setstacksize(&attributes, 128 * 1024);
    const bool started = pthread_create(&thread, &attributes, Watch, &watch) == 0;
    pthread_attr_destroy(&attributes);
    return started;
}

// libxcb reads the greeting without a limit. A watchdog shuts the socket down when the deadline
// passes, which ends libxcb's wait; it holds a descriptor of its own for the socket, since libxcb
// closes its one when the greeting fails, and it is joined before this returns.
TGreeting Greet(int fd, xcb_auth_info_t* auth, Clock::time_point deadline, xcb_connection_t*& connection,
                int& descriptorError) {
    const int watched = dup(fd);
    if (watched < 0) {
        if (OutOfDescriptors(errno)) descriptorError = errno;
        close(fd);
        return TGreeting::Failed;
    }
    TWatch watch;
    watch.deadline = deadline;
    watch.socket = watched;
    pthread_t watchdog{};
    // No thread to be had (a process limit): an interval timer's signal does the same.
    const bool watching = StartWatchdog(watchdog, watch);
    std::optional<TAlarm> alarm;
    if (!watching) alarm.emplace(watched, deadline);
    connection = xcb_connect_to_fd(fd, auth);
    bool fired = false;
    if (watching) {
        {
            std::lock_guard lock(watch.mutex);
            watch.done = true;
        }
        watch.finished.notify_all();
        pthread_join(watchdog, nullptr);
        fired = watch.fired;
    } else {
        fired = alarm->Fired();
        alarm.reset();
    }
    close(watched);
    if (fired) {
        xcb_disconnect(connection);
        connection = nullptr;
        return TGreeting::TimedOut;
    }
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        connection = nullptr;
        return TGreeting::Failed;
    }
    return TGreeting::Done;
}

}  // namespace

TConnectResult ConnectWithin(const char* name, std::chrono::milliseconds limit) {
    TConnectResult result;
    TAddress address;
    if (name == nullptr || *name == '\0' || !ParseName(name, address)) return result;
    result.screen = address.screen;
    const auto deadline = Clock::now() + limit;
    // A server resets when its last client leaves and hangs up on every connection it holds then,
    // also one still in its greeting, while it takes one made a moment later. Nobody listening is
    // final at once. A server that refuses the program hangs up in the same way, so its reason is
    // printed twice.
    for (int attempt = 0; attempt < 2 && Clock::now() < deadline; ++attempt) {
        TPeer peer{FamilyLocal, HostName()};
        const int fd = address.local ? OpenUnix(address, deadline, result.noDescriptor)
                                     : OpenTcp(address, deadline, result.noDescriptor, peer);
        if (fd < 0) return result;
        TAuthority authority(peer, address.display);
        xcb_connection_t* connection = nullptr;
        const TGreeting greeting = Greet(fd, authority.Info(), deadline, connection, result.noDescriptor);
        if (greeting == TGreeting::Done) {
            result.connection = connection;
            return result;
        }
        if (greeting == TGreeting::TimedOut || result.noDescriptor != 0) return result;
    }
    return result;
}

}  // namespace platform::windowing
