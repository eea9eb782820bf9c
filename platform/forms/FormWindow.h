#pragma once
// The FLTK window of a form.

#include <FL/Fl_Window.H>

namespace platform {

class TForm;

// Single-buffered, so that whatever the paint handler draws is on the screen as soon as it is
// flushed, also while the handler blocks.
class TFormWindow : public Fl_Window {
public:
    explicit TFormWindow(TForm& form);

    void draw() override;

    // FLTK gives a window without a resizable widget fixed size hints whenever the program
    // resizes it; this one stays resizable by the user, and its controls keep their bounds. The
    // hints are written again only then: a window manager may answer every change of the hints
    // with a configure event, and resizes it causes must not write them.
    void Place(int X, int Y, int W, int H);

    // The server reports where the window is, also after the window manager moved it.
    void resize(int X, int Y, int W, int H) override;

    // A window mapped again (restored) is painted when the server exposes it, which happens once
    // it can be seen; FLTK's own redraw on the map would start the paint before that, and its
    // first steps would be lost.
    int handle(int event) override;

    void DrawChildren();
    void DrawChildUnclipped(Fl_Widget& child);

private:
    bool placing_ = false;

    // FLTK drops a close request for any window but an open modal one; the user's request to
    // close a form is honoured all the same, and ends the boxes of an application that ends.
    static int Dispatch(int event, Fl_Window* window);

    TForm& form_;
};

}  // namespace platform
