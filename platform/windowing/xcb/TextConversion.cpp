/*
 * Converts text between UTF-8 and Latin-1 one character at a time, building a new string for the
 * caller.
 */
#include "windowing/TextConversion.h"

#include "base/Utf8.h"
#include "windowing/Selections.h"

namespace platform::windowing {

std::string Latin1FromUtf8(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    ForEachUtf8(utf8, [&](const TUtf8Char& c, std::size_t) { out += c.code <= 0xff ? static_cast<char>(c.code) : '?'; });
    return out;
}

std::string TextFromUtf8(std::string_view bytes) { return ValidUtf8(bytes); }

std::string TextFromLatin1(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // The cast keeps bytes from 0x80 up positive where char is signed: 0xE9 becomes 233, not -23.
    for (const char c : bytes) AppendUtf8(out, static_cast<unsigned char>(c));
    return out;
}

}  // namespace platform::windowing
