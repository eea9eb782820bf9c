// Selection texts as owners give them: UTF-8 with broken sequences, Latin-1.

#include <gtest/gtest.h>

#include "windowing/Selections.h"
#include "windowing/TextConversion.h"

namespace {

using platform::windowing::Latin1FromUtf8;
using platform::windowing::TextFromLatin1;
using platform::windowing::TextFromUtf8;

// U+FFFD, the replacement character, in UTF-8.
const std::string kReplacement = "\xef\xbf\xbd";

// A correct beginning that breaks off counts as one bad sequence, so E2 82 gives one replacement.
// Where the second byte is not allowed after the lead, as in E0 80 AF, each byte is bad by itself
// and gives its own.
TEST(TextFromUtf8, EachBadSequenceBecomesOneReplacement) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
    };
    // Some literals are split, as in "\xbf" "b", because a hex escape would otherwise take the
    // following letter as another digit.
    const Case cases[] = {
        {"plain", "h\xc3\xa9llo \xe2\x82\xac \xf0\x9f\x99\x82", "h\xc3\xa9llo \xe2\x82\xac \xf0\x9f\x99\x82"},
        {"empty", "", ""},
        {"NUL kept", std::string("a\0b", 3), std::string("a\0b", 3)},
        {"half a character at the end", "abc\xe2\x82", "abc" + kReplacement},
        {"lead byte alone at the end", "abc\xf0", "abc" + kReplacement},
        {"stray continuation bytes", "a\x80\xbf" "b", "a" + kReplacement + kReplacement + "b"},
        {"broken in the middle, the next byte starts anew", "\xe2\x82" "a", kReplacement + "a"},
        {"overlong", "\xc0\xaf", kReplacement + kReplacement},
        {"overlong of three", "\xe0\x80\xaf", kReplacement + kReplacement + kReplacement},
        {"surrogate", "\xed\xa0\x80", kReplacement + kReplacement + kReplacement},
        {"past U+10FFFF", "\xf4\x90\x80\x80", kReplacement + kReplacement + kReplacement + kReplacement},
        {"highest", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
        {"invalid bytes", "\xfe\xff", kReplacement + kReplacement},
    };
    for (const Case& c : cases) EXPECT_EQ(TextFromUtf8(c.bytes), c.text) << c.name;
}

TEST(TextFromUtf8, NothingIsReadPastTheEnd) {
    // The view ends inside a character; the bytes after it are a valid ending that must not count.
    const std::string buffer = "x\xe2\x82\xac";
    // Three of the four bytes: x, E2 and 82, with AC just behind the view.
    EXPECT_EQ(TextFromUtf8(std::string_view(buffer.data(), 3)), "x" + kReplacement);
}

TEST(TextFromLatin1, EveryByteIsItsCharacter) {
    EXPECT_EQ(TextFromLatin1("caf\xe9"), "caf\xc3\xa9");
    // 7F is the last byte that stays single; from 80 on each becomes two, 80 as C2 80 and FF as C3
    // BF.
    EXPECT_EQ(TextFromLatin1("\x7f\x80\xff"), "\x7f\xc2\x80\xc3\xbf");
    EXPECT_EQ(TextFromLatin1(""), "");
}

TEST(Latin1FromUtf8, WhatLatin1CannotHoldBecomesAQuestionMark) {
    // One question mark for each character, not for each byte: the euro sign has three bytes and
    // the emoji four.
    EXPECT_EQ(Latin1FromUtf8("Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac \xf0\x9f\x99\x82"), "Gr\xfc\xdf" "e ? ?");
    EXPECT_EQ(Latin1FromUtf8("\xc3\xbf"), "\xff");
    // A sequence cut short gives one mark as well, though two of its bytes are there.
    EXPECT_EQ(Latin1FromUtf8("a\xe2\x82"), "a?");
}

}  // namespace
