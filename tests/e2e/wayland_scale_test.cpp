// The program natively on sway at fractional output scales (wp_viewporter, the scale read from
// xdg-output or fractional-scale-v1): the picture is drawn in the output's pixels, so a shape is
// the scale times its size at 1, and text is drawn at that size rather than scaled by the
// compositor (its ink has pure black pixels, which a scaled picture's filtering blurs away).
// grim shoots in the output's pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "DemoSession.h"
#include "Process.h"
#include "WaylandCompositor.h"
#include "WaylandObserver.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The output's picture once the first paint has ended: red has shown, and then nothing changed
// for 600 ms (the paint's steps are 200 ms apart).
Image firstPaintAt(const std::string& scale) {
    WaylandCompositor compositor({.kind = WaylandCompositor::Kind::Sway, .scale = scale});
    WaylandObserver observer(compositor);
    Process::Options options;
    options.argv = {SIMPLEDEMO_PATH};
    options.setEnvironment = compositor.clientEnvironment();
    options.setEnvironment["SIMPLEDEMO_BACKEND"] = "wayland";
    options.unsetEnvironment = WaylandCompositor::clientEnvironmentRemoved();
    // The pointer away from the picture, which it would cover in part.
    observer.movePointer(Point{compositor.width() - 4, compositor.height() - 4});
    Process program(options);
    Image last;
    auto since = Clock::now();
    for (const auto deadline = Clock::now() + 15s; Clock::now() < deadline && program.running();) {
        Image shot = observer.screenshot();
        if (shot.count(kRed) == 0 || !(shot == last)) {
            last = std::move(shot);
            since = Clock::now();
        } else if (Clock::now() - since >= 600ms) {
            return last;
        }
        std::this_thread::sleep_for(50ms);
    }
    ADD_FAILURE() << "the first paint at scale " << scale << " did not settle; the program ended with "
                  << program.waitExit(0ms).value_or(-1) << "; its errors:\n"
                  << program.stderrText();
    return last;
}

// The memo's face (cl3DLight) right of the square's middle and below it: the button, of the same
// face, is left of it.
Rect memoOf(const Image& shot, const Rect& red) {
    constexpr Rgb kMemoFace{227, 227, 227};
    int left = shot.width(), top = shot.height(), right = -1, bottom = -1;
    for (int y = red.y + red.height; y < shot.height(); ++y)
        for (int x = red.x + red.width / 2; x < shot.width(); ++x)
            if (shot.at(x, y) == kMemoFace) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    return right < 0 ? Rect{} : Rect{left, top, right - left + 1, bottom - top + 1};
}

// The most pure black pixels in one row of the memo.
int blackestRow(const Image& shot, const Rect& memo) {
    int most = 0;
    for (int y = memo.y; y < memo.y + memo.height; ++y) {
        int black = 0;
        for (int x = memo.x; x < memo.x + memo.width; ++x) black += shot.at(x, y) == kBlack;
        most = std::max(most, black);
    }
    return most;
}

TEST(WaylandScale, DrawnInTheOutputsPixelsAtOneAndAHalf) {
    const Image unscaled = firstPaintAt("1");
    const Image scaled = firstPaintAt("1.5");
    const Rect red1 = unscaled.boundsOf(kRed), red15 = scaled.boundsOf(kRed);
    ASSERT_GT(red1.width, 100) << "no red square at scale 1";
    // The square's inside, 178 pixels at 1: 267 at 1.5, give or take the outline's rounding.
    EXPECT_NEAR(red15.width, 1.5 * red1.width, 2.0) << "at 1: " << red1.width << "x" << red1.height;
    EXPECT_NEAR(red15.height, 1.5 * red1.height, 2.0) << "at 1: " << red1.width << "x" << red1.height;
    const Rect memo1 = memoOf(unscaled, red1), memo15 = memoOf(scaled, red15);
    ASSERT_GT(memo15.width, 0) << "no memo at 1.5";
    // The controls follow the font's text height at 144 dpi, which is about 1.5 times its height at 96.
    EXPECT_NEAR(memo15.width, 1.5 * memo1.width, 0.05 * memo1.width) << "the memo is not laid out for 144 dpi";
    // Text drawn at 144 dpi has stems wider than a pixel, whose ink shows pure black (a row had 47
    // such pixels); at 1, stems of about a pixel, smoothed, leave a row only a few (2).
    EXPECT_GE(blackestRow(scaled, memo15), 20) << "the memo's text at 1.5 has no sharp ink";
}

}  // namespace
}  // namespace e2e
