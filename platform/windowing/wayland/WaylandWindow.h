#pragma once
// Windows on Wayland. A top-level window is a wl_surface with the xdg_toplevel role (a popup,
// the xdg_popup role), titled and named by the program's app id, decorated by the compositor
// where it offers xdg-decoration and by libdecor elsewhere. Its child windows have no surface:
// they are regions of the top-level's picture (WindowTree.h), so the forms see what they see on
// X: a painter that never draws over mapped children, exposures of what a change uncovers,
// pointer input at the deepest child under the pointer.
//
// The compositor decides a top-level's size and place: the window asks for the size the form
// wants (the whole output, for a full-screen form) and takes what each configure says; nothing
// is drawn before the first configure, which also maps the window and exposes it whole (a
// full-output window given no size first waits a moment for the size a tiler gives). A later
// configure that enlarges it exposes the new area.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "graphics/Colors.h"
#include "graphics/Geometry.h"
#include "windowing/Window.h"
#include "windowing/WindowId.h"
#include "windowing/Buffers.h"
#include "windowing/Region.h"
#include "windowing/SurfaceScale.h"
#include "windowing/WindowTree.h"

struct wl_surface;
struct xdg_surface;
struct xdg_toplevel;
struct xdg_popup;
struct zxdg_toplevel_decoration_v1;
struct libdecor_frame;
struct libdecor_configuration;
struct wp_viewport;
struct wp_fractional_scale_v1;

namespace platform::windowing::wayland {

class TWaylandWindow final : public TNativeWindow {
public:
    TWaylandWindow(TWindowClient& client, const TOptions& options);
    ~TWaylandWindow() override;

    // Every window of the program is one of these while Wayland is the backend.
    static TWaylandWindow* Find(TWindowId id) { return static_cast<TWaylandWindow*>(TNativeWindow::Find(id)); }
    static TWaylandWindow* FindSurface(const wl_surface* surface);

    // The title alone: a compositor shows no icon title. The class's instance is the app id.
    void SetTitle(const std::string& title, const std::string& iconTitle) override;
    void SetClass(const std::string& instance, const std::string& className) override;
    // The compositor takes the icon from the desktop entry the app id names.
    void SetIcon(const std::vector<std::uint32_t>& /*netWmIcon*/) override {}
    // A box of the owner's: the compositor keeps it above the owner (xdg_toplevel.set_parent).
    void SetTransientFor(const TNativeWindow& owner) override;
    // A dialog has the size it asks for: its least and greatest size are that, which tiling
    // compositors take for a window to float.
    void SetDialog() override;
    // Only the size counts: the compositor places windows.
    void SetPlacementHints(const TBounds& /*place*/, TGravity /*gravity*/) override {}
    void Map() override;
    void Unmap() override;
    void Raise() override;
    void MoveResize(const TBounds& place) override;
    // The role's first configure has come (a client cannot place a top-level; a size the client
    // chooses itself is its own at once).
    bool PlaceAnswered() const override { return !awaitingConfigure_; }
    void SetBackground(TRgb colour) override { background_ = colour; }
    // A popup grabs through xdg_popup when it maps, with the serial of the click that opened it;
    // the compositor ends the grab when the popup goes.
    void GrabInput(std::uint32_t /*time*/) override {}
    void ReleaseInput(std::uint32_t /*time*/) override {}
    // In the top-level's coordinates: a client sees no others.
    std::optional<TBounds> ToRoot(int x, int y) const override;
    int BorderWidth() const override { return 0; }
    TWindowId FrameWindow() const override { return 0; }

    // The top-level window whose surface this window draws into, and its parts.
    TWaylandWindow& Surface() const { return *topLevel_; }
    // The window this one is a child of; none for a top-level.
    TWaylandWindow* Parent() const { return parent_; }
    // The buffer's pixels to a unit of the compositor's surface coordinates (top-levels).
    const TSurfaceScale& Scale() const { return topLevel_->scale_; }
    TSurfacePicture* Picture() const { return picture_.get(); }
    TWindowTree* Tree() const { return tree_.get(); }
    // Commits what was drawn since the last commit (top-levels); Flush calls it for every one.
    void CommitDrawing();
    static void CommitAll();

    // From the surface's listeners.
    void OnToplevelConfigure(int width, int height, bool maximized, bool fullscreen);
    void OnSurfaceConfigure(std::uint32_t serial);
    void OnClose();
    void OnPopupDone();
    // libdecor's configure: the size and state, acknowledged through the frame.
    void OnFrameConfigure(libdecor_frame* frame, libdecor_configuration* configuration);
    void OnFrameCommit();
    // Hands the tree's exposures to the windows they are of (as queued events).
    void DeliverExposures();

private:
    void CreateRole();
    // The toplevel role through libdecor, where the compositor decorates nothing; false where
    // libdecor cannot be had.
    bool CreateDecoratedRole();
    void DestroyRole();
    // The configure's size in the buffer's pixels (the size asked for where it gives none), and
    // its handling from the loop.
    // `unsized`: the compositor left the size to the client.
    void Configure(int width, int height, bool unsized);
    // The first configure handled: mapped, told, exposed whole.
    void FirstShown();
    void Exposed(const TRegion& region);
    // Top-levels: the exposed region of one of its windows (in that window's coordinates).
    void FillWithBackground(TWindowId id, const TRegion& region);

    TWaylandWindow* topLevel_;
    TWaylandWindow* parent_ = nullptr;
    TWindowId popupOwner_ = 0;  // the window a popup opens from
    TRgb background_{0, 0, 0};
    TBounds asked_{0, 0, 1, 1};  // the size the program asked for
    std::string title_, appId_;
    TWindowId owner_ = 0;  // the top-level a box belongs to
    bool dialog_ = false;

    // Top-levels only.
    wl_surface* surface_ = nullptr;
    xdg_surface* xdgSurface_ = nullptr;
    xdg_toplevel* toplevel_ = nullptr;
    xdg_popup* xdgPopup_ = nullptr;
    zxdg_toplevel_decoration_v1* decoration_ = nullptr;
    libdecor_frame* frame_ = nullptr;  // the role through libdecor (xdgSurface_ and toplevel_ are its)
    bool maximizeAfterFirstConfigure_ = false;
    bool wantsWholeOutput_ = false;  // asked for as large as the output
    // A first configure with no size answered by a frame of the background alone, the picture
    // waiting for the configure that gives the size (a tiling compositor's).
    bool provisional_ = false;
    std::unique_ptr<TSurfacePicture> picture_;
    std::unique_ptr<TWindowTree> tree_;
    bool configured_ = false;     // the role's first configure came
    bool awaitingConfigure_ = false;
    int pendingWidth_ = 0, pendingHeight_ = 0;  // of the last xdg_toplevel.configure
    bool pendingSized_ = false;   // the compositor gave the size: it is binding
    TSurfaceScale scale_;
    wp_viewport* viewport_ = nullptr;  // at a fractional scale
    int viewportWidth_ = 0, viewportHeight_ = 0;  // the buffer's size its destination was set for
    wp_fractional_scale_v1* fractionalScale_ = nullptr;
};

}  // namespace platform::windowing::wayland
