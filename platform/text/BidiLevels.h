#pragma once
// The embedding levels of one paragraph by the bidirectional algorithm (fribidi), worked out in
// pieces as they are asked for and kept across edits, so that a key in a megabyte of Hebrew costs
// about what it costs in a line.
//
// A piece ends at a hard boundary: an offset before which the paragraph holds no explicit
// embedding, override, isolate or paragraph separator, where every bracket opened before it has been closed (so no
// pair reaches across it), and whose character before it is strong (L, R or AL). Without
// embeddings a strong character's level is fixed, and no rule looks past one: the weak and
// neutral types before it stop at it, and those after it see it as they would in the whole
// paragraph when the piece after it is worked out with that character in front. So the levels of
// the pieces, each taken that way in the paragraph's direction, are the levels of the whole
// paragraph. An edit keeps the levels before the last boundary before it and, once the text after
// it reaches a boundary that was one before the edit too, those after it.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace platform::text {

// The levels of the whole paragraph in one run of fribidi, one a byte, and its direction: what
// the pieces of TBidiLevels always add up to.
std::vector<std::uint8_t> WholeParagraphLevels(std::string_view text, bool& rightToLeft);

class TBidiLevels {
public:
    // The smallest piece worked out at once, in bytes.
    static constexpr std::size_t kPiece = 4096;
    // piece: another smallest piece, for the tests, which cut often.
    TBidiLevels() = default;
    explicit TBidiLevels(std::size_t piece) : piece_(piece) {}

    // Whether the paragraph reads right to left (its first strong character's direction).
    bool RightToLeft(std::string_view text);
    // The levels of bytes [from, to) of the paragraph, working out what is not known yet; nullptr
    // where the whole paragraph is at its own level (nothing in it could be right to left).
    const std::uint8_t* Levels(std::string_view text, std::size_t from, std::size_t to);
    // The paragraph's bytes [at, at + removed) were replaced by `inserted` others; text is the new.
    void Edited(std::string_view text, std::size_t at, std::size_t removed, std::size_t inserted);
    void Reset() {
        const std::size_t worked = worked_;
        *this = TBidiLevels{piece_};
        worked_ = worked;
    }
    // How many bytes fribidi has been run over so far, for the tests of the pieces' sizes.
    std::size_t BytesWorked() const { return worked_; }

private:
    void Start(std::string_view text);
    // Works out pieces from knownEnd_ until it reaches `until` or the paragraph's end.
    void Extend(std::string_view text, std::size_t until);
    void Run(std::string_view text, std::size_t from, std::size_t to);

    std::size_t piece_ = kPiece;
    bool started_ = false;
    bool plain_ = true;          // no character that could be right to left: levels_ empty
    bool rightToLeft_ = false;
    bool whole_ = false;         // the paragraph could not be cut: it is worked out whole
    std::size_t firstStrong_ = 0;  // where the direction comes from; an edit at or before it starts over
    std::vector<std::uint8_t> levels_;    // one a byte, known in [0, knownEnd_) and in the tail
    std::size_t knownEnd_ = 0;
    std::vector<std::size_t> boundaries_;  // hard boundaries up to knownEnd_, ascending
    // From before the last edit: boundaries after it (shifted) from which the levels up to
    // tailEnd_ hold, once the text up to one of them is seen to leave it a boundary still.
    std::vector<std::size_t> candidates_;
    std::size_t tailEnd_ = 0;
    std::size_t worked_ = 0;
};

}  // namespace platform::text
