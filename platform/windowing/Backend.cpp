/*
 * Picks the window-system backend for the process, connects it, and forwards the free windowing
 * functions to it. The first call that needs a backend builds one shared TChosen from the
 * environment and the table of rows, which makes a backend but does not connect it. OpenDisplay
 * then connects it and, when that fails, works through the names left in the order. The forwarding
 * functions look the backend up at each call, because OpenDisplay may put another object in its
 * place.
 */
#include "windowing/Backend.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <utility>

#include "base/SysUtils.h"
#include "windowing/DragAndDrop.h"
#include "windowing/Events.h"
#include "windowing/FrameExtents.h"
#include "windowing/Keyboard.h"
#include "windowing/Painter.h"
#include "windowing/StartupNotification.h"

namespace platform::windowing {

namespace {

constexpr std::string_view kX11 = "x11";
constexpr std::string_view kWayland = "wayland";

void Say(const std::string& line) { std::fprintf(stderr, "%s: %s\n", platform::ModuleFileName().c_str(), line.c_str()); }

// The result points into `rows`, so the vector must not change while it is used; null means that
// the build has no such backend.
const TBackendRow* RowNamed(const std::vector<TBackendRow>& rows, std::string_view name) {
    for (const TBackendRow& row : rows)
        if (row.name == name) return &row;
    return nullptr;
}

// Any name but kWayland reads as X11, so a third backend would need a case of its own here.
std::string_view TitleOf(std::string_view name) { return name == kWayland ? "Wayland" : "X11"; }

// With XDG_RUNTIME_DIR=/run/user/1000 this looks for a socket at /run/user/1000/wayland-0. It
// shows only that the socket file exists, not that a compositor answers; OpenDisplay finds that
// out by connecting.
bool DefaultWaylandSocketExists() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') return false;
    struct stat info {};
    return ::stat((std::string(runtime) + "/wayland-0").c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// What the start chose and what came of it, kept for the process: windows of forms that outlive
// main() still ask the backend whether it is open.
struct TChosen {
    TBackendChoice choice;
    std::vector<TBackendRow> rows;
    std::size_t next = 0;  // the next name of choice.order to try
    std::unique_ptr<TBackend> backend;
    std::exception_ptr failure;  // the chosen backend's, once every one failed
};

// Makes the backend of the next name in the order that this build has; false when none is left.
// A forced name that the build lacks is told in one line.
bool MakeNext(TChosen& chosen) {
    while (chosen.next < chosen.choice.order.size()) {
        // `next` moves on before the lookup, so no name is tried twice, and after a success the
        // name in use is order[next - 1], which OpenDisplay relies on.
        const std::string_view name = chosen.choice.order[chosen.next++];
        if (const TBackendRow* row = RowNamed(chosen.rows, name)) {
            chosen.backend = row->create();
            return true;
        }
        // `next` is already past the name, so 1 means the first, forced one. With wayland forced
        // in a build that has only X11, the line ends "no Wayland backend in this build; using
        // X11".
        if (chosen.choice.forced && chosen.next == 1)
            Say("no " + std::string(TitleOf(name)) + " backend in this build; using " +
                std::string(TitleOf(name == kX11 ? kWayland : kX11)));
    }
    return false;
}

// The object is never deleted, so calls made while other statics are being destroyed still find
// it.
TChosen& Chosen() {
    static TChosen* const chosen = [] {
        auto* made = new TChosen;
        made->choice = ChooseBackends(std::getenv("SIMPLEDEMO_BACKEND"), std::getenv("WAYLAND_DISPLAY"),
                                      DefaultWaylandSocketExists());
        made->rows = BackendRows();
        // A refused name still needs an object to answer the calls made before OpenDisplay throws.
        if (!made->choice.error.empty()) made->choice.order = {kX11, kWayland};
        // None of the names has a row here, so the order becomes the first row's name alone and
        // `next` goes back to 0 for MakeNext to find it. BackendRows() must therefore return at
        // least one row.
        if (!MakeNext(*made)) {
            made->next = 0;
            made->choice.order = {made->rows.front().name};
            MakeNext(*made);
        }
        return made;
    }();
    return *chosen;
}

}  // namespace

// Works from its arguments alone. An empty variable counts as unset: with `forced` and
// `waylandDisplay` both empty, an existing socket still gives wayland, then x11, and without the
// socket the order is reversed.
TBackendChoice ChooseBackends(const char* forced, const char* waylandDisplay, bool socketExists) {
    TBackendChoice choice;
    if (forced != nullptr && *forced != '\0') {
        const std::string_view name = forced;
        // The match is exact, so "X11" is refused too; `order` then stays empty.
        if (name != kX11 && name != kWayland) {
            choice.error = "SIMPLEDEMO_BACKEND is \"" + std::string(name) + "\": it must be x11 or wayland";
            return choice;
        }
        choice.forced = true;
        // Stores the constants rather than `name`, which views the caller's string and could
        // outlive it.
        choice.order = {name == kX11 ? kX11 : kWayland, name == kX11 ? kWayland : kX11};
        return choice;
    }
    const bool wayland = (waylandDisplay != nullptr && *waylandDisplay != '\0') || socketExists;
    choice.order = wayland ? std::vector{kWayland, kX11} : std::vector{kX11, kWayland};
    return choice;
}

TBackend& CurrentBackend() { return *Chosen().backend; }

// Setting `next` to the end of the order keeps OpenDisplay from falling back to a real backend
// when the given one fails. Clearing the error and the failure lets it be opened even after an
// earlier refusal.
std::unique_ptr<TBackend> ReplaceBackendForTests(std::unique_ptr<TBackend> backend) {
    TChosen& chosen = Chosen();
    chosen.choice.error.clear();
    chosen.failure = nullptr;
    chosen.next = chosen.choice.order.size();
    return std::exchange(chosen.backend, std::move(backend));
}

void OpenDisplay() {
    TChosen& chosen = Chosen();
    if (chosen.backend->IsOpen()) return;
    if (!chosen.choice.error.empty()) throw EDisplayError(chosen.choice.error);
    // Once all have failed, later calls throw the same error again without another attempt to
    // connect.
    if (chosen.failure) std::rethrow_exception(chosen.failure);
    try {
        chosen.backend->Open();
        return;
    } catch (const EDisplayError& error) {
        // The chosen backend's line is the one the user sees where the other cannot connect
        // either; where it can, the line says what was used instead.
        chosen.failure = std::current_exception();
        // MakeNext overwrites chosen.backend, so the first backend is held here, to be put back if
        // the others fail too; on success it is destroyed on return.
        std::unique_ptr<TBackend> first = std::move(chosen.backend);
        while (MakeNext(chosen)) {
            try {
                chosen.backend->Open();
                // `error` is still the first backend's. For the order wayland, x11, `next` is 2 by
                // now, so order[1] names X11 as the one used instead.
                Say(error.Message() + "; using " + std::string(TitleOf(chosen.choice.order[chosen.next - 1])));
                chosen.failure = nullptr;
                return;
            } catch (const EDisplayError&) {
            }
        }
        // Without this, chosen.backend would be null when no other name had a row, and
        // CurrentBackend() would dereference it.
        chosen.backend = std::move(first);
        std::rethrow_exception(chosen.failure);
    }
}

// ---- The current backend's calls, for the parts above ----

bool DisplayIsOpen() { return CurrentBackend().IsOpen(); }
int DesktopDpi() { return CurrentBackend().DesktopDpi(); }
int CanvasScale120() { return CurrentBackend().CanvasScale120(); }
TBounds PrimaryMonitor() { return CurrentBackend().PrimaryMonitor(); }
TBounds ScreenArea() { return CurrentBackend().ScreenArea(); }
void EndStartup() { CurrentBackend().EndStartup(); }
const TWindowManagerInfo& WindowManager() { return CurrentBackend().WindowManager(); }
bool ManagerMayAnswerFrameRequests() { return CurrentBackend().ManagerMayAnswerFrameRequests(); }
bool FramesToJudge() { return CurrentBackend().FramesToJudge(); }
void Flush() { CurrentBackend().Flush(); }
void Sync() { CurrentBackend().Sync(); }
bool EventsPending() { return CurrentBackend().EventsPending(); }
int FileDescriptor() { return CurrentBackend().FileDescriptor(); }

bool HandleArrivedEvents(const std::function<void(const std::function<void()>& handle)>& guard) {
    return CurrentBackend().HandleArrivedEvents(guard);
}

std::unique_ptr<TNativeWindow> TNativeWindow::Create(TWindowClient& client, const TOptions& options) {
    return CurrentBackend().CreateWindow(client, options);
}
std::unique_ptr<TPainter> TPainter::Create(TNativeWindow& window) { return CurrentBackend().CreatePainter(window); }

void SetPointerShape(TWindowId window, TPointerShape shape) { CurrentBackend().SetPointerShape(window, shape); }
void SetPointerHidden(bool hidden) { CurrentBackend().SetPointerHidden(hidden); }
bool PointerHidden() { return CurrentBackend().PointerHidden(); }

void OwnSelection(TSelection selection, TWindowId window, std::string utf8, std::uint32_t time) {
    CurrentBackend().OwnSelection(selection, window, std::move(utf8), time);
}
void DisownSelection(TSelection selection, std::uint32_t time) { CurrentBackend().DisownSelection(selection, time); }
bool OwnsSelection(TSelection selection) { return CurrentBackend().OwnsSelection(selection); }
bool SelectionHasOwner(TSelection selection) { return CurrentBackend().SelectionHasOwner(selection); }
void RequestSelection(TSelection selection, TWindowId window, std::uint32_t time,
                      std::function<void(std::string utf8)> done) {
    CurrentBackend().RequestSelection(selection, window, time, std::move(done));
}
std::optional<std::chrono::steady_clock::time_point> NextTransferDeadline() {
    return CurrentBackend().NextTransferDeadline();
}
void CheckTransferDeadlines() { CurrentBackend().CheckTransferDeadlines(); }
void AcceptDrops(TWindowId topLevel) { CurrentBackend().AcceptDrops(topLevel); }

void RequestFrameExtents(TWindowId window) { CurrentBackend().RequestFrameExtents(window); }
std::optional<TFrameExtents> ReadFrameExtents(TWindowId window) { return CurrentBackend().ReadFrameExtents(window); }
std::optional<TFrameExtents> ExtentsFromFrameWindow(TWindowId window) {
    return CurrentBackend().ExtentsFromFrameWindow(window);
}
std::optional<bool> ReadWmStateIconic(TWindowId window) { return CurrentBackend().ReadWmStateIconic(window); }
std::optional<TBounds> ClientOnRoot(TWindowId window) { return CurrentBackend().ClientOnRoot(window); }

// AskRootText gives nullptr where the window system has no such properties; the query then counts
// as answered at once.
TRootTextQuery::TRootTextQuery(const char* name) : pending_(CurrentBackend().AskRootText(name)) {}
TRootTextQuery::~TRootTextQuery() = default;
bool TRootTextQuery::Answered() {
    if (!pending_) return true;
    // While no answer has come the query stays pending, so the caller can ask again. Once it has,
    // dropping `pending_` makes later calls return true without asking the backend.
    if (!pending_->Answered(text_)) return false;
    pending_.reset();
    return true;
}

void TakeStartupId() { CurrentBackend().TakeStartupId(); }
const std::string& StartupId() { return CurrentBackend().StartupId(); }
void EndLaunch() { CurrentBackend().EndLaunch(); }
void StartKeyboard() { CurrentBackend().StartKeyboard(); }

}  // namespace platform::windowing
