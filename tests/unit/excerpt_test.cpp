// The one cut of texts from outside that messages quote: whole characters, an ellipsis where it
// cut, no raw control bytes or broken UTF-8.

#include <gtest/gtest.h>

#include <string>

#include "base/Excerpt.h"

namespace platform {
namespace {

struct ExcerptCase {
    const char* name;
    std::string text;
    std::size_t characters;
    std::string expected;
};

class ExcerptTest : public ::testing::TestWithParam<ExcerptCase> {};

TEST_P(ExcerptTest, CutsToWholeCharactersWithAnEllipsis) {
    EXPECT_EQ(Excerpt(GetParam().text, GetParam().characters), GetParam().expected);
}

const std::string kDisplay64K(64 * 1024, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, ExcerptTest,
    ::testing::Values(ExcerptCase{"Empty", "", 200, ""},
                      ExcerptCase{"Short", ":0", 200, ":0"},
                      ExcerptCase{"ExactlyTheLimit", std::string(200, 'a'), 200, std::string(200, 'a')},
                      ExcerptCase{"OneOver", std::string(201, 'a'), 200, std::string(200, 'a') + "\u2026"},
                      ExcerptCase{"SixtyFourKiB", kDisplay64K, 200, std::string(200, 'x') + "\u2026"},
                      // Characters are counted, not bytes: an o-umlaut is two bytes and one character.
                      ExcerptCase{"Multibyte", "\xC3\xB6\xC3\xB6\xC3\xB6", 2, "\xC3\xB6\xC3\xB6\u2026"},
                      // Never half a character: the cut falls before the euro sign's three bytes.
                      ExcerptCase{"CutBeforeAWholeCharacter", "ab\xE2\x82\xAC", 2, "ab\u2026"},
                      ExcerptCase{"ControlCharacters", "a\nb\tc\x7F", 200, "a\\x0Ab\\x09c\\x7F"},
                      // A lone continuation byte, a truncated sequence, an overlong '/' and a surrogate.
                      ExcerptCase{"BrokenUtf8", "\x80" "a\xE2\x82" "b\xC0\xAF" "c\xED\xA0\x80", 200,
                                  "\\x80a\\xE2\\x82b\\xC0\\xAFc\\xED\\xA0\\x80"},
                      // A spelled-out byte counts as one character.
                      ExcerptCase{"SpelledOutBytesCountOnce", "\x01\x02\x03", 2, "\\x01\\x02\u2026"}),
    [](const ::testing::TestParamInfo<ExcerptCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace platform
