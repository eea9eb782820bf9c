/*
 * Walks the text one decoded character at a time and builds a printable copy, until the limit or
 * the end of the text.
 */
#include "base/Excerpt.h"

#include "base/Utf8.h"

namespace platform {

std::string Excerpt(std::string_view text, std::size_t characters) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    std::size_t counted = 0;
    std::size_t pos = 0;
    while (pos < text.size() && counted < characters) {
        const auto byte = static_cast<unsigned char>(text[pos]);
        const TUtf8Char c = DecodeUtf8(text, pos);
        // A broken sequence advances one byte, not its decoded length: a trailing E2 82 becomes
        // \xE2\x82 and counts as two.
        if (!c.valid || byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
            ++pos;
        } else {
            out.append(text.substr(pos, c.length));
            pos += c.length;
        }
        ++counted;
    }
    if (pos < text.size()) out += "\u2026";
    return out;
}

}  // namespace platform
