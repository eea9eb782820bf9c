/*
 * Holds the program's one connection to the Wayland compositor: it connects, binds the globals the
 * program uses, and feeds the main loop. Open has to come first; it fills the members through the
 * registry's listener and gathers the descriptors to watch behind one epoll descriptor. When that
 * descriptor becomes readable, HandleArrived calls ReadArrived, which serves timers and transfers,
 * reads the socket and dispatches, and then runs what waits in queue_ through the caller's guard.
 * A broken connection ends in Lost, which exits the process, so code after a checked call can
 * count on a live display.
 */
#include "windowing/Connection.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/Excerpt.h"
#include "base/SysUtils.h"
#include "windowing/Input.h"
#include "windowing/Libraries.h"
#include "primary-selection-unstable-v1-client-protocol.h"
#include "windowing/WaylandSelections.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace platform::windowing::wayland {

namespace {

// The answer has to carry the ping's own serial; a compositor may treat a client that does not
// answer as hung.
void Ping(void* /*data*/, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener kWmBaseListener{Ping};

void Global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
    static_cast<TConnection*>(data)->OnGlobal(registry, name, interface, version);
}
void GlobalRemove(void* data, wl_registry* /*registry*/, std::uint32_t name) {
    static_cast<TConnection*>(data)->OnGlobalRemove(name);
}
const wl_registry_listener kRegistryListener{Global, GlobalRemove};

// The listener's data is the connection, not the output's record, so each event looks its record
// up by the proxy. A null result means the output is no longer listed, and the handlers then
// ignore the event.
TOutputInfo* Output(void* data, wl_output* output) { return static_cast<TConnection*>(data)->OutputOf(output); }
void OutputGeometry(void* data, wl_output* output, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t,
                    std::int32_t, const char*, const char*, std::int32_t) {
    if (TOutputInfo* o = Output(data, output)) {
        o->x = x;
        o->y = y;
    }
}
void OutputMode(void* data, wl_output* output, std::uint32_t flags, std::int32_t width, std::int32_t height,
                std::int32_t) {
    TOutputInfo* o = Output(data, output);
    // An output may announce several modes; only the current one with a real size is kept. Until
    // it comes, width and height do not pass the tests in PrimaryOutput and PrimaryScale.
    if (o != nullptr && (flags & WL_OUTPUT_MODE_CURRENT) != 0 && width > 0 && height > 0) {
        o->width = width;
        o->height = height;
    }
}
void OutputDone(void*, wl_output*) {}
void OutputScale(void* data, wl_output* output, std::int32_t factor) {
    if (TOutputInfo* o = Output(data, output)) o->scale = std::clamp(factor, 1, 8);
}
// Bound at version 2: the name and description (version 4) never come.
// libwayland's own complaints (a runtime directory not set, say) would be a second line beside
// the program's: the last one is kept, to say why in that line.
std::string& LibraryComplaint() {
    static std::string complaint;
    return complaint;
}
void KeepComplaint(const char* format, std::va_list arguments) {
    // A longer message is cut to 255 characters. The prefix and the closing full stop and line
    // break go, so that "error: no such directory.\n" becomes "no such directory" and fits into
    // the middle of the line that Open builds.
    char text[256];
    std::vsnprintf(text, sizeof text, format, arguments);
    std::string said(text);
    if (said.starts_with("error: ")) said.erase(0, 7);
    while (!said.empty() && (said.back() == '\n' || said.back() == '.')) said.pop_back();
    LibraryComplaint() = said;
}

// The two null entries are the version 4 events. Binding outputs at 4 or above in OnGlobal needs
// handlers here first, as libwayland cannot dispatch an event to a null one.
const wl_output_listener kOutputListener{OutputGeometry, OutputMode, OutputDone, OutputScale, nullptr, nullptr};

template <typename T>
T* Bind(wl_registry* registry, std::uint32_t name, const wl_interface* interface, std::uint32_t offered,
        std::uint32_t wanted) {
    // Asking for more than the compositor offers is a protocol error, so the lower version wins:
    // offered 6 and wanted 4 binds 4, offered 3 and wanted 4 binds 3. Code that uses a request of
    // a later version must check what was really bound.
    return static_cast<T*>(wl_registry_bind(registry, name, interface, std::min(offered, wanted)));
}

}  // namespace

TConnection& TConnection::Instance() {
    // Allocated once and never destroyed, so that code running during exit can still reach it.
    static auto* const connection = new TConnection;
    return *connection;
}

// Runs once for each global announced, during Open's first round trip and later when one is added.
// For all kinds but outputs the first one offered is kept and further ones are ignored; outputs
// gather in outputs_ in the order of their announcement, which decides the primary one.
void TConnection::OnGlobal(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
    const std::string_view kind(interface);
    if (kind == wl_compositor_interface.name && compositor_ == nullptr) {
        compositor_ = Bind<wl_compositor>(registry, name, &wl_compositor_interface, version, 4);
    } else if (kind == wl_shm_interface.name && shm_ == nullptr) {
        shm_ = Bind<wl_shm>(registry, name, &wl_shm_interface, version, 1);
    } else if (kind == xdg_wm_base_interface.name && wmBase_ == nullptr) {
        wmBase_ = Bind<xdg_wm_base>(registry, name, &xdg_wm_base_interface, version, 2);
        xdg_wm_base_add_listener(wmBase_, &kWmBaseListener, this);
    } else if (kind == wl_seat_interface.name && seat_ == nullptr) {
        seat_ = Bind<wl_seat>(registry, name, &wl_seat_interface, version, 5);
        seatName_ = name;
        SeatAppeared(seat_);
    } else if (kind == wl_output_interface.name) {
        TOutputInfo info;
        info.name = name;
        info.output = Bind<wl_output>(registry, name, &wl_output_interface, version, 2);
        outputs_.push_back(info);
        wl_output_add_listener(info.output, &kOutputListener, this);
    } else if (kind == zxdg_decoration_manager_v1_interface.name && decorations_ == nullptr) {
        decorations_ = Bind<zxdg_decoration_manager_v1>(registry, name, &zxdg_decoration_manager_v1_interface, version, 1);
    } else if (kind == wl_data_device_manager_interface.name && dataDevices_ == nullptr) {
        dataDevices_ = Bind<wl_data_device_manager>(registry, name, &wl_data_device_manager_interface, version, 3);
    } else if (kind == zwp_primary_selection_device_manager_v1_interface.name && primarySelections_ == nullptr) {
        primarySelections_ = Bind<zwp_primary_selection_device_manager_v1>(
            registry, name, &zwp_primary_selection_device_manager_v1_interface, version, 1);
    }
}

void TConnection::OnGlobalRemove(std::uint32_t name) {
    // The number in a removal is the registry's name for the global, not a proxy, which is why
    // OnGlobal stores it in the record.
    const auto gone = std::find_if(outputs_.begin(), outputs_.end(), [&](const TOutputInfo& o) { return o.name == name; });
    if (gone != outputs_.end()) {
        wl_output_destroy(gone->output);
        outputs_.erase(gone);
    }
    // A seat that goes takes its devices; the windows hear no more input, which is what happened.
    if (name == seatName_ && seat_ != nullptr) seatName_ = 0;
}

TOutputInfo* TConnection::OutputOf(wl_output* output) {
    for (TOutputInfo& o : outputs_)
        if (o.output == output) return &o;
    return nullptr;
}

void TConnection::Open() {
    if (display_ != nullptr) return;
    // A failed attempt is remembered, and later calls throw the same text without trying to
    // connect again.
    if (!failure_.empty()) throw EDisplayError(failure_);
    const char* name = std::getenv("WAYLAND_DISPLAY");
    const std::string shown = name != nullptr && *name != '\0' ? name : "wayland-0";
    if (std::string why; !LoadWaylandLibraries(why)) {
        failure_ = "Cannot open Wayland display " + Excerpt(shown, 64) + ": " + why;
        throw EDisplayError(failure_);
    }
    // Set before connecting, since libwayland explains a failure only through this handler. The
    // old complaint is cleared so that the message cannot quote one from earlier.
    wl_log_set_handler_client(KeepComplaint);
    LibraryComplaint().clear();
    display_ = wl_display_connect(nullptr);
    if (display_ == nullptr) {
        // Saved at once: building the text below may change errno.
        const int why = errno;
        failure_ = "Cannot open Wayland display " + Excerpt(shown, 64);
        if (why == EMFILE || why == ENFILE)
            failure_ += std::string(": no file descriptor left (") + std::strerror(why) + ")";
        else if (!LibraryComplaint().empty())
            failure_ += ": " + Excerpt(LibraryComplaint(), 120);
        throw EDisplayError(failure_);
    }
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &kRegistryListener, this);
    // The first round trip brings the list of globals, and OnGlobal binds them as they come. Only
    // after it does a null member mean that the compositor lacks the interface.
    Roundtrip();
    const char* missing = compositor_ == nullptr ? "wl_compositor"
                          : shm_ == nullptr      ? "wl_shm"
                          : wmBase_ == nullptr   ? "xdg_wm_base"
                                                 : nullptr;
    if (missing != nullptr) {
        std::fprintf(stderr, "%s: the Wayland compositor offers no %s; exiting\n", ModuleFileName().c_str(), missing);
        std::fflush(stderr);
        std::_Exit(1);
    }
    // The seat's devices for the selections, once both the seat and the managers are known.
    if (seat_ != nullptr) StartSelections(seat_);
    // The outputs' modes, and the seat's capabilities, come in answer to the binds.
    Roundtrip();
    // The loop watches one descriptor: the compositor's and the key repeat's timer behind it.
    loopFd_ = epoll_create1(EPOLL_CLOEXEC);
    // Without epoll the program still runs: loopFd_ stays negative and FileDescriptor gives the
    // display's own descriptor. The same fallback is taken when the display's descriptor, the
    // first in the list, cannot be added; a timer or eventfd that is missing or refused is merely
    // not watched.
    if (loopFd_ >= 0) {
        epoll_event in{};
        in.events = EPOLLIN;
        deadlineTimer_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        const int watched[] = {wl_display_get_fd(display_), KeyRepeatTimer(), deadlineTimer_, wake_};
        for (const int fd : watched) {
            in.data.fd = fd;
            if (fd >= 0 && epoll_ctl(loopFd_, EPOLL_CTL_ADD, fd, &in) < 0 && fd == watched[0]) {
                close(loopFd_);
                loopFd_ = -1;
                break;
            }
        }
    }
}

// The first output with a known size counts as primary, as Wayland itself names none. PrimaryScale
// uses the same test, so both speak of the same output; with none known, the place is empty and
// the scale 1.
TBounds TConnection::PrimaryOutput() const {
    for (const TOutputInfo& o : outputs_)
        if (o.width > 0 && o.height > 0) return {o.x, o.y, o.width, o.height};
    return {0, 0, 0, 0};
}

int TConnection::PrimaryScale() const {
    for (const TOutputInfo& o : outputs_)
        if (o.width > 0 && o.height > 0) return o.scale;
    return 1;
}

std::string TConnection::DescribeProtocolError(const char* interfaceName, std::uint32_t code, int error) {
    // Only EPROTO comes with an interface and a code, giving for example "(wl_surface error 2)";
    // other errors are described by their errno text.
    if (error != EPROTO) return std::string("lost the connection to the Wayland compositor (") + std::strerror(error) + ")";
    return std::string("the Wayland compositor reported a protocol error (") + (interfaceName ? interfaceName : "unknown") +
           " error " + std::to_string(code) + ")";
}

[[noreturn]] void TConnection::Lost() {
    // With no display, or no error recorded on it, the loss is reported as EPIPE.
    const int error = display_ != nullptr ? wl_display_get_error(display_) : EPIPE;
    const wl_interface* interface = nullptr;
    std::uint32_t code = 0;
    if (error == EPROTO) code = wl_display_get_protocol_error(display_, &interface, nullptr);
    std::fprintf(stderr, "%s: %s; exiting\n", ModuleFileName().c_str(),
                 DescribeProtocolError(interface != nullptr ? interface->name : nullptr, code, error != 0 ? error : EPIPE)
                     .c_str());
    std::fflush(stderr);
    // Leaves without running destructors or exit handlers, which might otherwise use the dead
    // connection.
    std::_Exit(1);
}

void TConnection::Check() {
    if (display_ != nullptr && wl_display_get_error(display_) != 0) Lost();
}

void TConnection::Roundtrip() {
    if (display_ == nullptr) return;
    if (wl_display_roundtrip(display_) < 0) Lost();
}

void TConnection::Flush() {
    if (display_ == nullptr) return;
    // A full socket drains as the compositor reads; it is waited for, as libxcb waits.
    while (wl_display_flush(display_) < 0) {
        if (errno != EAGAIN) Lost();
        pollfd out{wl_display_get_fd(display_), POLLOUT, 0};
        // A timeout returns 0 and simply leads to another flush, so this blocks for as long as the
        // compositor does not read.
        if (poll(&out, 1, 1000) < 0 && errno != EINTR) Lost();
    }
}

void TConnection::WakeLoop() {
    if (wake_ < 0) return;
    const std::uint64_t one = 1;
    // Makes the loop's descriptor readable. Wakes add up in the eventfd's counter, so several
    // before the next ReadArrived cause one round; a full counter refuses the write but is
    // readable already.
    [[maybe_unused]] const auto written = write(wake_, &one, sizeof one);
}

void TConnection::CallAt(std::chrono::steady_clock::time_point when, std::function<void()> due) {
    deadlines_.emplace(when, std::move(due));
    // Arms the timer for the earliest deadline. One that is already due runs here, before CallAt
    // returns, so callers must be ready for that.
    ServeDeadlines();
}

void TConnection::ServeDeadlines() {
    if (deadlineTimer_ >= 0) {
        std::uint64_t expirations = 0;
        // The timer does not block, so the loop ends once its count is taken; left unread, it
        // would keep the loop's descriptor readable.
        while (read(deadlineTimer_, &expirations, sizeof expirations) == sizeof expirations) {}
    }
    const auto now = std::chrono::steady_clock::now();
    while (!deadlines_.empty() && deadlines_.begin()->first <= now) {
        // Moved out and erased before it runs, because the function may call CallAt, which changes
        // deadlines_ and comes back into this method.
        std::function<void()> due = std::move(deadlines_.begin()->second);
        deadlines_.erase(deadlines_.begin());
        due();
    }
    if (deadlineTimer_ < 0) return;
    // A spec left at zero disarms the timer, which is right when nothing waits. For the same
    // reason a wait is never passed as less than 1 ns. A wait of 1,500,000,000 ns becomes 1 s and
    // 500,000,000 ns.
    itimerspec spec{};
    if (!deadlines_.empty()) {
        const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(deadlines_.begin()->first - now).count();
        const long long ns = std::max<long long>(wait, 1);
        spec.it_value = {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    }
    timerfd_settime(deadlineTimer_, 0, &spec, nullptr);
}

void TConnection::Watch(int fd, bool out) {
    if (loopFd_ < 0) return;
    epoll_event event{};
    event.events = out ? EPOLLOUT : EPOLLIN;
    event.data.fd = fd;
    // The descriptor stored in the event is only a label: ReadArrived does not ask which one fired
    // and serves each source in turn.
    epoll_ctl(loopFd_, EPOLL_CTL_ADD, fd, &event);
}

void TConnection::Unwatch(int fd) {
    if (loopFd_ >= 0) epoll_ctl(loopFd_, EPOLL_CTL_DEL, fd, nullptr);
}

bool TConnection::ReadArrived() {
    if (display_ == nullptr) return false;
    if (wake_ >= 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto read = ::read(wake_, &count, sizeof count);
    }
    // Served before the socket is read, so that requests made by these handlers go out with the
    // Flush below.
    ServeKeyRepeat();
    ServeTransfers();
    ServeDeadlines();
    // Preparing fails while events are still queued, so they are dispatched until it succeeds.
    // From then on the read must be either carried out or cancelled, as the two branches below do.
    while (wl_display_prepare_read(display_) != 0)
        if (wl_display_dispatch_pending(display_) < 0) Lost();
    Flush();
    pollfd in{wl_display_get_fd(display_), POLLIN, 0};
    int ready;
    do ready = poll(&in, 1, 0);
    while (ready < 0 && errno == EINTR);
    // A hang-up or error also goes to the read, which then fails and reports the loss through
    // Lost.
    if (ready > 0 && (in.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        if (wl_display_read_events(display_) < 0) Lost();
    } else {
        wl_display_cancel_read(display_);
    }
    if (wl_display_dispatch_pending(display_) < 0) Lost();
    return !queue_.empty();
}

int TConnection::FileDescriptor() const {
    if (display_ == nullptr) return -1;
    // The descriptor may be the epoll one, so callers should only poll it, not read from it.
    return loopFd_ >= 0 ? loopFd_ : wl_display_get_fd(display_);
}

bool TConnection::HandleArrived(const std::function<void(const std::function<void()>&)>& guard) {
    ReadArrived();
    if (queue_.empty()) return false;
    while (!queue_.empty()) {
        // Taken off the queue before it runs: a handler that comes back here does not meet the
        // same event again, and one whose guard throws is not repeated. Events queued by a handler
        // are run in this same loop.
        std::function<void()> event = std::move(queue_.front());
        queue_.pop_front();
        guard(event);
    }
    return true;
}

}  // namespace platform::windowing::wayland
