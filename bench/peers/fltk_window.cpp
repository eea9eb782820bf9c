// A bare FLTK program of the same shape as simpledemo's window: a screen-sized window with a
// button and a two-line multi-line input where simpledemo has them, and a red rectangle where
// simpledemo paints its square. Linked against the same static FLTK.
#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Multiline_Input.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

namespace {

class RedWindow : public Fl_Window {
public:
    using Fl_Window::Fl_Window;

    void draw() override {
        Fl_Window::draw();
        fl_color(FL_RED);
        fl_rectf(20, 20, 180, 180);
    }
};

}  // namespace

int main(int argc, char** argv) {
    fl_open_display();
    RedWindow window(0, 0, Fl::w(), Fl::h(), "bench fltk peer");
    window.color(fl_rgb_color(160, 160, 164));
    Fl_Button button(24, 224, 75, 25, "Press Here");
    Fl_Multiline_Input memo(192, 208, 297, 33);
    memo.value("This program demonstrates usage of timers and form paint\nsimple but effective demo.");
    memo.position(0);
    window.end();
    window.show(argc, argv);
    return Fl::run();
}
