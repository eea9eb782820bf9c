#include "x11/X11.h"

#include <FL/Fl.H>
#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <array>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/SysUtils.h"
#include "x11/Connection.h"
#include "x11/ErrorHandler.h"
#include "x11/Monitors.h"
#include "x11/PeerEvents.h"

class Fl_Widget;
extern Fl_Widget* fl_selection_requestor;  // the widget that asked for the paste, kept by FLTK

namespace platform::x11 {

namespace {
Display* display = nullptr;

// Long enough for a slow remote display, short enough that a user who started the program on a
// dead one is told so.
constexpr std::chrono::milliseconds kConnectLimit{5000};

Atom AtomOf(const char* name) { return XInternAtom(display, name, False); }

// Text pasted from another client arrives in pieces when it is large (the INCR protocol). FLTK
// deletes the announcing property a second time after it has read it, which can delete the
// first piece of a fast sender; so the platform takes such transfers itself and hands the
// whole text to the widget that asked for it. False when the answer is not such a transfer.
bool ReceiveIncrementalPaste(const XSelectionEvent& answer) {
    if (answer.property == None) return false;
    const Window window = answer.requestor;
    const Atom property = answer.property;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 0, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) != Success)
        return false;
    if (data != nullptr) XFree(data);
    if (type != AtomOf("INCR") || fl_selection_requestor == nullptr) return false;

    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    XSelectInput(display, window, attributes.your_event_mask | PropertyChangeMask);
    XDeleteProperty(display, window, property);  // asks the sender for the first piece
    XFlush(display);

    std::string text;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        XEvent next;
        if (!XCheckTypedWindowEvent(display, window, PropertyNotify, &next)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;  // the sender went silent: keep what came
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            poll(&fd, 1, static_cast<int>(left.count()));
            XEventsQueued(display, QueuedAfterReading);
            continue;
        }
        if (next.xproperty.atom != property || next.xproperty.state != PropertyNewValue) continue;
        unsigned char* piece = nullptr;
        if (XGetWindowProperty(display, window, property, 0, 0x1FFFFFFF, True, AnyPropertyType, &type, &format,
                               &count, &after, &piece) != Success)
            break;
        const std::size_t bytes = count * static_cast<std::size_t>(format / 8);
        if (piece != nullptr) {
            text.append(reinterpret_cast<const char*>(piece), bytes);
            XFree(piece);
        }
        XFlush(display);
        if (bytes == 0) break;  // an empty piece ends the transfer
        deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    }
    Fl::e_text = text.data();
    Fl::e_length = static_cast<int>(text.size());
    Fl::e_clipboard_type = Fl::clipboard_plain_text;
    fl_selection_requestor->handle(FL_PASTE);
    Fl::e_text = nullptr;
    Fl::e_length = 0;
    return true;
}

// Runs before FLTK sees an event. Drops what names other clients' things outside an exchange of
// the program's own, and ends a paste once its answer has been handed over, so that a late or
// forged answer finds nobody waiting.
int FilterEvent(void* nativeEvent, void*) {
    const XEvent& event = *static_cast<XEvent*>(nativeEvent);
    if (!AcceptPeerEvent(display, event)) return 1;
    if (event.type != SelectionNotify || !EndsPaste(display, event.xselection)) return 0;
    if (!ReceiveIncrementalPaste(event.xselection)) fl_handle(event);
    ForgetPaste();
    return 1;
}
}  // namespace

void OpenDisplay() {
    if (display != nullptr) return;
    const char* name = std::getenv("DISPLAY");
    // A server that did not answer once is not waited for a second time.
    static bool silent = false;
    if (!silent) {
        const TConnectResult connection = ConnectWithin(kConnectLimit);
        display = connection.display;
        silent = connection.timedOut;
    }
    if (display == nullptr) {
        if (name == nullptr || *name == '\0') throw EDisplayError("Cannot open display: DISPLAY is not set");
        throw EDisplayError(std::string("Cannot open display ") + name);
    }
    // FLTK asks for its atoms one round trip at a time; asked for together first, they come from
    // Xlib's cache.
    static const char* const kAtoms[] = {
        "WM_DELETE_WINDOW", "WM_PROTOCOLS", "_MOTIF_WM_HINTS", "TARGETS", "CLIPBOARD", "TIMESTAMP",
        "PRIMARY_TIMESTAMP", "CLIPBOARD_TIMESTAMP", "XdndAware", "XdndSelection", "XdndEnter", "XdndTypeList",
        "XdndPosition", "XdndLeave", "XdndDrop", "XdndStatus", "XdndActionCopy", "XdndFinished",
        "text/uri-list", "text/plain;charset=UTF-8", "text/plain;charset=utf-8", "text/plain", "TEXT",
        "COMPOUND_TEXT", "UTF8_STRING", "image/bmp", "image/png", "INCR", "_NET_WM_PID", "_NET_WM_NAME",
        "_NET_WM_ICON_NAME", "_NET_SUPPORTING_WM_CHECK", "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN",
        "_NET_WM_FULLSCREEN_MONITORS", "_NET_WORKAREA", "_NET_WM_ICON", "_NET_ACTIVE_WINDOW",
        "_NET_FRAME_EXTENTS", "_NET_REQUEST_FRAME_EXTENTS", "_NET_SUPPORTED"};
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

void Sync() {
    if (display != nullptr) XSync(display, False);
}

bool EventsPending() { return XEventsQueued(display, QueuedAfterReading) > 0; }

TBounds PrimaryMonitor() { return PrimaryMonitorOf(display); }

void PushClip(int clientWidth, int clientHeight, const std::vector<TBounds>& excluded, bool withinPaint) {
    Region region = XCreateRegion();
    XRectangle client{0, 0, static_cast<unsigned short>(clientWidth), static_cast<unsigned short>(clientHeight)};
    XUnionRectWithRegion(&client, region, region);
    if (withinPaint) {
        if (Fl_Region painted = fl_clip_region()) XIntersectRegion(region, painted, region);
    }
    for (const TBounds& b : excluded) {
        if (b.width <= 0 || b.height <= 0) continue;
        Region hole = XCreateRegion();
        XRectangle r{static_cast<short>(b.left), static_cast<short>(b.top), static_cast<unsigned short>(b.width),
                     static_cast<unsigned short>(b.height)};
        XUnionRectWithRegion(&r, hole, hole);
        XSubtractRegion(region, hole, region);
        XDestroyRegion(hole);
    }
    fl_push_no_clip();
    fl_clip_region(region);  // FLTK owns the region from here on
}

void PopClip() { fl_pop_clip(); }

void FillSpans(const std::vector<TSpan>& spans, TRgb color) {
    if (spans.empty()) return;
    std::vector<XRectangle> rectangles;
    rectangles.reserve(spans.size());
    for (const TSpan& s : spans)
        rectangles.push_back({static_cast<short>(s.x0), static_cast<short>(s.y),
                              static_cast<unsigned short>(s.x1 - s.x0 + 1), 1});
    fl_color(color.r, color.g, color.b);
    XFillRectangles(fl_display, fl_window, fl_gc, rectangles.data(), static_cast<int>(rectangles.size()));
}

}  // namespace platform::x11
