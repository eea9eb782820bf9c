#pragma once
// Word wrap of a document's paragraphs for a width, with a measuring function (the advance of each
// byte's glyphs in a piece of text), and what an edit view asks of it: visual lines as byte ranges,
// their pieces in display order (the bidirectional algorithm, tab stops, alignment), the x of an
// offset, the offset at a point, moves by lines and by what is shown beside the caret, and the
// view's first line.
//
// A line's end depends on its start and on a window of text after it, never on the rest of the
// paragraph: each line measures the text it may hold once, so a paragraph costs time linear in its
// length, however long its words. Lines are laid out as they are asked for, from the paragraph's
// start; an edit keeps the lines before it that read nothing it changed, and those after it once a
// line starts where one started before (shifted by the edit). The rest waits until asked for, so
// a key at the start of a megabyte without a space lays out what the view shows. Lines are
// addressed relative to their paragraph, so nothing needs a count of the lines before it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "text/BidiLevels.h"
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

enum class TRunDirection { Auto, LeftToRight, RightToLeft };
enum class TLineAlignment { Left, Right, Center };

// A line as it shows, left to right. Positions are in 1/64 pixel from the layout's left edge.
struct TVisualLine {
    struct TRun {
        std::size_t start, end;  // bytes of the document
        bool rightToLeft;
        bool tab;                // a tab: room up to the next stop, nothing drawn
        std::int64_t x, width;
    };
    struct TCluster {
        std::size_t start, end;
        bool rightToLeft;
        std::int64_t x, width;
    };
    std::vector<TRun> runs;          // left to right
    std::vector<TCluster> clusters;  // left to right
    std::size_t start = 0, end = 0;
    bool rightToLeft = false;        // the paragraph's direction
    std::int64_t left = 0, right = 0;  // where the line's ink begins and ends
};

class TTextLayout {
public:
    // Fills advances with one entry for each byte of text, shaped as one piece in the direction:
    // the advance in 1/64 pixel of the glyphs whose cluster starts at that byte.
    using TMeasure = std::function<void(std::string_view text, TRunDirection direction, std::vector<std::int32_t>& advances)>;

    // The most a line holds, whatever its width: a run of characters that show nothing cannot
    // make one line of the whole paragraph.
    static constexpr std::size_t kMaxLineBytes = 8192;

    // Listens to the document's changes for as long as it lives.
    TTextLayout(TTextDocument& document, TMeasure measure, int width);
    ~TTextLayout();
    TTextLayout(const TTextLayout&) = delete;
    TTextLayout& operator=(const TTextLayout&) = delete;

    int Width() const { return width_; }
    void SetWidth(int width);
    // A new measure (the font changed): everything is laid out again when next asked for.
    void SetMeasure(TMeasure measure);
    // The interval of tab stops in 1/64 pixel (0: a tab is as wide as its glyph).
    void SetTabInterval(std::int64_t interval);
    void SetAlignment(TLineAlignment alignment) { alignment_ = alignment; }
    // The smallest piece the bidirectional levels are worked out in (TBidiLevels), for the tests,
    // which cut often; lays everything out anew.
    void SetBidiPiece(std::size_t bytes);

    std::size_t LineCount(std::size_t paragraph);
    bool IsLastLine(TLinePos line);
    // [start, end) of the line: the end is the next line's start (trailing spaces included), or
    // the paragraph's end before its '\n'.
    std::pair<std::size_t, std::size_t> LineRange(TLinePos line);
    TLinePos LineOf(TTextPos pos);
    std::optional<TLinePos> NextLine(TLinePos line);
    std::optional<TLinePos> PreviousLine(TLinePos line);
    // Lines from a to b (b - a), looking at no more than `limit` of them; nullopt when b is
    // further than that or before a.
    std::optional<std::size_t> LinesBetween(TLinePos a, TLinePos b, std::size_t limit);

    // Whether the paragraph reads right to left (its first strong character's direction).
    bool RightToLeft(std::size_t paragraph);
    TVisualLine Visual(TLinePos line);

    // Where the caret shows for pos, in pixels from the left edge.
    int XOf(TTextPos pos);
    // The position in the line nearest to x: the edge of the cluster under x nearer to it.
    TTextPos PosAtX(TLinePos line, int x);
    // The next caret position to the right or left on the screen, onto the next or previous
    // line past the ends (a line's forward end is its right one where it reads left to right).
    TTextPos MoveVisually(TTextPos from, bool right);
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

    // The line starts laid out so far (relative to the paragraph), for the tests' comparison of
    // a layout kept across edits with a fresh one.
    const std::vector<std::size_t>& LaidStarts(std::size_t paragraph);
    // The embedding levels of bytes [from, to) of the paragraph (relative), as the lines show them
    // before the line-end rule, for the tests' comparison with the whole paragraph's.
    std::vector<std::uint8_t> EmbeddingLevels(std::size_t paragraph, std::size_t from, std::size_t to);

private:
    struct TParagraph {
        bool valid = false;
        bool complete = false;             // the last line is known
        std::vector<std::size_t> starts;   // of the lines laid out, relative to the paragraph
        std::vector<std::size_t> reads;    // for each line but an open last one: the bytes its end
                                           // depended on (relative, exclusive, never decreasing)
        TBidiLevels bidi;                  // kept when only the wrap is laid out anew
    };
    struct TLineEnd {
        std::size_t next;  // the next line's start, or the paragraph's size for the last line
        std::size_t read;  // bytes read to decide it; past the size where the end was reached
    };
    TParagraph NewParagraph() const {
        TParagraph p;
        p.bidi = TBidiLevels(bidiPiece_);
        return p;
    }
    TParagraph& Laid(std::size_t paragraph);
    // The line `count` lines below `line` (negative: above); none where the text ends first.
    std::optional<TLinePos> StepLines(TLinePos line, int count);
    // The position at x in that line; where the text ends first, its end (down) or start (up).
    TTextPos AtLineOrEnd(TLinePos from, int count, int x);
    TLineEnd WrapLine(std::string_view text, std::size_t start);
    // Lays out lines until `until` says stop or the paragraph is complete.
    void Extend(std::size_t paragraph, const std::function<bool(const TParagraph&)>& enough);
    TParagraph& LaidToLine(std::size_t paragraph, std::size_t line);
    TParagraph& LaidToOffset(std::size_t paragraph, std::size_t relative);
    std::int64_t TabAdvance(std::int64_t x) const;
    void Changed(const TTextDocument::TChange& change);
    void Rewrap(const TTextDocument::TChange& change);
    void InvalidateAll();

    TTextDocument& document_;
    std::size_t bidiPiece_ = TBidiLevels::kPiece;
    TMeasure measure_;
    int width_;
    std::int64_t tabInterval_ = 0;
    TLineAlignment alignment_ = TLineAlignment::Left;
    std::vector<TParagraph> paragraphs_;
    std::vector<std::int32_t> advances_;  // scratch
    TLinePos top_;
};

}  // namespace platform::text
