#pragma once
// Texts from outside (the environment, a form description, a file) as messages quote them: never
// longer than a line can hold, never raw bytes or half a character.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// At most `characters` whole characters of the text, "…" where it was cut; control characters and
// bytes that are no UTF-8 character spelled \xNN, each counting as one character.
std::string Excerpt(std::string_view text, std::size_t characters);

// The excerpt for texts that messages quote from outside the program, such as a DISPLAY.
inline constexpr std::size_t kQuotedCharacters = 200;

}  // namespace platform
