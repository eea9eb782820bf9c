#include "windowing/Display.h"

#include <xcb/randr.h>
#include <xcb/render.h>
#include <xcb/shape.h>
#include <xcb/xfixes.h>
// xkb.h names a field "explicit", which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <cstdio>
#include <cstdlib>
#include <cstring>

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

TEvent Take(xcb_generic_event_t* event) { return TEvent(event, std::free); }

const xcb_screen_t* ScreenNumbered(const xcb_setup_t* setup, int number) {
    int at = 0;
    for (auto it = xcb_setup_roots_iterator(setup); it.rem > 0; xcb_screen_next(&it), ++at)
        if (at == number) return it.data;
    return nullptr;
}

// Why xcb shut the connection down, where it was not the usual end: the socket broke, because the
// server went away or hung up.
const char* WhyLost(int error) {
    switch (error) {
        case XCB_CONN_CLOSED_EXT_NOTSUPPORTED: return " (it lacks an extension that was used)";
        case XCB_CONN_CLOSED_MEM_INSUFFICIENT: return " (out of memory)";
        case XCB_CONN_CLOSED_REQ_LEN_EXCEED: return " (a request was longer than the server takes)";
        case XCB_CONN_CLOSED_PARSE_ERR: return " (the display name cannot be read)";
        case XCB_CONN_CLOSED_INVALID_SCREEN: return " (it has no such screen)";
        case XCB_CONN_CLOSED_FDPASSING_FAILED: return " (passing a file descriptor failed)";
        default: return "";
    }
}

}  // namespace

TDisplay& TDisplay::Instance() {
    static TDisplay* const display = new TDisplay;
    return *display;
}

void TDisplay::Open() {
    if (connection_ != nullptr) return;
    // A display that could not be opened is not tried again, for the box that would tell so: one
    // that did not answer is not waited for a second time, and one that refused would print its
    // refusal once more.
    if (!failure_.empty()) throw EDisplayError(failure_);
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') {
        failure_ = "Cannot open display: DISPLAY is not set";
        throw EDisplayError(failure_);
    }
    TConnectResult opened = ConnectWithin(name, kConnectLimit);
    if (opened.connection != nullptr) {
        screen_ = ScreenNumbered(xcb_get_setup(opened.connection), opened.screen);
        if (screen_ == nullptr) {
            xcb_disconnect(opened.connection);
            opened.connection = nullptr;
        }
    }
    if (opened.connection == nullptr) {
        // A descriptor that another thread held for a moment may be free again, so it is asked
        // at once where the attempt did not see the shortage itself.
        const int noDescriptor = opened.noDescriptor != 0 ? opened.noDescriptor : NoFileDescriptorLeft();
        failure_ = "Cannot open display " + Excerpt(name, kQuotedCharacters);
        if (noDescriptor != 0) failure_ += std::string(": no file descriptor left (") + std::strerror(noDescriptor) + ")";
        throw EDisplayError(failure_);
    }
    connection_ = opened.connection;
    answers_ = AskStartupQuestions(connection_, *screen_, opened.screen);
    Check();
    TakeStartupId();
}

xcb_connection_t* TDisplay::Connection() {
    Check();
    return connection_;
}

const xcb_query_extension_reply_t* TDisplay::Extension(TExtension extension) const {
    static xcb_extension_t* const kIds[] = {&xcb_xfixes_id, &xcb_randr_id, &xcb_render_id, &xcb_xkb_id, &xcb_shape_id};
    static_assert(std::size(kIds) == static_cast<std::size_t>(TExtension::Count));
    if (connection_ == nullptr) return nullptr;
    // The start-up prefetched every one: this waits for nothing.
    const xcb_query_extension_reply_t* data = xcb_get_extension_data(connection_, kIds[static_cast<std::size_t>(extension)]);
    return data != nullptr && data->present ? data : nullptr;
}

const TWindowManagerInfo& TDisplay::WindowManager() {
    SettleManagerCheck(connection_, answers_);
    Check();
    return answers_.windowManager;
}

std::optional<std::vector<TMonitorInfo>> TDisplay::Monitors() {
    if (!startupEnded_) return answers_.monitors;
    auto monitors = AskMonitors(connection_, screen_->root, answers_);
    Check();
    return monitors;
}

void TDisplay::Flush() {
    if (connection_ == nullptr) return;
    if (xcb_flush(connection_) <= 0) Lost();
}

void TDisplay::Sync() {
    if (connection_ == nullptr) return;
    xcb_generic_error_t* error = nullptr;
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), &error));
    std::free(error);
    Check();
}

TEvent TDisplay::Read(bool fromSocket) {
    for (;;) {
        xcb_generic_event_t* event = fromSocket ? xcb_poll_for_event(connection_) : xcb_poll_for_queued_event(connection_);
        if (event == nullptr) {
            Check();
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

bool TDisplay::EventsPending() {
    if (connection_ == nullptr) return false;
    if (events_.empty())
        if (TEvent event = Read(true)) events_.push_back(std::move(event));
    return !events_.empty();
}

TEvent TDisplay::NextEvent() {
    if (connection_ == nullptr) return Take(nullptr);
    if (!events_.empty()) {
        TEvent event = std::move(events_.front());
        events_.pop_front();
        return event;
    }
    if (TEvent event = Read(false)) return event;
    return Read(true);
}

int TDisplay::FileDescriptor() const { return connection_ != nullptr ? xcb_get_file_descriptor(connection_) : -1; }

[[noreturn]] void TDisplay::Lost() {
    const int error = connection_ != nullptr ? xcb_connection_has_error(connection_) : 0;
    std::fprintf(stderr, "%s: lost the connection to the X server%s; exiting\n", ModuleFileName().c_str(),
                 WhyLost(error));
    std::fflush(stderr);
    std::_Exit(1);
}

void TDisplay::Check() {
    if (connection_ != nullptr && xcb_connection_has_error(connection_) != 0) Lost();
}

// ---- Entry points ------------------------------------------------------------------------------

xcb_connection_t* Connection() { return TDisplay::Instance().Connection(); }
const xcb_screen_t& Screen() { return TDisplay::Instance().Screen(); }
xcb_window_t Root() { return Screen().root; }
xcb_visualid_t RootVisual() { return Screen().root_visual; }
xcb_atom_t AtomOf(TAtom atom) { return TDisplay::Instance().Atom(atom); }
const xcb_query_extension_reply_t* Extension(TExtension extension) { return TDisplay::Instance().Extension(extension); }
TEvent NextEvent() { return TDisplay::Instance().NextEvent(); }
void ReportError(const xcb_generic_error_t& error) { TDisplay::Instance().ReportError(error); }

}  // namespace platform::windowing
