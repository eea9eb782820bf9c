#pragma once
// Windows of the program: top-level windows (forms, boxes) and their child windows (controls).
// A window hands what the window system reports about it to its client, decoded and checked (on
// X, events from other clients follow the rules in xcb/OtherClients.h).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "graphics/Colors.h"
#include "graphics/Geometry.h"
#include "windowing/WindowId.h"

namespace platform::windowing {

struct TFrameExtents {
    int left = 0, right = 0, top = 0, bottom = 0;
    friend bool operator==(const TFrameExtents&, const TFrameExtents&) = default;
};

// The properties of a window that its owner hears of; the rest are the window system's own.
enum class TWindowProperty { FrameExtents, WmState, Other };

enum class TGravity { FrameCorner, ClientArea };

enum TModifier : unsigned { kShiftDown = 1, kControlDown = 2, kAltDown = 4 };

struct TKeyInput {
    bool press = true;
    std::uint32_t keysym = 0;       // of the active layout, with the modifiers applied
    std::uint32_t latinKeysym = 0;  // the same key in the layout's first Latin group, for shortcuts
    std::string text;               // what the key types (UTF-8, composed), empty for none
    unsigned modifiers = 0;         // TModifier
    std::uint32_t time = 0;
};

// What an input method is composing for the window and has not typed yet: shown at the caret of
// the focused control until the method types it (as a TKeyInput's text) or drops it (empty text).
struct TPreedit {
    std::string text;      // UTF-8
    std::size_t caret = 0;  // a byte offset into text, at a character's start
    // Byte ranges [first, second) that the method marks as the part it converts now.
    std::vector<std::pair<std::size_t, std::size_t>> highlighted;
    friend bool operator==(const TPreedit&, const TPreedit&) = default;
};

struct TPointerInput {
    enum class Kind { Press, Release, Motion } kind = Kind::Press;
    int button = 0;  // 1 left, 2 middle, 3 right, 4/5 wheel; 0 for motion
    int x = 0, y = 0;  // in the window's own coordinates
    int rootX = 0, rootY = 0;  // on the root (without global coordinates: in the top-level's)
    unsigned modifiers = 0;
    bool leftHeld = false;  // for motion
    std::uint32_t time = 0;
};

// What a window's owner hears. Every method has an empty default.
class TWindowClient {
public:
    virtual ~TWindowClient() = default;
    // Part of the window needs painting (gathered into the window's paint region; see
    // TNativeWindow::TakePaintRegion). Called for every Expose.
    virtual void Exposed() {}
    // The server's place of the window: the client area on the root (top-levels) or in the
    // parent (children), as far as known.
    virtual void Configured(const TBounds& /*place*/) {}
    virtual void Mapped() {}
    virtual void Unmapped() {}
    // Another client destroyed the window (the program's own destruction is never reported).
    virtual void DestroyedByOthers() {}
    virtual void Reparented(bool /*toRoot*/) {}
    virtual void PropertyChanged(TWindowProperty /*property*/, bool /*deleted*/) {}
    virtual void CloseRequested() {}
    virtual void Key(const TKeyInput& /*key*/) {}
    // The input method's text in composition changed (top-levels only).
    virtual void PreeditChanged(const TPreedit& /*preedit*/) {}
    virtual void Pointer(const TPointerInput& /*input*/) {}
    virtual void FocusChanged(bool /*focused*/) {}
    virtual void TextDropped(const std::string& /*utf8*/, int /*x*/, int /*y*/) {}
};

// A window of the current backend (Backend.h), made by Create. What is the same on every window
// system (the paint region, the place last told, the registry) lives here; the rest is the
// backend's. Calls shaped after X keep a neutral answer on a backend that has no such thing: it
// is named at each.
class TNativeWindow {
public:
    struct TOptions {
        const TNativeWindow* parent = nullptr;  // none: a top-level window on the root
        TBounds bounds{0, 0, 1, 1};
        TRgb background{0, 0, 0};
        bool takesInput = true;  // selects pointer input (child controls, top-levels)
        // A top-level the window manager leaves alone (a menu): placed where asked, unframed,
        // taking keys only while it holds the grab (GrabInput).
        bool popup = false;
        // A popup's: the window it opens from. X needs none; a window system that places popups
        // relative to a window of the client's (Wayland's xdg_popup) places it by this one's
        // top-level.
        const TNativeWindow* owner = nullptr;
    };
    // A window of the current backend; the display must be open.
    static std::unique_ptr<TNativeWindow> Create(TWindowClient& client, const TOptions& options);
    virtual ~TNativeWindow();
    TNativeWindow(const TNativeWindow&) = delete;
    TNativeWindow& operator=(const TNativeWindow&) = delete;

    TWindowId Id() const { return id_; }
    bool TopLevel() const { return topLevel_; }
    bool Popup() const { return popup_; }
    TWindowClient& Client() const { return client_; }

    // Top-level identity. On X, ICCCM and EWMH: WM_NAME, _NET_WM_NAME, WM_ICON_NAME, WM_CLASS,
    // WM_CLIENT_MACHINE, _NET_WM_PID, WM_PROTOCOLS (WM_DELETE_WINDOW, _NET_WM_PING); elsewhere
    // the title and the application's id (the class's instance).
    virtual void SetTitle(const std::string& title, const std::string& iconTitle) = 0;
    virtual void SetClass(const std::string& instance, const std::string& className) = 0;
    // _NET_WM_ICON's layout: each image as width, height, then ARGB pixels. A backend whose
    // compositor takes icons from the desktop entry ignores it.
    virtual void SetIcon(const std::vector<std::uint32_t>& netWmIcon) = 0;
    virtual void SetTransientFor(const TNativeWindow& owner) = 0;
    virtual void SetDialog() = 0;
    // On X, WM_NORMAL_HINTS with a user-specified position and size: the size is the client
    // area's, the position the frame's top-left corner (NorthWest gravity) or the client area's
    // own (static gravity). Written only on the program's own moves. Where the compositor places
    // windows (FramesToJudge() false), only the size counts.
    virtual void SetPlacementHints(const TBounds& place, TGravity gravity) = 0;

    virtual void Map() = 0;
    virtual void Unmap() = 0;
    virtual void Raise() = 0;
    // Children: the client area in the parent. Top-levels: on the root, as the placement hints'
    // gravity says; a window manager may decide otherwise, and the request stays open until its
    // answer comes (PlaceAnswered). Where the compositor places windows, only the size is asked.
    virtual void MoveResize(const TBounds& place) = 0;
    // Whether the last MoveResize of a top-level has been answered. On X: by a ConfigureNotify of
    // the asked size, real or the manager's synthetic one (ICCCM 4.1.5), that the server made
    // after the request; a manager's synthetic notice of another size is no answer. Where the
    // compositor configures windows: once its configure after the request has come.
    virtual bool PlaceAnswered() const = 0;
    virtual void SetBackground(TRgb colour) = 0;
    // A popup takes every key and pointer event of the screen until ReleaseInput, so that a
    // click outside it reaches it too (at coordinates outside the window). Not awaited: where
    // another client holds a grab, the popup still has its own window's pointer input. A backend
    // whose popups the compositor dismisses itself grabs through its popup protocol or not at all.
    virtual void GrabInput(std::uint32_t time) = 0;
    virtual void ReleaseInput(std::uint32_t time) = 0;
    // Where the point of the window is on the root, asked of the server (one round trip on X);
    // empty where the window system cannot say. "The root" of a window system without global
    // coordinates (Wayland) is the window's top-level, at (0, 0): the point in its coordinates.
    virtual std::optional<TBounds> ToRoot(int x, int y) const = 0;
    // Where the caret of the focused control is, in a top-level's coordinates, with the text's
    // ascent (the baseline's distance from the caret's top): the input method puts its text in
    // composition and its candidates there rather than at a corner of the screen. A backend with
    // no input method ignores it.
    virtual void SetTextCursor(const TBounds& /*caret*/, int /*ascent*/) {}

    // What the window system last said of the window (on X real events; for top-levels the
    // position also from synthetic ConfigureNotify). Where clients are not told their place, a
    // top-level is at (0, 0) with the last configure's size.
    TBounds Place() const { return place_; }
    // The border the window itself has (an X manager that frames without reparenting may give it
    // one): outside the client area, on every side. 0 where the window system has no borders.
    virtual int BorderWidth() const = 0;
    bool IsMapped() const { return mapped_; }
    // The window an X manager reparented the top-level into, or none (0); always none where the
    // window system has no frame windows.
    virtual TWindowId FrameWindow() const = 0;

    // The area that waits to be painted: every exposed rectangle since the last call, clipped to
    // the window; empty when nothing waits.
    std::vector<TBounds> TakePaintRegion();
    bool PaintPending() const { return !paintRegion_.empty(); }
    // Whether what waits to be painted reaches every edge of the window.
    bool WholeWindowPending() const;
    // Asks for a repaint of the rectangle (the program's own damage), gathered like an exposure.
    void Invalidate(const TBounds& rect);

    static TNativeWindow* Find(TWindowId id);
    // Every window of the program, top-levels first in order of creation.
    static std::vector<TNativeWindow*> All();

protected:
    // The backend gives the window its id before it hands the window any event.
    TNativeWindow(TWindowClient& client, const TOptions& options);
    // After a new size in place_: area beyond it is gone, and what waits to be painted is cut to it.
    void ClipPaintRegion();

    TWindowClient& client_;
    TWindowId id_ = 0;
    const bool topLevel_;
    const bool popup_;
    bool mapped_ = false;
    TBounds place_{};
    std::vector<TBounds> paintRegion_;
};

}  // namespace platform::windowing
