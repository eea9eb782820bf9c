// Error texts go out on standard error as one line each.

#include "base/SysUtils.h"

#include <gtest/gtest.h>

namespace {

using platform::SingleLine;

TEST(SingleLine, EveryLineBreakBecomesOneSpace) {
    EXPECT_EQ(SingleLine("Exception EReadError in module m at 00000010.\nLine 3: broken."),
              "Exception EReadError in module m at 00000010. Line 3: broken.");
    EXPECT_EQ(SingleLine("a\n\nb\n"), "a  b ");
    EXPECT_EQ(SingleLine("\n"), " ");
}

TEST(SingleLine, TextWithoutLineBreaksIsUnchanged) {
    EXPECT_EQ(SingleLine(""), "");
    EXPECT_EQ(SingleLine("tab\tand\rreturn stay"), "tab\tand\rreturn stay");
}

}  // namespace
