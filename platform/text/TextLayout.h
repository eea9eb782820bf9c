#pragma once
// Word wrap of a document's paragraphs for a width, with a measuring function (the width of a
// piece of one line in pixels), and what an edit view asks of it: visual lines as byte ranges,
// the x of an offset in its line, the offset at a point, moves by lines, and the view's first
// line.
//
// Paragraphs are laid out when first asked for and kept until an edit replaces them (the
// document tells which) or the width or measure changes; a key into a long text lays out its own
// paragraph again and nothing else. Lines are addressed relative to their paragraph, so nothing
// needs a count of the lines before it.

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "text/TextDocument.h"

namespace platform::text {

// A visual line: the paragraph and the line's index within it.
struct TLinePos {
    std::size_t paragraph = 0;
    std::size_t line = 0;
    friend auto operator<=>(const TLinePos&, const TLinePos&) = default;
};

// An offset with the side of a wrap it belongs to: upstream is the end of the line before the
// wrap rather than the start of the line after it (where the caret shows after End).
struct TTextPos {
    std::size_t offset = 0;
    bool upstream = false;
};

class TTextLayout {
public:
    using TMeasure = std::function<int(std::string_view)>;

    // Listens to the document's changes for as long as it lives.
    TTextLayout(TTextDocument& document, TMeasure measure, int width);
    ~TTextLayout();
    TTextLayout(const TTextLayout&) = delete;
    TTextLayout& operator=(const TTextLayout&) = delete;

    int Width() const { return width_; }
    void SetWidth(int width);
    // A new measure (the font changed): everything is laid out again when next asked for.
    void SetMeasure(TMeasure measure);

    std::size_t LineCount(std::size_t paragraph);
    // [start, end) of the line: the end is the next line's start (trailing spaces included), or
    // the paragraph's end before its '\n'.
    std::pair<std::size_t, std::size_t> LineRange(TLinePos line);
    TLinePos LineOf(TTextPos pos);
    std::optional<TLinePos> NextLine(TLinePos line);
    std::optional<TLinePos> PreviousLine(TLinePos line);
    // Lines from a to b (b - a), looking at no more than `limit` of them; nullopt when b is
    // further than that or before a.
    std::optional<std::size_t> LinesBetween(TLinePos a, TLinePos b, std::size_t limit);

    int XOf(TTextPos pos);
    // The grapheme boundary in the line nearest to x.
    TTextPos PosAtX(TLinePos line, int x);
    // `count` lines down (negative: up) at the column goalX; at the document's ends, its start
    // or end.
    TTextPos MoveLines(TTextPos from, int count, int goalX);
    // Start and end of the visual line holding pos (Home, End).
    TTextPos LineStart(TTextPos pos);
    TTextPos LineEnd(TTextPos pos);

    // The view: its first line, kept in place across edits elsewhere.
    TLinePos Top();
    void SetTop(TLinePos top) { top_ = top; }
    // Scrolls the least by whole lines so that pos is among the first `visibleLines` from the top.
    void ScrollToShow(TTextPos pos, std::size_t visibleLines);
    // The position at a point of the view, lines lineHeight apart from the top.
    TTextPos HitTest(int x, int y, int lineHeight);

private:
    struct TParagraph {
        bool valid = false;
        std::vector<std::size_t> starts;  // of the visual lines, relative to the paragraph
    };
    TParagraph& Laid(std::size_t paragraph);
    // Wraps text from a line start; lineStart hears each later line's start and may stop it.
    bool Wrap(std::string_view text, std::size_t from, const std::function<bool(std::size_t)>& lineStart);
    void Changed(const TTextDocument::TChange& change);
    void Rewrap(const TTextDocument::TChange& change);
    void InvalidateAll();

    TTextDocument& document_;
    TMeasure measure_;
    int width_;
    std::vector<TParagraph> paragraphs_;
    TLinePos top_;
};

}  // namespace platform::text
