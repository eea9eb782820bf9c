// Shaping one line: the line splits into runs by the face that has each character and by script,
// and HarfBuzz shapes each run with its face and script guessed from the run, and the direction
// guessed too or given.

#include <hb.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Utf8.h"
#include "fonts/engine/Emoji.h"
#include "fonts/engine/FontFaces.h"

namespace platform::fonts {

namespace {
struct TCharacter {
    char32_t code;
    std::uint32_t offset;
};

std::vector<TCharacter> Decode(std::string_view utf8) {
    std::vector<TCharacter> characters;
    characters.reserve(utf8.size());
    ForEachUtf8(utf8, [&](const TUtf8Char& c, std::size_t offset) {
        characters.push_back({c.code, static_cast<std::uint32_t>(offset)});
    });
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

bool RegionalIndicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }

// Characters that continue the emoji before them: skin tones, the tags of a subdivision's flag,
// the keycap.
bool ContinuesEmoji(char32_t c) {
    return (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F) || c == 0x20E3;
}

bool Mark(hb_unicode_funcs_t* unicode, char32_t c) {
    const hb_unicode_general_category_t category = hb_unicode_general_category(unicode, c);
    return category == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK ||
           category == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK ||
           category == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK;
}

// Shapes the text run by run and hands each glyph to visit(face, info, position, penX), with penX
// its pen position in 1/64 pixel, 64-bit: a long line's sum passes what a 26.6 int holds. With a
// direction forced, the runs of a right-to-left text are visited from its end, so that glyphs come
// left to right on the line as for any other.
template <class Visit>
std::int64_t ShapeRuns(const TTextFont::TImpl& impl, std::string_view utf8, TDirection direction, Visit visit) {
    if (utf8.empty()) return 0;
    // Main thread only, as every font.
    static hb_buffer_t* const buffer = hb_buffer_create();
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();

    // HarfBuzz is handed the characters as the library decodes them, so that a broken sequence
    // shapes as the one U+FFFD that the text model counts; its clusters are indices of them.
    const std::vector<TCharacter> characters = Decode(utf8);
    std::vector<hb_codepoint_t> codes(characters.size());
    for (std::size_t i = 0; i < characters.size(); ++i) codes[i] = characters[i].code;
    // An emoji sequence (joined by ZWJ, a flag's pair, a skin tone) keeps one face where that
    // face has each of its characters, so that HarfBuzz can make it the font's one glyph.
    std::vector<const TFace*> faces(characters.size());
    bool pairOpen = false;  // the last character was the first of a flag's two regional indicators
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const char32_t c = characters[i].code;
        const char32_t before = i > 0 ? codes[i - 1] : 0;
        const char32_t next = i + 1 < codes.size() ? codes[i + 1] : 0;
        const bool secondOfPair = pairOpen && RegionalIndicator(c);
        pairOpen = RegionalIndicator(c) && !secondOfPair;
        if (i > 0 && (Ignorable(c) || (Mark(unicode, c) && faces[i - 1]->Covers(c))))
            faces[i] = faces[i - 1];
        else if (i > 0 && (before == 0x200D || secondOfPair || ContinuesEmoji(c)) && faces[i - 1]->Colour() &&
                 faces[i - 1]->Covers(c))
            faces[i] = faces[i - 1];
        else if (ShownAsEmoji(c, next))
            faces[i] = impl.ColourFaceFor(c);
        else
            faces[i] = impl.FaceFor(c);
    }

    // The runs: the same face throughout, and one script besides those shared by all.
    struct TRun {
        std::size_t start, end;
    };
    std::vector<TRun> runs;
    for (std::size_t start = 0; start < characters.size();) {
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
        runs.push_back({start, end});
        start = end;
    }
    if (direction == TDirection::RightToLeft) std::reverse(runs.begin(), runs.end());

    std::int64_t penX = 0, penY = 0;
    for (const TRun& run : runs) {
        const TFace* face = faces[run.start];
        hb_buffer_clear_contents(buffer);
        hb_buffer_add_codepoints(buffer, codes.data(), static_cast<int>(codes.size()), static_cast<unsigned>(run.start),
                                 static_cast<int>(run.end - run.start));
        if (direction != TDirection::Auto)
            hb_buffer_set_direction(buffer, direction == TDirection::RightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(face->Shaper(), buffer, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, nullptr);
        if (infos == nullptr || positions == nullptr) continue;
        for (unsigned g = 0; g < count; ++g) {
            visit(face, infos[g], positions[g], penX, penY, characters[infos[g].cluster].offset);
            penX += positions[g].x_advance;
            penY += positions[g].y_advance;
        }
    }
    return penX;
}

int Round26(std::int64_t v) {
    const std::int64_t pixels = (v + 32) >> 6;
    return static_cast<int>(std::clamp<std::int64_t>(pixels, INT_MIN, INT_MAX));
}
}  // namespace

TGlyphRun TTextFont::Shape(std::string_view utf8, TDirection direction) const {
    TGlyphRun out;
    const std::int64_t width =
        ShapeRuns(*impl_, utf8, direction,
                  [&](const TFace* face, const hb_glyph_info_t& info, const hb_glyph_position_t& position, std::int64_t penX,
                      std::int64_t penY, std::uint32_t cluster) {
                      out.glyphs.push_back({face, info.codepoint, Round26(penX + position.x_offset),
                                            -Round26(penY + position.y_offset), cluster, penX + position.x_offset});
                  });
    out.width = Round26(width);
    return out;
}

void TTextFont::Advances(std::string_view utf8, TDirection direction, std::vector<std::int32_t>& out) const {
    out.assign(utf8.size(), 0);
    ShapeRuns(*impl_, utf8, direction,
              [&](const TFace*, const hb_glyph_info_t&, const hb_glyph_position_t& position, std::int64_t, std::int64_t,
                  std::uint32_t cluster) { out[cluster] += position.x_advance; });
}

}  // namespace platform::fonts
