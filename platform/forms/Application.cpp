#include "forms/Application.h"

#include <FL/Fl.H>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "forms/MessageBox.h"
#include "forms/ToolkitOptions.h"
#include "forms/Icon.h"
#include "base/Resources.h"
#include "base/SysUtils.h"
#include "timers/Timer.h"
#include "timers/TimerFd.h"
#include "timers/TimerQueue.h"
#include "x11/X11.h"

namespace platform {

namespace {

// FLTK reports its own failures here. The one it cannot go on from is a font that fontconfig
// could not find, after which it ends the process; its text blames the font configuration, but
// on a working system the cause is a process that has used up its file descriptors, so that
// fontconfig could not even read its configuration. The line says which it is.
void ReportToolkitError(const char* format, ...) {
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
    if (const int error = NoFileDescriptorLeft())
        line = "no file descriptor left (" + std::string(std::strerror(error)) + "): " + line;
    std::fprintf(stderr, "%s: %s\n", ModuleFileName().c_str(), line.c_str());
    std::fflush(stderr);
}

}  // namespace

TApplication::TApplication()
    : TComponent(nullptr), Title(DefaultTitle(ModuleFileName())), timers_(std::make_unique<TTimerFdTimers>(
          // The loop reads the expiry itself once it is free; FLTK's wait has only to wake.
          [](int fd) { Fl::add_fd(fd, FL_READ, [](int, void*) {}, nullptr); }, [](int fd) { Fl::remove_fd(fd); })) {
    TTimerQueue::InstallMain(&timers_);
    Fl::error = ReportToolkitError;
    UseBuiltInToolkitOptions();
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

void TApplication::HandleMessages(const std::function<bool()>& done) {
    while (!done()) {
        ShowPendingExceptions();
        Dispatch([] {
            Fl::wait(1e20);
            Fl::flush();
        });
        ShowPendingExceptions();
        if (done()) break;
        bool eventsPending = false;
        Dispatch([&] { eventsPending = x11::EventsPending(); });
        // Ticks only when no input or other event is waiting; the next round handles it.
        if (eventsPending) continue;
        timers_.Serve([this](TTimer& timer) { Dispatch([&timer] { timer.Tick(); }); });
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
TApplication application;
}
TApplication* const Application = &application;

int RunProgram(const std::function<void()>& main) {
    try {
        main();
        x11::Sync();
        return 0;
    } catch (...) {
        const TExceptionReport error = DescribeException(std::current_exception());
        const std::string text = StartupErrorText(error.className, ModuleFileName(), error.address, error.message);
        try {
            x11::OpenDisplay();
        } catch (...) {
        }
        if (x11::DisplayIsOpen()) {
            // The box writes its line on standard error before it needs the display or a font,
            // so a box that fails on the way has still told what happened.
            try {
                ShowErrorBox("Application Error", text);
                x11::Sync();
            } catch (...) {
            }
        } else {
            std::fprintf(stderr, "%s: Application Error: %s\n", ModuleFileName().c_str(), SingleLine(text).c_str());
        }
        return 1;
    }
}

}  // namespace platform
