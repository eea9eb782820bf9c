/*
 * Converts selection text between UTF-8 and Latin-1 and repairs malformed UTF-8. One decoder walks
 * the bytes and hands each code point to a callback; Latin1FromUtf8 and TextFromUtf8 differ only
 * in what that callback appends. TextFromLatin1 needs no decoder, because a Latin-1 byte is its
 * own code point.
 */
#include "windowing/TextConversion.h"

#include "base/Excerpt.h"
#include "windowing/Selections.h"

namespace platform::windowing {
namespace {

// Calls emit(codePoint) for each character; each bad sequence (its longest start that could
// still have been right) becomes U+FFFD. Never looks past the end.
template <class Emit>
void DecodeUtf8(std::string_view s, Emit emit) {
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            emit(b);
            ++i;
            continue;
        }
        int need = 0;
        std::uint32_t cp = 0;
        unsigned char lo = 0x80, hi = 0xbf;
        // C0 and C1 could only start overlong forms of ASCII, so they end in the last branch
        // together with stray continuation bytes and F5 to FF.
        if (b >= 0xc2 && b <= 0xdf) {
            need = 1;
            cp = b & 0x1f;
        } else if (b >= 0xe0 && b <= 0xef) {
            need = 2;
            cp = b & 0x0f;
            // After E0, a second byte below A0 would spell a value under U+0800, which has a
            // shorter form.
            if (b == 0xe0) lo = 0xa0;
            if (b == 0xed) hi = 0x9f;  // no surrogates
        } else if (b >= 0xf0 && b <= 0xf4) {
            need = 3;
            cp = b & 0x07;
            if (b == 0xf0) lo = 0x90;
            if (b == 0xf4) hi = 0x8f;  // nothing past U+10FFFF
        } else {
            emit(0xfffd);
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < need; ++k, ++j) {
            if (j >= n) {
                ok = false;
                break;
            }
            const auto c = static_cast<unsigned char>(s[j]);
            if (c < lo || c > hi) {
                ok = false;
                break;
            }
            // The narrowed range holds for the second byte alone.
            lo = 0x80;
            hi = 0xbf;
            // E2 82 AC goes 0x2, 0x82, 0x20AC.
            cp = (cp << 6) | (c & 0x3f);
        }
        // E2 82 41 emits U+FFFD once, then 'A'.
        emit(ok ? cp : 0xfffd);
        i = j;  // a byte that broke the sequence starts the next one
    }
}

}  // namespace

std::string Latin1FromUtf8(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    DecodeUtf8(utf8, [&](std::uint32_t cp) { out += cp <= 0xff ? static_cast<char>(cp) : '?'; });
    return out;
}


std::string TextFromUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    DecodeUtf8(bytes, [&](std::uint32_t cp) { AppendUtf8(out, cp); });
    return out;
}

std::string TextFromLatin1(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // Without the cast, E9 would be negative where char is signed.
    for (const char c : bytes) AppendUtf8(out, static_cast<unsigned char>(c));
    return out;
}

}  // namespace platform::windowing
