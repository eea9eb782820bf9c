#include "x11/FrameExtents.h"

#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "x11/WindowProperty.h"
#include "x11/X11.h"

namespace platform::x11 {

namespace {

Atom AtomOf(const char* name) { return XInternAtom(fl_display, name, False); }

// The values of a 32-bit property, as many as it holds up to `most`; empty when it is not set or
// is not of that type.
std::vector<long> Cardinals(Window window, Atom property, Atom type, long most) {
    return ReadLongsProperty(fl_display, window, property, type, most).value_or(std::vector<long>{});
}

std::optional<TFrameExtents> ReadExtents(Window window) {
    const std::vector<long> v = Cardinals(window, AtomOf("_NET_FRAME_EXTENTS"), XA_CARDINAL, 4);
    if (v.size() != 4) return std::nullopt;
    // The values are unsigned 32-bit numbers on the wire.
    const auto wire = [](long value) { return static_cast<long>(static_cast<unsigned long>(value) & 0xFFFFFFFFul); };
    return PlausibleFrameExtents(wire(v[0]), wire(v[1]), wire(v[2]), wire(v[3]), PrimaryMonitor());
}

// Windows of other clients (a manager's check window, its frame window) can go at any time;
// asking about one that has gone must not end the program. Answers then come back empty.
class TOtherClientsWindows {
public:
    // Every question asked in its scope waits for its answer, and an error comes in place of the
    // answer: none can arrive after the scope, so the handler goes back without a round trip.
    TOtherClientsWindows() : previous_(XSetErrorHandler([](Display*, XErrorEvent*) { return 0; })) {}
    ~TOtherClientsWindows() { XSetErrorHandler(previous_); }
    TOtherClientsWindows(const TOtherClientsWindows&) = delete;
    TOtherClientsWindows& operator=(const TOtherClientsWindows&) = delete;

private:
    XErrorHandler previous_;
};

// Whether a window manager that follows the extended hints runs and says it supports the hint:
// the root names a check window that names itself (a manager that has gone leaves a stale one).
// Whether such a manager ran when it was last asked; unknown before.
std::optional<bool>& ManagerSeen() {
    static std::optional<bool> seen;
    return seen;
}

bool ManagerSupports(const char* hint) {
    const Window root = DefaultRootWindow(fl_display);
    const Atom check = AtomOf("_NET_SUPPORTING_WM_CHECK");
    ManagerSeen() = false;
    const std::vector<long> named = Cardinals(root, check, XA_WINDOW, 1);
    if (named.size() != 1) return false;
    std::vector<long> self;
    {
        TOtherClientsWindows guard;
        self = Cardinals(static_cast<Window>(named[0]), check, XA_WINDOW, 1);
    }
    if (self.size() != 1 || self[0] != named[0]) return false;
    ManagerSeen() = true;
    const std::vector<long> supported = Cardinals(root, AtomOf("_NET_SUPPORTED"), XA_ATOM, 4096);
    const auto wanted = static_cast<long>(AtomOf(hint));
    return std::find(supported.begin(), supported.end(), wanted) != supported.end();
}

// The frame as the geometry of the window manager's frame window tells it: the ancestor of the
// window that is a child of the root. Zeros when nothing reparented the window.
std::optional<TFrameExtents> ExtentsFromFrameWindow(Window window) {
    TOtherClientsWindows guard;
    Window root = None, parent = None, current = window;
    for (;;) {
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(fl_display, current, &root, &parent, &children, &count)) return std::nullopt;
        if (children != nullptr) XFree(children);
        if (parent == root || parent == None) break;
        current = parent;
    }
    if (current == window) return TFrameExtents{};
    Window ignored = None;
    int frameX = 0, frameY = 0, clientX = 0, clientY = 0;
    unsigned frameW = 0, frameH = 0, frameBorder = 0, clientW = 0, clientH = 0, clientBorder = 0, depth = 0;
    if (!XGetGeometry(fl_display, current, &ignored, &frameX, &frameY, &frameW, &frameH, &frameBorder, &depth) ||
        !XGetGeometry(fl_display, window, &ignored, &clientX, &clientY, &clientW, &clientH, &clientBorder, &depth) ||
        !XTranslateCoordinates(fl_display, window, root, 0, 0, &clientX, &clientY, &ignored))
        return std::nullopt;
    const long outerRight = static_cast<long>(frameX) + frameW + 2L * frameBorder;
    const long outerBottom = static_cast<long>(frameY) + frameH + 2L * frameBorder;
    return PlausibleFrameExtents(static_cast<long>(clientX) - frameX, outerRight - clientX - static_cast<long>(clientW),
                                 static_cast<long>(clientY) - frameY, outerBottom - clientY - static_cast<long>(clientH),
                                 PrimaryMonitor());
}

std::vector<TFrameWatch*>& Watches() {
    static std::vector<TFrameWatch*> watches;
    return watches;
}

}  // namespace

std::optional<TFrameExtents> PlausibleFrameExtents(long left, long right, long top, long bottom, const TBounds& monitor) {
    if (left < 0 || right < 0 || top < 0 || bottom < 0) return std::nullopt;
    if (left + right >= monitor.width || top + bottom >= monitor.height) return std::nullopt;
    return TFrameExtents{static_cast<int>(left), static_cast<int>(right), static_cast<int>(top),
                         static_cast<int>(bottom)};
}

TFrameExtents RequestFrameExtents() {
    TFrameExtents extents;
    const Window root = DefaultRootWindow(fl_display);
    // The request goes out before the program asks whether a manager that answers it runs, so
    // that the answer travels while those questions do; with no such manager nobody reads it.
    // The manager answers for a window it would frame like ours: a normal, resizable top-level.
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    const Window probe = XCreateWindow(fl_display, root, 0, 0, 100, 100, 0, CopyFromParent, InputOutput,
                                       CopyFromParent, CWEventMask, &attributes);
    XSizeHints* hints = XAllocSizeHints();
    hints->flags = PMinSize;
    hints->min_width = 1;
    hints->min_height = 1;
    XSetWMNormalHints(fl_display, probe, hints);
    XFree(hints);

    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = probe;
    request.xclient.message_type = AtomOf("_NET_REQUEST_FRAME_EXTENTS");
    request.xclient.format = 32;
    XSendEvent(fl_display, root, False, SubstructureNotifyMask | SubstructureRedirectMask, &request);
    XFlush(fl_display);
    if (!ManagerSupports("_NET_REQUEST_FRAME_EXTENTS")) {
        XDestroyWindow(fl_display, probe);
        return extents;
    }

    // Some managers list the request but answer it only for mapped windows; the frame is then
    // learnt after mapping (TFrameWatch), so the wait is kept short.
    const Atom property = AtomOf("_NET_FRAME_EXTENTS");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
    bool answered = false;
    while (!answered) {
        XEvent event;
        // Other events stay queued for FLTK.
        while (XCheckTypedWindowEvent(fl_display, probe, PropertyNotify, &event))
            if (event.xproperty.atom == property) answered = true;
        if (answered) break;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd fd{ConnectionNumber(fl_display), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left.count()));
        XEventsQueued(fl_display, QueuedAfterReading);
    }
    if (answered) extents = ReadExtents(probe).value_or(TFrameExtents{});
    XDestroyWindow(fl_display, probe);
    return extents;
}

TFrameWatch::TFrameWatch(unsigned long xid, std::function<void(const TFrameExtents&)> known)
    : xid_(xid), known_(std::move(known)) {
    if (Watches().empty()) Fl::add_system_handler(Handle, nullptr);
    Watches().push_back(this);
}

TFrameWatch::~TFrameWatch() {
    std::erase(Watches(), this);
    if (Watches().empty()) Fl::remove_system_handler(Handle);
}

int TFrameWatch::Handle(void* nativeEvent, void*) {
    const auto* event = static_cast<const XEvent*>(nativeEvent);
    if (event->type != PropertyNotify && event->type != MapNotify && event->type != ReparentNotify) return 0;
    const std::vector<TFrameWatch*> watches = Watches();  // a report may end a watch
    for (TFrameWatch* watch : watches) {
        if (watch->reported_ || event->xany.window != watch->xid_) continue;
        if (event->type == ReparentNotify) {
            watch->reparented_ = event->xreparent.parent != DefaultRootWindow(fl_display);
        } else if (event->type == PropertyNotify) {
            if (event->xproperty.atom != AtomOf("_NET_FRAME_EXTENTS") || event->xproperty.state != PropertyNewValue)
                continue;
            if (const auto extents = ReadExtents(watch->xid_)) watch->Report(*extents);
        } else if (event->xmap.event == watch->xid_) {
            // The window is new, and the watch has seen every change of its properties: a frame
            // stated before the mapping has been reported, so there is nothing to read here.
            // A window that nothing reparented has no frame around it. Otherwise the manager
            // states the frame later, or states none, and then its frame window says it.
            if (!watch->reparented_)
                watch->Report(TFrameExtents{});
            else if (!ManagerSupports("_NET_FRAME_EXTENTS"))
                watch->Report(ExtentsFromFrameWindow(watch->xid_).value_or(TFrameExtents{}));
        }
    }
    return 0;
}

void TFrameWatch::Report(const TFrameExtents& extents) {
    reported_ = true;
    const auto known = known_;
    known(extents);
}

}  // namespace platform::x11

// FLTK asks whether such a manager runs (by the same check window) the first time a widget takes
// the focus, and asks once only: with no manager, where nothing has given the window the focus
// before, that is the user's first press, whose effect then waits a round trip. The start-up has
// asked the same before the window was mapped, so FLTK's question from there (Fl::focus; the
// linker's --wrap, set where the part is linked) is answered with what it learnt.
extern "C" {
int __real__ZN4Fl_X14ewmh_supportedEv();

int __wrap__ZN4Fl_X14ewmh_supportedEv() {
    if (const std::optional<bool>& seen = platform::x11::ManagerSeen()) return *seen ? 1 : 0;
    return __real__ZN4Fl_X14ewmh_supportedEv();
}
}  // extern "C"
