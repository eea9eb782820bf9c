#include "x11/Connection.h"

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "base/SysUtils.h"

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

TConnectResult ConnectWithin(std::chrono::milliseconds limit) {
    // Xlib offers no timeout for the greeting, so the connection is made on a thread of its own
    // and waited for. A thread that is still stuck when the limit passes is left behind: it holds
    // nothing of the caller's, and it ends with the process, which is about to exit anyway.
    auto attempt = std::make_shared<TAttempt>();
    std::thread([attempt] {
        errno = 0;
        Display* display = XOpenDisplay(nullptr);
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
        return {nullptr, true};
    }
    return {attempt->display, false, attempt->noDescriptor};
}

}  // namespace platform::x11
