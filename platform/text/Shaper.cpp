// Shaping one line: the line splits into runs by the face that has each character and by script,
// and HarfBuzz shapes each run with its face, direction and script guessed from the run.

#include <hb.h>

#include <string_view>
#include <vector>

#include "text/FontFaces.h"

namespace platform::text {

namespace {
struct TCharacter {
    char32_t code;
    std::uint32_t offset;
};

// Invalid bytes come out one by one as U+FFFD, as HarfBuzz reads them too.
std::vector<TCharacter> Decode(std::string_view utf8) {
    std::vector<TCharacter> characters;
    characters.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        char32_t code = 0xFFFD;
        int used = 1;
        if (length == 1) {
            code = lead;
        } else if (length > 1 && i + length <= utf8.size()) {
            char32_t value = lead & (0x7F >> length);
            bool valid = true;
            for (int k = 1; k < length && valid; ++k) {
                const auto next = static_cast<unsigned char>(utf8[i + k]);
                valid = (next & 0xC0) == 0x80;
                value = (value << 6) | (next & 0x3F);
            }
            static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
            if (valid && value >= kLeast[length] && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF)) {
                code = value;
                used = length;
            }
        }
        characters.push_back({code, static_cast<std::uint32_t>(i)});
        i += used;
    }
    return characters;
}

bool RealScript(hb_script_t script) {
    return script != HB_SCRIPT_COMMON && script != HB_SCRIPT_INHERITED && script != HB_SCRIPT_UNKNOWN;
}

// Characters that belong to the one before them: joiners and variation selectors, which HarfBuzz
// hides in a face that lacks them, so they never need a face of their own.
bool Ignorable(char32_t c) {
    return c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF);
}

bool Mark(hb_unicode_funcs_t* unicode, char32_t c) {
    const hb_unicode_general_category_t category = hb_unicode_general_category(unicode, c);
    return category == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK ||
           category == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK ||
           category == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK;
}

int Round26(hb_position_t v) { return (v + 32) >> 6; }
}  // namespace

TGlyphRun TTextFont::Shape(std::string_view utf8) const {
    TGlyphRun out;
    if (utf8.empty()) return out;
    // Main thread only, as every font.
    static hb_buffer_t* const buffer = hb_buffer_create();
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();

    const std::vector<TCharacter> characters = Decode(utf8);
    std::vector<const TFace*> faces(characters.size());
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const char32_t c = characters[i].code;
        if (i > 0 && (Ignorable(c) || (Mark(unicode, c) && faces[i - 1]->Covers(c))))
            faces[i] = faces[i - 1];
        else
            faces[i] = impl_->FaceFor(c);
    }

    hb_position_t penX = 0, penY = 0;
    std::size_t start = 0;
    while (start < characters.size()) {
        // The run: the same face throughout, and one script besides those shared by all.
        hb_script_t script = hb_unicode_script(unicode, characters[start].code);
        std::size_t end = start + 1;
        for (; end < characters.size() && faces[end] == faces[start]; ++end) {
            const hb_script_t next = hb_unicode_script(unicode, characters[end].code);
            if (!RealScript(next)) continue;
            if (!RealScript(script))
                script = next;
            else if (next != script)
                break;
        }
        const std::uint32_t from = characters[start].offset;
        const std::uint32_t to = end < characters.size() ? characters[end].offset : static_cast<std::uint32_t>(utf8.size());
        const TFace* face = faces[start];

        hb_buffer_clear_contents(buffer);
        hb_buffer_add_utf8(buffer, utf8.data(), static_cast<int>(utf8.size()), from, static_cast<int>(to - from));
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(face->Shaper(), buffer, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, nullptr);
        if (infos != nullptr && positions != nullptr) {
            for (unsigned g = 0; g < count; ++g) {
                out.glyphs.push_back({face, infos[g].codepoint, Round26(penX + positions[g].x_offset),
                                      -Round26(penY + positions[g].y_offset), infos[g].cluster});
                penX += positions[g].x_advance;
                penY += positions[g].y_advance;
            }
        }
        start = end;
    }
    out.width = Round26(penX);
    return out;
}

}  // namespace platform::text
