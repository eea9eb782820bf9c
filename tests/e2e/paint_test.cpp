// The picture the paint handler leaves and the way it gets there: the shapes pixel by pixel, the
// timeline of the colours, the pointer and "Press Here", repaints of part of the window, and a
// window smaller than the picture.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DemoSession.h"
#include "Sampler.h"

// Raw Xlib last: its macros (None, Bool, Status, ...) would break the headers above.
#include <X11/Xlib.h>

namespace e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Slack on top of a step's nominal length for the upper bounds; the machines are shared.
constexpr double kSlackMs = 300;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Whether the pointer was drawn in the rectangle, asked for after ms and answered by replyMs.
struct PointerLook {
    double ms = 0;
    double replyMs = 0;
    bool drawn = false;
};

struct Recording {
    std::vector<Sample> samples;
    std::vector<PointerLook> pointer;
    double actionMs = -1;  // when the action was taken, if one was given
};

struct RecordOptions {
    Point origin{};                              // root position of the client area
    std::vector<Point> points;                   // client coordinates
    std::optional<Rect> pointerRect{};           // root coordinates
    std::chrono::milliseconds timeout = 5000ms;  // at most this long
    std::function<bool(const Recording&)> done{};
    std::chrono::milliseconds tail = 300ms;  // how long to go on once done says so
    std::function<void()> action{};
    std::chrono::milliseconds actionAt = 50ms;
};

// Now and then a single look finds the pointer missing from the framebuffer while it is shown:
// the server had not put it back yet when the look read the file. A hidden look between two
// drawn ones is such a miss; the paint hides the pointer for hundreds of milliseconds, many looks.
void forgiveLoneHiddenLooks(std::vector<PointerLook>& looks) {
    for (std::size_t i = 0; i < looks.size(); ++i) {
        const bool before = i == 0 || looks[i - 1].drawn;
        const bool after = i + 1 == looks.size() || looks[i + 1].drawn;
        if (!looks[i].drawn && before && after && looks.size() > 1) looks[i].drawn = true;
    }
}

// Whether two looks in a row after that moment found the pointer hidden.
bool hiddenAfter(const std::vector<PointerLook>& looks, double ms) {
    for (std::size_t i = 1; i < looks.size(); ++i)
        if (looks[i - 1].ms > ms && !looks[i - 1].drawn && !looks[i].drawn) return true;
    return false;
}

// The looks made wholly after one moment and before another, and how many found the pointer.
struct PaintLooks {
    int all = 0;
    int drawn = 0;
};

PaintLooks looksBetween(const std::vector<PointerLook>& looks, double afterMs, double beforeMs) {
    PaintLooks result;
    for (const PointerLook& look : looks)
        if (look.ms >= afterMs && look.replyMs <= beforeMs) {
            ++result.all;
            if (look.drawn) ++result.drawn;
        }
    return result;
}

bool pointerShows(Observer& observer, Rect rect) {
    const auto deadline = Clock::now() + 2s;
    while (Clock::now() < deadline)
        if (observer.pointerDrawnIn(rect)) return true;
    return false;
}

// Like Observer::watch, but with the pointer polled in the same loop, a screen origin given
// rather than taken from a window (so it can begin before the window exists), an action taken
// part-way, and an end once `done` holds.
Recording record(Observer& observer, const RecordOptions& options) {
    std::vector<Point> rootPoints;
    for (const Point& p : options.points) rootPoints.push_back(Point{options.origin.x + p.x, options.origin.y + p.y});
    Recording out;
    const auto start = Clock::now();
    Sampler sampler(observer, start);
    std::optional<double> doneAt;
    for (;;) {
        const double now = msSince(start);
        if (options.action && out.actionMs < 0 && now >= static_cast<double>(options.actionAt.count())) {
            out.actionMs = msSince(start);
            options.action();
        }
        out.samples.push_back(sampler.take(rootPoints));
        if (options.pointerRect) {
            PointerLook look;
            look.ms = msSince(start);
            look.drawn = observer.pointerDrawnIn(*options.pointerRect);
            look.replyMs = msSince(start);
            out.pointer.push_back(look);
        }
        if (!doneAt && options.done && (out.actionMs >= 0 || !options.action) && options.done(out))
            doneAt = msSince(start);
        if (doneAt && msSince(start) - *doneAt >= static_cast<double>(options.tail.count())) break;
        if (msSince(start) >= static_cast<double>(options.timeout.count())) break;
        std::this_thread::sleep_for(1ms);
    }
    forgiveLoneHiddenLooks(out.pointer);
    return out;
}

// The colours a point went through, without repeats: where it began, then each change.
std::vector<Rgb> colourSequence(const std::vector<Change>& changes, Rgb first) {
    std::vector<Rgb> sequence{first};
    for (const Change& c : changes) sequence.push_back(c.colour);
    return sequence;
}

std::vector<Rgb> coloursOf(const std::vector<Change>& changes) {
    std::vector<Rgb> colours;
    for (const Change& c : changes) colours.push_back(c.colour);
    return colours;
}

std::string describe(const std::vector<Change>& changes) {
    std::ostringstream text;
    for (const Change& c : changes) text << "\n  " << c.colour << " between " << c.previousMs << " and " << c.ms << " ms";
    return text.str();
}

std::string describe(const std::vector<PointerLook>& looks) {
    std::ostringstream text;
    bool first = true, last = false;
    for (const PointerLook& look : looks) {
        if (first || look.drawn != last) text << "\n  " << (look.drawn ? "drawn" : "hidden") << " from " << look.ms << " ms";
        first = false;
        last = look.drawn;
    }
    return text.str();
}

// The pointer: shown before the paint, hidden from the red square until the white ellipse, shown
// from then on.
void expectPointerHiddenDuringPaint(const std::vector<PointerLook>& looks, const Change& red, const Change& white) {
    EXPECT_TRUE(looks.front().drawn) << describe(looks);
    const PaintLooks during = looksBetween(looks, red.ms, white.previousMs);
    EXPECT_EQ(during.drawn, 0) << "the pointer showed during the paint (red " << red.ms << " ms, white "
                               << white.previousMs << " ms):" << describe(looks);
    EXPECT_GE(during.all, 20) << "too few looks at the pointer during the paint";
    const auto shownAgain = std::find_if(looks.begin(), looks.end(),
                                         [&](const PointerLook& look) { return look.ms >= red.ms && look.drawn; });
    ASSERT_NE(shownAgain, looks.end()) << "the pointer never came back:" << describe(looks);
    EXPECT_LE(std::prev(shownAgain)->ms - white.ms, kSlackMs) << "ms from the white ellipse to the pointer";
    EXPECT_TRUE(std::all_of(shownAgain, looks.end(), [](const PointerLook& look) { return look.drawn; }))
        << describe(looks);
}

// The changes at a point from the first one to `colour` on.
std::vector<Change> fromFirst(const std::vector<Change>& changes, Rgb colour) {
    const auto it = std::find_if(changes.begin(), changes.end(), [&](const Change& c) { return c.colour == colour; });
    return {it, changes.end()};
}

// Index of the first sample whose colour at the point is `colour`.
std::optional<std::size_t> firstSampleWith(const Recording& r, std::size_t point, Rgb colour) {
    for (std::size_t i = 0; i < r.samples.size(); ++i)
        if (r.samples[i].colours[point] == colour) return i;
    return std::nullopt;
}

const Rgb kCoverColour{0, 128, 128};

// ---------------------------------------------------------------------------------------------
// The finished picture.

struct PixelCase {
    Point at;
    Rgb colour;
    const char* why;
};

const PixelCase kPicture[] = {
    {{30, 60}, kRed, "fill inside the square"},
    {{20, 110}, kBlack, "square's left edge, mid-side"},
    {{21, 110}, kRed, "the outline is 1 pixel wide (left)"},
    {{110, 20}, kBlack, "square's top edge, mid-side"},
    {{110, 21}, kRed, "the outline is 1 pixel wide (top)"},
    {{199, 60}, kBlack, "square's right edge is x 199"},
    {{198, 60}, kRed, "the outline is 1 pixel wide (right)"},
    {{60, 199}, kBlack, "square's bottom edge is y 199"},
    {{60, 198}, kRed, "the outline is 1 pixel wide (bottom)"},
    {{200, 60}, kMedGray, "right edge excluded: x 200 is background"},
    {{60, 200}, kMedGray, "bottom edge excluded: y 200 is background"},
    {{20, 20}, kMedGray, "rounded corner: the corner pixel is cut"},
    {{21, 21}, kMedGray, "rounded corner: cut one pixel in"},
    {{22, 22}, kMedGray, "rounded corner: cut two pixels in"},
    {{23, 23}, kBlack, "rounded corner: the outline crosses the diagonal here"},
    {{30, 20}, kBlack, "top outline where the corner has ended"},
    {{199, 20}, kMedGray, "top right corner cut"},
    {{199, 199}, kMedGray, "bottom right corner cut"},
    {{125, 150}, kWhite, "ellipse centre"},
    {{50, 150}, kBlack, "ellipse's left extreme"},
    {{51, 150}, kWhite, "the ellipse's outline is 1 pixel wide (left)"},
    {{199, 150}, kBlack, "ellipse's right extreme, on the square's outline"},
    {{198, 150}, kWhite, "the ellipse's outline is 1 pixel wide (right)"},
    {{125, 100}, kBlack, "ellipse's top outline"},
    {{125, 101}, kWhite, "the ellipse's outline is 1 pixel wide (top)"},
    {{125, 99}, kRed, "square above the ellipse"},
    {{125, 199}, kBlack, "ellipse's bottom outline"},
    {{125, 198}, kWhite, "the ellipse's outline is 1 pixel wide (bottom)"},
    {{125, 200}, kMedGray, "below the ellipse and the square"},
    {{49, 150}, kRed, "left of the ellipse, inside the square"},
    {{10, 10}, kMedGray, "background outside the square"},
};

TEST(Picture, FinishedPaintAtChosenPixels) {
    DemoSession session;
    const Window window = session.start();
    session.waitFirstPaint();
    const Image image = session.observer().grab(window, Rect{0, 0, 220, 220});
    for (const PixelCase& c : kPicture)
        EXPECT_EQ(image.at(c.at.x, c.at.y), c.colour) << c.at << ": " << c.why;
}

// ---------------------------------------------------------------------------------------------
// The first paint, from before the window is mapped until after it ended.

TEST(PaintTimeline, FirstPaintStepsPointerAndButton) {
    DemoSession session({.server = {.framebuffer = true}});
    Observer& observer = session.observer();
    // On the grey background, away from the shapes and the controls.
    const Point pointer{600, 400};
    const Rect pointerRect{pointer.x - 4, pointer.y - 4, 24, 28};
    observer.showPointerAt(pointer.x, pointer.y);
    ASSERT_TRUE(pointerShows(observer, pointerRect)) << "no pointer before the program started";

    enum { kSquare, kEllipse, kBackground, kButton };
    const Point buttonFace{30, 236};  // left of "Press Here", on the button's face
    Program program(session.server(), SIMPLEDEMO_PATH);
    // Without a window manager the client area is where the root is, so the points can be watched
    // before the window exists.
    const Recording r = record(observer, {.origin = {0, 0},
                                          .points = {kSquareOnly, kEllipseOnly, {10, 10}, buttonFace},
                                          .pointerRect = pointerRect,
                                          .timeout = 10000ms,
                                          .done =
                                              [&](const Recording& rec) {
                                                  const Sample& s = rec.samples.back();
                                                  return s.colours[kEllipse] == kWhite && s.colours[kButton] != kMedGray &&
                                                         rec.pointer.back().drawn;
                                              },
                                          .tail = 300ms});
    const Window window = observer.findWindow(kTitle, 1s);
    ASSERT_EQ(observer.clientRect(window).x, 0);
    ASSERT_EQ(observer.clientRect(window).y, 0);

    const auto square = changes(r.samples, kSquare);
    const auto ellipse = changes(r.samples, kEllipse);
    const auto squareRed = fromFirst(square, kRed);
    ASSERT_EQ(squareRed.size(), 1u) << "the square turns red once and stays so:" << describe(square);
    const auto steps = fromFirst(ellipse, kRed);
    ASSERT_EQ(coloursOf(steps), (std::vector<Rgb>{kRed, kBlue, kYellow, kWhite})) << describe(ellipse);
    const Change& red = squareRed[0];
    const Change& blue = steps[1];
    const Change& yellow = steps[2];
    const Change& white = steps[3];

    // Red shows first and the ellipse changes 200 ms apart at least, each step in reasonable time.
    EXPECT_LE(red.ms, blue.previousMs) << "the ellipse changed before the square was red";
    EXPECT_GE(blue.ms - red.previousMs, 200);
    EXPECT_GE(yellow.ms - blue.previousMs, 200);
    EXPECT_GE(white.ms - yellow.previousMs, 200);
    EXPECT_LE(blue.previousMs - red.ms, 200 + kSlackMs);
    EXPECT_LE(yellow.previousMs - blue.ms, 200 + kSlackMs);
    EXPECT_LE(white.previousMs - yellow.ms, 200 + kSlackMs);
    EXPECT_LE(white.previousMs - red.ms, 600 + 2 * kSlackMs);

    // Nothing but background at a point off the shapes once the window shows.
    const auto background = changes(r.samples, kBackground);
    const auto grey = fromFirst(background, kMedGray);
    ASSERT_FALSE(grey.empty()) << describe(background);
    EXPECT_EQ(grey.size(), 1u) << "the background changed after it first showed:" << describe(background);

    // "Press Here" shows only once the ellipse is white.
    const auto whiteSample = firstSampleWith(r, kEllipse, kWhite);
    ASSERT_TRUE(whiteSample);
    std::optional<std::size_t> buttonSample;
    for (std::size_t i = 0; i < r.samples.size() && !buttonSample; ++i)
        if (r.samples[i].colours[kButton] != kMedGray && r.samples[i].colours[kBackground] == kMedGray) buttonSample = i;
    ASSERT_TRUE(buttonSample) << "\"Press Here\" never showed";
    EXPECT_GE(*buttonSample, *whiteSample) << "\"Press Here\" showed " << r.samples[*buttonSample].ms
                                           << " ms in, before the white ellipse at " << white.ms << " ms";
    if (*buttonSample > 0) {
        EXPECT_LE(r.samples[*buttonSample - 1].ms - white.ms, kSlackMs) << "ms from the white ellipse to \"Press Here\"";
    }

    expectPointerHiddenDuringPaint(r.pointer, red, white);
    expectNoSanitizerReport(program);
}

// Remote viewers are sent the cursor's shape, which hiding it screen-wide leaves as it was: over
// the program's window the shape is an empty one during the paint, and the usual one after it.
TEST(PaintTimeline, CursorShapeOverTheWindowIsEmptyDuringThePaint) {
    DemoSession session;
    Observer& observer = session.observer();
    observer.showPointerAt(600, 400);
    ASSERT_FALSE(observer.cursorEmpty()) << "no cursor before the program started";
    const Window window = session.start();
    // The ellipse is blue in the middle of the paint.
    ASSERT_TRUE(observer.waitForPixel(window, kEllipseOnly, kBlue, 10s)) << "the paint never reached the blue ellipse";
    EXPECT_TRUE(observer.cursorEmpty()) << "the cursor over the window kept its shape during the paint";
    session.waitFirstPaint();
    EXPECT_FALSE(observer.cursorEmpty()) << "the cursor's shape did not come back after the paint";
}

// A server without XFIXES cannot hide the pointer screen-wide; over the program's window it is
// hidden during the paint all the same.
TEST(PaintTimeline, PointerHiddenOverTheWindowWithoutXFixes) {
    XServer server({.framebuffer = true, .disabledExtensions = {"XFIXES"}});
    auto observer = std::make_unique<Observer>(server);
    const Point pointer{600, 400};
    const Rect pointerRect{pointer.x - 4, pointer.y - 4, 24, 28};
    observer->showPointerAt(pointer.x, pointer.y);
    ASSERT_TRUE(pointerShows(*observer, pointerRect)) << "no pointer before the program started";

    enum { kSquare, kEllipse };
    Program program(server, SIMPLEDEMO_PATH);
    const Recording r = record(*observer, {.origin = {0, 0},
                                           .points = {kSquareOnly, kEllipseOnly},
                                           .pointerRect = pointerRect,
                                           .timeout = 10000ms,
                                           .done =
                                               [&](const Recording& rec) {
                                                   return rec.samples.back().colours[kEllipse] == kWhite &&
                                                          rec.pointer.back().drawn;
                                               },
                                           .tail = 300ms});
    const auto squareRed = fromFirst(changes(r.samples, kSquare), kRed);
    const auto ellipse = changes(r.samples, kEllipse);
    const auto steps = fromFirst(ellipse, kRed);
    ASSERT_FALSE(squareRed.empty()) << "the square never turned red";
    ASSERT_EQ(coloursOf(steps), (std::vector<Rgb>{kRed, kBlue, kYellow, kWhite})) << describe(ellipse);
    expectPointerHiddenDuringPaint(r.pointer, squareRed[0], steps[3]);
    EXPECT_TRUE(program.running());

    // Such a server aborts once one of two clients leaves. The observer leaves first, so that the
    // program sees its server go and ends on its own.
    observer.reset();
    EXPECT_TRUE(program.waitExit(5s).has_value()) << "the program went on without its server";
    expectNoSanitizerReport(program);
}

// ---------------------------------------------------------------------------------------------
// Repaints of part of the window: the whole sequence runs again, drawn only where it was exposed.

class PartialRepaint : public ::testing::Test {
protected:
    PartialRepaint() : session_({.server = {.framebuffer = true}}) {}

    void SetUp() override {
        observer().showPointerAt(kPointer.x, kPointer.y);
        window_ = session_.start();
        session_.waitFirstPaint();
        ASSERT_EQ(observer().clientRect(window_).x, 0);
        ASSERT_EQ(observer().clientRect(window_).y, 0);
        ASSERT_TRUE(pointerShows(observer(), kPointerRect)) << "the pointer is not back after the first paint";
    }

    // Covers the strip, then records while the cover goes away, until the pointer was hidden and
    // is back and `settled` holds.
    Recording exposeStrip(Rect strip, const std::vector<Point>& points,
                          const std::function<bool(const Sample&)>& settled) {
        const Window cover = observer().cover(strip, kCoverColour);
        return recordRepaint([&] { observer().uncover(cover); }, points, settled);
    }

    // Records while `expose` makes the program paint, until the pointer was hidden and is back and
    // `settled` holds.
    Recording recordRepaint(const std::function<void()>& expose, const std::vector<Point>& points,
                            const std::function<bool(const Sample&)>& settled) {
        return record(observer(), {.origin = {0, 0},
                                   .points = points,
                                   .pointerRect = kPointerRect,
                                   .timeout = 6000ms,
                                   .done =
                                       [&](const Recording& r) {
                                           return hiddenAfter(r.pointer, r.actionMs) && r.pointer.back().drawn &&
                                                  settled(r.samples.back());
                                       },
                                   .tail = 300ms,
                                   .action = expose,
                                   .actionAt = 50ms});
    }

    Observer& observer() { return session_.observer(); }

    static constexpr Point kPointer{600, 400};
    static constexpr Rect kPointerRect{kPointer.x - 4, kPointer.y - 4, 24, 28};
    DemoSession session_;
    Window window_ = 0;
};

// The picture as the paint erases and redraws it, with the erase perhaps caught on the way.
bool sequenceIs(std::vector<Rgb> seen, const std::vector<Rgb>& expected) {
    if (seen.size() > 1 && seen[1] == kMedGray && expected.size() > 1 && expected[1] != kMedGray)
        seen.erase(seen.begin() + 1);
    return seen == expected;
}

TEST_F(PartialRepaint, StripAcrossTheShapesReplaysTheSequenceOnlyInside) {
    const Rect strip{0, 120, session_.server().width(), 40};
    enum { kEllipseIn, kSquareIn, kBackgroundIn, kSquareOut, kEllipseBelow, kEllipseAbove };
    const std::vector<Point> points{{70, 150}, {30, 140}, {210, 140}, kSquareOnly, {125, 180}, {125, 110}};
    const Recording r = exposeStrip(strip, points, [](const Sample& s) { return s.colours[kEllipseIn] == kWhite; });

    const Sample& before = r.samples.front();
    EXPECT_EQ(before.colours[kEllipseIn], kCoverColour);
    EXPECT_TRUE(r.pointer.front().drawn);

    const auto ellipse = changes(r.samples, kEllipseIn);
    ASSERT_TRUE(sequenceIs(colourSequence(ellipse, before.colours[kEllipseIn]),
                           {kCoverColour, kRed, kBlue, kYellow, kWhite}))
        << describe(ellipse);
    const auto steps = fromFirst(ellipse, kRed);
    const Change& red = steps[0];
    const Change& white = steps[3];
    EXPECT_GE(red.ms, r.actionMs);
    for (std::size_t i = 1; i < steps.size(); ++i) {
        EXPECT_GE(steps[i].ms - steps[i - 1].previousMs, 200) << "step " << i << describe(ellipse);
        EXPECT_LE(steps[i].previousMs - steps[i - 1].ms, 200 + kSlackMs) << "step " << i << describe(ellipse);
    }
    EXPECT_TRUE(sequenceIs(colourSequence(changes(r.samples, kSquareIn), kCoverColour), {kCoverColour, kRed}))
        << describe(changes(r.samples, kSquareIn));
    EXPECT_EQ(colourSequence(changes(r.samples, kBackgroundIn), kCoverColour), (std::vector<Rgb>{kCoverColour, kMedGray}))
        << describe(changes(r.samples, kBackgroundIn));

    // Outside the strip nothing changes at all, not even for a moment.
    const std::pair<int, Rgb> outside[] = {{kSquareOut, kRed}, {kEllipseBelow, kWhite}, {kEllipseAbove, kWhite}};
    for (const auto& [index, colour] : outside) {
        EXPECT_EQ(before.colours[static_cast<std::size_t>(index)], colour) << points[static_cast<std::size_t>(index)];
        EXPECT_TRUE(changes(r.samples, static_cast<std::size_t>(index)).empty())
            << points[static_cast<std::size_t>(index)] << describe(changes(r.samples, static_cast<std::size_t>(index)));
    }

    // The pointer is hidden again while the strip is painted.
    const PaintLooks during = looksBetween(r.pointer, red.ms, white.previousMs);
    EXPECT_EQ(during.drawn, 0) << "the pointer showed during the repaint (red " << red.ms << " ms, white "
                               << white.previousMs << " ms):" << describe(r.pointer);
    EXPECT_GE(during.all, 20) << "too few looks at the pointer during the repaint";
    EXPECT_TRUE(r.pointer.back().drawn);
}

// The controls are left out of what the paint erases and draws: they keep their picture all
// through the paint, not even the form's grey shows there while it sleeps. The expose is the
// program's own business (the server fills nothing in first), and the strip holds a point of plain
// form, one where the hidden button sits, "Press Here" and the memo.
TEST_F(PartialRepaint, StripOverTheControlsLeavesThemOutOfThePaint) {
    const Rect strip{0, 200, session_.server().width(), 90};
    enum { kButtonFace, kMemoFace, kHiddenButton, kBackgroundIn, kButtonText };
    const std::vector<Point> points{{30, 236}, {kMemo.x + 250, kMemo.y + 22}, {kButton2.x + 30, kButton2.y + 10},
                                    {600, 230}, {kButton1.x + kButton1.width / 2, kButton1.y + kButton1.height / 2}};
    const Image buttonBefore = observer().grab(window_, kButton1);
    const Image memoBefore = observer().grab(window_, kMemo);
    const Rgb faceColour = buttonBefore.at(30 - kButton1.x, 236 - kButton1.y);
    ASSERT_NE(faceColour, kMedGray);
    ASSERT_NE(memoBefore.at(250, 22), kMedGray);
    // Done once the pointer was hidden and is back: the paint has run and the controls are drawn.
    const Recording r = recordRepaint([&] { observer().sendExpose(window_, strip); }, points,
                                      [&](const Sample&) { return true; });

    for (std::size_t i = 0; i < points.size(); ++i)
        EXPECT_TRUE(changes(r.samples, i).empty()) << "at " << points[i] << describe(changes(r.samples, i));
    EXPECT_EQ(r.samples.front().colours[kBackgroundIn], kMedGray);
    EXPECT_EQ(r.samples.front().colours[kHiddenButton], kMedGray);
    EXPECT_EQ(r.samples.front().colours[kButtonFace], faceColour);
    EXPECT_TRUE(observer().grab(window_, kButton1) == buttonBefore) << "\"Press Here\" is not as it was";
    EXPECT_TRUE(observer().grab(window_, kMemo) == memoBefore) << "the memo is not as it was";
}

// Uncovering the controls lets the server fill them with the form's colour, as they are no windows
// of their own: they are drawn again at once, not only once the paint has slept through its
// 600 ms. Before the window was covered and after the paint they look as they did.
TEST_F(PartialRepaint, UncoveredControlsComeBackBeforeThePaintHasEnded) {
    const Rect strip{0, 200, session_.server().width(), 90};
    enum { kButtonFace, kMemoFace };
    const std::vector<Point> points{{30, 236}, {kMemo.x + 250, kMemo.y + 22}};
    const Image buttonBefore = observer().grab(window_, kButton1);
    const Image memoBefore = observer().grab(window_, kMemo);
    const Rgb faceColour = buttonBefore.at(30 - kButton1.x, 236 - kButton1.y);
    const Rgb memoColour = memoBefore.at(250, 22);
    ASSERT_NE(faceColour, kMedGray);
    ASSERT_NE(memoColour, kMedGray);
    const Window cover = observer().cover(strip, Rgb{10, 20, 30});
    std::this_thread::sleep_for(100ms);
    const Recording r = recordRepaint([&] { observer().uncover(cover); }, points, [&](const Sample&) { return true; });

    for (const auto& [index, colour] : {std::pair{kButtonFace, faceColour}, std::pair{kMemoFace, memoColour}}) {
        const auto seen = changes(r.samples, static_cast<std::size_t>(index));
        const auto back = std::find_if(seen.begin(), seen.end(), [&](const Change& c) { return c.colour == colour; });
        ASSERT_NE(back, seen.end()) << "at " << points[index] << describe(seen);
        // The paint's three pauses alone take 600 ms.
        EXPECT_LT(back->ms - r.actionMs, 300) << "at " << points[index] << describe(seen);
    }
    EXPECT_TRUE(observer().grab(window_, kButton1) == buttonBefore) << "\"Press Here\" is not as it was";
    EXPECT_TRUE(observer().grab(window_, kMemo) == memoBefore) << "the memo is not as it was";
}

// A strip with nothing but background in it still runs the whole paint: the pointer goes away for
// the three pauses, and no shape pixel changes.
TEST_F(PartialRepaint, StripOverBackgroundOnlyStillRunsTheSequence) {
    const Rect strip{700, 0, 100, session_.server().height()};
    const std::vector<Point> shapes{kSquareOnly, kEllipseOnly, {20, 110}, {125, 100}, {125, 150}};
    const Recording r = exposeStrip(strip, shapes, [](const Sample&) { return true; });

    for (std::size_t i = 0; i < shapes.size(); ++i)
        EXPECT_TRUE(changes(r.samples, i).empty()) << shapes[i] << describe(changes(r.samples, i));
    EXPECT_EQ(observer().pixel(window_, 750, 300), kMedGray) << "the strip was not painted";

    const auto& looks = r.pointer;
    const auto hidden = std::find_if(looks.begin(), looks.end(), [](const PointerLook& l) { return !l.drawn; });
    ASSERT_NE(hidden, looks.end()) << "the pointer was never hidden:" << describe(looks);
    ASSERT_NE(hidden, looks.begin()) << "the pointer was hidden before the strip was exposed";
    EXPECT_GE(hidden->replyMs, r.actionMs);
    const auto back = std::find_if(hidden, looks.end(), [](const PointerLook& l) { return l.drawn; });
    ASSERT_NE(back, looks.end()) << describe(looks);
    EXPECT_GE(back->replyMs - std::prev(hidden)->ms, 600) << "ms the pointer was hidden:" << describe(looks);
    EXPECT_LE(std::prev(back)->ms - hidden->replyMs, 600 + kSlackMs) << describe(looks);
    EXPECT_TRUE(std::all_of(back, looks.end(), [](const PointerLook& l) { return l.drawn; }))
        << "hidden a second time:" << describe(looks);
}

// ---------------------------------------------------------------------------------------------
// A window smaller than the picture.

// Made smaller, the window shows the part of the picture inside it: a shrink exposes nothing, so
// no paint comes and the picture inside the new size stays as it was.
TEST(SmallWindow, ShowsThePartOfThePictureInsideIt) {
    DemoSession session;
    Observer& observer = session.observer();
    const Window window = session.start();
    session.waitFirstPaint();
    const Rect kept{0, 0, 150, 120};
    const Image before = observer.grab(window, kept);

    const Point inSquare{30, 60}, inEllipse{125, 110};
    // Longer than a whole sequence, so that one after the resize would show.
    const Recording r = record(observer, {.origin = {0, 0},
                                          .points = {inSquare, inEllipse},
                                          .timeout = 1200ms,
                                          .done = [](const Recording&) { return false; },
                                          .action =
                                              [&] {
                                                  XResizeWindow(observer.display(), window, 150, 120);
                                                  XSync(observer.display(), False);
                                              },
                                          .actionAt = 20ms});
    ASSERT_EQ(observer.clientRect(window), (Rect{0, 0, 150, 120}));
    EXPECT_TRUE(changes(r.samples, 0).empty() && changes(r.samples, 1).empty())
        << "painted after a shrink:" << describe(changes(r.samples, 0)) << describe(changes(r.samples, 1));

    const Image after = observer.grab(window, kept);
    EXPECT_TRUE(after == before) << "the part of the picture inside the smaller window differs";
    const PixelCase edges[] = {
        {{149, 20}, kBlack, "square's top outline at the new right edge"},
        {{149, 21}, kRed, "square at the new right edge"},
        {{149, 102}, kRed, "above the ellipse at the new right edge"},
        {{149, 103}, kBlack, "ellipse's outline at the new right edge"},
        {{149, 119}, kWhite, "ellipse at the bottom right corner"},
        {{20, 119}, kBlack, "square's left outline at the new bottom edge"},
        {{60, 119}, kRed, "square at the new bottom edge"},
        {{66, 119}, kBlack, "ellipse's outline at the new bottom edge"},
        {{67, 119}, kWhite, "ellipse at the new bottom edge"},
    };
    for (const PixelCase& c : edges) EXPECT_EQ(after.at(c.at.x, c.at.y), c.colour) << c.at << ": " << c.why;
}

}  // namespace
}  // namespace e2e
