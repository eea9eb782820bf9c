/*
 * Finds cluster and word boundaries at a byte offset without reading the text from its start. A
 * cluster query steps back to a place where a break is certain, then walks forward from there
 * under utf8proc's stateful rules until it reaches the offset. The word functions move over whole
 * clusters by those queries and compare the class of each cluster's first character. Nothing is
 * kept between calls.
 */
#include "text/Segmentation.h"

#include <utf8proc.h>

#include <algorithm>

#include "base/Utf8.h"

namespace platform::text {

namespace {

constexpr char32_t kZeroWidthJoiner = 0x200D;
constexpr int kMaxLookBehind = 1024;  // characters

char32_t CodeAt(std::string_view text, std::size_t offset) { return DecodeUtf8(text, offset).code; }

// A boundary at or before the offset that needs no context before it: a pair that the rules
// break without looking further back. Only the emoji rule turns a break of the pair alone into
// none (ZERO WIDTH JOINER then a pictograph, after a pictograph); regional indicators count their
// run, and the pair alone never breaks between two of them.
std::size_t CertainBoundaryAtOrBefore(std::string_view text, std::size_t offset) {
    // Callers pass an offset below text.size(), since the character at q is decoded as the right
    // half of the pair.
    std::size_t q = offset;
    // An offset inside a character counts from that character's start.
    if (const std::size_t start = PreviousUtf8Start(text, q); q < text.size() && start + DecodeUtf8(text, start).length > q)
        q = start;
    for (int steps = 0; q > 0 && steps < kMaxLookBehind; ++steps) {
        const std::size_t p = PreviousUtf8Start(text, q);
        const char32_t before = CodeAt(text, p);
        // In pictograph, joiner, pictograph, the last two break when seen as a pair alone, so a
        // place after a joiner is passed over and the search goes on further back.
        if (before != kZeroWidthJoiner &&
            utf8proc_grapheme_break(static_cast<utf8proc_int32_t>(before), static_cast<utf8proc_int32_t>(CodeAt(text, q))))
            return q;
        q = p;
    }
    // The start of the text, or the place 1024 characters back, which the walk then takes for a
    // boundary.
    return q;
}

// Calls visit(boundary) for each boundary after `from` (a certain one) until visit says stop.
template <class Visit>
void WalkBoundaries(std::string_view text, std::size_t from, Visit visit) {
    // Holds what a pair alone cannot show, such as the run of regional indicators so far, so it
    // starts fresh at a certain boundary and must be given each later pair in order.
    utf8proc_int32_t state = 0;
    TUtf8Char previous = DecodeUtf8(text, from);
    std::size_t p = from + previous.length;
    while (p < text.size()) {
        const TUtf8Char c = DecodeUtf8(text, p);
        if (utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(previous.code),
                                             static_cast<utf8proc_int32_t>(c.code), &state) &&
            !visit(p))
            return;
        previous = c;
        p += c.length;
    }
    visit(text.size());
}

}  // namespace

TCharClass ClassOf(char32_t code) {
    // Line feed and tab are control characters to utf8proc, so without these two tests they would
    // come out as Punctuation.
    if (code == '\n') return TCharClass::Newline;
    if (code == '\t') return TCharClass::Space;
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(code))) {
        case UTF8PROC_CATEGORY_ZS: return TCharClass::Space;
        case UTF8PROC_CATEGORY_PD: case UTF8PROC_CATEGORY_PS: case UTF8PROC_CATEGORY_PE: case UTF8PROC_CATEGORY_PI:
        case UTF8PROC_CATEGORY_PF: case UTF8PROC_CATEGORY_PO: case UTF8PROC_CATEGORY_SM: case UTF8PROC_CATEGORY_SC:
        case UTF8PROC_CATEGORY_SK: case UTF8PROC_CATEGORY_SO: case UTF8PROC_CATEGORY_CC:
            return TCharClass::Punctuation;
        default: return TCharClass::Word;
    }
}

std::size_t NextGraphemeBoundary(std::string_view text, std::size_t offset) {
    if (offset >= text.size()) return text.size();
    std::size_t next = text.size();
    // For e, U+0301, x (starting at bytes 0, 1 and 3) and offset 1, the search goes back to 0 and
    // the walk first reports 3, the answer.
    WalkBoundaries(text, CertainBoundaryAtOrBefore(text, offset), [&](std::size_t boundary) {
        if (boundary <= offset) return true;
        next = boundary;
        return false;
    });
    return next;
}

std::size_t PreviousGraphemeBoundary(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    if (offset == 0) return 0;
    // Searching from the character before the offset keeps start below the offset even where the
    // offset is itself a boundary.
    const std::size_t start = CertainBoundaryAtOrBefore(text, PreviousUtf8Start(text, offset));
    std::size_t previous = start;
    WalkBoundaries(text, start, [&](std::size_t boundary) {
        if (boundary >= offset) return false;
        previous = boundary;
        return true;
    });
    return previous;
}

std::size_t GraphemeBoundaryAtOrBefore(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    const std::size_t before = PreviousGraphemeBoundary(text, offset);
    // The offset is a boundary exactly when the cluster that begins at the boundary before it ends
    // there.
    return offset == text.size() || NextGraphemeBoundary(text, before) == offset ? offset : before;
}

TCharClass ClassAt(std::string_view text, std::size_t offset) { return ClassOf(CodeAt(text, offset)); }

std::size_t NextWordStart(std::string_view text, std::size_t offset) {
    if (offset >= text.size()) return text.size();
    const TCharClass cls = ClassAt(text, offset);
    std::size_t p = NextGraphemeBoundary(text, offset);
    // In "ab, cd" a call at 0 gives 2, as the comma is of another class, and one at 2 gives 4,
    // past comma and space.
    if (cls != TCharClass::Newline && cls != TCharClass::Space)
        while (p < text.size() && ClassAt(text, p) == cls) p = NextGraphemeBoundary(text, p);
    while (p < text.size() && ClassAt(text, p) == TCharClass::Space) p = NextGraphemeBoundary(text, p);
    return p;
}

std::size_t PreviousWordStart(std::string_view text, std::size_t offset) {
    std::size_t p = std::min(offset, text.size());
    while (p > 0) {
        const std::size_t q = PreviousGraphemeBoundary(text, p);
        if (ClassAt(text, q) != TCharClass::Space) break;
        p = q;
    }
    if (p == 0) return 0;
    p = PreviousGraphemeBoundary(text, p);
    const TCharClass cls = ClassAt(text, p);
    // Without this the loop below would take neighbouring newlines for one run and jump over empty
    // paragraphs.
    if (cls == TCharClass::Newline) return p;
    while (p > 0) {
        const std::size_t r = PreviousGraphemeBoundary(text, p);
        if (ClassAt(text, r) != cls) break;
        p = r;
    }
    return p;
}

std::pair<std::size_t, std::size_t> WordAround(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    if (offset == text.size() || ClassAt(text, offset) == TCharClass::Newline) {
        if (offset == 0 || ClassAt(text, PreviousGraphemeBoundary(text, offset)) == TCharClass::Newline)
            return {offset, offset};
        offset = PreviousGraphemeBoundary(text, offset);
    }
    // cls is not Newline from here on, so both loops stop at a line break and the range stays
    // inside one paragraph.
    const TCharClass cls = ClassAt(text, offset);
    std::size_t start = offset, end = NextGraphemeBoundary(text, offset);
    while (start > 0) {
        const std::size_t q = PreviousGraphemeBoundary(text, start);
        if (ClassAt(text, q) != cls) break;
        start = q;
    }
    while (end < text.size() && ClassAt(text, end) == cls) end = NextGraphemeBoundary(text, end);
    return {start, end};
}

}  // namespace platform::text
