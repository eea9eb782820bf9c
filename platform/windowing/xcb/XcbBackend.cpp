/*
 * Passes the backend's plain calls on to the single TDisplay instance and makes the X11 windows
 * and painters. The backend object holds nothing itself, so another one would work on the same
 * connection.
 */
#include "windowing/XcbBackend.h"

#include "windowing/Display.h"
#include "windowing/XcbPainter.h"
#include "windowing/XcbWindow.h"

namespace platform::windowing {

namespace xcb {
std::unique_ptr<TBackend> CreateBackend() { return std::make_unique<TXcbBackend>(); }
}  // namespace xcb

void TXcbBackend::Open() { TDisplay::Instance().Open(); }
bool TXcbBackend::IsOpen() const { return TDisplay::Instance().IsOpen(); }
int TXcbBackend::DesktopDpi() { return TDisplay::Instance().Dpi(); }
// The whole X screen, which can span several monitors, so its middle may fall between two of them.
TBounds TXcbBackend::ScreenArea() { return {0, 0, Screen().width_in_pixels, Screen().height_in_pixels}; }
const TWindowManagerInfo& TXcbBackend::WindowManager() { return TDisplay::Instance().WindowManager(); }
bool TXcbBackend::ManagerMayAnswerFrameRequests() { return TDisplay::Instance().ManagerMayAnswerFrameRequests(); }
void TXcbBackend::Flush() { TDisplay::Instance().Flush(); }
void TXcbBackend::Sync() { TDisplay::Instance().Sync(); }
bool TXcbBackend::EventsPending() { return TDisplay::Instance().EventsPending(); }
int TXcbBackend::FileDescriptor() { return TDisplay::Instance().FileDescriptor(); }

std::unique_ptr<TNativeWindow> TXcbBackend::CreateWindow(TWindowClient& client, const TNativeWindow::TOptions& options) {
    return std::make_unique<TXcbWindow>(client, options);
}

// The painter is given the id alone; once the window is destroyed, that id no longer names
// anything it could draw on.
std::unique_ptr<TPainter> TXcbBackend::CreatePainter(TNativeWindow& window) {
    return std::make_unique<TXcbPainter>(window.Id());
}

}  // namespace platform::windowing
