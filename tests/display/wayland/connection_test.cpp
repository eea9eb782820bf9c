// The Wayland backend's connection on a private headless weston, with the libraries opened at run
// time as the program opens them: what a missing compositor and a lost one do, the first configure
// of a top-level window, and that a picture drawn in steps shows each step and keeps the earlier
// ones.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "Image.h"
#include "Process.h"
#include "TempDir.h"
#include "base/SysUtils.h"
#include "windowing/Connection.h"
#include "windowing/WaylandPainter.h"
#include "windowing/WaylandBackend.h"
#include "windowing/WaylandWindow.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using e2e::Image;
using e2e::Process;
using e2e::Rgb;
namespace wl = platform::windowing::wayland;

wl::TWaylandBackend& Backend() {
    static wl::TWaylandBackend backend;
    return backend;
}

bool InPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}


struct TRecorder : platform::windowing::TWindowClient {
    int mapped = 0, exposed = 0;
    platform::TBounds configured{};
    void Mapped() override { ++mapped; }
    void Exposed() override { ++exposed; }
    void Configured(const platform::TBounds& place) override { configured = place; }
};

// Each test connects to a weston of its own; ctest runs each in a process of its own, as the
// backend connects once a process.
class WaylandConnectionTest : public testing::Test {
protected:
    void SetUp() override {
        if (!InPath("weston") || !InPath("weston-screenshooter")) GTEST_SKIP() << "weston is not installed";
        dir_ = e2e::makeTempDir("wayland-display-");
        Process::Options options;
        options.argv = {"weston", "--backend=headless-backend.so", "--use-pixman", "--socket=wayland-test",
                        "--width=640", "--height=480", "--no-config", "--idle-time=0", "--debug",
                        "--log=" + dir_ + "/weston.log"};
        options.setEnvironment = {{"XDG_RUNTIME_DIR", dir_}};
        options.unsetEnvironment = {"WAYLAND_DISPLAY", "DISPLAY", "WAYLAND_SOCKET"};
        options.stopGrace = 2s;
        weston_ = std::make_unique<Process>(options);
        const auto deadline = Clock::now() + 10s;
        // The socket's lock file comes with the socket; weston listens once its shell is up.
        while (!std::filesystem::exists(dir_ + "/wayland-test.lock") || !ShellUp()) {
            ASSERT_TRUE(weston_->running()) << "weston ended at start: " << weston_->stderrText();
            ASSERT_LT(Clock::now(), deadline) << "weston did not start within 10 s";
            std::this_thread::sleep_for(20ms);
        }
        setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
        setenv("WAYLAND_DISPLAY", "wayland-test", 1);
    }

    void TearDown() override {
        weston_.reset();
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

    bool ShellUp() const {
        std::ifstream in(dir_ + "/weston.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str().find("desktop-shell") != std::string::npos;
    }

    Image Screenshot() const {
        const std::string shots = dir_ + "/shots";
        std::filesystem::remove_all(shots);
        std::filesystem::create_directories(shots);
        Process::Options shoot;
        shoot.argv = {"sh", "-c", "cd \"$0\" && exec weston-screenshooter", shots};
        shoot.setEnvironment = {{"XDG_RUNTIME_DIR", dir_}, {"WAYLAND_DISPLAY", "wayland-test"}};
        Process shooter(shoot);
        if (shooter.waitExit(10s) != 0) throw std::runtime_error("weston-screenshooter failed: " + shooter.stderrText());
        std::string png;
        for (const auto& entry : std::filesystem::directory_iterator(shots))
            if (entry.path().extension() == ".png") png = entry.path();
        Process::Options convert;
        convert.argv = {"convert", png, "-depth", "8", shots + "/shot.ppm"};
        Process converter(convert);
        if (converter.waitExit(10s) != 0) throw std::runtime_error("convert failed: " + converter.stderrText());
        return Image::readPpm(shots + "/shot.ppm");
    }

    // A grey top-level window of 300x200, asked to map (its configure not yet handled).
    static std::unique_ptr<wl::TWaylandWindow> MappedWindow(TRecorder& client) {
        Backend().Open();
        platform::windowing::TNativeWindow::TOptions options;
        options.bounds = {0, 0, 300, 200};
        options.background = {160, 160, 164};
        auto window = std::make_unique<wl::TWaylandWindow>(client, options);
        window->Map();
        return window;
    }

    // MappedWindow, shown and erased grey, with a painter.
    struct TShown {
        std::unique_ptr<wl::TWaylandWindow> window;
        std::unique_ptr<wl::TWaylandPainter> painter;
    };
    static TShown ShownWindow(TRecorder& client) {
        TShown shown{MappedWindow(client), nullptr};
        EXPECT_TRUE(Serve([&] { return client.mapped > 0; })) << "no configure came";
        shown.window->TakePaintRegion();
        shown.painter = std::make_unique<wl::TWaylandPainter>(shown.window->Id());
        shown.painter->FillRect({0, 0, 300, 200}, {160, 160, 164});
        return shown;
    }

    // Runs the loop's round until `done` or the time is up.
    static bool Serve(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
        const auto deadline = Clock::now() + limit;
        while (!done()) {
            if (Clock::now() > deadline) return false;
            Backend().Flush();
            Backend().HandleArrivedEvents([](const std::function<void()>& handle) { handle(); });
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    std::string dir_;
    std::unique_ptr<Process> weston_;
};

TEST(WaylandConnection, NoCompositorIsADisplayErrorThatNamesTheDisplay) {
    const std::string dir = e2e::makeTempDir("wayland-none-");
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    setenv("WAYLAND_DISPLAY", "wayland-nobody", 1);
    try {
        Backend().Open();
        FAIL() << "connected to nobody";
    } catch (const platform::EDisplayError& error) {
        EXPECT_STREQ(error.what(), "Cannot open Wayland display wayland-nobody");
    }
    EXPECT_FALSE(Backend().IsOpen());
    std::filesystem::remove_all(dir);
}

TEST_F(WaylandConnectionTest, ALostCompositorEndsTheProcessWithOneLine) {
    EXPECT_EXIT(
        {
            Backend().Open();
            weston_->stop(2s);
            Serve([] { return false; }, 5s);
            std::_Exit(3);  // not reached: the loss ends the process first
        },
        testing::ExitedWithCode(1), "lost the connection to the Wayland compositor");
}

TEST_F(WaylandConnectionTest, TheFirstConfigureMapsTheWindowAndExposesItWhole) {
    TRecorder client;
    const auto made = MappedWindow(client);
    wl::TWaylandWindow& window = *made;
    Backend().Flush();
    EXPECT_EQ(client.mapped, 0) << "nothing before the compositor's configure";
    ASSERT_TRUE(Serve([&] { return client.mapped > 0 && window.PaintPending(); }));
    EXPECT_EQ(client.mapped, 1);
    EXPECT_EQ(client.configured.width, 300) << "weston leaves a floating window its own size";
    EXPECT_EQ(client.configured.height, 200);
    EXPECT_TRUE(window.WholeWindowPending());
    EXPECT_GE(client.exposed, 1);
}

TEST_F(WaylandConnectionTest, EachFlushShowsTheStepAndKeepsThePictureBefore) {
    TRecorder client;
    const TShown window = ShownWindow(client);
    ASSERT_EQ(client.mapped, 1);
    wl::TWaylandPainter& painter = *window.painter;
    painter.FillRect({20, 20, 180, 180}, {255, 0, 0});
    Backend().Flush();
    ASSERT_TRUE(Serve([&] {
        const Image shown = Screenshot();
        return shown.count(Rgb::hex(0xFF0000)) == 180u * 180u;
    }));
    // The compositor may still hold the buffer it showed: the next step goes to another one, which
    // must carry the red square too.
    painter.FillRect({50, 100, 150, 100}, {0, 0, 255});
    Backend().Flush();
    ASSERT_TRUE(Serve([&] { return Screenshot().count(Rgb::hex(0x0000FF)) == 150u * 100u; }));
    const Image shown = Screenshot();
    EXPECT_EQ(shown.count(Rgb::hex(0xFF0000)), 180u * 180u - 150u * 100u) << "the square around the ellipse's box";
    painter.FillRect({50, 100, 150, 100}, {255, 255, 0});
    Backend().Flush();
    ASSERT_TRUE(Serve([&] { return Screenshot().count(Rgb::hex(0xFFFF00)) == 150u * 100u; }));
    EXPECT_EQ(Screenshot().count(Rgb::hex(0xFF0000)), 180u * 180u - 150u * 100u);
    EXPECT_EQ(Screenshot().count(Rgb::hex(0x0000FF)), 0u);
}

// Steps drawn while the compositor holds every buffer (the program sleeps and reads no releases)
// go into the one shown; the next buffer, brought up to date once one comes back, must carry them.
TEST_F(WaylandConnectionTest, AStepDrawnWhileEveryBufferIsHeldIsKept) {
    TRecorder client;
    const TShown window = ShownWindow(client);
    ASSERT_EQ(client.mapped, 1);
    wl::TWaylandPainter& painter = *window.painter;
    // Three commits with no event read between them: no buffer comes back meanwhile.
    const platform::TRgb steps[] = {{255, 0, 0}, {0, 0, 255}, {255, 255, 0}};
    for (const platform::TRgb& colour : steps) {
        painter.FillRect({20, 20, 60, 60}, colour);
        Backend().Flush();
    }
    painter.FillRect({100, 20, 60, 60}, {0, 255, 0});
    // The releases come, read with nothing committed meanwhile; the next step goes to a buffer
    // that must be brought up to date, the green square included.
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(10ms);
        Backend().HandleArrivedEvents([](const std::function<void()>& handle) { handle(); });
    }
    painter.FillRect({180, 20, 60, 60}, {255, 255, 255});
    Backend().Flush();
    ASSERT_TRUE(Serve([&] { return Screenshot().count(Rgb::hex(0xFFFFFF)) == 60u * 60u; }));
    const Image shown = Screenshot();
    EXPECT_EQ(shown.count(Rgb::hex(0x00FF00)), 60u * 60u) << "the step drawn while every buffer was held";
    EXPECT_EQ(shown.count(Rgb::hex(0xFFFF00)), 60u * 60u);
}

}  // namespace
