/*
 * Wraps a document's paragraphs into lines on demand and answers caret, hit-test and scrolling
 * questions from them. Line queries go through Laid and Extend, which call WrapLine until enough
 * line starts are known; edits arrive at Changed, which patches one paragraph through Rewrap or
 * replaces whole entries. Visual turns a wrapped line into runs and clusters in display order, and
 * the caret functions read positions off it. Stored line starts and reads are relative to the
 * paragraph, while positions given to callers are document offsets. WrapLine and Visual share the
 * scratch buffer advances_, so its content holds only until the next measurement.
 */
#include "text/TextLayout.h"

#include <fribidi.h>
#include <utf8proc.h>

#include <algorithm>
#include <optional>
#include <cstdlib>

#include "base/Utf8.h"
#include "text/GiveBackRoom.h"

namespace platform::text {

namespace {

// Calls visit(start, end) for each grapheme cluster of text[from, to), walking from `from`, which
// is a boundary, and reading nothing at or after `to`; the last cluster ends at `to`. Stops where
// visit says false.
template <class Visit>
void ForEachCluster(std::string_view text, std::size_t from, std::size_t to, Visit visit) {
    if (from >= to) return;
    const std::string_view view = text.substr(0, to);
    // The state carries context from pair to pair, so it must outlive one call: four regional
    // indicators in a row make two flags, which no single pair can tell. Starting from 0 is right
    // only because `from` is a boundary.
    utf8proc_int32_t state = 0;
    TUtf8Char previous = DecodeUtf8(view, from);
    std::size_t start = from, p = from + previous.length;
    while (p < to) {
        const TUtf8Char c = DecodeUtf8(view, p);
        if (utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(previous.code),
                                             static_cast<utf8proc_int32_t>(c.code), &state)) {
            if (!visit(start, p)) return;
            start = p;
        }
        previous = c;
        p += c.length;
    }
    visit(start, to);
}

// A space or tab standing alone, not the base of a mark: a line may break after it.
bool IsBreakSpace(std::string_view text, std::size_t start, std::size_t end) {
    return end == start + 1 && (text[start] == ' ' || text[start] == '\t');
}
bool IsTab(std::string_view text, std::size_t start, std::size_t end) { return end == start + 1 && text[start] == '\t'; }

// Bytes that start no glyph cluster add nothing, so a range of whole clusters gives its full
// width.
std::int64_t Sum(const std::vector<std::int32_t>& advances, std::size_t from, std::size_t to) {
    std::int64_t sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += advances[i];
    return sum;
}

}  // namespace

// NewParagraph() reads bidiPiece_ here, which works because that member is declared, and so
// initialized, before paragraphs_. The listener captures `this`, so the layout must stay at one
// address.
TTextLayout::TTextLayout(TTextDocument& document, TMeasure measure, int width)
    : document_(document), measure_(std::move(measure)), width_(width), paragraphs_(document.ParagraphCount(), NewParagraph()) {
    document_.SetChangeListener(
        [this](const TTextDocument::TChange& change) { Changed(change); });
}

// Drops the callback that holds `this`; a later edit would otherwise call into a destroyed layout.
// The document therefore has to outlive the layout.
TTextLayout::~TTextLayout() { document_.SetChangeListener({}); }

void TTextLayout::SetWidth(int width) {
    if (width == width_) return;
    width_ = width;
    InvalidateAll();
}

// Two functions cannot be compared, so unlike SetWidth this invalidates even when the measure is
// the same.
void TTextLayout::SetMeasure(TMeasure measure) {
    measure_ = std::move(measure);
    InvalidateAll();
}

// The piece size is handed to each TBidiLevels when it is built, so the entries are replaced
// whole, levels included, instead of going through InvalidateAll.
void TTextLayout::SetBidiPiece(std::size_t bytes) {
    bidiPiece_ = bytes;
    paragraphs_.assign(document_.ParagraphCount(), NewParagraph());
}

void TTextLayout::SetTabInterval(std::int64_t interval) {
    if (interval == tabInterval_) return;
    tabInterval_ = interval;
    InvalidateAll();
}

// The levels do not depend on the width, the font or the tab stops: they stay.
void TTextLayout::InvalidateAll() {
    // The reset clears `valid`, and Laid then restarts the paragraph at its next use; no wrapping
    // happens here.
    for (TParagraph& p : paragraphs_) {
        TBidiLevels bidi = std::move(p.bidi);
        p = TParagraph{};
        p.bidi = std::move(bidi);
    }
}

void TTextLayout::Changed(const TTextDocument::TChange& change) {
    // The counts are of paragraphs, not bytes: typing inside one paragraph is 1 and 1, and its
    // entry can be patched. Other edits replace entries.
    if (change.removed == 1 && change.inserted == 1 && change.first < paragraphs_.size()) {
        TParagraph& p = paragraphs_[change.first];
        // The levels must learn of the edit even if the wrap is invalid, because InvalidateAll
        // keeps them and they are used again once the wrap is redone.
        p.bidi.Edited(document_.Paragraph(change.first), change.offset - document_.ParagraphStart(change.first),
                      change.removedBytes, change.insertedBytes);
        if (p.valid) Rewrap(change);
        return;
    }
    // With first 2, removed 3 and inserted 1, entries 2 to 4 give way to one new entry. A view at
    // paragraph 7 then moves to 5, and one at paragraph 4 lands on {2, 0}.
    const auto at = paragraphs_.begin() + static_cast<std::ptrdiff_t>(change.first);
    paragraphs_.erase(at, at + static_cast<std::ptrdiff_t>(change.removed));
    // The position is worked out again from begin(), since erase invalidated `at`.
    paragraphs_.insert(paragraphs_.begin() + static_cast<std::ptrdiff_t>(change.first), change.inserted, NewParagraph());
    GiveBackRoom(paragraphs_);
    // The view stays on its line where the edit was elsewhere; inside the edit, on what came in
    // its place.
    if (top_.paragraph >= change.first + change.removed)
        top_.paragraph = top_.paragraph - change.removed + change.inserted;
    else if (top_.paragraph >= change.first + change.inserted)
        top_ = {change.first + change.inserted - 1, 0};
}

// An edit inside one paragraph: the lines whose ends read only text before the edit stay, and
// the lines are laid out again from the first that read into it until one starts where one
// started before (shifted by the edit), from where the old lines hold; or, failing that, a few
// lines past the edit, leaving the rest to be laid out when asked for.
void TTextLayout::Rewrap(const TTextDocument::TChange& change) {
    TParagraph& p = paragraphs_[change.first];
    const std::size_t at = change.offset - document_.ParagraphStart(change.first);
    // Signed, because a deletion shifts the later lines back.
    const auto delta = static_cast<std::ptrdiff_t>(change.insertedBytes) - static_cast<std::ptrdiff_t>(change.removedBytes);
    const std::size_t editEnd = at + change.insertedBytes;
    const std::size_t first = static_cast<std::size_t>(std::upper_bound(p.reads.begin(), p.reads.end(), at) - p.reads.begin());
    if (first == p.reads.size() && !p.complete) return;  // every line laid out ends before the edit
    const std::vector<std::size_t> oldStarts = std::move(p.starts), oldReads = std::move(p.reads);
    const bool oldComplete = p.complete;
    // One more start is kept than reads: where line `first` begins was decided by the line before
    // it, which did not read the edit. Only its end is open again.
    p.starts.assign(oldStarts.begin(), oldStarts.begin() + static_cast<std::ptrdiff_t>(first) + 1);
    p.reads.assign(oldReads.begin(), oldReads.begin() + static_cast<std::ptrdiff_t>(first));
    p.complete = false;
    const std::string_view text = document_.Paragraph(change.first);
    constexpr int kLinesPastTheEdit = 3;
    // `past` grows only for starts at or after the edit's end, so a long insertion is laid out to
    // its end before the count of three begins.
    for (int past = 0; past < kLinesPastTheEdit;) {
        const TLineEnd end = WrapLine(text, p.starts.back());
        // The running maximum keeps `reads` sorted, which the binary search above depends on.
        p.reads.push_back(std::max(end.read, p.reads.empty() ? 0 : p.reads.back()));
        if (end.next >= text.size()) {
            p.complete = true;
            break;
        }
        p.starts.push_back(end.next);
        // A start inside the inserted text has no counterpart among the old starts, so it is not
        // looked up.
        if (end.next < editEnd) continue;
        // Maps the new start back to the old text: after inserting 5 bytes, a new start at 105 is
        // compared with an old one at 100.
        const std::size_t before = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(end.next) - delta);
        const auto it = std::lower_bound(oldStarts.begin() + static_cast<std::ptrdiff_t>(first) + 1, oldStarts.end(), before);
        if (it != oldStarts.end() && *it == before) {
            const auto m = static_cast<std::size_t>(it - oldStarts.begin());
            // Wrapping from the same start over the same text gives the same lines, so the old
            // tail is reused. Start m is already in the list, so starts are copied from m + 1, but
            // reads from m, as that line's end has not been recorded yet.
            for (std::size_t k = m + 1; k < oldStarts.size(); ++k)
                p.starts.push_back(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(oldStarts[k]) + delta));
            for (std::size_t k = m; k < oldReads.size(); ++k)
                p.reads.push_back(std::max(p.reads.back(), static_cast<std::size_t>(static_cast<std::ptrdiff_t>(oldReads[k]) + delta)));
            // The tail is only as finished as it was: if the old layout stopped early, Extend goes
            // on from its last start.
            p.complete = oldComplete;
            return;
        }
        ++past;
    }
}

// Greedy, over the clusters that a window of text after the start holds, measured as one piece:
// clusters go on the line while it fits; the line breaks after the last space before the first
// cluster that does not fit, or, where there is none, before that cluster (at least one cluster a
// line). Spaces after a word stay on its line, beyond the width if need be. The window doubles
// until the end is decided clear of its last bytes, whose advances shaping may give otherwise
// once the text goes on.
TTextLayout::TLineEnd TTextLayout::WrapLine(std::string_view text, std::size_t start) {
    const std::size_t n = text.size();
    // A read of n + 1 marks a line that saw the end of the text, so that text appended at offset n
    // counts as an edit it has read.
    if (start >= n) return {n, n + 1};
    // Widths are compared in 1/64 pixel: 100 pixels give 6400. A width of zero or less counts as
    // one pixel.
    const std::int64_t limit = std::int64_t{std::max(width_, 1)} * 64;
    constexpr std::size_t kMargin = 32;
    // The first guess is half a byte per pixel, at least 64 bytes: 300 bytes for a width of 600.
    // The minimum also keeps the window larger than kMargin, so `usable` below cannot fall before
    // the start.
    for (std::size_t window = std::max<std::size_t>(64, static_cast<std::size_t>(std::max(width_, 0)) / 2);; window *= 2) {
        // The end then moves forward over continuation bytes, so the measure is not handed half a
        // character.
        std::size_t e = std::min(n, start + window);
        while (e < n && (static_cast<unsigned char>(text[e]) & 0xC0) == 0x80) ++e;
        const bool all = e == n;
        const std::size_t usable = all ? n : e - kMargin;
        const std::size_t read = all ? n + 1 : e;
        measure_(text.substr(start, e - start), TRunDirection::Auto, advances_);
        // Pads or cuts to one entry per byte, so that Sum stays in range whatever length the
        // measure left.
        advances_.resize(e - start, 0);
        std::int64_t x = 0;
        std::size_t lastBreak = start;
        std::optional<TLineEnd> decided;
        bool widen = false;
        ForEachCluster(text, start, e, [&](std::size_t a, std::size_t b) {
            // This cluster reaches into the margin, where the advances are not final; nothing is
            // decided and a larger window is tried.
            if (!all && b > usable) {
                widen = true;
                return false;
            }
            std::int64_t w = Sum(advances_, a - start, b - start);
            // A tab's width depends on where it stands in the line, so it replaces the measured
            // advance.
            if (IsTab(text, a, b) && tabInterval_ > 0) w = TabAdvance(x);
            if (IsBreakSpace(text, a, b)) {
                // Spaces are added without a check against the limit, so they can hang over it,
                // but the next visible cluster then sees the larger x and breaks after them.
                x += w;
                lastBreak = b;
            } else {
                // With a limit of 6400 and clusters of 960, the third b of "aaa bbb" would reach
                // 6720, so the next line starts at offset 4, after the space. "aaaaaaa" has no
                // space and breaks at 6. The second condition lets a first cluster wider than the
                // line stay, so that each line makes progress.
                if (x + w > limit && (lastBreak > start || a > start)) {
                    decided = TLineEnd{lastBreak > start ? lastBreak : a, read};
                    return false;
                }
                x += w;
            }
            // Clusters of no width would never pass the limit, and the window would double up to
            // the paragraph's end. The test follows the cluster, so a line can exceed the cap by
            // the rest of its last cluster.
            if (b - start >= kMaxLineBytes) {
                decided = TLineEnd{lastBreak > start ? lastBreak : b, read};
                return false;
            }
            return true;
        });
        if (decided) return *decided;
        // Neither decided nor widened means that the window held the whole rest of the text and it
        // all fitted: this is the last line.
        if (!widen) return {n, n + 1};
    }
}

std::int64_t TTextLayout::TabAdvance(std::int64_t x) const {
    if (tabInterval_ <= 0) return 0;
    // The next stop is strictly after x. With an interval of 3200, x = 7000 advances 2600 to 9600,
    // and x = 3200, already on a stop, advances a full 3200.
    const std::int64_t stops = x >= 0 ? x / tabInterval_ + 1 : 0;
    return stops * tabInterval_ - x;
}

TTextLayout::TParagraph& TTextLayout::Laid(std::size_t paragraph) {
    if (paragraphs_.size() != document_.ParagraphCount()) {
        // Only if the document changed without a listener; lay everything out anew.
        paragraphs_.assign(document_.ParagraphCount(), NewParagraph());
    }
    TParagraph& p = paragraphs_[paragraph];
    if (!p.valid) {
        p.starts.assign(1, 0);
        p.reads.clear();
        p.complete = false;
        p.valid = true;
    }
    return p;
}

void TTextLayout::Extend(std::size_t paragraph, const std::function<bool(const TParagraph&)>& enough) {
    TParagraph& p = Laid(paragraph);
    if (p.complete || enough(p)) return;
    const std::string_view text = document_.Paragraph(paragraph);
    // Each pass records the end of the last open line, and then either opens the next one or
    // completes the paragraph. `enough` is asked between lines, so no more is wrapped than the
    // caller needs.
    while (!p.complete && !enough(p)) {
        const TLineEnd end = WrapLine(text, p.starts.back());
        p.reads.push_back(std::max(end.read, p.reads.empty() ? 0 : p.reads.back()));
        if (end.next >= text.size())
            p.complete = true;
        else
            p.starts.push_back(end.next);
    }
}

// The paragraph may end before that line, so callers must compare or clamp against starts.size().
TTextLayout::TParagraph& TTextLayout::LaidToLine(std::size_t paragraph, std::size_t line) {
    Extend(paragraph, [line](const TParagraph& p) { return p.starts.size() > line; });
    return paragraphs_[paragraph];
}

TTextLayout::TParagraph& TTextLayout::LaidToOffset(std::size_t paragraph, std::size_t relative) {
    // The last start must lie beyond the offset, not on it, for the line holding the offset to be
    // closed. An offset at the paragraph's end cannot meet this and lays out the whole paragraph.
    Extend(paragraph, [relative](const TParagraph& p) { return p.starts.back() > relative; });
    return paragraphs_[paragraph];
}

std::size_t TTextLayout::LineCount(std::size_t paragraph) {
    // Nothing is ever enough, so the paragraph is wrapped to its end, which is costly for a long
    // one.
    Extend(paragraph, [](const TParagraph&) { return false; });
    return paragraphs_[paragraph].starts.size();
}

const std::vector<std::size_t>& TTextLayout::LaidStarts(std::size_t paragraph) { return Laid(paragraph).starts; }

bool TTextLayout::IsLastLine(TLinePos line) {
    // Asking for the line after this one settles the matter: either its start appears or the
    // paragraph is complete without it.
    const TParagraph& p = LaidToLine(line.paragraph, line.line + 1);
    return line.line + 1 >= p.starts.size();
}

std::pair<std::size_t, std::size_t> TTextLayout::LineRange(TLinePos line) {
    const TParagraph& p = LaidToLine(line.paragraph, line.line + 1);
    const std::size_t base = document_.ParagraphStart(line.paragraph);
    // A line index left over from before an edit or a new width is taken as the last line.
    const std::size_t index = std::min(line.line, p.starts.size() - 1);
    const std::size_t start = base + p.starts[index];
    const std::size_t end = index + 1 < p.starts.size() ? base + p.starts[index + 1] : document_.ParagraphEnd(line.paragraph);
    return {start, end};
}

TLinePos TTextLayout::LineOf(TTextPos pos) {
    const std::size_t offset = std::min(pos.offset, document_.Size());
    const std::size_t paragraph = document_.ParagraphOf(offset);
    const std::size_t relative = offset - document_.ParagraphStart(paragraph);
    const TParagraph& p = LaidToOffset(paragraph, relative);
    std::size_t line = static_cast<std::size_t>(std::upper_bound(p.starts.begin(), p.starts.end(), relative) - p.starts.begin()) - 1;
    if (pos.upstream && line > 0 && p.starts[line] == relative) --line;
    return {paragraph, line};
}

std::optional<TLinePos> TTextLayout::NextLine(TLinePos line) {
    if (!IsLastLine(line)) return TLinePos{line.paragraph, line.line + 1};
    if (line.paragraph + 1 < document_.ParagraphCount()) return TLinePos{line.paragraph + 1, 0};
    return std::nullopt;
}

std::optional<TLinePos> TTextLayout::PreviousLine(TLinePos line) {
    if (line.line > 0) return TLinePos{line.paragraph, line.line - 1};
    // Stepping back into a paragraph needs its last line, so all of it is laid out.
    if (line.paragraph > 0) return TLinePos{line.paragraph - 1, LineCount(line.paragraph - 1) - 1};
    return std::nullopt;
}

std::optional<std::size_t> TTextLayout::LinesBetween(TLinePos a, TLinePos b, std::size_t limit) {
    if (b < a) return std::nullopt;
    std::size_t n = 0;
    for (TLinePos p = a; p != b; ++n) {
        // The limit bounds the layout work as well as the answer, since each step may wrap another
        // line.
        if (n >= limit) return std::nullopt;
        const auto next = NextLine(p);
        if (!next) return std::nullopt;
        p = *next;
    }
    return n;
}

std::vector<std::uint8_t> TTextLayout::EmbeddingLevels(std::size_t paragraph, std::size_t from, std::size_t to) {
    TParagraph& p = Laid(paragraph);
    const std::string_view text = document_.Paragraph(paragraph);
    const bool rightToLeft = p.bidi.RightToLeft(text);
    const std::uint8_t* levels = p.bidi.Levels(text, from, to);
    // Null levels are taken to mean that every byte is at the paragraph's own level; Visual does
    // the same.
    if (levels == nullptr) return std::vector<std::uint8_t>(to - from, rightToLeft ? 1 : 0);
    return std::vector<std::uint8_t>(levels, levels + (to - from));
}

bool TTextLayout::RightToLeft(std::size_t paragraph) {
    return Laid(paragraph).bidi.RightToLeft(document_.Paragraph(paragraph));
}

// The line's runs of one level (a tab a run of its own), in the order the bidirectional
// algorithm shows them: trailing spaces and tabs, and the spaces before a tab, at the paragraph's
// level; then each sequence at a level or above reversed, from the highest level down to the
// lowest odd one. Tab stops count from the side where the paragraph starts.
TVisualLine TTextLayout::Visual(TLinePos line) {
    TVisualLine out;
    const auto [start, end] = LineRange(line);
    TParagraph& p = Laid(line.paragraph);
    const std::size_t base = document_.ParagraphStart(line.paragraph);
    const std::string_view all = document_.Text();
    const std::string_view paragraphText = document_.Paragraph(line.paragraph);
    const bool rightToLeft = p.bidi.RightToLeft(paragraphText);
    // Levels are addressed within the paragraph, whereas the indexes into `all` are document
    // offsets, hence the subtraction of base.
    const std::uint8_t* lineLevels = p.bidi.Levels(paragraphText, start - base, end - base);
    out.start = start;
    out.end = end;
    out.rightToLeft = rightToLeft;
    const std::uint8_t paragraphLevel = rightToLeft ? 1 : 0;

    struct TLevelRun {
        std::size_t start, end;
        std::uint8_t level;
        bool tab;
    };
    std::vector<TLevelRun> runs;
    {
        std::vector<std::uint8_t> levels(end - start, paragraphLevel);
        if (lineLevels != nullptr) {
            std::copy(lineLevels, lineLevels + (end - start), levels.begin());
            // Rule L1: whitespace before a tab or the line's end goes to the paragraph's level.
            bool reset = true;
            // Walks backwards, with reset true at first because the line's end counts like a tab.
            // In "x \ty" the y clears it, the tab sets it again, the space keeps it, and x clears
            // it. Isolates and boundary neutrals leave it as it was.
            for (std::size_t q = end; q > start;) {
                const std::size_t c = PreviousUtf8Start(all.substr(0, end), q);
                const FriBidiCharType type = fribidi_get_bidi_type(DecodeUtf8(all, c).code);
                if (type == FRIBIDI_TYPE_SS || all[c] == '\t')
                    reset = true;
                else if (type != FRIBIDI_TYPE_WS && !FRIBIDI_IS_ISOLATE(type) && type != FRIBIDI_TYPE_BN)
                    reset = false;
                if (reset) std::fill(levels.begin() + static_cast<std::ptrdiff_t>(c - start),
                                     levels.begin() + static_cast<std::ptrdiff_t>(q - start), paragraphLevel);
                q = c;
            }
        }
        // A tab is cut out even between equal levels, since its width is known only once the runs
        // before it are placed.
        for (std::size_t q = start; q < end;) {
            const bool tab = all[q] == '\t';
            std::size_t r = q + 1;
            if (!tab)
                while (r < end && all[r] != '\t' && levels[r - start] == levels[q - start]) ++r;
            runs.push_back({q, r, levels[q - start], tab});
            q = r;
        }
    }
    if (!runs.empty()) {
        // With no odd level lowestOdd stays 255, and the reordering below does not run.
        std::uint8_t highest = 0, lowestOdd = 255;
        for (const TLevelRun& r : runs) {
            highest = std::max(highest, r.level);
            if (r.level % 2 == 1) lowestOdd = std::min(lowestOdd, r.level);
        }
        // Runs A to E at levels 0 1 2 1 0: level 2 turns C alone, level 1 turns B C D, giving A D
        // C B E. Whole runs move here; the clusters inside a right-to-left run are turned later.
        for (int level = highest; level >= lowestOdd && level > 0; --level)
            for (std::size_t i = 0; i < runs.size();) {
                if (runs[i].level < level) {
                    ++i;
                    continue;
                }
                std::size_t j = i;
                while (j < runs.size() && runs[j].level >= level) ++j;
                std::reverse(runs.begin() + static_cast<std::ptrdiff_t>(i), runs.begin() + static_cast<std::ptrdiff_t>(j));
                i = j;
            }
    }

    // Widths, then places: from the left for a left-to-right paragraph, from the right otherwise.
    std::vector<std::vector<TVisualLine::TCluster>> clusters(runs.size());
    std::vector<std::int64_t> widths(runs.size(), 0);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const TLevelRun& r = runs[i];
        if (r.tab) continue;
        const bool rtl = r.level % 2 == 1;
        // Each run is shaped in its resolved direction, not with the Auto that WrapLine uses for
        // the mixed text.
        measure_(all.substr(r.start, r.end - r.start), rtl ? TRunDirection::RightToLeft : TRunDirection::LeftToRight, advances_);
        advances_.resize(r.end - r.start, 0);
        ForEachCluster(all, r.start, r.end, [&](std::size_t a, std::size_t b) {
            const std::int64_t w = Sum(advances_, a - r.start, b - r.start);
            clusters[i].push_back({a, b, rtl, 0, w});
            widths[i] += w;
            return true;
        });
        if (rtl) std::reverse(clusters[i].begin(), clusters[i].end());
    }
    std::int64_t total = 0;
    std::vector<std::int64_t> xs(runs.size(), 0);
    for (std::size_t k = 0; k < runs.size(); ++k) {
        // Runs are placed from the side where the paragraph starts, so that `total` is the
        // distance a tab counts its stops from. Right to left, the origin is the right edge and x
        // is negative: display widths 300 and 500 get x of -800 and -500.
        const std::size_t i = rightToLeft ? runs.size() - 1 - k : k;
        if (runs[i].tab) {
            widths[i] = tabInterval_ > 0 ? TabAdvance(total) : 0;
            clusters[i].push_back({runs[i].start, runs[i].end, rightToLeft, 0, widths[i]});
        }
        xs[i] = rightToLeft ? -(total + widths[i]) : total;
        total += widths[i];
    }
    // The spaces at the line's logical end hang beyond the alignment's edge.
    std::int64_t trailing = 0;
    // Looks the widths up by byte offset, because the logically last spaces need not be in the
    // last run on the screen.
    for (std::size_t q = end; q > start && (all[q - 1] == ' ' || all[q - 1] == '\t');) {
        --q;
        for (std::size_t i = 0; i < runs.size(); ++i)
            if (runs[i].start <= q && q < runs[i].end)
                for (const TVisualLine::TCluster& c : clusters[i])
                    if (c.start == q) trailing += c.width;
    }
    const std::int64_t ink = total - trailing;
    const std::int64_t width = std::int64_t{std::max(width_, 1)} * 64;
    std::int64_t offset = 0;  // of the line's left edge
    // In a right-to-left paragraph the trailing spaces lie at the left, so the line shifts left by
    // them. With width 6400, total 1000 and trailing 200, Right gives 6400 - 800 - 200 = 5400, and
    // the ink spans 5600 to 6400.
    switch (alignment_) {
        case TLineAlignment::Left: offset = rightToLeft ? -trailing : 0; break;
        case TLineAlignment::Right: offset = width - ink - (rightToLeft ? trailing : 0); break;
        case TLineAlignment::Center: offset = (width - ink) / 2 - (rightToLeft ? trailing : 0); break;
    }
    // The run positions count back from the right edge here, so the offset is moved from the left
    // edge to the right one; out.left below takes this back.
    if (rightToLeft) offset += total;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const std::int64_t x = xs[i] + offset;
        out.runs.push_back({runs[i].start, runs[i].end, runs[i].level % 2 == 1, runs[i].tab, x, widths[i]});
        std::int64_t cx = x;
        for (TVisualLine::TCluster c : clusters[i]) {
            c.x = cx;
            cx += c.width;
            out.clusters.push_back(c);
        }
    }
    out.left = offset - (rightToLeft ? total : 0);
    out.right = out.left + total;
    return out;
}

namespace {

// The caret's place for an offset of the line: the leading edge of the cluster after it, or at
// the line's end the trailing edge of the one before.
std::int64_t CaretX(const TVisualLine& line, std::size_t offset) {
    // Starts are searched before ends: where the direction changes, the end of one cluster and the
    // start of the next can be far apart on the screen, and the latter wins.
    for (const TVisualLine::TCluster& c : line.clusters)
        if (c.start == offset) return c.rightToLeft ? c.x + c.width : c.x;
    for (const TVisualLine::TCluster& c : line.clusters)
        if (c.end == offset) return c.rightToLeft ? c.x : c.x + c.width;
    for (const TVisualLine::TCluster& c : line.clusters)
        if (c.start < offset && offset < c.end) return c.x;
    // Reached when the line has no clusters, as in an empty paragraph: the caret stands on the
    // side where the text would start.
    return line.rightToLeft ? line.right : line.left;
}

// Rounds to the nearest pixel, halves upwards: 95 gives 1 and 96 gives 2. The clamp keeps the
// narrowing to int in range.
int Pixels(std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>((v + 32) >> 6, -(1 << 30), 1 << 30)); }

// The line's caret positions from left to right.
std::vector<std::pair<std::int64_t, std::size_t>> Stops(const TVisualLine& line) {
    std::vector<std::pair<std::int64_t, std::size_t>> stops;
    for (const TVisualLine::TCluster& c : line.clusters) stops.emplace_back(CaretX(line, c.start), c.start);
    // No cluster starts at the line's end, so it is added by itself; on an empty line it is the
    // only stop, and the list is not empty.
    stops.emplace_back(CaretX(line, line.end), line.end);
    std::sort(stops.begin(), stops.end());
    stops.erase(std::unique(stops.begin(), stops.end(), [](const auto& a, const auto& b) { return a.second == b.second; }),
                stops.end());
    return stops;
}

}  // namespace

int TTextLayout::XOf(TTextPos pos) {
    const TLinePos line = LineOf(pos);
    const TVisualLine visual = Visual(line);
    return Pixels(CaretX(visual, std::clamp(pos.offset, visual.start, visual.end)));
}

TTextPos TTextLayout::PosAtX(TLinePos line, int x) {
    const TVisualLine visual = Visual(line);
    const std::int64_t at = std::int64_t{x} * 64;
    std::size_t best = visual.start;
    if (!visual.clusters.empty()) {
        const TVisualLine::TCluster& first = visual.clusters.front();
        const TVisualLine::TCluster& last = visual.clusters.back();
        // Left of all clusters the nearest edge is the first one's left side, which for a
        // right-to-left cluster is its logical end; the right side mirrors this.
        if (at < first.x) {
            best = first.rightToLeft ? first.end : first.start;
        } else if (at >= last.x + last.width) {
            best = last.rightToLeft ? last.start : last.end;
        } else {
            for (const TVisualLine::TCluster& c : visual.clusters) {
                if (at >= c.x + c.width) continue;
                // In a cluster 640 wide, 300 is in the left half (300 < 340) and 320 is in the
                // right one. The left half means the start for left-to-right text and the end for
                // right-to-left.
                const bool leftHalf = at - c.x < c.width - (at - c.x);
                best = leftHalf == c.rightToLeft ? c.end : c.start;
                break;
            }
        }
    }
    // The end of a wrapped line is also the next line's start; without upstream, LineOf would put
    // the caret on the next line.
    return {best, best == visual.end && visual.end > visual.start && !IsLastLine(line)};
}

TTextPos TTextLayout::MoveVisually(TTextPos from, bool right) {
    const TLinePos line = LineOf(from);
    const TVisualLine visual = Visual(line);
    const auto stops = Stops(visual);
    const std::size_t offset = std::clamp(from.offset, visual.start, visual.end);
    std::size_t i = 0;
    while (i < stops.size() && stops[i].second != offset) ++i;
    if (i == stops.size()) i = 0;
    const auto upstreamAt = [&](TLinePos l, std::size_t o) {
        const auto [s, e] = LineRange(l);
        return o == e && e > s && !IsLastLine(l);
    };
    if (right ? i + 1 < stops.size() : i > 0) {
        const std::size_t to = stops[right ? i + 1 : i - 1].second;
        return {to, upstreamAt(line, to)};
    }
    // Leaving on the right goes to the next line in a left-to-right paragraph, but to the previous
    // one in a right-to-left paragraph.
    const bool forward = right != visual.rightToLeft;
    const std::optional<TLinePos> other = forward ? NextLine(line) : PreviousLine(line);
    if (!other) return from;
    const auto next = Stops(Visual(*other));
    // Entered from the right, the line's rightmost place; from the left, its leftmost.
    std::size_t k = right ? 0 : next.size() - 1;
    // Across a wrap, the stop entered can be the very offset just left. It is skipped, or the key
    // would seem to do nothing.
    if (next[k].second == offset && next.size() > 1) k = right ? 1 : next.size() - 2;
    return {next[k].second, upstreamAt(*other, next[k].second)};
}

std::optional<TLinePos> TTextLayout::StepLines(TLinePos line, int count) {
    for (; count > 0; --count) {
        const auto next = NextLine(line);
        if (!next) return std::nullopt;
        line = *next;
    }
    for (; count < 0; ++count) {
        const auto previous = PreviousLine(line);
        if (!previous) return std::nullopt;
        line = *previous;
    }
    return line;
}

TTextPos TTextLayout::AtLineOrEnd(TLinePos from, int count, int x) {
    if (const auto line = StepLines(from, count)) return PosAtX(*line, x);
    // StepLines succeeds for a count of 0, so here the count is positive or negative and tells
    // which end of the document was passed.
    return {count > 0 ? document_.Size() : 0, false};
}

// The column comes from the caller and not from `from`, so passing through a short line need not
// lose it.
TTextPos TTextLayout::MoveLines(TTextPos from, int count, int goalX) { return AtLineOrEnd(LineOf(from), count, goalX); }

TTextPos TTextLayout::LineStart(TTextPos pos) { return {LineRange(LineOf(pos)).first, false}; }

TTextPos TTextLayout::LineEnd(TTextPos pos) {
    const TLinePos line = LineOf(pos);
    const auto [start, end] = LineRange(line);
    return {end, end > start && !IsLastLine(line)};
}

TLinePos TTextLayout::Top() {
    const std::size_t count = document_.ParagraphCount();
    // The stored top may name a paragraph or line that an edit, a new width or SetTop left out of
    // range, so it is corrected when read. The document must have at least one paragraph.
    if (top_.paragraph >= count) top_ = {count - 1, 0};
    const TParagraph& p = LaidToLine(top_.paragraph, top_.line);
    top_.line = std::min(top_.line, p.starts.size() - 1);
    return top_;
}

void TTextLayout::ScrollToShow(TTextPos pos, std::size_t visibleLines) {
    // At least one line, so that visibleLines - 1 below cannot wrap around.
    visibleLines = std::max<std::size_t>(visibleLines, 1);
    const TLinePos target = LineOf(pos);
    const TLinePos top = Top();
    if (target < top) {
        top_ = target;
        return;
    }
    // Tests whether there is an answer, not its value: a distance of 0 also means that the line is
    // in view.
    if (LinesBetween(top, target, visibleLines - 1)) return;
    top_ = target;
    // The target becomes the last visible line: with 10 lines, the top goes 9 above it, or to the
    // document's first line.
    for (std::size_t i = 1; i < visibleLines; ++i) {
        const auto previous = PreviousLine(top_);
        if (!previous) break;
        top_ = *previous;
    }
}

TTextPos TTextLayout::HitTest(int x, int y, int lineHeight) {
    // Rounds down, where plain division would round towards zero and put y = -1 in row 0. With a
    // line height of 20, y = 45 is row 2, -1 and -20 are row -1, and -21 is row -2.
    const int row = lineHeight > 0 ? (y >= 0 ? y / lineHeight : -((-y + lineHeight - 1) / lineHeight)) : 0;
    return AtLineOrEnd(Top(), row, x);
}

}  // namespace platform::text
