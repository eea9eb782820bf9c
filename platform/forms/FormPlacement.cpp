#include "forms/Form.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <memory>
#include <string>

#include "forms/Application.h"
#include "forms/FormWindow.h"
#include "x11/X11.h"

// Where the form and its frame are on the screen, and when the first paint may begin.

namespace platform {

int TForm::GetLeft() const { return frame_.left; }
int TForm::GetTop() const { return frame_.top; }
int TForm::GetWidth() const { return frame_.width; }
int TForm::GetHeight() const { return frame_.height; }

void TForm::SetLeft(int value) {
    frame_.left = value;
    PlaceWindow();
}
void TForm::SetTop(int value) {
    frame_.top = value;
    PlaceWindow();
}
void TForm::SetWidth(int value) {
    frame_.width = value;
    PlaceWindow();
}
void TForm::SetHeight(int value) {
    frame_.height = value;
    PlaceWindow();
}

// Moves and sizes the window so that its frame covers frame_. FLTK gives its windows static
// gravity, so the position asked for is that of the client area, inside the frame.
void TForm::PlaceWindow() {
    const TBounds primary = x11::DisplayIsOpen() ? x11::PrimaryMonitor() : TBounds{0, 0, 0, 0};
    window_->Place(primary.left + frame_.left + extents_.left, primary.top + frame_.top + extents_.top,
                   std::max(1, frame_.width - extents_.left - extents_.right),
                   std::max(1, frame_.height - extents_.top - extents_.bottom));
}

// The frame that the window manager really put around the window, once it is known. Where it
// differs from the one asked for before mapping, the window is placed once more, and the first
// paint waits until the server reports that place (a manager may first report older ones, and a
// paint begun at one of those would play again). The manager's own later moves and sizes
// (maximising, tiling, its panels) stand.
void TForm::FrameKnown(const x11::TFrameExtents& extents) {
    Fl::remove_timeout(FrameTimedOut, this);
    if (extents == extents_) {
        ReadyToPaint();
        return;
    }
    extents_ = extents;
    PlaceWindow();
    awaitedPlace_ = TBounds{window_->x(), window_->y(), window_->w(), window_->h()};
    Fl::add_timeout(0.3, FrameTimedOut, this);
}

// A manager that says it tells frames but does not tell this one, or does not report the place
// asked for: what there is stands.
void TForm::FrameTimedOut(void* form) {
    auto& self = *static_cast<TForm*>(form);
    if (self.awaitedPlace_)
        self.ReadyToPaint();
    else
        self.FrameKnown(self.extents_);
}

void TForm::WindowPlaced(const TBounds& place) {
    if (!awaitedPlace_ || place != *awaitedPlace_) return;
    Fl::remove_timeout(FrameTimedOut, this);
    ReadyToPaint();
}

void TForm::ReadyToPaint() {
    awaitedPlace_.reset();
    if (frameSettled_) return;
    frameSettled_ = true;
    if (paintDeferred_) window_->redraw();
    paintDeferred_ = false;
}

void TForm::Show() {
    if (window_->shown()) {
        window_->show();
        return;
    }
    x11::OpenDisplay();
    // The frame's extents are asked for before mapping, so that the first mapping already has
    // the frame where the bounds say.
    extents_ = x11::RequestFrameExtents();
    const std::string& title = Application->Title;
    window_->xclass(title.c_str());
    window_->label(caption_.c_str(), title.c_str());
    PlaceWindow();
    window_->show();
    // FLTK moves a window asked for at a screen's corner a little inside it, without saying so.
    PlaceWindow();
    x11::MoveTopLevel(fl_xid(window_.get()), TBounds{window_->x(), window_->y(), window_->w(), window_->h()});
    // The first paint waits for the real frame (briefly), so that a correction does not make it
    // play twice.
    frameWatch_ = std::make_unique<x11::TFrameWatch>(fl_xid(window_.get()),
                                                     [this](const x11::TFrameExtents& e) { FrameKnown(e); });
    if (!frameSettled_) Fl::add_timeout(0.3, FrameTimedOut, this);
}

}  // namespace platform
