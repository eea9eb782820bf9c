#pragma once
// The memo's text as assistive technology reads it: offsets in characters (code points), where
// the text model counts bytes, and the ranges of a character, word, sentence or line around an
// offset. No display and no bus: the rules are tested on their own.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::accessibility {

// A bad byte of UTF-8 counts as one character, as the text model counts it.
std::size_t CharCount(std::string_view text);
// The byte where a character starts; the text's size for the count or more.
std::size_t ByteOfChar(std::string_view text, std::size_t chars);
// The characters before the byte (a byte inside a sequence counts with that sequence).
std::size_t CharOfByte(std::string_view text, std::size_t byte);

// How a range is bounded, by the protocol's numbers.
enum class TBoundary { Char = 0, WordStart = 1, WordEnd = 2, SentenceStart = 3, SentenceEnd = 4, LineStart = 5, LineEnd = 6 };
enum class TGranularity { Char = 0, Word = 1, Sentence = 2, Line = 3, Paragraph = 4 };

// A range of characters, end excluded.
struct TCharRange {
    std::size_t start = 0, end = 0;
    friend bool operator==(const TCharRange&, const TCharRange&) = default;
};

// The range that holds the offset (0 <= offset <= CharCount), the one before it, the one after
// it. Lines are the text's paragraphs: a line with its break for LineStart, the break before it
// and the line for LineEnd. A word holds the spaces after it (WordStart) or before it (WordEnd).
TCharRange RangeAt(std::string_view text, std::size_t offset, TBoundary boundary);
TCharRange RangeBefore(std::string_view text, std::size_t offset, TBoundary boundary);
TCharRange RangeAfter(std::string_view text, std::size_t offset, TBoundary boundary);
// The unit that holds the offset, without the spaces or breaks around it.
TCharRange UnitAt(std::string_view text, std::size_t offset, TGranularity granularity);

// The characters of a range (clamped to the text).
std::string Substring(std::string_view text, TCharRange range);

// What changed between two texts, as one removal and one insertion at the same place: the
// shortest span between their common start and end.
struct TTextEdit {
    std::size_t offset = 0;  // in characters
    std::string removed, inserted;
};
TTextEdit Difference(std::string_view before, std::string_view after);

}  // namespace platform::accessibility
