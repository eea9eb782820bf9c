#include "forms/Form.h"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "forms/Application.h"
#include "forms/Icon.h"
#include "windowing/Display.h"
#include "windowing/DragAndDrop.h"
#include "windowing/FrameExtents.h"

// Where the form and its frame are on the screen, and when the first paint may begin.

namespace platform {

namespace {
// How long the form waits for a window manager that says it tells frames but keeps quiet.
constexpr std::chrono::milliseconds kManagerPatience{150};
constexpr std::chrono::milliseconds kPlacePatience{300};
}  // namespace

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

// The client area inside the frame, in root coordinates.
TBounds TForm::ClientPlace() const {
    const TBounds primary = windowing::DisplayIsOpen() ? windowing::PrimaryMonitor() : TBounds{0, 0, 0, 0};
    return {primary.left + frame_.left + extents_.left, primary.top + frame_.top + extents_.top,
            std::max(1, frame_.width - extents_.left - extents_.right),
            std::max(1, frame_.height - extents_.top - extents_.bottom)};
}

// Moves and sizes the window so that its frame covers frame_. The hints say the position is the
// client area's (static gravity), and they are written only here, on the program's own moves.
void TForm::PlaceWindow() {
    if (!window_) return;
    const TBounds client = ClientPlace();
    window_->SetPlacementHints(client);
    window_->MoveResize(client);
}

void TForm::Show() {
    CreateWindowNow();
    if (mapAsked_) {
        window_->Map();
        return;
    }
    // The class is the instance with its first letter in upper case, as X programs name theirs.
    const std::string& title = Application->Title;
    std::string className = title;
    if (!className.empty()) className[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(className[0])));
    window_->SetClass(title, className);
    window_->SetIcon(WindowIconData());
    windowing::AcceptDrops(window_->Id());
    FocusFirst();
    // The frame's extents are asked for before mapping, so that the first mapping already has the
    // frame where the bounds say.
    // The request goes out before the program knows whether the manager that listed it still
    // runs, so that the answer travels while that question does; with no manager nobody reads it.
    if (windowing::ManagerMayAnswerFrameRequests()) {
        windowing::RequestFrameExtents(window_->Id());
        windowing::Flush();
        if (windowing::WindowManager().requestFrameExtents) {
            frameAsked_ = true;
            fallback_ = Application->CallAt(TApplication::TClock::now() + kManagerPatience, [this] {
                fallback_ = 0;
                MapWindow();
            });
            return;
        }
    }
    MapWindow();
}

void TForm::MapWindow() {
    if (mapAsked_) return;
    mapAsked_ = true;
    if (fallback_ != 0) Application->Cancel(fallback_);
    fallback_ = 0;
    PlaceWindow();
    window_->Map();
    windowing::Flush();
}

void TForm::Reparented(bool toRoot) { reparented_ = !toRoot; }

void TForm::Mapped() {
    mapped_ = true;
    if (frameSettled_) return;
    // A window that nothing reparented has no frame around it. A manager that states frames
    // states this one (it may have done so already, in answer to the request); one that does not
    // has its frame window say it.
    if (!reparented_) {
        FrameKnown({});
    } else if (frameAnswered_) {
        FrameKnown(extents_);
    } else if (windowing::WindowManager().frameExtents) {
        if (const auto stated = windowing::ReadFrameExtents(window_->Id())) {
            FrameKnown(*stated);
        } else {
            awaitingFrame_ = true;
            WaitForPlace(std::nullopt);
        }
    } else {
        FrameKnown(windowing::ExtentsFromFrameWindow(window_->Id()).value_or(windowing::TFrameExtents{}));
    }
}

void TForm::Unmapped() { mapped_ = false; }

void TForm::PropertyChanged(xcb_atom_t property, bool deleted) {
    if (deleted || !windowing::IsFrameExtentsProperty(property)) return;
    if (!mapAsked_) {
        // The answer to the request before mapping.
        if (const auto extents = windowing::ReadFrameExtents(window_->Id())) {
            extents_ = *extents;
            frameAnswered_ = true;
        }
        MapWindow();
        return;
    }
    // Read only while the frame is awaited: a manager restates it at the mapping and after the
    // program's own correction, which must not end the wait for the corrected place.
    if (!awaitingFrame_) return;
    if (const auto extents = windowing::ReadFrameExtents(window_->Id())) {
        awaitingFrame_ = false;
        FrameKnown(*extents);
    }
}

// The frame that the window manager really put around the window. Where it differs from the one
// asked for, the window is placed once more, and the first paint waits until the server reports
// that place. The manager's own later moves and sizes (maximising, tiling, its panels) stand.
void TForm::FrameKnown(const windowing::TFrameExtents& extents) {
    if (extents == extents_ || corrected_) {
        ReadyToPaint();
        return;
    }
    extents_ = extents;
    corrected_ = true;
    PlaceWindow();
    WaitForPlace(ClientPlace());
}

// Waits for the server to report the place, or for the manager to state the frame; not for long.
void TForm::WaitForPlace(const std::optional<TBounds>& place) {
    awaitedPlace_ = place;
    if (fallback_ != 0) Application->Cancel(fallback_);
    fallback_ = Application->CallAt(TApplication::TClock::now() + kPlacePatience, [this] {
        fallback_ = 0;
        ReadyToPaint();
    });
}

void TForm::Configured(const TBounds& place) {
    // A new size is painted whole, smaller or larger: the picture is laid out for the client area.
    // Before the first paint the mapping's exposure does that.
    if (paintedBefore_ && mapped_ && (place.width != lastPlace_.width || place.height != lastPlace_.height))
        window_->Invalidate({0, 0, place.width, place.height});
    lastPlace_ = place;
    if (awaitedPlace_ && place == *awaitedPlace_) ReadyToPaint();
}

void TForm::ReadyToPaint() {
    awaitedPlace_.reset();
    awaitingFrame_ = false;
    if (fallback_ != 0) Application->Cancel(fallback_);
    fallback_ = 0;
    frameSettled_ = true;
}

}  // namespace platform
