/*
 * Turns arbitrary bytes into short, printable UTF-8. Excerpt walks the text and asks
 * Utf8CharLength at each position whether a whole character starts there, copying it if so and
 * escaping one byte if not. AppendUtf8 goes the other way, from a code to bytes.
 */
#include "base/Excerpt.h"

namespace platform {

std::size_t Utf8CharLength(std::string_view text) {
    if (text.empty()) return 0;
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    unsigned long code = 0;
    if (lead < 0x80) return 1;
    // C0 and C1 are left out because they could only start overlong forms. For E2 82 AC the lead
    // gives 2, then the loop makes 0x82 and 0x20AC.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80) return 0;
        code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and codes beyond Unicode are not characters.
    const unsigned long lowest[] = {0, 0, 0x80, 0x800, 0x10000};
    // Indexed by length: E0 80 80 decodes to 0, below 0x800, and ED A0 80 to 0xD800, so both give
    // 0.
    if (code < lowest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        // U+2026 becomes E2 80 A6.
        out += static_cast<char>(0xE0 | ((code >> 12) & 0x0F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | ((code >> 18) & 0x07));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::string Excerpt(std::string_view text, std::size_t characters) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    std::size_t counted = 0;
    std::size_t pos = 0;
    while (pos < text.size() && counted < characters) {
        const auto byte = static_cast<unsigned char>(text[pos]);
        const std::size_t length = Utf8CharLength(text.substr(pos));
        // Only one byte is consumed, so reading picks up again at the next one: a text ending in a
        // cut E2 82 yields \xE2\x82 and counts as two.
        if (length == 0 || byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
            ++pos;
        } else {
            out.append(text.substr(pos, length));
            pos += length;
        }
        ++counted;
    }
    // The mark comes on top of the count: "abcd" cut to 2 gives "ab…", while a text that fits
    // exactly gets none.
    if (pos < text.size()) out += "\u2026";
    return out;
}

}  // namespace platform
