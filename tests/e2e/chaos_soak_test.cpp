// Ten minutes of everything hostile at once against the program on a private Xvfb: random events
// of every type sent to its window, an XTest flood of clicks, keys, minimising, moves and
// resizes, window managers replaced, killed and swapped for fakes and others, RandR monitors and
// screen sizes changing, and selection owners and requestors that race, stall and send megabytes
// and binary junk. Afterwards the program must paint, edit and close as on the first day, and be
// idle soon after the floods stop. SIMPLEDEMO_SOAK_SECONDS shortens the run for a trial.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Clipboard.h"
#include "base/Utf8.h"
#include "DemoSession.h"
#include "Recorder.h"
#include "TempDir.h"

// Raw Xlib last: its macros (None, Bool, Status, ...) would clash with the headers above.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "SelectionReply.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// SIMPLEDEMO_SOAK_FLOODS, a comma-separated list of flood names, runs only those (to narrow down
// a fault); all of them by default.
bool floodWanted(const std::string& name) {
    const char* list = std::getenv("SIMPLEDEMO_SOAK_FLOODS");
    return list == nullptr || ("," + std::string(list) + ",").find("," + name + ",") != std::string::npos;
}

int soakSeconds() {
    const char* value = std::getenv("SIMPLEDEMO_SOAK_SECONDS");
    const int seconds = value ? std::atoi(value) : 0;
    return seconds > 0 ? seconds : 600;
}

// The chaos's own X errors (its windows and the program's come and go) are part of the game.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

// What the floods share: the stop flag, their counts and their notes.
class Chaos {
public:
    std::atomic<bool> stop{false};

    void count(const std::string& what, long n = 1) {
        std::lock_guard lock(mutex_);
        counts_[what] += n;
    }
    // A line for the report, with the second of the run it came in.
    void note(const std::string& line) {
        const std::string when = now(1);
        std::lock_guard lock(mutex_);
        if (notes_.size() < 200) notes_.push_back(when + line);
    }
    // The floods' last few actions, kept to tell what came just before the program ended.
    void did(const std::string& line) {
        const std::string when = now(3);
        std::lock_guard lock(mutex_);
        recent_.push_back(when + line);
        if (recent_.size() > 40) recent_.pop_front();
    }
    std::string report() {
        std::lock_guard lock(mutex_);
        std::string text;
        for (const auto& [what, n] : counts_) text += "  " + what + ": " + std::to_string(n) + "\n";
        for (const std::string& line : notes_) text += "  note: " + line + "\n";
        return text;
    }
    std::string lastActions() {
        std::lock_guard lock(mutex_);
        std::string text;
        for (const std::string& line : recent_) text += "  " + line + "\n";
        return text;
    }
    // Sleeps, waking early when the floods stop.
    void pause(std::chrono::milliseconds duration) {
        const auto end = Clock::now() + duration;
        while (!stop && Clock::now() < end) std::this_thread::sleep_for(std::min<Clock::duration>(20ms, end - Clock::now()));
    }

private:
    // The second of the run, with `decimals` places, as a line's prefix.
    std::string now(int decimals) const {
        char when[32];
        std::snprintf(when, sizeof when, "%.*f s: ", decimals, msBetween(begun_, Clock::now()) / 1000);
        return when;
    }

    const Clock::time_point begun_ = Clock::now();
    std::mutex mutex_;
    std::map<std::string, long> counts_;
    std::vector<std::string> notes_;
    std::deque<std::string> recent_;
};

// One flood: a thread of its own with a connection of its own. A flood that fails stops with a
// note; it is the program's survival that the test judges.
class Flood {
public:
    Flood(Chaos& chaos, std::string name, std::function<void()> body)
        : thread_([&chaos, name = std::move(name), body = std::move(body)] {
              try {
                  body();
              } catch (const std::exception& error) {
                  chaos.note(name + " stopped: " + error.what());
              }
          }) {}
    ~Flood() {
        if (thread_.joinable()) thread_.join();
    }
    Flood(const Flood&) = delete;
    Flood& operator=(const Flood&) = delete;

private:
    std::thread thread_;
};

class Connection {
public:
    explicit Connection(const XServer& server) : display_(XOpenDisplay(server.display().c_str())) {
        if (!display_) throw std::runtime_error("cannot open " + server.display());
    }
    ~Connection() { XCloseDisplay(display_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    Display* get() const { return display_; }
    ::Window root() const { return DefaultRootWindow(display_); }
    Atom atom(const char* name) const { return XInternAtom(display_, name, False); }

private:
    Display* display_;
};

// Runs a command on the server, waiting for it a few seconds; its exit code, or nullopt.
std::optional<int> runOn(const XServer& server, std::vector<std::string> argv) {
    Process::Options options;
    options.argv = std::move(argv);
    options.setEnvironment = {{"DISPLAY", server.display()}};
    Process process(std::move(options));
    return process.waitExit(10s);
}

// Random numbers below 2^31, as unsigned.
class Dice {
public:
    explicit Dice(unsigned seed) : engine_(seed) {}
    unsigned operator()() { return static_cast<unsigned>(engine_()); }

private:
    std::minstd_rand engine_;
};

// Letters, digits, punctuation and line breaks; and bytes of every value.
std::string randomText(Dice& random, std::size_t length) {
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123456789 .,;-\n";
    std::string text(length, ' ');
    for (char& c : text) c = kChars[random() % (sizeof kChars - 1)];
    return text;
}
std::string randomBytes(Dice& random, std::size_t length) {
    std::string bytes(length, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    return bytes;
}

// The deepest window at a root position.
::Window windowAt(Display* display, int x, int y) {
    const ::Window root = DefaultRootWindow(display);
    ::Window from = root;
    for (int i = 0; i < 16; ++i) {
        int localX = 0, localY = 0;
        ::Window child = 0;
        if (!XTranslateCoordinates(display, root, from, x, y, &localX, &localY, &child) || child == 0) return from;
        from = child;
    }
    return from;
}

// ---------------------------------------------------------------------------------------------
// Random events of every core type, and the keyboard extension's, sent to the window.

void eventFlood(Chaos& chaos, const XServer& server, ::Window window, unsigned seed) {
    Connection connection(server);
    Display* display = connection.get();
    Dice random(seed);
    int xkbEvent = 0, xkbError = 0, major = XkbMajorVersion, minor = XkbMinorVersion, opcode = 0;
    XkbQueryExtension(display, &opcode, &xkbEvent, &xkbError, &major, &minor);
    const Atom protocols = connection.atom("WM_PROTOCOLS");
    const Atom deleteWindow = connection.atom("WM_DELETE_WINDOW");
    const std::vector<Atom> atoms = {
        protocols,
        connection.atom("WM_TAKE_FOCUS"),
        connection.atom("_NET_WM_PING"),
        connection.atom("_NET_WM_SYNC_REQUEST"),
        connection.atom("_NET_WM_STATE"),
        connection.atom("_NET_FRAME_EXTENTS"),
        connection.atom("_NET_ACTIVE_WINDOW"),
        connection.atom("_NET_WM_MOVERESIZE"),
        connection.atom("XdndEnter"),
        connection.atom("XdndPosition"),
        connection.atom("XdndDrop"),
        connection.atom("XdndLeave"),
        connection.atom("XdndStatus"),
        connection.atom("XdndFinished"),
        connection.atom("text/uri-list"),
        connection.atom("CLIPBOARD"),
        XA_PRIMARY,
        connection.atom("TARGETS"),
        connection.atom("MULTIPLE"),
        connection.atom("INCR"),
        connection.atom("UTF8_STRING"),
        XA_STRING,
        connection.atom("WM_STATE"),
        connection.atom("_XIM_XCONNECT"),
        connection.atom("_XIM_PROTOCOL"),
        connection.atom("_XIM_MOREDATA"),
        connection.atom("_XEMBED"),
        connection.atom("MANAGER"),
        connection.atom("WM_CHANGE_STATE"),
        None,
    };
    const auto someAtom = [&]() -> Atom {
        if (random() % 4 == 0) return random() % 2 ? random() % 600 : random();
        return atoms[random() % atoms.size()];
    };
    // The program's own windows: the main one and any below it.
    std::vector<::Window> targets{window};
    {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, window, &root, &parent, &children, &count)) {
            for (unsigned i = 0; i < count; ++i) targets.push_back(children[i]);
            if (children) XFree(children);
        }
    }
    while (!chaos.stop) {
        for (int i = 0; i < 40; ++i) {
            XEvent event;
            const std::string bytes = randomBytes(random, sizeof event);
            std::memcpy(&event, bytes.data(), sizeof event);
            const ::Window target = targets[random() % targets.size()];
            int type = 2 + static_cast<int>(random() % (LASTEvent - 2));
            if (random() % 5 == 0) type = xkbEvent;  // the keyboard extension's, of every kind
            event.xany.type = type;
            event.xany.window = target;
            switch (type) {
                case KeyPress:
                case KeyRelease:
                    if (random() % 2) event.xkey.keycode = 8 + random() % 248;
                    if (random() % 2) event.xkey.state &= 0xFF;
                    if (random() % 2) event.xkey.root = connection.root();
                    if (random() % 2) event.xkey.subwindow = None;
                    break;
                case ClientMessage:
                    event.xclient.message_type = someAtom();
                    event.xclient.format = (random() % 4 == 0) ? static_cast<int>(random() % 40) : 32;
                    if (random() % 2) event.xclient.data.l[0] = static_cast<long>(someAtom());
                    // Not the close request: that would end the run by the rules.
                    if (event.xclient.message_type == protocols && static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow)
                        event.xclient.data.l[0] = static_cast<long>(connection.atom("_NET_WM_PING"));
                    break;
                case SelectionRequest:
                    event.xselectionrequest.owner = target;
                    event.xselectionrequest.selection = random() % 2 ? connection.atom("CLIPBOARD") : XA_PRIMARY;
                    event.xselectionrequest.target = someAtom();
                    event.xselectionrequest.property = someAtom();
                    if (random() % 2) event.xselectionrequest.requestor = random() % 2 ? connection.root() : target;
                    break;
                case SelectionNotify:
                    event.xselection.requestor = target;
                    event.xselection.selection = someAtom();
                    event.xselection.target = someAtom();
                    event.xselection.property = someAtom();
                    break;
                case SelectionClear:
                    event.xselectionclear.selection = someAtom();
                    break;
                case PropertyNotify:
                    event.xproperty.atom = someAtom();
                    event.xproperty.state = static_cast<int>(random() % 3);
                    break;
                case ConfigureNotify:
                    if (random() % 2) {
                        event.xconfigure.width = static_cast<int>(random() % 3000) - 100;
                        event.xconfigure.height = static_cast<int>(random() % 3000) - 100;
                    }
                    break;
                case Expose:
                    if (random() % 2) {
                        event.xexpose.x = static_cast<int>(random() % 700) - 50;
                        event.xexpose.y = static_cast<int>(random() % 500) - 50;
                        event.xexpose.width = static_cast<int>(random() % 700);
                        event.xexpose.height = static_cast<int>(random() % 500);
                    }
                    break;
                default:
                    break;
            }
            // With no mask the event goes to the window's creator alone. A manager that selects
            // on the window would believe a fake DestroyNotify and destroy its frame, and the
            // window in it, which is the manager's doing, not the program's.
            XSendEvent(display, target, False, NoEventMask, &event);
        }
        XSync(display, False);
        chaos.count("random events", 40);
        chaos.pause(8ms);
    }
}

// ---------------------------------------------------------------------------------------------
// The XTest flood: clicks (the middle button pastes), drags, keys, minimising and activating,
// moves and resizes. A press lands only where the program's window is the one under the
// pointer, so that no manager's menu or close button takes it: the pointer must be where it was
// sent, and the server is grabbed from that check to the release, so that no manager moves its
// frame in between. Otherwise a click meant for the client area could close the window through
// the frame's button. Keys, likewise, go only where they reach the program: see
// keysReachTheProgram.

void inputFlood(Chaos& chaos, const XServer& server, ::Window window, unsigned seed) {
    Connection connection(server);
    Display* display = connection.get();
    Dice random(seed);
    const Atom activeWindow = connection.atom("_NET_ACTIVE_WINDOW");
    const KeySym keys[] = {XK_a, XK_b, XK_z, XK_1, XK_space, XK_period, XK_Escape, XK_Tab, XK_Return,
                           XK_BackSpace, XK_Delete, XK_Left, XK_Right, XK_Up, XK_Down, XK_Home, XK_End};
    const KeySym controlKeys[] = {XK_a, XK_c, XK_v, XK_x, XK_z, XK_y, XK_Left, XK_Right, XK_Home, XK_End};
    // With the server grabbed, nothing may wait for Xlib's global lock: a thread opening a
    // connection holds it until the server answers, which a grabbed server does not (the floods
    // stalled for 62 s so, until the server dropped the waiting connection). XTest's functions take
    // it to find their connection, unless it is the one they served last: served once here, with
    // no grab, they find it without. Key codes are looked up here too, not in a grab.
    {
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(display, &event, &error, &major, &minor)) throw std::runtime_error("no XTest");
    }
    std::map<KeySym, KeyCode> codes;
    for (const KeySym key : keys) codes[key] = XKeysymToKeycode(display, key);
    for (const KeySym key : controlKeys) codes[key] = XKeysymToKeycode(display, key);
    codes[XK_Delete] = XKeysymToKeycode(display, XK_Delete);
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    const auto tap = [&](KeySym key, bool withShift, bool withControl) {
        const KeyCode code = codes.at(key);
        if (code == 0) return;
        if (withControl) XTestFakeKeyEvent(display, control, True, CurrentTime);
        if (withShift) XTestFakeKeyEvent(display, shift, True, CurrentTime);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        if (withShift) XTestFakeKeyEvent(display, shift, False, CurrentTime);
        if (withControl) XTestFakeKeyEvent(display, control, False, CurrentTime);
    };
    // The program's window or one of its children.
    const auto ofTheProgram = [&](::Window w) -> bool {
        for (int i = 0; w != 0 && w != PointerRoot && i < 16; ++i) {
            if (w == window) return true;
            ::Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(display, w, &root, &parent, &children, &count)) return false;
            if (children) XFree(children);
            w = parent == root ? 0 : parent;
        }
        return false;
    };
    // A point of the client area under the pointer, if the window shows there.
    const auto pointAt = [&](int x, int y) -> bool {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return false;
        int rootX = 0, rootY = 0;
        ::Window child = 0;
        if (!XTranslateCoordinates(display, window, connection.root(), x, y, &rootX, &rootY, &child)) return false;
        XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, CurrentTime);
        XSync(display, False);
        // The pointer is where it was sent: off the screen (which the RandR churn shrinks) the
        // server keeps it at the edge, and a press there could land on a frame's close button.
        {
            ::Window rootReturn = 0, childReturn = 0;
            int pointerX = 0, pointerY = 0, winX = 0, winY = 0;
            unsigned mask = 0;
            if (!XQueryPointer(display, connection.root(), &rootReturn, &childReturn, &pointerX, &pointerY, &winX, &winY, &mask) ||
                pointerX != rootX || pointerY != rootY)
                return false;
        }
        return ofTheProgram(windowAt(display, rootX, rootY));
    };
    // A press that a manager took may have opened its menu, which then holds the keyboard (or has
    // the focus): keys typed into it choose its entries, and Up then Return picks the window
    // menu's last, Close. Called with the server grabbed, and the keys typed in the same grab, so
    // that no menu opens in between; where the keys would not reach the program, an Escape
    // closes what has them.
    const auto keysReachTheProgram = [&]() -> bool {
        if (XGrabKeyboard(display, connection.root(), False, GrabModeAsync, GrabModeAsync, CurrentTime) != GrabSuccess) {
            tap(XK_Escape, false, false);
            return false;
        }
        XUngrabKeyboard(display, CurrentTime);
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        if (focus == PointerRoot || ofTheProgram(focus)) return true;
        tap(XK_Escape, false, false);
        return false;
    };
    while (!chaos.stop) {
        const unsigned action = random() % 100;
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, window, &attributes);
        const int width = std::max(1, attributes.width), height = std::max(1, attributes.height);
        if (action < 40) {
            const int x = static_cast<int>(random() % static_cast<unsigned>(width));
            const int y = static_cast<int>(random() % static_cast<unsigned>(height));
            const unsigned button = random() % 6 == 0 ? 2 : random() % 10 == 0 ? 3 : random() % 12 == 0 ? 4 : 1;
            XGrabServer(display);
            if (pointAt(x, y)) {
                XTestFakeButtonEvent(display, button, True, CurrentTime);
                if (random() % 3 == 0) {  // a drag, which selects in the memo
                    XSync(display, False);
                    const int dx = static_cast<int>(random() % 200) - 100;
                    // The release comes where the drag ended, on the window or off it.
                    pointAt(std::clamp(x + dx, 0, width - 1), y);
                    XTestFakeButtonEvent(display, button, False, CurrentTime);
                } else {
                    XTestFakeButtonEvent(display, button, False, CurrentTime);
                }
                chaos.count("clicks");
                chaos.did("click " + std::to_string(button) + " at " + std::to_string(x) + "," + std::to_string(y));
            }
            XUngrabServer(display);
        } else if (action < 80) {
            struct Tap {
                KeySym key;
                bool withShift, withControl;
            };
            std::vector<Tap> burst(1 + random() % 20);
            for (Tap& t : burst) {
                t.withControl = random() % 5 == 0;
                t.key = t.withControl ? controlKeys[random() % std::size(controlKeys)] : keys[random() % std::size(keys)];
                t.withShift = random() % (t.withControl ? 4 : 3) == 0;
            }
            XGrabServer(display);
            const bool reach = keysReachTheProgram();
            if (reach)
                for (const Tap& t : burst) tap(t.key, t.withShift, t.withControl);
            XUngrabServer(display);
            if (reach) {
                std::string tapped = "keys";
                for (const Tap& t : burst)
                    tapped += std::string(" ") + (t.withControl ? "C-" : "") + (t.withShift ? "S-" : "") + XKeysymToString(t.key);
                chaos.count("keys", static_cast<long>(burst.size()));
                chaos.did(tapped);
            } else {
                chaos.count("key bursts held back");
                chaos.did("keys held back: Escape to what had them");
            }
        } else if (action < 83) {
            XIconifyWindow(display, window, DefaultScreen(display));
            XSync(display, False);
            chaos.pause(std::chrono::milliseconds(random() % 100));
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = window;
            event.xclient.message_type = activeWindow;
            event.xclient.format = 32;
            event.xclient.data.l[0] = 2;  // as a pager asks
            XSendEvent(display, connection.root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
            XMapRaised(display, window);
            chaos.count("minimised and activated");
            chaos.did("minimised and activated");
        } else if (action < 92) {
            // Mostly on the screen and big enough to show the controls; now and then anything.
            const bool wild = random() % 8 == 0;
            const int x = wild ? static_cast<int>(random() % 1200) - 300 : static_cast<int>(random() % 400);
            const int y = wild ? static_cast<int>(random() % 900) - 300 : static_cast<int>(random() % 300);
            const unsigned w = wild ? 1 + random() % 3000 : 300 + random() % 400;
            const unsigned h = wild ? 1 + random() % 3000 : 280 + random() % 200;
            XMoveResizeWindow(display, window, x, y, w, h);
            chaos.count("moves and resizes");
            chaos.did("moved to " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "x" + std::to_string(h));
        } else if (action < 97) {
            XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
            chaos.count("focus");
            chaos.did("focus");
        } else {
            // The memo emptied now and then, as a user would: what it holds is text it was given,
            // not memory lost, and without this the pastes would grow it for as long as the run.
            XGrabServer(display);
            const bool onMemo = pointAt(kMemo.x + kMemo.width / 2, kMemo.y + kMemo.height / 2);
            if (onMemo) {
                XTestFakeButtonEvent(display, 1, True, CurrentTime);
                XTestFakeButtonEvent(display, 1, False, CurrentTime);
            }
            const bool emptied = onMemo && keysReachTheProgram();
            if (emptied) {
                tap(XK_a, false, true);
                tap(XK_Delete, false, false);
            }
            XUngrabServer(display);
            if (emptied) {
                chaos.count("memo emptied");
                chaos.did("memo emptied");
            }
        }
        XSync(display, False);
        chaos.pause(std::chrono::milliseconds(2 + random() % 15));
    }
}

// ---------------------------------------------------------------------------------------------
// Window managers: openbox, replaced by another openbox, killed; a fake manager of our own that
// frames with nonsense extents and goes without a word; twm and fluxbox; and no manager at all.

// A manager of the test's own: takes the root's redirection and the manager selection, frames the
// window with random extents, answers configure requests at random or not at all, leaves a
// check window behind that it destroys, and ends by closing its connection.
void fakeManager(Chaos& chaos, const XServer& server, ::Window window, Dice& random,
                 std::chrono::milliseconds duration) {
    Connection connection(server);
    Display* display = connection.get();
    const ::Window root = connection.root();
    XSelectInput(display, root, SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(display, False);
    XWindowAttributes rootAttributes{};
    XGetWindowAttributes(display, root, &rootAttributes);
    const ::Window check = XCreateSimpleWindow(display, root, -10, -10, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display, connection.atom("WM_S0"), check, CurrentTime);
    XChangeProperty(display, root, connection.atom("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&check), 1);
    const Atom supported[] = {connection.atom("_NET_REQUEST_FRAME_EXTENTS"), connection.atom("_NET_FRAME_EXTENTS"),
                              connection.atom("_NET_WM_STATE"), connection.atom("_NET_ACTIVE_WINDOW")};
    XChangeProperty(display, root, connection.atom("_NET_SUPPORTED"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(supported), static_cast<int>(random() % 5));
    const auto extents = [&] {
        long values[4];
        for (long& v : values) v = random() % 5 == 0 ? static_cast<long>(random()) - (1L << 31) : static_cast<long>(random() % 40);
        XChangeProperty(display, window, connection.atom("_NET_FRAME_EXTENTS"), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(values), static_cast<int>(random() % 5));
    };
    ::Window frame = 0;
    const auto adopt = [&] {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, window, &attributes)) return;
        frame = XCreateSimpleWindow(display, root, attributes.x, attributes.y,
                                    static_cast<unsigned>(attributes.width + 10), static_cast<unsigned>(attributes.height + 30),
                                    0, 0, 0x336699);
        XAddToSaveSet(display, window);
        XReparentWindow(display, window, frame, 5, 25);
        XMapWindow(display, frame);
        XMapWindow(display, window);
        const long state[] = {NormalState, None};
        XChangeProperty(display, window, connection.atom("WM_STATE"), connection.atom("WM_STATE"), 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(state), 2);
        extents();
    };
    XSync(display, False);
    if (random() % 2) adopt();
    const auto end = Clock::now() + duration;
    while (!chaos.stop && Clock::now() < end) {
        XEvent event;
        if (!nextEvent(display, event, Clock::now() + 20ms)) {
            if (random() % 20 == 0) extents();
            if (random() % 50 == 0) XDestroyWindow(display, check);  // a stale check window
            XFlush(display);
            continue;
        }
        if (event.type == MapRequest) {
            if (frame == 0 && event.xmaprequest.window == window && random() % 4 != 0)
                adopt();
            else
                XMapWindow(display, event.xmaprequest.window);
        } else if (event.type == ConfigureRequest) {
            const XConfigureRequestEvent& request = event.xconfigurerequest;
            if (random() % 3 != 0) {
                XWindowChanges changes{};
                changes.x = request.x;
                changes.y = request.y;
                changes.width = random() % 4 == 0 ? static_cast<int>(1 + random() % 900) : std::max(1, request.width);
                changes.height = random() % 4 == 0 ? static_cast<int>(1 + random() % 700) : std::max(1, request.height);
                XConfigureWindow(display, request.window, static_cast<unsigned>(request.value_mask) & (CWX | CWY | CWWidth | CWHeight),
                                 &changes);
            }
            if (random() % 2) {  // a synthetic notice, as managers send after moving a frame
                XEvent notice{};
                notice.xconfigure.type = ConfigureNotify;
                notice.xconfigure.event = request.window;
                notice.xconfigure.window = request.window;
                notice.xconfigure.x = static_cast<int>(random() % 800);
                notice.xconfigure.y = static_cast<int>(random() % 600);
                notice.xconfigure.width = std::max(1, request.width);
                notice.xconfigure.height = std::max(1, request.height);
                XSendEvent(display, request.window, False, StructureNotifyMask, &notice);
            }
            if (random() % 4 == 0) extents();
        } else if (event.type == ClientMessage) {
            if (random() % 2) extents();
        }
        XFlush(display);
    }
    chaos.count("fake managers");
}

// openbox --replace, on a home of its own: the running openbox hands over and exits.
std::unique_ptr<Process> replacingOpenbox(const XServer& server, const std::string& home) {
    Process::Options options;
    options.argv = {"openbox", "--replace", "--sm-disable"};
    options.setEnvironment = {{"DISPLAY", server.display()}, {"HOME", home}, {"XDG_CONFIG_HOME", home + "/.config"},
                              {"XDG_CACHE_HOME", home + "/.cache"}};
    options.stopGrace = 2s;
    return std::make_unique<Process>(std::move(options));
}

void managerChurn(Chaos& chaos, const XServer& server, ::Window window, unsigned seed) {
    Dice random(seed);
    const std::string home = makeTempDir("e2e-chaos-openbox-");
    const auto phase = [&] { return std::chrono::milliseconds(2000 + random() % 6000); };
    static const char* const kPhases[] = {"openbox, replaced", "openbox, killed", "twm", "fluxbox", "a fake manager",
                                          "no manager"};
    while (!chaos.stop) {
        try {
            const unsigned pick = random() % 6;
            chaos.note(std::string("manager: ") + kPhases[pick]);
            chaos.did(std::string("manager: ") + kPhases[pick]);
            switch (pick) {
                case 0: {  // openbox, then replaced by another openbox, which is killed
                    WindowManager openbox(server, WindowManager::Kind::Openbox);
                    chaos.pause(phase());
                    auto replacement = replacingOpenbox(server, home);
                    chaos.pause(phase());
                    replacement->sendSignal(SIGKILL);
                    chaos.count("managers replaced");
                    break;
                }
                case 1: {  // openbox killed without a word
                    WindowManager openbox(server, WindowManager::Kind::Openbox);
                    chaos.pause(phase());
                    ::kill(openbox.pid(), SIGKILL);
                    chaos.count("managers killed");
                    break;
                }
                case 2: {
                    WindowManager twm(server, WindowManager::Kind::Twm);
                    chaos.pause(phase());
                    chaos.count("twm");
                    break;
                }
                case 3: {
                    WindowManager fluxbox(server, WindowManager::Kind::Fluxbox);
                    chaos.pause(phase());
                    chaos.count("fluxbox");
                    break;
                }
                case 4:
                    fakeManager(chaos, server, window, random, phase());
                    break;
                default:
                    chaos.pause(phase() / 2);
                    chaos.count("no manager");
                    break;
            }
        } catch (const std::exception& error) {
            chaos.note(std::string("manager churn: ") + error.what());
            chaos.pause(500ms);
        }
    }
    std::filesystem::remove_all(home);
}

// ---------------------------------------------------------------------------------------------
// RandR: monitors set and deleted, the screen shrunk, grown and left without its output.

void randrChurn(Chaos& chaos, const XServer& server, unsigned seed) {
    Dice random(seed);
    std::vector<std::string> monitors;
    while (!chaos.stop) {
        const unsigned action = random() % 10;
        std::optional<int> code;
        if (action < 4) {
            const std::string name = "CHAOS" + std::to_string(random() % 6);
            const int w = 1 + static_cast<int>(random() % 1024), h = 1 + static_cast<int>(random() % 768);
            const int x = static_cast<int>(random() % 1024), y = static_cast<int>(random() % 768);
            const std::string geometry = std::to_string(w) + "/" + std::to_string(w / 4 + 1) + "x" + std::to_string(h) +
                                         "/" + std::to_string(h / 4 + 1) + "+" + std::to_string(x) + "+" + std::to_string(y);
            code = runOn(server, {"xrandr", "--setmonitor", (random() % 3 == 0 ? "*" : "") + name, geometry, "none"});
            monitors.push_back(name);
            chaos.count("monitors set");
        } else if (action < 7 && !monitors.empty()) {
            const std::string name = monitors[random() % monitors.size()];
            code = runOn(server, {"xrandr", "--delmonitor", name});
            std::erase(monitors, name);
            chaos.count("monitors deleted");
        } else if (action < 8) {
            const std::string size = std::to_string(200 + random() % 825) + "x" + std::to_string(200 + random() % 569);
            code = runOn(server, {"xrandr", "--fb", size, "--output", "screen", "--off"});
            chaos.count("screen sizes");
        } else {
            code = runOn(server, {"xrandr", "--fb", "1024x768", "--output", "screen", "--mode", "1024x768", "--pos", "0x0"});
            chaos.count("screen restored");
        }
        if (!code) chaos.note("xrandr did not end within 10 s");
        chaos.pause(std::chrono::milliseconds(100 + random() % 900));
    }
    for (const std::string& name : monitors) runOn(server, {"xrandr", "--delmonitor", name});
    runOn(server, {"xrandr", "--fb", "1024x768", "--output", "screen", "--mode", "1024x768", "--pos", "0x0"});
}

// ---------------------------------------------------------------------------------------------
// Selections: owners of CLIPBOARD and PRIMARY with megabytes of text, binary junk, increments
// that stall, answers of the wrong type or none; requestors of the program's own selections that
// ask for every target, abandon increments half-way and vanish; and thefts of the selection the
// moment the program takes it.

class SelectionChaos {
public:
    SelectionChaos(Chaos& chaos, const XServer& server, unsigned seed)
        : chaos_(chaos), connection_(server), random_(seed) {
        Display* display = connection_.get();
        window_ = XCreateSimpleWindow(display, connection_.root(), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(display, window_, PropertyChangeMask);
        clipboard_ = connection_.atom("CLIPBOARD");
        targets_ = connection_.atom("TARGETS");
        utf8_ = connection_.atom("UTF8_STRING");
        incr_ = connection_.atom("INCR");
        multiple_ = connection_.atom("MULTIPLE");
        const long words = XExtendedMaxRequestSize(display) > 0 ? XExtendedMaxRequestSize(display) : XMaxRequestSize(display);
        maxAtOnce_ = static_cast<std::size_t>(words) * 4 - 64;
    }

    void run() {
        Display* display = connection_.get();
        auto nextMove = Clock::now();
        while (!chaos_.stop) {
            if (Clock::now() >= nextMove) {
                move();
                nextMove = Clock::now() + std::chrono::milliseconds(50 + random_() % 700);
            }
            XEvent event;
            if (!nextEvent(display, event, std::min(nextMove, Clock::now() + 20ms))) continue;
            switch (event.type) {
                case SelectionRequest: answer(event.xselectionrequest); break;
                case SelectionNotify: received(event.xselection); break;
                case PropertyNotify: property(event.xproperty); break;
                case SelectionClear: chaos_.count("selections lost"); break;
                default: break;
            }
        }
    }

private:
    // Something new: own a selection with new contents, ask the program for its own, or steal.
    void move() {
        Display* display = connection_.get();
        const Atom selection = random_() % 2 ? clipboard_ : XA_PRIMARY;
        const unsigned action = random_() % 10;
        if (action < 5) {
            const unsigned kind = random_() % 4;
            contents_ = kind == 0   ? randomText(random_, 1 << 20)
                        : kind == 1 ? randomBytes(random_, random_() % (1 << 18))
                        : kind == 2 ? randomText(random_, random_() % 200)
                                    : std::string();
            behaviour_ = random_() % 7;
            outgoing_.reset();
            XSetSelectionOwner(display, selection, window_, CurrentTime);
            chaos_.count("selections owned");
        } else if (action < 9) {
            const Atom targets[] = {targets_, utf8_, XA_STRING, connection_.atom("TEXT"), multiple_,
                                    connection_.atom("TIMESTAMP"), connection_.atom("text/plain"),
                                    connection_.atom("SAVE_TARGETS"), static_cast<Atom>(random_() % 800)};
            const Atom target = targets[random_() % std::size(targets)];
            if (target == multiple_) {
                // Pairs of target and property, some of them nonsense.
                const Atom pairs[] = {utf8_, connection_.atom("CHAOS_A"), static_cast<Atom>(random_()), None,
                                      targets_, connection_.atom("CHAOS_B")};
                XChangeProperty(display, window_, connection_.atom("CHAOS_PAIRS"), connection_.atom("ATOM_PAIR"),
                                32, PropModeReplace, reinterpret_cast<const unsigned char*>(pairs),
                                static_cast<int>(random_() % 7));
                XConvertSelection(display, selection, target, connection_.atom("CHAOS_PAIRS"), window_, CurrentTime);
            } else {
                XConvertSelection(display, selection, target, random_() % 8 ? connection_.atom("CHAOS_IN") : None,
                                  window_, CurrentTime);
            }
            abandon_ = random_() % 3 == 0;
            chaos_.count("conversions asked");
        } else {
            // Thefts in a row, so that some land just after the program took the selection.
            for (int i = 0; i < 20; ++i) {
                XSetSelectionOwner(display, selection, window_, CurrentTime);
                XSetSelectionOwner(display, selection, None, CurrentTime);
            }
            chaos_.count("thefts");
        }
        XFlush(display);
    }

    void answer(const XSelectionRequestEvent& request) {
        Display* display = connection_.get();
        XSelectionEvent reply = replyTo(request);
        chaos_.count("requests answered");
        switch (behaviour_) {
            case 0:  // never answers
                return;
            case 1:  // refuses
                reply.property = None;
                break;
            case 2: {  // the wrong type and format
                const std::string junk = randomBytes(random_, 64 + random_() % 4000);
                // Xlib takes format 16 as shorts and format 32 as longs.
                const int format = random_() % 2 ? 16 : 32;
                const auto items = static_cast<int>(junk.size() / (format == 16 ? sizeof(short) : sizeof(long)));
                XChangeProperty(display, request.requestor, reply.property, random_() % 2 ? XA_ATOM : XA_INTEGER,
                                format, PropModeReplace, reinterpret_cast<const unsigned char*>(junk.data()), items);
                break;
            }
            case 3:  // increments that stall after the first piece
            case 4: {  // increments to the end
                XSelectInput(display, request.requestor, PropertyChangeMask);
                const long size = static_cast<long>(contents_.size());
                XChangeProperty(display, request.requestor, reply.property, incr_, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(&size), 1);
                outgoing_ = Outgoing{request.requestor, reply.property, utf8_, 0, behaviour_ == 3};
                break;
            }
            default:
                if (request.target == targets_) {
                    const Atom offered[] = {targets_, utf8_, XA_STRING, incr_};
                    XChangeProperty(display, request.requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(offered), static_cast<int>(random_() % 5));
                } else {
                    const std::size_t size = std::min(contents_.size(), maxAtOnce_);
                    XChangeProperty(display, request.requestor, reply.property, request.target, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(contents_.data()), static_cast<int>(size));
                }
                break;
        }
        XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
        XFlush(display);
    }

    void received(const XSelectionEvent& notice) {
        Display* display = connection_.get();
        if (notice.property == None) return;
        chaos_.count("conversions answered");
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        // Reading deletes the property, which asks an owner in increments for the next piece;
        // an abandoned transfer never reads again.
        if (XGetWindowProperty(display, window_, notice.property, 0, 1 << 20, !abandon_, AnyPropertyType, &type, &format,
                               &items, &after, &data) == Success && data)
            XFree(data);
        if (type == incr_ && !abandon_) incoming_ = notice.property;
    }

    void property(const XPropertyEvent& event) {
        Display* display = connection_.get();
        if (event.window == window_ && incoming_ && event.atom == *incoming_ && event.state == PropertyNewValue) {
            Atom type = None;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            const Bool remove = random_() % 30 != 0;  // now and then a piece left unread
            if (XGetWindowProperty(display, window_, event.atom, 0, 1 << 20, remove, AnyPropertyType, &type, &format, &items,
                                   &after, &data) == Success) {
                if (data) XFree(data);
                if (items == 0) {
                    incoming_.reset();
                    chaos_.count("increments received");
                }
            }
        } else if (outgoing_ && event.window == outgoing_->requestor && event.atom == outgoing_->property &&
                   event.state == PropertyDelete) {
            if (outgoing_->stall && outgoing_->sent > 0) return;
            const std::size_t size = std::min<std::size_t>(64 * 1024, contents_.size() - outgoing_->sent);
            XChangeProperty(display, outgoing_->requestor, outgoing_->property, outgoing_->type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(contents_.data() + outgoing_->sent), static_cast<int>(size));
            outgoing_->sent += size;
            if (size == 0) {
                outgoing_.reset();
                chaos_.count("increments sent");
            }
            XFlush(display);
        }
    }

    struct Outgoing {
        ::Window requestor;
        Atom property;
        Atom type;
        std::size_t sent;
        bool stall;
    };

    Chaos& chaos_;
    Connection connection_;
    Dice random_;
    ::Window window_ = 0;
    Atom clipboard_ = None, targets_ = None, utf8_ = None, incr_ = None, multiple_ = None;
    std::size_t maxAtOnce_ = 0;
    std::string contents_;
    unsigned behaviour_ = 5;
    std::optional<Outgoing> outgoing_;
    std::optional<Atom> incoming_;
    bool abandon_ = false;
};

// ---------------------------------------------------------------------------------------------
// What the program holds, every 10 s.

struct Usage {
    double seconds = 0;
    long residentKib = 0;
    int descriptors = 0;
};

// How far resident memory rose over the samples, by the least-squares line through them, from the
// first sample's time to the last's. Printed for the record: the held texts below swing single
// samples by megabytes, and they move the line by as much as a megabyte either way.
double trendKib(std::vector<Usage>::const_iterator first, std::vector<Usage>::const_iterator end) {
    const double n = static_cast<double>(end - first);
    double meanT = 0, meanR = 0;
    for (auto u = first; u != end; ++u) {
        meanT += u->seconds / n;
        meanR += static_cast<double>(u->residentKib) / n;
    }
    double covariance = 0, variance = 0;
    for (auto u = first; u != end; ++u) {
        covariance += (u->seconds - meanT) * (static_cast<double>(u->residentKib) - meanR);
        variance += (u->seconds - meanT) * (u->seconds - meanT);
    }
    return variance > 0 ? covariance / variance * ((end - 1)->seconds - first->seconds) : 0;
}

// How far the floor of resident memory rose: the lowest sample of the last two minutes against the
// lowest of the first two. At any moment the program holds some megabytes of the floods' texts
// (the memo's text and its undo history of up to 4 MiB, transfers under way), for a sample or for
// a minute, on top of what it keeps for good. The floods empty the memo about once a second and
// their keys push big steps out of the history within seconds, so the lowest sample of two minutes
// is what it keeps. A leak raises every sample, the lowest too.
long floorRiseKib(std::vector<Usage>::const_iterator first, std::vector<Usage>::const_iterator end) {
    constexpr double kWindow = 120;
    const double from = first->seconds, to = (end - 1)->seconds;
    long early = std::numeric_limits<long>::max(), late = std::numeric_limits<long>::max();
    for (auto u = first; u != end; ++u) {
        if (u->seconds < from + kWindow) early = std::min(early, u->residentKib);
        if (u->seconds > to - kWindow) late = std::min(late, u->residentKib);
    }
    return late - early;
}

long residentKibOf(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// User and system time the program has used, in clock ticks.
long cpuTicksOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
}

bool sanitized(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("libasan") != std::string::npos || line.find("libtsan") != std::string::npos) return true;
    return false;
}

// ---------------------------------------------------------------------------------------------

constexpr Point kEllipseCentre{125, 150};

// Before the run: the memo is handed lines of characters from all over the Basic Multilingual
// Plane, as the floods' binary junk brings them, and shows each line, then is emptied. What the
// program makes for such text once and keeps (the fallback faces it opens, with their tables) is
// then made before the first sample, not whenever the floods happen to bring their first junk,
// which was at any time in the first two minutes, and counted as growth.
void warmUp(const XServer& server, Observer& observer, ::Window window) {
    std::string text;
    constexpr int kLines = 60;
    for (int line = 0; line < kLines; ++line) {
        for (int i = 0; i < 40; ++i) {
            char32_t c = 0x100 + static_cast<char32_t>((line * 40 + i) * 0x3F1 % 0xFE00);
            if (c >= 0xD800 && c <= 0xDFFF) c -= 0x800;  // no surrogates
            platform::AppendUtf8(text, c);
        }
        text += '\n';
    }
    ClipboardOwner owner(server, text, ClipboardOwner::Delivery::AtOnce);
    observer.click(window, kMemo.x + kMemo.width / 2, kMemo.y + kMemo.height / 2);
    observer.keyTap(XK_a, kControl);
    observer.keyTap(XK_v, kControl);
    if (!owner.waitDelivered(5s)) throw std::runtime_error("the memo never took the warm-up text:\n" + owner.log());
    // Each line in view in turn; a line wraps into two or three at the memo's width.
    observer.keyTap(XK_Home, kControl);
    for (int i = 0; i < 3 * kLines; ++i) observer.keyTap(XK_Down);
    observer.keyTap(XK_a, kControl);
    observer.keyTap(XK_Delete);
    XSync(observer.display(), False);
}

TEST(ChaosSoak, EverythingAtOnceAndTheProgramStillPaintsEditsAndCloses) {
    // Before any trap of the support library, which passes on the errors it does not catch.
    XSetErrorHandler(ignoreXError);
    const int seconds = soakSeconds();
    DemoSession session;
    const Window window = session.start();
    session.waitFirstPaint();
    Observer& observer = session.observer();
    Program& program = session.program();
    const pid_t pid = program.pid();
    const Rect startRect = observer.clientRect(window);
    const bool judgeMemory = !sanitized(pid);
    warmUp(session.server(), observer, window);

    Chaos chaos;
    std::vector<Usage> usage;
    const auto begun = Clock::now();
    std::optional<std::string> died;
    bool gone = false;
    {
        const unsigned seed = static_cast<unsigned>(std::random_device{}());
        std::printf("seed %u, %d s\n", seed, seconds);
        std::vector<std::unique_ptr<Flood>> floods;
        const XServer& server = session.server();
        if (floodWanted("events"))
            floods.push_back(std::make_unique<Flood>(chaos, "events", [&] { eventFlood(chaos, server, window, seed + 1); }));
        if (floodWanted("input"))
            floods.push_back(std::make_unique<Flood>(chaos, "input", [&] { inputFlood(chaos, server, window, seed + 2); }));
        if (floodWanted("managers"))
            floods.push_back(std::make_unique<Flood>(chaos, "managers", [&] { managerChurn(chaos, server, window, seed + 3); }));
        if (floodWanted("randr"))
            floods.push_back(std::make_unique<Flood>(chaos, "randr", [&] { randrChurn(chaos, server, seed + 4); }));
        for (unsigned i = 0; i < 2 && floodWanted("selections"); ++i)
            floods.push_back(std::make_unique<Flood>(chaos, "selections", [&, i] {
                SelectionChaos selections(chaos, server, seed + 5 + i);
                selections.run();
            }));
        auto nextSample = begun;
        while (Clock::now() < begun + std::chrono::seconds(seconds)) {
            if (!gone && !observer.exists(window)) {
                gone = true;
                chaos.note("the program's window is gone");
            }
            if (!program.running()) {
                died = "the program ended " + std::to_string(msBetween(begun, Clock::now()) / 1000) + " s into the run";
                break;
            }
            if (Clock::now() >= nextSample) {
                usage.push_back({msBetween(begun, Clock::now()) / 1000, residentKibOf(pid), program.openFdCount()});
                nextSample += 10s;
            }
            std::this_thread::sleep_for(100ms);
        }
        chaos.stop = true;
    }
    const auto floodsEnded = Clock::now();
    std::printf("floods:\n%s", chaos.report().c_str());
    std::printf("%-8s %-12s %s\n", "s", "RSS KiB", "descriptors");
    for (const Usage& u : usage) std::printf("%-8.0f %-12ld %d\n", u.seconds, u.residentKib, u.descriptors);
    const std::string errors = program.stderrText();
    std::printf("stderr: %zu bytes\n%s\n", errors.size(), errors.substr(0, 3000).c_str());
    ASSERT_FALSE(died.has_value()) << *died << ", code " << program.waitExit(1s).value_or(-1) << "; stderr:\n"
                                   << errors.substr(0, 20000) << "\nthe floods' last actions:\n" << chaos.lastActions();

    // Idle within a second of the floods' end: over the next second it uses next to no processor.
    std::this_thread::sleep_for(1s - (Clock::now() - floodsEnded));
    const long ticksBefore = cpuTicksOf(pid);
    std::this_thread::sleep_for(1s);
    const long busyMs = (cpuTicksOf(pid) - ticksBefore) * 1000 / sysconf(_SC_CLK_TCK);
    std::printf("processor time from 1 s to 2 s after the floods: %ld ms\n", busyMs);
    EXPECT_LE(busyMs, 50) << "still busy a second after the floods";

    // Back where it began, unobscured, with no manager: an expose repaints it right.
    {
        Display* display = observer.display();
        XMapRaised(display, window);
        XMoveResizeWindow(display, window, startRect.x, startRect.y, static_cast<unsigned>(startRect.width),
                          static_cast<unsigned>(startRect.height));
        XSync(display, False);
    }
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(observer.isViewable(window)) << "the window does not show";
    const Rect client = observer.clientRect(window);
    EXPECT_EQ(client.width, startRect.width);
    EXPECT_EQ(client.height, startRect.height);
    const Window cover = observer.cover(Rect{client.x, client.y, 220, 220}, Rgb{10, 20, 30});
    std::this_thread::sleep_for(100ms);
    observer.uncover(cover);
    EXPECT_TRUE(observer.waitForPixel(window, kSquareOnly, kRed, 10s)) << "no red square after the expose";
    EXPECT_TRUE(observer.waitForPixel(window, kEllipseCentre, kWhite, 10s)) << "the paint did not end white";

    // The memo still takes a text and gives it back.
    const std::string typed = "after the storm 42";
    observer.focus(window);
    observer.click(window, kMemo.x + kMemo.width / 2, kMemo.y + kMemo.height / 2);
    observer.keyTap(XK_a, kControl);
    observer.typeText(typed);
    observer.keyTap(XK_a, kControl);
    observer.keyTap(XK_c, kControl);
    const auto text = readClipboard(session.server(), 10s);
    EXPECT_EQ(text, std::optional<std::string>(typed));

    // Resident memory and descriptors, after the first minute, stay where they were.
    const auto base = std::find_if(usage.begin(), usage.end(), [](const Usage& u) { return u.seconds >= 59; });
    if (base != usage.end() && base + 1 != usage.end()) {
        long maxKib = base->residentKib;
        int maxFds = base->descriptors;
        for (auto u = base; u != usage.end(); ++u) {
            maxKib = std::max(maxKib, u->residentKib);
            maxFds = std::max(maxFds, u->descriptors);
        }
        const long floorRise = floorRiseKib(base, usage.cend());
        std::printf("resident memory after the first minute: floor %+ld KiB (lowest of the last two minutes against "
                    "the lowest of the first two), trend %+.0f KiB, highest %+ld KiB over the first sample\n",
                    floorRise, trendKib(base, usage.cend()), maxKib - base->residentKib);
        if (judgeMemory) {
            EXPECT_LT(floorRise, 1024) << "resident memory grew after the first minute";
        } else {
            std::printf("under a sanitizer: resident memory not judged\n");
        }
        EXPECT_LE(maxFds - base->descriptors, 1) << "descriptors grew after the first minute";
    }
    EXPECT_LE(program.openFdCount(), usage.front().descriptors + 1) << "descriptors left over from the floods";

    observer.closeWindow(window);
    const auto code = program.waitExit(10s);
    EXPECT_EQ(code, std::optional<int>(0)) << program.stderrText().substr(0, 20000);
}

}  // namespace
}  // namespace e2e
