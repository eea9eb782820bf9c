#pragma once
// The program's one connection to the X server (TDisplay), and what the start-up learns of the
// server: its atoms, extensions, the desktop's resolution, the monitors, the window manager.
//
// Everything the start-up needs to know is asked in one batch before any answer is awaited
// (extensions prefetched, all atoms, RESOURCE_MANAGER, RandR monitors, the window manager's check
// window), and collected afterwards; only the window manager's chain needs answers in turn.
//
// X errors arrive as events: each kind (error code and request) is reported once on standard
// error, at most 8 in a run, and the program goes on. Only a lost connection ends it, with one
// line and exit code 1.
//
// The parts above reach it through WindowSystem.h, the window system's own parts through the
// free functions after the class as well; each is one call of TDisplay::Instance().

#include <xcb/xcb.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "graphics/Geometry.h"
#include "windowing/WindowSystem.h"

namespace platform::windowing {

// Every atom the class library uses, interned together at the start-up.
enum class TAtom : unsigned {
    WM_PROTOCOLS, WM_DELETE_WINDOW, WM_STATE, WM_CHANGE_STATE, WM_CLIENT_MACHINE,
    _NET_WM_PING, _NET_WM_NAME, _NET_WM_ICON_NAME, _NET_WM_ICON, _NET_WM_PID, _NET_WM_STATE,
    _NET_WM_STATE_HIDDEN, _NET_WM_STATE_MAXIMIZED_VERT, _NET_WM_STATE_MAXIMIZED_HORZ,
    _NET_WM_STATE_FULLSCREEN, _NET_WM_WINDOW_TYPE, _NET_WM_WINDOW_TYPE_NORMAL,
    _NET_WM_WINDOW_TYPE_DIALOG, _NET_SUPPORTING_WM_CHECK, _NET_SUPPORTED, _NET_FRAME_EXTENTS,
    _NET_REQUEST_FRAME_EXTENTS, _NET_ACTIVE_WINDOW, _NET_WORKAREA, _NET_WM_CM_S0, _NET_STARTUP_ID,
    UTF8_STRING, COMPOUND_TEXT, TEXT, STRING_ATOM /* "STRING" */, TARGETS, MULTIPLE, TIMESTAMP, INCR,
    CLIPBOARD, PRIMARY_ATOM /* "PRIMARY" */, SIMPLEDEMO_SELECTION /* our property for transfers */,
    text_plain /* "text/plain" */, text_plain_utf8 /* "text/plain;charset=utf-8" */,
    text_plain_UTF8 /* "text/plain;charset=UTF-8" */, text_uri_list /* "text/uri-list" */,
    XdndAware, XdndEnter, XdndPosition, XdndStatus, XdndLeave, XdndDrop, XdndFinished,
    XdndSelection, XdndTypeList, XdndActionCopy,
    RESOURCE_MANAGER, XSETTINGS_S0 /* the screen's XSETTINGS owner selection */, _XSETTINGS_SETTINGS,
    Count
};

enum class TExtension { XFixes, RandR, Render, Xkb, Shape, Count };

// A monitor as RandR lists it: its primary flag and geometry.
struct TMonitorInfo {
    TBounds bounds;
    bool primary = false;
};

// The check window's own name, asked and not yet awaited.
struct TPendingManagerCheck {
    xcb_window_t window;
    xcb_get_property_cookie_t cookie;
};

// What the start-up's questions learnt (StartupQueries.cpp asks them).
struct TStartupAnswers {
    std::array<xcb_atom_t, static_cast<unsigned>(TAtom::Count)> atoms{};
    int dpi = 96;
    // Whether the server has RandR with monitor lists (1.5).
    bool randrMonitors = false;
    // RandR's monitors of the screen; nullopt where the server cannot list them.
    std::optional<std::vector<TMonitorInfo>> monitors;
    // Until the pending check is settled, what the root lists, as if a manager ran.
    TWindowManagerInfo windowManager;
    std::optional<TPendingManagerCheck> managerCheck;
};

// Events, in the order the server sent them.
using TEvent = std::unique_ptr<xcb_generic_event_t, void (*)(void*)>;

// The connection and everything the library knows of the server through it. There is one, for
// the process: a program shows its windows on one display.
class TDisplay {
public:
    // Never destroyed: windows of forms that outlive main() still ask it whether it is open.
    static TDisplay& Instance();

    void Open();  // as OpenDisplay says
    bool IsOpen() const { return connection_ != nullptr; }
    // Ends the process where the connection is broken.
    xcb_connection_t* Connection();
    const xcb_screen_t& Screen() const { return *screen_; }
    xcb_atom_t Atom(TAtom atom) const { return answers_.atoms[static_cast<std::size_t>(atom)]; }
    const xcb_query_extension_reply_t* Extension(TExtension extension) const;
    int Dpi() const { return answers_.dpi; }
    const TWindowManagerInfo& WindowManager();
    bool ManagerMayAnswerFrameRequests() const { return answers_.windowManager.requestFrameExtents; }
    // RandR's monitors (Monitors.cpp): the start-up's answer until EndStartup, then asked each
    // time; nullopt where the server cannot list them.
    std::optional<std::vector<TMonitorInfo>> Monitors();
    void EndStartup() { startupEnded_ = true; }

    void Flush();
    void Sync();
    bool EventsPending();
    TEvent NextEvent();
    int FileDescriptor() const;

    // One line per kind of error, at most kMaxReportedErrors (Errors.cpp).
    void ReportError(const xcb_generic_error_t& error);
    // Ends the process with the one line that says the connection is gone, and why where xcb shut
    // it down for a reason other than a broken socket.
    [[noreturn]] void Lost();
    // Ends the process where the connection is broken.
    void Check();

private:
    TDisplay() = default;
    // An event from the connection, errors reported on the way; empty when none has arrived.
    TEvent Read(bool fromSocket);

    xcb_connection_t* connection_ = nullptr;
    const xcb_screen_t* screen_ = nullptr;  // the program's own
    // Why the display could not be opened: it is not tried again.
    std::string failure_;
    TStartupAnswers answers_;
    // Monitors that a client sets change without any event, so after the start-up the server is
    // asked at every call; during it, every placement would ask again.
    bool startupEnded_ = false;
    // Events read from the connection while looking for one, in the server's order.
    std::deque<TEvent> events_;

    // A peer that keeps failing must not flood standard error.
    static constexpr std::size_t kMaxReportedErrors = 8;
    struct TErrorKind {
        std::uint8_t code;
        std::uint8_t major;
        std::uint16_t minor;
    };
    std::array<TErrorKind, kMaxReportedErrors> reportedErrors_{};
    std::size_t reportedCount_ = 0;
    bool toldErrorSilence_ = false;
};

// ---- The connection's entry points for the rest of the library --------------------------------

xcb_connection_t* Connection();
const xcb_screen_t& Screen();  // the program's own screen
xcb_window_t Root();
xcb_visualid_t RootVisual();
xcb_atom_t AtomOf(TAtom atom);
// The extension's data where the server has it; nullptr where it does not.
const xcb_query_extension_reply_t* Extension(TExtension extension);

// Events never carry errors: those are reported (or given to a checked request's owner) on the
// way. A lost connection ends the process.
// The next event that has arrived, or an empty pointer when none has.
TEvent NextEvent();

// Reports an error that came as an event or as a reply's error: one line per kind.
void ReportError(const xcb_generic_error_t& error);
// The line that reports an error, without the program's name: "X error BadWindow (invalid
// Window parameter) in ChangeProperty on resource 0x...; going on".
std::string DescribeError(const xcb_generic_error_t& error);

// The rule for monitors alone, for tests: the primary among those that count, given the
// monitors as RandR lists them and the screen's size.
TBounds PrimaryOf(const std::vector<TMonitorInfo>& monitors, int screenWidth, int screenHeight);
// The monitors that count, the primary first; the whole screen where none does.
std::vector<TBounds> CountedMonitors(const std::vector<TMonitorInfo>& monitors, int screenWidth, int screenHeight);

}  // namespace platform::windowing
