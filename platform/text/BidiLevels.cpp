#include "text/BidiLevels.h"

#include <fribidi.h>

#include <algorithm>

#include "base/Utf8.h"

namespace platform::text {

namespace {

// A paragraph with no byte from 0xD6 on has no character from U+0580 on: nothing right to left,
// no explicit embedding or isolate; it is left to right throughout.
bool MayHoldRightToLeft(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0xD6; });
}

// Explicit embeddings, overrides and isolates reach to their end; fribidi resolves what follows a
// paragraph separator left inside the paragraph (U+001C..U+001E, U+0085, U+2029) by rules of its own.
bool Unforeseen(FriBidiCharType type) {
    return FRIBIDI_IS_EXPLICIT(type) || FRIBIDI_IS_ISOLATE(type) || type == FRIBIDI_TYPE_BS;
}

bool Strong(FriBidiCharType type) { return type == FRIBIDI_TYPE_LTR || type == FRIBIDI_TYPE_RTL || type == FRIBIDI_TYPE_AL; }

// fribidi over text[from, to), in the direction given (FRIBIDI_PAR_ON: from its first strong
// character), into levels[from, to), one a byte. Gives the direction it took.
FriBidiParType RunFribidi(std::string_view text, std::size_t from, std::size_t to, FriBidiParType direction,
                          std::vector<std::uint8_t>& levels) {
    std::vector<FriBidiChar> codes;
    std::vector<std::size_t> offsets;
    codes.reserve(to - from);
    offsets.reserve(to - from);
    for (std::size_t p = from; p < to;) {
        const TUtf8Char c = DecodeUtf8(text.substr(0, to), p);
        codes.push_back(c.code);
        offsets.push_back(p);
        p += c.length;
    }
    const auto length = static_cast<FriBidiStrIndex>(codes.size());
    std::vector<FriBidiCharType> types(codes.size());
    std::vector<FriBidiBracketType> brackets(codes.size());
    std::vector<FriBidiLevel> out(codes.size());
    fribidi_get_bidi_types(codes.data(), length, types.data());
    fribidi_get_bracket_types(codes.data(), length, types.data(), brackets.data());
    const FriBidiParType asked = direction;
    if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), length, &direction, out.data()) == 0) {
        // Out of memory inside fribidi: everything at the paragraph's level.
        direction = asked == FRIBIDI_PAR_RTL ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
        std::fill(out.begin(), out.end(), FRIBIDI_IS_RTL(direction) ? 1 : 0);
    }
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const std::size_t end = i + 1 < offsets.size() ? offsets[i + 1] : to;
        std::fill(levels.begin() + static_cast<std::ptrdiff_t>(offsets[i]), levels.begin() + static_cast<std::ptrdiff_t>(end),
                  static_cast<std::uint8_t>(out[i]));
    }
    return direction;
}

}  // namespace

std::vector<std::uint8_t> WholeParagraphLevels(std::string_view text, bool& rightToLeft) {
    std::vector<std::uint8_t> levels(text.size(), 0);
    rightToLeft = FRIBIDI_IS_RTL(RunFribidi(text, 0, text.size(), FRIBIDI_PAR_ON, levels));
    return levels;
}

void TBidiLevels::Start(std::string_view text) {
    Reset();
    started_ = true;
    plain_ = !MayHoldRightToLeft(text);
    if (plain_) return;
    // The direction from the first strong character; an isolate or embedding before it, or none
    // at all, and the paragraph is worked out whole, each time.
    whole_ = true;
    for (std::size_t p = 0; p < text.size();) {
        const TUtf8Char c = DecodeUtf8(text, p);
        const FriBidiCharType type = fribidi_get_bidi_type(c.code);
        if (Unforeseen(type)) break;
        if (Strong(type)) {
            whole_ = false;
            firstStrong_ = p;
            rightToLeft_ = type != FRIBIDI_TYPE_LTR;
            break;
        }
        p += c.length;
    }
    if (whole_) {
        levels_ = WholeParagraphLevels(text, rightToLeft_);
        knownEnd_ = text.size();
        worked_ += text.size();
        return;
    }
    levels_.assign(text.size(), 0);
}

// A piece after the start is worked out with the strong character before it, which gives what
// follows the context it has in the whole paragraph; its own level is the same either way.
void TBidiLevels::Run(std::string_view text, std::size_t from, std::size_t to) {
    const std::size_t with = from > 0 ? PreviousUtf8Start(text, from) : 0;
    RunFribidi(text, with, to, rightToLeft_ ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR, levels_);
    worked_ += to - with;
}

// Each piece runs from a hard boundary to the first one at least the smallest piece on, or to the first
// boundary that was one before the last edit, from where the levels kept hold; an explicit
// character, or more brackets open than the algorithm pairs, and the piece runs to the end.
void TBidiLevels::Extend(std::string_view text, std::size_t until) {
    const std::size_t n = text.size();
    std::vector<FriBidiBracketType> open;
    bool afterBracket = false;
    // The levels kept from before the edit, from the boundary `at` on.
    const auto keepTail = [&](std::size_t at) {
        for (const std::size_t c : candidates_)
            if (c > at && c <= tailEnd_) boundaries_.push_back(c);
        knownEnd_ = tailEnd_;
        candidates_.clear();
    };
    while (knownEnd_ < until && knownEnd_ < n) {
        const std::size_t from = knownEnd_;
        candidates_.erase(candidates_.begin(), std::lower_bound(candidates_.begin(), candidates_.end(), from));
        if (!candidates_.empty() && candidates_.front() == from) {
            keepTail(from);
            continue;
        }
        std::size_t cut = n;
        bool kept = false;
        open.clear();
        afterBracket = false;
        for (std::size_t p = from; p < n;) {
            const TUtf8Char c = DecodeUtf8(text, p);
            const FriBidiCharType type = fribidi_get_bidi_type(c.code);
            if (Unforeseen(type)) break;
            // fribidi pairs a bracket that a mark follows otherwise than by the stack below.
            if (afterBracket && type == FRIBIDI_TYPE_NSM) break;
            afterBracket = false;
            if (type == FRIBIDI_TYPE_ON) {
                const FriBidiBracketType bracket = fribidi_get_bracket(c.code);
                afterBracket = bracket != FRIBIDI_NO_BRACKET;
                if (bracket != FRIBIDI_NO_BRACKET && FRIBIDI_IS_BRACKET_OPEN(bracket)) {
                    if (open.size() >= FRIBIDI_BIDI_MAX_NESTED_BRACKET_PAIRS) break;
                    open.push_back(FRIBIDI_BRACKET_ID(bracket));
                } else if (bracket != FRIBIDI_NO_BRACKET) {
                    const auto match = std::find(open.rbegin(), open.rend(), FRIBIDI_BRACKET_ID(bracket));
                    if (match != open.rend()) open.erase(match.base() - 1, open.end());
                }
            }
            p += c.length;
            if (!Strong(type) || !open.empty() || p >= n) continue;
            // p is a hard boundary.
            while (!candidates_.empty() && candidates_.front() < p) candidates_.erase(candidates_.begin());
            kept = !candidates_.empty() && candidates_.front() == p;
            if (kept || p - from >= piece_) {
                cut = p;
                break;
            }
        }
        Run(text, from, cut);
        knownEnd_ = cut;
        if (cut < n) boundaries_.push_back(cut);
        if (kept)
            keepTail(cut);
        else if (cut == n)
            candidates_.clear();
    }
}

bool TBidiLevels::RightToLeft(std::string_view text) {
    if (!started_) Start(text);
    return rightToLeft_;
}

const std::uint8_t* TBidiLevels::Levels(std::string_view text, std::size_t from, std::size_t to) {
    if (!started_) Start(text);
    if (plain_) return nullptr;
    Extend(text, to);
    return levels_.data() + from;
}

void TBidiLevels::Edited(std::string_view text, std::size_t at, std::size_t removed, std::size_t inserted) {
    if (!started_) return;
    if (plain_) {
        if (MayHoldRightToLeft(text.substr(at, inserted))) Reset();
        return;
    }
    if (whole_ || at <= firstStrong_ || at + removed > levels_.size()) {
        Reset();
        return;
    }
    const auto delta = static_cast<std::ptrdiff_t>(inserted) - static_cast<std::ptrdiff_t>(removed);
    const auto shifted = [delta](std::size_t b) { return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(b) + delta); };
    const auto atIt = levels_.begin() + static_cast<std::ptrdiff_t>(at);
    levels_.erase(atIt, atIt + static_cast<std::ptrdiff_t>(removed));
    levels_.insert(levels_.begin() + static_cast<std::ptrdiff_t>(at), inserted, 0);
    // The boundaries after the edit (their text before them, from the edit on, is the same)
    // may hold again; those up to it hold.
    const auto kept = std::upper_bound(boundaries_.begin(), boundaries_.end(), at);
    if (at < knownEnd_) {
        candidates_.clear();
        for (auto it = kept; it != boundaries_.end(); ++it)
            if (*it > at + removed) candidates_.push_back(shifted(*it));
        tailEnd_ = shifted(knownEnd_);
    } else {
        candidates_.clear();
    }
    boundaries_.erase(kept, boundaries_.end());
    knownEnd_ = boundaries_.empty() ? 0 : boundaries_.back();
}

}  // namespace platform::text
