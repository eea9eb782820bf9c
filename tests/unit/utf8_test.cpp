// The library's UTF-8 codec: each maximal subpart of a broken sequence reads as one U+FFFD, the
// byte that broke it starts the next character, backwards agrees with forwards, and the encoder
// writes only what UTF-8 may hold.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Utf8.h"

namespace platform {
namespace {

constexpr char32_t R = kReplacementCharacter;

struct TDecoded {
    char32_t code;
    std::size_t length;
    friend bool operator==(const TDecoded&, const TDecoded&) = default;
};

void PrintTo(const TDecoded& d, std::ostream* os) { *os << "U+" << std::hex << std::uppercase << static_cast<std::uint32_t>(d.code) << "/" << std::dec << d.length; }

std::vector<TDecoded> DecodeAll(std::string_view text) {
    std::vector<TDecoded> out;
    ForEachUtf8(text, [&](const TUtf8Char& c, std::size_t) { out.push_back({c.code, c.length}); });
    return out;
}

struct TCodecCase {
    const char* name;
    std::string bytes;
    std::vector<TDecoded> characters;
};

const TCodecCase kCases[] = {
    {"Empty", "", {}},
    {"AllLengths", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x99\x82", {{'a', 1}, {0xE9, 2}, {0x20AC, 3}, {0x1F642, 4}}},
    {"NulIsACharacter", std::string("\0", 1), {{0, 1}}},
    {"Extremes", "\x7F\xC2\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF", {{0x7F, 1}, {0x80, 2}, {0xFFFF, 3}, {0x10FFFF, 4}}},
    // A lead byte whose sequence is cut short: its start is one subpart.
    {"TruncatedThree", "\xE2\x82" "a", {{R, 2}, {'a', 1}}},
    {"TruncatedFour", "\xF0\x9F\x99" "a", {{R, 3}, {'a', 1}}},
    {"TruncatedAtTheEnd", "a\xF0\x9F", {{'a', 1}, {R, 2}}},
    {"LeadAloneAtTheEnd", "a\xE2", {{'a', 1}, {R, 1}}},
    // The byte that broke a sequence starts the next character, here a whole one.
    {"BrokenByALead", "\xE2\x82\xC3\xA9", {{R, 2}, {0xE9, 2}}},
    {"StrayContinuations", "\x80\xBF", {{R, 1}, {R, 1}}},
    // Bytes that never begin a character.
    {"NeverLeads", "\xC0\xC1\xF5\xFF", {{R, 1}, {R, 1}, {R, 1}, {R, 1}}},
    // Overlong forms, surrogates and codes past U+10FFFF are broken at their second byte: each
    // byte is a subpart of its own.
    {"OverlongTwo", "\xC0\xAF", {{R, 1}, {R, 1}}},
    {"OverlongThree", "\xE0\x80\xAF", {{R, 1}, {R, 1}, {R, 1}}},
    {"OverlongFour", "\xF0\x8F\xBF\xBF", {{R, 1}, {R, 1}, {R, 1}, {R, 1}}},
    {"Surrogate", "\xED\xA0\x80", {{R, 1}, {R, 1}, {R, 1}}},
    {"PastTheLast", "\xF4\x90\x80\x80", {{R, 1}, {R, 1}, {R, 1}, {R, 1}}},
    // The example of Unicode's text on the maximal subparts of ill-formed sequences.
    {"UnicodeSample", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
     {{'a', 1}, {R, 3}, {R, 2}, {R, 1}, {'b', 1}, {R, 1}, {'c', 1}, {R, 1}, {R, 1}, {'d', 1}}},
};

class Utf8Codec : public ::testing::TestWithParam<TCodecCase> {};

TEST_P(Utf8Codec, DecodesEachMaximalSubpartAsOneReplacement) {
    EXPECT_EQ(DecodeAll(GetParam().bytes), GetParam().characters);
}

TEST_P(Utf8Codec, BackwardsFindsTheStartsForwardsFound) {
    const std::string& text = GetParam().bytes;
    std::vector<std::size_t> starts;
    ForEachUtf8(text, [&](const TUtf8Char&, std::size_t offset) { starts.push_back(offset); });
    std::vector<std::size_t> backwards;
    for (std::size_t at = text.size(); at > 0;) backwards.insert(backwards.begin(), at = PreviousUtf8Start(text, at));
    EXPECT_EQ(backwards, starts);
}

TEST_P(Utf8Codec, ValidUtf8KeepsCharactersAndReplacesTheRest) {
    std::string expected;
    for (const TDecoded& d : GetParam().characters) AppendUtf8(expected, d.code);
    EXPECT_EQ(ValidUtf8(GetParam().bytes), expected);
    EXPECT_EQ(ValidUtf8(expected), expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, Utf8Codec, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TCodecCase>& p) { return std::string(p.param.name); });

TEST(Utf8Codec, NothingIsReadPastTheView) {
    const std::string buffer = "x\xE2\x82\xAC";
    const std::string_view cut(buffer.data(), 3);
    EXPECT_EQ(DecodeAll(cut), (std::vector<TDecoded>{{'x', 1}, {R, 2}}));
    EXPECT_EQ(DecodeUtf8(cut, 3).length, 0u);
    EXPECT_EQ(PreviousUtf8Start(cut, 3), 1u);
}

TEST(Utf8Codec, PreviousFromInsideACharacterGivesItsStart) {
    const std::string text = "a\xF0\x9F\x99\x82";
    EXPECT_EQ(PreviousUtf8Start(text, 3), 1u);
    EXPECT_EQ(PreviousUtf8Start(text, 1), 0u);
    EXPECT_EQ(PreviousUtf8Start(text, 0), 0u);
}

TEST(Utf8Codec, CharLengthIsZeroForABrokenStart) {
    EXPECT_EQ(Utf8CharLength("\xE2\x82\xAC!"), 3u);
    EXPECT_EQ(Utf8CharLength("\xE2\x82"), 0u);
    EXPECT_EQ(Utf8CharLength(""), 0u);
}

TEST(Utf8Codec, TheEncoderWritesOnlyCharacters) {
    struct TCase {
        char32_t code;
        std::string bytes;
    };
    const TCase cases[] = {{0x41, "A"},       {0x7FF, "\xDF\xBF"},          {0x800, "\xE0\xA0\x80"},
                           {0xFFFD, "\xEF\xBF\xBD"}, {0x10000, "\xF0\x90\x80\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"},
                           {0xD800, "\xEF\xBF\xBD"}, {0xDFFF, "\xEF\xBF\xBD"},    {0x110000, "\xEF\xBF\xBD"}};
    for (const TCase& c : cases) {
        std::string out = "<";
        AppendUtf8(out, c.code);
        EXPECT_EQ(out, "<" + c.bytes) << std::hex << static_cast<std::uint32_t>(c.code);
        const TUtf8Char back = DecodeUtf8(c.bytes, 0);
        EXPECT_TRUE(back.valid);
        EXPECT_EQ(back.length, c.bytes.size());
    }
}

}  // namespace
}  // namespace platform
