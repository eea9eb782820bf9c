// The edit control's text model: clusters, words, edits on the selection, undo and redo.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "base/SysUtils.h"
#include "base/Utf8.h"
#include "text/TextDocument.h"

using namespace platform::text;

namespace {

// Cluster boundaries of a text, walked forwards and backwards.
std::vector<std::size_t> Forward(std::string_view text) {
    std::vector<std::size_t> bounds{0};
    while (bounds.back() < text.size()) bounds.push_back(NextGraphemeBoundary(text, bounds.back()));
    return bounds;
}
std::vector<std::size_t> Backward(std::string_view text) {
    std::vector<std::size_t> bounds{text.size()};
    while (bounds.front() > 0) bounds.insert(bounds.begin(), PreviousGraphemeBoundary(text, bounds.front()));
    return bounds;
}

struct ClusterCase {
    const char* name;
    std::string text;
    std::vector<std::size_t> bounds;
};

const ClusterCase kClusters[] = {
    {"Ascii", "ab", {0, 1, 2}},
    {"TwoByteLetters", "\u00e9\u00fc", {0, 2, 4}},
    {"CombiningAcute", "e\u0301x", {0, 3, 4}},
    {"TwoCombiningMarks", "a\u0323\u0302b", {0, 5, 6}},
    {"HebrewPoints", "\u05e9\u05c1\u05b8", {0, 6}},
    {"DevanagariSignVirama", "\u0915\u094d\u0937", {0, 6, 9}},
    {"MarkAfterNewlineStandsAlone", "a\n\u0301", {0, 1, 2, 4}},
    {"NewlinesAlone", "\n\n", {0, 1, 2}},
    {"EmojiWithSkinTone", "\U0001F44D\U0001F3FDx", {0, 8, 9}},
    {"ZwjFamily", "\U0001F468\u200D\U0001F469\u200D\U0001F467!", {0, 18, 19}},
    {"VariationSelector", "\u2764\uFE0F.", {0, 6, 7}},
    {"FlagPair", "\U0001F1E9\U0001F1EA", {0, 8}},
    {"ThreeIndicatorsPairFirst", "\U0001F1E9\U0001F1EA\U0001F1EB", {0, 8, 12}},
    {"FourIndicatorsTwoFlags", "\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", {0, 8, 16}},
    {"EnclosingCircle", "1\u20DD2", {0, 4, 5}},
    {"HangulJamoSyllable", "\u1100\u1161\u11A8\uAC00", {0, 9, 12}},
    {"JoinerAfterALetterJoinsNoEmoji", "a\u200D\U0001F469", {0, 4, 8}},
    {"FlagsAfterALetter", "x\U0001F1E9\U0001F1EA\U0001F1EB", {0, 1, 9, 13}},
    {"BadBytesOneByOne", "a\xff\xc3", {0, 1, 2, 3}},
    {"TruncatedSequenceIsOneCharacter", "\xe2\x82" "a", {0, 2, 3}},
    {"SurrogateIsThreeBrokenBytes", "\xed\xa0\x80", {0, 1, 2, 3}},
};

class Clusters : public ::testing::TestWithParam<ClusterCase> {};

TEST_P(Clusters, BoundariesAreTheSameBothWays) {
    EXPECT_EQ(Forward(GetParam().text), GetParam().bounds);
    EXPECT_EQ(Backward(GetParam().text), GetParam().bounds);
}

INSTANTIATE_TEST_SUITE_P(Texts, Clusters, ::testing::ValuesIn(kClusters),
                         [](const ::testing::TestParamInfo<ClusterCase>& p) { return std::string(p.param.name); });

// Many flags in a row pair from the first, wherever the walk starts.
TEST(Clusters, ALongRunOfFlagsPairsFromItsStart) {
    std::string text = "a";
    for (int i = 0; i < 301; ++i) text += "\U0001F1E9";
    std::vector<std::size_t> bounds{0, 1};
    for (std::size_t b = 9; b < text.size(); b += 8) bounds.push_back(b);
    bounds.push_back(text.size());
    EXPECT_EQ(Forward(text), bounds);
    EXPECT_EQ(Backward(text), bounds);
    EXPECT_EQ(NextGraphemeBoundary(text, 1 + 4 * 100 + 2), 1u + 4 * 102);  // from inside a character
}

struct WordCase {
    std::string text;
    std::size_t from;
    std::size_t next;
    std::size_t previous;
};

TEST(Words, NextAndPreviousStarts) {
    const WordCase cases[] = {
        {"one two three", 0, 4, 0},
        {"one two three", 5, 8, 4},
        {"one two three", 4, 8, 0},
        {"one two three", 13, 13, 8},
        {"a, b", 1, 3, 0},           // punctuation is a word of its own
        {"a, b", 3, 4, 1},
        {"end\nnext", 3, 4, 0},      // a line break stops the caret
        {"end\nnext", 4, 8, 3},
        {"caf\u00e9 bar", 0, 6, 0},  // letters beyond ASCII belong to the word
        {"\u00bfqu\u00e9?", 0, 2, 0},  // punctuation beyond ASCII is punctuation
        {"a\u00a0b", 0, 3, 0},         // a no-break space is a space
        {"x_y-z", 0, 3, 0},             // the connector belongs to the word
        {"x   ", 4, 4, 0},
    };
    for (const WordCase& c : cases) {
        EXPECT_EQ(NextWordStart(c.text, c.from), c.next) << '"' << c.text << "\" from " << c.from;
        EXPECT_EQ(PreviousWordStart(c.text, c.from), c.previous) << '"' << c.text << "\" from " << c.from;
    }
}

TEST(Cleaning, NoNulAndOnlyLineFeeds) {
    EXPECT_EQ(CleanText(std::string("a\0b\r\nc\rd", 8)), "ab\nc\nd");
}

// One edit after another on a document, with the text and selection after each.
struct Step {
    const char* what;
    std::function<void(TTextDocument&)> edit;
    std::string text;
    std::size_t caret;
    std::size_t anchor;
};

void RunSteps(TTextDocument& doc, const std::vector<Step>& steps) {
    for (const Step& s : steps) {
        s.edit(doc);
        EXPECT_EQ(doc.Text(), s.text) << s.what;
        EXPECT_EQ(doc.Caret(), s.caret) << s.what;
        EXPECT_EQ(doc.Anchor(), s.anchor) << s.what;
    }
}

TEST(Editing, TypingDeletingAndSelections) {
    TTextDocument doc;
    doc.SetText("cafe\u0301 ok");  // "café" with a combining acute: 6 bytes, then " ok"
    RunSteps(doc, {
                 {"set text leaves the caret at the start", [](TTextDocument&) {}, "cafe\u0301 ok", 0, 0},
                 {"caret inside a cluster snaps back", [](auto& d) { d.SetCaret(5); }, "cafe\u0301 ok", 3, 3},
                 {"caret after the cluster", [](auto& d) { d.SetCaret(6); }, "cafe\u0301 ok", 6, 6},
                 {"backspace takes the whole cluster", [](auto& d) { d.DeleteBackward(); }, "caf ok", 3, 3},
                 {"typing", [](auto& d) { d.Insert("\u00e9"); }, "caf\u00e9 ok", 5, 5},
                 {"delete forward", [](auto& d) { d.DeleteForward(); }, "caf\u00e9ok", 5, 5},
                 {"select and type over it", [](auto& d) { d.Select(0, 5); d.Insert("X"); }, "Xok", 1, 1},
                 {"select all and delete", [](auto& d) { d.SelectAll(); d.DeleteBackward(); }, "", 0, 0},
                 {"backspace at the start does nothing", [](auto& d) { EXPECT_FALSE(d.DeleteBackward()); }, "", 0, 0},
                 {"insert cleans the text", [](auto& d) { d.Insert(std::string("a\r\nb\0c", 6)); }, "a\nbc", 4, 4},
                 {"extend the selection backwards", [](auto& d) { d.SetCaret(1, true); }, "a\nbc", 1, 4},
             });
    EXPECT_EQ(doc.SelectedText(), "\nbc");
}

TEST(Editing, ByWord) {
    TTextDocument doc;
    doc.SetText("alpha beta, gamma");
    RunSteps(doc, {
                 {"ctrl+backspace at the end", [](auto& d) { d.SetCaret(17); d.DeleteBackward(true); }, "alpha beta, ", 12, 12},
                 {"again takes the comma", [](auto& d) { d.DeleteBackward(true); }, "alpha beta", 10, 10},
                 {"ctrl+delete at the start takes the word and its space", [](auto& d) { d.SetCaret(0); d.DeleteForward(true); },
                  "beta", 0, 0},
             });
}

TEST(Editing, WordAndParagraphSelection) {
    TTextDocument doc;
    doc.SetText("first line\nsecond, words");
    doc.SelectWordAt(13);
    EXPECT_EQ(doc.SelectedText(), "second");
    doc.SelectWordAt(17);  // on the comma
    EXPECT_EQ(doc.SelectedText(), ",");
    doc.SelectWordAt(10);  // at a paragraph's end: the word before it
    EXPECT_EQ(doc.SelectedText(), "line");
    doc.SelectParagraphAt(3);
    EXPECT_EQ(doc.SelectedText(), "first line\n");
    doc.SelectParagraphAt(20);
    EXPECT_EQ(doc.SelectedText(), "second, words");
}

TEST(Undo, TypingMergesAndOtherEditsAreStepsOfTheirOwn) {
    TTextDocument doc;
    doc.SetText("x");
    doc.SetCaret(1);
    for (const char* key : {"a", "b", "c"}) doc.Insert(key);
    doc.Select(0, 1);
    doc.Insert("PASTED", TTextDocument::TEditKind::Paste);
    doc.DeleteBackward();
    doc.DeleteBackward();
    ASSERT_EQ(doc.Text(), "PASTabc");

    // Each backspace, the paste (with the selection it replaced: caret 1, anchor 0), the typing.
    const std::vector<std::pair<std::string, std::size_t>> undone{
        {"PASTEabc", 5}, {"PASTEDabc", 6}, {"xabc", 1}, {"x", 1}};
    for (const auto& [text, caret] : undone) {
        ASSERT_TRUE(doc.Undo());
        EXPECT_EQ(doc.Text(), text);
        EXPECT_EQ(doc.Caret(), caret) << text;
    }
    EXPECT_FALSE(doc.Undo());

    ASSERT_TRUE(doc.Redo());
    EXPECT_EQ(doc.Text(), "xabc");
    ASSERT_TRUE(doc.Redo());
    EXPECT_EQ(doc.Text(), "PASTEDabc");
    // A new edit drops what could be redone.
    doc.Insert("!");
    EXPECT_FALSE(doc.CanRedo());
    EXPECT_EQ(doc.Text(), "PASTED!abc");
}

// The history keeps what fits in 4 MiB and 1000 steps, newest first, and always the newest step.
TEST(Undo, HistoryIsBoundedInBytesAndSteps) {
    TTextDocument doc;
    const std::string megabyte(1 << 20, 'm');
    for (int i = 0; i < 6; ++i) doc.Insert(megabyte, TTextDocument::TEditKind::Paste);
    int undone = 0;
    while (doc.Undo()) ++undone;
    EXPECT_EQ(undone, 4);
    EXPECT_EQ(doc.Size(), std::size_t{2} << 20);

    doc.SetText("");
    const std::string huge(5 << 20, 'h');
    doc.Insert("a", TTextDocument::TEditKind::Paste);
    doc.Insert(huge, TTextDocument::TEditKind::Paste);
    ASSERT_TRUE(doc.Undo());
    EXPECT_EQ(doc.Text(), "a");
    EXPECT_FALSE(doc.Undo());

    doc.SetText("");
    for (int i = 0; i < 1005; ++i) doc.Insert("w", TTextDocument::TEditKind::Paste);
    undone = 0;
    while (doc.Undo()) ++undone;
    EXPECT_EQ(undone, 1000);
    EXPECT_EQ(doc.Size(), 5u);
}

// A step that comes back through Redo comes back under the same bound. Typing that grows the
// newest step is not trimmed as it goes; its redo is.
TEST(Undo, RedoKeepsTheBound) {
    TTextDocument doc;
    const std::string megabyte(1 << 20, 'm');
    for (int i = 0; i < 3; ++i) doc.Insert(megabyte, TTextDocument::TEditKind::Paste);
    doc.Insert("t");
    doc.Insert(std::string(2 << 20, 't'));  // one run of typing with the "t": at least 2 MiB
    ASSERT_TRUE(doc.Undo());
    ASSERT_TRUE(doc.Redo());
    EXPECT_FALSE(doc.CanRedo());
    int undone = 0;
    while (doc.Undo()) ++undone;
    // The typing and three pastes hold at least 5 MiB: not all of them stay.
    EXPECT_GE(undone, 1);
    EXPECT_LT(undone, 4);
}

// Steps that leave the history take their strings with them, and a text that shrank gives its
// room back: a long session of big pastes between small edits holds no old megabytes.
TEST(Undo, BigStepsThatLeaveHoldNothing) {
    TTextDocument doc;
    const std::string megabyte(1 << 20, 'm');
    for (int i = 0; i < 3; ++i) doc.Insert(megabyte, TTextDocument::TEditKind::Paste);
    EXPECT_GE(doc.HistoryBytes(), std::size_t{3} << 20);
    for (int i = 0; i < 1000; ++i) doc.Insert("w", TTextDocument::TEditKind::Paste);
    EXPECT_LT(doc.HistoryBytes(), std::size_t{64} << 10);

    doc.SelectAll();
    doc.Insert("x");
    EXPECT_EQ(doc.Text(), "x");
    EXPECT_LT(doc.Text().capacity(), std::size_t{64} << 10);
    // The big text is still one undo away.
    ASSERT_TRUE(doc.Undo());
    EXPECT_EQ(doc.Size(), (std::size_t{3} << 20) + 1000);
}

TEST(Undo, CaretMoveEndsATypingRunAndUndoRestoresTheSelection) {
    TTextDocument doc;
    doc.Insert("ab");
    doc.SetCaret(0);
    doc.Insert("c");
    doc.Undo();
    EXPECT_EQ(doc.Text(), "ab");
    doc.Select(2, 0);
    doc.Insert("Z");
    doc.Undo();
    EXPECT_EQ(doc.Text(), "ab");
    EXPECT_EQ(doc.Caret(), 0u);
    EXPECT_EQ(doc.Anchor(), 2u);
    doc.Undo();
    EXPECT_EQ(doc.Text(), "");
}

TEST(Paragraphs, IndexFollowsEdits) {
    TTextDocument doc;
    std::vector<TTextDocument::TChange> changes;
    doc.SetChangeListener([&](const TTextDocument::TChange& change) { changes.push_back(change); });
    doc.SetText("one\ntwo\nthree");
    ASSERT_EQ(doc.ParagraphCount(), 3u);
    EXPECT_EQ(doc.Paragraph(2), "three");
    doc.Select(2, 5);  // "e\nt" joins the first two
    doc.Insert("-");
    EXPECT_EQ(doc.ParagraphCount(), 2u);
    EXPECT_EQ(doc.Paragraph(0), "on-wo");
    EXPECT_EQ(doc.ParagraphOf(6), 1u);
    EXPECT_EQ(doc.ParagraphStart(1), 6u);
    doc.Insert("\n\n");
    EXPECT_EQ(doc.ParagraphCount(), 4u);
    EXPECT_EQ(doc.Paragraph(2), "wo");
    EXPECT_EQ(doc.ParagraphEnd(3), doc.Size());
    const std::vector<TTextDocument::TChange> expected{{0, 1, 3, 0, 0, 13}, {0, 2, 1, 2, 3, 1}, {0, 1, 3, 3, 0, 2}};
    EXPECT_EQ(changes, expected);
}

}  // namespace

namespace {

bool WellFormed(std::string_view text) { return platform::ValidUtf8(text) == text; }

// Offsets from outside (a click, a drop, a paste's place) may name any byte: the caret lands
// on the boundary at or before the character that holds it.
TEST(Boundaries, AnOffsetInsideACharacterGoesToItsStart) {
    TTextDocument doc;
    doc.SetText("a\u20AC\u0301b");  // a, then a three-byte character with a mark: bytes 1..5
    for (std::size_t offset : {1u, 2u, 3u, 4u, 5u}) {
        doc.SetCaret(offset);
        EXPECT_EQ(doc.Caret(), 1u) << "offset " << offset;
    }
    doc.SetCaret(6);
    EXPECT_EQ(doc.Caret(), 6u);
    doc.Select(2, 5);
    doc.Insert("x");
    EXPECT_EQ(doc.Text(), "ax\u20AC\u0301b");
    EXPECT_TRUE(WellFormed(doc.Text()));
}

TEST(Boundaries, BrokenTextComesInAsReplacementCharacters) {
    TTextDocument doc;
    doc.SetText("a\xE2\x82 b\xFF");
    EXPECT_EQ(doc.Text(), "a\uFFFD b\uFFFD");
    doc.SetCaret(1);
    doc.Insert("\xC3");
    EXPECT_TRUE(WellFormed(doc.Text()));
}

// A place taken before edits, as a middle click's while its owner is slow to answer.
TEST(Marks, FollowTheEditsMadeAfterThem) {
    TTextDocument doc;
    doc.SetText("one two three");
    const auto atTwo = doc.Mark(4), atThree = doc.Mark(8), atEnd = doc.Mark(13);
    doc.SetCaret(0);
    doc.Insert("\u05D0\u05D1 ");  // five bytes before all of them
    EXPECT_EQ(*atTwo, 9u);
    EXPECT_EQ(*atThree, 13u);
    doc.Select(9, 15);  // "two th" goes: the second mark was inside
    doc.Insert("2");
    EXPECT_EQ(*atTwo, 9u);
    EXPECT_EQ(*atThree, 9u);
    EXPECT_EQ(*atEnd, doc.Size());
    const auto inside = doc.Mark(1);  // inside the first Hebrew letter: its start
    EXPECT_EQ(*inside, 0u);
}

// The text is bounded: an edit past the bound is refused whole, and what was there stays.
TEST(Bounds, AnEditPastTheBoundIsRefusedAndNothingIsLost) {
    TTextDocument doc;
    doc.SetText("keep");
    doc.SetCaret(2);
    const std::string tooMuch(TTextDocument::kMaxBytes - 3, 'x');
    EXPECT_THROW(doc.Insert(tooMuch), platform::EOutOfResources);
    EXPECT_EQ(doc.Text(), "keep");
    EXPECT_EQ(doc.Caret(), 2u);
    EXPECT_FALSE(doc.CanUndo());
    EXPECT_THROW(doc.SetText(std::string(TTextDocument::kMaxBytes + 1, 'y')), platform::EOutOfResources);
    EXPECT_EQ(doc.Text(), "keep");
    // Replacing a selection counts what goes.
    doc.SelectAll();
    doc.Insert(std::string(TTextDocument::kMaxBytes, 'z'));
    EXPECT_EQ(doc.Size(), TTextDocument::kMaxBytes);
}

}  // namespace
