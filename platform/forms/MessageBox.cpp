/*
 * Reports an error first on standard error and then, where fonts can be had, in a modal box.
 * ShowErrorBox writes the line before it touches fonts or the display, so the message is out even
 * if no box can follow. It then opens a font for the desktop's resolution and hands it to
 * TErrorBox, which wraps the text, derives its own size from the wrapped lines and places itself
 * before its window is created. Painting uses the same lines and font, so measured and drawn text
 * agree.
 */
#include "forms/MessageBox.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "base/SysUtils.h"
#include "forms/Application.h"
#include "forms/Form.h"
#include "forms/Keys.h"
#include "forms/PushButton.h"
#include "graphics/Layout.h"
#include "graphics/Rasterizer.h"
#include "fonts/TextFont.h"
#include "windowing/WindowSystem.h"

namespace platform {

namespace {

constexpr int kMargin = 16, kIcon = 32, kButtonW = 75, kButtonH = 25, kWidestText = 480, kNarrowestText = 120;

// Each line at its natural width, broken between words only where it would be wider than the
// limit.
std::vector<std::string> WrapText(const std::string& text, const fonts::TTextFont& font) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The comparison includes text.size(), so empty text still gives one empty line, and a newline
    // at the end gives an empty last line.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string paragraph = text.substr(start, end - start);
        while (font.Width(paragraph) > kWidestText) {
            std::size_t cut = paragraph.size();
            for (;;) {
                // Goes back one blank at a time until the part before it fits, so a line takes as
                // many words as it can. A blank at position 0 does not count, as cutting there
                // would only produce an empty line.
                const std::size_t space = paragraph.rfind(' ', cut - 1);
                if (space == std::string::npos || space == 0) {
                    cut = std::string::npos;
                    break;
                }
                cut = space;
                if (font.Width(paragraph.substr(0, cut)) <= kWidestText) break;
            }
            if (cut == std::string::npos) break;  // one word wider than the limit stays whole
            lines.push_back(paragraph.substr(0, cut));
            // The blank at the cut goes too, so the next line does not start with it.
            paragraph.erase(0, cut + 1);
        }
        lines.push_back(paragraph);
        start = end + 1;
    }
    return lines;
}

// A form without an owner whose layout is fixed in the constructor: icon on the left, text beside
// it, OK button centred below.
class TErrorBox : public TForm {
public:
    TErrorBox(const std::string& caption, const std::string& text, std::shared_ptr<fonts::TTextFont> font,
              const TFont& formFont, int dpi)
        : TForm(nullptr), font_(std::move(font)), lines_(WrapText(text, *font_)) {
        int textWidth = 0;
        for (const std::string& line : lines_) textWidth = std::max(textWidth, font_->Width(line));
        textWidth = std::max(textWidth, kNarrowestText);
        const int textHeight = static_cast<int>(lines_.size()) * font_->Height();
        // Text at the minimum width of 120 gives 16 + 32 + 16 + 120 + 16 = 200 pixels.
        const int width = kMargin + kIcon + kMargin + textWidth + kMargin;
        const int height = kMargin + std::max(kIcon, textHeight) + kMargin + kButtonH + kMargin;
        textTop_ = kMargin + std::max(0, (kIcon - textHeight) / 2);
        SetCaption(caption);
        // Over the main form where there is one, else in the middle of the primary monitor.
        TBounds over{0, 0, windowing::PrimaryMonitor().width, windowing::PrimaryMonitor().height};
        if (TForm* main = Application->MainForm(); main != nullptr && main->Showing())
            over = {main->GetLeft(), main->GetTop(), main->GetWidth(), main->GetHeight()};
        SetLeft(over.left + (over.width - width) / 2);
        SetTop(over.top + (over.height - height) / 2);
        SetWidth(width);
        SetHeight(height);
        // The window has to exist before it can be marked as a dialog and tied to the main form's
        // window below.
        CreateWindowNow();
        Window()->SetDialog();
        if (TForm* main = Application->MainForm(); main != nullptr && main->Window() != nullptr)
            Window()->SetTransientFor(*main->Window());
        auto* ok = new TPushButton(this);
        ok->SetCaption("OK");
        ok->SetBounds({(width - kButtonW) / 2, height - kMargin - kButtonH, kButtonW, kButtonH});
        ok->ApplyFont(formFont, dpi);
        ok->SetParent(this);
        // The mouse, Space and Enter all reach this handler through TPushButton::Click.
        ok->OnClick = [this](TObject*) { Close(); };
    }

protected:
    // The error icon, a red disc with a white cross, and the text.
    void PaintWindow(windowing::TPainter& painter) override {
        const TShapeRuns disc = RasterizeEllipse(kMargin, kMargin, kMargin + kIcon, kMargin + kIcon);
        painter.FillSpans(disc.fill, {200, 30, 30});
        painter.FillSpans(disc.outline, {200, 30, 30});
        std::vector<TBounds> cross;
        const int m = kIcon / 3;
        // With m = 10, i runs from 0 to 12. The 3 x 3 squares of one arm are centred on (26 + i,
        // 26 + i), those of the other on (37 - i, 26 + i), which makes two thick diagonals.
        for (int i = 0; i <= kIcon - 2 * m; ++i) {
            cross.push_back({kMargin + m + i - 1, kMargin + m + i - 1, 3, 3});
            cross.push_back({kMargin + kIcon - m - i - 2, kMargin + m + i - 1, 3, 3});
        }
        painter.FillRects(cross, {255, 255, 255});
        // Glyphs are placed by their baseline, so the first line lies one ascent below the top of
        // the text.
        int baseline = textTop_ + font_->Ascent();
        for (const std::string& line : lines_) {
            painter.DrawGlyphs(kMargin + kIcon + kMargin, baseline, font_->Shape(line), ColorToRGB(clWindowText));
            baseline += font_->Height();
        }
    }

    void KeyForForm(const windowing::TKeyInput& key) override {
        // Only the press counts, so releasing an Escape key that went down before the box opened
        // does not close it.
        if (key.press && key.keysym == keys::kEscape) Close();
    }

private:
    // Must stay declared before lines_: members are initialised in this order, and lines_ is
    // wrapped with *font_ after the parameter has been moved from.
    std::shared_ptr<fonts::TTextFont> font_;
    std::vector<std::string> lines_;
    int textTop_ = kMargin;
};

}  // namespace

void ShowErrorBox(const std::string& caption, const std::string& text) {
    const std::string line = SingleLine(text);
    // "program: caption: text", where a caption that is the program's own name is said once.
    const std::string module = ModuleFileName();
    if (caption == module)
        std::fprintf(stderr, "%s: %s\n", module.c_str(), line.c_str());
    else
        std::fprintf(stderr, "%s: %s: %s\n", module.c_str(), caption.c_str(), line.c_str());
    std::fflush(stderr);

    // A box needs fonts; where they cannot start, the line above is all there is.
    if (!fonts::FontMachineryFits()) return;
    windowing::OpenDisplay();
    const int dpi = windowing::DesktopDpi();
    TFont font;
    // At 144 dpi the height becomes 1.5 times the default; the same dpi also goes to the font
    // cache and the button.
    if (dpi != 96) font.Height = MulDiv(font.Height, dpi, 96);
    std::shared_ptr<fonts::TTextFont> textFont;
    try {
        textFont = fonts::OpenCached(font, dpi);
    } catch (const EFontError&) {
        // No box without a font; the message has already been written to standard error.
        return;
    }
    TErrorBox box(caption, text, textFont, font, dpi);
    box.ShowModal();
}

}  // namespace platform
