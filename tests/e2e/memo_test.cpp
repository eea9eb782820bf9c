// The memo as its user meets it: editing keys and undo, selection by keys and by the mouse, the
// clipboard both ways, and a caret that blinks while the user works and rests once they stop.
// The memo of the class library's own window system: FLTK's input, used otherwise, has other
// shortcuts and a caret that does not blink.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <X11/keysym.h>

#include "Clipboard.h"
#include "DemoSession.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

const Point kInMemo{kMemo.x + kMemo.width / 2, kMemo.y + kMemo.height / 2};

struct Key {
    KeySym key;
    unsigned modifiers = 0;
};

// A step: text typed, or one key.
struct Input {
    std::string text;
    std::optional<Key> key;
};

Input Type(std::string text) { return {std::move(text), std::nullopt}; }
Input Press(KeySym key, unsigned modifiers = 0) { return {{}, Key{key, modifiers}}; }

struct EditCase {
    const char* name;
    std::vector<Input> inputs;
    std::string text;  // the memo's whole text afterwards
};

class MemoTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = session_.startFocused();
        observer().click(window_, kInMemo.x, kInMemo.y);
    }

    Observer& observer() { return session_.observer(); }

    void clear() {
        observer().keyTap(XK_a, kControl);
        observer().keyTap(XK_BackSpace);
    }

    void run(const std::vector<Input>& inputs) {
        for (const Input& in : inputs) {
            if (in.key)
                observer().keyTap(in.key->key, in.key->modifiers);
            else
                observer().typeText(in.text);
        }
    }

    // The clipboard once it holds the expected text, or what it held last; the program may
    // still own it with an earlier copy when the keys have only just reached the server.
    std::string clipboardOnceItIs(const std::string& expected) {
        std::string last = "(nothing)";
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (const auto text = readClipboard(session_.server(), 1s)) {
                if (*text == expected) return *text;
                last = *text;
            }
            std::this_thread::sleep_for(20ms);
        }
        return last;
    }

    std::string memoTextOnceItIs(const std::string& expected) {
        observer().keyTap(XK_a, kControl);
        observer().keyTap(XK_c, kControl);
        return clipboardOnceItIs(expected);
    }

    DemoSession session_;
    Window window_ = 0;
};

const EditCase kEdits[] = {
    {"UndoTakesBackTheLastRunOfTyping", {Type("abc"), Press(XK_Left), Type("XY"), Press(XK_z, kControl)}, "abc"},
    {"RedoWithCtrlY", {Type("abc"), Press(XK_Left), Type("XY"), Press(XK_z, kControl), Press(XK_y, kControl)}, "abXYc"},
    {"RedoWithCtrlShiftZ", {Type("abc"), Press(XK_BackSpace), Press(XK_z, kControl), Press(XK_z, kControl | kShift)}, "ab"},
    {"UndoOfABackspace", {Type("abc"), Press(XK_BackSpace), Press(XK_BackSpace), Press(XK_z, kControl)}, "ab"},
    {"CtrlBackspaceTakesAWord", {Type("alpha beta"), Press(XK_BackSpace, kControl)}, "alpha "},
    {"CtrlDeleteTakesAWord", {Type("alpha beta"), Press(XK_Home), Press(XK_Delete, kControl)}, "beta"},
    {"CtrlLeftMovesByWords", {Type("one three"), Press(XK_Left, kControl), Type("two ")}, "one two three"},
    {"HomeAndEnd", {Type("hello"), Press(XK_Home), Type("X"), Press(XK_End), Type("Y")}, "XhelloY"},
    {"CtrlHomeAndCtrlEnd", {Type("ab\ncd"), Press(XK_Home, kControl), Type("<"), Press(XK_End, kControl), Type(">")}, "<ab\ncd>"},
    {"UpKeepsTheColumn", {Type("abc\nabc"), Press(XK_Up), Type("X")}, "abcX\nabc"},
    {"DownFromTheFirstLine", {Type("abc\nabc"), Press(XK_Home, kControl), Press(XK_Right), Press(XK_Down), Type("X")}, "abc\naXbc"},
    {"EnterBreaksTheLine", {Type("ab"), Press(XK_Left), Press(XK_Return)}, "a\nb"},
    {"DeleteForward", {Type("abc"), Press(XK_Home), Press(XK_Delete)}, "bc"},
    {"ShiftLeftSelectsAndTypingReplaces", {Type("abcd"), Press(XK_Left, kShift), Press(XK_Left, kShift), Type("X")}, "abX"},
    {"CopyAndShiftInsert", {Type("xy"), Press(XK_a, kControl), Press(XK_Insert, kControl), Press(XK_End), Press(XK_Insert, kShift)}, "xyxy"},
    {"ShiftDeleteCutsAndCtrlVPastes", {Type("ab"), Press(XK_Left, kShift), Press(XK_Delete, kShift), Press(XK_Home), Press(XK_v, kControl)}, "ba"},
    {"EscapeDoesNothing", {Type("ab"), Press(XK_Escape), Type("c")}, "abc"},
};

class MemoEditing : public MemoTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(MemoEditing, KeysGiveTheText) {
    clear();
    run(GetParam().inputs);
    EXPECT_EQ(memoTextOnceItIs(GetParam().text), GetParam().text);
    EXPECT_EQ(session_.program().stderrText(), "");
}

INSTANTIATE_TEST_SUITE_P(Keys, MemoEditing, ::testing::ValuesIn(kEdits),
                         [](const ::testing::TestParamInfo<EditCase>& p) { return std::string(p.param.name); });

// A cut puts the selection on the clipboard and leaves the rest.
TEST_F(MemoTest, CutPutsTheSelectionOnTheClipboard) {
    clear();
    observer().typeText("keep\ncut this");
    observer().keyTap(XK_Home, kShift);
    observer().keyTap(XK_x, kControl);
    EXPECT_EQ(clipboardOnceItIs("cut this"), "cut this");
    EXPECT_EQ(memoTextOnceItIs("keep\n"), "keep\n");
}

// Double-click selects the word under the pointer, triple-click its line.
TEST_F(MemoTest, DoubleClickSelectsAWordAndTripleClickALine) {
    clear();
    const std::string word(20, 'w');
    observer().typeText("a " + word + " c\nsecond");
    // The long word covers the memo's first line from a few pixels in to well past 60.
    const int x = kMemo.x + 60, y = kMemo.y + 8;
    observer().click(window_, x, y);
    observer().click(window_, x, y);
    observer().keyTap(XK_c, kControl);
    EXPECT_EQ(clipboardOnceItIs(word), word);

    // Apart in time: a new first click.
    std::this_thread::sleep_for(600ms);
    for (int i = 0; i < 3; ++i) observer().click(window_, x, y);
    observer().keyTap(XK_c, kControl);
    const std::string line = "a " + word + " c\n";
    EXPECT_EQ(clipboardOnceItIs(line), line);
}

// The caret blinks while the user is at work; ten seconds after the last input it stops,
// shown, and the memo's picture holds still from then on.
TEST_F(MemoTest, CaretBlinksThenRestsShown) {
    const auto input = std::chrono::steady_clock::now();
    observer().click(window_, kMemo.x + 250, kMemo.y + 22);
    auto since = [&] { return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - input).count(); };

    struct Shot {
        double ms;
        Image image;
    };
    std::vector<Shot> shots;
    while (since() < 12500) {
        shots.push_back({since(), observer().grab(window_, kMemo)});
        std::this_thread::sleep_for(50ms);
    }
    int changesBefore9s = 0, changesAfter11s = 0;
    for (std::size_t i = 1; i < shots.size(); ++i) {
        if (shots[i].image == shots[i - 1].image) continue;
        if (shots[i].ms < 9000) ++changesBefore9s;
        if (shots[i - 1].ms > 11000) ++changesAfter11s;
    }
    // About 530 ms a phase: some 16 changes in nine seconds.
    EXPECT_GE(changesBefore9s, 10);
    EXPECT_LE(changesBefore9s, 24);
    EXPECT_EQ(changesAfter11s, 0);
    // At rest the caret shows: the picture has the caret's dark column more than the off phase.
    auto dark = [](const Image& image) {
        std::size_t n = 0;
        for (const Rgb& c : image.pixels()) n += c.r < 100 ? 1 : 0;
        return n;
    };
    std::size_t fewest = dark(shots.front().image);
    for (const Shot& s : shots) fewest = std::min(fewest, dark(s.image));
    EXPECT_GT(dark(shots.back().image), fewest) << "the caret rests hidden";
}

}  // namespace
}  // namespace e2e

