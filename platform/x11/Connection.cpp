#include "x11/Connection.h"

#include <X11/XKBlib.h>

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "base/SysUtils.h"

// Xlib's display record; last, since it defines min and max as macros.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace platform::x11 {

namespace {
// Shared by the caller and the connecting thread, so that whichever of them finishes last frees it.
struct TAttempt {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
    Display* display = nullptr;
    int noDescriptor = 0;
};
}  // namespace

namespace {
// XOpenDisplay sets up the keyboard extension at once, two round trips before the program can
// show anything, for a keyboard that only its first key press needs. Opened with the extension
// left out, Xlib marks the display as one without it for good; that mark is taken back, so that
// Xlib sets the extension up when it is first needed, to look a key up, as it does for a display
// where the opening did not. The first key then waits those round trips, as it waited one
// already for the keyboard's map.
Display* OpenWithKeyboardLater() {
    const bool deferred = XkbIgnoreExtension(True);  // refused where XKB_FORCE is set
    Display* display = XOpenDisplay(nullptr);
    const int error = errno;
    if (deferred) XkbIgnoreExtension(False);
    if (display != nullptr && deferred && (display->flags & XlibDisplayNoXkb) != 0) {
        LockDisplay(display);
        // The record Xlib began before it saw the extension left out holds nothing yet.
        if (display->xkb_info != nullptr && display->free_funcs->xkb != nullptr) display->free_funcs->xkb(display);
        display->xkb_info = nullptr;
        display->flags &= ~XlibDisplayNoXkb;
        UnlockDisplay(display);
    }
    errno = error;
    return display;
}

// A server resets when its last client leaves, and closes every connection it holds then, also
// one still in its greeting: a program that connects just as another client leaves is hung up
// on, while the same server accepts a connection made a moment later. The second attempt waits in
// the server's queue until the new generation takes it. Nobody listening there is final at once.
// A server that turns the program's authorisation down hangs up in the same way, so it is asked
// twice, and the reason it gives is printed twice.
Display* OpenAcrossAReset() {
    errno = 0;
    if (Display* display = OpenWithKeyboardLater()) return display;
    if (errno != EAGAIN && errno != ECONNRESET && errno != EPIPE) return nullptr;
    errno = 0;
    return OpenWithKeyboardLater();
}
}  // namespace

TConnectResult ConnectWithin(std::chrono::milliseconds limit) {
    // Xlib offers no timeout for the greeting, so the connection is made on a thread of its own
    // and waited for. A thread that is still stuck when the limit passes is left behind: it holds
    // nothing of the caller's, and it ends with the process, which is about to exit anyway.
    auto attempt = std::make_shared<TAttempt>();
    std::thread([attempt] {
        Display* display = OpenAcrossAReset();
        // The socket's own errno where Xlib left it, else asked at once: a descriptor that another
        // thread holds for a moment may be free again later.
        const int error = errno;
        const int noDescriptor =
            display != nullptr ? 0 : error == EMFILE || error == ENFILE ? error : NoFileDescriptorLeft();
        std::lock_guard lock(attempt->mutex);
        if (attempt->abandoned) {
            if (display != nullptr) XCloseDisplay(display);
            return;
        }
        attempt->display = display;
        attempt->noDescriptor = noDescriptor;
        attempt->finished = true;
        attempt->done.notify_all();
    }).detach();

    std::unique_lock lock(attempt->mutex);
    if (!attempt->done.wait_for(lock, limit, [&] { return attempt->finished; })) {
        attempt->abandoned = true;
        return {};
    }
    return {attempt->display, attempt->noDescriptor};
}

}  // namespace platform::x11
