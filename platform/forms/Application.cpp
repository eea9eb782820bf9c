#include "forms/Application.h"

#include <malloc.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <string>

#include "base/ResourceLimits.h"
#include "base/Resources.h"
#include "base/SysUtils.h"
#include "fonts/TextFont.h"
#include "forms/Icon.h"
#include "forms/MessageBox.h"
#include "timers/Timer.h"
#include "timers/TimerFd.h"
#include "timers/TimerQueue.h"
#include "windowing/Events.h"
#include "windowing/Selections.h"
#include "windowing/StartupNotification.h"
#include "windowing/WindowSystem.h"

namespace platform {

namespace {
// What the program holds without needing it goes back to the system: the pages of the font files
// that shaping and drawing touched, and the allocator's free pages between blocks still in use,
// which free() keeps. Resident memory then shows what the program uses, not what it once touched.
void GiveBackMemory() {
    fonts::GiveBackFontPages();
    malloc_trim(0);
}

// At most this often, from the loop: a burst of work is followed by one give-back within this
// time, and an idle program wakes for nothing.
constexpr auto kGiveBackMemoryEvery = std::chrono::seconds(1);
}  // namespace

TApplication::TApplication()
    : TComponent(nullptr),
      Title(DefaultTitle(ModuleFileName())),
      timers_(std::make_unique<TTimerFdTimers>([this](int fd) { timerDescriptors_.push_back(fd); },
                                               [this](int fd) { std::erase(timerDescriptors_, fd); })) {
    TTimerQueue::InstallMain(&timers_);
    // Keys are composed (dead keys, Compose sequences) by the tables of the user's locale, as in
    // every other desktop program. Only LC_CTYPE: the program's numbers and texts keep their form.
    std::setlocale(LC_CTYPE, "");
}

TApplication::~TApplication() {
    // The base class would destroy the forms only after the members, the timer queue among them,
    // are gone; their timers disarm themselves on it.
    mainForm_ = nullptr;
    DestroyComponents();
    TTimerQueue::InstallMain(nullptr);
}

void TApplication::Initialize() {
    if (InitProc) InitProc();
}

void TApplication::Run() {
    if (mainForm_ == nullptr) return;
    if (const auto icon = TResources::Find("MAINICON")) InstallWindowIcon(*icon);
    mainForm_->Show();
    HandleMessages([this] { return terminated_; });
    mainForm_ = nullptr;
    DestroyComponents();
}

void TApplication::AddForm(TForm& form) { forms_.push_back(&form); }
void TApplication::RemoveForm(TForm& form) { std::erase(forms_, &form); }
void TApplication::AddSource(TLoopSource& source) { sources_.push_back(&source); }
void TApplication::RemoveSource(TLoopSource& source) { std::erase(sources_, &source); }

// Each source that is ready (a look without waiting) or whose deadline passed. True when one
// did some work.
bool TApplication::ServeSources() {
    if (sources_.empty()) return false;
    std::vector<pollfd> fds;
    for (const TLoopSource* source : sources_) fds.push_back({source->Descriptor(), source->Events(), 0});
    while (poll(fds.data(), fds.size(), 0) < 0 && errno == EINTR) {
    }
    const std::vector<TLoopSource*> sources = sources_;
    const TClock::time_point now = TClock::now();
    bool any = false;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (std::find(sources_.begin(), sources_.end(), sources[i]) == sources_.end()) continue;
        const auto deadline = sources[i]->Deadline();
        if (fds[i].revents == 0 && !(deadline && *deadline <= now)) continue;
        Dispatch([&] { any = sources[i]->Serve() || any; });
        ShowPendingExceptions();
    }
    return any;
}

int TApplication::CallAt(TClock::time_point when, std::function<void()> call) {
    const int id = nextCall_++;
    calls_.emplace(id, TCall{when, std::move(call)});
    return id;
}

void TApplication::Cancel(int id) { calls_.erase(id); }

// Every event that has arrived, in order, each handled as a piece of the loop's work. True when
// there was one.
bool TApplication::HandleEvents() {
    const bool any = windowing::HandleArrivedEvents([this](const std::function<void()>& handle) {
        Dispatch(handle);
        ShowPendingExceptions();
    });
    if (any) memoryToGiveBack_ = true;
    return any;
}

// Paints one form that waits for it. True when one was painted: events that came meanwhile are
// handled before the next.
bool TApplication::PaintForms() {
    const std::vector<TForm*> forms = forms_;
    for (TForm* form : forms) {
        if (std::find(forms_.begin(), forms_.end(), form) == forms_.end() || !form->WantsPaint()) continue;
        form->PaintPending();
        ShowPendingExceptions();
        return true;
    }
    return false;
}

bool TApplication::RunDueCalls() {
    bool any = false;
    const TClock::time_point now = TClock::now();
    for (auto it = calls_.begin(); it != calls_.end();) {
        if (it->second.when > now) {
            ++it;
            continue;
        }
        const std::function<void()> call = std::move(it->second.call);
        calls_.erase(it);
        Dispatch(call);
        ShowPendingExceptions();
        any = true;
        it = calls_.begin();
    }
    return any;
}

void TApplication::Wait() {
    std::optional<TClock::time_point> until;
    for (const auto& [id, call] : calls_)
        if (!until || call.when < *until) until = call.when;
    if (windowing::DisplayIsOpen()) {
        if (const auto deadline = windowing::NextTransferDeadline())
            if (!until || *deadline < *until) until = *deadline;
        windowing::Flush();
        if (windowing::EventsPending()) return;
    }
    std::vector<pollfd> fds;
    if (windowing::DisplayIsOpen()) fds.push_back({windowing::FileDescriptor(), POLLIN, 0});
    for (const int fd : timerDescriptors_) fds.push_back({fd, POLLIN, 0});
    for (const TLoopSource* source : sources_) {
        fds.push_back({source->Descriptor(), source->Events(), 0});
        if (const auto deadline = source->Deadline())
            if (!until || *deadline < *until) until = *deadline;
    }
    if (fds.empty() && !until) return;  // nothing could wake it
    if (memoryToGiveBack_) {
        const TClock::time_point due = gaveBackMemory_ + kGiveBackMemoryEvery;
        if (!until || due < *until) until = due;
    }
    int timeout = -1;
    if (until) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - TClock::now()).count();
        timeout = static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
    }
    while (poll(fds.data(), fds.size(), timeout) < 0 && errno == EINTR) {
    }
    memoryToGiveBack_ = true;  // whatever woke the loop is work to come
}

void TApplication::GiveBackMemoryWhenDue() {
    if (!memoryToGiveBack_ || TClock::now() < gaveBackMemory_ + kGiveBackMemoryEvery) return;
    GiveBackMemory();
    gaveBackMemory_ = TClock::now();
    memoryToGiveBack_ = false;
}

void TApplication::HandleMessages(const std::function<bool()>& done) {
    while (!done()) {
        // First, so that a loop that a flood keeps busy gives back too.
        GiveBackMemoryWhenDue();
        ShowPendingExceptions();
        HandleEvents();
        if (done()) break;
        if (PaintForms()) continue;
        if (RunDueCalls()) continue;
        if (ServeSources()) continue;
        if (done()) break;
        // Ticks only when no input or other event is waiting; the next round handles it.
        if (windowing::DisplayIsOpen() && windowing::EventsPending()) continue;
        bool ticked = false;
        timers_.Serve([&](TTimer& timer) {
            ticked = true;
            Dispatch([&timer] { timer.Tick(); });
        });
        ShowPendingExceptions();
        if (ticked) continue;
        Wait();
    }
}

void TApplication::ShowException(const std::exception& error) { ShowErrorBox(Title, ErrorBoxText(error.what())); }

void TApplication::Dispatch(const std::function<void()>& code) noexcept {
    try {
        code();
    } catch (...) {
        pending_.push_back(std::current_exception());
    }
}

void TApplication::ShowPendingExceptions() {
    while (!pending_.empty()) {
        const std::exception_ptr error = pending_.front();
        pending_.pop_front();
        const std::string text = ErrorBoxText(ExceptionMessage(error));
        try {
            ShowErrorBox(Title, text);
        } catch (...) {
            // The box has written its line on standard error before it needed the display; a box
            // that cannot be shown is not queued again, or it would come back for ever.
            std::fprintf(stderr, "%s: the error box could not be shown: %s\n", ModuleFileName().c_str(),
                         ExceptionMessage(std::current_exception()).c_str());
        }
    }
}

namespace {
// The limits before the static constructors, which run before main and, in a stack as small as
// 20 KiB, overran it there (with the sanitizers' larger frames). The loader calls what the
// executable's .preinit_array holds before any constructor of the executable.
void LimitsBeforeConstructors(int, char**, char**) {
    RaiseDescriptorLimit();
    if (const std::unique_ptr<Exception> shortage = StackShortage()) {
        PrintStartupError(*shortage);
        _exit(1);
    }
}
[[gnu::used, gnu::section(".preinit_array")]] void (*limitsBeforeConstructors)(int, char**, char**) =
    LimitsBeforeConstructors;

TApplication application;
}  // namespace
TApplication* const Application = &application;

// The limits first, before anything that would crash rather than fail under them.
int RunProgram(const std::function<void()>& main) {
    MapLargeBlocksApart();
    RaiseDescriptorLimit();
    // Before anything draws text: where the stack cannot grow far enough, FreeType would crash,
    // and so would the box that told of it.
    if (const std::unique_ptr<Exception> shortage = StackShortage()) {
        PrintStartupError(*shortage);
        return 1;
    }
    try {
        main();
        windowing::EndLaunch();
        windowing::Sync();
        return 0;
    } catch (...) {
        const TExceptionReport error = DescribeException(std::current_exception());
        const std::string text = StartupErrorText(error.className, ModuleFileName(), error.address, error.message);
        try {
            windowing::OpenDisplay();
        } catch (...) {
        }
        if (windowing::DisplayIsOpen()) {
            // The box writes its line on standard error before it needs the display or a font,
            // so a box that fails on the way has still told what happened.
            try {
                ShowErrorBox("Application Error", text);
                windowing::Sync();
            } catch (...) {
            }
        } else {
            PrintStartupError(text);
        }
        windowing::EndLaunch();
        return 1;
    }
}

}  // namespace platform
