#pragma once
// The one UTF-8 codec of the library. Text from outside (selections, the input method, files,
// broken pastes) is not trusted to be well formed: where a sequence breaks, its maximal subpart
// (the longest start that could still have become a character) reads as one U+FFFD, and the
// byte that broke it starts the next character. Forwards and backwards agree on where each
// character starts, and nothing is read past the end of the text.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

struct TUtf8Char {
    char32_t code = 0;        // U+FFFD for a broken sequence; 0 past the end
    std::size_t length = 0;   // bytes taken: 1 to 4, 0 only past the end
    bool valid = false;       // a well-formed character, not a replacement
};

// The character that starts at the offset.
TUtf8Char DecodeUtf8(std::string_view text, std::size_t offset);
// Where the character that ends at the offset (or holds the byte before it) starts.
std::size_t PreviousUtf8Start(std::string_view text, std::size_t offset);

// The length of the well-formed character at the start of `text`, or 0 if there is none.
std::size_t Utf8CharLength(std::string_view text);

// The character in UTF-8 at the end of `out`; a surrogate or a code past U+10FFFF, which no
// UTF-8 may hold, as U+FFFD.
void AppendUtf8(std::string& out, char32_t code);

// The text with each broken sequence as one U+FFFD.
std::string ValidUtf8(std::string_view text);

// Calls visit(TUtf8Char, offset) for each character in order.
template <class Visit>
void ForEachUtf8(std::string_view text, Visit visit) {
    for (std::size_t offset = 0; offset < text.size();) {
        const TUtf8Char c = DecodeUtf8(text, offset);
        visit(c, offset);
        offset += c.length;
    }
}

}  // namespace platform
