#pragma once
// Windows of the program: top-level windows (forms, boxes) and their child windows (controls).
// A window hands what the server reports about it to its client, decoded and checked; events
// from other clients follow the rules in OtherClients.h.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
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

struct TServerEvent;  // an event as the backend hands it to the handlers below (xcb/Hooks.h)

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

struct TPointerInput {
    enum class Kind { Press, Release, Motion } kind = Kind::Press;
    int button = 0;  // 1 left, 2 middle, 3 right, 4/5 wheel; 0 for motion
    int x = 0, y = 0;  // in the window's own coordinates
    int rootX = 0, rootY = 0;  // on the root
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
    virtual void Pointer(const TPointerInput& /*input*/) {}
    virtual void FocusChanged(bool /*focused*/) {}
    virtual void TextDropped(const std::string& /*utf8*/, int /*x*/, int /*y*/) {}
};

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
    };
    TNativeWindow(TWindowClient& client, const TOptions& options);
    ~TNativeWindow();
    TNativeWindow(const TNativeWindow&) = delete;
    TNativeWindow& operator=(const TNativeWindow&) = delete;

    TWindowId Id() const { return id_; }
    bool TopLevel() const { return topLevel_; }
    bool Popup() const { return popup_; }
    TWindowClient& Client() const { return client_; }

    // Top-level identity, ICCCM and EWMH: WM_NAME, _NET_WM_NAME, WM_ICON_NAME, WM_CLASS,
    // WM_CLIENT_MACHINE, _NET_WM_PID, WM_PROTOCOLS (WM_DELETE_WINDOW, _NET_WM_PING).
    void SetTitle(const std::string& title, const std::string& iconTitle);
    void SetClass(const std::string& instance, const std::string& className);
    // _NET_WM_ICON: each image as width, height, then ARGB pixels.
    void SetIcon(const std::vector<std::uint32_t>& netWmIcon);
    void SetTransientFor(const TNativeWindow& owner);
    void SetDialog();
    // WM_NORMAL_HINTS with a user-specified position and size: the size is the client area's,
    // the position the frame's top-left corner (NorthWest gravity) or the client area's own
    // (static gravity). Written only on the program's own moves.
    void SetPlacementHints(const TBounds& place, TGravity gravity);

    void Map();
    void Unmap();
    void Raise();
    // Children: the client area in the parent. Top-levels: on the root, as the placement hints'
    // gravity says; a window manager may decide otherwise, and the request stays open until its
    // answer comes (PlaceAnswered).
    void MoveResize(const TBounds& place);
    // Whether the last MoveResize of a top-level has been answered: by a ConfigureNotify of the
    // asked size, real or the manager's synthetic one (ICCCM 4.1.5), that the server made after
    // the request. A manager's synthetic notice of another size is no answer: managers send those
    // of their own accord, also between the request and their handling of it.
    bool PlaceAnswered() const { return !awaitedAnswer_; }
    void SetBackground(TRgb colour);
    // A popup takes every key and pointer event of the screen until ReleaseInput, so that a
    // click outside it reaches it too (at coordinates outside the window). Not awaited: where
    // another client holds a grab, the popup still has its own window's pointer input.
    void GrabInput(std::uint32_t time);
    void ReleaseInput(std::uint32_t time);
    // Where the point of the window is on the root, asked of the server (one round trip); empty
    // where the server cannot say.
    std::optional<TBounds> ToRoot(int x, int y) const;

    // What the server last said of the window (real events; for top-levels the position also
    // from synthetic ConfigureNotify).
    TBounds Place() const { return place_; }
    // The border the window itself has (a manager that frames without reparenting may give it
    // one): outside the client area, on every side.
    int BorderWidth() const { return border_; }
    bool IsMapped() const { return mapped_; }
    // The window a manager reparented the top-level into, or none.
    TWindowId FrameWindow() const { return frame_; }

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

    // What the server reports of the window, one handler for each kind of event; the event table
    // (EventTable.cpp) calls them.
    void OnExpose(const TServerEvent& event);
    void OnConfigureNotify(const TServerEvent& event);
    void OnMapNotify(const TServerEvent& event);
    void OnUnmapNotify(const TServerEvent& event);
    void OnDestroyNotify(const TServerEvent& event);
    void OnReparentNotify(const TServerEvent& event);
    void OnPropertyNotify(const TServerEvent& event);
    void OnClientMessage(const TServerEvent& event);
    void OnKey(const TServerEvent& event);  // press and release
    void OnButtonPress(const TServerEvent& event);
    void OnButtonRelease(const TServerEvent& event);
    void OnMotionNotify(const TServerEvent& event);
    void OnFocus(const TServerEvent& event);  // in and out

private:
    TWindowClient& client_;
    TWindowId id_ = 0;
    bool topLevel_ = false;
    bool popup_ = false;
    bool mapped_ = false;
    bool reparented_ = false;  // into a frame of the window manager's
    TWindowId frame_ = 0;
    TBounds place_{};
    TBounds lastAsked_{};  // the last place asked of the server, answered or not
    int border_ = 0;
    struct TPlaceRequest {
        std::uint32_t sequence = 0;
        int width = 0, height = 0;
    };
    std::optional<TPlaceRequest> awaitedAnswer_;
    std::vector<TBounds> paintRegion_;
};

}  // namespace platform::windowing
