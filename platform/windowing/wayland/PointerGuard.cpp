// The pointer hidden while the program blocks. A client hides the pointer by answering the
// pointer's entry into its surface (wl_pointer.set_cursor with no surface, naming the entry's
// serial); a paint that hides it and then sleeps through its steps reads no events, so an entry
// during the steps would leave the compositor's own image showing until they end. So the seat has
// a second pointer object, on an event queue of its own that a thread of its own reads and
// dispatches: its one task is that answer, while the pointer is to be hidden. It touches nothing
// else of the program's; what it reads for the main queue, the loop is woken for.

#include <poll.h>
#include <wayland-client.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "windowing/Connection.h"
#include "windowing/Input.h"

namespace platform::windowing::wayland {

namespace {

struct TGuard {
    std::mutex lock;  // the pointer's image: the guard's answer and the loop's ApplyPointerImage
    std::atomic<bool> hidden{false};
    wl_event_queue* queue = nullptr;
    wl_pointer* pointer = nullptr;
    bool started = false;
};

TGuard& Guard() {
    static auto* const guard = new TGuard;  // the thread outlives main()
    return *guard;
}

void Enter(void*, wl_pointer* pointer, std::uint32_t serial, wl_surface*, wl_fixed_t, wl_fixed_t) {
    TGuard& g = Guard();
    const std::lock_guard hold(g.lock);
    if (g.hidden) wl_pointer_set_cursor(pointer, serial, nullptr, 0, 0);
}
void Leave(void*, wl_pointer*, std::uint32_t, wl_surface*) {}
void Motion(void*, wl_pointer*, std::uint32_t, wl_fixed_t, wl_fixed_t) {}
void Button(void*, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void Axis(void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {}
void Frame(void*, wl_pointer*) {}
void AxisSource(void*, wl_pointer*, std::uint32_t) {}
void AxisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
void AxisDiscrete(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
// The seat is bound at version 5 at most: value120 (version 8) never comes.
const wl_pointer_listener kGuardListener{Enter, Leave, Motion, Button, Axis, Frame, AxisSource, AxisStop, AxisDiscrete,
                                         nullptr};

void Serve(wl_display* display, wl_event_queue* queue) {
    for (;;) {
        while (wl_display_prepare_read_queue(display, queue) != 0)
            if (wl_display_dispatch_queue_pending(display, queue) < 0) return;
        wl_display_flush(display);
        pollfd in{wl_display_get_fd(display), POLLIN, 0};
        if (poll(&in, 1, -1) <= 0 || (in.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            wl_display_cancel_read(display);
            // A lost compositor is the loop's to report.
            if ((in.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return;
            continue;
        }
        if (wl_display_read_events(display) < 0) return;
        TConnection::Instance().WakeLoop();
        if (wl_display_dispatch_queue_pending(display, queue) < 0) return;
        wl_display_flush(display);
    }
}

}  // namespace

void GuardPointer(wl_seat* seat) {
    TGuard& g = Guard();
    if (g.started) return;
    g.started = true;
    wl_display* display = TConnection::Instance().Display();
    g.queue = wl_display_create_queue(display);
    // Made through a wrapper on the guard's queue, so that no event of it reaches the main one.
    auto* wrapped = static_cast<wl_seat*>(wl_proxy_create_wrapper(seat));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), g.queue);
    g.pointer = wl_seat_get_pointer(wrapped);
    wl_proxy_wrapper_destroy(wrapped);
    wl_pointer_add_listener(g.pointer, &kGuardListener, nullptr);
    std::thread(Serve, display, g.queue).detach();
}

std::mutex& PointerImageLock() { return Guard().lock; }

void GuardHidden(bool hidden) { Guard().hidden = hidden; }

}  // namespace platform::windowing::wayland
