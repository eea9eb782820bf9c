#include "forms/Form.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <utility>

#include "forms/Application.h"
#include "forms/Icon.h"
#include "windowing/DragAndDrop.h"
#include "windowing/FrameExtents.h"
#include "windowing/WindowSystem.h"

// Where the form and its frame are on the screen, and when the first paint may begin.

namespace platform {

namespace {
// Guards against a manager that breaks ICCCM and answers no request for a place; every manager
// tried answers within a few milliseconds, so this never ends a wait on a working desktop.
constexpr std::chrono::milliseconds kUnansweredPatience{1000};
// How long a restored window waits for a manager that changed its size while it was hidden to give
// it back; a manager that keeps the new size costs the restore that much.
constexpr std::chrono::milliseconds kRestorePatience{150};
// The largest offset by which a manager is taken to misread a place (a frame's border); more is a
// placement of its own.
constexpr int kMostReadingOffset = 8;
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

// What the window system is asked for. Until the frame is known, the frame's corner (NorthWest
// gravity), which needs no knowledge of the frame; from then on the client area's own place
// (static gravity), which managers read alike in requests after the mapping, where some misread
// a corner by their frame window's border; a manager that still misreads it by an offset of its
// own is asked for the place less that offset.
TBounds TForm::RequestedPlace() const {
    const TBounds client = ClientPlace();
    if (frameKnown_) return {client.left + readingOffset_.left, client.top + readingOffset_.top, client.width, client.height};
    return {client.left - extents_.left, client.top - extents_.top, client.width, client.height};
}

// Moves and sizes the window so that its frame covers frame_. Before the form is first shown the
// bounds are only kept: the window goes to its place once, when it is shown.
void TForm::PlaceWindow() {
    if (!window_ || !placed_) return;
    const TBounds place = RequestedPlace();
    window_->SetPlacementHints(place, frameKnown_ ? windowing::TGravity::ClientArea : windowing::TGravity::FrameCorner);
    window_->MoveResize(place);
}

void TForm::Show() {
    // Made at the place and size it is shown with, so that a manager that answers no place request
    // before mapping (cage) still maps it there, never at a transient size. A manager that
    // answers the request may take the place from the server's last word on the window when it
    // maps it, not from a request still on its way (weston, which takes the origin for no place
    // at all and then puts the window where it likes): the window goes to 1x1 and back, a change
    // that such a manager answers, and the mapping waits for that answer (below).
    const TBounds place = RequestedPlace();
    CreateWindowNow(place);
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
    // frame where the bounds say. The manager handles the program's requests in order, and it
    // answers the window's first place whatever it does with the frame request: when that answer
    // comes, the frame request has been seen, answered or not. The request goes out before the
    // program knows whether the manager that listed it still runs, so that the answer travels
    // while that question does; with no manager nobody reads it.
    // The manager frames the asking window by its size hints: they go first.
    placed_ = true;
    if (!windowing::FramesToJudge()) {
        // The compositor places the window and frames it out of sight; its first configure gives
        // the size, which the mapping waits for (Mapped, JudgeFrame).
        window_->SetPlacementHints(place, windowing::TGravity::FrameCorner);
        window_->MoveResize(place);
        MapWindow();
        return;
    }
    window_->MoveResize({place.left, place.top, 1, 1});
    window_->SetPlacementHints(place, windowing::TGravity::FrameCorner);
    const bool mayAnswer = windowing::ManagerMayAnswerFrameRequests();
    if (mayAnswer) windowing::RequestFrameExtents(window_->Id());
    window_->MoveResize(place);
    windowing::Flush();
    // A manager may take the window's place from its creation where its mapping comes before the
    // notice of the place asked for since: the mapping waits for the answer.
    if (windowing::WindowManager().present && !window_->PlaceAnswered()) {
        frameAsked_ = mayAnswer && windowing::WindowManager().requestFrameExtents;
        AwaitPlaceAnswer([this] { MapWindow(); });
        return;
    }
    MapWindow();
}

void TForm::MapWindow() {
    if (mapAsked_) return;
    mapAsked_ = true;
    if (frameAnswer_ && *frameAnswer_ != extents_) {
        extents_ = *frameAnswer_;
        PlaceWindow();
    }
    window_->Map();
    windowing::Flush();
}

void TForm::Reparented(bool toRoot) { reparented_ = !toRoot; }

void TForm::Mapped() {
    mapped_ = true;
    if (frameSettled_) {
        // Mapped again (restored). A manager that changed the size of the hidden window gives it
        // its size back only now, just after the mapping (herbstluftwm puts it back in its tile):
        // the paint waits for that, so that it is one, at the size the window keeps.
        const TBounds now = window_->Place();
        if (hiddenSize_ && (now.width != hiddenSize_->width || now.height != hiddenSize_->height)) {
            awaitingRestoredSize_ = true;
            restoreGuard_ = Application->CallAt(TApplication::TClock::now() + kRestorePatience, [this] {
                restoreGuard_ = 0;
                awaitingRestoredSize_ = false;
            });
        }
        hiddenSize_.reset();
        return;
    }
    if (onPlaceAnswer_) return;
    // The frame is judged on the server's word on the last place asked for.
    AwaitPlaceAnswer([this] { JudgeFrame(); });
}

// Where the window came to be, once it is mapped and the place asked for is answered. A window
// that nothing reparented has no frame around it. A manager that gave the client area another
// size than the one asked for keeps it by its own policy (tiling, maximising, a work area), which
// stands. Otherwise the frame's extents tell whether the frame covers the bounds.
void TForm::JudgeFrame() {
    const TBounds asked = RequestedPlace();
    const bool sized = window_->Place().width != asked.width || window_->Place().height != asked.height;
    if (sized || !windowing::FramesToJudge()) {
        // Where no frame can be judged, the compositor's size is the one the window has.
        managerSized_ = sized;
        frameKnown_ = true;
        ReadyToPaint();
        return;
    }
    if (!reparented_) {
        // A manager that frames without reparenting gives the window a border of its own (cwm):
        // that border is the frame.
        const int border = window_->BorderWidth();
        if (border == 0) {
            frameKnown_ = true;
            ReadyToPaint();
        } else {
            FrameKnown(windowing::TFrameExtents{border, border, border, border});
        }
        return;
    }
    std::optional<windowing::TFrameExtents> extents = frameAnswer_;
    if (!extents && windowing::WindowManager().frameExtents) {
        extents = windowing::ReadFrameExtents(window_->Id());
        // A manager that states frames states this one, and soon: the property's notice ends the
        // wait (PropertyChanged).
        if (!extents) {
            awaitingExtents_ = true;
            AwaitPlaceAnswer([this] { FrameKnown(windowing::ExtentsFromFrameWindow(window_->Id())); }, true);
            return;
        }
    }
    if (!extents) extents = windowing::ExtentsFromFrameWindow(window_->Id());
    FrameKnown(extents);
}

void TForm::Unmapped() {
    mapped_ = false;
    unmappedSinceIconic_ = true;
    if (paintedBefore_) hiddenSize_ = TBounds{0, 0, lastPlace_.width, lastPlace_.height};
}

void TForm::PropertyChanged(windowing::TWindowProperty property, bool deleted) {
    if (deleted) return;
    if (property == windowing::TWindowProperty::WmState) {
        WmStateChanged();
        return;
    }
    if (property != windowing::TWindowProperty::FrameExtents) return;
    if (frameAsked_ && !mapAsked_) {
        // The answer to the request before mapping.
        if (const auto extents = windowing::ReadFrameExtents(window_->Id())) frameAnswer_ = *extents;
    } else if (awaitingExtents_) {
        // What a manager states later (after the program's correction, when it maximises) changes
        // no request.
        if (const auto extents = windowing::ReadFrameExtents(window_->Id())) {
            awaitingExtents_ = false;
            onPlaceAnswer_ = nullptr;
            FrameKnown(extents);
        }
    } else if (frameKnown_ && !corrected_ && !managerSized_) {
        // The frame as the manager states it later: awesome states an empty one at first and
        // the real one once its title bar is on. Before the first picture, that waits for the
        // correction.
        if (const auto extents = windowing::ReadFrameExtents(window_->Id()); extents && *extents != extents_) {
            if (!paintedBefore_) frameSettled_ = false;
            FrameKnown(extents);
        }
    }
}

// A manager that keeps a minimised window mapped (mutter) tells the restore only through
// WM_STATE going from iconic to normal: the window is painted again, as after a mapping. Before
// the first picture there is nothing to restore, and no answer to wait for.
void TForm::WmStateChanged() {
    if (!paintedBefore_) return;
    const std::optional<bool> iconic = windowing::ReadWmStateIconic(window_->Id());
    if (!iconic) return;
    if (*iconic) {
        if (!iconic_) unmappedSinceIconic_ = !mapped_;
        iconic_ = true;
        return;
    }
    if (iconic_ && !unmappedSinceIconic_ && mapped_) window_->Invalidate({0, 0, window_->Place().width, window_->Place().height});
    iconic_ = false;
}

// Before the first picture: a frame that does not yet hold the window (kwin without a decoration
// maps a 1x1 frame and enlarges it a few ms later) shows only a corner of it. The picture waits
// for the frame to grow, whose exposure ends the wait, so that it is played where it is seen.
bool TForm::FrameHoldsWindow() {
    if (!reparented_ || frameGrowthJudged_ || window_->WholeWindowPending()) return true;
    if (windowing::ExtentsFromFrameWindow(window_->Id())) {
        // It holds it now; the exposure of its growth, if it grew meanwhile, came before the
        // answer and is read first.
        frameGrowthJudged_ = true;
        return false;
    }
    awaitingFrameGrowth_ = true;
    if (growthGuard_ == 0)
        growthGuard_ = Application->CallAt(TApplication::TClock::now() + kUnansweredPatience, [this] {
            growthGuard_ = 0;
            awaitingFrameGrowth_ = false;
            frameGrowthJudged_ = true;
        });
    return false;
}

void TForm::Exposed() {
    if (!awaitingFrameGrowth_) return;
    awaitingFrameGrowth_ = false;
    if (growthGuard_ != 0) Application->Cancel(growthGuard_);
    growthGuard_ = 0;
}

// The frame that the window manager really put around the window. Where it differs from the
// bounds (its extents, or its corner where the manager did not answer the frame request), the
// window is placed once more by its client area's own place, and the first paint waits for the
// manager's answer. The manager's own later moves and sizes (maximising, tiling, its panels)
// stand.
void TForm::FrameKnown(const std::optional<windowing::TFrameExtents>& stated) {
    awaitingExtents_ = false;
    const windowing::TFrameExtents extents = stated.value_or(windowing::TFrameExtents{});
    const TBounds asked = RequestedPlace();
    // A manager that answered the frame request reads the corner by the book; elsewhere the
    // server says where the corner went.
    const std::optional<TBounds> client = frameAnswer_ ? std::nullopt : windowing::ClientOnRoot(window_->Id());
    const bool cornerRight = !client || (client->left - extents.left == asked.left && client->top - extents.top == asked.top);
    frameKnown_ = true;
    if (corrected_ || (extents == extents_ && cornerRight)) {
        ReadyToPaint();
        return;
    }
    extents_ = extents;
    corrected_ = true;
    PlaceWindow();
    windowing::Flush();
    AwaitPlaceAnswer([this] { CheckCorrectedPlace(); });
}

// Where the corrected place went. Some managers read the client area's place by an offset of
// their own (wmaker and cwm by their border's width): once, the place is asked again, less the
// offset that the server shows. A larger difference is the manager's own placement, which stands.
void TForm::CheckCorrectedPlace() {
    const TBounds intended = ClientPlace();
    const std::optional<TBounds> client = windowing::ClientOnRoot(window_->Id());
    const int dx = client ? client->left - intended.left - readingOffset_.left : 0;
    const int dy = client ? client->top - intended.top - readingOffset_.top : 0;
    const bool sized = client && client->width == intended.width && client->height == intended.height;
    if (offsetCorrected_ || !sized || (dx == 0 && dy == 0) || std::abs(dx) > kMostReadingOffset ||
        std::abs(dy) > kMostReadingOffset) {
        ReadyToPaint();
        return;
    }
    offsetCorrected_ = true;
    readingOffset_.left -= dx;
    readingOffset_.top -= dy;
    PlaceWindow();
    windowing::Flush();
    AwaitPlaceAnswer([this] { ReadyToPaint(); });
}

// Runs `then` once the last place request is answered (or, with `orGuard`, only when the guard
// ends the wait), or when the guard against a silent manager ends the wait.
void TForm::AwaitPlaceAnswer(std::function<void()> then, bool orGuard) {
    if (!orGuard && window_->PlaceAnswered()) {
        then();
        return;
    }
    onPlaceAnswer_ = std::move(then);
    if (fallback_ != 0) Application->Cancel(fallback_);
    fallback_ = Application->CallAt(TApplication::TClock::now() + kUnansweredPatience, [this] {
        fallback_ = 0;
        if (auto waiting = std::exchange(onPlaceAnswer_, nullptr)) waiting();
    });
}

void TForm::Configured(const TBounds& place) {
    // A new size is painted where the server exposes it: the area a larger window gained (the
    // bit gravity keeps the rest); a smaller one loses area and shows nothing new.
    const bool resized = place.width != lastPlace_.width || place.height != lastPlace_.height;
    if (awaitingRestoredSize_ && mapped_ && resized) {
        awaitingRestoredSize_ = false;
        if (restoreGuard_ != 0) Application->Cancel(restoreGuard_);
        restoreGuard_ = 0;
    }
    lastPlace_ = place;
    if (onPlaceAnswer_ && !awaitingExtents_ && window_->PlaceAnswered()) {
        if (fallback_ != 0) Application->Cancel(fallback_);
        fallback_ = 0;
        std::exchange(onPlaceAnswer_, nullptr)();
    }
}

void TForm::ReadyToPaint() {
    if (fallback_ != 0) Application->Cancel(fallback_);
    fallback_ = 0;
    onPlaceAnswer_ = nullptr;
    awaitingExtents_ = false;
    frameSettled_ = true;
}

}  // namespace platform
