#pragma once
// A multi-line edit box: single sunken border, no scroll bars, words wrapped, editable, Enter
// inserts a line break. The text model and its wrap live in the text part; this is the view: it
// draws the visible lines, the selection and the caret, turns keys and the pointer into edits,
// and trades text with the selections.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "forms/ContextMenu.h"
#include "forms/Control.h"
#include "text/TextDocument.h"
#include "text/TextEngine.h"
#include "windowing/Selections.h"

namespace platform {

// Where a memo's lines go: the side a line's text starts at, or the middle.
enum TAlignment { taLeftJustify, taRightJustify, taCenter };

class TMemo : public TControl {
public:
    explicit TMemo(TComponent* AOwner);
    ~TMemo() override;
    static const char* StaticClassName() { return "TMemo"; }
    const char* ClassName() const override { return StaticClassName(); }
    static const TComponentClass& Class();

    std::vector<std::string> GetLines() const;
    void SetLines(std::vector<std::string> lines);
    TColor GetColor() const { return color_; }
    void SetColor(TColor value);
    TAlignment GetAlignment() const { return alignment_; }
    void SetAlignment(TAlignment value);

    TProperty<TMemo, std::vector<std::string>, &TMemo::GetLines, &TMemo::SetLines> Lines{this};
    TProperty<TMemo, TColor, &TMemo::GetColor, &TMemo::SetColor> Color{this};
    TProperty<TMemo, TAlignment, &TMemo::GetAlignment, &TMemo::SetAlignment> Alignment{this};

    // For assistive technology: the text as it stands, and edits that come from outside the
    // keyboard (byte offsets, clamped to the text); each is one undo step.
    const text::TTextDocument& Document() const { return document_; }
    void ReplaceText(std::size_t from, std::size_t to, std::string_view text);
    void SelectText(std::size_t anchor, std::size_t caret);

    bool CanFocus() const override;
    void KeyInput(const windowing::TKeyInput& key) override;
    void PreeditInput(const windowing::TPreedit& preedit) override;
    void FocusShown(bool shown) override;
    void FocusedByTab() override;

protected:
    void Paint(windowing::TPainter& painter) override;
    void PointerInput(const windowing::TPointerInput& input) override;
    void DroppedText(const std::string& utf8, int x, int y) override;

private:
    // The layout for the current font and width, made or brought up to date.
    text::TTextLayout& Layout();
    void Repaint();
    void Repaint(const TBounds& rect);
    int LineHeight();
    std::size_t VisibleLines();
    text::TTextPos PosAt(int x, int y);
    text::TTextPos PosShownAt(int x, int y);
    // The caret moved or the text changed: the caret in view, shown, blinking anew.
    void Changed(bool keepGoalX = false);
    // The text or the selection changed by an edit: the caret at the start of the next line
    // rather than the end of a wrapped one, then Changed.
    void Edited();
    text::TTextPos Caret() const;

    // The keys: which command a chord gives (Memo.cpp's table), movement and editing.
    struct TKeyBinding;
    static const TKeyBinding* BindingFor(const windowing::TKeyInput& key);
    void MoveTo(const windowing::TKeyInput& key, text::TTextPos to, bool keepGoalX = false);
    void MoveSideways(const windowing::TKeyInput& key, text::TTextPos to, bool right);
    void MoveLines(const windowing::TKeyInput& key, int lines);
    void CharacterLeft(const windowing::TKeyInput& key);
    void WordLeft(const windowing::TKeyInput& key);
    void CharacterRight(const windowing::TKeyInput& key);
    void WordRight(const windowing::TKeyInput& key);
    void LineUp(const windowing::TKeyInput& key);
    void LineDown(const windowing::TKeyInput& key);
    void PageUp(const windowing::TKeyInput& key);
    void PageDown(const windowing::TKeyInput& key);
    void LineStart(const windowing::TKeyInput& key);
    void LineEnd(const windowing::TKeyInput& key);
    void TextStart(const windowing::TKeyInput& key);
    void TextEnd(const windowing::TKeyInput& key);
    void SelectAllText(const windowing::TKeyInput& key);
    void CopySelection(const windowing::TKeyInput& key);
    void CutSelection(const windowing::TKeyInput& key);
    void PasteClipboard(const windowing::TKeyInput& key);
    void UndoEdit(const windowing::TKeyInput& key);
    void RedoEdit(const windowing::TKeyInput& key);
    void DeleteCharacterBefore(const windowing::TKeyInput& key);
    void DeleteWordBefore(const windowing::TKeyInput& key);
    void DeleteCharacterAfter(const windowing::TKeyInput& key);
    void DeleteWordAfter(const windowing::TKeyInput& key);
    void InsertLineBreak(const windowing::TKeyInput& key);
    void OpenMenuAtCaret(const windowing::TKeyInput& key);
    // The edit menu, its items greyed where they do not apply now, at the point of the root.
    void OpenMenu(int rootX, int rootY, std::uint32_t time, bool byKeyboard);

    void MoveCaret(text::TTextPos pos, bool extend);
    void Paste(windowing::TSelection selection, std::uint32_t time, std::optional<std::size_t> at = std::nullopt);
    windowing::TWindowId SelectionWindow();
    void Copy(std::uint32_t time);
    void OwnPrimary(std::uint32_t time);
    void RestartBlink();
    void ScheduleBlink();
    void StopBlink();
    void Blink();
    void DrawPreedit(windowing::TPainter& painter, const fonts::TGlyphRun& run, int x, int y);

    TColor color_ = clWindow;
    TAlignment alignment_ = taLeftJustify;
    std::optional<TRgb> windowBackground_;  // as last given to the window
    bool painted_ = false;
    text::TTextDocument document_;
    text::TTextLayoutPtr layout_;  // made by the text part's machinery
    const fonts::TTextFont* layoutFont_ = nullptr;  // the font the layout measures with
    int layoutFontHeight_ = 0;
    // The spacing of the text at the form's scale: the form scales its controls by the text
    // height, the font's advances follow its pixel size; their ratio (num / den) sets the text's
    // advances so that it wraps as at the design resolution.
    std::int64_t spacingNum_ = 1, spacingDen_ = 1;
    void UpdateSpacing(const fonts::TTextFont& font);
    bool caretUpstream_ = false;    // at the end of a wrapped line rather than the next one's start
    std::optional<int> goalX_;      // the column that Up and Down keep
    bool caretOn_ = false;          // in the blink's shown phase
    std::optional<int> blinkCall_;  // the loop's call for the next change of phase
    std::chrono::steady_clock::time_point lastInput_;
    TBounds caretRect_{};           // where the caret was last drawn
    // The input method's text in composition: drawn at the caret, not in the document.
    windowing::TPreedit preedit_;
    std::optional<TBounds> cursorTold_;  // the caret as the input method last heard of it
    // Clicks and drags.
    bool dragging_ = false;
    int clicks_ = 0;
    std::uint32_t lastClickTime_ = 0;
    int lastClickX_ = 0, lastClickY_ = 0;
    std::size_t dragStart_ = 0, dragEnd_ = 0;  // what the press selected, kept while dragging
    std::unique_ptr<TContextMenu> menu_;
    // Answers to requests for a selection come later; they must find out whether the memo is gone.
    std::shared_ptr<TMemo*> self_;
};

}  // namespace platform
