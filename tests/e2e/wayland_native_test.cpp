// The program as a native Wayland client, under headless compositors with no XWayland, so that
// it cannot fall back to X: weston and sway. What the output shows is read from the compositor's
// screenshots; where the window lies on the output is found by its grey client area.
//   weston: the first paint's sequence and "Press Here" after it. Its headless backend has no
//     seat, so nothing here can give input, move or show a pointer, or close a window.
//   sway: the same, and through its input the pointer (hidden during the sequence, as grim -c
//     shows it), the memo typed into (wtype), the flash after a click on "Press Here" and a
//     close (xdg_toplevel.close through swaymsg) that ends the program with 0.
// The backend is forced with SIMPLEDEMO_BACKEND=wayland, or chosen from WAYLAND_DISPLAY alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "DemoSession.h"
#include "Process.h"
#include "WaylandCompositor.h"
#include "WaylandObserver.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Kind = WaylandCompositor::Kind;

// Upper bounds only: a shared machine may be slow to serve a screenshot.
constexpr double kNativeSlackMs = 300;
constexpr char kAppId[] = "simpledemo";
// A point of "Press Here"'s face, inside its bevel and off its caption.
constexpr Point kButtonFace{kButton1.x + 4, kButton1.y + 4};
const Point kButtonCentre{kButton1.x + kButton1.width / 2, kButton1.y + kButton1.height / 2};

// The memo's middle, off its border and its text.
const Point kMemoMiddle{kMemo.x + kMemo.width / 2, kMemo.y + kMemo.height / 2};

enum Look { kAtSquare, kAtEllipse, kAtButton, kAtMemo };

// Whether "Press Here" shows in a picture of its rectangle: a face that is not the form's grey,
// and a caption's dark pixels on it.
bool buttonShows(const Image& button) {
    if (button.width() == 0 || button.count(kMedGray) >= static_cast<std::size_t>(button.width() * button.height() / 2))
        return false;
    int dark = 0;
    for (int y = 4; y < button.height() - 4; ++y)
        for (int x = 4; x < button.width() - 4; ++x) {
            const Rgb p = button.at(x, y);
            dark += p.r + p.g + p.b < 3 * 96;
        }
    return dark >= 20;
}

std::string describe(const std::vector<ClientLook>& looks) {
    std::ostringstream text;
    if (looks.empty()) return "no look showed the client area";
    text << looks.size() << " looks, the client at " << looks.front().client;
    const char* names[] = {"square", "ellipse", "button"};
    for (std::size_t point = 0; point < looks.front().colours.size() && point < 3; ++point) {
        text << "\n  " << names[point] << ": from " << looks.front().ms << " ms " << looks.front().colours[point];
        for (const Change& c : changes(samplesOf(looks), point))
            text << ", " << c.previousMs << ".." << c.ms << " ms " << c.colour;
    }
    return text.str();
}

// The program on one compositor, with the observer's view of it.
class NativeSession {
public:
    explicit NativeSession(Kind kind) : compositor_({.kind = kind}), observer_(compositor_) {}
    ~NativeSession() {
        if (!program_) return;
        program_->sendSignal(SIGKILL);
        program_->waitExit(5s);
        const std::string errors = program_->stderrText();
        for (const char* marker : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:", "WARNING: ThreadSanitizer"})
            EXPECT_EQ(errors.find(marker), std::string::npos) << "sanitizer report:\n" << errors;
    }

    WaylandCompositor& compositor() { return compositor_; }
    WaylandObserver& observer() { return observer_; }
    Process& program() { return *program_; }

    // Starts the program with nothing but the compositor to show it on.
    void start(bool forced) {
        Process::Options options;
        options.argv = {SIMPLEDEMO_PATH};
        options.setEnvironment = compositor_.clientEnvironment();
        if (forced) options.setEnvironment["SIMPLEDEMO_BACKEND"] = "wayland";
        options.unsetEnvironment = WaylandCompositor::clientEnvironmentRemoved();
        started_ = Clock::now();
        program_ = std::make_unique<Process>(options);
    }

    // Watches from the start until the ellipse is white and "Press Here" shows, then `after`
    // more, in which a second sequence would show.
    std::vector<ClientLook> watchFirstPaint(std::optional<Rect> pointerBox = std::nullopt,
                                            std::chrono::milliseconds after = 700ms) {
        std::optional<double> done;
        return observer_.watch(
            {.points = {kSquareOnly, kEllipseOnly, kButtonFace, kMemoMiddle},
             .background = kMedGray,
             .pointerBox = pointerBox,
             .origin = started_,
             .timeout = 10s,
             .crop = kButton1,
             .worthGoingOn = [this] { return program_->running(); }},
            [&](const ClientLook& look) {
                if (!done && look.colours[kAtEllipse] == kWhite && buttonShows(look.crop)) done = look.replyMs;
                return !done || look.ms < *done + static_cast<double>(after.count());
            });
    }

    // Waits until the first paint has finished; returns where the client area is on the output.
    Point waitFirstPaint() {
        const std::vector<ClientLook> looks = watchFirstPaint(std::nullopt, 0ms);
        if (looks.empty() || !buttonShows(looks.back().crop))
            throw std::runtime_error("the first paint did not finish: " + whyNot(looks));
        return looks.back().client;
    }

    // What went wrong, for a failure's message: the program's end, or what the output showed.
    std::string whyNot(const std::vector<ClientLook>& looks) {
        std::ostringstream text;
        if (!program_->running())
            text << "the program ended with status " << program_->waitExit(0ms).value_or(-1) << "; its error output:\n"
                 << program_->stderrText();
        else
            text << describe(looks);
        return text.str();
    }

    Clock::time_point started() const { return started_; }
    double msSinceStart() const { return std::chrono::duration<double, std::milli>(Clock::now() - started_).count(); }

private:
    WaylandCompositor compositor_;
    WaylandObserver observer_;
    std::unique_ptr<Process> program_;
    Clock::time_point started_;
};

// The distinct colours at a point, in order, leaving out the grey that shows before the paint.
std::vector<Rgb> colourRun(const std::vector<ClientLook>& looks, std::size_t point) {
    std::vector<Rgb> run;
    if (!looks.empty()) run.push_back(looks.front().colours[point]);
    for (const Change& c : changes(samplesOf(looks), point)) run.push_back(c.colour);
    if (!run.empty() && run.front() == kMedGray) run.erase(run.begin());
    return run;
}

// Red first, then the ellipse blue, yellow and white 200 ms apart, once; "Press Here" only after.
void expectOneSequence(const std::vector<ClientLook>& looks, const std::string& why) {
    ASSERT_FALSE(looks.empty()) << why;
    ASSERT_EQ(colourRun(looks, kAtEllipse), (std::vector<Rgb>{kRed, kBlue, kYellow, kWhite})) << why;
    EXPECT_EQ(colourRun(looks, kAtSquare), (std::vector<Rgb>{kRed})) << why;
    const std::vector<Change> ellipse = changes(samplesOf(looks), kAtEllipse);
    // The red's first showing, then each step after it.
    // A window that shows red at once was not there at the screenshot before.
    std::vector<Change> steps;
    if (looks.front().colours[kAtEllipse] == kRed)
        steps.push_back(Change{looks.front().replyMs, std::max(0.0, looks.front().lastMissMs), kRed});
    steps.insert(steps.end(), ellipse.begin(), ellipse.end());
    for (std::size_t i = 1; i < steps.size(); ++i) {
        EXPECT_GE(steps[i].ms - steps[i - 1].previousMs, 200.0) << "the step to " << steps[i].colour << "; " << why;
        EXPECT_LE(steps[i].previousMs - steps[i - 1].ms, 200.0 + kNativeSlackMs)
            << "the step to " << steps[i].colour << "; " << why;
    }
    for (const ClientLook& look : looks)
        if (look.colours[kAtEllipse] != kWhite) {
            EXPECT_EQ(look.colours[kAtButton], kMedGray) << "\"Press Here\" before the end of the paint, at " << look.ms
                                                         << " ms; " << why;
        }
    // The memo waits for its paint until the form's ends, showing its background meanwhile, as
    // an X server fills an exposed child window at once.
    for (const ClientLook& look : looks)
        if (look.colours[kAtSquare] == kRed && look.colours[kAtEllipse] != kWhite) {
            EXPECT_EQ(look.colours[kAtMemo], kWhite) << "the memo's place during the sequence, at " << look.ms
                                                     << " ms; " << why;
        }
    EXPECT_TRUE(buttonShows(looks.back().crop)) << "\"Press Here\" never showed; " << why;
}

struct NativeCase {
    Kind kind;
    bool forced;  // SIMPLEDEMO_BACKEND=wayland, or WAYLAND_DISPLAY alone
};

std::string nativeName(const testing::TestParamInfo<NativeCase>& p) {
    return std::string(p.param.kind == Kind::Weston ? "weston" : "sway") + (p.param.forced ? "_forced" : "_chosen");
}

class WaylandNative : public testing::TestWithParam<NativeCase> {};

TEST_P(WaylandNative, PaintsOneSequenceRedFirstThenPressHere) {
    NativeSession session(GetParam().kind);
    session.start(GetParam().forced);
    const std::vector<ClientLook> looks = session.watchFirstPaint();
    expectOneSequence(looks, session.whyNot(looks));
    if (GetParam().kind == Kind::Sway) {
        EXPECT_TRUE(session.observer().hasWindow(kAppId)) << "no window with app_id simpledemo";
    }
}

INSTANTIATE_TEST_SUITE_P(Compositors, WaylandNative,
                         testing::Values(NativeCase{Kind::Weston, true}, NativeCase{Kind::Weston, false},
                                         NativeCase{Kind::Sway, true}, NativeCase{Kind::Sway, false}),
                         nativeName);

// sway's input: a seat with a virtual pointer and keyboard. The backend is forced.
class WaylandNativeSway : public testing::Test {
protected:
    NativeSession session_{Kind::Sway};
};

// The pointer waits over the place where the window will be; grim -c shows it. A client can hide
// it only once the compositor has told it the pointer entered its window, which comes after its
// first frame shows: until then sway shows its own arrow there. So from 100 ms after the window
// first shows until the ellipse turns white, no picture may show the pointer; after that it shows
// again.
TEST(WaylandNativeSwayPointer, HiddenDuringTheSequenceShownAfter) {
    const Point pointer{700, 400};
    const Rect box{pointer.x - 2, pointer.y - 2, 26, 26};
    // Enough pictures for the check to mean something: a loaded machine (the sanitized rounds run
    // beside other tests) may take too few during one sequence, and then the program is started
    // once more on a compositor of its own, up to three times.
    constexpr int kEnoughPictures = 3;
    for (int attempt = 1;; ++attempt) {
        NativeSession session(Kind::Sway);
        session.observer().movePointer(pointer);
        session.start(true);
        const std::vector<ClientLook> looks = session.watchFirstPaint(box, 1500ms);
        const std::string why = session.whyNot(looks);
        ASSERT_FALSE(looks.empty()) << why;
        ASSERT_EQ(looks.back().colours[kAtEllipse], kWhite) << why;
        const double entered = looks.front().replyMs + 100;
        int checked = 0;
        std::vector<double> shownDuring;
        std::optional<double> shownAgain;
        for (const ClientLook& look : looks) {
            if (look.colours[kAtEllipse] != kWhite) {
                if (look.ms < entered) continue;
                ++checked;
                if (look.pointerShown) shownDuring.push_back(look.ms);
            } else if (look.pointerShown && !shownAgain) {
                shownAgain = look.ms;
            }
        }
        if (checked < kEnoughPictures && attempt < 3) continue;
        EXPECT_GE(checked, kEnoughPictures) << "too few pictures during the sequence in 3 starts; " << why;
        EXPECT_TRUE(shownDuring.empty()) << "the pointer shows during the sequence in " << shownDuring.size() << " of "
                                         << checked << " pictures, from " << shownDuring.front() << " to "
                                         << shownDuring.back() << " ms; " << why;
        EXPECT_TRUE(shownAgain) << "the pointer did not show again after the sequence; " << why;
        break;
    }
}

TEST_F(WaylandNativeSway, MemoTakesTypedText) {
    session_.start(true);
    const Point client = session_.waitFirstPaint();
    const Rect memo{client.x + kMemo.x, client.y + kMemo.y, kMemo.width, kMemo.height};
    auto memoPicture = [&] {
        const Image shot = session_.observer().screenshot();
        Image part(memo.width, memo.height);
        for (int y = 0; y < memo.height; ++y)
            for (int x = 0; x < memo.width; ++x) part.set(x, y, shot.at(memo.x + x, memo.y + y));
        return part;
    };
    const Image before = memoPicture();
    session_.observer().type("WWWWWWWW");
    // Eight wide letters move the first line's text along: far more pixels than the caret's.
    std::size_t changed = 0;
    for (const auto deadline = Clock::now() + 5s; Clock::now() < deadline && changed < 200;) {
        const Image now = memoPicture();
        changed = 0;
        for (std::size_t i = 0; i < now.pixels().size(); ++i) changed += now.pixels()[i] != before.pixels()[i];
    }
    EXPECT_GE(changed, 200u) << "the memo barely changed after typing; " << session_.whyNot({});
}

TEST_F(WaylandNativeSway, PressHereFlashesTheCircleASecondLater) {
    session_.start(true);
    const Point client = session_.waitFirstPaint();
    const auto pressed = Clock::now();
    session_.observer().click(Point{client.x + kButtonCentre.x, client.y + kButtonCentre.y});
    const double pressSent = std::chrono::duration<double, std::milli>(Clock::now() - pressed).count();
    const std::vector<ClientLook> looks =
        session_.observer().watch({.points = {kCircleOnly}, .background = kMedGray, .origin = pressed, .timeout = 5s},
                                  [](const ClientLook& look) { return look.colours[0] != kWhite; });
    const std::string why = describe(looks) + "\n" + session_.whyNot(looks);
    std::vector<Rgb> run;
    if (!looks.empty()) run.push_back(looks.front().colours[0]);
    for (const Change& c : changes(samplesOf(looks), 0)) run.push_back(c.colour);
    ASSERT_EQ(run, (std::vector<Rgb>{kRed, kLime, kBlue, kYellow, kWhite})) << why;
    const std::vector<Change> flash = changes(samplesOf(looks), 0);
    EXPECT_GE(flash[0].ms, 1000.0) << why;
    EXPECT_LE(flash[0].previousMs - pressSent, 1000.0 + kNativeSlackMs) << why;
    for (std::size_t i = 1; i < flash.size(); ++i) {
        EXPECT_GE(flash[i].ms - flash[i - 1].previousMs, 200.0) << "step " << i << "; " << why;
        EXPECT_LE(flash[i].previousMs - flash[i - 1].ms, 200.0 + kNativeSlackMs) << "step " << i << "; " << why;
    }
}

TEST_F(WaylandNativeSway, CloseEndsTheProgramWithZero) {
    session_.start(true);
    session_.waitFirstPaint();
    ASSERT_TRUE(session_.observer().hasWindow(kAppId));
    session_.observer().close(kAppId);
    EXPECT_EQ(session_.program().waitExit(5s), 0) << session_.program().stderrText();
    EXPECT_FALSE(session_.observer().hasWindow(kAppId));
}

// A close asked while the first paint runs takes effect once its sequence has ended: asked while
// the ellipse is red or blue, the program ends no sooner than 200 ms after the yellow showed
// (the white's pause). Less one frame of the compositor's (17 ms): the screen cannot show the
// yellow before the program drew it, but may show it that much later. (The red itself is no
// anchor: sway may show a new window only some time into its first paint.)
TEST_F(WaylandNativeSway, CloseDuringTheSequenceWaitsForItsEnd) {
    session_.start(true);
    std::optional<double> closed;
    std::optional<Rgb> closedAt;
    const std::vector<ClientLook> looks = session_.observer().watch(
        {.points = {kSquareOnly, kEllipseOnly}, .background = kMedGray, .origin = session_.started(),
         .timeout = 10s, .worthGoingOn = [&] { return session_.program().running(); }},
        [&](const ClientLook& look) {
            const Rgb ellipse = look.colours[1];
            if (closed || look.colours[0] != kRed) return true;
            if (ellipse != kRed && ellipse != kBlue) return false;
            closedAt = ellipse;
            session_.observer().close(kAppId);
            closed = session_.msSinceStart();
            return true;
        });
    const double ended = session_.msSinceStart();
    ASSERT_TRUE(closed) << "no picture showed the sequence before its yellow; " << session_.whyNot(looks);
    EXPECT_EQ(session_.program().waitExit(5s), 0) << session_.program().stderrText();
    const std::vector<Change> ellipse = changes(samplesOf(looks), 1);
    const auto yellow = std::find_if(ellipse.begin(), ellipse.end(), [](const Change& c) { return c.colour == kYellow; });
    ASSERT_NE(yellow, ellipse.end()) << "closed at " << *closedAt << ", the program ended " << ended - *closed
                                     << " ms after the close, before its ellipse showed yellow; " << describe(looks);
    EXPECT_GE(ended - yellow->previousMs, 200.0 - 17.0)
        << "the program ended " << ended - *closed << " ms after the close, within the white's pause; " << describe(looks);
}

}  // namespace
}  // namespace e2e
