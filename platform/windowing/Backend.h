#pragma once
// The window system in use, as one object: a backend (X11 through XCB in xcb/, Wayland beside
// it) implements TBackend, and the free functions of the other headers here (WindowSystem.h,
// Events.h, Pointer.h, Selections.h, ...) call the current one. Windows and painters are the
// backend's too (TNativeWindow::Create, TPainter::Create come here).
//
// The backend is chosen once, at the first call that needs one (ChooseBackends says how), from
// a table of rows (Backends.cpp): a backend adds its row there and nothing else changes above.
//
// Calls shaped after X that another window system cannot answer have a neutral answer, named at
// each below; FramesToJudge() tells the forms whether frames and places can be judged at all.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/Geometry.h"
#include "windowing/Pointer.h"
#include "windowing/RootProperty.h"
#include "windowing/Selections.h"
#include "windowing/Window.h"
#include "windowing/WindowSystem.h"

namespace platform::windowing {

class TPainter;

class TBackend {
public:
    virtual ~TBackend() = default;

    // ---- The connection (WindowSystem.h) ----
    // Connects, or throws EDisplayError with the one line that says why; a backend that failed
    // once throws the same again. Nothing once open.
    virtual void Open() = 0;
    virtual bool IsOpen() const = 0;
    virtual int DesktopDpi() = 0;
    virtual int CanvasScale120() { return 120; }
    // Where the window system has no global coordinates (Wayland): both the size of the output
    // the program's windows are on, at (0, 0), the top-levels' own coordinates.
    virtual TBounds PrimaryMonitor() = 0;
    virtual TBounds ScreenArea() = 0;
    virtual void EndStartup() = 0;
    // Where no X window manager can be asked: present, and neither frame request listed.
    virtual const TWindowManagerInfo& WindowManager() = 0;
    virtual bool ManagerMayAnswerFrameRequests() = 0;
    // Whether frames and places can be judged: an X manager frames and places windows where
    // the client can see them; a Wayland compositor places them itself and its first configure
    // gives the size, so that the forms skip frame measuring and take that size (false).
    virtual bool FramesToJudge() const = 0;
    virtual void Flush() = 0;
    virtual void Sync() = 0;
    virtual bool EventsPending() = 0;
    virtual int FileDescriptor() = 0;

    // ---- The loop (Events.h) ----
    // Handles every event that has arrived, each inside `guard`, handing what concerns a window
    // to its TWindowClient; then answers what the handlers asked of owned selections.
    virtual bool HandleArrivedEvents(const std::function<void(const std::function<void()>& handle)>& guard) = 0;

    // ---- Windows and painters ----
    virtual std::unique_ptr<TNativeWindow> CreateWindow(TWindowClient& client, const TNativeWindow::TOptions& options) = 0;
    virtual std::unique_ptr<TPainter> CreatePainter(TNativeWindow& window) = 0;

    // ---- The pointer (Pointer.h) ----
    virtual void SetPointerShape(TWindowId window, TPointerShape shape) = 0;
    virtual void SetPointerHidden(bool hidden) = 0;
    virtual bool PointerHidden() = 0;

    // ---- Selections and drops (Selections.h, DragAndDrop.h) ----
    virtual void OwnSelection(TSelection selection, TWindowId window, std::string utf8, std::uint32_t time) = 0;
    virtual void DisownSelection(TSelection selection, std::uint32_t time) = 0;
    virtual bool OwnsSelection(TSelection selection) = 0;
    virtual bool SelectionHasOwner(TSelection selection) = 0;
    virtual void RequestSelection(TSelection selection, TWindowId window, std::uint32_t time,
                                  std::function<void(std::string utf8)> done) = 0;
    virtual std::optional<std::chrono::steady_clock::time_point> NextTransferDeadline() = 0;
    virtual void CheckTransferDeadlines() = 0;
    virtual void AcceptDrops(TWindowId topLevel) = 0;

    // ---- Frames (FrameExtents.h): X's; neutral answers where FramesToJudge() is false ----
    // Nothing.
    virtual void RequestFrameExtents(TWindowId window) = 0;
    // nullopt (none stated).
    virtual std::optional<TFrameExtents> ReadFrameExtents(TWindowId window) = 0;
    // Zeros (nothing reparented the window).
    virtual std::optional<TFrameExtents> ExtentsFromFrameWindow(TWindowId window) = 0;
    // nullopt (not set).
    virtual std::optional<bool> ReadWmStateIconic(TWindowId window) = 0;
    // nullopt (the window system cannot say).
    virtual std::optional<TBounds> ClientOnRoot(TWindowId window) = 0;

    // ---- The root's text properties (RootProperty.h): nullptr where there is no such thing ----
    virtual std::unique_ptr<TRootTextQuery::TPending> AskRootText(const char* name) = 0;

    // ---- Startup notification (StartupNotification.h) and the keyboard (Keyboard.h) ----
    virtual void TakeStartupId() = 0;
    virtual const std::string& StartupId() = 0;
    virtual void EndLaunch() = 0;
    virtual void StartKeyboard() = 0;
};

// The current backend: chosen and made (not opened) at the first call.
TBackend& CurrentBackend();
// For tests of the parts above: makes `backend` the current one, returning the one it replaces.
std::unique_ptr<TBackend> ReplaceBackendForTests(std::unique_ptr<TBackend> backend);

// A row of the table of backends: the name SIMPLEDEMO_BACKEND gives it ("x11", "wayland") and
// its factory, which makes the backend without connecting.
struct TBackendRow {
    std::string_view name;
    std::unique_ptr<TBackend> (*create)();
};
// The rows this build has (Backends.cpp).
std::vector<TBackendRow> BackendRows();

// The rule of the choice: the names to try, in order (the chosen one first, then the other), or
// the one line that says SIMPLEDEMO_BACKEND names neither.
struct TBackendChoice {
    std::vector<std::string_view> order;
    bool forced = false;  // by SIMPLEDEMO_BACKEND
    std::string error;    // not empty: nothing may be tried
};
// `forced` is SIMPLEDEMO_BACKEND, `waylandDisplay` WAYLAND_DISPLAY (null where unset);
// `socketExists` says whether the compositor's default socket, $XDG_RUNTIME_DIR/wayland-0, is there.
TBackendChoice ChooseBackends(const char* forced, const char* waylandDisplay, bool socketExists);

}  // namespace platform::windowing
