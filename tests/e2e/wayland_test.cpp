// The program under a Wayland compositor: weston with its headless backend and XWayland, as a
// Debian desktop runs it. The observer is an X client of that XWayland. Its root window has no
// pixels of its own there (XGetImage on it fails), so pixels are read from the program's window,
// which XWayland keeps in a buffer of its own. Skipped where weston or Xwayland is not installed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DemoSession.h"
#include "Process.h"
#include "TempDir.h"

#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "XErrorTrap.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Generous: a shared machine may be slow to serve a sample.
constexpr double kSlackMs = 300;

bool inPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    return false;
}

double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }


// weston on the headless backend with XWayland, in a runtime directory of its own. XWayland is
// started by weston when the first X client connects; weston's log names its display.
class Weston {
public:
    Weston() {
        dir_ = makeTempDir("e2e-weston-");
        const std::string log = dir_ + "/weston.log";
        Process::Options options;
        // --debug lets weston-screenshooter read the output.
        options.argv = {"weston",          "--backend=headless-backend.so", "--use-pixman", "--xwayland",
                        "--socket=wayland-e2e", "--width=1024", "--height=768", "--no-config",
                        "--idle-time=0",   "--debug", "--log=" + log};
        options.setEnvironment = {{"XDG_RUNTIME_DIR", dir_}};
        options.unsetEnvironment = {"WAYLAND_DISPLAY", "DISPLAY", "WAYLAND_SOCKET"};
        options.stopGrace = 2s;
        process_ = std::make_unique<Process>(options);

        const std::string marker = "xserver listening on display ";
        const auto deadline = Clock::now() + 10s;
        while (display_.empty()) {
            std::ifstream in(log);
            for (std::string line; std::getline(in, line);)
                if (const auto at = line.find(marker); at != std::string::npos) display_ = line.substr(at + marker.size());
            if (!display_.empty()) break;
            if (!process_->running()) throw std::runtime_error("weston ended at start:\n" + logText());
            if (Clock::now() > deadline) throw std::runtime_error("weston started no X server within 10 s:\n" + logText());
            std::this_thread::sleep_for(20ms);
        }
    }
    ~Weston() {
        process_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    Weston(const Weston&) = delete;
    Weston& operator=(const Weston&) = delete;

    const std::string& display() const { return display_; }

    // What weston shows on its output now, through its screenshooter.
    Image screenshot() const {
        const std::string shots = dir_ + "/shots";
        std::filesystem::remove_all(shots);
        std::filesystem::create_directories(shots);
        Process::Options shoot;
        // The screenshooter writes into its working directory.
        shoot.argv = {"sh", "-c", "cd \"$0\" && exec weston-screenshooter", shots};
        shoot.setEnvironment = {{"XDG_RUNTIME_DIR", dir_}, {"WAYLAND_DISPLAY", "wayland-e2e"}};
        Process shooter(shoot);
        if (shooter.waitExit(10s) != 0) throw std::runtime_error("weston-screenshooter failed: " + shooter.stderrText());
        std::string png;
        for (const auto& entry : std::filesystem::directory_iterator(shots))
            if (entry.path().extension() == ".png") png = entry.path();
        if (png.empty()) throw std::runtime_error("weston-screenshooter wrote no picture: " + shooter.stderrText());
        Process::Options convert;
        convert.argv = {"convert", png, "-depth", "8", shots + "/shot.ppm"};
        Process converter(convert);
        if (converter.waitExit(10s) != 0) throw std::runtime_error("convert failed: " + converter.stderrText());
        return Image::readPpm(shots + "/shot.ppm");
    }

    std::string logText() const {
        std::ifstream in(dir_ + "/weston.log");
        std::stringstream text;
        text << in.rdbuf() << process_->stderrText();
        return text.str();
    }

private:
    std::string dir_;
    std::string display_;
    std::unique_ptr<Process> process_;
};

class WaylandSession : public testing::Test {
protected:
    void SetUp() override {
        if (!inPath("weston") || !inPath("Xwayland")) GTEST_SKIP() << "weston or Xwayland is not installed";
        weston_ = std::make_unique<Weston>();
        // The first connection makes weston start XWayland; it answers once that is up.
        const auto deadline = Clock::now() + 10s;
        while (!(display_ = XOpenDisplay(weston_->display().c_str()))) {
            if (Clock::now() > deadline) FAIL() << "no connection to " << weston_->display() << "\n" << weston_->logText();
            std::this_thread::sleep_for(50ms);
        }
        root_ = DefaultRootWindow(display_);
        Process::Options options;
        options.argv = {SIMPLEDEMO_PATH};
        // Through XWayland, the X path: the compositor's socket must not take the program.
        options.setEnvironment = {{"DISPLAY", weston_->display()}, {"SIMPLEDEMO_BACKEND", "x11"}};
        options.unsetEnvironment = {"WAYLAND_DISPLAY", "WAYLAND_SOCKET"};
        program_ = std::make_unique<Process>(options);
        // Found as soon as it exists, before it is mapped and paints.
        window_ = findWindow(kTitle, 10s);
    }

    void TearDown() override {
        program_.reset();
        if (display_) XCloseDisplay(display_);
        weston_.reset();
    }

    // Any window below the root, mapped or not, whose WM_NAME is title.
    ::Window findWindow(const char* title, std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            XErrorTrap trap(display_);
            if (const ::Window found = search(root_, title)) return found;
            if (Clock::now() > deadline) throw std::runtime_error(std::string("no window titled ") + title);
            std::this_thread::sleep_for(2ms);
        }
    }

    ::Window search(::Window window, const char* title) {
        char* name = nullptr;
        if (XFetchName(display_, window, &name) && name) {
            const bool match = std::string(name) == title;
            XFree(name);
            if (match) return window;
        }
        ::Window rootReturn = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, window, &rootReturn, &parent, &children, &count)) return 0;
        ::Window found = 0;
        for (unsigned i = 0; i < count && !found; ++i) found = search(children[i], title);
        if (children) XFree(children);
        return found;
    }

    // The colours at the points of the program's window; nullopt while it cannot be read (not
    // yet viewable).
    std::optional<std::vector<Rgb>> read(const std::vector<Point>& points) {
        std::vector<Rgb> colours;
        XErrorTrap trap(display_);
        for (const Point& p : points) {
            XImage* image = XGetImage(display_, window_, p.x, p.y, 1, 1, AllPlanes, ZPixmap);
            if (trap.sync() != Success || !image) {
                if (image) XDestroyImage(image);
                return std::nullopt;
            }
            const unsigned long v = XGetPixel(image, 0, 0);
            auto channel = [&](unsigned long mask) {
                int shift = 0;
                while (mask && !(mask & 1)) mask >>= 1, ++shift;
                return static_cast<std::uint8_t>(mask ? ((v >> shift) & mask) * 255 / mask : 0);
            };
            colours.push_back(Rgb{channel(image->red_mask), channel(image->green_mask), channel(image->blue_mask)});
            XDestroyImage(image);
        }
        return colours;
    }

    // Samples the points every 2 ms until `until` holds for a sample or the timeout ends;
    // times are relative to start.
    template <typename Until>
    std::vector<Sample> watchUntil(const std::vector<Point>& points, Clock::time_point start,
                                   std::chrono::milliseconds timeout, Until until) {
        std::vector<Sample> samples;
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            const double asked = msSince(start);
            const auto colours = read(points);
            if (colours) {
                samples.push_back(Sample{asked, msSince(start), *colours});
                if (until(*colours)) break;
            }
            std::this_thread::sleep_for(2ms);
        }
        return samples;
    }

    // The first paint's sequence at the ellipse, up to its white.
    std::vector<Sample> watchFirstPaint() {
        return watchUntil({kSquareOnly, kEllipseOnly}, Clock::now(), 10s,
                          [](const std::vector<Rgb>& c) { return c[1] == kWhite; });
    }

    Point toRoot(Point p) {
        int x = 0, y = 0;
        ::Window child = 0;
        XTranslateCoordinates(display_, window_, root_, p.x, p.y, &x, &y, &child);
        return {x, y};
    }

    void click(Point p) {
        const Point at = toRoot(p);
        XTestFakeMotionEvent(display_, DefaultScreen(display_), at.x, at.y, CurrentTime);
        XTestFakeButtonEvent(display_, 1, True, CurrentTime);
        XTestFakeButtonEvent(display_, 1, False, CurrentTime);
        XSync(display_, False);
    }

    void closeWindow() {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window_;
        event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, window_, False, NoEventMask, &event);
        XSync(display_, False);
    }

    std::unique_ptr<Weston> weston_;
    Display* display_ = nullptr;
    ::Window root_ = 0;
    std::unique_ptr<Process> program_;
    ::Window window_ = 0;
};

// The distinct colours in order, as a change list shows them after the starting one.
std::vector<Rgb> sequence(const std::vector<Sample>& samples, std::size_t point) {
    std::vector<Rgb> colours;
    if (!samples.empty()) colours.push_back(samples.front().colours.at(point));
    for (const Change& c : changes(samples, point)) colours.push_back(c.colour);
    return colours;
}

std::string describe(const std::vector<Rgb>& colours) {
    std::ostringstream out;
    for (const Rgb& c : colours) out << c << ' ';
    return out.str();
}

TEST_F(WaylandSession, WindowPaintsItsSequenceAndClosesCleanly) {
    XClassHint hint{};
    ASSERT_TRUE(XGetClassHint(display_, window_, &hint));
    EXPECT_STREQ(hint.res_name, "simpledemo");
    XFree(hint.res_name);
    XFree(hint.res_class);

    const std::vector<Sample> samples = watchFirstPaint();
    ASSERT_FALSE(samples.empty()) << "the window never became readable";
    ASSERT_EQ(samples.back().colours[1], kWhite) << "the first paint did not finish within 10 s";
    EXPECT_EQ(samples.back().colours[0], kRed);

    // The window is found before it is mapped, so its first readable sample comes before the
    // paint or within the red square's 200 ms: the ellipse then goes blue, yellow and white,
    // 200 ms apart, as on a plain X server.
    std::vector<Rgb> seen = sequence(samples, 1);
    if (!seen.empty() && seen.front() == kMedGray) seen.erase(seen.begin());
    ASSERT_EQ(seen, (std::vector<Rgb>{kRed, kBlue, kYellow, kWhite})) << describe(seen);
    const std::vector<Change> ellipse = changes(samples, 1);
    ASSERT_GE(ellipse.size(), 3u);
    for (std::size_t i = ellipse.size() - 2; i < ellipse.size(); ++i) {
        EXPECT_GE(ellipse[i].ms - ellipse[i - 1].previousMs, 200.0) << "step to " << ellipse[i].colour;
        EXPECT_LE(ellipse[i].previousMs - ellipse[i - 1].ms, 200.0 + kSlackMs) << "step to " << ellipse[i].colour;
    }

    closeWindow();
    EXPECT_EQ(program_->waitExit(5s), 0) << program_->stderrText();
}

TEST_F(WaylandSession, PressHereFlashesTheCircleThroughXTest) {
    const std::vector<Sample> first = watchFirstPaint();
    ASSERT_FALSE(first.empty());
    ASSERT_EQ(first.back().colours[1], kWhite) << "the first paint did not finish within 10 s";
    // The button shows at the end of the paint, just after the ellipse turns white.
    const Point button{kButton1.x + kButton1.width / 2, kButton1.y + kButton1.height / 2};
    const auto shown = watchUntil({button}, Clock::now(), 5s, [](const std::vector<Rgb>& c) { return c[0] != kMedGray; });
    ASSERT_FALSE(shown.empty());
    ASSERT_NE(shown.back().colours[0], kMedGray) << "\"Press Here\" never showed";

    const auto pressed = Clock::now();
    click(button);
    const double pressSent = msSince(pressed);
    const std::vector<Sample> samples = watchUntil({kCircleOnly}, pressed, 5s, [](const std::vector<Rgb>& c) {
        return c[0] == kWhite;
    });
    const std::vector<Change> flash = changes(samples, 0);
    ASSERT_EQ(sequence(samples, 0), (std::vector<Rgb>{kRed, kLime, kBlue, kYellow, kWhite}))
        << describe(sequence(samples, 0));
    // The tick comes a second after the press, then the colours 200 ms apart.
    EXPECT_GE(flash[0].ms, 1000.0);
    EXPECT_LE(flash[0].previousMs - pressSent, 1000.0 + kSlackMs);
    for (std::size_t i = 1; i < flash.size(); ++i) {
        EXPECT_GE(flash[i].ms - flash[i - 1].previousMs, 200.0) << "step " << i;
        EXPECT_LE(flash[i].previousMs - flash[i - 1].ms, 200.0 + kSlackMs) << "step " << i;
    }
}

// Where the window is as weston shows it. weston's desktop shell draws its panel across the top
// of the output, above every window; its frames carry invisible margins and state no
// _NET_FRAME_EXTENTS, so the frame is read off the output's picture: the decoration's colour
// around the client area. The frame should be on the output below the panel, as large as weston
// lets it be, in normal state.
TEST_F(WaylandSession, FrameOnTheOutputBelowThePanel) {
    const std::vector<Sample> samples = watchFirstPaint();
    ASSERT_FALSE(samples.empty());
    ASSERT_EQ(samples.back().colours[1], kWhite) << "the first paint did not finish within 10 s";
    const Image shown = weston_->screenshot();
    const Rect output{0, 0, shown.width(), shown.height()};
    ASSERT_EQ(output, (Rect{0, 0, DisplayWidth(display_, 0), DisplayHeight(display_, 0)}))
        << "the X screen is not the output";
    // Kept for a look after a failure.
    const auto picture = [&] {
        const std::string path = std::filesystem::temp_directory_path() / ("e2e-weston-frame-" + std::to_string(getpid()) + ".ppm");
        shown.savePpm(path);
        return path;
    };

    // The panel: the dark rows at the top, in the middle of the output.
    auto dark = [](Rgb c) { return c.r < 0x50 && c.g < 0x50 && c.b < 0x50; };
    int panel = 0;
    while (panel < output.height && dark(shown.at(output.width / 2, panel))) ++panel;
    ASSERT_GT(panel, 0) << "no panel at the top of the output; picture in " << picture();
    ASSERT_LT(panel, 100) << "picture in " << picture();

    // The client area: the red square's fill begins 21 pixels in from the client's corner. The
    // screenshot's colours may be a step or two off the program's.
    Rect red{output.width, output.height, 0, 0};
    for (int y = 0; y < output.height; ++y)
        for (int x = 0; x < output.width; ++x)
            if (const Rgb c = shown.at(x, y); c.r > 0xf0 && c.g < 0x10 && c.b < 0x10) {
                red = Rect{std::min(red.x, x), std::min(red.y, y), std::max(red.right(), x + 1) - std::min(red.x, x),
                           std::max(red.bottom(), y + 1) - std::min(red.y, y)};
            }
    ASSERT_FALSE(red.empty()) << "the red square does not show; picture in " << picture();
    const Rect client{red.x - 21, red.y - 21, 0, 0};
    const Rect xClient = [&] {
        ::Window child = 0;
        int x = 0, y = 0;
        XWindowAttributes attributes{};
        XGetWindowAttributes(display_, window_, &attributes);
        XTranslateCoordinates(display_, window_, root_, 0, 0, &x, &y, &child);
        return Rect{x, y, attributes.width, attributes.height};
    }();

    // The decoration around it, as far as the output shows it.
    const Rgb decoration = shown.at(std::max(client.x - 1, 0), client.y + 100);
    auto edge = [&](int x, int y, int dx, int dy) {
        while (x + dx >= 0 && x + dx < output.width && y + dy >= 0 && y + dy < output.height &&
               shown.at(x + dx, y + dy) == decoration)
            x += dx, y += dy;
        return Point{x, y};
    };
    const int left = client.x > 0 ? edge(client.x - 1, client.y + 100, -1, 0).x : client.x;
    // Past the window's icon at the title bar's left end.
    const int top = edge(client.x + 40, client.y, 0, -1).y;
    const int right = edge(std::min(client.x + xClient.width, output.width - 1), client.y + 100, 1, 0).x + 1;
    const int bottom = edge(client.x + 40, std::min(client.y + xClient.height, output.height - 1), 0, 1).y + 1;
    const Rect frame{left, top, right - left, bottom - top};
    const Rect frameWindow = [&] {
        ::Window rootReturn = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        XWindowAttributes attributes{};
        XErrorTrap trap(display_);
        if (XQueryTree(display_, window_, &rootReturn, &parent, &children, &count) && children) XFree(children);
        if (!parent || !XGetWindowAttributes(display_, parent, &attributes) || trap.sync() != Success) return Rect{};
        return Rect{attributes.x, attributes.y, attributes.width, attributes.height};
    }();
    const int margin = left - frameWindow.x;
    // Made only for a failure's message, as it saves the picture.
    const auto seen = [&] {
        std::ostringstream text;
        text << "the frame weston shows " << frame << " (decoration " << decoration << "), frame window " << frameWindow
             << ", client at " << Point{client.x, client.y} << " (X says " << xClient << "), panel " << panel
             << " rows; picture in " << picture();
        return text.str();
    };
    // The panel hides what lies below it: the decoration's top is where its frame window, less
    // the invisible margin seen at the left, puts it.
    EXPECT_EQ(top, frameWindow.y + margin) << "the top of the frame is under the panel? " << seen();
    EXPECT_GE(client.y - top, 10) << "a title bar above the client area; " << seen();
    // weston keeps a frame window's left edge, its invisible margin included, on the output: a
    // window asking for its frame window at a negative x after mapping gets 0. So the frame is
    // expected to fill the output below the panel but for at most that margin at the left, the
    // right and the bottom.
    EXPECT_EQ(top, panel) << "the frame's top right below the panel; " << seen();
    EXPECT_EQ(frameWindow.x, 0) << "the frame as far left as weston lets it; " << seen();
    EXPECT_TRUE(right <= output.width && output.width - right <= margin) << "the frame's right edge; " << seen();
    EXPECT_TRUE(bottom <= output.height && output.height - bottom <= margin) << "the frame's bottom edge; " << seen();
    EXPECT_TRUE(client.x + xClient.width <= output.width && client.y + xClient.height <= output.height)
        << "the client area " << xClient << " runs past the output " << output;
    EXPECT_EQ(Point(xClient.x, xClient.y), Point(client.x, client.y)) << "X and the output disagree on the client's place";

    closeWindow();
    EXPECT_EQ(program_->waitExit(5s), 0) << program_->stderrText();
}

}  // namespace
}  // namespace e2e
