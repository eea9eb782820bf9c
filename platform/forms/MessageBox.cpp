#include "forms/MessageBox.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cstdio>

#include "forms/Application.h"
#include "forms/FontMapping.h"
#include "base/SysUtils.h"
#include "x11/X11.h"

namespace platform {

namespace {

// The error icon: a red disc with a white cross.
class TErrorIcon : public Fl_Box {
public:
    TErrorIcon(int x, int y, int size) : Fl_Box(x, y, size, size) {}
    void draw() override {
        fl_color(fl_rgb_color(200, 30, 30));
        fl_pie(x(), y(), w(), h(), 0, 360);
        fl_color(FL_WHITE);
        fl_line_style(FL_SOLID | FL_CAP_ROUND, 3);
        const int m = w() / 3;
        fl_line(x() + m, y() + m, x() + w() - m, y() + h() - m);
        fl_line(x() + w() - m, y() + m, x() + m, y() + h() - m);
        fl_line_style(0);
    }
};

class TBoxWindow : public Fl_Window {
public:
    using Fl_Window::Fl_Window;
    int handle(int event) override {
        if (event == FL_SHORTCUT && Fl::event_key() == FL_Escape) {
            hide();
            return 1;
        }
        return Fl_Window::handle(event);
    }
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
    if (!FontMachineryFits()) return;
    x11::OpenDisplay();
    const TWidgetFont font = WidgetFont(TFont{});
    fl_font(static_cast<Fl_Font>(font.face), static_cast<Fl_Fontsize>(font.size));
    // Each line at its natural width, wrapped only where it would be wider than the limit.
    constexpr int kWidestText = 480;
    int textWidth = 0;
    int textHeight = 0;
    fl_measure(text.c_str(), textWidth, textHeight, 0);
    if (textWidth > kWidestText) {
        textWidth = kWidestText;
        fl_measure(text.c_str(), textWidth, textHeight, 0);
    }
    // FLTK insets a left-aligned label by a few pixels on each side.
    textWidth = std::max(textWidth + 12, 120);
    constexpr int kMargin = 16, kIcon = 32, kButtonW = 75, kButtonH = 25;
    const int width = kMargin + kIcon + kMargin + textWidth + kMargin;
    const int height = kMargin + std::max(kIcon, textHeight) + kMargin + kButtonH + kMargin;
    const TBounds primary = x11::PrimaryMonitor();

    TBoxWindow window(primary.left + (primary.width - width) / 2, primary.top + (primary.height - height) / 2, width,
                      height, caption.c_str());
    new TErrorIcon(kMargin, kMargin, kIcon);
    auto* message = new Fl_Box(kMargin + kIcon + kMargin, kMargin, textWidth, std::max(kIcon, textHeight));
    message->label(text.c_str());
    message->labelfont(static_cast<Fl_Font>(font.face));
    message->labelsize(static_cast<Fl_Fontsize>(font.size));
    message->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
    auto* ok = new Fl_Return_Button((width - kButtonW) / 2, height - kMargin - kButtonH, kButtonW, kButtonH, "OK");
    ok->labelfont(static_cast<Fl_Font>(font.face));
    ok->labelsize(static_cast<Fl_Fontsize>(font.size));
    ok->callback([](Fl_Widget* w, void*) { w->window()->hide(); });
    window.end();
    window.set_modal();
    window.xclass(Application->Title.c_str());
    window.show();
    Application->HandleMessages([&window] { return !window.shown() || Application->Terminated(); });
}

}  // namespace platform
