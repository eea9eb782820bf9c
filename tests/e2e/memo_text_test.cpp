// The memo with the world's text, as it shows on the real program's window with the fonts the
// tests install (Liberation Sans has Hebrew, Noto Color Emoji the emoji): Hebrew with digits in
// display order, tabs to tab stops, emoji in colour at the text's height, and a megabyte with no place to break that a click and a key still answer at once.
// A paste where a middle click was lands there in the text, however it changed while the owner
// took its time. Texts come in as a paste from a CLIPBOARD owner of the test's; the memo is then left by Tab, so
// that no caret or selection lies over the glyphs that are compared.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

// Glyph pixels: the memo's ink is black on its light grey.
bool Dark(Rgb c) { return c.r + c.g + c.b < 3 * 128; }

// The memo's inside, without its two-pixel border.
Rect MemoInside() { return {kMemo.x + 2, kMemo.y + 2, kMemo.width - 4, kMemo.height - 4}; }

// The dark pixels of an image, cropped to their bounding box.
struct Mask {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<bool> dark;
    bool at(int x, int y) const { return dark[static_cast<std::size_t>(y * width + x)]; }
};

// The smallest rectangle holding every pixel that passes the test; empty where none does.
template <class Test>
Rect BoundsWhere(const Image& image, Test test) {
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (test(image.at(x, y))) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (right < 0) return {};
    return {left, top, right - left + 1, bottom - top + 1};
}

Mask InkOf(const Image& image) {
    const Rect ink = BoundsWhere(image, Dark);
    Mask mask;
    if (ink.width == 0) return mask;
    mask.left = ink.x;
    mask.top = ink.y;
    mask.width = ink.width;
    mask.height = ink.height;
    for (int y = ink.y; y < ink.y + ink.height; ++y)
        for (int x = ink.x; x < ink.x + ink.width; ++x) mask.dark.push_back(Dark(image.at(x, y)));
    return mask;
}

// Where the pattern's ink shows exactly in the image (its left edge), if anywhere.
std::optional<int> Find(const Image& image, const Mask& pattern) {
    for (int y = 0; y + pattern.height <= image.height(); ++y)
        for (int x = 0; x + pattern.width <= image.width(); ++x) {
            bool same = true;
            for (int py = 0; py < pattern.height && same; ++py)
                for (int px = 0; px < pattern.width && same; ++px)
                    same = pattern.at(px, py) == Dark(image.at(x + px, y + py));
            if (same) return x;
        }
    return std::nullopt;
}

// Columns of the image that hold ink, as runs [first, last].
std::vector<std::pair<int, int>> InkColumns(const Image& image) {
    std::vector<std::pair<int, int>> runs;
    for (int x = 0; x < image.width(); ++x) {
        bool dark = false;
        for (int y = 0; y < image.height() && !dark; ++y) dark = Dark(image.at(x, y));
        if (dark && (runs.empty() || runs.back().second != x - 1))
            runs.push_back({x, x});
        else if (dark)
            runs.back().second = x;
    }
    return runs;
}

// Pixels of a colour: far from the grey of the memo and the black of its text.
bool Coloured(Rgb c) { return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}) > 60; }

Rect ColouredBounds(const Image& image) { return BoundsWhere(image, Coloured); }

// Pixels other than the memo's background (its colour at the inside's far corner, where no text
// of these tests reaches).
Rect DrawnBounds(const Image& image) {
    const Rgb background = image.at(image.width() - 1, image.height() - 1);
    return BoundsWhere(image, [&](Rgb c) { return !(c == background); });
}

class MemoTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = session_.startFocused();
    }

    Observer& observer() { return session_.observer(); }

    // The memo once it shows the text pasted in place of all it held, and has left the focus.
    Image Show(const std::string& text) {
        observer().click(window_, kMemo.x + 20, kMemo.y + 8);
        const Image before = observer().grab(window_, MemoInside());
        ClipboardOwner owner(session_.server(), text, ClipboardOwner::Delivery::AtOnce);
        observer().keyTap(XK_a, kControl);
        observer().keyTap(XK_v, kControl);
        EXPECT_TRUE(owner.waitDelivered(5s)) << owner.log();
        observer().keyTap(XK_Tab);
        return Settled(before);
    }

    // The memo's inside once it changed from `before` and then stayed the same a while.
    Image Settled(const Image& before) {
        Image last = observer().grab(window_, MemoInside());
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        int same = 0;
        while (std::chrono::steady_clock::now() < deadline && same < 5) {
            std::this_thread::sleep_for(40ms);
            Image now = observer().grab(window_, MemoInside());
            same = now == last && !(now == before) ? same + 1 : 0;
            last = std::move(now);
        }
        return last;
    }

    DemoSession session_;
    Window window_ = 0;
};

// "123" inside Hebrew shows as 123, in the place the algorithm gives it; so does 2024 between
// Hebrew and Latin. The digits' ink is found by the picture of the digits shown alone.
TEST_F(MemoTextTest, HebrewWithDigitsShowsTheNumberInItsOrder) {
    const Mask ascending = InkOf(Show("123"));
    const Mask descending = InkOf(Show("321"));
    const Mask year = InkOf(Show("2024"));
    const Mask yearBackwards = InkOf(Show("4202"));
    const Mask abc = InkOf(Show("abc"));
    const Mask def = InkOf(Show("def"));
    ASSERT_GT(ascending.width, 10);

    const Image hebrew = Show("\u05E9\u05DC\u05D5\u05DD 123 \u05E2\u05D5\u05DC\u05DD");
    EXPECT_TRUE(Find(hebrew, ascending)) << "no 123 in the Hebrew line";
    EXPECT_FALSE(Find(hebrew, descending)) << "321 in the Hebrew line";
    // The paragraph is right to left: its first word, שלום, is on the right of the number.
    const auto columns = InkColumns(hebrew);
    const int number = *Find(hebrew, ascending);
    ASSERT_FALSE(columns.empty());
    EXPECT_GT(columns.back().second, number + ascending.width + 20);
    EXPECT_LT(columns.front().first, number - 20);

    const Image mixed = Show("abc \u05E9\u05DC\u05D5\u05DD 2024 def");
    const auto at2024 = Find(mixed, year), atAbc = Find(mixed, abc), atDef = Find(mixed, def);
    ASSERT_TRUE(at2024) << "no 2024 in the mixed line";
    EXPECT_FALSE(Find(mixed, yearBackwards)) << "4202 in the mixed line";
    ASSERT_TRUE(atAbc && atDef);
    // abc, then the number, then the Hebrew word (shown right to left), then def.
    EXPECT_LT(*atAbc + abc.width, *at2024);
    EXPECT_GT(*atDef, *at2024 + year.width + 20);
    EXPECT_EQ(session_.program().stderrText(), "");
}

// A tab goes to the next stop, so that what follows it starts at the same place after a short
// or a longer text before it; nothing is drawn for the tab itself.
TEST_F(MemoTextTest, TabsGoToTabStops) {
    const auto second = [](const Image& image) {
        const auto columns = InkColumns(image);
        return columns.size() >= 2 ? std::optional<std::pair<int, int>>(columns[1]) : std::nullopt;
    };
    const Image afterNothing = Show("\tW");
    const Image afterOne = Show("i\tW");
    const Image afterFive = Show("iiiii\tW");
    const auto alone = InkColumns(afterNothing);
    ASSERT_EQ(alone.size(), 1u) << "a tab at the start drew something";
    const auto one = second(afterOne);
    const auto five = InkColumns(afterFive);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->first, alone[0].first) << "W after i\\t is not at the first stop";
    ASSERT_EQ(five.size(), 6u) << "five i, a W, and nothing for the tab";
    EXPECT_EQ(five.back().first, alone[0].first);
    // 8 average character widths of an 11-pixel Liberation Sans: about 49 pixels.
    EXPECT_GE(alone[0].first, 2 + 40);
    EXPECT_LE(alone[0].first, 2 + 60);
    // Past the first stop: the second.
    const auto pastStop = InkColumns(Show(std::string(30, 'i') + "\tW"));
    EXPECT_GT(pastStop.back().first, alone[0].first + 40);
}

// An emoji between two letters is drawn in colour, about as high as the text (the font's one
// strike is 109 pixels high), between the letters' ink; "H" gives the text's height.
TEST_F(MemoTextTest, EmojiShowInColourAtTheTextsHeight) {
    const Mask letter = InkOf(Show("H"));
    ASSERT_GT(letter.height, 6);
    for (const char* emoji : {"\U0001F600", "\U0001F389", "\u2705", "\u2764\uFE0F"}) {
        SCOPED_TRACE(emoji);
        const Image shown = Show(std::string("H") + emoji + "H");
        const Rect colour = ColouredBounds(shown);
        ASSERT_GT(colour.width, 0) << "no colour pixels";
        EXPECT_GE(colour.height, letter.height - 2);
        EXPECT_LE(colour.height, letter.height + 6);
        EXPECT_LE(colour.width, letter.height + 8);
        const auto columns = InkColumns(shown);
        ASSERT_GE(columns.size(), 2u);
        EXPECT_LT(columns.front().second, colour.x + 2) << "the emoji overlaps the first letter";
        EXPECT_GT(columns.back().first, colour.x + colour.width - 2) << "the emoji overlaps the last letter";
        EXPECT_GE(shown.height(), colour.y + colour.height);
    }
    EXPECT_EQ(session_.program().stderrText(), "");
}

// Sequences the font draws as one glyph show as one: a ZWJ family (grey silhouettes in this
// font), a ZWJ flag, a flag of two letters, a skin tone, a keycap each about as wide as a single
// emoji, where their characters one by one would be two to seven.
TEST_F(MemoTextTest, EmojiSequencesShowAsOneGlyph) {
    const Rect single = DrawnBounds(Show("\U0001F600"));
    ASSERT_GT(single.width, 6);
    const struct {
        const char* name;
        const char* text;
        bool colour;
    } sequences[] = {
        {"family", "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466", false},
        {"rainbow flag", "\U0001F3F3\uFE0F\u200D\U0001F308", true},
        {"flag", "\U0001F1E9\U0001F1EA", true},
        {"skin tone", "\U0001F44D\U0001F3FD", true},
        {"keycap", "1\uFE0F\u20E3", true},
    };
    for (const auto& sequence : sequences) {
        SCOPED_TRACE(sequence.name);
        const Image picture = Show(sequence.text);
        const Rect shown = DrawnBounds(picture);
        ASSERT_GT(shown.width, 0) << "nothing drawn";
        EXPECT_LE(shown.width, single.width * 3 / 2);
        EXPECT_LE(shown.height, single.height + 3);
        if (sequence.colour) {
            EXPECT_GT(ColouredBounds(picture).width, single.width / 2) << "not in colour";
        }
    }
    EXPECT_EQ(session_.program().stderrText(), "");
}

// A megabyte without a space: after its paste, a click and a key show their effect at once
// (they took minutes when the wrap and the hit-test measured the text over and over).
TEST_F(MemoTextTest, AMegabyteWithoutASpaceAnswersAClickAndAKey) {
    const std::string word(1 << 20, 'a');
    observer().click(window_, kMemo.x + 20, kMemo.y + 8);
    const Image before = observer().grab(window_, MemoInside());
    {
        ClipboardOwner owner(session_.server(), word, ClipboardOwner::Delivery::InIncrements);
        observer().keyTap(XK_a, kControl);
        observer().keyTap(XK_v, kControl);
        ASSERT_TRUE(owner.waitDelivered(20s)) << owner.log();
    }
    // Its lines of a's show, ink across the memo.
    const auto inkWidth = [](const Image& image) {
        int width = 0;
        for (const auto& [first, last] : InkColumns(image)) width += last - first + 1;
        return width;
    };
    Image shown = before;
    const auto pasted = std::chrono::steady_clock::now();
    while (inkWidth(shown) < 200 && std::chrono::steady_clock::now() < pasted + 20s) {
        std::this_thread::sleep_for(20ms);
        shown = observer().grab(window_, MemoInside());
    }
    ASSERT_GE(inkWidth(shown), 200) << "the megabyte does not show";
    std::this_thread::sleep_for(300ms);  // the caret's blink phase may be drawn once more
    shown = observer().grab(window_, MemoInside());
    std::fprintf(stderr, "the megabyte showed %.0f ms after its delivery\n",
                 std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - pasted).count() - 300);

    const auto answered = [&](const Image& from) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (!(observer().grab(window_, MemoInside()) == from)) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    };
    // The click moves the caret into the middle of the first line shown.
    const auto clicked = std::chrono::steady_clock::now();
    observer().click(window_, kMemo.x + kMemo.width / 2, kMemo.y + 8);
    ASSERT_TRUE(answered(shown)) << "the click changed nothing";
    const auto clickTook = std::chrono::steady_clock::now() - clicked;
    shown = observer().grab(window_, MemoInside());
    const auto typed = std::chrono::steady_clock::now();
    observer().typeText("Z");
    ASSERT_TRUE(answered(shown)) << "the key changed nothing";
    const auto keyTook = std::chrono::steady_clock::now() - typed;
    EXPECT_LT(clickTook, 3s);
    EXPECT_LT(keyTook, 3s);
    EXPECT_EQ(session_.program().stderrText(), "");
}

// A middle click pastes PRIMARY where it was; the text changes before the slow owner answers
// (a key at the start puts a byte before everything): the paste goes where the click was in the
// text, now a byte later, not to the old offset, which lies inside a two-byte character.
TEST_F(MemoTextTest, AStaleMiddleClickPastesWhereTheClickWasInTheText) {
    Show("\u03B1\u03B1\u03B1\u03B2\u03B2\u03B2");  // six two-byte letters, 12 bytes
    observer().click(window_, kMemo.x + 20, kMemo.y + 8);
    {
        ClipboardOwner slow(session_.server(), "P", ClipboardOwner::Delivery::AtOnce, 64 * 1024, "PRIMARY", 1500ms);
        // Past the line's end: the end of the text, offset 12.
        observer().click(window_, kMemo.x + kMemo.width - 20, kMemo.y + 8, 2);
        observer().keyTap(XK_Home);
        observer().typeText("x");
        ASSERT_TRUE(slow.waitDelivered(10s)) << slow.log();
    }
    std::this_thread::sleep_for(200ms);
    observer().keyTap(XK_a, kControl);
    observer().keyTap(XK_c, kControl);
    const std::string expected = "x\u03B1\u03B1\u03B1\u03B2\u03B2\u03B2P";
    std::optional<std::string> text;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline && text != expected) {
        text = readClipboard(session_.server(), 1s);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(text, expected);
    EXPECT_EQ(session_.program().stderrText(), "");
}

}  // namespace
}  // namespace e2e
