#include "forms/FormWindow.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include "forms/Form.h"

namespace platform {

TFormWindow::TFormWindow(TForm& form) : Fl_Window(320, 240), form_(form) {
    end();
    static const bool dispatching = (Fl::event_dispatch(Dispatch), true);
    (void)dispatching;
    // No resizable widget: the controls keep their bounds when the user resizes the window,
    // and an explicit size range keeps the window resizable all the same.
    size_range(1, 1);
    callback(
        [](Fl_Widget*, void* data) {
            // FLTK also calls a window's callback for the Escape key; only the window
            // manager's close request closes a form.
            if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
            static_cast<TForm*>(data)->Close();
        },
        &form_);
}

void TFormWindow::draw() {
    // Damage beyond FL_DAMAGE_CHILD means the client area itself needs painting; otherwise
    // only controls that changed are redrawn.
    if (damage() & ~FL_DAMAGE_CHILD) {
        form_.PaintClientArea();
    } else {
        form_.ConfirmFont();
        draw_children();
    }
}

void TFormWindow::Place(int X, int Y, int W, int H) {
    const bool resized = W != w() || H != h();
    placing_ = true;
    resize(X, Y, W, H);
    placing_ = false;
    if (resized) size_range(1, 1);
}

void TFormWindow::resize(int X, int Y, int W, int H) {
    const bool reported = !placing_ && shown();
    Fl_Window::resize(X, Y, W, H);
    if (reported) form_.WindowPlaced(TBounds{X, Y, W, H});
}

int TFormWindow::handle(int event) {
    const int handled = Fl_Window::handle(event);
    if (event == FL_SHOW && shown()) clear_damage();
    return handled;
}

void TFormWindow::DrawChildren() { draw_children(); }

void TFormWindow::DrawChildUnclipped(Fl_Widget& child) {
    fl_push_no_clip();
    draw_child(child);
    fl_pop_clip();
}

int TFormWindow::Dispatch(int event, Fl_Window* window) {
    if (event == FL_CLOSE && Fl::modal() != nullptr && Fl::modal() != window) {
        if (auto* form = dynamic_cast<TFormWindow*>(window)) {
            form->do_callback();
            return 1;
        }
    }
    return Fl::handle_(event, window);
}

}  // namespace platform
