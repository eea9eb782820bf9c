#pragma once
// The program's one connection to the Wayland compositor: the display, the globals the backend
// binds (wl_compositor, wl_shm and xdg_wm_base, without which it cannot show a window; wl_seat,
// wl_output and the decoration manager where offered), and the events read ahead.
//
// libwayland calls the listeners while it dispatches; they only decode and queue what came, and
// the loop hands each queued event on in order (HandleArrived), inside its guard, so that a
// handler that raises or blocks never runs inside the library.
//
// A protocol error or a lost compositor ends the process with one line on standard error and exit
// code 1, as a lost X connection does.

#include <chrono>
#include <cstdint>
#include <map>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "windowing/SurfaceScale.h"

#include "graphics/Geometry.h"

struct wl_display;
struct wl_registry;
struct wl_compositor;
struct wl_shm;
struct wl_seat;
struct wl_output;
struct xdg_wm_base;
struct zxdg_decoration_manager_v1;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;
struct wp_viewporter;
struct wp_fractional_scale_manager_v1;
struct wl_data_device_manager;
struct zwp_primary_selection_device_manager_v1;

namespace platform::windowing::wayland {

struct TOutputInfo {
    wl_output* output = nullptr;
    std::uint32_t name = 0;  // the global's
    int x = 0, y = 0;        // the output's place in the compositor's space (geometry)
    int width = 0, height = 0;  // the current mode, in pixels
    int scale = 1;
    zxdg_output_v1* logical = nullptr;  // xdg-output: the output's size in the compositor's units
    int logicalWidth = 0, logicalHeight = 0;
};

class TConnection {
public:
    // Never destroyed: windows that outlive main() still ask whether it is open.
    static TConnection& Instance();

    // Connects to the compositor WAYLAND_DISPLAY names (wayland-0 where unset) and binds the
    // globals, waiting for the compositor twice (the globals, then the outputs' modes). Throws
    // EDisplayError "Cannot open Wayland display NAME" where none answers; ends the process where
    // one answers without a required global. Does nothing once open; a failure is not retried.
    void Open();
    bool IsOpen() const { return display_ != nullptr; }

    wl_display* Display() const { return display_; }
    wl_compositor* Compositor() const { return compositor_; }
    wl_shm* Shm() const { return shm_; }
    xdg_wm_base* WmBase() const { return wmBase_; }
    wl_seat* Seat() const { return seat_; }
    zxdg_decoration_manager_v1* Decorations() const { return decorations_; }
    wl_data_device_manager* DataDevices() const { return dataDevices_; }
    zwp_primary_selection_device_manager_v1* PrimarySelections() const { return primarySelections_; }
    const std::vector<TOutputInfo>& Outputs() const { return outputs_; }
    // The first output the compositor announced, where the program's full-screen window goes;
    // empty bounds where it announced none.
    TBounds PrimaryOutput() const;
    // That output's scale: the program draws in its pixels, and each surface's buffer is that
    // many of them to a unit of the compositor's (wl_surface.set_buffer_scale).
    int PrimaryScale() const;
    // The scale the program draws at: the compositor's preferred one (fractional-scale-v1) once a
    // surface has heard it, else that output's mode over its logical size (xdg-output); a
    // fraction only where the compositor takes viewports, the whole scale otherwise.
    TSurfaceScale DrawingScale() const;
    void PreferredScaleHeard(int per120) { preferred120ths_ = per120; }
    wp_viewporter* Viewporter() const { return viewporter_; }
    wp_fractional_scale_manager_v1* FractionalScales() const { return fractionalScales_; }

    // Sends what is buffered; a compositor that went away ends the process.
    void Flush();
    // Reads what has arrived without blocking and decodes it into the queue; true when an event
    // waits there.
    bool ReadArrived();
    // For poll(): readable when the compositor sent something or a key repeats.
    int FileDescriptor() const;
    // Descriptors the loop's one descriptor covers besides the compositor's (transfers of
    // selections): readable (`out` false) or writable.
    void Watch(int fd, bool out);
    void Unwatch(int fd);
    // Another thread read events for the main queue: the loop's descriptor turns readable.
    void WakeLoop();
    // Runs `due` from the loop once the time has come (a timer behind the loop's descriptor).
    void CallAt(std::chrono::steady_clock::time_point when, std::function<void()> due);
    // Queues a decoded event (listeners call this).
    void Post(std::function<void()> event) { queue_.push_back(std::move(event)); }
    // Hands every queued event on, in order, each inside the guard; true when there was one.
    bool HandleArrived(const std::function<void(const std::function<void()>&)>& guard);
    // Waits until the compositor has handled everything sent (one round trip).
    void Roundtrip();

    // Ends the process with the line that says why the compositor is gone.
    [[noreturn]] void Lost();
    // The line for a protocol error, without the program's name.
    static std::string DescribeProtocolError(const char* interfaceName, std::uint32_t code, int error);

    // Registry events (Connection.cpp's listener).
    void OnGlobal(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version);
    void OnGlobalRemove(std::uint32_t name);
    TOutputInfo* OutputOf(wl_output* output);
    void OnLogicalSize(zxdg_output_v1* logical, int width, int height);

private:
    TConnection() = default;
    // Lost() where the display is in error.
    void Check();

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    xdg_wm_base* wmBase_ = nullptr;
    wl_seat* seat_ = nullptr;
    std::uint32_t seatName_ = 0;
    zxdg_decoration_manager_v1* decorations_ = nullptr;
    wl_data_device_manager* dataDevices_ = nullptr;
    zwp_primary_selection_device_manager_v1* primarySelections_ = nullptr;
    std::vector<TOutputInfo> outputs_;
    zxdg_output_manager_v1* xdgOutputs_ = nullptr;
    wp_viewporter* viewporter_ = nullptr;
    wp_fractional_scale_manager_v1* fractionalScales_ = nullptr;
    int preferred120ths_ = 0;
    void WatchLogicalSize(TOutputInfo& output);
    std::deque<std::function<void()>> queue_;
    int loopFd_ = -1;  // epoll over the display, the key repeat, the deadlines and transfers
    int deadlineTimer_ = -1;
    int wake_ = -1;  // an eventfd, written by WakeLoop
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> deadlines_;
    // Runs what is due and sets the timer for the next.
    void ServeDeadlines();
    std::string failure_;
};

// What the seat's listener hears (Input.cpp binds the pointer and the keyboard).
void SeatAppeared(wl_seat* seat);

}  // namespace platform::windowing::wayland
