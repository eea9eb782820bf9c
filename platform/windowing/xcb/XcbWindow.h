#pragma once
// A window on X: what the server reports of it, one handler for each kind of event, which the
// event table (EventTable.cpp) calls; and what X alone knows of it (the frame window a manager
// reparented it into, its border, the place request awaiting its answer).

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>

#include "windowing/Window.h"

namespace platform::windowing {

// The server's event as the window's handlers receive it.
struct TServerEvent {
    const xcb_generic_event_t& event;
};

class TXcbWindow final : public TNativeWindow {
public:
    TXcbWindow(TWindowClient& client, const TOptions& options);
    ~TXcbWindow() override;

    // Every window of the program is one of these while X is the backend.
    static TXcbWindow* Find(xcb_window_t id) { return static_cast<TXcbWindow*>(TNativeWindow::Find(id)); }

    void SetTitle(const std::string& title, const std::string& iconTitle) override;
    void SetClass(const std::string& instance, const std::string& className) override;
    void SetIcon(const std::vector<std::uint32_t>& netWmIcon) override;
    void SetTransientFor(const TNativeWindow& owner) override;
    void SetDialog() override;
    void SetPlacementHints(const TBounds& place, TGravity gravity) override;
    void Map() override;
    void Unmap() override;
    void Raise() override;
    void MoveResize(const TBounds& place) override;
    bool PlaceAnswered() const override { return !awaitedAnswer_; }
    void SetBackground(TRgb colour) override;
    void GrabInput(std::uint32_t time) override;
    void ReleaseInput(std::uint32_t time) override;
    std::optional<TBounds> ToRoot(int x, int y) const override;
    void SetTextCursor(const TBounds& caret, int ascent) override;
    int BorderWidth() const override { return border_; }
    TWindowId FrameWindow() const override { return frame_; }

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
    bool reparented_ = false;  // into a frame of the window manager's
    TWindowId frame_ = 0;
    TBounds lastAsked_{};  // the last place asked of the server, answered or not
    int border_ = 0;
    struct TPlaceRequest {
        std::uint32_t sequence = 0;
        int width = 0, height = 0;
    };
    std::optional<TPlaceRequest> awaitedAnswer_;
};

}  // namespace platform::windowing
