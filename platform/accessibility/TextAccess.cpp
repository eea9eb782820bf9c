/*
 * Converts between byte and character offsets in UTF-8 text, finds the character, word, sentence
 * or line around an offset, and reduces a change of text to one removed and one inserted piece.
 * The unit functions decode the whole text first, so that an index into the decoded vector is a
 * character offset. Marks then lists the boundaries of one kind and Around picks the span between
 * two of them. Ranges include their start and exclude their end.
 */
#include "accessibility/TextAccess.h"

#include <algorithm>
#include <vector>

#include "base/Utf8.h"
#include "text/Segmentation.h"

namespace platform::accessibility {

namespace {

std::vector<char32_t> Decode(std::string_view text) {
    std::vector<char32_t> chars;
    ForEachUtf8(text, [&](TUtf8Char c, std::size_t) { chars.push_back(c.code); });
    return chars;
}

// The memo's own classes of characters, so that a screen reader's words are the memo's words.
bool IsSpace(char32_t c) {
    const text::TCharClass cls = text::ClassOf(c);
    return cls == text::TCharClass::Space || cls == text::TCharClass::Newline;
}
bool IsWordChar(char32_t c) { return text::ClassOf(c) == text::TCharClass::Word; }
bool EndsSentence(char32_t c) { return c == '.' || c == '!' || c == '?'; }

// The places where units of a kind start or end, ascending; every list holds 0 and the size
// where the unit's rule puts them.
std::vector<std::size_t> Marks(const std::vector<char32_t>& c, TBoundary boundary) {
    const std::size_t n = c.size();
    std::vector<std::size_t> marks;
    auto word = [&](std::size_t i) { return i < n && IsWordChar(c[i]); };
    for (std::size_t i = 0; i <= n; ++i) {
        bool mark = false;
        switch (boundary) {
            case TBoundary::Char: mark = true; break;
            case TBoundary::WordStart: mark = word(i) && (i == 0 || !word(i - 1)); break;
            case TBoundary::WordEnd: mark = i > 0 && word(i - 1) && !word(i); break;
            case TBoundary::LineStart: mark = i == 0 || c[i - 1] == '\n'; break;
            case TBoundary::LineEnd: mark = i == n || c[i] == '\n'; break;
            case TBoundary::SentenceStart: {
                // The first character after a sentence's end and the spaces after it, or a break.
                if (i == 0) { mark = true; break; }
                if (i == n || IsSpace(c[i])) break;
                std::size_t j = i;
                while (j > 0 && IsSpace(c[j - 1]) && c[j - 1] != '\n') --j;
                // In "Hi. Yo" the walk back from 4 stops at 3, after the full stop, so 4 is a
                // start. In "3.5" no space was crossed, so 2 is not.
                mark = j > 0 && (c[j - 1] == '\n' || (j < i && EndsSentence(c[j - 1])));
                break;
            }
            case TBoundary::SentenceEnd:
                // The test for i == n comes first and keeps c[i] from being read past the end.
                mark = i == n || (i > 0 && EndsSentence(c[i - 1]) && (IsSpace(c[i]))) || c[i] == '\n';
                break;
        }
        if (mark) marks.push_back(i);
    }
    return marks;
}

// From the last mark at or before the offset to the first after it; the text's ends stand in
// where no mark is.
TCharRange Around(const std::vector<std::size_t>& marks, std::size_t offset, std::size_t n) {
    TCharRange range{0, n};
    const auto after = std::upper_bound(marks.begin(), marks.end(), offset);
    if (after != marks.begin()) range.start = *(after - 1);
    if (after != marks.end()) range.end = *after;
    return range;
}

TCharRange RangeIn(const std::vector<char32_t>& c, std::size_t offset, TBoundary boundary) {
    const std::size_t n = c.size();
    offset = std::min(offset, n);
    if (boundary == TBoundary::Char) return {offset, std::min(offset + 1, n)};
    // In "ab\ncd" offset 4 gives 2 to 5. Offset 2, on the break, gives 0 to 2, so a break asked
    // for belongs to the line it ends.
    if (boundary == TBoundary::LineEnd) {
        // The break before the line, then the line: from the end of the line before to this one's end.
        const TCharRange line = Around(Marks(c, TBoundary::LineStart), offset, n);
        const std::size_t end = line.end > line.start && line.end <= n && line.end > 0 && c[line.end - 1] == '\n' ? line.end - 1 : line.end;
        return {line.start > 0 ? line.start - 1 : 0, end};
    }
    return Around(Marks(c, boundary), offset, n);
}

}  // namespace

std::size_t CharCount(std::string_view text) { return Decode(text).size(); }

// A count beyond the text gives its size.
std::size_t ByteOfChar(std::string_view text, std::size_t chars) {
    std::size_t at = 0;
    for (; chars > 0 && at < text.size(); --chars) at += DecodeUtf8(text, at).length;
    return std::min(at, text.size());
}

// A byte inside a character counts that character as passed: byte 1 of "é" gives 1.
std::size_t CharOfByte(std::string_view text, std::size_t byte) {
    std::size_t chars = 0;
    for (std::size_t at = 0; at < text.size() && at < byte; ++chars) at += DecodeUtf8(text, at).length;
    return chars;
}

TCharRange RangeAt(std::string_view text, std::size_t offset, TBoundary boundary) {
    return RangeIn(Decode(text), offset, boundary);
}

TCharRange RangeBefore(std::string_view text, std::size_t offset, TBoundary boundary) {
    const std::vector<char32_t> c = Decode(text);
    const TCharRange at = RangeIn(c, offset, boundary);
    if (at.start == 0) return {0, 0};
    const TCharRange before = RangeIn(c, at.start, boundary);
    // A range normally holds its own start, so the lookup returns the same range and one step
    // further back is needed. LineEnd ranges begin on the break, which already belongs to the line
    // before.
    return before == at ? RangeIn(c, at.start - 1, boundary) : before;
}

TCharRange RangeAfter(std::string_view text, std::size_t offset, TBoundary boundary) {
    const std::vector<char32_t> c = Decode(text);
    const TCharRange at = RangeIn(c, offset, boundary);
    if (at.end >= c.size()) return {c.size(), c.size()};
    const TCharRange after = RangeIn(c, at.end, boundary);
    // The end normally lies in the next range; for LineEnd it is the break of the same line, so
    // the lookup moves one past it.
    return after == at ? RangeIn(c, at.end + 1, boundary) : after;
}

TCharRange UnitAt(std::string_view text, std::size_t offset, TGranularity granularity) {
    const std::vector<char32_t> c = Decode(text);
    const std::size_t n = c.size();
    offset = std::min(offset, n);
    // Takes the last start at or before the offset and the first end after that start. In "ab cd"
    // offset 2, the space, gives 0 to 2, the word before it.
    auto startToEnd = [&](TBoundary starts, TBoundary ends) {
        const std::size_t start = Around(Marks(c, starts), offset, n).start;
        const std::vector<std::size_t> endMarks = Marks(c, ends);
        const auto end = std::upper_bound(endMarks.begin(), endMarks.end(), start);
        return TCharRange{start, end == endMarks.end() ? n : *end};
    };
    switch (granularity) {
        case TGranularity::Char: return {offset, std::min(offset + 1, n)};
        case TGranularity::Word: return startToEnd(TBoundary::WordStart, TBoundary::WordEnd);
        case TGranularity::Sentence: return startToEnd(TBoundary::SentenceStart, TBoundary::SentenceEnd);
        case TGranularity::Line:
        case TGranularity::Paragraph: {
            // Lines and paragraphs are the same here: the text between two breaks, without the
            // closing one.
            const TCharRange line = Around(Marks(c, TBoundary::LineStart), offset, n);
            return {line.start, line.end > line.start && c[line.end - 1] == '\n' ? line.end - 1 : line.end};
        }
    }
    return {offset, offset};
}

std::string Substring(std::string_view text, TCharRange range) {
    const std::size_t from = ByteOfChar(text, range.start);
    // A range whose end lies before its start gives an empty string instead of a wrapped length.
    const std::size_t to = std::max(from, ByteOfChar(text, range.end));
    return std::string(text.substr(from, to - from));
}

TTextEdit Difference(std::string_view before, std::string_view after) {
    auto continuation = [](char byte) { return (static_cast<unsigned char>(byte) & 0xc0) == 0x80; };
    std::size_t prefix = 0;
    const std::size_t shorter = std::min(before.size(), after.size());
    while (prefix < shorter && before[prefix] == after[prefix]) ++prefix;
    // Steps back to the start of a character: "é" and "è" share their first byte, which must not
    // be split off.
    while (prefix > 0 && ((prefix < before.size() && continuation(before[prefix])) ||
                          (prefix < after.size() && continuation(after[prefix]))))
        --prefix;
    // The suffix is limited to what the prefix left over, so they cannot overlap: "aa" to "aaa"
    // has prefix 2 and suffix 0, and inserts "a" at 2.
    std::size_t suffix = 0;
    while (suffix < shorter - prefix && before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) ++suffix;
    while (suffix > 0 && (continuation(before[before.size() - suffix]) || continuation(after[after.size() - suffix]))) --suffix;
    TTextEdit edit;
    edit.offset = CharOfByte(before, prefix);
    edit.removed = before.substr(prefix, before.size() - suffix - prefix);
    edit.inserted = after.substr(prefix, after.size() - suffix - prefix);
    return edit;
}

}  // namespace platform::accessibility
