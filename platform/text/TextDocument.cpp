/*
 * Keeps one UTF-8 string and a sorted index of paragraph starts, and changes both in one place,
 * Replace, which also moves the marks and tells the listener. An insertion cleans its text, checks
 * the room, builds an undo step from the state before, calls Replace, sets the caret and hands the
 * step to Record. Undo and Redo send a step through Apply to the same Replace and move it between
 * the two stacks. The listener hears of an edit before caret_ and anchor_ are updated.
 */
#include "text/TextDocument.h"

#include <algorithm>
#include <utility>

#include "base/SysUtils.h"
#include "base/Utf8.h"
#include "text/GiveBackRoom.h"

namespace platform::text {

std::string CleanText(std::string_view text) {
    std::string clean;
    clean.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\0') continue;
        if (c == '\r') {
            // The CR of a pair is dropped and its LF added on the next pass, so that the pair
            // gives one line break, not two.
            if (i + 1 < text.size() && text[i + 1] == '\n') continue;
            clean += '\n';
            continue;
        }
        clean += c;
    }
    // Broken sequences as U+FFFD, so that the model holds and hands out only UTF-8.
    for (unsigned char c : clean)
        if (c >= 0x80) return ValidUtf8(clean);
    return clean;
}

std::size_t CharacterStartAtOrBefore(std::string_view text, std::size_t offset) {
    if (offset >= text.size()) return text.size();
    // Asking from offset + 1 also finds a character that starts at the offset. Where the one found
    // ends at or before the offset, the offset stands as it is.
    const std::size_t start = PreviousUtf8Start(text, offset + 1);
    return start + DecodeUtf8(text, start).length > offset ? start : offset;
}

TTextDocument::TTextDocument() = default;

void TTextDocument::SetText(std::string_view text) {
    const std::string clean = CleanText(text);
    // Measured after cleaning, as a broken byte may become the three of U+FFFD, and before the
    // history is cleared, so that a refused text changes nothing.
    CheckRoom(clean.size(), text_.size());
    undo_.clear();
    redo_.clear();
    typingOpen_ = false;
    Replace(0, text_.size(), clean);
    caret_ = anchor_ = 0;
}

std::size_t TTextDocument::ParagraphOf(std::size_t offset) const {
    // starts_ is ascending and begins with 0, so there is always an entry to step back to. With
    // starts 0 and 3, offset 2 (the line break) gives paragraph 0 and offset 3 gives 1.
    const auto it = std::upper_bound(starts_.begin(), starts_.end(), offset);
    return static_cast<std::size_t>(it - starts_.begin()) - 1;
}

std::size_t TTextDocument::ParagraphEnd(std::size_t paragraph) const {
    return paragraph + 1 < starts_.size() ? starts_[paragraph + 1] - 1 : text_.size();
}

std::string_view TTextDocument::Paragraph(std::size_t paragraph) const {
    const std::size_t start = starts_[paragraph];
    return std::string_view(text_).substr(start, ParagraphEnd(paragraph) - start);
}

std::string TTextDocument::SelectedText() const { return text_.substr(SelectionStart(), SelectionEnd() - SelectionStart()); }

void TTextDocument::CheckRoom(std::size_t adding, std::size_t removing) const {
    // The first test keeps kMaxBytes - adding from wrapping around; removing must not exceed the
    // text's size for the same reason.
    if (adding > kMaxBytes || text_.size() - removing > kMaxBytes - adding)
        throw EOutOfResources("Text too long for the memo");
}

std::size_t TTextDocument::Boundary(std::size_t offset) const {
    return GraphemeBoundaryAtOrBefore(text_, CharacterStartAtOrBefore(text_, offset));
}

void TTextDocument::SetCaret(std::size_t offset, bool extend) {
    offset = Boundary(offset);
    caret_ = offset;
    if (!extend) anchor_ = offset;
    typingOpen_ = false;
}

void TTextDocument::Select(std::size_t anchor, std::size_t caret) {
    SetCaret(anchor);
    SetCaret(caret, true);
}

void TTextDocument::SelectAll() { Select(0, text_.size()); }

void TTextDocument::SelectWordAt(std::size_t offset) {
    const auto [start, end] = WordAround(text_, offset);
    Select(start, end);
}

void TTextDocument::SelectParagraphAt(std::size_t offset) {
    const std::size_t p = ParagraphOf(std::min(offset, text_.size()));
    // With its line break, so that a cut takes the line away.
    Select(ParagraphStart(p), p + 1 < ParagraphCount() ? ParagraphStart(p + 1) : text_.size());
}

void TTextDocument::Replace(std::size_t offset, std::size_t length, std::string_view text) {
    // Both lookups need the index as it was before the edit, so they come before any change.
    // offset + length must lie within the text.
    const std::size_t first = ParagraphOf(offset);
    const std::size_t last = ParagraphOf(offset + length);
    // The new text must not be a view into text_, since it is searched for line breaks after this.
    text_.replace(offset, length, text);
    GiveBackRoom(text_);
    std::vector<std::size_t> added;
    for (std::size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1))
        added.push_back(offset + i + 1);
    const auto delta = static_cast<std::ptrdiff_t>(text.size()) - static_cast<std::ptrdiff_t>(length);
    // The starts that go are those whose line break was among the replaced bytes. In "ab\ncd\nef"
    // (starts 0, 3, 6), replacing 3 bytes at 1 by "x\ny\nz" drops 3, shifts 6 to 8 and adds 3 and
    // 5, which leaves 0, 3, 5, 8.
    starts_.erase(starts_.begin() + static_cast<std::ptrdiff_t>(first) + 1, starts_.begin() + static_cast<std::ptrdiff_t>(last) + 1);
    for (auto it = starts_.begin() + static_cast<std::ptrdiff_t>(first) + 1; it != starts_.end(); ++it)
        *it = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(*it) + delta);
    starts_.insert(starts_.begin() + static_cast<std::ptrdiff_t>(first) + 1, added.begin(), added.end());
    GiveBackRoom(starts_);
    // A place inside what went moves to where the edit began; one after it, with the text.
    std::erase_if(marks_, [](const std::weak_ptr<std::size_t>& mark) { return mark.expired(); });
    for (const std::weak_ptr<std::size_t>& weak : marks_) {
        const std::shared_ptr<std::size_t> mark = weak.lock();
        // A mark right at the end of the edit counts as after it: 3 bytes inserted at a mark of 5
        // move it to 8.
        if (*mark >= offset + length)
            *mark = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(*mark) + delta);
        else if (*mark > offset)
            *mark = offset;
    }
    if (listener_) listener_({first, last - first + 1, added.size() + 1, offset, length, text.size()});
}

void TTextDocument::Record(TStep step) {
    redo_.clear();
    if (step.kind == TEditKind::Typing && typingOpen_ && !undo_.empty() && step.removed.empty()) {
        TStep& last = undo_.back();
        // Typing one byte at 5 and the next at 6 merges, since 5 + 1 is 6. The step keeps its
        // caretBefore, so one undo goes back to before the first key.
        if (last.kind == TEditKind::Typing && last.offset + last.inserted.size() == step.offset) {
            last.inserted += step.inserted;
            last.caretAfter = step.caretAfter;
            last.anchorAfter = step.anchorAfter;
            return;
        }
    }
    PushUndo(std::move(step));
}

// The history is bounded, so that a long session of big pastes cannot hold memory without end:
// the oldest steps go once the steps hold 4 MiB or number 1000. The newest step stays, however
// big. A redone step comes back under the same bound.
void TTextDocument::PushUndo(TStep step) {
    undo_.push_back(std::move(step));
    constexpr std::size_t kMaxSteps = 1000;
    constexpr std::size_t kMaxHistoryBytes = std::size_t{4} << 20;
    std::size_t kept = 0, bytes = 0;
    // Counts from the newest step back, leaving out the step that breaks a bound. If the newest
    // holds 3 MiB and the one before it 2, kept ends at 1.
    for (auto it = undo_.rbegin(); it != undo_.rend(); ++it, ++kept) {
        bytes += it->Bytes();
        if (kept > 0 && (bytes > kMaxHistoryBytes || kept >= kMaxSteps)) break;
    }
    while (undo_.size() > kept) undo_.pop_front();
}

std::size_t TTextDocument::TStep::Bytes() const {
    // An empty string's capacity is the room inside the object, so a string with no more than that
    // has no buffer of its own and counts as 0.
    const auto held = [](const std::string& s) { return s.capacity() > std::string().capacity() ? s.capacity() : 0; };
    return held(removed) + held(inserted);
}

std::size_t TTextDocument::HistoryBytes() const {
    std::size_t bytes = 0;
    for (const TStep& step : undo_) bytes += step.Bytes();
    for (const TStep& step : redo_) bytes += step.Bytes();
    return bytes;
}

std::shared_ptr<const std::size_t> TTextDocument::Mark(std::size_t offset) {
    auto mark = std::make_shared<std::size_t>(Boundary(offset));
    // Only a weak reference stays here, so a mark ends with its last holder and its entry goes at
    // the next Replace.
    marks_.push_back(mark);
    return mark;
}

void TTextDocument::Insert(std::string_view text, TEditKind kind) {
    const std::string clean = CleanText(text);
    if (clean.empty() && !HasSelection()) return;
    const std::size_t start = SelectionStart(), end = SelectionEnd();
    CheckRoom(clean.size(), end - start);
    TStep step{start, text_.substr(start, end - start), clean, caret_, anchor_, start + clean.size(), start + clean.size(), kind};
    Replace(start, end - start, clean);
    caret_ = anchor_ = step.caretAfter;
    Record(std::move(step));
    // Set after Record, which must still see whether the edit before this one left typing open.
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
    return DeleteFromCaretTo(word ? PreviousWordStart(text_, caret_) : PreviousGraphemeBoundary(text_, caret_));
}

bool TTextDocument::DeleteForward(bool word) {
    return DeleteFromCaretTo(word ? NextWordStart(text_, caret_) : NextGraphemeBoundary(text_, caret_));
}

// The selection where there is one, else the text between the caret and `end`.
bool TTextDocument::DeleteFromCaretTo(std::size_t end) {
    if (HasSelection()) return DeleteSelection(TEditKind::Delete);
    if (end == caret_) return false;
    // Turns the stretch into a selection for DeleteSelection to record, so an undo brings the text
    // back selected.
    anchor_ = end;
    return DeleteSelection(TEditKind::Delete);
}

void TTextDocument::Apply(const TStep& step, bool undo) {
    const std::string& from = undo ? step.inserted : step.removed;
    const std::string& to = undo ? step.removed : step.inserted;
    // Steps are undone and redone strictly in order, so the bytes at step.offset are the ones to
    // take out. The text returns to a size it had before, which needs no CheckRoom.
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
    redo_.push_back(std::move(step));
    return true;
}

bool TTextDocument::Redo() {
    if (redo_.empty()) return false;
    TStep step = std::move(redo_.back());
    redo_.pop_back();
    Apply(step, false);
    // Not through Record, which would clear the steps still waiting in redo_.
    PushUndo(std::move(step));
    return true;
}

}  // namespace platform::text
