// The memo's text as assistive technology reads it: character offsets over UTF-8, the ranges
// around an offset, and a change told as one removal and one insertion.

#include <gtest/gtest.h>

#include <string>

#include "accessibility/TextAccess.h"

namespace platform::accessibility {
namespace {

TEST(CharacterOffsets, CountCodePointsAndBadBytesOneEach) {
    const std::string text = "a\xc3\xa9z\xe2\x82\xac\xff!";  // a é z € (bad byte) !
    EXPECT_EQ(CharCount(text), 6u);
    EXPECT_EQ(ByteOfChar(text, 0), 0u);
    EXPECT_EQ(ByteOfChar(text, 2), 3u);
    EXPECT_EQ(ByteOfChar(text, 4), 7u);
    EXPECT_EQ(ByteOfChar(text, 6), text.size());
    EXPECT_EQ(ByteOfChar(text, 99), text.size());
    EXPECT_EQ(CharOfByte(text, 3), 2u);
    EXPECT_EQ(CharOfByte(text, 2), 2u);  // inside é: counts with it
    EXPECT_EQ(CharOfByte(text, text.size()), 6u);
    EXPECT_EQ(Substring(text, {1, 4}), "\xc3\xa9z\xe2\x82\xac");
}

struct RangeCase {
    const char* text;
    std::size_t offset;
    TBoundary boundary;
    TCharRange at, before, after;
};

class Ranges : public ::testing::TestWithParam<RangeCase> {};

TEST_P(Ranges, AtBeforeAndAfter) {
    const RangeCase& c = GetParam();
    EXPECT_EQ(RangeAt(c.text, c.offset, c.boundary), c.at);
    EXPECT_EQ(RangeBefore(c.text, c.offset, c.boundary), c.before);
    EXPECT_EQ(RangeAfter(c.text, c.offset, c.boundary), c.after);
}

// "one two, three\nfour" : one=0..3, two=4..7, ','=7, three=9..14, '\n'=14, four=15..19
constexpr char kText[] = "one two, three\nfour";
const RangeCase kRanges[] = {
    {kText, 0, TBoundary::Char, {0, 1}, {0, 0}, {1, 2}},
    {kText, 19, TBoundary::Char, {19, 19}, {18, 19}, {19, 19}},
    // A word with what follows it up to the next word.
    {kText, 5, TBoundary::WordStart, {4, 9}, {0, 4}, {9, 15}},
    {kText, 0, TBoundary::WordStart, {0, 4}, {0, 0}, {4, 9}},
    {kText, 17, TBoundary::WordStart, {15, 19}, {9, 15}, {19, 19}},
    // A word with what comes before it back to the previous word's end.
    {kText, 5, TBoundary::WordEnd, {3, 7}, {0, 3}, {7, 14}},
    // Lines are paragraphs: with the break after them, or the break before them.
    {kText, 3, TBoundary::LineStart, {0, 15}, {0, 0}, {15, 19}},
    {kText, 16, TBoundary::LineStart, {15, 19}, {0, 15}, {19, 19}},
    {kText, 3, TBoundary::LineEnd, {0, 14}, {0, 0}, {14, 19}},
    {kText, 16, TBoundary::LineEnd, {14, 19}, {0, 14}, {19, 19}},
    // Sentences end at '.', '!' or '?' with spaces after them.
    {"Hi there. Go now! Ok", 12, TBoundary::SentenceStart, {10, 18}, {0, 10}, {18, 20}},
};
INSTANTIATE_TEST_SUITE_P(Boundaries, Ranges, ::testing::ValuesIn(kRanges));

TEST(Units, WithoutTheSpacesAroundThem) {
    EXPECT_EQ(UnitAt(kText, 5, TGranularity::Word), (TCharRange{4, 7}));
    EXPECT_EQ(UnitAt(kText, 16, TGranularity::Line), (TCharRange{15, 19}));
    EXPECT_EQ(UnitAt(kText, 2, TGranularity::Paragraph), (TCharRange{0, 14}));
    EXPECT_EQ(UnitAt(kText, 19, TGranularity::Char), (TCharRange{19, 19}));
    EXPECT_EQ(UnitAt("Hi there. Go now! Ok", 12, TGranularity::Sentence), (TCharRange{10, 17}));
}

TEST(Ranges, OfAnEmptyTextAreEmpty) {
    for (const TBoundary boundary : {TBoundary::Char, TBoundary::WordStart, TBoundary::WordEnd, TBoundary::LineStart,
                                     TBoundary::LineEnd, TBoundary::SentenceStart, TBoundary::SentenceEnd}) {
        EXPECT_EQ(RangeAt("", 0, boundary), (TCharRange{0, 0}));
        EXPECT_EQ(RangeBefore("", 0, boundary), (TCharRange{0, 0}));
        EXPECT_EQ(RangeAfter("", 0, boundary), (TCharRange{0, 0}));
    }
}

struct EditCase {
    const char* before;
    const char* after;
    std::size_t offset;
    const char* removed;
    const char* inserted;
};

class Differences : public ::testing::TestWithParam<EditCase> {};

TEST_P(Differences, AreOneRemovalAndOneInsertion) {
    const EditCase& c = GetParam();
    const TTextEdit edit = Difference(c.before, c.after);
    EXPECT_EQ(edit.offset, c.offset);
    EXPECT_EQ(edit.removed, c.removed);
    EXPECT_EQ(edit.inserted, c.inserted);
}

const EditCase kEdits[] = {
    {"abc", "abXc", 2, "", "X"},
    {"abc", "ac", 1, "b", ""},
    {"abc", "abc", 3, "", ""},
    {"", "new", 0, "", "new"},
    {"all of it", "", 0, "all of it", ""},
    {"aaa", "aaaa", 3, "", "a"},  // repeats: the insertion goes at the end of the common start
    // Two characters that share their first bytes (é and è): the whole character changes.
    {"x\xc3\xa9y", "x\xc3\xa8y", 1, "\xc3\xa9", "\xc3\xa8"},
    // And ones that share their last bytes (€ and ₂, both E2 82 ..): offsets in characters.
    {"\xc3\xa9\xe2\x82\xac", "\xc3\xa9\xe2\x82\x82", 1, "\xe2\x82\xac", "\xe2\x82\x82"},
};
INSTANTIATE_TEST_SUITE_P(Edits, Differences, ::testing::ValuesIn(kEdits));

}  // namespace
}  // namespace platform::accessibility
