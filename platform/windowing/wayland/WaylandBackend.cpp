/*
 * Fits the Wayland parts to the backend interface: the methods forward to the one TConnection, to
 * the window and painter classes, or to the free functions for pointer and selections. Drawing
 * reaches the compositor only through Flush, which Sync calls before it waits. Several calls check
 * IsOpen first and do nothing, or answer false, without a connection.
 */
#include "windowing/WaylandBackend.h"

#include <algorithm>

#include "windowing/Connection.h"
#include "windowing/DecorationPreload.h"
#include "windowing/Input.h"
#include "windowing/WaylandPainter.h"
#include "windowing/WaylandSelections.h"
#include "windowing/WaylandWindow.h"

namespace platform::windowing::wayland {

namespace {
TConnection& Wayland() { return TConnection::Instance(); }
}  // namespace

std::unique_ptr<TBackend> CreateBackend() { return std::make_unique<TWaylandBackend>(); }

void TWaylandBackend::Open() { Wayland().Open(); }
bool TWaylandBackend::IsOpen() const { return Wayland().IsOpen(); }

// Both come from the same drawing scale, so layout and canvas agree: at 1.5, Per120 is 180 and Dpi
// is (96 * 180 + 60) / 120 = 144.
int TWaylandBackend::DesktopDpi() { return Wayland().DrawingScale().Dpi(); }
int TWaylandBackend::CanvasScale120() { return Wayland().DrawingScale().Per120(); }

TBounds TWaylandBackend::PrimaryMonitor() {
    const TBounds output = Wayland().PrimaryOutput();
    // A compositor with no output yet (a headless one starting): the size of the last resort.
    if (output.width <= 0 || output.height <= 0) return {0, 0, 1024, 768};
    // The output's own place is dropped: one at (1920, 0) of 2560 by 1440 is given as (0, 0, 2560,
    // 1440).
    return {0, 0, output.width, output.height};
}

const TWindowManagerInfo& TWaylandBackend::WindowManager() {
    // Static, because callers get a reference that must outlive the call.
    static const TWindowManagerInfo compositor{true, false, false};
    return compositor;
}

void TWaylandBackend::Flush() {
    if (!IsOpen()) return;
    // Commits come first: they are requests that wait in the client's buffer, and the flush after
    // them sends them in the same call.
    TWaylandWindow::CommitAll();
    Wayland().Flush();
    ReapDecorationPreload();
}

void TWaylandBackend::Sync() {
    if (!IsOpen()) return;
    // Without this the round trip would not cover what was drawn but not yet committed.
    Flush();
    Wayland().Roundtrip();
}

bool TWaylandBackend::EventsPending() { return IsOpen() && Wayland().ReadArrived(); }
int TWaylandBackend::FileDescriptor() { return Wayland().FileDescriptor(); }

bool TWaylandBackend::HandleArrivedEvents(const std::function<void(const std::function<void()>& handle)>& guard) {
    return IsOpen() && Wayland().HandleArrived(guard);
}

std::unique_ptr<TNativeWindow> TWaylandBackend::CreateWindow(TWindowClient& client,
                                                             const TNativeWindow::TOptions& options) {
    return std::make_unique<TWaylandWindow>(client, options);
}

std::unique_ptr<TPainter> TWaylandBackend::CreatePainter(TNativeWindow& window) {
    // The painter keeps the id, not the window, and looks it up at each drawing call, so drawing
    // after the window is gone does nothing.
    return std::make_unique<TWaylandPainter>(window.Id());
}

void TWaylandBackend::SetPointerShape(TWindowId window, TPointerShape shape) { SetWaylandPointerShape(window, shape); }
void TWaylandBackend::SetPointerHidden(bool hidden) { SetWaylandPointerHidden(hidden); }
bool TWaylandBackend::PointerHidden() { return WaylandPointerHidden(); }

// The window and time are dropped: Wayland has a selection taken with the serial of an input
// event, not a timestamp.
void TWaylandBackend::OwnSelection(TSelection selection, TWindowId /*window*/, std::string utf8, std::uint32_t /*time*/) {
    WaylandOwnSelection(selection, std::move(utf8));
}
void TWaylandBackend::DisownSelection(TSelection selection, std::uint32_t /*time*/) { WaylandDisownSelection(selection); }
bool TWaylandBackend::OwnsSelection(TSelection selection) { return WaylandOwnsSelection(selection); }
bool TWaylandBackend::SelectionHasOwner(TSelection selection) { return WaylandSelectionHasOwner(selection); }
void TWaylandBackend::RequestSelection(TSelection selection, TWindowId /*window*/, std::uint32_t /*time*/,
                                       std::function<void(std::string utf8)> done) {
    // `done` is handed on, not called here.
    WaylandRequestSelection(selection, std::move(done));
}
std::optional<std::chrono::steady_clock::time_point> TWaylandBackend::NextTransferDeadline() {
    return WaylandNextTransferDeadline();
}
void TWaylandBackend::CheckTransferDeadlines() { ServeTransfers(); }

}  // namespace platform::windowing::wayland
