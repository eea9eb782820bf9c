#pragma once
// Texts from outside (the environment, a form description, a file) as messages quote them: never
// longer than a line can hold, never raw bytes or half a character.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The length of the well-formed UTF-8 character at the start of `text`, or 0 if there is none.
std::size_t Utf8CharLength(std::string_view text);

// The character, of at most U+10FFFF, in UTF-8 at the end of `out`.
void AppendUtf8(std::string& out, char32_t code);

// At most `characters` whole characters of the text, "…" where it was cut; control characters and
// bytes that are no UTF-8 character spelled \xNN, each counting as one character.
std::string Excerpt(std::string_view text, std::size_t characters);

// The excerpt for texts that messages quote from outside the program, such as a DISPLAY.
inline constexpr std::size_t kQuotedCharacters = 200;

}  // namespace platform
