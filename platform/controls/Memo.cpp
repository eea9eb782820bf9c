#include "controls/Memo.h"

#include "windowing/Pointer.h"

#include <algorithm>
#include <cstdlib>

#include "forms/Accessibility.h"
#include "forms/Application.h"
#include "forms/Form.h"
#include "forms/Keys.h"
#include "graphics/ColorProperty.h"
#include "graphics/Layout.h"

namespace platform {

namespace {

// The border is two pixels, then one of margin, and the text keeps one more from either side.
constexpr int kBorder = 2;
constexpr int kTextLeft = kBorder + 2;
constexpr int kTextTop = kBorder + 1;

constexpr unsigned kBlinkMs = 530;
constexpr auto kBlinkIdle = std::chrono::seconds(10);
constexpr std::uint32_t kMultiClickMs = 400;
constexpr int kMultiClickSlop = 4;

// Text a key types: nothing with control characters in it (what Ctrl+letter gives).
bool Typeable(const std::string& text) {
    if (text.empty()) return false;
    for (const char c : text) {
        // Without the unsigned conversion, UTF-8 bytes from 0x80 up could be negative, fall below
        // 0x20 and be refused as control characters.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7f) return false;
    }
    return true;
}

}  // namespace

// self_ is a shared cell that holds the memo's address. Paste callbacks keep a weak reference to
// it, and the destructor clears it, so a late answer finds either no cell or a null pointer.
TMemo::TMemo(TComponent* AOwner)
    : TControl(AOwner, {0, 0, 185, 89}, ColorToRGB(clWindow)), self_(std::make_shared<TMemo*>(this)) {}

TMemo::~TMemo() {
    *self_ = nullptr;
    // The pending blink call captures this, so it must be cancelled before the memo goes.
    StopBlink();
    layout_.reset();
}

const TComponentClass& TMemo::Class() {
    static const TComponentClass cls = [] {
        TComponentClass c("TMemo", &TControl::Class(), [](TComponent* owner) { return new TMemo(owner); });
        c.Property("Lines.Strings",
                   [](TComponent& m, const TPropertyValue& v, TLoadContext&) {
                       static_cast<TMemo&>(m).SetLines(ValueAsStringList(v, "Lines.Strings"));
                   })
            .Value<TMemo, ValueAsColor>("Color", [](TMemo& m, TColor v) { m.SetColor(v); })
            .Property("Alignment", [](TComponent& m, const TPropertyValue& v, TLoadContext&) {
                const std::string name = ValueAsIdentifier(v, "Alignment");
                if (name == "taLeftJustify")
                    static_cast<TMemo&>(m).SetAlignment(taLeftJustify);
                else if (name == "taRightJustify")
                    static_cast<TMemo&>(m).SetAlignment(taRightJustify);
                else if (name == "taCenter")
                    static_cast<TMemo&>(m).SetAlignment(taCenter);
                else
                    ThrowInvalidValue(v, "Alignment");
            });
        return c;
    }();
    return cls;
}

namespace {
const TClassRegistration registration(TMemo::Class());
}

// A line break ends a line rather than starting another: "a\n\nb\n" gives "a", "" and "b", and an
// empty text gives no lines at all.
std::vector<std::string> TMemo::GetLines() const {
    std::vector<std::string> lines;
    const std::string& text = document_.Text();
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

void TMemo::SetLines(std::vector<std::string> lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += lines[i];
    }
    // The caret at the start: a new text shows from its top.
    document_.SetText(text);
    if (layout_) layout_->SetTop({});
    caretUpstream_ = false;
    goalX_.reset();
    Repaint();
    if (TAccessibilityObserver* observer = AccessibilityObserver()) observer->ControlChanged(*this);
}

void TMemo::ReplaceText(std::size_t from, std::size_t to, std::string_view text) {
    const std::size_t size = document_.Size();
    document_.Select(std::min(from, size), std::min(to, size));
    if (text.empty())
        document_.DeleteSelection(text::TTextDocument::TEditKind::Delete);
    else
        document_.Insert(text, text::TTextDocument::TEditKind::Paste);
    caretUpstream_ = false;
    Changed();
}

void TMemo::SelectText(std::size_t anchor, std::size_t caret) {
    const std::size_t size = document_.Size();
    document_.Select(std::min(anchor, size), std::min(caret, size));
    caretUpstream_ = false;
    Changed();
}

void TMemo::SetColor(TColor value) {
    color_ = value;
    Repaint();
}

void TMemo::SetAlignment(TAlignment value) {
    alignment_ = value;
    Repaint();
}

bool TMemo::CanFocus() const { return GetVisible() && Parent() != nullptr; }

// Before its first paint the memo has nothing on the screen to bring up to date, and asking
// would paint it ahead of the form's first picture; the exposure paints it in its turn.
void TMemo::Repaint() {
    if (painted_) Invalidate();
}

void TMemo::Repaint(const TBounds& rect) {
    if (painted_) Invalidate(rect);
}

fonts::TDirection ShapingDirection(text::TRunDirection direction) {
    switch (direction) {
        case text::TRunDirection::LeftToRight: return fonts::TDirection::LeftToRight;
        case text::TRunDirection::RightToLeft: return fonts::TDirection::RightToLeft;
        case text::TRunDirection::Auto: break;
    }
    return fonts::TDirection::Auto;
}

// Tab stops every 8 average character widths, the interval of a multi-line edit control that
// sets none; the average is that of the Latin letters, as dialog units take it.
std::int64_t TabInterval(const fonts::TTextFont& font) {
    constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::vector<std::int32_t> advances;
    font.Advances(kLetters, fonts::TDirection::LeftToRight, advances);
    std::int64_t sum = 0;
    for (const std::int32_t a : advances) sum += a;
    return 8 * sum / static_cast<std::int64_t>(kLetters.size());
}

// At the design resolution the ratio is 1. Elsewhere the form's scale is the text height over
// the design font's; the font's is its pixel size over the design font's (unhinted advances are
// proportional to it): at 120 dpi a 14-pixel font measures 16 where the design's 11 measure 13,
// so its lines would be 3 % wider than the memo grew, and wrap a word earlier.
void TMemo::UpdateSpacing(const fonts::TTextFont& font) {
    spacingNum_ = spacingDen_ = 1;
    if (FontDpi() == 96 || FontDpi() <= 0) return;
    TFont design = ControlFont();
    design.Height = MulDiv(design.Height, 96, FontDpi());
    const int designPixels = fonts::PixelSize(design), pixels = fonts::PixelSize(ControlFont());
    std::optional<int> designHeight = fonts::KnownTextHeight(design);
    if (!designHeight || !fonts::SubstituteInstalled(fonts::SubstituteFamily(design.Name)))
        designHeight = fonts::OpenCached(design, 96)->Height();
    if (*designHeight <= 0 || pixels <= 0 || font.Height() <= 0) return;
    spacingNum_ = std::int64_t{font.Height()} * designPixels;
    spacingDen_ = std::int64_t{*designHeight} * pixels;
}

text::TTextLayout& TMemo::Layout() {
    fonts::TTextFont& font = TextFont();
    const int width = std::max(1, GetWidth() - 2 * kTextLeft);
    const bool newFont = layoutFont_ != &font || layoutFontHeight_ != font.Height();
    if (newFont) UpdateSpacing(font);
    auto measure = [&font, num = spacingNum_, den = spacingDen_](std::string_view s, text::TRunDirection direction,
                                                                 std::vector<std::int32_t>& advances) {
        font.Advances(s, ShapingDirection(direction), advances);
        if (num != den)
            for (std::int32_t& a : advances) a = static_cast<std::int32_t>((std::int64_t{a} * num + den / 2) / den);
    };
    if (!layout_) {
        layout_ = text::NewTextLayout(document_, measure, width);
    } else if (newFont) {
        layout_->SetMeasure(measure);
    }
    if (!layout_ || newFont) layout_->SetTabInterval(TabInterval(font) * spacingNum_ / spacingDen_);
    layoutFont_ = &font;
    layoutFontHeight_ = font.Height();
    layout_->SetWidth(width);
    layout_->SetAlignment(alignment_ == taRightJustify ? text::TLineAlignment::Right
                          : alignment_ == taCenter     ? text::TLineAlignment::Center
                                                       : text::TLineAlignment::Left);
    return *layout_;
}

// Never zero, as VisibleLines and PosShownAt rely on it as a divisor or a step.
int TMemo::LineHeight() { return std::max(1, TextFont().Height()); }

std::size_t TMemo::VisibleLines() {
    // The default height of 89 leaves 83 pixels, which hold six lines of 13. A memo lower than one
    // line still counts one, so paging and scrolling always have a step.
    const int inner = GetHeight() - 2 * kTextTop;
    return static_cast<std::size_t>(std::max(1, inner / LineHeight()));
}

text::TTextPos TMemo::PosAt(int x, int y) { return Layout().HitTest(x - kTextLeft, y - kTextTop, LineHeight()); }

// A click in the margins lands on the nearest line shown; only a drag reaches beyond them.
text::TTextPos TMemo::PosShownAt(int x, int y) {
    // With six lines of 13 pixels the rows run from 3 to 80. A click at 84, in the strip left over
    // below them, is therefore taken as one at 80 and hits the sixth line instead of one out of
    // view.
    const int lastRow = kTextTop + static_cast<int>(VisibleLines()) * LineHeight() - 1;
    return PosAt(x, std::clamp(y, kTextTop, std::max(kTextTop, lastRow)));
}

void TMemo::MoveCaret(text::TTextPos pos, bool extend) {
    document_.SetCaret(pos.offset, extend);
    // The flag belongs to the requested offset. If the document put the caret elsewhere, it would
    // name the wrong line, so it is dropped.
    caretUpstream_ = pos.upstream && document_.Caret() == pos.offset;
}

void TMemo::Edited() {
    caretUpstream_ = false;
    Changed();
}

void TMemo::Changed(bool keepGoalX) {
    if (!keepGoalX) goalX_.reset();
    Layout().ScrollToShow({document_.Caret(), caretUpstream_}, VisibleLines());
    RestartBlink();
    Repaint();
    if (TAccessibilityObserver* observer = AccessibilityObserver()) observer->ControlChanged(*this);
}

// The caret shows at once after any input, and blinks until the user has been idle a while.
// The blink runs on the loop's own deadlines rather than a timer of the program's: it takes no
// system timer and cannot fail for want of one.
void TMemo::RestartBlink() {
    lastInput_ = std::chrono::steady_clock::now();
    caretOn_ = true;
    // Cancelling first keeps at most one blink call pending; two would flip the caret at irregular
    // times.
    StopBlink();
    if (FocusIndicated()) ScheduleBlink();
}

void TMemo::ScheduleBlink() {
    blinkCall_ = Application->CallAt(TApplication::TClock::now() + std::chrono::milliseconds(kBlinkMs), [this] {
        // This call has already fired, so its id is dropped before Blink stores the next one.
        // Otherwise StopBlink could cancel an id that is spent.
        blinkCall_.reset();
        Blink();
    });
}

void TMemo::StopBlink() {
    if (blinkCall_) Application->Cancel(*blinkCall_);
    blinkCall_.reset();
}

void TMemo::Blink() {
    // After ten seconds without input the caret stays on and nothing more is scheduled, so an idle
    // memo no longer wakes the loop. The next input starts the blink again through Changed.
    if (std::chrono::steady_clock::now() - lastInput_ >= kBlinkIdle) {
        caretOn_ = true;
    } else {
        caretOn_ = !caretOn_;
        ScheduleBlink();
    }
    Repaint(caretRect_);
}

void TMemo::FocusShown(bool shown) {
    if (shown) {
        // The input method hears where the caret is at each focus in.
        cursorTold_.reset();
        RestartBlink();
    } else {
        caretOn_ = false;
        StopBlink();
    }
    Repaint();
}

void TMemo::FocusedByTab() {
    document_.SelectAll();
    Edited();
}

// Selections go through the form's window: only a top-level window hears the property changes
// that a transfer in increments moves by.
windowing::TWindowId TMemo::SelectionWindow() {
    return Parent() != nullptr && Parent()->Window() != nullptr ? Parent()->Window()->Id() : Window().Id();
}

void TMemo::Copy(std::uint32_t time) {
    // Without a selection the clipboard keeps what it had, rather than being replaced by an empty
    // text.
    if (document_.HasSelection())
        windowing::OwnSelection(windowing::TSelection::Clipboard, SelectionWindow(), document_.SelectedText(), time);
}

// Called after a Shift move and at the end of a drag. A plain click selects nothing and so leaves
// the primary selection with its present owner.
void TMemo::OwnPrimary(std::uint32_t time) {
    if (document_.HasSelection())
        windowing::OwnSelection(windowing::TSelection::Primary, SelectionWindow(), document_.SelectedText(), time);
}

void TMemo::Paste(windowing::TSelection selection, std::uint32_t time, std::optional<std::size_t> at) {
    std::weak_ptr<TMemo*> alive = self_;
    // The owner may answer after edits: the place follows them.
    std::shared_ptr<const std::size_t> mark = at ? document_.Mark(*at) : nullptr;
    windowing::RequestSelection(selection, SelectionWindow(), time, [alive, mark](std::string utf8) {
        const auto self = alive.lock();
        if (!self || *self == nullptr) return;
        TMemo& memo = **self;
        if (mark) memo.document_.SetCaret(*mark);
        memo.document_.Insert(utf8, text::TTextDocument::TEditKind::Paste);
        memo.Edited();
    });
}

// The keys: a table of chords and the commands they give, in the order they are tried; a key
// that none takes types its text.
namespace {
enum class TMod : unsigned char { Any, Up, Down };
}  // namespace

struct TMemo::TKeyBinding {
    std::uint32_t key;  // a keysym (keypad keys as their twins), or a small Latin letter
    bool letter;        // matched on the layout's Latin keysym, so that Ctrl+C works in any layout
    TMod control, shift, alt;
    void (TMemo::*command)(const windowing::TKeyInput& key);

    bool Matches(const windowing::TKeyInput& input, std::uint32_t keysym, std::uint32_t latin) const {
        const auto held = [&](TMod mod, unsigned modifier) {
            return mod == TMod::Any || (mod == TMod::Down) == ((input.modifiers & modifier) != 0);
        };
        return (letter ? latin : keysym) == key && held(control, windowing::kControlDown) &&
               held(shift, windowing::kShiftDown) && held(alt, windowing::kAltDown);
    }
};

const TMemo::TKeyBinding* TMemo::BindingFor(const windowing::TKeyInput& key) {
    using M = TMod;
    static const TKeyBinding kBindings[] = {
        {'a', true, M::Down, M::Any, M::Up, &TMemo::SelectAllText},
        {'c', true, M::Down, M::Any, M::Up, &TMemo::CopySelection},
        {'x', true, M::Down, M::Any, M::Up, &TMemo::CutSelection},
        {'v', true, M::Down, M::Any, M::Up, &TMemo::PasteClipboard},
        {'z', true, M::Down, M::Up, M::Up, &TMemo::UndoEdit},
        {'z', true, M::Down, M::Down, M::Up, &TMemo::RedoEdit},
        {'y', true, M::Down, M::Any, M::Up, &TMemo::RedoEdit},
        {keys::kLeft, false, M::Up, M::Any, M::Any, &TMemo::CharacterLeft},
        {keys::kLeft, false, M::Down, M::Any, M::Any, &TMemo::WordLeft},
        {keys::kRight, false, M::Up, M::Any, M::Any, &TMemo::CharacterRight},
        {keys::kRight, false, M::Down, M::Any, M::Any, &TMemo::WordRight},
        {keys::kUp, false, M::Any, M::Any, M::Any, &TMemo::LineUp},
        {keys::kDown, false, M::Any, M::Any, M::Any, &TMemo::LineDown},
        {keys::kPageUp, false, M::Any, M::Any, M::Any, &TMemo::PageUp},
        {keys::kPageDown, false, M::Any, M::Any, M::Any, &TMemo::PageDown},
        {keys::kHome, false, M::Up, M::Any, M::Any, &TMemo::LineStart},
        {keys::kHome, false, M::Down, M::Any, M::Any, &TMemo::TextStart},
        {keys::kEnd, false, M::Up, M::Any, M::Any, &TMemo::LineEnd},
        {keys::kEnd, false, M::Down, M::Any, M::Any, &TMemo::TextEnd},
        {keys::kBackSpace, false, M::Up, M::Any, M::Any, &TMemo::DeleteCharacterBefore},
        {keys::kBackSpace, false, M::Down, M::Any, M::Any, &TMemo::DeleteWordBefore},
        {keys::kDelete, false, M::Up, M::Down, M::Any, &TMemo::CutSelection},
        {keys::kDelete, false, M::Up, M::Up, M::Any, &TMemo::DeleteCharacterAfter},
        {keys::kDelete, false, M::Down, M::Any, M::Any, &TMemo::DeleteWordAfter},
        {keys::kInsert, false, M::Down, M::Up, M::Any, &TMemo::CopySelection},
        {keys::kInsert, false, M::Up, M::Down, M::Any, &TMemo::PasteClipboard},
        {keys::kReturn, false, M::Up, M::Any, M::Up, &TMemo::InsertLineBreak},
        {keys::kMenu, false, M::Any, M::Any, M::Any, &TMemo::OpenMenuAtCaret},
        {keys::kF10, false, M::Up, M::Down, M::Up, &TMemo::OpenMenuAtCaret},
    };
    const std::uint32_t keysym = keys::Canonical(key.keysym);
    std::uint32_t latin = key.latinKeysym;
    if (latin >= 'A' && latin <= 'Z') latin += 'a' - 'A';
    for (const TKeyBinding& binding : kBindings)
        if (binding.Matches(key, keysym, latin)) return &binding;
    return nullptr;
}

void TMemo::KeyInput(const windowing::TKeyInput& key) {
    if (!key.press) return;
    if (const TKeyBinding* binding = BindingFor(key)) {
        (this->*binding->command)(key);
        return;
    }
    // Tab and Escape belong to the form; Ctrl and Alt chords type nothing.
    if ((key.modifiers & (windowing::kControlDown | windowing::kAltDown)) != 0 || !Typeable(key.text)) return;
    document_.Insert(key.text);
    Edited();
}

void TMemo::PreeditInput(const windowing::TPreedit& preedit) {
    if (preedit == preedit_) return;
    preedit_ = preedit;
    preedit_.caret = std::min(preedit_.caret, preedit_.text.size());
    if (!preedit_.text.empty()) Layout().ScrollToShow(Caret(), VisibleLines());
    RestartBlink();
    Repaint();
}

// Movement. Shift extends the selection (and offers it as PRIMARY); Left and Right without it
// first collapse a selection to its edge.
void TMemo::MoveTo(const windowing::TKeyInput& key, text::TTextPos to, bool keepGoalX) {
    const bool extend = (key.modifiers & windowing::kShiftDown) != 0;
    MoveCaret(to, extend);
    if (extend) OwnPrimary(key.time);
    Changed(keepGoalX);
}

// Left and Right without Shift first collapse a selection to the edge on that side: its start
// where the caret's paragraph reads towards that side's opposite.
void TMemo::MoveSideways(const windowing::TKeyInput& key, text::TTextPos to, bool right) {
    if (document_.HasSelection() && (key.modifiers & windowing::kShiftDown) == 0) {
        const bool towardsEnd = right != Layout().RightToLeft(document_.ParagraphOf(document_.Caret()));
        MoveTo(key, {towardsEnd ? document_.SelectionEnd() : document_.SelectionStart()});
        return;
    }
    MoveTo(key, to);
}

void TMemo::MoveLines(const windowing::TKeyInput& key, int lines) {
    text::TTextLayout& layout = Layout();
    const text::TTextPos caret = Caret();
    if (!goalX_) goalX_ = layout.XOf(caret);
    MoveTo(key, layout.MoveLines(caret, lines, *goalX_), true);
}

text::TTextPos TMemo::Caret() const { return {document_.Caret(), caretUpstream_}; }

// Characters move on the screen (through mixed directions as they show); words move in the
// text's order, towards its end where the paragraph reads that way.
void TMemo::CharacterLeft(const windowing::TKeyInput& key) { MoveSideways(key, Layout().MoveVisually(Caret(), false), false); }
void TMemo::CharacterRight(const windowing::TKeyInput& key) { MoveSideways(key, Layout().MoveVisually(Caret(), true), true); }
void TMemo::WordLeft(const windowing::TKeyInput& key) {
    const std::string& text = document_.Text();
    const std::size_t caret = document_.Caret();
    const bool rtl = Layout().RightToLeft(document_.ParagraphOf(caret));
    MoveSideways(key, {rtl ? text::NextWordStart(text, caret) : text::PreviousWordStart(text, caret)}, false);
}
void TMemo::WordRight(const windowing::TKeyInput& key) {
    const std::string& text = document_.Text();
    const std::size_t caret = document_.Caret();
    const bool rtl = Layout().RightToLeft(document_.ParagraphOf(caret));
    MoveSideways(key, {rtl ? text::PreviousWordStart(text, caret) : text::NextWordStart(text, caret)}, true);
}
void TMemo::LineUp(const windowing::TKeyInput& key) { MoveLines(key, -1); }
void TMemo::LineDown(const windowing::TKeyInput& key) { MoveLines(key, 1); }
void TMemo::PageUp(const windowing::TKeyInput& key) { MoveLines(key, -static_cast<int>(VisibleLines())); }
void TMemo::PageDown(const windowing::TKeyInput& key) { MoveLines(key, static_cast<int>(VisibleLines())); }
void TMemo::LineStart(const windowing::TKeyInput& key) { MoveTo(key, Layout().LineStart(Caret())); }
void TMemo::LineEnd(const windowing::TKeyInput& key) { MoveTo(key, Layout().LineEnd(Caret())); }
void TMemo::TextStart(const windowing::TKeyInput& key) { MoveTo(key, {0}); }
void TMemo::TextEnd(const windowing::TKeyInput& key) { MoveTo(key, {document_.Size()}); }

// Editing.
void TMemo::SelectAllText(const windowing::TKeyInput&) {
    document_.SelectAll();
    Edited();
}
void TMemo::CopySelection(const windowing::TKeyInput& key) { Copy(key.time); }
void TMemo::CutSelection(const windowing::TKeyInput& key) {
    Copy(key.time);
    if (document_.DeleteSelection(text::TTextDocument::TEditKind::Cut)) Edited();
}
void TMemo::PasteClipboard(const windowing::TKeyInput& key) { Paste(windowing::TSelection::Clipboard, key.time); }
void TMemo::UndoEdit(const windowing::TKeyInput&) {
    if (document_.Undo()) Edited();
}
void TMemo::RedoEdit(const windowing::TKeyInput&) {
    if (document_.Redo()) Edited();
}
void TMemo::DeleteCharacterBefore(const windowing::TKeyInput&) {
    document_.DeleteBackward();
    Edited();
}
void TMemo::DeleteWordBefore(const windowing::TKeyInput&) {
    document_.DeleteBackward(true);
    Edited();
}
void TMemo::DeleteCharacterAfter(const windowing::TKeyInput&) {
    document_.DeleteForward();
    Edited();
}
void TMemo::DeleteWordAfter(const windowing::TKeyInput&) {
    document_.DeleteForward(true);
    Edited();
}
void TMemo::InsertLineBreak(const windowing::TKeyInput&) {
    document_.Insert("\n");
    Edited();
}

void TMemo::OpenMenuAtCaret(const windowing::TKeyInput& key) {
    Layout();
    const std::optional<TBounds> at = Window().ToRoot(caretRect_.left, caretRect_.top + caretRect_.height);
    if (at) OpenMenu(at->left, at->top, key.time, true);
}

void TMemo::OpenMenu(int rootX, int rootY, std::uint32_t time, bool byKeyboard) {
    using Kind = text::TTextDocument::TEditKind;
    const bool selection = document_.HasSelection();
    const bool allSelected = document_.SelectionStart() == 0 && document_.SelectionEnd() == document_.Size();
    const auto edit = [this](void (TMemo::*command)(const windowing::TKeyInput&)) {
        return [this, command](std::uint32_t chosen) {
            windowing::TKeyInput key;
            key.time = chosen;
            (this->*command)(key);
        };
    };
    std::vector<TMenuEntry> entries{
        {"&Undo", document_.CanUndo(), edit(&TMemo::UndoEdit)},
        {},
        {"Cu&t", selection, edit(&TMemo::CutSelection)},
        {"&Copy", selection, edit(&TMemo::CopySelection)},
        {"&Paste", windowing::SelectionHasOwner(windowing::TSelection::Clipboard), edit(&TMemo::PasteClipboard)},
        {"&Delete", selection,
         [this](std::uint32_t) {
             if (document_.DeleteSelection(Kind::Delete)) Edited();
         }},
        {},
        {"Select &All", document_.Size() > 0 && !allSelected, edit(&TMemo::SelectAllText)},
    };
    if (!menu_) menu_ = std::make_unique<TContextMenu>(ControlFont(), FontDpi());
    menu_->Popup(std::move(entries), Window(), rootX, rootY, time, byKeyboard);
}

void TMemo::PointerInput(const windowing::TPointerInput& input) {
    using Kind = windowing::TPointerInput::Kind;
    if (input.kind == Kind::Press && input.button == 3) {
        SetFocus();
        OpenMenu(input.rootX, input.rootY, input.time, false);
        return;
    }
    if (input.kind == Kind::Press && input.button == 1) {
        const bool again = clicks_ > 0 && input.time - lastClickTime_ <= kMultiClickMs &&
                           std::abs(input.x - lastClickX_) <= kMultiClickSlop &&
                           std::abs(input.y - lastClickY_) <= kMultiClickSlop;
        clicks_ = again ? clicks_ % 3 + 1 : 1;
        lastClickTime_ = input.time;
        lastClickX_ = input.x;
        lastClickY_ = input.y;
        const text::TTextPos pos = PosShownAt(input.x, input.y);
        if (clicks_ == 1) {
            const bool extend = (input.modifiers & windowing::kShiftDown) != 0;
            MoveCaret(pos, extend);
            dragStart_ = dragEnd_ = extend ? document_.Anchor() : document_.Caret();
        } else {
            if (clicks_ == 2)
                document_.SelectWordAt(pos.offset);
            else
                document_.SelectParagraphAt(pos.offset);
            caretUpstream_ = false;
            dragStart_ = document_.SelectionStart();
            dragEnd_ = document_.SelectionEnd();
        }
        dragging_ = true;
        Changed();
    } else if (input.kind == Kind::Motion && dragging_ && input.leftHeld) {
        const text::TTextPos pos = PosAt(input.x, input.y);
        // What the press selected stays selected; the drag grows it towards the pointer.
        if (pos.offset < dragStart_) {
            document_.Select(dragEnd_, pos.offset);
        } else {
            document_.Select(dragStart_, std::max(pos.offset, dragEnd_));
        }
        caretUpstream_ = pos.upstream && document_.Caret() == pos.offset;
        Changed();
    } else if (input.kind == Kind::Release && input.button == 1 && dragging_) {
        dragging_ = false;
        OwnPrimary(input.time);
    } else if (input.kind == Kind::Press && input.button == 2) {
        Paste(windowing::TSelection::Primary, input.time, PosShownAt(input.x, input.y).offset);
    } else if (input.kind == Kind::Press && (input.button == 4 || input.button == 5)) {
        text::TTextLayout& layout = Layout();
        text::TLinePos top = layout.Top();
        for (int i = 0; i < 3; ++i) {
            const auto next = input.button == 4 ? layout.PreviousLine(top) : layout.NextLine(top);
            if (!next) break;
            top = *next;
        }
        layout.SetTop(top);
        Repaint();
    }
}

void TMemo::DroppedText(const std::string& utf8, int x, int y) {
    document_.SetCaret(PosShownAt(x, y).offset);
    document_.Insert(utf8, text::TTextDocument::TEditKind::Paste);
    Edited();
}

void TMemo::Paint(windowing::TPainter& painter) {
    const int w = GetWidth(), h = GetHeight();
    if (w <= 0 || h <= 0) return;
    if (!painted_) windowing::SetPointerShape(Window().Id(), windowing::TPointerShape::Text);
    painted_ = true;
    const TRgb background = ColorToRGB(color_);
    // What the server shows of an exposed area until this paint comes: the memo's own colour.
    if (windowBackground_ != background) {
        Window().SetBackground(background);
        windowBackground_ = background;
    }
    const TRgb ink = FontColor();
    const TRgb selectedBackground = ColorToRGB(clHighlight), selectedInk = ColorToRGB(clHighlightText);
    painter.FillRect({kBorder, kBorder, w - 2 * kBorder, h - 2 * kBorder}, background);

    fonts::TTextFont& font = TextFont();
    text::TTextLayout& layout = Layout();
    const int lineHeight = LineHeight();
    const bool focused = FocusIndicated();
    const std::size_t selStart = document_.SelectionStart(), selEnd = document_.SelectionEnd();
    const bool showSelection = focused && selStart != selEnd;
    const text::TLinePos caretLine = layout.LineOf({document_.Caret(), caretUpstream_});
    const std::string_view all = document_.Text();

    caretRect_ = {};
    const auto pixels = [](std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>((v + 32) >> 6, -(1 << 20), 1 << 20)); };
    // The glyphs' places in a run, scaled in 1/64 pixel and then rounded once, to a quarter pixel;
    // the run starts on a whole pixel, so that a piece of text shows alike wherever it stands.
    const auto spaced = [this](fonts::TGlyphRun& run) {
        for (fonts::TGlyph& g : run.glyphs) {
            const std::int64_t at = (g.penX * spacingNum_ + (g.penX >= 0 ? spacingDen_ : -spacingDen_) / 2) / spacingDen_;
            const std::int64_t quarters = std::clamp<std::int64_t>((at + 8) >> 4, -(std::int64_t{1} << 22), std::int64_t{1} << 22);
            g.x = static_cast<int>(quarters >> 2);
            g.phase = static_cast<std::uint8_t>(quarters & 3);
        }
        run.width = static_cast<int>((std::int64_t{run.width} * spacingNum_ + spacingDen_ / 2) / spacingDen_);
    };
    // The input method's text in composition shows at the caret, and what follows the caret on its
    // line moves right to make room; the document holds none of it until it is typed.
    fonts::TGlyphRun preedit;
    int preeditCaretX = 0;
    if (focused && !preedit_.text.empty()) {
        preedit = font.Shape(preedit_.text, fonts::TDirection::LeftToRight);
        spaced(preedit);
        preeditCaretX = preedit.width;
        for (const fonts::TGlyph& g : preedit.glyphs)
            if (g.cluster >= preedit_.caret) {
                preeditCaretX = g.x;
                break;
            }
    }
    const std::size_t caretOffset = document_.Caret();
    const int caretX = kTextLeft + layout.XOf({caretOffset, caretUpstream_});
    const int room = preedit.width;
    std::optional<text::TLinePos> line = layout.Top();
    // Whole lines only, as the view scrolls by whole lines; the first even where it does not fit.
    for (int y = kTextTop; line && (y == kTextTop || y + lineHeight <= h - kTextTop);
         y += lineHeight, line = layout.NextLine(*line)) {
        const text::TVisualLine visual = layout.Visual(*line);
        const std::size_t end = visual.end;
        const bool makesRoom = room > 0 && *line == caretLine;
        const auto shifted = [&](int x) { return makesRoom && x >= caretX ? x + room : x; };
        // A selected line break shows as a little room after the line, on the side it ends.
        const bool breakSelected = showSelection && end < all.size() && all[end] == '\n' && selStart <= end && selEnd > end &&
                                   layout.IsLastLine(*line);
        if (showSelection) {
            std::vector<TBounds> rects;
            for (const text::TVisualLine::TCluster& c : visual.clusters) {
                if (c.start < selStart || c.start >= selEnd) continue;
                const int left = kTextLeft + pixels(c.x);
                const int x1 = shifted(left), x2 = x1 + kTextLeft + pixels(c.x + c.width) - left;
                if (!rects.empty() && rects.back().left + rects.back().width == x1)
                    rects.back().width += x2 - x1;
                else
                    rects.push_back({x1, y, x2 - x1, lineHeight});
            }
            if (breakSelected) {
                const int breakRoom = lineHeight / 3;
                rects.push_back({visual.rightToLeft ? shifted(kTextLeft + pixels(visual.left)) - breakRoom
                                                    : shifted(kTextLeft + pixels(visual.right)),
                                 y, breakRoom, lineHeight});
            }
            if (!rects.empty()) painter.FillRects(rects, selectedBackground);
        }
        for (const text::TVisualLine::TRun& r : visual.runs) {
            if (r.tab) continue;
            fonts::TGlyphRun run = font.Shape(all.substr(r.start, r.end - r.start),
                                              r.rightToLeft ? fonts::TDirection::RightToLeft : fonts::TDirection::LeftToRight);
            spaced(run);
            const int x = kTextLeft + pixels(r.x);
            const std::size_t from = std::clamp(selStart, r.start, r.end), to = std::clamp(selEnd, r.start, r.end);
            if ((!showSelection || from == to) && !makesRoom) {
                painter.DrawGlyphs(x, y + font.Ascent(), run, ink);
                continue;
            }
            // Selected or not, and before the caret or moved past the text in composition.
            fonts::TGlyphRun parts[2][2];
            for (const fonts::TGlyph& g : run.glyphs) {
                const std::size_t at = r.start + g.cluster;
                const bool selected = showSelection && at >= from && at < to;
                const bool after = makesRoom && (r.rightToLeft ? x + g.x >= caretX : at >= caretOffset);
                parts[selected][after].glyphs.push_back(g);
            }
            for (int selected = 0; selected < 2; ++selected)
                for (int after = 0; after < 2; ++after)
                    if (!parts[selected][after].glyphs.empty())
                        painter.DrawGlyphs(x + (after ? room : 0), y + font.Ascent(), parts[selected][after],
                                           selected ? selectedInk : ink);
        }
        if (*line == caretLine) {
            if (room > 0) DrawPreedit(painter, preedit, caretX, y);
            // Kept while the caret is off too: the blink repaints just that rectangle.
            const int x = std::clamp(caretX + preeditCaretX, kBorder, w - kTextLeft);
            caretRect_ = {x, y, 1, std::min(lineHeight, h - kTextTop - y)};
        }
    }
    // The margins are cleared after the text, so that nothing drawn reaches into them.
    painter.FillRects({{kBorder, kBorder, w - 2 * kBorder, kTextTop - kBorder},
                       {kBorder, h - kTextTop, w - 2 * kBorder, kTextTop - kBorder},
                       {kBorder, kBorder, kTextLeft - kBorder, h - 2 * kBorder},
                       {w - kTextLeft, kBorder, kTextLeft - kBorder, h - 2 * kBorder}},
                      background);
    // The caret after the text and the margins: at the right edge it stands in the margin.
    if (focused && caretOn_ && caretRect_.width > 0) painter.FillRect(caretRect_, ink);
    if (focused && caretRect_.width > 0 && cursorTold_ != caretRect_) {
        ShowTextCursor(caretRect_, font.Ascent());
        cursorTold_ = caretRect_;
    }
    // The sunken edge: shadow and dark shadow above and left, highlight and light below and right.
    painter.FillRects({{0, 0, w - 1, 1}, {0, 0, 1, h - 1}}, ColorToRGB(clBtnShadow));
    painter.FillRects({{1, 1, w - 3, 1}, {1, 1, 1, h - 3}}, ColorToRGB(cl3DDkShadow));
    painter.FillRects({{0, h - 1, w, 1}, {w - 1, 0, 1, h}}, ColorToRGB(clBtnHighlight));
    painter.FillRects({{1, h - 2, w - 2, 1}, {w - 2, 1, 1, h - 2}}, ColorToRGB(cl3DLight));
}

// The text in composition, underlined, with the part the input method converts now shown as a
// selection is.
void TMemo::DrawPreedit(windowing::TPainter& painter, const fonts::TGlyphRun& run, int x, int y) {
    fonts::TTextFont& font = TextFont();
    const int baseline = y + font.Ascent();
    const TRgb ink = FontColor();
    const auto highlighted = [this](std::size_t at) {
        for (const auto& [first, last] : preedit_.highlighted)
            if (at >= first && at < last) return true;
        return false;
    };
    fonts::TGlyphRun plain, marked;
    std::vector<TBounds> markedRects;
    for (std::size_t i = 0; i < run.glyphs.size(); ++i) {
        const fonts::TGlyph& g = run.glyphs[i];
        if (!highlighted(g.cluster)) {
            plain.glyphs.push_back(g);
            continue;
        }
        marked.glyphs.push_back(g);
        const int next = i + 1 < run.glyphs.size() ? run.glyphs[i + 1].x : run.width;
        if (next > g.x) markedRects.push_back({x + g.x, y, next - g.x, LineHeight()});
    }
    if (!markedRects.empty()) painter.FillRects(markedRects, ColorToRGB(clHighlight));
    painter.DrawGlyphs(x, baseline, plain, ink);
    painter.DrawGlyphs(x, baseline, marked, ColorToRGB(clHighlightText));
    painter.FillRect({x, std::min(baseline + 2, y + LineHeight() - 1), run.width, 1}, ink);
}

}  // namespace platform
