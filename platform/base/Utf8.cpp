#include "base/Utf8.h"

namespace platform {

namespace {
bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }
}  // namespace

TUtf8Char DecodeUtf8(std::string_view text, std::size_t offset) {
    if (offset >= text.size()) return {};
    const auto lead = static_cast<unsigned char>(text[offset]);
    if (lead < 0x80) return {lead, 1, true};
    std::size_t need = 0;
    char32_t code = 0;
    // The second byte's range excludes overlong forms, surrogates and codes past U+10FFFF, so a
    // sequence is known to be broken at the first byte that cannot continue it.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1, code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2, code = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3, code = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {kReplacementCharacter, 1, false};
    }
    std::size_t length = 1;
    for (; length <= need; ++length) {
        if (offset + length >= text.size()) return {kReplacementCharacter, length, false};
        const auto next = static_cast<unsigned char>(text[offset + length]);
        if (next < low || next > high) return {kReplacementCharacter, length, false};
        low = 0x80, high = 0xBF;
        code = (code << 6) | (next & 0x3F);
    }
    return {code, length, true};
}

std::size_t PreviousUtf8Start(std::string_view text, std::size_t offset) {
    if (offset > text.size()) offset = text.size();
    if (offset == 0) return 0;
    // A byte that is no continuation always starts a character, and a character is at most four
    // bytes: from the nearest such byte, the characters run forwards as they would from the start.
    std::size_t from = offset - 1;
    while (from + 4 > offset && from > 0 && IsContinuation(static_cast<unsigned char>(text[from]))) --from;
    if (IsContinuation(static_cast<unsigned char>(text[from]))) return offset - 1;
    for (;;) {
        const std::size_t next = from + DecodeUtf8(text, from).length;
        if (next >= offset) return from;
        from = next;
    }
}

std::size_t Utf8CharLength(std::string_view text) {
    const TUtf8Char c = DecodeUtf8(text, 0);
    return c.valid ? c.length : 0;
}

void AppendUtf8(std::string& out, char32_t code) {
    if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) code = kReplacementCharacter;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::string ValidUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    ForEachUtf8(text, [&](const TUtf8Char& c, std::size_t offset) {
        if (c.valid)
            out.append(text.substr(offset, c.length));
        else
            AppendUtf8(out, kReplacementCharacter);
    });
    return out;
}

}  // namespace platform
