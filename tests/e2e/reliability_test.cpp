// How the program stands up to a lost X server, floods of input, long runs, a huge paste and a
// close at an awkward moment: the real program on a private Xvfb, watched from second clients.

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Clipboard.h"
#include "base/Utf8.h"
#include "DemoSession.h"
#include "Recorder.h"

// Raw Xlib last: its macros (None, Bool, Status, ...) would clash with the headers above.
#include "XErrorTrap.h"
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "SelectionReply.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr char kLostServerLine[] = "simpledemo: lost the connection to the X server; exiting\n";
// What a cover leaves on the form until the program paints there again.
constexpr Rgb kCoverColour{10, 20, 30};
// A strip over the square's left part, away from both ellipses: uncovering it starts a paint of
// just that strip, and kSquareOnly turns red again.
constexpr Rect kSquareStrip{15, 15, 30, 80};
// Plain background, away from the shapes and the controls.
constexpr Point kBackground{600, 120};
// Holds every shape of the picture (they all lie in 20..199) and no control.
constexpr Rect kShapesArea{10, 10, 195, 195};

// A connection that sees its server die ends the test process by default (Xlib's handler exits):
// once the server is gone on purpose, the observers' connections are only closed, quietly. The
// handler is the process's; the exit handler, which would still exit, is each connection's.
void surviveServerLoss(Display* display) {
    XSetIOErrorHandler([](Display*) { return 0; });
    XSetIOErrorExitHandler(display, [](Display*, void*) {}, nullptr);
}

// ---------------------------------------------------------------------------------------------
// 1. The X server goes away in the middle of a sequence.

enum class Moment { DuringTheFirstPaint, DuringAFlash };
enum class Ending { Terminated, Killed };

struct ServerLossCase {
    const char* name;
    Moment moment;
    Ending ending;
};

void PrintTo(const ServerLossCase& c, std::ostream* out) { *out << c.name; }

class ServerLossTest : public ::testing::TestWithParam<ServerLossCase> {};

TEST_P(ServerLossTest, ProgramSaysSoInOneLineAndExitsPromptly) {
    DemoSession session;
    const Window window = session.start();
    Observer& observer = session.observer();
    surviveServerLoss(observer.display());

    if (GetParam().moment == Moment::DuringTheFirstPaint) {
        // 300 ms into the paint: the blue ellipse is up and the program sleeps before the yellow.
        ASSERT_TRUE(observer.waitForPixel(window, kSquareOnly, kRed, 10s)) << "the first paint never began";
        ASSERT_TRUE(observer.waitForPixel(window, kEllipseOnly, kBlue, 2s)) << "no blue step";
        std::this_thread::sleep_for(100ms);
        ASSERT_EQ(observer.pixel(window, kEllipseOnly), kBlue) << "the paint moved on too early to test anything";
    } else {
        session.waitFirstPaint();
        observer.click(window, kButton1.x + kButton1.width / 2, kButton1.y + kButton1.height / 2);
        ASSERT_TRUE(observer.waitForPixel(window, kCircleOnly, kLime, 3s)) << "no flash";
        std::this_thread::sleep_for(250ms);
        ASSERT_EQ(observer.pixel(window, kCircleOnly), kBlue) << "the flash moved on too early to test anything";
    }

    Program& program = session.program();
    const auto lost = Clock::now();
    if (GetParam().ending == Ending::Terminated)
        session.server().kill();
    else
        ASSERT_EQ(::kill(session.server().pid(), SIGKILL), 0);
    const auto code = program.waitExit(5s);
    const double tookMs = msBetween(lost, Clock::now());

    ASSERT_TRUE(code.has_value()) << "still running 5 s after the server went";
    EXPECT_FALSE(program.terminatingSignal().has_value())
        << "ended by signal " << program.terminatingSignal().value_or(0) << "; stderr:\n"
        << program.stderrText();
    EXPECT_NE(*code, 0);
    EXPECT_LE(tookMs, 1000) << "slow to notice the lost server";
    EXPECT_EQ(program.stderrText(), kLostServerLine);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, ServerLossTest,
    ::testing::Values(ServerLossCase{"TerminatedDuringTheFirstPaint", Moment::DuringTheFirstPaint, Ending::Terminated},
                      ServerLossCase{"KilledDuringTheFirstPaint", Moment::DuringTheFirstPaint, Ending::Killed},
                      ServerLossCase{"TerminatedDuringAFlash", Moment::DuringAFlash, Ending::Terminated},
                      ServerLossCase{"KilledDuringAFlash", Moment::DuringAFlash, Ending::Killed}),
    [](const ::testing::TestParamInfo<ServerLossCase>& param) { return std::string(param.param.name); });

// ---------------------------------------------------------------------------------------------
// Input in bursts: XTest requests sent back to back and waited for once, so that they all reach
// the program while it is still busy with whatever it does.

void clickBurst(Observer& observer, Window window, const std::vector<Point>& targets, int count) {
    Display* display = observer.display();
    const Rect client = observer.clientRect(window);
    for (int i = 0; i < count; ++i) {
        const Point p = targets[static_cast<std::size_t>(i) % targets.size()];
        XTestFakeMotionEvent(display, DefaultScreen(display), client.x + p.x, client.y + p.y, CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
    }
    XSync(display, False);
}

// Letters (some capitals), digits, punctuation, spaces and line breaks; the same for a seed.
std::string floodText(std::size_t length, unsigned seed) {
    std::mt19937 random(seed);
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz";
    static constexpr char kOthers[] = "0123456789.,-;=/";
    std::string text;
    while (text.size() < length) {
        const auto word = 1 + random() % 9;
        for (unsigned i = 0; i < word; ++i) {
            const auto pick = random() % 20;
            if (pick < 16)
                text += kLetters[random() % 26];
            else if (pick < 18)
                text += static_cast<char>('A' + random() % 26);
            else
                text += kOthers[random() % (sizeof kOthers - 1)];
        }
        text += random() % 6 == 0 ? '\n' : ' ';
    }
    text.resize(length);
    return text;
}

// Types printable ASCII and '\n' as one burst, with Shift around the characters that need it.
void keyBurst(Observer& observer, const std::string& text) {
    Display* display = observer.display();
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    for (const char c : text) {
        const KeySym key = c == '\n' ? XK_Return : static_cast<KeySym>(static_cast<unsigned char>(c));
        const KeyCode code = XKeysymToKeycode(display, key);
        if (code == 0) throw std::runtime_error(std::string("no key for '") + c + "'");
        const bool shifted = XkbKeycodeToKeysym(display, code, 0, 0) != key;
        if (shifted && XkbKeycodeToKeysym(display, code, 0, 1) != key)
            throw std::runtime_error(std::string("'") + c + "' is on neither level of its key");
        if (shifted) XTestFakeKeyEvent(display, shift, True, CurrentTime);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        if (shifted) XTestFakeKeyEvent(display, shift, False, CurrentTime);
    }
    XSync(display, False);
}

// ---------------------------------------------------------------------------------------------
// A session with the picture sampled at a few points.

constexpr std::size_t kCircle = 0;  // kCircleOnly: red square under it, and the flash
constexpr std::size_t kSquare = 1;  // kSquareOnly: in kSquareStrip
constexpr std::size_t kEllipse = 2;  // kEllipseOnly: the paint's last step turns it white

// A click's time: sent after `before`, handled by the server at `after`.
struct Press {
    double before = 0;
    double after = 0;
};

class ReliabilityTest : public ::testing::Test {
protected:
    explicit ReliabilityTest(XServer::Options server = {}) : session_(DemoOptions{.server = server}) {}

    void SetUp() override {
        session_.start();
        session_.waitFirstPaint();
        // No window manager gives the window the focus; the keys need it.
        observer().focus(session_.window());
        sampler_.emplace(session_.server(), session_.window(), std::vector<Point>{kCircleOnly, kSquareOnly, kEllipseOnly});
        sampler_->waitUntil(10);
    }

    Observer& observer() { return session_.observer(); }
    Recorder& sampler() { return *sampler_; }
    Window window() const { return session_.window(); }
    double now() const { return sampler_->now(); }

    void clickAt(Point p) { observer().click(window(), p.x, p.y); }
    Press press() {
        Press p;
        p.before = now();
        clickAt(Point{kButton1.x + kButton1.width / 2, kButton1.y + kButton1.height / 2});
        p.after = now();
        return p;
    }
    void clickIntoMemo() { clickAt(Point{kMemo.x + kMemo.width / 2, kMemo.y + kMemo.height / 2}); }

    // Covers the strip and takes the cover away: the program paints the strip again. The time the
    // cover went.
    double exposeStrip(Rect strip = kSquareStrip) {
        const Rect client = observer().clientRect(window());
        const Window cover =
            observer().cover(Rect{client.x + strip.x, client.y + strip.y, strip.width, strip.height}, kCoverColour);
        std::this_thread::sleep_for(30ms);
        const double uncovered = now();
        observer().uncover(cover);
        return uncovered;
    }

    Change waitFor(std::size_t point, Rgb colour, double afterMs, std::chrono::milliseconds timeout = 3s) {
        const auto change = sampler_->waitFor(point, colour, afterMs, timeout);
        if (!change) {
            ADD_FAILURE() << "no change to " << colour << " at point " << point << " after " << afterMs << " ms\n"
                          << trace();
            throw std::runtime_error("the awaited colour never came");
        }
        return *change;
    }

    // The window still answers: a strip taken out of the picture is painted again, red first.
    void expectAnswersARepaint() {
        ASSERT_TRUE(session_.program().running()) << session_.program().stderrText();
        const double uncovered = exposeStrip();
        const Change red = waitFor(kSquare, kRed, uncovered);
        EXPECT_LE(red.previousMs - uncovered, 1000) << "slow to repaint\n" << trace();
    }

    std::string trace() const {
        return "kCircleOnly:\n" + sampler_->describe(kCircle) + "kSquareOnly:\n" + sampler_->describe(kSquare) +
               "kEllipseOnly:\n" + sampler_->describe(kEllipse);
    }

    DemoSession session_;
    std::optional<Recorder> sampler_;
};

// ---------------------------------------------------------------------------------------------
// 2. Floods of input while the program is blocked in a sequence.

// 500 clicks, every other one on "Press Here", the rest over the picture, the background, where
// the hidden button sits and on the memo.
const std::vector<Point> kClickTargets{
    Point{kButton1.x + kButton1.width / 2, kButton1.y + kButton1.height / 2}, kBackground,
    Point{kButton1.x + 10, kButton1.y + 5},                                    kEllipseOnly,
    Point{kButton1.x + kButton1.width / 2, kButton1.y + kButton1.height / 2}, Point{kButton2.x + 30, kButton2.y + 10},
    Point{kButton1.x + kButton1.width - 10, kButton1.y + kButton1.height - 5}, Point{kMemo.x + 40, kMemo.y + 10},
};
constexpr int kClicks = 500;

enum class FloodAt { DuringAFlash, WhileTheTimerWaits, DuringAPaint };

struct ClickFloodCase {
    const char* name;
    FloodAt at;
    std::size_t flashes;  // lime appearances from the start of the case to its end
};

void PrintTo(const ClickFloodCase& c, std::ostream* out) { *out << c.name; }

class ClickFloodTest : public ReliabilityTest, public ::testing::WithParamInterface<ClickFloodCase> {};

TEST_P(ClickFloodTest, FlashesOnlyAsTheTimerAllowsAndKeepsAnswering) {
    const double start = now();
    double floodStart = 0, floodEnd = 0;
    auto flood = [&] {
        floodStart = now();
        clickBurst(observer(), window(), kClickTargets, kClicks);
        floodEnd = now();
    };
    double lastWhite = 0;
    switch (GetParam().at) {
        case FloodAt::DuringAFlash: {
            // Handled once the flash is over, when the timer is off: the first re-arms it, the
            // others find it on. So exactly one more flash, a full interval after the first.
            const Press p = press();
            const Change lime = waitFor(kCircle, kLime, p.before);
            flood();
            const Change white = waitFor(kCircle, kWhite, lime.ms);
            ASSERT_LT(floodEnd, white.previousMs) << "the flood outlasted the flash\n" << trace();
            const Change lime2 = waitFor(kCircle, kLime, white.ms);
            EXPECT_GE(lime2.ms - white.previousMs, 1000) << trace();
            lastWhite = waitFor(kCircle, kWhite, lime2.ms).ms;
            break;
        }
        case FloodAt::WhileTheTimerWaits: {
            // The timer is on: more presses neither add a flash nor put it off. The flood comes
            // late in the wait, so that a press that restarted the timer would put the flash a
            // whole interval after the flood began, well past the slack that the first press has.
            const Press p = press();
            std::this_thread::sleep_for(500ms);
            flood();
            const Change lime = waitFor(kCircle, kLime, p.before);
            ASSERT_LT(floodEnd, lime.previousMs) << "the flood outlasted the wait\n" << trace();
            EXPECT_GE(lime.ms - p.before, 1000) << trace();
            EXPECT_LE(lime.previousMs - p.after, 1000 + 400) << "the flood put the flash off\n" << trace();
            EXPECT_LT(lime.previousMs, floodStart + 1000) << "a press of the flood restarted the timer\n" << trace();
            lastWhite = waitFor(kCircle, kWhite, lime.ms).ms;
            break;
        }
        case FloodAt::DuringAPaint: {
            // Handled after the paint: the first press arms the timer, the rest find it on.
            const double uncovered = exposeStrip(kShapesArea);
            const Change red = waitFor(kSquare, kRed, uncovered);
            flood();
            const Change paintEnd = waitFor(kEllipse, kWhite, red.ms);
            ASSERT_LT(floodEnd, paintEnd.previousMs) << "the flood outlasted the paint\n" << trace();
            const Change lime = waitFor(kCircle, kLime, paintEnd.ms);
            EXPECT_GE(lime.ms - paintEnd.previousMs, 1000) << trace();
            lastWhite = waitFor(kCircle, kWhite, lime.ms).ms;
            break;
        }
    }
    // Long enough for a flash that should not come.
    sampler().waitUntil(lastWhite + 2000);
    EXPECT_EQ(sampler().countOf(kCircle, kLime), GetParam().flashes) << trace();
    EXPECT_TRUE(session_.program().running());
    expectAnswersARepaint();
    EXPECT_EQ(session_.program().stderrText(), "");
    std::printf("flood of %d clicks took %.1f ms; case took %.0f ms\n", kClicks, floodEnd - floodStart, now() - start);
}

INSTANTIATE_TEST_SUITE_P(Moments, ClickFloodTest,
                         ::testing::Values(ClickFloodCase{"DuringAFlash", FloodAt::DuringAFlash, 2},
                                           ClickFloodCase{"WhileTheTimerWaits", FloodAt::WhileTheTimerWaits, 1},
                                           ClickFloodCase{"DuringAPaint", FloodAt::DuringAPaint, 1}),
                         [](const ::testing::TestParamInfo<ClickFloodCase>& param) {
                             return std::string(param.param.name);
                         });

// 2000 keys typed into the memo in two bursts, one while a flash runs and one while a paint
// does: read back through the clipboard, the memo holds exactly what was typed, in order.
class KeyFloodTest : public ReliabilityTest {};

TEST_F(KeyFloodTest, TwoThousandKeysDuringAFlashAndAPaintLandInTheMemoInOrder) {
    const std::string first = floodText(1000, 1);
    const std::string second = floodText(1000, 2);

    clickIntoMemo();
    observer().keyTap(XK_a, kControl);
    observer().keyTap(XK_BackSpace);
    // "Press Here" takes the focus with the click; a click gives it back to the (empty) memo.
    const Press p = press();
    clickIntoMemo();
    const Change lime = waitFor(kCircle, kLime, p.before);
    const double firstStart = now();
    keyBurst(observer(), first);
    const double firstEnd = now();
    const Change white = waitFor(kCircle, kWhite, lime.ms);
    EXPECT_LT(firstEnd, white.previousMs) << "the first burst outlasted the flash\n" << trace();

    const double uncovered = exposeStrip(kShapesArea);
    const Change red = waitFor(kSquare, kRed, uncovered);
    const double secondStart = now();
    keyBurst(observer(), second);
    const double secondEnd = now();
    const Change paintEnd = waitFor(kEllipse, kWhite, red.ms);
    EXPECT_LT(secondEnd, paintEnd.previousMs) << "the second burst outlasted the paint\n" << trace();

    observer().keyTap(XK_a, kControl);
    observer().keyTap(XK_c, kControl);
    const auto text = readClipboard(session_.server(), 5s);
    ASSERT_TRUE(text.has_value()) << "the memo's text never came to the clipboard";
    const std::string typed = first + second;
    EXPECT_EQ(text->size(), typed.size());
    const auto mismatch = std::mismatch(text->begin(), text->end(), typed.begin(), typed.end());
    EXPECT_TRUE(*text == typed) << "first difference at " << (mismatch.first - text->begin()) << ": memo has \""
                                << text->substr(static_cast<std::size_t>(mismatch.first - text->begin()), 20) << "\"";

    sampler().waitUntil(paintEnd.ms + 1500);
    EXPECT_EQ(sampler().countOf(kCircle, kLime), 1u) << trace();
    expectAnswersARepaint();
    EXPECT_EQ(session_.program().stderrText(), "");
    std::printf("key bursts took %.1f and %.1f ms\n", firstEnd - firstStart, secondEnd - secondStart);
}

// ---------------------------------------------------------------------------------------------
// 4. A paste of a megabyte into the memo.

struct PasteCase {
    const char* name;
    ClipboardOwner::Delivery delivery;
};

void PrintTo(const PasteCase& c, std::ostream* out) { *out << c.name; }

class PasteTest : public ReliabilityTest, public ::testing::WithParamInterface<PasteCase> {};

TEST_P(PasteTest, MegabyteGoesIntoTheMemoAndTheWindowAnswersSoonAfter) {
    // Lines of words, some longer than the memo is wide.
    const std::string text = floodText(1 << 20, 3);
    ClipboardOwner owner(session_.server(), text, GetParam().delivery);
    if (GetParam().delivery == ClipboardOwner::Delivery::AtOnce) {
        ASSERT_LE(text.size(), owner.maxAtOnce()) << "the server takes no request that big";
    }

    clickIntoMemo();
    // The paste replaces the whole text, so that the memo should end up holding just the paste.
    observer().keyTap(XK_a, kControl);
    const double pasted = now();
    observer().keyTap(XK_v, kControl);
    const auto delivered = owner.waitDelivered(3s);
    EXPECT_TRUE(delivered.has_value()) << "the program stopped taking the text\n" << owner.log();
    // Without the whole text taken, the window should answer all the same.
    const double deliveredMs = delivered ? now() - msBetween(*delivered, Clock::now()) : now();

    const double uncovered = exposeStrip();
    const Change red = waitFor(kSquare, kRed, uncovered, 10s);
    EXPECT_LE(red.previousMs - deliveredMs, 2000) << "slow to answer after the paste\n" << trace();
    EXPECT_TRUE(session_.program().running());

    // Copied back out, the memo's text is the paste.
    observer().keyTap(XK_a, kControl);
    observer().keyTap(XK_c, kControl);
    ASSERT_TRUE(owner.waitLost(10s)) << "the program never took the clipboard over";
    const auto back = readClipboard(session_.server(), 10s);
    ASSERT_TRUE(back.has_value()) << "no text from the memo";
    EXPECT_EQ(back->size(), text.size());
    const auto mismatch = std::mismatch(back->begin(), back->end(), text.begin(), text.end());
    EXPECT_TRUE(*back == text) << "first difference at " << (mismatch.first - back->begin())
                               << "; the memo's text begins with the paste's byte "
                               << static_cast<long>(text.find(back->substr(0, 200)));

    expectAnswersARepaint();
    EXPECT_EQ(session_.program().stderrText(), "");
    std::printf("%s %.0f ms after ctrl+v; repaint began %.0f ms after that\n", delivered ? "delivered" : "gave up",
                deliveredMs - pasted, red.previousMs - deliveredMs);
}

INSTANTIATE_TEST_SUITE_P(Deliveries, PasteTest,
                         ::testing::Values(PasteCase{"AtOnce", ClipboardOwner::Delivery::AtOnce},
                                           PasteCase{"InIncrements", ClipboardOwner::Delivery::InIncrements}),
                         [](const ::testing::TestParamInfo<PasteCase>& param) { return std::string(param.param.name); });

// Idle after a paste of text in many scripts, the program holds no page of the font files that
// shaping and drawing it read (a CJK face's tables alone are some 900 KiB): the loop gives them
// back within a second of its last work.

// Resident KiB of each font file the program has mapped.
std::map<std::string, long> fontFilePagesKib(pid_t pid) {
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    std::map<std::string, long> kib;
    std::string line, file;
    while (std::getline(smaps, line)) {
        const std::size_t path = line.find(" /");
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < line.find(' ')) {
            file = path != std::string::npos && line.find("/fonts/", path) != std::string::npos &&
                           line.find("/fontconfig/") == std::string::npos
                       ? line.substr(path + 1)
                       : std::string();
            if (!file.empty()) kib[file] += 0;
        } else if (!file.empty() && line.rfind("Rss:", 0) == 0) {
            kib[file] += std::stol(line.substr(4));
        }
    }
    return kib;
}

class IdleMemoryTest : public ReliabilityTest {};

TEST_F(IdleMemoryTest, AfterAPasteInManyScriptsNoPageOfTheFontsStaysResident) {
    std::string text;
    for (int line = 0; line < 40; ++line) {
        text += "Latin \xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC "  // Greek
                "\xE1\x83\xA5\xE1\x83\x90\xE1\x83\xA0\xE1\x83\x97\xE1\x83\xA3\xE1\x83\x9A\xE1\x83\x98 "  // Georgian
                "\xD8\xA7\xD9\x84\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A\xD8\xA9 ";  // Arabic
        // Ideographs from all over the block, so that a CJK face reads much of its tables.
        for (int i = 0; i < 30; ++i) {
            platform::AppendUtf8(text, 0x4E00 + static_cast<char32_t>((line * 30 + i) * 17 % 0x5000));
        }
        text += '\n';
    }
    ClipboardOwner owner(session_.server(), text, ClipboardOwner::Delivery::AtOnce);
    clickIntoMemo();
    observer().keyTap(XK_a, kControl);
    observer().keyTap(XK_v, kControl);
    ASSERT_TRUE(owner.waitDelivered(3s).has_value()) << owner.log();
    expectAnswersARepaint();
    // Away from the memo, whose caret would blink (and draw) for a while.
    observer().focus(observer().root());

    const pid_t pid = session_.program().pid();
    const auto began = Clock::now();
    std::map<std::string, long> pages = fontFilePagesKib(pid);
    const auto total = [](const std::map<std::string, long>& kib) {
        long sum = 0;
        for (const auto& [file, k] : kib) sum += k;
        return sum;
    };
    while (total(pages) > 0 && Clock::now() - began < 15s) {
        std::this_thread::sleep_for(100ms);
        pages = fontFilePagesKib(pid);
    }
    const double givenBackMs = msBetween(began, Clock::now());
    std::string list;
    for (const auto& [file, kib] : pages) list += "\n  " + file + ": " + std::to_string(kib) + " KiB";
    EXPECT_GE(pages.size(), 3u) << "the text should have needed fallback faces:" << list;
    EXPECT_EQ(total(pages), 0) << "font pages still resident " << givenBackMs << " ms after the repaint:" << list;
    // And it stays so: nothing wakes the idle program to read them again.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(total(fontFilePagesKib(pid)), 0);
    std::printf("font pages all given back %.0f ms after the repaint; %zu font files mapped\n", givenBackMs,
                pages.size());
    EXPECT_EQ(session_.program().stderrText(), "");
}

// ---------------------------------------------------------------------------------------------
// 5. The window closed at an awkward moment.

// Closed while the timer waits: flash_test.cpp (CloseDuringFlashTest), with the flash's moments.
TEST_F(ReliabilityTest, ClosedWhileAnErrorBoxIsOpenEndsWithExitCodeZeroWithoutHanging) {
    Program& program = session_.program();
    // With no descriptor left for a timerfd, enabling the timer fails and the box comes up.
    // Only the soft limit goes down, so that it can go back up once the box shows: a process
    // without a free descriptor could not even have its exit checked for leaks.
    const int held = program.lowestFreeFd();
    ASSERT_GT(held, 0);
    rlimit original{};
    ASSERT_EQ(prlimit(program.pid(), RLIMIT_NOFILE, nullptr, &original), 0);
    const rlimit exhausted{static_cast<rlim_t>(held), original.rlim_max};
    ASSERT_EQ(prlimit(program.pid(), RLIMIT_NOFILE, &exhausted, nullptr), 0);
    press();
    const std::optional<Window> box = observer().findWindow("simpledemo", 5s);
    ASSERT_EQ(prlimit(program.pid(), RLIMIT_NOFILE, &original, nullptr), 0);
    const double closed = now();
    observer().closeWindow(window());
    const auto code = program.waitExit(3s);
    const double ended = now();

    std::string state;
    if (!code) {
        state = std::string("main window ") + (observer().isViewable(window()) ? "still shown" : "gone") +
                (box ? std::string(", error box ") + (observer().isViewable(*box) ? "still shown" : "gone") : "");
        // Whether the close was put off until the box went, or lost.
        if (box && observer().isViewable(*box)) {
            observer().focus(*box);
            observer().typeText("\n");
            const bool boxGone = observer().waitGone(*box, 2s);
            const auto later = program.waitExit(2s);
            state += std::string("; after Return to the box, the box is ") + (boxGone ? "gone" : "still there") +
                     " and the program " +
                     (later ? "ended with code " + std::to_string(*later)
                            : std::string("still runs, main window ") +
                                  (observer().isViewable(window()) ? "shown" : "gone"));
        }
    }
    ASSERT_TRUE(code.has_value()) << "still running 3 s after the close: " << state << "; stderr:\n"
                                  << program.stderrText();
    EXPECT_EQ(*code, 0) << program.stderrText();
    EXPECT_FALSE(program.terminatingSignal().has_value());
    EXPECT_LE(ended - closed, 3000);
    EXPECT_EQ(sampler().countOf(kCircle, kLime), 0u) << trace();
}

// ---------------------------------------------------------------------------------------------
// 3. Many cycles of a repaint and a flash: memory stays put, and the pointer comes back after
// every paint (its display count is back at zero).

// What the kernel counts as the program's resident memory, in KiB.
long residentKib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    throw std::runtime_error("no VmRSS for " + std::to_string(pid));
}

// Whether the program runs with AddressSanitizer, whose allocator keeps freed memory aside and
// grows the resident set cycle by cycle (measured: about 140 KiB a cycle here) without any leak.
bool underAddressSanitizer(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("libasan") != std::string::npos) return true;
    return false;
}

class CycleTest : public ReliabilityTest {
protected:
    CycleTest() : ReliabilityTest(XServer::Options{.framebuffer = true}) {}

    void SetUp() override {
        ReliabilityTest::SetUp();
        const Rect client = observer().clientRect(window());
        pointerAt_ = Point{client.x + kBackground.x, client.y + kBackground.y};
        pointerArea_ = Rect{pointerAt_.x - 4, pointerAt_.y - 4, 24, 28};
        observer().showPointerAt(pointerAt_.x, pointerAt_.y);
        ASSERT_TRUE(observer().pointerDrawnIn(pointerArea_)) << "no pointer to watch";
    }

    // A press, then a repaint of the shapes while the timer waits, then the flash; the pointer
    // hidden while the paint runs and drawn again after it.
    void cycle(int number) {
        SCOPED_TRACE("cycle " + std::to_string(number));
        const Press p = press();
        observer().moveTo(pointerAt_.x, pointerAt_.y);
        const double uncovered = exposeStrip(kShapesArea);
        const Change red = waitFor(kSquare, kRed, std::max(uncovered, p.after));
        const bool shownDuringPaint = observer().pointerDrawnIn(pointerArea_);
        const double checkedDuringPaint = now();
        const Change paintEnd = waitFor(kEllipse, kWhite, red.ms);
        // Only a check that surely fell inside the paint says anything.
        if (checkedDuringPaint < paintEnd.previousMs) {
            EXPECT_FALSE(shownDuringPaint) << "the pointer showed while the paint ran";
        }
        const auto deadline = Clock::now() + 1s;
        bool shown = false;
        while (!(shown = observer().pointerDrawnIn(pointerArea_)) && Clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        EXPECT_TRUE(shown) << "the pointer stayed hidden after the paint";
        const Change lime = waitFor(kCircle, kLime, paintEnd.ms);
        waitFor(kCircle, kWhite, lime.ms);
    }

    // Runs the cycles, then closes the window; resident memory may grow by at most maxGrowthKib
    // from after cycle `from` to the end.
    void run(int cycles, int from, long maxGrowthKib) {
        const bool sanitized = underAddressSanitizer(session_.program().pid());
        std::vector<long> resident;
        for (int i = 1; i <= cycles && !HasFailure(); ++i) {
            cycle(i);
            resident.push_back(residentKib(session_.program().pid()));
        }
        std::string list;
        for (const long kib : resident) list += " " + std::to_string(kib);
        std::printf("resident KiB after each cycle:%s\n", list.c_str());
        ASSERT_EQ(resident.size(), static_cast<std::size_t>(cycles)) << "the cycles did not all run";
        EXPECT_EQ(sampler().countOf(kCircle, kLime), static_cast<std::size_t>(cycles)) << "one flash per cycle";
        const long growth = resident.back() - resident[static_cast<std::size_t>(from - 1)];
        if (sanitized) {
            // The leak checker's report at the normal exit below judges instead.
            std::printf("under AddressSanitizer: resident memory not judged (grew %ld KiB)\n", growth);
        } else {
            EXPECT_LE(growth, maxGrowthKib) << "KiB more after cycle " << cycles << " than after cycle " << from;
        }
        // Closed, the program ends normally, which also lets a leak checker report.
        observer().closeWindow(window());
        const auto code = session_.program().waitExit(5s);
        EXPECT_EQ(code, std::optional<int>(0)) << session_.program().stderrText();
    }

    Point pointerAt_;
    Rect pointerArea_;
};

// Resident memory does not move at all over such cycles (measured: flat to the KiB over 30); the
// bound over eight cycles still catches anything from 16 KiB a cycle on.
TEST_F(CycleTest, TenRepaintAndFlashCyclesLeakNothing) { run(10, 2, 128); }

class SoakCycleTest : public CycleTest {};

TEST_F(SoakCycleTest, HundredRepaintAndFlashCyclesLeakNothing) { run(100, 5, 256); }

}  // namespace
}  // namespace e2e
