#pragma once
// Where a text may be divided: the one rule that the text model, the caret and the memo's paint
// share. Grapheme clusters are those of Unicode's text segmentation (extended grapheme
// clusters), from utf8proc's tables; words are runs of one class of character over whole
// clusters. Offsets are bytes of UTF-8; a broken sequence is one U+FFFD, as the codec reads it.

#include <cstddef>
#include <string_view>
#include <utility>

namespace platform::text {

// The cluster boundary after the offset, and the one before it. '\n' is always a cluster of its
// own. Exact in any text whose runs of characters with no certain boundary between them (marks
// on one base, regional indicators, emoji joined by ZERO WIDTH JOINER) are shorter than 1024
// characters; in a longer run the boundaries are taken from its last 1024.
std::size_t NextGraphemeBoundary(std::string_view text, std::size_t offset);
std::size_t PreviousGraphemeBoundary(std::string_view text, std::size_t offset);
// The offset itself where it is a boundary, else the boundary before it.
std::size_t GraphemeBoundaryAtOrBefore(std::string_view text, std::size_t offset);

// Words: runs of letters, marks, digits and connectors; runs of punctuation and symbols; runs of
// spaces; '\n' stands alone. A cluster's class is that of its first character.
enum class TCharClass { Space, Newline, Punctuation, Word };
TCharClass ClassOf(char32_t code);
TCharClass ClassAt(std::string_view text, std::size_t offset);

std::size_t NextWordStart(std::string_view text, std::size_t offset);      // Ctrl+Right, Ctrl+Delete
std::size_t PreviousWordStart(std::string_view text, std::size_t offset);  // Ctrl+Left, Ctrl+Backspace
// [start, end) of the run of one class around the offset (a double click's word); at the end of a
// paragraph the run before it; empty at the start of an empty paragraph.
std::pair<std::size_t, std::size_t> WordAround(std::string_view text, std::size_t offset);

}  // namespace platform::text
