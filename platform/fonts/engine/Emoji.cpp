/*
 * Lets a variation selector after the character decide between emoji and text, and otherwise
 * searches the built-in table of ranges.
 */
#include "fonts/engine/Emoji.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "EmojiPresentation.inc"

namespace platform::fonts {

bool EmojiPresentation(char32_t c) {
    // The ranges must be sorted and disjoint, as only the last one starting at or below c is
    // checked.
    const auto* it = std::upper_bound(std::begin(kEmojiPresentationRanges), std::end(kEmojiPresentationRanges), c,
                                      [](char32_t v, const std::pair<char32_t, char32_t>& r) { return v < r.first; });
    return it != std::begin(kEmojiPresentationRanges) && c <= (it - 1)->second;
}

bool ShownAsEmoji(char32_t c, char32_t next) {
    if (next == 0xFE0E) return false;
    return next == 0xFE0F || EmojiPresentation(c);
}

}  // namespace platform::fonts
