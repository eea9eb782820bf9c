/*
 * Keeps a text as one UTF-8 string, with the byte offsets at which its paragraphs start, a caret,
 * an anchor and two stacks of undo steps. Every change of the text goes through Replace, which
 * mends the paragraph offsets and tells the listener; Insert and DeleteSelection note the old
 * state before it, then set the caret and call Record. Undo and Redo move a step from one stack to
 * the other and replay it through Apply. The free functions find characters, clusters and words by
 * decoding the bytes afresh, with no state of their own. All offsets are bytes, and a line break
 * is a single '\n'.
 */
#include "text/TextDocument.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "text/GiveBackRoom.h"

namespace platform::text {

namespace {

// Both ends belong to the range.
struct TRange {
    char32_t first, last;
};

// Nonspacing and enclosing marks (general categories Mn and Me) of the blocks in common use,
// plus the other characters that extend a cluster: ZERO WIDTH NON-JOINER, variation selectors,
// emoji skin tones, tags.
constexpr TRange kExtending[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2},
    {0x05C4, 0x05C5}, {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670},
    {0x06D6, 0x06DC}, {0x06DF, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x0711, 0x0711},
    {0x0730, 0x074A}, {0x07A6, 0x07B0}, {0x07EB, 0x07F3}, {0x0816, 0x0819}, {0x081B, 0x0823},
    {0x0825, 0x0827}, {0x0829, 0x082D}, {0x0859, 0x085B}, {0x08D3, 0x08E1}, {0x08E3, 0x0902},
    {0x093A, 0x093A}, {0x093C, 0x093C}, {0x0941, 0x0948}, {0x094D, 0x094D}, {0x0951, 0x0957},
    {0x0962, 0x0963}, {0x0981, 0x0981}, {0x09BC, 0x09BC}, {0x09C1, 0x09C4}, {0x09CD, 0x09CD},
    {0x09E2, 0x09E3}, {0x0A01, 0x0A02}, {0x0A3C, 0x0A3C}, {0x0A41, 0x0A51}, {0x0A70, 0x0A71},
    {0x0A81, 0x0A82}, {0x0ABC, 0x0ABC}, {0x0AC1, 0x0AC8}, {0x0ACD, 0x0ACD}, {0x0B01, 0x0B01},
    {0x0B3C, 0x0B3C}, {0x0B3F, 0x0B3F}, {0x0B41, 0x0B44}, {0x0B4D, 0x0B4D}, {0x0B82, 0x0B82},
    {0x0BC0, 0x0BC0}, {0x0BCD, 0x0BCD}, {0x0C3E, 0x0C40}, {0x0C46, 0x0C56}, {0x0CBC, 0x0CBC},
    {0x0CCC, 0x0CCD}, {0x0D41, 0x0D44}, {0x0D4D, 0x0D4D}, {0x0DCA, 0x0DCA}, {0x0DD2, 0x0DD6},
    {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x0EB1, 0x0EB1}, {0x0EB4, 0x0EBC},
    {0x0EC8, 0x0ECD}, {0x0F18, 0x0F19}, {0x0F35, 0x0F35}, {0x0F37, 0x0F37}, {0x0F39, 0x0F39},
    {0x0F71, 0x0F7E}, {0x0F80, 0x0F84}, {0x0F86, 0x0F87}, {0x0F8D, 0x0FBC}, {0x102D, 0x1030},
    {0x1032, 0x1037}, {0x1039, 0x103A}, {0x135D, 0x135F}, {0x17B4, 0x17B5}, {0x17B7, 0x17BD},
    {0x17C6, 0x17C6}, {0x17C9, 0x17D3}, {0x180B, 0x180D}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
    {0x200C, 0x200C}, {0x20D0, 0x20F0}, {0x2CEF, 0x2CF1}, {0x2DE0, 0x2DFF}, {0x302A, 0x302F},
    {0x3099, 0x309A}, {0xA66F, 0xA672}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0x1F3FB, 0x1F3FF},
    {0xE0020, 0xE007F},
};
// Checked while compiling: each range must end before the next begins, or the search in
// IsExtending would look at the wrong entry. A new range goes in at its sorted place.
constexpr bool Ordered() {
    for (std::size_t i = 0; i + 1 < std::size(kExtending); ++i)
        if (kExtending[i].first > kExtending[i].last || kExtending[i].last >= kExtending[i + 1].first) return false;
    return true;
}
static_assert(Ordered(), "the table is searched by halves");
// Apart from the table: a plane of its own.
constexpr TRange kVariationSelectorsSupplement{0xE0100, 0xE01EF};

// Not in the table, because it does more than extend: a pictograph right after it joins the
// cluster too, and IsCombiningMark leaves it out.
constexpr char32_t kZeroWidthJoiner = 0x200D;

bool IsExtending(char32_t cp) {
    if (cp < 0x0300) return false;
    if (cp == kZeroWidthJoiner) return true;
    if (cp >= kVariationSelectorsSupplement.first && cp <= kVariationSelectorsSupplement.last) return true;
    // Finds the first range that starts after cp, so the one before it is the sole candidate. For
    // U+0400 that is 0x0300 to 0x036F, which ends too early: not extending.
    const auto it = std::upper_bound(std::begin(kExtending), std::end(kExtending), cp,
                                     [](char32_t c, const TRange& r) { return c < r.first; });
    return it != std::begin(kExtending) && cp <= std::prev(it)->last;
}

bool IsRegionalIndicator(char32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }

// Emoji and pictographs, roughly: enough for ZWJ sequences to hold together.
bool IsPictographic(char32_t cp) {
    // Regional indicators are left out because they join in pairs, and skin tones because they
    // already extend whatever precedes them.
    return (cp >= 0x1F000 && cp <= 0x1FAFF && !IsRegionalIndicator(cp) && !(cp >= 0x1F3FB && cp <= 0x1F3FF)) ||
           (cp >= 0x2600 && cp <= 0x27BF) || (cp >= 0x2B00 && cp <= 0x2BFF) || cp == 0x00A9 || cp == 0x00AE ||
           (cp >= 0x2190 && cp <= 0x21FF) || (cp >= 0x2300 && cp <= 0x23FF);
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The start of the code point that ends at the offset.
std::size_t PreviousCodePoint(std::string_view text, std::size_t offset) {
    if (offset == 0) return 0;
    std::size_t p = offset - 1;
    // At most three continuation bytes; a longer run is bad UTF-8 and counts byte by byte.
    for (int i = 0; i < 3 && p > 0 && IsContinuation(static_cast<unsigned char>(text[p])); ++i) --p;
    // The guess holds only if the character decoded at p ends exactly at the offset. For C3 A9 and
    // offset 2, p is 0 and the length 2, so 0 is right; for 'a' then a stray A9, the length is 1,
    // so the stray byte counts alone and the answer is 1.
    std::size_t length = 0;
    DecodeAt(text, p, &length);
    return p + length == offset ? p : offset - 1;
}

enum class TCharClass { Space, Newline, Punctuation, Word };

TCharClass ClassOf(char32_t cp) {
    if (cp == '\n') return TCharClass::Newline;
    if (cp == ' ' || cp == '\t' || cp == 0xA0 || cp == 0x3000) return TCharClass::Space;
    // ASCII letters, digits and '_' make words. So does whatever lies beyond ASCII apart from the
    // two spaces above, so that a run of Chinese text, its punctuation included, is one word.
    if (cp < 0x80 && cp != '_' && !((cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z')))
        return TCharClass::Punctuation;
    return TCharClass::Word;
}

// Callers pass the start of a cluster, so its first character decides and an accent after it has
// no say. They test for the end of the text first: there DecodeAt gives 0, which would count as
// punctuation.
TCharClass ClassAt(std::string_view text, std::size_t offset) { return ClassOf(DecodeAt(text, offset)); }

}  // namespace

// At or past the end the result is 0 with length 0, so a loop that steps by the length must check
// the bounds itself. Bad UTF-8 gives U+FFFD with length 1, so that reading goes on at the very
// next byte.
char32_t DecodeAt(std::string_view text, std::size_t offset, std::size_t* length) {
    auto done = [&](char32_t cp, std::size_t n) {
        if (length != nullptr) *length = n;
        return cp;
    };
    if (offset >= text.size()) return done(0, 0);
    const auto b0 = static_cast<unsigned char>(text[offset]);
    if (b0 < 0x80) return done(b0, 1);
    std::size_t n = 0;
    char32_t cp = 0, minimum = 0;
    if ((b0 & 0xE0) == 0xC0) {
        n = 2, cp = b0 & 0x1F, minimum = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        n = 3, cp = b0 & 0x0F, minimum = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        n = 4, cp = b0 & 0x07, minimum = 0x10000;
    } else {
        return done(0xFFFD, 1);
    }
    if (offset + n > text.size()) return done(0xFFFD, 1);
    // Each further byte adds six bits: E2 82 AC starts with 2, becomes 0x82, then 0x20AC.
    for (std::size_t i = 1; i < n; ++i) {
        const auto b = static_cast<unsigned char>(text[offset + i]);
        if (!IsContinuation(b)) return done(0xFFFD, 1);
        cp = (cp << 6) | (b & 0x3F);
    }
    // The minimum turns away overlong forms: C0 80 would decode to 0, which is below 0x80.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return done(0xFFFD, 1);
    return done(cp, n);
}

// Variation selectors, skin tones and tags count here as well; the two zero-width joining
// characters do not.
bool IsCombiningMark(char32_t cp) { return cp != kZeroWidthJoiner && cp != 0x200C && IsExtending(cp); }

// The offset must be a cluster boundary: from the middle of a flag, the second indicator would
// pair with the first one of the next flag.
std::size_t NextGraphemeBoundary(std::string_view text, std::size_t offset) {
    if (offset >= text.size()) return text.size();
    std::size_t length = 0;
    const char32_t first = DecodeAt(text, offset, &length);
    std::size_t p = offset + length;
    // A line break stands alone, so a mark that follows it begins a cluster of its own.
    if (first == '\n') return p;
    if (IsRegionalIndicator(first)) {
        // Called at a boundary, so this indicator begins a pair.
        if (p < text.size() && IsRegionalIndicator(DecodeAt(text, p, &length))) p += length;
    }
    char32_t previous = first;
    while (p < text.size()) {
        const char32_t cp = DecodeAt(text, p, &length);
        // A pictograph joins only straight after a joiner. Two four-byte emoji with a joiner
        // between them take p from 4 to 7 to 11, one cluster.
        if (!(IsExtending(cp) || (previous == kZeroWidthJoiner && IsPictographic(cp)))) break;
        previous = cp;
        p += length;
    }
    return p;
}

// Walks back from the last character before the offset for as long as that character belongs to
// the one before it. It has to agree with NextGraphemeBoundary, since SetCaret checks one against
// the other; a rule changed in one must change in both.
std::size_t PreviousGraphemeBoundary(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    if (offset == 0) return 0;
    std::size_t start = PreviousCodePoint(text, offset);
    for (;;) {
        const char32_t cp = DecodeAt(text, start);
        if (start == 0 || cp == '\n') break;
        const std::size_t before = PreviousCodePoint(text, start);
        const char32_t previous = DecodeAt(text, before);
        if (previous == '\n') break;
        if (IsExtending(cp) || (IsPictographic(cp) && previous == kZeroWidthJoiner)) {
            start = before;
            continue;
        }
        if (IsRegionalIndicator(cp)) {
            // Paired with the indicator before it when an odd number of them precede.
            std::size_t count = 0;
            // Flags can be paired only from the start of their run, so the whole run is counted.
            // With four indicators, three precede the last, which is odd, so it is the second half
            // of a flag; two precede the third, so that one begins a flag.
            for (std::size_t q = start; q > 0;) {
                const std::size_t r = PreviousCodePoint(text, q);
                if (!IsRegionalIndicator(DecodeAt(text, r))) break;
                ++count;
                q = r;
            }
            if (count % 2 == 1) start = before;
        }
        break;
    }
    return start;
}

// Passes the run of one class at the offset, then the spaces after it: in "foo  bar" 0 leads to 5.
// A line break is passed singly, so empty paragraphs are stops of their own.
std::size_t NextWordStart(std::string_view text, std::size_t offset) {
    if (offset >= text.size()) return text.size();
    const TCharClass cls = ClassAt(text, offset);
    std::size_t p = NextGraphemeBoundary(text, offset);
    if (cls != TCharClass::Newline && cls != TCharClass::Space)
        while (p < text.size() && ClassAt(text, p) == cls) p = NextGraphemeBoundary(text, p);
    while (p < text.size() && ClassAt(text, p) == TCharClass::Space) p = NextGraphemeBoundary(text, p);
    return p;
}

// Goes back over spaces first, then over one run of a class: in "foo  bar" 5 leads to 0. A line
// break ends the walk by itself, so deleting a word at the start of a paragraph joins it to the
// one before and takes no word from there.
std::size_t PreviousWordStart(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    std::size_t p = offset;
    while (p > 0) {
        const std::size_t q = PreviousGraphemeBoundary(text, p);
        if (ClassAt(text, q) != TCharClass::Space) break;
        p = q;
    }
    if (p == 0) return 0;
    const std::size_t q = PreviousGraphemeBoundary(text, p);
    const TCharClass cls = ClassAt(text, q);
    p = q;
    if (cls == TCharClass::Newline) return p;
    while (p > 0) {
        const std::size_t r = PreviousGraphemeBoundary(text, p);
        if (ClassAt(text, r) != cls) break;
        p = r;
    }
    return p;
}

// Drops NULs and turns CR LF and lone CR into '\n', the only break that Replace looks for:
// "a\r\nb\rc" becomes "a\nb\nc". Bad UTF-8 stays as it is, for DecodeAt to deal with.
std::string CleanText(std::string_view text) {
    std::string clean;
    clean.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\0') continue;
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') continue;
            clean += '\n';
            continue;
        }
        clean += c;
    }
    return clean;
}

TTextDocument::TTextDocument() = default;

void TTextDocument::SetText(std::string_view text) {
    const std::string clean = CleanText(text);
    // The steps hold offsets into the old text and would be meaningless in the new one.
    undo_.clear();
    redo_.clear();
    typingOpen_ = false;
    Replace(0, text_.size(), clean);
    caret_ = anchor_ = 0;
}

// Needs starts_ to begin with 0, an entry that Replace never removes. With "ab\ncd" the starts are
// 0 and 3: offset 2, before the break, is in paragraph 0 and offset 3 in paragraph 1.
std::size_t TTextDocument::ParagraphOf(std::size_t offset) const {
    const auto it = std::upper_bound(starts_.begin(), starts_.end(), offset);
    return static_cast<std::size_t>(it - starts_.begin()) - 1;
}

// Without the line break, hence the 1 taken off; the last paragraph has none and ends with the
// text.
std::size_t TTextDocument::ParagraphEnd(std::size_t paragraph) const {
    return paragraph + 1 < starts_.size() ? starts_[paragraph + 1] - 1 : text_.size();
}

// The view points into text_ and holds only until the next change.
std::string_view TTextDocument::Paragraph(std::size_t paragraph) const {
    const std::size_t start = starts_[paragraph];
    return std::string_view(text_).substr(start, ParagraphEnd(paragraph) - start);
}

std::string TTextDocument::SelectedText() const { return text_.substr(SelectionStart(), SelectionEnd() - SelectionStart()); }

void TTextDocument::SetCaret(std::size_t offset, bool extend) {
    offset = std::min(offset, text_.size());
    // A boundary at or before: the offset itself where it is one.
    const std::size_t before = PreviousGraphemeBoundary(text_, offset);
    if (NextGraphemeBoundary(text_, before) != offset) offset = before;
    caret_ = offset;
    if (!extend) anchor_ = offset;
    // Once the caret was placed, even at the same spot, further typing starts a new undo step.
    typingOpen_ = false;
}

void TTextDocument::Select(std::size_t anchor, std::size_t caret) {
    // The order matters: the first call moves both ends, the second leaves the anchor where it is.
    SetCaret(anchor);
    SetCaret(caret, true);
}

void TTextDocument::SelectAll() { Select(0, text_.size()); }

void TTextDocument::SelectWordAt(std::size_t offset) {
    offset = std::min(offset, text_.size());
    if (offset == text_.size() || ClassAt(text_, offset) == TCharClass::Newline) {
        // Past a paragraph's end: the word before it.
        if (offset == 0 || ClassAt(text_, PreviousGraphemeBoundary(text_, offset)) == TCharClass::Newline) {
            Select(offset, offset);
            return;
        }
        offset = PreviousGraphemeBoundary(text_, offset);
    }
    const TCharClass cls = ClassAt(text_, offset);
    // The character here is never a line break, so the selection stays within its paragraph. On a
    // space it takes the run of spaces: offset 3 in "foo bar" selects 3 to 4, and offset 7, the
    // end, selects "bar".
    std::size_t start = offset, end = NextGraphemeBoundary(text_, offset);
    while (start > 0) {
        const std::size_t q = PreviousGraphemeBoundary(text_, start);
        if (ClassAt(text_, q) != cls) break;
        start = q;
    }
    while (end < text_.size() && ClassAt(text_, end) == cls) end = NextGraphemeBoundary(text_, end);
    Select(start, end);
}

void TTextDocument::SelectParagraphAt(std::size_t offset) {
    const std::size_t p = ParagraphOf(std::min(offset, text_.size()));
    // With its line break, so that a cut takes the line away.
    Select(ParagraphStart(p), p + 1 < ParagraphCount() ? ParagraphStart(p + 1) : text_.size());
}

// The range must lie within the text, and the new text must be clean already. It is read again
// after text_ has changed, so it must not be a view into text_.
void TTextDocument::Replace(std::size_t offset, std::size_t length, std::string_view text) {
    const std::size_t first = ParagraphOf(offset);
    const std::size_t last = ParagraphOf(offset + length);
    text_.replace(offset, length, text);
    GiveBackRoom(text_);
    std::vector<std::size_t> added;
    for (std::size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1))
        added.push_back(offset + i + 1);
    const auto delta = static_cast<std::ptrdiff_t>(text.size()) - static_cast<std::ptrdiff_t>(length);
    // Starts inside the replaced range go, later ones shift, new ones fill the gap. In
    // "ab\ncd\nef" (0, 3, 6), putting "X\nYZ" over the three bytes at 1 removes 3, shifts 6 to 7
    // and adds 3, giving 0, 3, 7. The shift must come before the insertion, as the added offsets
    // are already final.
    starts_.erase(starts_.begin() + static_cast<std::ptrdiff_t>(first) + 1, starts_.begin() + static_cast<std::ptrdiff_t>(last) + 1);
    for (auto it = starts_.begin() + static_cast<std::ptrdiff_t>(first) + 1; it != starts_.end(); ++it)
        *it = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(*it) + delta);
    starts_.insert(starts_.begin() + static_cast<std::ptrdiff_t>(first) + 1, added.begin(), added.end());
    GiveBackRoom(starts_);
    // Text and paragraph starts are up to date by now, but the caret and anchor are not: the
    // callers set them after Replace returns.
    if (listener_) listener_({first, last - first + 1, added.size() + 1, offset, length, text.size()});
}

void TTextDocument::Record(TStep step) {
    redo_.clear();
    // Typing grows the last step where it goes on at its end: 'a' at 5 and 'b' at 6 become "ab" at
    // 5, undone together. The step keeps its first caretBefore, so undo returns to where the
    // typing began. Text typed over a selection opens a new step, which later typing may extend.
    if (step.kind == TEditKind::Typing && typingOpen_ && !undo_.empty() && step.removed.empty()) {
        TStep& last = undo_.back();
        if (last.kind == TEditKind::Typing && last.offset + last.inserted.size() == step.offset) {
            last.inserted += step.inserted;
            last.caretAfter = step.caretAfter;
            last.anchorAfter = step.anchorAfter;
            return;
        }
    }
    undo_.push_back(std::move(step));
    // The history is bounded, so that a long session of big pastes cannot hold memory without
    // end: the oldest steps go once the steps hold 4 MiB or number 1000. The newest step stays,
    // however big.
    constexpr std::size_t kMaxSteps = 1000;
    constexpr std::size_t kMaxBytes = std::size_t{4} << 20;
    // Counts from the newest step back. With 1, 2 and 2 MiB the sum passes 4 at the third, so two
    // are kept and the oldest is dropped.
    std::size_t kept = 0, bytes = 0;
    for (auto it = undo_.rbegin(); it != undo_.rend(); ++it, ++kept) {
        bytes += it->Bytes();
        if (kept > 0 && (bytes > kMaxBytes || kept >= kMaxSteps)) break;
    }
    while (undo_.size() > kept) undo_.pop_front();
}

std::size_t TTextDocument::TStep::Bytes() const {
    // A string no roomier than an empty one keeps its characters inside the object and counts as
    // 0. Many tiny steps may thus add up to nothing, which is why their number is limited too.
    const auto held = [](const std::string& s) { return s.capacity() > std::string().capacity() ? s.capacity() : 0; };
    return held(removed) + held(inserted);
}

std::size_t TTextDocument::HistoryBytes() const {
    std::size_t bytes = 0;
    for (const TStep& step : undo_) bytes += step.Bytes();
    for (const TStep& step : redo_) bytes += step.Bytes();
    return bytes;
}

void TTextDocument::Insert(std::string_view text, TEditKind kind) {
    const std::string clean = CleanText(text);
    // Nothing to insert and nothing to remove: no step is recorded, so the redo steps survive.
    if (clean.empty() && !HasSelection()) return;
    const std::size_t start = SelectionStart(), end = SelectionEnd();
    // Built before Replace, while the selected text and the old caret can still be read.
    TStep step{start, text_.substr(start, end - start), clean, caret_, anchor_, start + clean.size(), start + clean.size(), kind};
    Replace(start, end - start, clean);
    caret_ = anchor_ = step.caretAfter;
    Record(std::move(step));
    // Set after Record, which needs to know whether typing was open before this edit.
    typingOpen_ = kind == TEditKind::Typing;
}

bool TTextDocument::DeleteSelection(TEditKind kind) {
    if (!HasSelection()) return false;
    const std::size_t start = SelectionStart(), end = SelectionEnd();
    TStep step{start, text_.substr(start, end - start), {}, caret_, anchor_, start, start, kind};
    Replace(start, end - start, {});
    caret_ = anchor_ = start;
    Record(std::move(step));
    typingOpen_ = false;
    return true;
}

bool TTextDocument::DeleteBackward(bool word) {
    if (HasSelection()) return DeleteSelection(TEditKind::Delete);
    const std::size_t from = word ? PreviousWordStart(text_, caret_) : PreviousGraphemeBoundary(text_, caret_);
    if (from == caret_) return false;
    // The stretch to delete becomes the selection, so that DeleteSelection does the rest. The step
    // records this anchor, so undo brings the text back selected.
    anchor_ = from;
    return DeleteSelection(TEditKind::Delete);
}

bool TTextDocument::DeleteForward(bool word) {
    if (HasSelection()) return DeleteSelection(TEditKind::Delete);
    const std::size_t to = word ? NextWordStart(text_, caret_) : NextGraphemeBoundary(text_, caret_);
    if (to == caret_) return false;
    anchor_ = to;
    return DeleteSelection(TEditKind::Delete);
}

// Swaps one side of the step for the other at the same offset. That offset is right only when the
// text is just as the step left it (or found it, for redo), so steps must be replayed strictly in
// stack order.
void TTextDocument::Apply(const TStep& step, bool undo) {
    const std::string& from = undo ? step.inserted : step.removed;
    const std::string& to = undo ? step.removed : step.inserted;
    Replace(step.offset, from.size(), to);
    caret_ = undo ? step.caretBefore : step.caretAfter;
    anchor_ = undo ? step.anchorBefore : step.anchorAfter;
    typingOpen_ = false;
}

bool TTextDocument::Undo() {
    if (undo_.empty()) return false;
    TStep step = std::move(undo_.back());
    undo_.pop_back();
    Apply(step, true);
    // Pushed directly and not through Record, which would clear the redo stack.
    redo_.push_back(std::move(step));
    return true;
}

bool TTextDocument::Redo() {
    if (redo_.empty()) return false;
    TStep step = std::move(redo_.back());
    redo_.pop_back();
    Apply(step, false);
    undo_.push_back(std::move(step));
    return true;
}

}  // namespace platform::text
