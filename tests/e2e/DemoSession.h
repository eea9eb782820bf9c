#pragma once
// One run of the program under test on its own X server, with what every end-to-end test needs:
// the window, an observer, and the places and colours of the picture.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Image.h"
#include "Monitors.h"
#include "Observer.h"
#include "Process.h"
#include "Program.h"
#include "WindowManager.h"
#include "XServer.h"

namespace e2e {

inline constexpr char kTitle[] = "simple demo part one";

inline constexpr Rgb kMedGray{160, 160, 164};
inline constexpr Rgb kBlack{0, 0, 0};
inline constexpr Rgb kRed{255, 0, 0};
inline constexpr Rgb kLime{0, 255, 0};
inline constexpr Rgb kBlue{0, 0, 255};
inline constexpr Rgb kYellow{255, 255, 0};
inline constexpr Rgb kWhite{255, 255, 255};

// Client-area points of the picture.
inline constexpr Point kSquareOnly{30, 60};        // in the red square, outside both ellipses
inline constexpr Point kEllipseOnly{70, 150};      // in the paint's ellipse, outside the flash circle
inline constexpr Point kEllipseAndCircle{150, 150};  // in both
inline constexpr Point kCircleOnly{180, 115};      // in the flash circle, outside the paint's ellipse
inline constexpr Rect kButton1{24, 224, 75, 25};   // "Press Here"
inline constexpr Rect kButton2{24, 256, 75, 25};   // never visible
inline constexpr Rect kMemo{192, 208, 297, 33};

// A sanitizer build reports on standard error; any report fails the test that ran the program.
inline void expectNoSanitizerReport(const Program& program) {
    const std::string errors = program.stderrText();
    for (const char* marker : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:", "WARNING: ThreadSanitizer"})
        EXPECT_EQ(errors.find(marker), std::string::npos) << "sanitizer report:\n" << errors;
}

struct DemoOptions {
    XServer::Options server{};
    bool windowManager = false;
    WindowManager::Kind manager = WindowManager::Kind::Openbox;  // the one run with windowManager
    std::vector<Monitor> monitors{};  // RandR virtual monitors, set before the program starts
    std::string executable = SIMPLEDEMO_PATH;
    std::vector<std::string> args{};
    std::map<std::string, std::string> environment{};  // added to the test's own for the program
    // setxkbmap arguments (layout, variant, options), set before any client connects, so that
    // the observer and the program both start with that keyboard.
    std::vector<std::string> keyboard{};
};

class DemoSession {
public:
    explicit DemoSession(DemoOptions options = {})
        : options_(std::move(options)), server_(options_.server) {
        if (!options_.monitors.empty()) setMonitors(server_, options_.monitors);
        if (!options_.keyboard.empty()) setKeyboard();
        if (options_.windowManager) wm_ = std::make_unique<WindowManager>(server_, options_.manager);
        observer_ = std::make_unique<Observer>(server_);
    }

    ~DemoSession() {
        if (!program_) return;
        program_->kill();
        expectNoSanitizerReport(*program_);
    }
    DemoSession(const DemoSession&) = delete;
    DemoSession& operator=(const DemoSession&) = delete;

    // Starts the program and finds its main window.
    Window start() {
        program_ = std::make_unique<Program>(server_, options_.executable, options_.args, options_.environment);
        started_ = std::chrono::steady_clock::now();
        window_ = observer_->findWindow(kTitle, std::chrono::seconds(10));
        return window_;
    }

    // Starts the program and at once runs `watch`, which can look for the window from before it
    // exists (Observer::watchShowing from started(), taken here just before the program starts);
    // then finds the window.
    Window start(const std::function<void()>& watch) {
        started_ = std::chrono::steady_clock::now();
        program_ = std::make_unique<Program>(server_, options_.executable, options_.args, options_.environment);
        watch();
        window_ = observer_->findWindow(kTitle, std::chrono::seconds(10));
        return window_;
    }

    // Starts the program, waits for its first paint to finish and gives its window the keyboard
    // focus, as a user who is about to type finds it.
    Window startFocused() {
        start();
        waitFirstPaint();
        observer_->focus(window_);
        return window_;
    }

    // Waits until the first paint has finished: the ellipse is white, "Press Here" is drawn and
    // the memo shows its text.
    void waitFirstPaint(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        if (!observer_->waitForPixel(window_, kEllipseOnly, kWhite, timeout))
            throw std::runtime_error("the first paint did not finish");
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!buttonDrawn() || !memoTextDrawn()) {
            if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("\"Press Here\" never showed");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Whether "Press Here" shows where it belongs: its face and its caption, which can come after
    // the face where the caption's font is opened then.
    bool buttonDrawn() {
        const Image image = observer_->grab(window_, kButton1);
        if (image.count(kMedGray) >= static_cast<std::size_t>(image.width() * image.height() / 2)) return false;
        int dark = 0;
        for (int y = 4; y < image.height() - 4; ++y)
            for (int x = 4; x < image.width() - 4; ++x) {
                const Rgb p = image.at(x, y);
                dark += p.r + p.g + p.b < 3 * 96;
            }
        return dark >= 20;
    }

    // Whether the memo's first line shows: dark pixels where it begins.
    bool memoTextDrawn() {
        const Image image = observer_->grab(window_, Rect{kMemo.x + 2, kMemo.y + 2, 60, 12});
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.at(x, y).r < 100) return true;
        return false;
    }

    XServer& server() { return server_; }
    Observer& observer() { return *observer_; }
    Program& program() { return *program_; }
    Window window() const { return window_; }
    std::chrono::steady_clock::time_point started() const { return started_; }

private:
    void setKeyboard() {
        Process::Options run;
        run.argv = {"setxkbmap", "-display", server_.display()};
        run.argv.insert(run.argv.end(), options_.keyboard.begin(), options_.keyboard.end());
        Process setxkbmap(run);
        const auto code = setxkbmap.waitExit(std::chrono::seconds(10));
        if (code != 0)
            throw std::runtime_error(setxkbmap.commandLine() + " failed: " + setxkbmap.stderrText());
    }

    DemoOptions options_;
    XServer server_;
    std::unique_ptr<WindowManager> wm_;
    std::unique_ptr<Observer> observer_;
    std::unique_ptr<Program> program_;
    Window window_ = 0;
    std::chrono::steady_clock::time_point started_;
};

}  // namespace e2e
