/*
 * Turns paragraphs into lists of line starts and answers line, x and point questions from those
 * lists. Lookups reach a paragraph through Laid, which has Wrap break it with the measure on first
 * use, so even calls that seem to just read can change the object. Edits come from the other side:
 * the document calls Changed, which puts unlaid entries in place of the replaced ones or hands an
 * edit within one laid-out paragraph to Rewrap. For this to work, paragraphs_ must match the
 * document's paragraphs index for index.
 */
#include "text/TextLayout.h"

#include <algorithm>
#include <cstdlib>

#include "text/GiveBackRoom.h"

namespace platform::text {

namespace {
// Bytes of a multibyte UTF-8 character are 0x80 or above and so match neither, which lets Wrap
// scan byte by byte. A no-break space counts as part of its word.
bool IsBreakSpace(char c) { return c == ' ' || c == '\t'; }
}  // namespace

// Nothing is measured here: the entries start out invalid. The listener captures this, so the
// object must stay at its address, and the document must outlive it.
TTextLayout::TTextLayout(TTextDocument& document, TMeasure measure, int width)
    : document_(document), measure_(std::move(measure)), width_(width), paragraphs_(document.ParagraphCount()) {
    document_.SetChangeListener(
        [this](const TTextDocument::TChange& change) { Changed(change); });
}

TTextLayout::~TTextLayout() { document_.SetChangeListener({}); }

void TTextLayout::SetWidth(int width) {
    if (width == width_) return;
    width_ = width;
    InvalidateAll();
}

void TTextLayout::SetMeasure(TMeasure measure) {
    measure_ = std::move(measure);
    InvalidateAll();
}

// top_ is left as it is, though its line may no longer exist after the next wrap; Top clamps it
// when asked.
void TTextLayout::InvalidateAll() {
    for (TParagraph& p : paragraphs_) {
        p.valid = false;
        p.starts.clear();
    }
}

void TTextLayout::Changed(const TTextDocument::TChange& change) {
    // A paragraph not yet laid out has no old lines to reuse, so it takes the general path below
    // and stays unlaid.
    if (change.removed == 1 && change.inserted == 1 && change.first < paragraphs_.size() &&
        paragraphs_[change.first].valid) {
        Rewrap(change);
        return;
    }
    // With first 3, removed 2 and inserted 1, entries 3 and 4 give way to one unlaid entry, and a
    // view at paragraph 7 moves to 6.
    const auto at = paragraphs_.begin() + static_cast<std::ptrdiff_t>(change.first);
    paragraphs_.erase(at, at + static_cast<std::ptrdiff_t>(change.removed));
    paragraphs_.insert(paragraphs_.begin() + static_cast<std::ptrdiff_t>(change.first), change.inserted, TParagraph{});
    GiveBackRoom(paragraphs_);
    // The view stays on its line where the edit was elsewhere; inside the edit, on what came in
    // its place.
    if (top_.paragraph >= change.first + change.removed)
        top_.paragraph = top_.paragraph - change.removed + change.inserted;
    else if (top_.paragraph >= change.first + change.inserted)
        top_ = {change.first + change.inserted - 1, 0};
}

// An edit inside one laid-out paragraph: wrapped again from the line before the edit until a
// line starts where one started before (shifted by the edit), from where the old lines hold.
// A key into a long paragraph costs a line or two.
void TTextLayout::Rewrap(const TTextDocument::TChange& change) {
    TParagraph& p = paragraphs_[change.first];
    // This refers to p.starts itself, so the new list is built apart in fresh and moved in last.
    const std::vector<std::size_t>& old = p.starts;
    const std::size_t at = change.offset - document_.ParagraphStart(change.first);
    const auto delta = static_cast<std::ptrdiff_t>(change.insertedBytes) - static_cast<std::ptrdiff_t>(change.removedBytes);
    const std::size_t editEnd = at + change.insertedBytes;
    // The last line starting at or before the edit. The first start is 0, so the subtraction can't
    // go below zero.
    std::size_t k = static_cast<std::size_t>(std::upper_bound(old.begin(), old.end(), at) - old.begin()) - 1;
    // One line further back, because a deletion can shorten this line's first word enough for it
    // to fit on the line above.
    if (k > 0) --k;
    std::vector<std::size_t> fresh(old.begin(), old.begin() + static_cast<std::ptrdiff_t>(k) + 1);
    std::optional<std::size_t> same;  // index in old of the line where the new lines meet the old
    Wrap(document_.Paragraph(change.first), old[k], [&](std::size_t start) {
        if (start >= editEnd) {
            // Back to the old text's offsets: after an insertion of 3 bytes, a new start at 43 is
            // looked up as 40. If an old line began there, the same text follows from the same
            // start, so the remaining old lines hold once shifted by 3. Starts before editEnd have
            // no such counterpart.
            const auto before = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(start) - delta);
            const auto it = std::lower_bound(old.begin() + static_cast<std::ptrdiff_t>(k) + 1, old.end(), before);
            if (it != old.end() && *it == before) {
                same = static_cast<std::size_t>(it - old.begin());
                return false;
            }
        }
        fresh.push_back(start);
        return true;
    });
    // Without a meeting point Wrap has run to the paragraph's end and fresh is already complete.
    if (same)
        for (std::size_t j = *same; j < old.size(); ++j)
            fresh.push_back(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(old[j]) + delta));
    p.starts = std::move(fresh);
}

// Greedy: words go on a line while the line fits; a word wider than a line is cut between
// clusters. Spaces after a word stay on its line, beyond the width if need be.
bool TTextLayout::Wrap(std::string_view text, std::size_t from, const std::function<bool(std::size_t)>& lineStart) {
    const int width = std::max(width_, 1);
    std::size_t start = from, pos = from;
    const std::size_t n = text.size();
    // Measures the whole piece from the line's start instead of adding up word widths, so effects
    // between words are counted.
    auto fits = [&](std::size_t a, std::size_t b) { return measure_(text.substr(a, b - a)) <= width; };
    while (pos < n) {
        std::size_t wordEnd = pos;
        while (wordEnd < n && !IsBreakSpace(text[wordEnd])) ++wordEnd;
        std::size_t spaceEnd = wordEnd;
        while (spaceEnd < n && IsBreakSpace(text[spaceEnd])) ++spaceEnd;
        // Spaces at the very start of the text form an empty word and are kept without measuring.
        if (wordEnd == pos || fits(start, wordEnd)) {
            pos = spaceEnd;
            continue;
        }
        // When pos equals start the line is still empty, and a break here would report the same
        // start twice.
        if (pos > start) {
            start = pos;
            if (!lineStart(start)) return false;
            if (fits(start, wordEnd)) {
                pos = spaceEnd;
                continue;
            }
        }
        // The rest of the word is too wide: cut it, at least one cluster a line. The cut is found
        // by doubling, then halving, so a long word costs a few measures a line.
        while (!fits(start, wordEnd)) {
            // bounds holds the ends of the first, second and later clusters. For 12 one-pixel
            // clusters and width 5, prefixes of 1, 2 and 4 fit and 8 does not; halving tries 6,
            // then 5, and cuts after 5. This relies on a longer prefix not measuring narrower.
            std::vector<std::size_t> bounds{NextGraphemeBoundary(text, start)};
            std::size_t good = 0;  // index in bounds of the longest prefix known to fit, or none
            bool anyFits = false;
            std::size_t step = 1, bad = 0;
            for (;;) {
                while (bounds.size() < step && bounds.back() < wordEnd) bounds.push_back(NextGraphemeBoundary(text, bounds.back()));
                const std::size_t i = std::min(step, bounds.size()) - 1;
                // Reaching the word's end counts as not fitting, which the enclosing loop has
                // already established; this also ends the doubling when the clusters run out.
                if (bounds[i] >= wordEnd || !fits(start, bounds[i])) {
                    bad = i;
                    break;
                }
                good = i;
                anyFits = true;
                step *= 2;
            }
            // If not even one cluster fits, index 0 still takes one, so the loop advances at any
            // width.
            std::size_t lo = anyFits ? good : 0;
            if (anyFits) {
                std::size_t hi = bad;  // bounds[hi] does not fit (or is the word's end, which does not)
                while (hi - lo > 1) {
                    const std::size_t mid = (lo + hi) / 2;
                    if (fits(start, bounds[mid]))
                        lo = mid;
                    else
                        hi = mid;
                }
            }
            // A single cluster wider than the line keeps the line to itself, with its spaces.
            if (bounds[lo] >= wordEnd) break;
            start = bounds[lo];
            if (!lineStart(start)) return false;
        }
        // The last piece of a cut word leaves its line open, so the next word may join it.
        pos = spaceEnd;
    }
    return true;
}

// The reference holds until paragraphs_ is next changed by an edit or the reset below.
TTextLayout::TParagraph& TTextLayout::Laid(std::size_t paragraph) {
    if (paragraphs_.size() != document_.ParagraphCount()) {
        // Only if the document changed without a listener; lay everything out anew.
        paragraphs_.assign(document_.ParagraphCount(), TParagraph{});
    }
    TParagraph& p = paragraphs_[paragraph];
    if (!p.valid) {
        // Even an empty paragraph gets one line at 0; the callers that subtract one from a count
        // or search result depend on it.
        p.starts.assign(1, 0);
        Wrap(document_.Paragraph(paragraph), 0, [&p](std::size_t start) {
            p.starts.push_back(start);
            return true;
        });
        p.valid = true;
    }
    return p;
}

std::size_t TTextLayout::LineCount(std::size_t paragraph) { return Laid(paragraph).starts.size(); }

// line must exist: its index is not checked against the paragraph's line count.
std::pair<std::size_t, std::size_t> TTextLayout::LineRange(TLinePos line) {
    const TParagraph& p = Laid(line.paragraph);
    const std::size_t base = document_.ParagraphStart(line.paragraph);
    const std::size_t start = base + p.starts[line.line];
    const std::size_t end = line.line + 1 < p.starts.size() ? base + p.starts[line.line + 1] : document_.ParagraphEnd(line.paragraph);
    return {start, end};
}

TLinePos TTextLayout::LineOf(TTextPos pos) {
    const std::size_t offset = std::min(pos.offset, document_.Size());
    const std::size_t paragraph = document_.ParagraphOf(offset);
    const TParagraph& p = Laid(paragraph);
    const std::size_t relative = offset - document_.ParagraphStart(paragraph);
    std::size_t line = static_cast<std::size_t>(std::upper_bound(p.starts.begin(), p.starts.end(), relative) - p.starts.begin()) - 1;
    if (pos.upstream && line > 0 && p.starts[line] == relative) --line;
    return {paragraph, line};
}

std::optional<TLinePos> TTextLayout::NextLine(TLinePos line) {
    if (line.line + 1 < LineCount(line.paragraph)) return TLinePos{line.paragraph, line.line + 1};
    if (line.paragraph + 1 < document_.ParagraphCount()) return TLinePos{line.paragraph + 1, 0};
    return std::nullopt;
}

std::optional<TLinePos> TTextLayout::PreviousLine(TLinePos line) {
    if (line.line > 0) return TLinePos{line.paragraph, line.line - 1};
    if (line.paragraph > 0) return TLinePos{line.paragraph - 1, LineCount(line.paragraph - 1) - 1};
    return std::nullopt;
}

// The limit also bounds the layout work, since stepping into an unlaid paragraph wraps it. Equal
// positions give 0 even with a limit of 0.
std::optional<std::size_t> TTextLayout::LinesBetween(TLinePos a, TLinePos b, std::size_t limit) {
    if (b < a) return std::nullopt;
    std::size_t n = 0;
    for (TLinePos p = a; p != b; ++n) {
        if (n >= limit) return std::nullopt;
        const auto next = NextLine(p);
        if (!next) return std::nullopt;
        p = *next;
    }
    return n;
}

// At a wrap the same offset gives the full width of the upper line when upstream, and 0 on the
// lower one otherwise.
int TTextLayout::XOf(TTextPos pos) {
    const auto [start, end] = LineRange(LineOf(pos));
    const std::size_t offset = std::clamp(pos.offset, start, end);
    if (offset == start) return 0;
    return measure_(std::string_view(document_.Text()).substr(start, offset - start));
}

TTextPos TTextLayout::PosAtX(TLinePos line, int x) {
    const auto [start, end] = LineRange(line);
    const bool wrapped = line.line + 1 < LineCount(line.paragraph);
    const std::string_view text = document_.Text();
    std::size_t best = start;
    int bestDistance = std::abs(x);
    for (std::size_t p = start; p < end;) {
        p = NextGraphemeBoundary(text, p);
        if (p > end) break;
        const int distance = std::abs(measure_(text.substr(start, p - start)) - x);
        // A tie keeps the earlier boundary: with clusters 10 wide, x = 15 lands after the first.
        if (distance < bestDistance) {
            best = p;
            bestDistance = distance;
        }
    }
    // Without the upstream mark, the end of a wrapped line would be read as the start of the next.
    return {best, wrapped && best == end && end > start};
}

// The column comes from goalX and not from the starting position, so a caller can keep it while
// passing through short lines.
TTextPos TTextLayout::MoveLines(TTextPos from, int count, int goalX) {
    TLinePos line = LineOf(from);
    for (; count > 0; --count) {
        const auto next = NextLine(line);
        if (!next) return {document_.Size(), false};
        line = *next;
    }
    for (; count < 0; ++count) {
        const auto previous = PreviousLine(line);
        if (!previous) return {0, false};
        line = *previous;
    }
    return PosAtX(line, goalX);
}

TTextPos TTextLayout::LineStart(TTextPos pos) { return {LineRange(LineOf(pos)).first, false}; }

TTextPos TTextLayout::LineEnd(TTextPos pos) {
    const TLinePos line = LineOf(pos);
    const auto [start, end] = LineRange(line);
    const bool wrapped = line.line + 1 < LineCount(line.paragraph);
    return {end, wrapped && end > start};
}

TLinePos TTextLayout::Top() {
    const std::size_t count = document_.ParagraphCount();
    if (top_.paragraph >= count) top_ = {count - 1, 0};
    // Wrapping again may have left the paragraph with fewer lines than top_ remembers.
    top_.line = std::min(top_.line, LineCount(top_.paragraph) - 1);
    return top_;
}

void TTextLayout::ScrollToShow(TTextPos pos, std::size_t visibleLines) {
    visibleLines = std::max<std::size_t>(visibleLines, 1);
    const TLinePos target = LineOf(pos);
    const TLinePos top = Top();
    if (target < top) {
        top_ = target;
        return;
    }
    // With 10 visible lines, a target 9 below the top is in view and one 10 below is not.
    if (LinesBetween(top, target, visibleLines - 1)) return;
    top_ = target;
    for (std::size_t i = 1; i < visibleLines; ++i) {
        const auto previous = PreviousLine(top_);
        if (!previous) break;
        top_ = *previous;
    }
}

TTextPos TTextLayout::HitTest(int x, int y, int lineHeight) {
    TLinePos line = Top();
    // Rounds down for points above the view: at line height 20, y = -1 and y = -20 both give row
    // -1, and y = -21 gives -2. Plain division would put -1 in row 0. A height of zero or less
    // picks the top line.
    int row = lineHeight > 0 ? (y >= 0 ? y / lineHeight : -((-y + lineHeight - 1) / lineHeight)) : 0;
    for (; row > 0; --row) {
        const auto next = NextLine(line);
        if (!next) return {document_.Size(), false};
        line = *next;
    }
    for (; row < 0; ++row) {
        const auto previous = PreviousLine(line);
        if (!previous) return {0, false};
        line = *previous;
    }
    return PosAtX(line, x);
}

}  // namespace platform::text
