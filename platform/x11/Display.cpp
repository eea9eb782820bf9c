#include "x11/X11.h"

#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <array>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "base/SysUtils.h"
#include "x11/Connection.h"
#include "x11/ErrorHandler.h"
#include "x11/IncrementalPaste.h"
#include "x11/Monitors.h"
#include "x11/PeerEvents.h"
#include "x11/TopLevelEvents.h"

namespace platform::x11 {

namespace {
Display* display = nullptr;

// Long enough for a slow remote display, short enough that a user who started the program on a
// dead one is told so.
constexpr std::chrono::milliseconds kConnectLimit{5000};

// Runs before FLTK sees an event. Drops what names other clients' things outside an exchange of
// the program's own, and ends a paste once its answer has been handed over, so that a late or
// forged answer finds nobody waiting.
int FilterEvent(void* nativeEvent, void*) {
    const XEvent& event = *static_cast<XEvent*>(nativeEvent);
    if (!AcceptPeerEvent(display, event)) return 1;
    if (event.type != SelectionNotify || !EndsPaste(display, event.xselection)) return 0;
    if (!ReceiveIncrementalPaste(display, event.xselection)) fl_handle(event);
    ForgetPaste();
    return 1;
}
}  // namespace

void OpenDisplay() {
    if (display != nullptr) return;
    const char* name = std::getenv("DISPLAY");
    // A display that could not be opened is not tried again, for the box that would tell so:
    // one that did not answer is not waited for a second time, and one that refused would print
    // its refusal once more.
    static bool failed = false;
    int noDescriptor = 0;
    if (!failed) {
        const TConnectResult connection = ConnectWithin(kConnectLimit);
        display = connection.display;
        noDescriptor = connection.noDescriptor;
    }
    if (display == nullptr) {
        failed = true;
        if (name == nullptr || *name == '\0') throw EDisplayError("Cannot open display: DISPLAY is not set");
        std::string text = std::string("Cannot open display ") + name;
        if (noDescriptor != 0) text += std::string(": no file descriptor left (") + std::strerror(noDescriptor) + ")";
        throw EDisplayError(text);
    }
    // FLTK asks for its atoms one round trip at a time; asked for together first, they come from
    // Xlib's cache. WM_LOCALE_NAME is Xlib's own, for the window's locale as FLTK sets it.
    static const char* const kAtoms[] = {
        "WM_DELETE_WINDOW", "WM_PROTOCOLS", "_MOTIF_WM_HINTS", "TARGETS", "CLIPBOARD", "TIMESTAMP",
        "PRIMARY_TIMESTAMP", "CLIPBOARD_TIMESTAMP", "XdndAware", "XdndSelection", "XdndEnter", "XdndTypeList",
        "XdndPosition", "XdndLeave", "XdndDrop", "XdndStatus", "XdndActionCopy", "XdndFinished",
        "text/uri-list", "text/plain;charset=UTF-8", "text/plain;charset=utf-8", "text/plain", "TEXT",
        "COMPOUND_TEXT", "UTF8_STRING", "image/bmp", "image/png", "INCR", "_NET_WM_PID", "_NET_WM_NAME",
        "_NET_WM_ICON_NAME", "_NET_SUPPORTING_WM_CHECK", "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN",
        "_NET_WM_FULLSCREEN_MONITORS", "_NET_WORKAREA", "_NET_WM_ICON", "_NET_ACTIVE_WINDOW",
        "_NET_FRAME_EXTENTS", "_NET_REQUEST_FRAME_EXTENTS", "_NET_SUPPORTED", "WM_LOCALE_NAME"};
    std::array<Atom, std::size(kAtoms)> atoms{};
    XInternAtoms(display, const_cast<char**>(kAtoms), static_cast<int>(std::size(kAtoms)), False, atoms.data());
    // FLTK opens its input method here, and the input method composes keys (dead keys, Compose
    // sequences) by the tables of the current locale: that must be the user's, as in every other
    // desktop program, and not the C locale a process starts in. Only LC_CTYPE: the program's
    // numbers and texts keep their fixed form.
    std::setlocale(LC_CTYPE, "");
    XSetLocaleModifiers("");
    fl_open_display(display);
    // After FLTK's set-up, which may install handlers of its own.
    InstallErrorHandler();
    // The first of the system handlers, so that it sees events after all the others.
    HandleTopLevelEvents();
    Fl::add_system_handler(FilterEvent, nullptr);
    // Replaces FLTK's handler, which would print a terse warning first: a lost server is the one
    // fault the program cannot go on from, so it says so in one line and ends.
    XSetIOErrorHandler([](Display*) -> int {
        std::fprintf(stderr, "%s: lost the connection to the X server; exiting\n", ModuleFileName().c_str());
        std::_Exit(1);
    });
}

bool DisplayIsOpen() { return display != nullptr; }

int DesktopDpi() {
    const char* resources = XResourceManagerString(display);
    if (resources == nullptr) return 96;
    const std::string_view text(resources);
    constexpr std::string_view kName = "Xft.dpi:";
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        if (line.substr(0, kName.size()) == kName) {
            const double dpi = std::strtod(std::string(line.substr(kName.size())).c_str(), nullptr);
            if (dpi >= 24 && dpi <= 960) return static_cast<int>(dpi + 0.5);
        }
        pos = end + 1;
    }
    return 96;
}

void Flush() { XFlush(display); }

void MoveTopLevel(unsigned long xid, const TBounds& place) {
    XMoveResizeWindow(display, static_cast<Window>(xid), place.left, place.top,
                      static_cast<unsigned>(place.width), static_cast<unsigned>(place.height));
}

void Sync() {
    if (display != nullptr) XSync(display, False);
}

bool EventsPending() { return XEventsQueued(display, QueuedAfterReading) > 0; }

TBounds PrimaryMonitor() { return PrimaryMonitorOf(display); }

void EndStartup() {
    static bool ended = false;
    if (ended || display == nullptr) return;
    ended = true;
    StopKeepingMonitors();
}

}  // namespace platform::x11
