// The popup menu: its layout from the font's height, its raised frame, and its input.

#include "forms/ContextMenu.h"

#include <algorithm>
#include <cctype>

#include "forms/Keys.h"
#include "graphics/Colors.h"
#include "windowing/Painter.h"
#include "windowing/WindowSystem.h"

namespace platform {

namespace {
constexpr int kFrame = 3;  // two pixels of raised edge and one of the menu's face

// The caption without its "&" marks, the byte offset of the marked letter (if any) and the letter.
struct TCaption {
    std::string text;
    std::optional<std::size_t> mnemonic;
    // Lower case, or 0 without a mark.
    char letter = 0;
};

// A doubled "&" yields one literal "&", one at the very end stays as it is, and only the first
// mark counts. "Save && E&xit" gives "Save & Exit" with mnemonic 8 and letter 'x'.
TCaption CaptionOf(const std::string& caption) {
    TCaption out;
    for (std::size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&' && i + 1 < caption.size()) {
            ++i;
            if (caption[i] != '&' && !out.mnemonic) {
                out.mnemonic = out.text.size();
                out.letter = static_cast<char>(std::tolower(static_cast<unsigned char>(caption[i])));
            }
        }
        out.text += caption[i];
    }
    return out;
}
}  // namespace

TContextMenu::TContextMenu(const TFont& font, int dpi) : font_(font), dpi_(dpi) {}

// Closing here gives the input grab back, and OnClose still runs while the members exist.
TContextMenu::~TContextMenu() {
    if (open_) Close();
}

// Everything is measured from the font's height. At 16 pixels an item takes 22, a separator 10 and
// the text starts at 23; item, separator, item then have their tops at 3, 25 and 35, and the menu
// is 60 high.
void TContextMenu::Layout() {
    if (!textFont_) textFont_ = fonts::OpenCached(font_, dpi_);
    const int height = textFont_->Height();
    itemHeight_ = height + 6;
    separatorHeight_ = std::max(5, height / 2 + 2);
    textLeft_ = kFrame + height + 4;
    int width = 0, y = kFrame;
    tops_.clear();
    for (const TMenuEntry& entry : entries_) {
        // Separators get a top too, so that tops_ and entries_ share their indices.
        tops_.push_back(y);
        if (entry.caption.empty()) {
            y += separatorHeight_;
            continue;
        }
        width = std::max(width, textFont_->Width(CaptionOf(entry.caption).text));
        y += itemHeight_;
    }
    place_.width = textLeft_ + width + 3 * height + kFrame;
    place_.height = y + kFrame;
}

// An open menu is closed before its entries are replaced, so its OnClose runs first. The layout
// must come before the placing, which needs the menu's size.
void TContextMenu::Popup(std::vector<TMenuEntry> entries, const windowing::TNativeWindow& from, int rootX, int rootY,
                         std::uint32_t time, bool byKeyboard) {
    if (open_) Close(time);
    entries_ = std::move(entries);
    Layout();
    // On the screen: where the menu does not fit below or right of the point, it opens above or
    // left of it.
    const TBounds screen = windowing::ScreenArea();
    const int screenWidth = screen.width, screenHeight = screen.height;
    // A menu 200 wide asked for at 1800 on a screen of 1920 opens at 1600. The lower bound of 0
    // keeps its left edge on the screen when neither side has room.
    place_.left = rootX + place_.width <= screenWidth ? rootX : std::max(0, rootX - place_.width);
    place_.top = rootY + place_.height <= screenHeight ? rootY : std::max(0, rootY - place_.height);
    windowing::TNativeWindow::TOptions options;
    options.bounds = place_;
    options.background = ColorToRGB(clBtnFace);
    options.popup = true;
    options.owner = &from;
    window_ = windowing::TNativeWindow::Create(static_cast<windowing::TWindowClient&>(*this), options);
    window_->Map();
    window_->Raise();
    window_->GrabInput(time);
    open_ = true;
    highlighted_.reset();
    if (byKeyboard) Step(1);
}

// The menu counts as closed before OnClose is called, so a Close from that handler returns at
// once, and the handler runs last, when the state is settled.
void TContextMenu::Close(std::uint32_t time) {
    if (!open_) return;
    open_ = false;
    window_->ReleaseInput(time);
    // Unmapped, not destroyed: this may run inside the window's own event handler. The next
    // Popup makes a window afresh.
    window_->Unmap();
    highlighted_.reset();
    if (OnClose) OnClose();
}

void TContextMenu::Choose(std::size_t index, std::uint32_t time) {
    if (index >= entries_.size() || !entries_[index].enabled || entries_[index].caption.empty()) return;
    // Copied, because Close runs OnClose, and a handler that opens the menu again would replace
    // entries_. The action itself runs after the grab is released.
    const std::function<void(std::uint32_t)> action = entries_[index].action;
    Close(time);
    if (action) action(time);
}

// Moves the highlight to the next choosable entry, wrapping at the ends and passing over
// separators and disabled ones. Where none can be chosen, the loop ends after one round and the
// highlight stays as it was.
void TContextMenu::Step(int direction) {
    const std::size_t count = entries_.size();
    if (count == 0) return;
    // With nothing highlighted the start is one step before the wanted end: the last entry going
    // down, so that the first is tried first, and the first going up.
    std::size_t at = highlighted_ ? *highlighted_ : (direction > 0 ? count - 1 : 0);
    for (std::size_t tried = 0; tried < count; ++tried) {
        // A step back is added as count - 1, since the index is unsigned: with 4 entries, going up
        // from 0 gives (0 + 4 + 3) % 4 = 3.
        at = (at + count + static_cast<std::size_t>(direction > 0 ? 1 : count - 1)) % count;
        if (entries_[at].enabled && !entries_[at].caption.empty()) {
            highlighted_ = at;
            Paint();
            return;
        }
    }
}

// In the window's coordinates; valid only for an index that Layout has measured.
TBounds TContextMenu::EntryBounds(std::size_t index) const {
    const int height = entries_[index].caption.empty() ? separatorHeight_ : itemHeight_;
    return {kFrame, tops_[index], place_.width - 2 * kFrame, height};
}

// Separators and disabled entries are found as well, so the caller must check whether the entry
// can be chosen. The frame belongs to no entry.
std::optional<std::size_t> TContextMenu::EntryAt(int x, int y) const {
    if (x < kFrame || x >= place_.width - kFrame) return std::nullopt;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const TBounds b = EntryBounds(i);
        if (y >= b.top && y < b.top + b.height) return i;
    }
    return std::nullopt;
}

void TContextMenu::Key(const windowing::TKeyInput& key) {
    if (!key.press) return;
    switch (keys::Canonical(key.keysym)) {
        case keys::kEscape: Close(key.time); return;
        case keys::kUp: Step(-1); return;
        case keys::kDown: Step(1); return;
        // Clearing the highlight first makes Step start from the end of the list, so Home finds
        // the first choosable entry and End the last.
        case keys::kHome: highlighted_.reset(); Step(1); return;
        case keys::kEnd: highlighted_.reset(); Step(-1); return;
        case keys::kReturn:
        case keys::kSpace:
            if (highlighted_) Choose(*highlighted_, key.time);
            return;
        default: break;
    }
    // The Latin keysym goes first where there is one, so a mnemonic can match even when the plain
    // keysym is outside ASCII.
    const std::uint32_t letter = key.latinKeysym != 0 ? key.latinKeysym : key.keysym;
    // The range also shuts out 0, which is the letter of captions without a mnemonic and of
    // separators.
    if (letter >= 0x20 && letter < 0x7f) {
        const char wanted = static_cast<char>(std::tolower(static_cast<int>(letter)));
        for (std::size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].enabled && CaptionOf(entries_[i].caption).letter == wanted) {
                // Where two enabled entries share a letter, the earlier one is chosen.
                Choose(i, key.time);
                return;
            }
    }
}

void TContextMenu::Pointer(const windowing::TPointerInput& input) {
    using Kind = windowing::TPointerInput::Kind;
    // With the input grabbed, positions may lie outside the menu, even negative ones.
    const bool inside = input.x >= 0 && input.y >= 0 && input.x < place_.width && input.y < place_.height;
    const std::optional<std::size_t> at = inside ? EntryAt(input.x, input.y) : std::nullopt;
    const bool choosable = at && entries_[*at].enabled && !entries_[*at].caption.empty();
    if (input.kind == Kind::Press) {
        // A press outside dismisses the menu; one inside waits for its release to choose.
        if (!inside) Close(input.time);
        return;
    }
    if (input.kind == Kind::Motion) {
        // Over a separator, a disabled entry or the outside, the highlight is cleared.
        const std::optional<std::size_t> now = choosable ? at : std::nullopt;
        if (now != highlighted_ && (inside || highlighted_)) {
            highlighted_ = now;
            Paint();
        }
        return;
    }
    // A release over an item chooses it; elsewhere (the release of the press that opened the
    // menu, off its corner) nothing happens.
    if (choosable && input.button <= 3) Choose(*at, input.time);
}

// The region is taken even when the menu is closed, and its extent is not used, since Paint
// redraws the whole menu.
void TContextMenu::Exposed() {
    if (!window_) return;
    window_->TakePaintRegion();
    if (!open_) return;
    Paint();
}

void TContextMenu::Paint() {
    if (!window_ || !textFont_) return;
    const std::unique_ptr<windowing::TPainter> made = windowing::TPainter::Create(*window_);
    windowing::TPainter& painter = *made;
    const int w = place_.width, h = place_.height;
    const TRgb face = ColorToRGB(clBtnFace), light = ColorToRGB(cl3DLight), highlight = ColorToRGB(clBtnHighlight),
               shadow = ColorToRGB(clBtnShadow), dark = ColorToRGB(cl3DDkShadow);
    painter.FillRect({0, 0, w, h}, face);
    // The outer ring. Its light lines stop one pixel short, leaving the top right and bottom left
    // corners to the dark ones; the inner ring below does the same one pixel further in.
    painter.FillRects({{0, 0, w - 1, 1}, {0, 0, 1, h - 1}}, light);
    painter.FillRects({{0, h - 1, w, 1}, {w - 1, 0, 1, h}}, dark);
    painter.FillRects({{1, 1, w - 3, 1}, {1, 1, 1, h - 3}}, highlight);
    painter.FillRects({{1, h - 2, w - 2, 1}, {w - 2, 1, 1, h - 2}}, shadow);
    const fonts::TTextFont& font = *textFont_;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const TBounds b = EntryBounds(i);
        if (entries_[i].caption.empty()) {
            // A groove of two lines about the middle: a separator 10 high has its shadow at 4 and
            // its highlight at 5.
            const int y = b.top + b.height / 2 - 1;
            painter.FillRect({b.left + 1, y, b.width - 2, 1}, shadow);
            painter.FillRect({b.left + 1, y + 1, b.width - 2, 1}, highlight);
            continue;
        }
        const bool lit = highlighted_ == i;
        if (lit) painter.FillRect(b, ColorToRGB(clHighlight));
        const TCaption caption = CaptionOf(entries_[i].caption);
        const fonts::TGlyphRun run = font.Shape(caption.text);
        const int baseline = b.top + (b.height - font.Height()) / 2 + font.Ascent();
        // The offset moves text and underline both right and down, so the highlight drawn at 1
        // shows as an edge beneath the shadow drawn at 0.
        const auto draw = [&](int dx, TRgb colour) {
            painter.DrawGlyphs(textLeft_ + dx, baseline + dx, run, colour);
            if (caption.mnemonic) {
                // The underline runs between the widths of the text before the marked letter and
                // through it, and is at least one pixel long.
                const int from = font.Width(caption.text.substr(0, *caption.mnemonic));
                const int to = font.Width(caption.text.substr(0, *caption.mnemonic + 1));
                painter.FillRect({textLeft_ + dx + from, baseline + dx + 1, std::max(1, to - from), 1}, colour);
            }
        };
        if (!entries_[i].enabled) {
            // Greyed: the text engraved, as the platform shows what does not apply.
            if (!lit) draw(1, highlight);
            draw(0, shadow);
        } else {
            draw(0, ColorToRGB(lit ? clHighlightText : clBtnText));
        }
    }
    // Sends the drawing now, not at the loop's next wait.
    windowing::Flush();
}

}  // namespace platform
