#include "windowing/Display.h"

#include <xcb/randr.h>
#include <xcb/render.h>
#include <xcb/shape.h>
#include <xcb/xfixes.h>
// xkb.h names a field "explicit", which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <cstdlib>
#include <cstring>
#include <deque>

#include "base/Excerpt.h"
#include "base/SysUtils.h"
#include "windowing/Connection.h"
#include "windowing/StartupNotification.h"
#include "windowing/StartupQueries.h"

namespace platform::windowing {

namespace {

// Long enough for a slow remote display, short enough that a user who started the program on a
// dead one is told so.
constexpr std::chrono::milliseconds kConnectLimit{5000};

xcb_connection_t* connection = nullptr;
const xcb_screen_t* screen = nullptr;
TStartupAnswers answers;
// Events read from the connection while looking for one, in the server's order.
std::deque<TEvent> events;

TEvent Take(xcb_generic_event_t* event) { return TEvent(event, std::free); }

// An event from the connection, errors reported on the way; empty when none has arrived.
TEvent Read(bool fromSocket) {
    for (;;) {
        xcb_generic_event_t* event = fromSocket ? xcb_poll_for_event(connection) : xcb_poll_for_queued_event(connection);
        if (event == nullptr) {
            CheckConnection(connection);
            return Take(nullptr);
        }
        if (event->response_type == 0) {
            ReportError(*reinterpret_cast<const xcb_generic_error_t*>(event));
            std::free(event);
            continue;
        }
        return Take(event);
    }
}

const xcb_screen_t* ScreenNumbered(const xcb_setup_t* setup, int number) {
    int at = 0;
    for (auto it = xcb_setup_roots_iterator(setup); it.rem > 0; xcb_screen_next(&it), ++at)
        if (at == number) return it.data;
    return nullptr;
}

}  // namespace

void OpenDisplay() {
    if (connection != nullptr) return;
    // A display that could not be opened is not tried again, for the box that would tell so: one
    // that did not answer is not waited for a second time, and one that refused would print its
    // refusal once more.
    static std::string failure;
    if (!failure.empty()) throw EDisplayError(failure);
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') {
        failure = "Cannot open display: DISPLAY is not set";
        throw EDisplayError(failure);
    }
    TConnectResult opened = ConnectWithin(name, kConnectLimit);
    if (opened.connection != nullptr) {
        screen = ScreenNumbered(xcb_get_setup(opened.connection), opened.screen);
        if (screen == nullptr) {
            xcb_disconnect(opened.connection);
            opened.connection = nullptr;
        }
    }
    if (opened.connection == nullptr) {
        // A descriptor that another thread held for a moment may be free again, so it is asked
        // at once where the attempt did not see the shortage itself.
        const int noDescriptor = opened.noDescriptor != 0 ? opened.noDescriptor : NoFileDescriptorLeft();
        failure = "Cannot open display " + Excerpt(name, kQuotedCharacters);
        if (noDescriptor != 0) failure += std::string(": no file descriptor left (") + std::strerror(noDescriptor) + ")";
        throw EDisplayError(failure);
    }
    connection = opened.connection;
    answers = AskStartupQuestions(connection, *screen, opened.screen);
    TakeStartupId();
}

bool DisplayIsOpen() { return connection != nullptr; }

xcb_connection_t* Connection() {
    CheckConnection(connection);
    return connection;
}

const xcb_screen_t& Screen() { return *screen; }
xcb_window_t Root() { return screen->root; }
xcb_visualid_t RootVisual() { return screen->root_visual; }
xcb_atom_t AtomOf(TAtom atom) { return answers.atoms[static_cast<std::size_t>(atom)]; }

const xcb_query_extension_reply_t* Extension(TExtension extension) {
    static xcb_extension_t* const kIds[] = {&xcb_xfixes_id, &xcb_randr_id, &xcb_render_id, &xcb_xkb_id, &xcb_shape_id};
    static_assert(std::size(kIds) == static_cast<std::size_t>(TExtension::Count));
    if (connection == nullptr) return nullptr;
    // The start-up prefetched every one: this waits for nothing.
    const xcb_query_extension_reply_t* data = xcb_get_extension_data(connection, kIds[static_cast<std::size_t>(extension)]);
    return data != nullptr && data->present ? data : nullptr;
}

int DesktopDpi() { return answers.dpi; }

const TWindowManagerInfo& WindowManager() {
    SettleManagerCheck(connection, answers);
    return answers.windowManager;
}

bool ManagerMayAnswerFrameRequests() { return answers.windowManager.requestFrameExtents; }

const TStartupAnswers& StartupAnswers() { return answers; }

void Flush() {
    if (connection == nullptr) return;
    if (xcb_flush(connection) <= 0) ConnectionLost(connection);
}

void Sync() {
    if (connection == nullptr) return;
    xcb_generic_error_t* error = nullptr;
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), &error));
    std::free(error);
    CheckConnection(connection);
}

bool EventsPending() {
    if (connection == nullptr) return false;
    if (events.empty())
        if (TEvent event = Read(true)) events.push_back(std::move(event));
    return !events.empty();
}

TEvent NextEvent() {
    if (connection == nullptr) return Take(nullptr);
    if (!events.empty()) {
        TEvent event = std::move(events.front());
        events.pop_front();
        return event;
    }
    if (TEvent event = Read(false)) return event;
    return Read(true);
}

int FileDescriptor() { return connection != nullptr ? xcb_get_file_descriptor(connection) : -1; }

}  // namespace platform::windowing
