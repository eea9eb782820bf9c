// The one-shot flash of "Press Here": clicked through XTest, watched on screen from a second client.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DemoSession.h"
#include "Recorder.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// Indices of the watched points.
constexpr std::size_t kCircle = 0;   // kCircleOnly
constexpr std::size_t kBoth = 1;     // kEllipseAndCircle
constexpr std::size_t kEllipse = 2;  // kEllipseOnly

// What a cover leaves behind until the program draws over it: the form's window has no
// background of its own, and no colour of the picture looks like this.
constexpr Rgb kCoverColour{10, 20, 30};
// Holds every shape of the picture (they all lie in 20..199) and no child control.
constexpr Rect kShapesArea{10, 10, 195, 195};
// Plain background, well away from the shapes, the controls and the error box.
constexpr Point kPointerSpot{600, 120};

constexpr double kTimerMs = 1000;
constexpr double kStepMs = 200;
// Upper bounds only: the machines are shared, and a loaded one serves the program late.
constexpr double kLateTimer = 400;
constexpr double kLateStep = 150;

std::string describe(const std::vector<Change>& list) {
    std::string text;
    char line[80];
    for (const Change& c : list) {
        std::snprintf(line, sizeof line, "  %8.1f..%8.1f ms  #%02x%02x%02x\n", c.previousMs, c.ms, c.colour.r,
                      c.colour.g, c.colour.b);
        text += line;
    }
    return text.empty() ? "  (no change)\n" : text;
}

std::vector<Rgb> coloursOf(const std::vector<Change>& list) {
    std::vector<Rgb> result;
    for (const Change& c : list) result.push_back(c.colour);
    return result;
}

// A paint first fills what it repaints with the form's colour; that mostly reaches the screen
// together with the red, but now and then a few ms before it.
std::vector<Change> withoutClearing(const std::vector<Change>& list) {
    std::vector<Change> result;
    for (const Change& c : list)
        if (!(c.colour == kMedGray && !result.empty() && result.back().colour == kCoverColour)) result.push_back(c);
    return result;
}

std::size_t countOf(const std::vector<Change>& list, Rgb colour) {
    return static_cast<std::size_t>(
        std::count_if(list.begin(), list.end(), [&](const Change& c) { return c.colour == colour; }));
}

// A click's time: it reached the server after `before` and had been handled by it at `after`.
struct Press {
    double before = 0;
    double after = 0;
};

// One flash at a point inside the circle: lime, blue, yellow, white.
struct Flash {
    Change lime, blue, yellow, white;
};

class FlashTest : public ::testing::Test {
protected:
    FlashTest() : session_(DemoOptions{.server = XServer::Options{.framebuffer = true}}) {}

    void SetUp() override {
        session_.start();
        session_.waitFirstPaint();
        recorder_.emplace(session_.server(), session_.window(),
                          std::vector<Point>{kCircleOnly, kEllipseAndCircle, kEllipseOnly}, Clock::now());
        recorder_->waitUntil(20);
    }

    Observer& observer() { return session_.observer(); }
    Recorder& recorder() { return *recorder_; }
    double now() const { return recorder_->now(); }
    void sleepUntil(double ms) {
        const double wait = ms - now();
        if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(wait));
    }

    Press press() {
        Press p;
        p.before = now();
        observer().click(session_.window(), kButton1.x + kButton1.width / 2, kButton1.y + kButton1.height / 2);
        p.after = now();
        return p;
    }

    // Covers the shapes and takes the cover away again, which makes the program paint that area
    // anew; the time the cover went.
    double repaintShapes() {
        const Rect client = observer().clientRect(session_.window());
        const Window cover = observer().cover(
            Rect{client.x + kShapesArea.x, client.y + kShapesArea.y, kShapesArea.width, kShapesArea.height},
            kCoverColour);
        std::this_thread::sleep_for(30ms);
        const double uncovered = now();
        observer().uncover(cover);
        return uncovered;
    }

    Change waitFor(std::size_t point, Rgb colour, double afterMs, std::chrono::milliseconds timeout = 3s) {
        const auto change = recorder_->waitFor(point, colour, afterMs, timeout);
        if (!change) {
            ADD_FAILURE() << "no change to " << colour << " at point " << point << " after " << afterMs
                          << " ms; recorder: " << recorder_->failure() << "\n"
                          << trace();
            throw std::runtime_error("the awaited colour never came");
        }
        return *change;
    }

    // Waits for a whole flash at kCircleOnly that begins after the moment.
    Flash waitFlash(double afterMs, std::chrono::milliseconds timeout = 3s) {
        Flash f;
        f.lime = waitFor(kCircle, kLime, afterMs, timeout);
        f.blue = waitFor(kCircle, kBlue, f.lime.ms);
        f.yellow = waitFor(kCircle, kYellow, f.blue.ms);
        f.white = waitFor(kCircle, kWhite, f.yellow.ms);
        return f;
    }

    std::vector<Change> seen(std::size_t point) const { return withoutClearing(recorder_->changesAt(point)); }

    // Every change at the three points, for failure messages.
    std::string trace() const {
        return "kCircleOnly:\n" + describe(recorder_->changesAt(kCircle)) + "kEllipseAndCircle:\n" +
               describe(recorder_->changesAt(kBoth)) + "kEllipseOnly:\n" + describe(recorder_->changesAt(kEllipse));
    }

    DemoSession session_;
    std::optional<Recorder> recorder_;
};

// The steps of a flash last the sleeps between them; lower bounds exact, upper ones loose.
void expectFlashSteps(const std::vector<Change>& list, std::size_t limeIndex) {
    ASSERT_GE(list.size(), limeIndex + 4) << describe(list);
    const Rgb colours[] = {kLime, kBlue, kYellow, kWhite};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(list[limeIndex + i].colour, colours[i]) << describe(list);
    for (std::size_t i = limeIndex + 1; i < limeIndex + 4; ++i) {
        EXPECT_GE(list[i].ms - list[i - 1].previousMs, kStepMs) << "step " << i << "\n" << describe(list);
        EXPECT_LE(list[i].previousMs - list[i - 1].ms, kStepMs + kLateStep) << "step " << i << "\n" << describe(list);
    }
}

TEST_F(FlashTest, OnePressFlashesOnceASecondLaterAndLeavesAWhiteCircle) {
    const Rect client = observer().clientRect(session_.window());
    const Rect pointerArea{client.x + kPointerSpot.x - 4, client.y + kPointerSpot.y - 4, 24, 28};

    const Press p = press();
    // The click put the pointer on the button; away from it, it shows against plain background.
    observer().showPointerAt(client.x + kPointerSpot.x, client.y + kPointerSpot.y);
    ASSERT_TRUE(observer().pointerDrawnIn(pointerArea)) << "no pointer to watch";

    const Change lime = waitFor(kCircle, kLime, p.before);
    int pointerChecks = 0;
    int pointerHidden = 0;
    while (!recorder().waitFor(kCircle, kWhite, lime.ms, 0ms)) {
        if (!observer().pointerDrawnIn(pointerArea)) ++pointerHidden;
        ++pointerChecks;
        std::this_thread::sleep_for(10ms);
    }
    const Change white = waitFor(kCircle, kWhite, lime.ms);
    EXPECT_GE(pointerChecks, 10);
    EXPECT_EQ(pointerHidden, 0) << "the pointer was hidden in " << pointerHidden << " of " << pointerChecks
                                << " looks during the flash";
    recorder().waitUntil(white.ms + 2500);
    recorder().stop();

    const auto circle = seen(kCircle);
    EXPECT_EQ(coloursOf(circle), (std::vector<Rgb>{kLime, kBlue, kYellow, kWhite})) << trace();
    expectFlashSteps(circle, 0);
    EXPECT_GE(lime.ms - p.before, kTimerMs) << trace();
    EXPECT_LE(lime.previousMs - p.after, kTimerMs + kLateTimer) << trace();
    EXPECT_EQ(coloursOf(seen(kBoth)), coloursOf(circle)) << trace();
    EXPECT_TRUE(seen(kEllipse).empty()) << trace();
    EXPECT_EQ(observer().pixel(session_.window(), kEllipseOnly), kWhite);
}

TEST_F(FlashTest, SecondPressWhileTheTimerRunsNeitherRestartsNorExtendsIt) {
    const Press first = press();
    sleepUntil(first.before + 600);
    const Press second = press();
    const Flash f = waitFlash(first.before);
    recorder().waitUntil(f.white.ms + 2500);
    recorder().stop();

    ASSERT_LT(second.after, f.lime.previousMs) << "the second press came too late to test anything\n" << trace();
    EXPECT_GE(f.lime.ms - first.before, kTimerMs) << trace();
    // A restart or an extension would put it at least a full interval after the second press.
    EXPECT_LT(f.lime.previousMs, second.before + kTimerMs - 100) << trace();
    const auto circle = seen(kCircle);
    EXPECT_EQ(coloursOf(circle), (std::vector<Rgb>{kLime, kBlue, kYellow, kWhite})) << trace();
}

TEST_F(FlashTest, PressDuringTheFlashGivesOneMoreFlashAfterIt) {
    const Press first = press();
    const Change lime = waitFor(kCircle, kLime, first.before);
    sleepUntil(lime.ms + 250);
    const Press second = press();
    const Flash one = waitFlash(first.before);
    ASSERT_LT(second.after, one.white.previousMs) << "the second press came after the flash\n" << trace();
    const Flash two = waitFlash(one.white.ms);
    recorder().waitUntil(two.white.ms + 1500);
    recorder().stop();

    // The click waits for the loop, which the flash holds until its white.
    EXPECT_GE(two.lime.ms - one.white.previousMs, kTimerMs) << trace();
    EXPECT_LE(two.lime.previousMs - one.white.ms, kTimerMs + kLateTimer) << trace();
    const auto circle = seen(kCircle);
    EXPECT_EQ(countOf(circle, kLime), 2u) << trace();
    EXPECT_EQ(coloursOf(circle), (std::vector<Rgb>{kLime, kBlue, kYellow, kWhite, kLime, kBlue, kYellow, kWhite}))
        << trace();
    expectFlashSteps(circle, 4);
}

TEST_F(FlashTest, PressDuringAPaintIsHandledAfterIt) {
    const double uncovered = repaintShapes();
    const Change paintStart = waitFor(kCircle, kRed, uncovered);
    sleepUntil(paintStart.ms + 100);
    const Press p = press();
    const Change paintEnd = waitFor(kEllipse, kWhite, paintStart.ms);
    ASSERT_LT(p.after, paintEnd.previousMs) << "the press came after the paint\n" << trace();
    const Flash f = waitFlash(paintEnd.ms);
    recorder().waitUntil(f.white.ms + 1500);
    recorder().stop();

    EXPECT_GE(f.lime.ms - paintEnd.previousMs, kTimerMs) << trace();
    EXPECT_LE(f.lime.previousMs - paintEnd.ms, kTimerMs + kLateTimer) << trace();
    const auto circle = seen(kCircle);
    EXPECT_EQ(coloursOf(circle), (std::vector<Rgb>{kCoverColour, kRed, kLime, kBlue, kYellow, kWhite})) << trace();
    expectFlashSteps(circle, 2);
}

TEST_F(FlashTest, PaintOverTheDueTimeHoldsTheTickBackAndTheFlashLandsOnTheFreshPicture) {
    const Press p = press();
    sleepUntil(p.before + 800);
    const double uncovered = repaintShapes();
    const Change paintStart = waitFor(kCircle, kRed, uncovered);
    const Change paintEnd = waitFor(kEllipse, kWhite, paintStart.ms);
    ASSERT_LT(paintStart.ms, p.before + kTimerMs) << "the paint began after the tick was due\n" << trace();
    const Flash f = waitFlash(p.before);
    recorder().waitUntil(f.white.ms + 1500);
    recorder().stop();

    // Samples read all points at once, so no sample shows lime before the paint's white.
    EXPECT_GE(f.lime.ms, paintEnd.ms) << trace();
    // Due during the paint, the tick is served as soon as the paint lets the loop go.
    EXPECT_LE(f.lime.previousMs - paintEnd.ms, kLateTimer) << trace();
    EXPECT_GE(f.lime.ms - p.before, kTimerMs) << trace();

    const auto circle = seen(kCircle);
    EXPECT_EQ(coloursOf(circle), (std::vector<Rgb>{kCoverColour, kRed, kLime, kBlue, kYellow, kWhite})) << trace();
    // The lime follows the paint's white so closely that the samples may miss that white here.
    auto both = coloursOf(seen(kBoth));
    if (both.size() == 8 && both[4] == kLime) both.insert(both.begin() + 4, kWhite);
    EXPECT_EQ(both, (std::vector<Rgb>{kCoverColour, kRed, kBlue, kYellow, kWhite, kLime, kBlue, kYellow, kWhite}))
        << trace();
    EXPECT_EQ(coloursOf(seen(kEllipse)), (std::vector<Rgb>{kCoverColour, kRed, kBlue, kYellow, kWhite})) << trace();
    expectFlashSteps(circle, 2);
}

TEST_F(FlashTest, RepaintAfterTheFlashWipesTheCircle) {
    const Press p = press();
    const Flash f = waitFlash(p.before);
    sleepUntil(f.white.ms + 100);
    const double uncovered = repaintShapes();
    const Change paintEnd = waitFor(kEllipse, kWhite, uncovered);
    recorder().waitUntil(paintEnd.ms + 1500);
    recorder().stop();

    EXPECT_EQ(coloursOf(seen(kCircle)), (std::vector<Rgb>{kLime, kBlue, kYellow, kWhite, kCoverColour, kRed}))
        << trace();
    EXPECT_EQ(coloursOf(seen(kBoth)),
              (std::vector<Rgb>{kLime, kBlue, kYellow, kWhite, kCoverColour, kRed, kBlue, kYellow, kWhite}))
        << trace();
    EXPECT_EQ(coloursOf(seen(kEllipse)), (std::vector<Rgb>{kCoverColour, kRed, kBlue, kYellow, kWhite}))
        << trace();
    EXPECT_EQ(observer().pixel(session_.window(), kCircleOnly), kRed);
}

// With the open-file limit down to what the program already holds, enabling the timer finds no
// descriptor for it.
TEST_F(FlashTest, NoTimerLeftShowsTheErrorBoxOnceAndTheTimerStaysOn) {
    Program& program = session_.program();
    rlimit original{};
    ASSERT_EQ(prlimit(program.pid(), RLIMIT_NOFILE, nullptr, &original), 0);
    // A limit at the lowest free number leaves the next descriptor just past it, whatever the
    // program holds above that number.
    const int held = program.lowestFreeFd();
    ASSERT_GT(held, 2);
    // Only the soft limit: raising a hard limit again takes CAP_SYS_RESOURCE, which root in a
    // container may lack, and the soft one alone makes timerfd_create fail with EMFILE. The box
    // needs no new descriptor (its text is in a font the widgets loaded already, and FreeType
    // keeps font files mapped, not open), so it opens with the limit at exactly that number.
    const rlimit exhausted{static_cast<rlim_t>(held), original.rlim_max};
    ASSERT_EQ(prlimit(program.pid(), RLIMIT_NOFILE, &exhausted, nullptr), 0);

    const Press first = press();
    const Window box = observer().findWindow("simpledemo", 5s);
    const std::string message = "simpledemo: Not enough timers available.\n";
    EXPECT_NE(program.stderrText().find(message), std::string::npos) << program.stderrText();
    EXPECT_EQ(program.stderrText().find("simpledemo: simpledemo:"), std::string::npos) << program.stderrText();

    // The loop goes on under the box: a cover taken away is painted again.
    sleepUntil(first.after + 500);
    const double uncovered = repaintShapes();
    const Change paintBlue = waitFor(kEllipse, kBlue, uncovered);
    const Change paintEnd = waitFor(kEllipse, kWhite, paintBlue.ms);
    recorder().waitUntil(std::max(first.after + 2000, paintEnd.ms));
    EXPECT_TRUE(observer().isViewable(box));

    observer().focus(box);
    observer().typeText("\n");
    EXPECT_TRUE(observer().waitGone(box, 3s)) << "Return did not close the box";
    ASSERT_EQ(prlimit(program.pid(), RLIMIT_NOFILE, &original, nullptr), 0);

    // The timer counts as on, so this press changes nothing: no flash, and no second box.
    const Press second = press();
    EXPECT_THROW(observer().findWindow("simpledemo", 2s), std::runtime_error) << "a second error box";
    recorder().waitUntil(second.after + 2000);
    recorder().stop();

    const auto circle = seen(kCircle);
    EXPECT_EQ(countOf(circle, kLime), 0u) << trace();
    EXPECT_EQ(coloursOf(circle), (std::vector<Rgb>{kCoverColour, kRed})) << trace();
    EXPECT_EQ(coloursOf(seen(kEllipse)), (std::vector<Rgb>{kCoverColour, kRed, kBlue, kYellow, kWhite}))
        << trace();
    EXPECT_EQ(observer().pixel(session_.window(), kCircleOnly), kRed);
    const std::string errors = program.stderrText();
    EXPECT_EQ(errors, message);
    EXPECT_TRUE(program.running());
}

// When the window is closed, relative to the flash (closed while an error box is open:
// reliability_test.cpp).
enum class CloseAt { WhileTheTimerWaits, DuringTheFlash };

struct CloseCase {
    const char* name;
    CloseAt at;
};

void PrintTo(const CloseCase& c, std::ostream* out) { *out << c.name; }

class CloseDuringFlashTest : public FlashTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseDuringFlashTest, EndsWithExitCodeZeroWithoutHanging) {
    const Press p = press();
    if (GetParam().at == CloseAt::WhileTheTimerWaits) {
        sleepUntil(p.before + 300);
    } else {
        const Change lime = waitFor(kCircle, kLime, p.before);
        sleepUntil(lime.ms + 100);
    }
    const double closeAt = now();
    observer().closeWindow(session_.window());
    const auto code = session_.program().waitExit(5s);
    const double exited = now();
    // The server takes the window away once it sees the connection go.
    recorder().waitUntil(exited + 100);
    recorder().stop();

    ASSERT_TRUE(code.has_value()) << "still running 5 s after the close";
    EXPECT_EQ(*code, 0) << session_.program().stderrText();
    EXPECT_FALSE(session_.program().terminatingSignal().has_value());
    const auto circle = seen(kCircle);
    if (GetParam().at == CloseAt::WhileTheTimerWaits) {
        EXPECT_LE(exited - closeAt, 1000) << "slow to end";
        EXPECT_EQ(countOf(circle, kLime), 0u) << trace();
    } else {
        // The running flash finishes first, its last sleep included. Its white is sent together
        // with the window's unmapping, so the samples need not show it.
        EXPECT_LE(exited - closeAt, 3 * kStepMs + 1000) << "slow to end";
        ASSERT_GE(circle.size(), 4u) << trace();
        EXPECT_EQ(coloursOf({circle.begin(), circle.begin() + 3}), (std::vector<Rgb>{kLime, kBlue, kYellow}))
            << trace();
        EXPECT_GE(circle[3].ms - circle[0].previousMs, 3 * kStepMs) << "gone before the flash ended\n" << trace();
        EXPECT_EQ(countOf(circle, kLime), 1u) << trace();
    }
}

INSTANTIATE_TEST_SUITE_P(Moments, CloseDuringFlashTest,
                         ::testing::Values(CloseCase{"WhileTheTimerWaits", CloseAt::WhileTheTimerWaits},
                                           CloseCase{"DuringTheFlash", CloseAt::DuringTheFlash}),
                         [](const ::testing::TestParamInfo<CloseCase>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
}  // namespace e2e
