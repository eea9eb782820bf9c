#include "windowing/wayland/System.h"

#include <algorithm>

#include "windowing/wayland/Connection.h"
#include "windowing/wayland/Window.h"

namespace platform::windowing::wayland {

void Open() { TConnection::Instance().Open(); }
bool IsOpen() { return TConnection::Instance().IsOpen(); }

TBounds PrimaryMonitor() {
    // Outputs have places in the compositor's space, which no client sees anything else of: the
    // program's screen coordinates start at the output's corner.
    const TBounds output = TConnection::Instance().PrimaryOutput();
    if (output.width <= 0 || output.height <= 0) return {0, 0, 1024, 768};
    return {0, 0, output.width, output.height};
}

int DesktopDpi() { return 96 * std::max(1, TConnection::Instance().PrimaryScale()); }

void Flush() {
    if (!IsOpen()) return;
    TWaylandWindow::CommitAll();
    TConnection::Instance().Flush();
}

void Sync() {
    if (!IsOpen()) return;
    Flush();
    TConnection::Instance().Roundtrip();
}

bool EventsPending() { return TConnection::Instance().ReadArrived(); }
int FileDescriptor() { return TConnection::Instance().FileDescriptor(); }

bool HandleArrivedEvents(const std::function<void(const std::function<void()>& handle)>& guard) {
    if (!IsOpen()) return false;
    return TConnection::Instance().HandleArrived(guard);
}

}  // namespace platform::windowing::wayland
