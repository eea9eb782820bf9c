// libFuzzer target for the edit control's text model, differential: the input is a script of
// edits, selections, undo and redo, and changes of width and tab stops; after each step the
// layout kept across the edits must give the lines of a fresh layout of the same text and the
// bidirectional levels of fribidi over each whole paragraph, every line
// start and the caret must lie on a character boundary, the text must be UTF-8, and a line's
// visual clusters must cover exactly its bytes. A difference aborts, which libFuzzer reports.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/Utf8.h"
#include "text/BidiLevels.h"
#include "text/TextDocument.h"
#include "text/TextLayout.h"

namespace {

using namespace platform;
using namespace platform::text;

[[noreturn]] void Fail(const char* what, const std::string& text) {
    std::fprintf(stderr, "text_model_fuzz: %s in \"%.*s\"\n", what, static_cast<int>(std::min<std::size_t>(text.size(), 400)),
                 text.data());
    std::abort();
}

// Advances that depend on the next byte as kerning does, so that where a measured piece ends
// shows in its widths.
void KerningMeasure(std::string_view text, TRunDirection, std::vector<std::int32_t>& advances) {
    advances.assign(text.size(), 0);
    for (std::size_t i = 0; i < text.size();) {
        const TUtf8Char c = DecodeUtf8(text, i);
        const std::size_t next = i + c.length;
        const int kern = next < text.size() ? static_cast<unsigned char>(text[next]) % 5 : 0;
        advances[i] = c.code == 0x0301 ? 0 : 7 * 64 + 13 * kern + static_cast<int>(c.code % 7) * 8;
        i = next;
    }
}

// Pieces of text the script inserts: spaces, marks, Hebrew, digits, tabs, flags, long words.
const char* const kPieces[] = {
    " ", "a", "bc", "\u0301", " \u0301", "\u05E9\u05DC\u05D5\u05DD", "123", "\t", "\n", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
    "\U0001F1E9\U0001F1EA", "\u200D", "(", "\u202E", "\xE2\x82", "word ", "\u0627\u0644", "e\u0301\u0302",
};

void Check(TTextDocument& doc, TTextLayout& kept, int width, std::int64_t tab) {
    const std::string& text = doc.Text();
    if (ValidUtf8(text) != text) Fail("invalid UTF-8", text);
    if (doc.Caret() < text.size() && (static_cast<unsigned char>(text[doc.Caret()]) & 0xC0) == 0x80) Fail("caret inside a character", text);
    TTextDocument freshDoc;
    freshDoc.SetText(text);
    TTextLayout fresh(freshDoc, KerningMeasure, width);
    fresh.SetTabInterval(tab);
    if (freshDoc.ParagraphCount() != doc.ParagraphCount()) Fail("paragraph counts differ", text);
    for (std::size_t p = 0; p < doc.ParagraphCount(); ++p) {
        const std::size_t count = kept.LineCount(p);
        if (count != fresh.LineCount(p) || kept.LaidStarts(p) != fresh.LaidStarts(p)) Fail("incremental != fresh", text);
        const std::size_t base = doc.ParagraphStart(p);
        // The levels kept across the edits, worked out in pieces, are those of the whole paragraph.
        const std::string_view paragraph = doc.Paragraph(p);
        bool rightToLeft = false;
        if (kept.EmbeddingLevels(p, 0, paragraph.size()) != WholeParagraphLevels(paragraph, rightToLeft) ||
            kept.RightToLeft(p) != rightToLeft)
            Fail("levels differ from the whole paragraph's", text);
        for (std::size_t line = 0; line < count; ++line) {
            const auto [start, end] = kept.LineRange({p, line});
            if (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) Fail("line starts inside a character", text);
            if (start < base || end < start) Fail("line out of its paragraph", text);
            const TVisualLine visual = kept.Visual({p, line});
            std::vector<std::pair<std::size_t, std::size_t>> pieces;
            for (const TVisualLine::TCluster& c : visual.clusters) pieces.emplace_back(c.start, c.end);
            std::sort(pieces.begin(), pieces.end());
            std::size_t at = start;
            for (const auto& [a, b] : pieces) {
                if (a != at || b <= a) Fail("visual clusters do not cover the line", text);
                at = b;
            }
            if (at != end) Fail("visual clusters do not reach the line's end", text);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TTextDocument doc;
    int width = 60;
    std::int64_t tab = 0;
    TTextLayout kept(doc, KerningMeasure, width);
    // Small pieces of the bidirectional levels, so that the short texts here are cut often.
    kept.SetBidiPiece(6);
    std::size_t i = 0;
    auto next = [&]() -> unsigned { return i < size ? data[i++] : 0; };
    int steps = 0;
    while (i < size && steps++ < 64) {
        const unsigned op = next();
        const std::size_t n = doc.Size() + 1;
        switch (op % 8) {
            case 0:
            case 1: {
                const std::size_t from = (next() * 256u + next()) % n, to = (next() * 256u + next()) % n;
                doc.Select(from, to);
                doc.Insert(kPieces[next() % std::size(kPieces)], op % 2 ? TTextDocument::TEditKind::Typing
                                                                          : TTextDocument::TEditKind::Paste);
                break;
            }
            case 2: {  // raw bytes from the input
                const std::size_t length = next() % 16;
                std::string raw;
                for (std::size_t k = 0; k < length && i < size; ++k) raw += static_cast<char>(next());
                doc.SetCaret((next() * 256u + next()) % n);
                doc.Insert(raw);
                break;
            }
            case 3:
                doc.SetCaret((next() * 256u + next()) % n);
                (next() % 2 ? doc.DeleteBackward(next() % 2) : doc.DeleteForward(next() % 2));
                break;
            case 4: doc.Undo(); break;
            case 5: doc.Redo(); break;
            case 6:
                width = 1 + static_cast<int>(next() % 200);
                kept.SetWidth(width);
                break;
            case 7:
                tab = (next() % 4) * 23 * 64;
                kept.SetTabInterval(tab);
                break;
        }
        // The view asks for some lines between steps, so that both laid-out and open paragraphs meet edits.
        if (doc.ParagraphCount() > 0 && next() % 2) kept.LineOf({doc.Caret()});
        Check(doc, kept, width, tab);
    }
    return 0;
}
