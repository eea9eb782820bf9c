/*
 * Relays Wayland bytes and descriptors between clients and a compositor, and records when each
 * followed surface commits a newly attached shared-memory buffer, with its size and whether it
 * holds a red pixel. One thread runs Loop, which polls the sockets and hands readable ones to
 * Pump. Pump forwards a chunk first, then gives it to Parse or ParseEvents, which keep the
 * connection's table of object ids current. The connections belong to that thread alone while it
 * runs; the mutex guards the commits and connection times that other threads may copy.
 */
#include "WaylandTap.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <stdexcept>

namespace bench {
namespace {

// The most bytes one Pump call reads. Messages may straddle chunks, so the parsers keep unfinished
// tails in the connection.
constexpr std::size_t kChunk = 64 * 1024;
constexpr std::size_t kMaxFds = 28;  // libwayland sends at most this many with one chunk

// wl_shm's formats that the relay reads; others are stamped but never taken for red.
constexpr std::uint32_t kArgb8888 = 0;
constexpr std::uint32_t kXrgb8888 = 1;

// The kinds of object that lead from the display to a committed buffer. Objects of other
// interfaces get no entry in the table, and their requests are skipped by length.
enum class Kind { Display, Registry, Compositor, Shm, Pool, Surface, Buffer };

// Owns the relay's copy of the descriptor behind a client's shared memory. Each Buffer shares its
// Pool, so the descriptor stays open while a buffer still needs it, even after the pool's own id
// is freed.
struct Pool {
    int fd = -1;
    std::int32_t size = 0;
    ~Pool() {
        if (fd >= 0) close(fd);
    }
};

struct Buffer {
    std::shared_ptr<Pool> pool;
    std::int32_t offset = 0, width = 0, height = 0, stride = 0;
    std::uint32_t format = 0;
};

// An entry in a connection's id table. The pointer matching its kind is set and the other stays
// null; attached is an id rather than a pointer, since the buffer may be gone by the commit.
struct Object {
    explicit Object(Kind k) : kind(k) {}
    Kind kind;
    std::shared_ptr<Pool> pool;      // Pool
    std::shared_ptr<Buffer> buffer;  // Buffer
    std::uint32_t attached = 0;      // Surface: the buffer attached since the last commit
};

// Maps the whole pool read-only and scans row by row up to the first fully red pixel. Geometry
// that does not fit the pool gives false before anything is mapped.
bool HoldsRed(const Buffer& b) {
    if (!b.pool || b.pool->fd < 0 || (b.format != kArgb8888 && b.format != kXrgb8888)) return false;
    if (b.width <= 0 || b.height <= 0 || b.stride < b.width * 4 || b.offset < 0) return false;
    // The last row needs only its pixels, not the padding of a full stride: 100 by 50 at stride
    // 416 and offset 0 ends at 416 * 49 + 400 = 20784. The sum is 64-bit because stride times
    // height can exceed 32 bits.
    const std::int64_t end = std::int64_t{b.offset} + std::int64_t{b.stride} * (b.height - 1) + b.width * 4;
    if (end > b.pool->size) return false;
    void* map = mmap(nullptr, static_cast<std::size_t>(b.pool->size), PROT_READ, MAP_SHARED, b.pool->fd, 0);
    if (map == MAP_FAILED) return false;
    bool red = false;
    const auto* bytes = static_cast<const std::uint8_t*>(map) + b.offset;
    for (int y = 0; y < b.height && !red; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(bytes + std::int64_t{y} * b.stride);
        for (int x = 0; x < b.width; ++x) {
            const std::uint32_t p = row[x];
            // Xrgb's top byte is undefined and ignored, so 0x00ff0000 counts as red there; in Argb
            // only the opaque 0xffff0000 does.
            if ((p & 0xffffff) == 0xff0000 && (b.format == kXrgb8888 || (p >> 24) == 0xff)) {
                red = true;
                break;
            }
        }
    }
    munmap(map, static_cast<std::size_t>(b.pool->size));
    return red;
}

void CloseAll(std::vector<int>& fds) {
    for (int fd : fds) close(fd);
    fds.clear();
}

int ConnectTo(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for its terminating zero, which the copy below includes.
    if (fd < 0 || path.size() >= sizeof address.sun_path) throw std::runtime_error("WaylandTap: bad socket " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        throw std::runtime_error("WaylandTap: cannot connect to " + path + ": " + std::strerror(errno));
    }
    return fd;
}

}  // namespace

// Milliseconds with a fraction: 12 s and 500000 ns give 12000.5. The monotonic clock does not jump
// when the wall time is set, so stamps can be subtracted from one another.
double MonotonicNowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// One client and its own link to the compositor. It owns both sockets and the descriptors still
// queued, and closes them when Loop erases it or the tap is destroyed.
struct WaylandTap::Connection {
    int index = 0;
    int client = -1;
    int compositor = -1;
    std::vector<std::uint8_t> requests;  // bytes from the client not yet parsed
    std::vector<std::uint8_t> events;    // bytes from the compositor not yet parsed
    std::deque<int> fds;                 // the client's descriptors, copies of our own, in order
    // Id 1 is the display in every Wayland connection and is never created by a request, so it has
    // to be there from the start.
    std::map<std::uint32_t, Object> objects{{1, Object{Kind::Display}}};
    // Set at the connection's first red commit; after that no buffer is scanned and later commits
    // are recorded with red false.
    bool sawRed = false;
    ~Connection() {
        if (client >= 0) close(client);
        if (compositor >= 0) close(compositor);
        for (int fd : fds) close(fd);
    }
};

WaylandTap::WaylandTap() : wakeFd_(eventfd(0, EFD_CLOEXEC)) {}

WaylandTap::~WaylandTap() {
    // The flag is set before the wake-up, so that the woken Loop finds it. The thread must be
    // joined before the connections and descriptors it uses go away.
    stopping_ = true;
    const std::uint64_t one = 1;
    if (write(wakeFd_, &one, sizeof one) < 0) {
        // The thread is woken by its poll's timeout instead.
    }
    if (thread_.joinable()) thread_.join();
    connections_.clear();
    if (listenFd_ >= 0) close(listenFd_);
    close(wakeFd_);
}

std::unique_ptr<WaylandTap> WaylandTap::Listening(const std::string& listenPath, const std::string& compositorPath) {
    std::unique_ptr<WaylandTap> tap(new WaylandTap());
    tap->compositorPath_ = compositorPath;
    tap->listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (tap->listenFd_ < 0 || listenPath.size() >= sizeof address.sun_path)
        throw std::runtime_error("WaylandTap: bad socket " + listenPath);
    std::memcpy(address.sun_path, listenPath.c_str(), listenPath.size() + 1);
    // A socket file left by an earlier run would make bind fail with the address in use.
    unlink(listenPath.c_str());
    if (bind(tap->listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(tap->listenFd_, 8) != 0)
        throw std::runtime_error("WaylandTap: cannot listen on " + listenPath + ": " + std::strerror(errno));
    return tap;
}

// Takes ownership of both descriptors. The single connection keeps index 0, matching its entry in
// the connection times, and with no listening socket Loop returns once it ends.
std::unique_ptr<WaylandTap> WaylandTap::Between(int clientFd, int compositorFd) {
    std::unique_ptr<WaylandTap> tap(new WaylandTap());
    auto c = std::make_unique<Connection>();
    c->client = clientFd;
    c->compositor = compositorFd;
    tap->connections_.push_back(std::move(c));
    tap->connectedMs_.push_back(MonotonicNowMs());
    return tap;
}

void WaylandTap::Start() { thread_ = std::thread([this] { Loop(); }); }

// Relays on the caller's thread and returns when the tap is stopped, poll fails, or no listener
// and no connection remain.
void WaylandTap::Run() { Loop(); }

// Returns a copy taken under the lock, so it can be called while the relay is running.
std::vector<TapCommit> WaylandTap::Commits() const {
    std::lock_guard lock(mutex_);
    return commits_;
}

std::vector<double> WaylandTap::ConnectedMs() const {
    std::lock_guard lock(mutex_);
    return connectedMs_;
}

void WaylandTap::Loop() {
    while (!stopping_) {
        std::vector<pollfd> fds{{wakeFd_, POLLIN, 0}};
        if (listenFd_ >= 0) fds.push_back({listenFd_, POLLIN, 0});
        // Connection i has its client at first + 2 * i and its compositor right after. With a
        // listener first is 2, so connection 1 sits at 4 and 5.
        const std::size_t first = fds.size();
        for (const auto& c : connections_) {
            fds.push_back({c->client, POLLIN, 0});
            fds.push_back({c->compositor, POLLIN, 0});
        }
        if (listenFd_ < 0 && connections_.empty()) return;
        // The timeout bounds how long a stop can go unnoticed if the wake-up fails. After an
        // interrupted poll all revents are still 0, so the pass does nothing and the loop starts
        // over.
        if (poll(fds.data(), fds.size(), 1000) < 0 && errno != EINTR) return;
        if (listenFd_ >= 0 && (fds[1].revents & POLLIN)) {
            const int client = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                auto c = std::make_unique<Connection>();
                c->client = client;
                c->compositor = ConnectTo(compositorPath_);
                std::lock_guard lock(mutex_);
                // The index is the position in the connection times, which only grow, so it still
                // identifies the connection after others have been erased.
                c->index = static_cast<int>(connectedMs_.size());
                connectedMs_.push_back(MonotonicNowMs());
                connections_.push_back(std::move(c));
                continue;  // the descriptors' list has changed
            }
        }
        std::vector<std::size_t> ended;
        for (std::size_t i = 0; i < connections_.size(); ++i) {
            const pollfd& fromClient = fds[first + 2 * i];
            const pollfd& fromCompositor = fds[first + 2 * i + 1];
            bool open = true;
            // Any event counts, not just readable data: a hang-up or error also has to reach Pump,
            // whose read then reports the end.
            if (fromClient.revents) open = Pump(*connections_[i], true);
            if (open && fromCompositor.revents) open = Pump(*connections_[i], false);
            if (!open) ended.push_back(i);
        }
        // Erased from the back, so that the smaller indices still to come stay valid.
        for (auto i = ended.rbegin(); i != ended.rend(); ++i)
            connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(*i));
    }
}

// Moves one chunk, with its descriptors, from one end to the other; false once either end is gone.
bool WaylandTap::Pump(Connection& c, bool fromClient) {
    const int from = fromClient ? c.client : c.compositor;
    const int to = fromClient ? c.compositor : c.client;
    std::uint8_t data[kChunk];
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFds)];
    iovec io{data, sizeof data};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t got = recvmsg(from, &message, MSG_CMSG_CLOEXEC);
    // Stamped right after the read, before forwarding and parsing, so neither adds to a commit's
    // time. All commits in one chunk share this stamp.
    const double ms = MonotonicNowMs();
    // Zero bytes mean the peer closed its end; an interrupted or empty read leaves the connection
    // open.
    if (got <= 0) return got < 0 && (errno == EINTR || errno == EAGAIN);
    std::vector<int> fds;
    for (cmsghdr* h = CMSG_FIRSTHDR(&message); h != nullptr; h = CMSG_NXTHDR(&message, h))
        if (h->cmsg_level == SOL_SOCKET && h->cmsg_type == SCM_RIGHTS) {
            // The header's length includes the header itself; what remains, divided by the size of
            // an int, is the number of descriptors.
            const std::size_t n = (h->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t k = 0; k < n; ++k) {
                int fd;
                std::memcpy(&fd, CMSG_DATA(h) + k * sizeof(int), sizeof fd);
                fds.push_back(fd);
            }
        }

    iovec out{data, static_cast<std::size_t>(got)};
    msghdr forward{};
    forward.msg_iov = &out;
    forward.msg_iovlen = 1;
    alignas(cmsghdr) char outControl[CMSG_SPACE(sizeof(int) * kMaxFds)];
    if (!fds.empty()) {
        forward.msg_control = outControl;
        forward.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
        cmsghdr* h = CMSG_FIRSTHDR(&forward);
        h->cmsg_level = SOL_SOCKET;
        h->cmsg_type = SCM_RIGHTS;
        h->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
        std::memcpy(CMSG_DATA(h), fds.data(), sizeof(int) * fds.size());
    }
    // A stream socket may take only part of the chunk, so the rest is sent again from where it
    // stopped. MSG_NOSIGNAL turns a vanished receiver into an error instead of a signal that would
    // end the process.
    std::size_t sent = 0;
    while (sent < static_cast<std::size_t>(got)) {
        out.iov_base = data + sent;
        out.iov_len = static_cast<std::size_t>(got) - sent;
        const ssize_t n = sendmsg(to, &forward, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                pollfd wait{to, POLLOUT, 0};
                poll(&wait, 1, 100);
                continue;
            }
            CloseAll(fds);
            return false;
        }
        sent += static_cast<std::size_t>(n);
        forward.msg_control = nullptr;  // the descriptors went with the first part
        forward.msg_controllen = 0;
    }

    if (fromClient) {
        // Sending duplicated the descriptors for the receiver, so these copies are still the
        // relay's. The client's are kept for Parse to match with pools; the compositor's are
        // closed, as nothing here reads them.
        for (int fd : fds) c.fds.push_back(fd);
        c.requests.insert(c.requests.end(), data, data + got);
        Parse(c, ms);
    } else {
        CloseAll(fds);
        c.events.insert(c.events.end(), data, data + got);
        ParseEvents(c);
    }
    return true;
}

namespace {

// Takes arguments in order from one message's body. A number that would run past the end clears ok
// and yields 0 without advancing.
struct Reader {
    const std::uint8_t* at;
    const std::uint8_t* end;
    bool ok = true;
    std::uint32_t U() {
        if (end - at < 4) {
            ok = false;
            return 0;
        }
        std::uint32_t v;
        std::memcpy(&v, at, 4);
        at += 4;
        return v;
    }
    std::int32_t I() { return static_cast<std::int32_t>(U()); }
    std::string S() {
        const std::uint32_t length = U();
        // A string's length counts its terminating zero, and the bytes are padded to a multiple of
        // 4: "wl_shm" has length 7, takes 8 bytes and returns 6 characters. Length 0 is a null
        // string and gives an empty one.
        const std::uint32_t padded = (length + 3) & ~3u;
        if (!ok || static_cast<std::uint32_t>(end - at) < padded || length == 0) {
            ok = ok && length == 0;
            return {};
        }
        std::string s(reinterpret_cast<const char*>(at), length - 1);
        at += padded;
        return s;
    }
};

}  // namespace

// Walks the complete requests gathered so far, follows those that create or change tracked
// objects, and records commits. Runs on the relaying thread, after the bytes have gone on to the
// compositor.
void WaylandTap::Parse(Connection& c, double ms) {
    std::size_t at = 0;
    while (c.requests.size() - at >= 8) {
        std::uint32_t id, word;
        std::memcpy(&id, &c.requests[at], 4);
        std::memcpy(&word, &c.requests[at + 4], 4);
        // The header's second word holds the size, header included, in its upper half and the
        // opcode in its lower: 0x000c0001 is a 12-byte request with opcode 1.
        const std::size_t size = word >> 16;
        const std::uint32_t opcode = word & 0xffff;
        if (size < 8) {  // not Wayland's framing: stop reading, go on relaying
            c.requests.clear();
            return;
        }
        // The rest of this request is still to come; its bytes stay for the next chunk.
        if (c.requests.size() - at < size) break;
        Reader r{&c.requests[at + 8], &c.requests[at + size]};
        const auto found = c.objects.find(id);
        if (found != c.objects.end()) {
            Object& object = found->second;
            switch (object.kind) {
            case Kind::Display:
                if (opcode == 1) c.objects.insert_or_assign(r.U(), Object{Kind::Registry});
                break;
            case Kind::Registry:
                if (opcode == 0) {
                    // The arguments of bind are the global's name, the interface, the version and
                    // the new id. The unused ones must still be read to reach the id.
                    r.U();
                    const std::string interface = r.S();
                    r.U();
                    const std::uint32_t newId = r.U();
                    if (interface == "wl_compositor")
                        c.objects.insert_or_assign(newId, Object{Kind::Compositor});
                    else if (interface == "wl_shm")
                        c.objects.insert_or_assign(newId, Object{Kind::Shm});
                }
                break;
            case Kind::Compositor:
                if (opcode == 0) c.objects.insert_or_assign(r.U(), Object{Kind::Surface});
                break;
            case Kind::Shm:
                if (opcode == 0) {
                    const std::uint32_t newId = r.U();
                    Object pool{Kind::Pool};
                    pool.pool = std::make_shared<Pool>();
                    pool.pool->size = r.I();
                    // A descriptor takes no bytes in the message; it travels beside the stream, so
                    // it comes from the front of the queue while the size is read directly after
                    // the id.
                    if (!c.fds.empty()) {
                        pool.pool->fd = c.fds.front();
                        c.fds.pop_front();
                    }
                    c.objects.insert_or_assign(newId, std::move(pool));
                }
                break;
            case Kind::Pool:
                if (opcode == 0) {
                    Object buffer{Kind::Buffer};
                    const std::uint32_t newId = r.U();
                    buffer.buffer = std::make_shared<Buffer>();
                    buffer.buffer->pool = object.pool;
                    buffer.buffer->offset = r.I();
                    buffer.buffer->width = r.I();
                    buffer.buffer->height = r.I();
                    buffer.buffer->stride = r.I();
                    buffer.buffer->format = r.U();
                    c.objects.insert_or_assign(newId, std::move(buffer));
                } else if (opcode == 2) {
                    // The size lives in the shared Pool, so buffers made before a resize are
                    // checked against the new size too.
                    object.pool->size = r.I();
                }
                break;
            case Kind::Surface:
                if (opcode == 1) {
                    object.attached = r.U();
                } else if (opcode == 6 && object.attached != 0) {
                    const auto buffer = c.objects.find(object.attached);
                    // Clearing this keeps a later commit without a new attach from being recorded
                    // as another frame. Attaching the null buffer also leaves 0, so its commit is
                    // not recorded.
                    object.attached = 0;
                    if (buffer != c.objects.end() && buffer->second.kind == Kind::Buffer) {
                        const Buffer& b = *buffer->second.buffer;
                        TapCommit commit{ms, c.index, b.width, b.height, false};
                        if (!c.sawRed) commit.red = c.sawRed = HoldsRed(b);
                        {
                            // The lock ends with this block, before the callback, which may
                            // therefore call Commits() without deadlocking. The callback runs on
                            // the relaying thread and holds up all connections until it returns.
                            std::lock_guard lock(mutex_);
                            commits_.push_back(commit);
                        }
                        if (onCommit_) onCommit_(commit);
                    }
                }
                break;
            case Kind::Buffer:
                break;
            }
        }
        at += size;
    }
    // Drops what was parsed and keeps the tail: of 30 bytes holding a 12-byte request and part of
    // a 24-byte one, 18 remain.
    c.requests.erase(c.requests.begin(), c.requests.begin() + static_cast<std::ptrdiff_t>(at));
}

// Only wl_display.delete_id: an id that comes free may next name an object the relay does not follow.
void WaylandTap::ParseEvents(Connection& c) {
    std::size_t at = 0;
    while (c.events.size() - at >= 8) {
        std::uint32_t id, word;
        std::memcpy(&id, &c.events[at], 4);
        std::memcpy(&word, &c.events[at + 4], 4);
        const std::size_t size = word >> 16;
        if (size < 8) {
            c.events.clear();
            return;
        }
        if (c.events.size() - at < size) break;
        if (id == 1 && (word & 0xffff) == 1 && size >= 12) {
            std::uint32_t freed;
            std::memcpy(&freed, &c.events[at + 8], 4);
            // Dropping the entry also releases its share of a pool. This happens before the
            // client's next chunk is read, so a reuse of the id is never taken for the old object.
            c.objects.erase(freed);
        }
        at += size;
    }
    c.events.erase(c.events.begin(), c.events.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace bench
