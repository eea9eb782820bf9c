#pragma once
// Which characters show as emoji, from Unicode's emoji data (emoji-data.txt, made into a table
// when the program is built).

namespace platform::fonts {

// Unicode's Emoji_Presentation: shown as emoji unless a variation selector asks for text.
bool EmojiPresentation(char32_t c);
// The character shows as emoji, given the one after it (0 at the end): U+FE0F asks for emoji,
// U+FE0E for text, and otherwise its default presentation holds.
bool ShownAsEmoji(char32_t c, char32_t next);

}  // namespace platform::fonts
