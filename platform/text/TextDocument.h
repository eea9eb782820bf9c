#pragma once
// The text of an edit control without any display: UTF-8 with '\n' between paragraphs, a caret
// and an anchor (the selection lies between them), edits that replace the selection, deletion by
// grapheme cluster or by word (text/Segmentation.h), and undo/redo.
//
// The text is one string with an index of paragraph starts; an edit moves the bytes after it once
// (a memmove) and shifts the later starts, so a key costs the same in a megabyte as in a line.
// Whoever lays the text out hears which paragraphs an edit replaced (SetChangeListener) and keeps
// the layout of the others.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "text/Segmentation.h"

namespace platform::text {

// Text fit for the document: no NUL bytes, CR LF and lone CR as '\n', UTF-8 throughout (each
// broken sequence as one U+FFFD).
std::string CleanText(std::string_view text);
// The start of the character that holds the offset's byte (the offset itself at a start).
std::size_t CharacterStartAtOrBefore(std::string_view text, std::size_t offset);

class TTextDocument {
public:
    // The paragraphs [first, first + removed) were replaced by [first, first + inserted): the
    // bytes [offset, offset + removedBytes) by insertedBytes others.
    struct TChange {
        std::size_t first, removed, inserted;
        std::size_t offset, removedBytes, insertedBytes;
        friend bool operator==(const TChange&, const TChange&) = default;
    };
    using TChangeListener = std::function<void(const TChange& change)>;

    TTextDocument();

    // The most the document holds. An edit that would make it longer is refused whole with
    // EOutOfResources, and the text stays as it was.
    static constexpr std::size_t kMaxBytes = std::size_t{16} << 20;

    const std::string& Text() const { return text_; }
    std::size_t Size() const { return text_.size(); }
    // Replaces the whole text; the caret goes to the start and the undo history is cleared.
    // Throws EOutOfResources, changing nothing, for a text longer than kMaxBytes.
    void SetText(std::string_view text);
    void SetChangeListener(TChangeListener listener) { listener_ = std::move(listener); }

    std::size_t ParagraphCount() const { return starts_.size(); }
    std::size_t ParagraphOf(std::size_t offset) const;
    std::size_t ParagraphStart(std::size_t paragraph) const { return starts_[paragraph]; }
    // Where the paragraph ends, before its '\n'.
    std::size_t ParagraphEnd(std::size_t paragraph) const;
    std::string_view Paragraph(std::size_t paragraph) const;

    std::size_t Caret() const { return caret_; }
    std::size_t Anchor() const { return anchor_; }
    bool HasSelection() const { return caret_ != anchor_; }
    std::size_t SelectionStart() const { return caret_ < anchor_ ? caret_ : anchor_; }
    std::size_t SelectionEnd() const { return caret_ < anchor_ ? anchor_ : caret_; }
    std::string SelectedText() const;

    // A place in the text that follows the edits made after it (for an answer that comes later,
    // such as a paste where the pointer was): after an edit before it, it moves with the text;
    // inside text that an edit replaced, to where the edit began. Always a grapheme boundary
    // when it was made; kept for as long as the caller holds it.
    std::shared_ptr<const std::size_t> Mark(std::size_t offset);

    // Moves the caret (to the nearest grapheme boundary at or before the offset, whatever byte
    // of a character it names); extend keeps
    // the anchor, otherwise the selection collapses. Ends a run of typing.
    void SetCaret(std::size_t offset, bool extend = false);
    void Select(std::size_t anchor, std::size_t caret);
    void SelectAll();
    // The word (or run of spaces or punctuation) and the paragraph around the offset.
    void SelectWordAt(std::size_t offset);
    void SelectParagraphAt(std::size_t offset);

    enum class TEditKind { Typing, Paste, Cut, Delete };
    // Replaces the selection with the text (cleaned); typing that follows typing at the caret
    // merges into one undo step. Throws EOutOfResources, changing nothing, where the text would
    // grow past kMaxBytes.
    void Insert(std::string_view text, TEditKind kind = TEditKind::Typing);
    // Backspace and Delete: the selection if there is one, else a cluster or a word before or
    // after the caret. False when there was nothing to delete.
    bool DeleteBackward(bool word = false);
    bool DeleteForward(bool word = false);
    // Removes the selection as a step of its own; false when none.
    bool DeleteSelection(TEditKind kind = TEditKind::Cut);

    bool CanUndo() const { return !undo_.empty(); }
    bool CanRedo() const { return !redo_.empty(); }
    bool Undo();
    bool Redo();
    // The bytes the undo and redo steps hold (their strings' capacities).
    std::size_t HistoryBytes() const;

private:
    bool DeleteFromCaretTo(std::size_t end);
    struct TStep {
        std::size_t offset;
        std::string removed;
        std::string inserted;
        std::size_t caretBefore, anchorBefore, caretAfter, anchorAfter;
        TEditKind kind;
        // What its strings hold beyond themselves (short ones live inside).
        std::size_t Bytes() const;
    };
    // The one edit every change goes through: text, paragraph index, listener.
    void Replace(std::size_t offset, std::size_t length, std::string_view text);
    void CheckRoom(std::size_t adding, std::size_t removing) const;
    std::size_t Boundary(std::size_t offset) const;
    void Record(TStep step);
    void PushUndo(TStep step);
    void Apply(const TStep& step, bool undo);

    std::string text_;
    std::vector<std::size_t> starts_{0};  // byte offset of each paragraph's first character
    std::size_t caret_ = 0, anchor_ = 0;
    // A deque, so that the oldest steps go with their strings: shifting a vector's steps down
    // moves the strings, which hands each one's buffer on to the next and keeps every big one.
    std::deque<TStep> undo_;
    std::vector<TStep> redo_;
    bool typingOpen_ = false;  // the last undo step is typing that the next key may extend
    TChangeListener listener_;
    std::vector<std::weak_ptr<std::size_t>> marks_;
};

}  // namespace platform::text
