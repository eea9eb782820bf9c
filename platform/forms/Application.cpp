#include "forms/Application.h"

#include <FL/Fl.H>

#include <cstdio>
#include <string>

#include "forms/MessageBox.h"
#include "forms/ToolkitOptions.h"
#include "graphics/Icon.h"
#include "system/Resources.h"
#include "system/SysUtils.h"
#include "timers/TimerQueue.h"
#include "x11/X11.h"

namespace platform {

TApplication::TApplication() : TComponent(nullptr), Title(DefaultTitle(ModuleFileName())) {
    UseBuiltInToolkitOptions();
}

TApplication::~TApplication() = default;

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
        try {
            ShowPendingExceptions();
            Fl::wait(1e20);
            Fl::flush();
            ShowPendingExceptions();
            if (done()) break;
            // Ticks only when no input or other event is waiting; the next round handles it.
            if (x11::EventsPending()) continue;
            TTimerQueue::Main().Serve();
        } catch (const std::exception& error) {
            ShowException(error);
        }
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
        std::exception_ptr error = pending_.front();
        pending_.pop_front();
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            ShowException(e);
        } catch (...) {
            ShowErrorBox(Title, "Unknown exception.");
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
    } catch (const std::exception& error) {
        const auto* platformError = dynamic_cast<const Exception*>(&error);
        const std::string text =
            StartupErrorText(platformError ? platformError->ClassName() : "Exception", ModuleFileName(),
                             platformError ? platformError->Address() : 0, error.what());
        try {
            x11::OpenDisplay();
        } catch (const std::exception&) {
        }
        if (x11::DisplayIsOpen()) {
            ShowErrorBox("Application Error", text);
        } else {
            std::string line = text;
            for (char& c : line)
                if (c == '\n') c = ' ';
            std::fprintf(stderr, "%s: Application Error: %s\n", ModuleFileName().c_str(), line.c_str());
        }
        x11::Sync();
        return 1;
    }
}

}  // namespace platform
