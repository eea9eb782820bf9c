// The bidirectional levels worked out in pieces and kept across edits, against fribidi over the
// whole paragraph: after every edit, for whatever range is asked, they must be the same.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/Utf8.h"
#include "text/BidiLevels.h"
#include "text/TextDocument.h"
#include "text/TextLayout.h"

using namespace platform;
using namespace platform::text;

namespace {

// What the algorithm reads: letters of each strong type, numbers of both kinds, separators,
// brackets, spaces, marks, joiners (boundary neutral), a tab, the explicit characters.
const char* const kPieces[] = {
    "a",  "bc ", "\u05E9\u05DC\u05D5\u05DD", "\u05D0", "\u0627\u0644", "\u0661\u0662", "123", "2024", " ", "  ", ",", ".", "-",
    "+",  "$",   "%", "(", ")", "[", "]", "{", "}", "\u0301", "\u05B8", "\u200D", "\u00AD", "\t", "!", "?", "\u202B", "\u202C",
    "\u2067", "\u2069", "\u202E", "\u200F", "\u200E", "\x1E", "\u2029", "\uFFFD",
};
// The explicit characters are rarer, so that most texts can be cut.
const char* const kCommon[] = {"\u05D0\u05D1\u05D2", "abc", " ", "1", "(", ")", "\u0627"};

std::string RandomPiece(std::mt19937& random) {
    if (random() % 4 != 0) return kCommon[random() % std::size(kCommon)];
    return kPieces[random() % std::size(kPieces)];
}

std::size_t CharStart(const std::string& text, std::size_t offset) {
    offset = std::min(offset, text.size());
    while (offset > 0 && offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80) --offset;
    return offset;
}

void ExpectSameAsWhole(TBidiLevels& levels, const std::string& text, std::size_t from, std::size_t to, const std::string& what) {
    bool rightToLeft = false;
    const std::vector<std::uint8_t> whole = WholeParagraphLevels(text, rightToLeft);
    ASSERT_EQ(levels.RightToLeft(text), rightToLeft) << what;
    const std::uint8_t* got = levels.Levels(text, from, to);
    for (std::size_t i = from; i < to; ++i) {
        const std::uint8_t level = got != nullptr ? got[i - from] : (rightToLeft ? 1 : 0);
        ASSERT_EQ(level, whole[i]) << what << ": byte " << i << " of " << text.size() << ": ..." << text.substr(i > 40 ? i - 40 : 0, 80) << "...";
    }
}

}  // namespace

// Random texts long enough to be cut into many pieces, edited at random places, with a random
// range asked for after each edit (so that some edits meet levels kept from before the last one).
TEST(BidiLevels, PiecesAndEditsAlwaysGiveTheWholeParagraphsLevels) {
    std::mt19937 random(20270105);
    for (int round = 0; round < 40; ++round) {
        // Small pieces, so that many cuts meet what the text holds around them.
        const std::size_t piece = round % 2 ? 8 : 64;
        std::string text;
        while (text.size() < 600 + random() % 2000) text += RandomPiece(random);
        TBidiLevels levels(piece);
        ExpectSameAsWhole(levels, text, 0, text.size(), "fresh, round " + std::to_string(round));
        for (int edit = 0; edit < 60; ++edit) {
            const std::size_t at = CharStart(text, random() % (text.size() + 1));
            const std::size_t removeTo = CharStart(text, at + random() % 12);
            std::string inserted;
            for (auto k = random() % 3; k > 0; --k) inserted += RandomPiece(random);
            text.replace(at, removeTo - at, inserted);
            levels.Edited(text, at, removeTo - at, inserted.size());
            const std::size_t a = CharStart(text, random() % (text.size() + 1)), b = CharStart(text, random() % (text.size() + 1));
            const std::string what = "round " + std::to_string(round) + ", edit " + std::to_string(edit);
            if (random() % 3 != 0) ExpectSameAsWhole(levels, text, std::min(a, b), std::max(a, b), what);
            if (HasFatalFailure()) return;
        }
        ExpectSameAsWhole(levels, text, 0, text.size(), "at the end of round " + std::to_string(round));
    }
}

// Texts whose levels do depend on text far away: those must not be cut there.
TEST(BidiLevels, WhatReachesFarIsNotCut) {
    const std::string hebrew = [] {
        std::string s;
        for (int i = 0; i < 3000; ++i) s += "\u05D0";
        return s;
    }();
    const std::string latin(6000, 'x');
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        // A bracket pair around a long stretch takes the direction of what it holds.
        {"brackets around Hebrew in a left-to-right paragraph", "a (" + hebrew + ") 1"},
        {"unclosed bracket", "a (" + hebrew + " 1) b"},
        {"brackets nested past what is paired", "a " + std::string(70, '(') + hebrew + std::string(70, ')') + " 1"},
        // An embedding and an isolate hold to their end.
        {"embedding", "a \u202B" + latin + " 1 \u202C b"},
        {"isolate", "a \u2067" + latin + " 1 \u2069 b"},
        // Numbers after Arabic letters are Arabic numbers, however far after.
        {"number after Arabic", "\u0627" + latin + "\u0627 " + std::string(5000, '1') + " " + hebrew},
        // fribidi does not close a bracket that a mark follows as the stack would.
        {"mark after a bracket", "\u05D0(\u0301)\u05D0" + latin + ")"},
        // A paragraph with no strong character until late takes its direction from that one.
        {"direction from late", std::string(9000, '1') + " " + hebrew},
    };
    for (const auto& c : cases) {
        TBidiLevels levels(16);
        ExpectSameAsWhole(levels, c.text, c.text.size() / 2, c.text.size(), c.name);
        ExpectSameAsWhole(levels, c.text, 0, c.text.size(), c.name);
        // And after an edit in the middle.
        std::string edited = c.text;
        const std::size_t at = CharStart(edited, edited.size() / 2);
        edited.insert(at, ")");
        levels.Edited(edited, at, 0, 1);
        ExpectSameAsWhole(levels, edited, 0, edited.size(), std::string(c.name) + ", edited");
    }
}

// A megabyte of Hebrew without a space: a key works out a few pieces, not the paragraph; what is
// worked out stays when the view asks again.
TEST(BidiLevels, AKeyInAMegabyteWorksOutAFewPieces) {
    std::string text;
    while (text.size() < (std::size_t{1} << 20)) text += "\u05E9\u05DC\u05D5\u05DD123";
    TBidiLevels levels;
    levels.Levels(text, 0, text.size());
    const std::size_t whole = levels.BytesWorked();
    EXPECT_GE(whole, text.size());
    for (const std::size_t at : {text.size() / 2, std::size_t{0} + 2, text.size()}) {
        const std::size_t before = levels.BytesWorked();
        text.insert(at, "m");
        levels.Edited(text, at, 0, 1);
        levels.Levels(text, 0, std::min<std::size_t>(text.size(), 200));
        levels.Levels(text, at > 100 ? at - 100 : 0, std::min(text.size(), at + 100));
        levels.Levels(text, text.size() - 100, text.size());
        EXPECT_LE(levels.BytesWorked() - before, 4 * TBidiLevels::kPiece) << "a key at " << at;
        ExpectSameAsWhole(levels, text, 0, text.size(), "after a key at " + std::to_string(at));
    }
    // The first view of a fresh paragraph works out what it shows.
    TBidiLevels fresh;
    fresh.Levels(text, 0, 300);
    EXPECT_LE(fresh.BytesWorked(), 2 * TBidiLevels::kPiece);
}

// The layout shows the levels the whole paragraph has, across its own edits.
TEST(BidiLevels, TheLayoutKeepsThemAcrossEdits) {
    TTextDocument doc;
    std::string text = "abc ";
    for (int i = 0; i < 2000; ++i) text += i % 7 == 0 ? "(\u05D0\u05D1 12) " : "\u05E9\u05DC\u05D5\u05DD ";
    doc.SetText(text);
    TTextLayout layout(doc, [](std::string_view s, TRunDirection, std::vector<std::int32_t>& a) { a.assign(s.size(), 640); }, 300);
    std::mt19937 random(7);
    for (int edit = 0; edit < 40; ++edit) {
        const std::size_t at = CharStart(doc.Text(), random() % (doc.Size() + 1));
        doc.SetCaret(at);
        doc.Insert(kCommon[random() % std::size(kCommon)]);
        layout.Visual(layout.LineOf({doc.Caret()}));
        const std::string& now = doc.Text();
        bool rightToLeft = false;
        const std::vector<std::uint8_t> whole = WholeParagraphLevels(now, rightToLeft);
        ASSERT_EQ(layout.RightToLeft(0), rightToLeft);
        const std::size_t a = CharStart(now, random() % (now.size() + 1)), b = CharStart(now, random() % (now.size() + 1));
        const std::vector<std::uint8_t> got = layout.EmbeddingLevels(0, std::min(a, b), std::max(a, b));
        ASSERT_EQ(got, std::vector<std::uint8_t>(whole.begin() + static_cast<std::ptrdiff_t>(std::min(a, b)),
                                                 whole.begin() + static_cast<std::ptrdiff_t>(std::max(a, b))))
            << "edit " << edit;
    }
}
