// Word wrap and the questions an edit view asks of it, on a fixed-width measure: every grapheme
// cluster 10 pixels wide, in either direction.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/TextLayout.h"

using namespace platform::text;

namespace {

void FixedWidth(std::string_view text, TRunDirection, std::vector<std::int32_t>& advances) {
    advances.assign(text.size(), 0);
    for (std::size_t i = 0; i < text.size(); i = NextGraphemeBoundary(text, i)) advances[i] = 10 * 64;
}

// Counts the measures asked for and the bytes they measured.
struct Counting {
    int calls = 0;
    std::size_t bytes = 0;
    TTextLayout::TMeasure Measure() {
        return [this](std::string_view text, TRunDirection direction, std::vector<std::int32_t>& advances) {
            ++calls;
            bytes += text.size();
            FixedWidth(text, direction, advances);
        };
    }
};

// The visual lines of the whole document, as text.
std::vector<std::string> Lines(TTextDocument& doc, TTextLayout& layout) {
    std::vector<std::string> lines;
    std::optional<TLinePos> line = TLinePos{0, 0};
    for (; line; line = layout.NextLine(*line)) {
        const auto [start, end] = layout.LineRange(*line);
        lines.push_back(doc.Text().substr(start, end - start));
    }
    return lines;
}

struct WrapCase {
    const char* name;
    std::string text;
    int width;
    std::vector<std::string> lines;
};

const WrapCase kWraps[] = {
    {"FitsExactly", "abc def", 70, {"abc def"}},
    {"BreaksAfterTheSpace", "abc def", 60, {"abc ", "def"}},
    {"SpacesHangAtTheEnd", "abc    def", 40, {"abc    ", "def"}},
    {"SeveralWordsALine", "aa bb cc dd ee", 50, {"aa bb ", "cc dd ", "ee"}},
    {"LongWordCutBetweenCharacters", "abcdefghij", 30, {"abc", "def", "ghi", "j"}},
    {"LongWordAfterAShortOne", "ab cdefgh", 40, {"ab ", "cdef", "gh"}},
    {"CombiningMarksStayWithTheirBase", "e\u0301e\u0301e\u0301e\u0301", 20, {"e\u0301e\u0301", "e\u0301e\u0301"}},
    {"NarrowerThanOneCharacter", "abc", 5, {"a", "b", "c"}},
    {"ParagraphsWrapApart", "aaa bbb\n\nccc", 40, {"aaa ", "bbb", "", "ccc"}},
    {"EmptyText", "", 100, {""}},
    {"TrailingLineBreak", "abc\n", 100, {"abc", ""}},
    // A space with a mark on it is no place to break.
    {"SpaceWithAMarkStaysWithIt", "ab \u0301cd", 30, {"ab \u0301", "cd"}},
    {"BreakAfterASpaceBeforeAMarkedSpace", "ab  \u0301cd", 30, {"ab ", " \u0301cd"}},
    {"TabsAreSpacesToBreakAt", "abc\tdef", 50, {"abc\t", "def"}},
};

class Wrapping : public ::testing::TestWithParam<WrapCase> {};

TEST_P(Wrapping, VisualLines) {
    TTextDocument doc;
    doc.SetText(GetParam().text);
    TTextLayout layout(doc, FixedWidth, GetParam().width);
    EXPECT_EQ(Lines(doc, layout), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(Texts, Wrapping, ::testing::ValuesIn(kWraps),
                         [](const ::testing::TestParamInfo<WrapCase>& p) { return std::string(p.param.name); });

TEST(Layout, RewrapsForANewWidthAndAfterEdits) {
    TTextDocument doc;
    doc.SetText("one two three");
    TTextLayout layout(doc, FixedWidth, 80);
    EXPECT_EQ(Lines(doc, layout), (std::vector<std::string>{"one two ", "three"}));
    layout.SetWidth(200);
    EXPECT_EQ(Lines(doc, layout), (std::vector<std::string>{"one two three"}));
    doc.SetCaret(3);
    doc.Insert("\nfour");
    EXPECT_EQ(Lines(doc, layout), (std::vector<std::string>{"one", "four two three"}));
}

TEST(Layout, XAndHitTests) {
    TTextDocument doc;
    doc.SetText("abc def\nxy");
    TTextLayout layout(doc, FixedWidth, 50);  // "abc ", "def", "xy"
    EXPECT_EQ(layout.XOf({2}), 20);
    EXPECT_EQ(layout.XOf({4}), 0);                 // the start of the wrapped line
    EXPECT_EQ(layout.XOf({4, true}), 40);          // the end of the line before
    EXPECT_EQ(layout.LineOf({4, true}), (TLinePos{0, 0}));
    EXPECT_EQ(layout.LineOf({9}), (TLinePos{1, 0}));

    struct Hit {
        int x, y;
        std::size_t offset;
        bool upstream;
    };
    const Hit hits[] = {
        {0, 0, 0, false},   {14, 5, 1, false},  {16, 5, 2, false},  {500, 5, 4, true},  // past a wrapped line's end
        {-20, 5, 0, false}, {12, 14, 5, false}, {500, 14, 7, false}, {8, 30, 9, false},
        {8, 300, 10, false},  // below the last line: the end
        {8, -5, 0, false},
    };
    for (const Hit& h : hits) {
        const TTextPos pos = layout.HitTest(h.x, h.y, 13);
        EXPECT_EQ(pos.offset, h.offset) << h.x << "," << h.y;
        EXPECT_EQ(pos.upstream, h.upstream) << h.x << "," << h.y;
    }
}

TEST(Layout, MovesByLinesKeepTheColumn) {
    TTextDocument doc;
    doc.SetText("abcdef\nab\nabcdef");
    TTextLayout layout(doc, FixedWidth, 1000);
    EXPECT_EQ(layout.MoveLines({4}, 1, 40).offset, 9u);   // the short line's end
    EXPECT_EQ(layout.MoveLines({9}, 1, 40).offset, 14u);  // the goal column again
    EXPECT_EQ(layout.MoveLines({14}, -2, 40).offset, 4u);
    EXPECT_EQ(layout.MoveLines({14}, 5, 40).offset, doc.Size());
    EXPECT_EQ(layout.MoveLines({4}, -1, 40).offset, 0u);
    EXPECT_EQ(layout.LineStart({12}).offset, 10u);
    EXPECT_EQ(layout.LineEnd({12}).offset, 16u);
    layout.SetWidth(30);  // "abc", "def", "ab", "abc", "def"
    const TTextPos end = layout.LineEnd({1});
    EXPECT_EQ(end.offset, 3u);
    EXPECT_TRUE(end.upstream);
    EXPECT_EQ(layout.XOf(end), 30);
    EXPECT_EQ(layout.LineStart({4}).offset, 3u);
}

TEST(Layout, ScrollsByWholeLinesToShowTheCaret) {
    TTextDocument doc;
    doc.SetText("l0\nl1\nl2\nl3\nl4\nl5");
    TTextLayout layout(doc, FixedWidth, 100);
    layout.ScrollToShow({0}, 2);
    EXPECT_EQ(layout.Top(), (TLinePos{0, 0}));
    layout.ScrollToShow({3}, 2);  // the second line: no scroll
    EXPECT_EQ(layout.Top(), (TLinePos{0, 0}));
    layout.ScrollToShow({9}, 2);  // l3 at the bottom
    EXPECT_EQ(layout.Top(), (TLinePos{2, 0}));
    layout.ScrollToShow({3}, 2);  // back up: l1 at the top
    EXPECT_EQ(layout.Top(), (TLinePos{1, 0}));
    // An edit above the view keeps the view on its lines.
    layout.SetTop({4, 0});
    doc.SetCaret(0);
    doc.Insert("new\n");
    EXPECT_EQ(layout.Top(), (TLinePos{5, 0}));
    // A view whose paragraph went away stays inside the text.
    doc.SelectAll();
    doc.Insert("x");
    EXPECT_EQ(layout.Top(), (TLinePos{0, 0}));
}

// A megabyte of paragraphs: a key into it lays out its own paragraph and nothing more, and
// what the view asks of the text after the key costs a few measures, not the text's length.
TEST(Layout, AKeyInAMegabyteLaysOutOnlyItsParagraph) {
    std::string text;
    while (text.size() < (1u << 20)) text += "the quick brown fox jumps over the lazy dog and runs far away\n";
    TTextDocument doc;
    doc.SetText(text);
    Counting counter;
    TTextLayout layout(doc, counter.Measure(), 150);
    EXPECT_EQ(counter.calls, 0) << "laid out before anything was asked";

    // The view at the end, the caret in the middle.
    doc.SetCaret(doc.Size() / 2);
    layout.ScrollToShow({doc.Caret()}, 3);
    const int toShow = counter.calls;
    EXPECT_LT(toShow, 200);

    counter.calls = 0;
    doc.Insert("x");
    layout.ScrollToShow({doc.Caret()}, 3);
    const int x = layout.XOf({doc.Caret()});
    EXPECT_GT(x, 0);
    // The caret's paragraph wrapped again (one measure a word, 13 words) plus the caret's x.
    EXPECT_GT(counter.calls, 0) << "the edited paragraph was not laid out again";
    EXPECT_LT(counter.calls, 40);

    counter.calls = 0;
    doc.SetCaret(doc.Size());
    layout.ScrollToShow({doc.Caret()}, 3);
    EXPECT_LT(counter.calls, 200) << "scrolling to the end laid out what lies between";
    doc.DeleteBackward();
    EXPECT_EQ(doc.Size(), text.size());  // the "x" stays, the final line break went
}

}  // namespace

namespace {

// Lines of a fresh layout of the document's text, to hold an edited layout against.
std::vector<std::string> FreshLines(const TTextDocument& edited, int width) {
    TTextDocument doc;
    doc.SetText(edited.Text());
    TTextLayout layout(doc, FixedWidth, width);
    return Lines(doc, layout);
}

TEST(Rewrap, EditsInsideAParagraphGiveTheLinesOfAFreshLayout) {
    struct Edit {
        const char* what;
        std::size_t from, to;
        std::string text;
    };
    // "aa bb cc dd ee ff gg" at 50 pixels: "aa bb ", "cc dd ", "ee ff ", "gg".
    const Edit edits[] = {
        {"a longer word pushes the rest down", 7, 7, "cccc"},
        {"a shorter first word pulls one up", 6, 8, "c"},
        {"deleting at a line's start lets a word move up", 6, 9, ""},
        {"a space splits a word", 1, 1, " "},
        {"an edit at the end", 20, 20, " hh ii"},
        {"an edit that makes a long word", 2, 3, "xxxxxxxxxxx"},
        {"everything replaced", 0, 20, "zz"},
    };
    for (const Edit& e : edits) {
        TTextDocument doc;
        doc.SetText("aa bb cc dd ee ff gg");
        TTextLayout layout(doc, FixedWidth, 50);
        Lines(doc, layout);  // laid out before the edit
        doc.Select(e.from, e.to);
        doc.Insert(e.text);
        EXPECT_EQ(Lines(doc, layout), FreshLines(doc, 50)) << e.what;
    }
}

TEST(Rewrap, ManyEditsInOneParagraphStayInStep) {
    TTextDocument doc;
    doc.SetText("the quick brown fox jumps over the lazy dog; pack my box with five dozen liquor jugs");
    TTextLayout layout(doc, FixedWidth, 70);
    Lines(doc, layout);
    unsigned seed = 12345;
    auto next = [&seed](std::size_t bound) {
        seed = seed * 1103515245u + 12345u;
        return bound == 0 ? 0 : (seed >> 8) % bound;
    };
    const char* pieces[] = {"x", " ", "yy zz", "", "longerwordhere", "e\u0301"};
    for (int i = 0; i < 300; ++i) {
        const std::size_t from = next(doc.Size() + 1);
        const std::size_t to = std::min(doc.Size(), from + next(4));
        doc.Select(from, to);
        doc.Insert(pieces[next(std::size(pieces))]);
        ASSERT_EQ(Lines(doc, layout), FreshLines(doc, 70)) << "after edit " << i << " of \"" << doc.Text() << '"';
    }
}

// One paragraph of a megabyte: a key into its middle wraps a line or two again, not the rest.
TEST(Rewrap, AKeyInAMegabyteParagraphWrapsOnlyNearby) {
    std::string text;
    while (text.size() < (1u << 20)) text += "lorem ipsum dolor sit amet consectetur adipiscing elit ";
    TTextDocument doc;
    doc.SetText(text);
    Counting counter;
    TTextLayout layout(doc, counter.Measure(), 300);
    layout.LineCount(0);
    EXPECT_GT(counter.bytes, text.size());
    // Each line measures a window of half the width in bytes (here five times a line).
    EXPECT_LT(counter.bytes, 8 * text.size()) << "the wrap measured some text many times";

    counter.bytes = 0;
    doc.SetCaret(doc.Size() / 2);
    doc.Insert("x");
    layout.ScrollToShow({doc.Caret()}, 2);
    EXPECT_LT(counter.bytes, 2000u);
    counter.bytes = 0;
    doc.DeleteBackward();
    EXPECT_LT(counter.bytes, 2000u);
}

}  // namespace

namespace {

// The text of each cluster of a visual line, left to right.
std::vector<std::string> Shown(TTextDocument& doc, TTextLayout& layout, TLinePos line) {
    std::vector<std::string> shown;
    for (const TVisualLine::TCluster& c : layout.Visual(line).clusters) shown.push_back(doc.Text().substr(c.start, c.end - c.start));
    return shown;
}

std::vector<std::string> Characters(std::initializer_list<const char*> list) { return {list.begin(), list.end()}; }

// A megabyte without a space: the whole wrap measures each byte a few times, a key at the start
// lays out what the view shows, and a click measures its line.
TEST(Unbroken, AMegabyteWithoutASpaceCostsItsLength) {
    const std::string text(1u << 20, 'a');
    TTextDocument doc;
    doc.SetText(text);
    Counting counter;
    TTextLayout layout(doc, counter.Measure(), 300);
    doc.SetCaret(doc.Size());
    layout.ScrollToShow({doc.Caret()}, 2);
    EXPECT_GT(counter.bytes, text.size());
    EXPECT_LT(counter.bytes, 8 * text.size());
    EXPECT_EQ(layout.LineCount(0), text.size() / 30 + 1);

    doc.SetCaret(0);
    layout.ScrollToShow({doc.Caret()}, 2);
    counter.bytes = 0;
    doc.Insert("b");
    layout.ScrollToShow({doc.Caret()}, 2);
    const TTextPos hit = layout.HitTest(104, 20, 13);
    EXPECT_LT(counter.bytes, 4000u);
    EXPECT_EQ(hit.offset, 40u);  // the second line, after its tenth cluster
    // The lines after the edit are laid out again when asked for, and are those of a fresh layout.
    EXPECT_EQ(Lines(doc, layout), FreshLines(doc, 300));
}

TEST(Unbroken, ALineHoldsNoMoreThanItsCap) {
    // Characters that show nothing would put the whole paragraph on one line.
    const auto zeroWidth = [](std::string_view text, TRunDirection, std::vector<std::int32_t>& advances) {
        advances.assign(text.size(), 0);
    };
    TTextDocument doc;
    doc.SetText(std::string(100000, 'z'));
    TTextLayout layout(doc, zeroWidth, 300);
    EXPECT_EQ(layout.LineRange({0, 0}).second, TTextLayout::kMaxLineBytes);
    EXPECT_EQ(layout.LineCount(0), 100000 / TTextLayout::kMaxLineBytes + 1);
}

TEST(Tabs, GoToTheNextStop) {
    TTextDocument doc;
    doc.SetText("a\tbc\td\t\tend");
    TTextLayout layout(doc, FixedWidth, 1000);
    layout.SetTabInterval(40 * 64);
    EXPECT_EQ(layout.XOf({2}), 40);   // b at the first stop
    EXPECT_EQ(layout.XOf({5}), 80);   // d at the second
    EXPECT_EQ(layout.XOf({8}), 160);  // two tabs from 90: 120, then 160
    EXPECT_EQ(layout.PosAtX({0, 0}, 25).offset, 2u);  // the tab's far half
    EXPECT_EQ(layout.PosAtX({0, 0}, 15).offset, 1u);
    // The wrap counts a tab as the room it takes.
    layout.SetWidth(100);
    EXPECT_EQ(Lines(doc, layout), (std::vector<std::string>{"a\tbc\td\t\t", "end"}));
}

struct BidiCase {
    const char* name;
    std::string text;
    std::vector<std::string> shown;  // clusters left to right
    bool rightToLeft;
};

// Hebrew letters are right to left; digits and Latin left to right; neutrals between take the
// direction around them.
const BidiCase kBidi[] = {
    {"NumberInHebrew", "\u05E9\u05DC\u05D5\u05DD 123 \u05E2\u05D5\u05DC\u05DD",
     Characters({"\u05DD", "\u05DC", "\u05D5", "\u05E2", " ", "1", "2", "3", " ", "\u05DD", "\u05D5", "\u05DC", "\u05E9"}), true},
    {"HebrewAndNumberInLatin", "abc \u05E9\u05DC\u05D5\u05DD 2024 def",
     Characters({"a", "b", "c", " ", "2", "0", "2", "4", " ", "\u05DD", "\u05D5", "\u05DC", "\u05E9", " ", "d", "e", "f"}), false},
    {"LatinFirstIsLeftToRight", "ab \u05D0\u05D1", Characters({"a", "b", " ", "\u05D1", "\u05D0"}), false},
    // The brackets' glyphs are mirrored by the shaper, so that ")" on the left shows as "(".
    {"NeutralsFirstThenHebrew", "(\u05D0\u05D1)", Characters({")", "\u05D1", "\u05D0", "("}), true},
    {"NoStrongCharacter", "12 34", Characters({"1", "2", " ", "3", "4"}), false},
};

class Bidi : public ::testing::TestWithParam<BidiCase> {};

TEST_P(Bidi, ShowsInDisplayOrder) {
    TTextDocument doc;
    doc.SetText(GetParam().text);
    TTextLayout layout(doc, FixedWidth, 1000);
    EXPECT_EQ(Shown(doc, layout, {0, 0}), GetParam().shown);
    EXPECT_EQ(layout.RightToLeft(0), GetParam().rightToLeft);
}

INSTANTIATE_TEST_SUITE_P(Texts, Bidi, ::testing::ValuesIn(kBidi),
                         [](const ::testing::TestParamInfo<BidiCase>& p) { return std::string(p.param.name); });

TEST(Bidi, CaretAndHitTestFollowTheDisplay) {
    TTextDocument doc;
    doc.SetText("ab \u05D0\u05D1 cd");  // shows "ab בא cd"; bytes: a0 b1 ␠2 א3 ב5 ␠7 c8 d9
    TTextLayout layout(doc, FixedWidth, 1000);
    EXPECT_EQ(layout.XOf({3}), 50);   // before א: its right edge
    EXPECT_EQ(layout.XOf({5}), 40);   // before ב: between the two
    EXPECT_EQ(layout.XOf({7}), 50);   // before the space after them: where א ends too
    EXPECT_EQ(layout.PosAtX({0, 0}, 32).offset, 7u);  // the left half of ב: after it
    EXPECT_EQ(layout.PosAtX({0, 0}, 38).offset, 5u);  // its right half: before it
    // Right walks the screen: into the Hebrew from its left, which is its logical end.
    std::vector<std::size_t> walk{0};
    for (int i = 0; i < 8; ++i) walk.push_back(layout.MoveVisually({walk.back()}, true).offset);
    EXPECT_EQ(walk, (std::vector<std::size_t>{0, 1, 2, 5, 3, 7, 8, 9, 10}));
    std::vector<std::size_t> back{10};
    for (int i = 0; i < 8; ++i) back.push_back(layout.MoveVisually({back.back()}, false).offset);
    EXPECT_EQ(back, (std::vector<std::size_t>{10, 9, 8, 7, 3, 5, 2, 1, 0}));
}

TEST(Bidi, RightToLeftParagraphsMoveLeftToTheirEndAndAlign) {
    TTextDocument doc;
    doc.SetText("\u05D0\u05D1\n\u05D2");
    TTextLayout layout(doc, FixedWidth, 100);
    EXPECT_EQ(layout.MoveVisually({0}, false).offset, 2u);
    EXPECT_EQ(layout.MoveVisually({4}, false).offset, 5u);  // from the end onto the next line
    EXPECT_EQ(layout.MoveVisually({5}, true).offset, 4u);   // and back up
    layout.SetAlignment(TLineAlignment::Right);
    EXPECT_EQ(layout.XOf({0}), 100);
    EXPECT_EQ(layout.XOf({4}), 80);
    layout.SetAlignment(TLineAlignment::Center);
    EXPECT_EQ(layout.XOf({0}), 60);
}

TEST(Wrap, PureLeftToRightMovesAsTheTextRuns) {
    TTextDocument doc;
    doc.SetText("abc def\nxy");
    TTextLayout layout(doc, FixedWidth, 50);  // "abc ", "def", "xy"
    std::vector<std::size_t> walk{0};
    for (int i = 0; i < 11; ++i) walk.push_back(layout.MoveVisually({walk.back()}, true).offset);
    EXPECT_EQ(walk, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10}));
}

}  // namespace
