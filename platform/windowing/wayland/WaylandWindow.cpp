#include "windowing/WaylandWindow.h"

#include <libdecor.h>
#include <wayland-client.h>

#include <algorithm>
#include <chrono>

#include "windowing/Connection.h"
#include "windowing/DecorationPreload.h"
#include "windowing/Drawing.h"
#include "windowing/Input.h"
#include "windowing/Libraries.h"
#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace platform::windowing::wayland {

namespace {

TWindowId NextId() {
    static TWindowId next = 0x100;
    return ++next;
}

TConnection& Wayland() { return TConnection::Instance(); }

// The compositor's preferred scale for a surface: kept for the windows made after it, the
// layout being made once for one resolution.
void PreferredScale(void*, wp_fractional_scale_v1*, std::uint32_t per120) {
    Wayland().PreferredScaleHeard(static_cast<int>(per120));
}
const wp_fractional_scale_v1_listener kFractionalScaleListener{PreferredScale};

bool CoversOutput(const TBounds& asked, const TBounds& output) {
    return output.width > 0 && output.height > 0 && asked.width >= output.width && asked.height >= output.height;
}

void ToplevelConfigure(void* data, xdg_toplevel*, std::int32_t width, std::int32_t height, wl_array* states) {
    bool maximized = false, fullscreen = false;
    const auto* state = static_cast<const std::uint32_t*>(states->data);
    for (std::size_t i = 0; i < states->size / sizeof(std::uint32_t); ++i) {
        maximized = maximized || state[i] == XDG_TOPLEVEL_STATE_MAXIMIZED;
        fullscreen = fullscreen || state[i] == XDG_TOPLEVEL_STATE_FULLSCREEN;
    }
    static_cast<TWaylandWindow*>(data)->OnToplevelConfigure(width, height, maximized, fullscreen);
}
void ToplevelClose(void* data, xdg_toplevel*) { static_cast<TWaylandWindow*>(data)->OnClose(); }
// xdg_wm_base is bound at version 2: the bounds and capabilities (4, 5) never come.
const xdg_toplevel_listener kToplevelListener{ToplevelConfigure, ToplevelClose, nullptr, nullptr};

void SurfaceConfigure(void* data, xdg_surface*, std::uint32_t serial) {
    static_cast<TWaylandWindow*>(data)->OnSurfaceConfigure(serial);
}
const xdg_surface_listener kSurfaceListener{SurfaceConfigure};

void PopupConfigure(void* data, xdg_popup*, std::int32_t, std::int32_t, std::int32_t width, std::int32_t height) {
    static_cast<TWaylandWindow*>(data)->OnToplevelConfigure(width, height, false, false);
}
void PopupDone(void* data, xdg_popup*) { static_cast<TWaylandWindow*>(data)->OnPopupDone(); }
const xdg_popup_listener kPopupListener{PopupConfigure, PopupDone, nullptr};

void DecorationError(libdecor*, libdecor_error, const char*) {}
libdecor_interface& DecorationInterface() {
    static libdecor_interface interface = [] {
        libdecor_interface made{};
        made.error = DecorationError;
        return made;
    }();
    return interface;
}

// libdecor's context, made at the first toplevel that wants it; nullptr where it cannot be.
libdecor* Decorations() {
    static libdecor* context = [] {
        libdecor* made = LoadDecorationLibrary() ? libdecor_new(Wayland().Display(), &DecorationInterface()) : nullptr;
        if (made != nullptr) StartDecorationPreload();
        // Its start-up (its globals, its plugin's) answered, so that a frame gets its toplevel at
        // once and can be maximised before its first configure.
        if (made != nullptr) Wayland().Roundtrip();
        return made;
    }();
    return context;
}

void FrameConfigure(libdecor_frame* frame, libdecor_configuration* configuration, void* data) {
    static_cast<TWaylandWindow*>(data)->OnFrameConfigure(frame, configuration);
}
void FrameClose(libdecor_frame*, void* data) { static_cast<TWaylandWindow*>(data)->OnClose(); }
void FrameCommit(libdecor_frame*, void* data) { static_cast<TWaylandWindow*>(data)->OnFrameCommit(); }
void FrameDismissPopup(libdecor_frame*, const char*, void*) {}
libdecor_frame_interface& FrameInterface() {
    static libdecor_frame_interface interface = [] {
        libdecor_frame_interface made{};
        made.configure = FrameConfigure;
        made.close = FrameClose;
        made.commit = FrameCommit;
        made.dismiss_popup = FrameDismissPopup;
        return made;
    }();
    return interface;
}

// A queued event reaches the window only while it lives.
template <typename F>
void PostTo(TWindowId id, F&& handle) {
    Wayland().Post([id, handle = std::forward<F>(handle)] {
        if (TWaylandWindow* window = TWaylandWindow::Find(id)) handle(*window);
    });
}
}  // namespace

TWaylandWindow::TWaylandWindow(TWindowClient& client, const TOptions& options)
    : TNativeWindow(client, options), background_(options.background) {
    id_ = NextId();
    const TBounds& b = options.bounds;
    asked_ = {b.left, b.top, std::max(1, b.width), std::max(1, b.height)};
    if (options.owner != nullptr) popupOwner_ = options.owner->Id();
    TWaylandWindow* parent = options.parent != nullptr ? Find(options.parent->Id()) : nullptr;
    if (parent != nullptr) {
        parent_ = parent;
        topLevel_ = parent->topLevel_;
        topLevel_->tree_->Add(id_, parent->id_, asked_);
    } else {
        topLevel_ = this;
        // Chosen once: the program's layout is made for one resolution (DesktopDpi).
        scale_ = Wayland().DrawingScale();
        tree_ = std::make_unique<TWindowTree>(id_, asked_.width, asked_.height);
        picture_ = std::make_unique<TSurfacePicture>(Wayland().Shm());
        surface_ = wl_compositor_create_surface(Wayland().Compositor());
        wl_surface_set_user_data(surface_, this);
        // At a fraction the buffer is drawn in the output's pixels and shown at its size in units.
        if (scale_.Fractional()) viewport_ = wp_viewporter_get_viewport(Wayland().Viewporter(), surface_);
        if (Wayland().FractionalScales() != nullptr) {
            fractionalScale_ = wp_fractional_scale_manager_v1_get_fractional_scale(Wayland().FractionalScales(), surface_);
            wp_fractional_scale_v1_add_listener(fractionalScale_, &kFractionalScaleListener, this);
        }
    }
}

TWaylandWindow::~TWaylandWindow() {
    if (!TopLevel()) {
        if (Find(topLevel_->id_) == topLevel_) {
            topLevel_->tree_->Remove(id_);
            topLevel_->DeliverExposures();
        }
        return;
    }
    DestroyRole();
    picture_.reset();
    if (fractionalScale_ != nullptr) wp_fractional_scale_v1_destroy(fractionalScale_);
    if (viewport_ != nullptr) wp_viewport_destroy(viewport_);
    if (surface_ != nullptr) wl_surface_destroy(surface_);
}

TWaylandWindow* TWaylandWindow::FindSurface(const wl_surface* surface) {
    if (surface == nullptr) return nullptr;
    for (TNativeWindow* window : All()) {
        auto* w = static_cast<TWaylandWindow*>(window);
        if (w->surface_ == surface) return w;
    }
    return nullptr;
}

void TWaylandWindow::SetTitle(const std::string& title, const std::string& /*iconTitle*/) {
    title_ = title;
    if (frame_ != nullptr)
        libdecor_frame_set_title(frame_, title.c_str());
    else if (toplevel_ != nullptr)
        xdg_toplevel_set_title(toplevel_, title.c_str());
}

void TWaylandWindow::SetClass(const std::string& instance, const std::string& /*className*/) {
    // The class's instance is the program's name, which its desktop entry is named after.
    const std::string& appId = instance;
    appId_ = appId;
    if (frame_ != nullptr)
        libdecor_frame_set_app_id(frame_, appId.c_str());
    else if (toplevel_ != nullptr)
        xdg_toplevel_set_app_id(toplevel_, appId.c_str());
}

void TWaylandWindow::SetTransientFor(const TNativeWindow& owner) {
    owner_ = static_cast<const TWaylandWindow&>(owner).Surface().id_;
    const TWaylandWindow* shown = Find(owner_);
    if (frame_ != nullptr && shown != nullptr && shown->frame_ != nullptr)
        libdecor_frame_set_parent(frame_, shown->frame_);
    else if (toplevel_ != nullptr && shown != nullptr && shown->toplevel_ != nullptr)
        xdg_toplevel_set_parent(toplevel_, shown->toplevel_);
}

void TWaylandWindow::SetDialog() {
    dialog_ = true;
    const int width = scale_.SizeToUnits(asked_.width), height = scale_.SizeToUnits(asked_.height);
    if (frame_ != nullptr) {
        libdecor_frame_set_min_content_size(frame_, width, height);
        libdecor_frame_set_max_content_size(frame_, width, height);
    } else if (toplevel_ != nullptr) {
        xdg_toplevel_set_min_size(toplevel_, width, height);
        xdg_toplevel_set_max_size(toplevel_, width, height);
    }
}

bool TWaylandWindow::CreateDecoratedRole() {
    libdecor* context = Decorations();
    if (context == nullptr) return false;
    frame_ = libdecor_decorate(context, surface_, &FrameInterface(), this);
    if (frame_ == nullptr) return false;
    if (!title_.empty()) libdecor_frame_set_title(frame_, title_.c_str());
    if (!appId_.empty()) libdecor_frame_set_app_id(frame_, appId_.c_str());
    if (dialog_) SetDialog();
    if (scale_.BufferScale() > 1 && wl_surface_get_version(surface_) >= WL_SURFACE_SET_BUFFER_SCALE_SINCE_VERSION)
        wl_surface_set_buffer_scale(surface_, scale_.BufferScale());
    libdecor_frame_map(frame_);
    // libdecor makes the frame's xdg_toplevel at the mapping where its own start-up is through,
    // else by the first configure; the requests that go to it wait for it.
    xdgSurface_ = libdecor_frame_get_xdg_surface(frame_);
    toplevel_ = libdecor_frame_get_xdg_toplevel(frame_);
    if (toplevel_ != nullptr)
        if (const TWaylandWindow* owner = Find(owner_); owner != nullptr && owner->frame_ != nullptr)
            libdecor_frame_set_parent(frame_, owner->frame_);
    // libdecor's first configure gives the whole window's size for the content's, before its frame
    // has a size: maximised at once, the content and its frame would not fit the output, which the
    // compositor takes for a protocol error. So the first configure is answered without showing
    // anything, and the maximised one that answers the request is the first the window shows.
    maximizeAfterFirstConfigure_ = CoversOutput(asked_, Wayland().PrimaryOutput());
    wantsWholeOutput_ = maximizeAfterFirstConfigure_;
    awaitingConfigure_ = true;
    return true;
}

void TWaylandWindow::CreateRole() {
    TConnection& c = Wayland();
    // Where the compositor draws no frames, libdecor draws them (GNOME, weston).
    if (!popup_ && c.Decorations() == nullptr && CreateDecoratedRole()) return;
    xdgSurface_ = xdg_wm_base_get_xdg_surface(c.WmBase(), surface_);
    xdg_surface_add_listener(xdgSurface_, &kSurfaceListener, this);
    // A popup hangs off the top-level of the window it opens from, else the last one shown.
    const TWaylandWindow* popupParent = nullptr;
    if (popup_) {
        if (const TWaylandWindow* owner = Find(popupOwner_)) popupParent = &owner->Surface();
        if (popupParent == nullptr || popupParent->xdgSurface_ == nullptr || !popupParent->configured_) {
            popupParent = nullptr;
            for (TNativeWindow* window : All()) {
                const auto* w = static_cast<const TWaylandWindow*>(window);
                if (w->TopLevel() && !w->popup_ && w->xdgSurface_ != nullptr && w->configured_) popupParent = w;
            }
        }
    }
    if (popup_ && popupParent != nullptr) {
        xdg_positioner* positioner = xdg_wm_base_create_positioner(c.WmBase());
        xdg_positioner_set_size(positioner, scale_.SizeToUnits(asked_.width), scale_.SizeToUnits(asked_.height));
        // A popup's place is in its parent's coordinates, the program's "root" on Wayland.
        xdg_positioner_set_anchor_rect(positioner, scale_.PlaceToUnits(asked_.left), scale_.PlaceToUnits(asked_.top), 1, 1);
        xdg_positioner_set_anchor(positioner, XDG_POSITIONER_ANCHOR_TOP_LEFT);
        xdg_positioner_set_gravity(positioner, XDG_POSITIONER_GRAVITY_BOTTOM_RIGHT);
        xdg_positioner_set_constraint_adjustment(
            positioner, XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_SLIDE_X | XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_SLIDE_Y |
                            XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_FLIP_Y);
        xdgPopup_ = xdg_surface_get_popup(xdgSurface_, popupParent->xdgSurface_, positioner);
        xdg_positioner_destroy(positioner);
        xdg_popup_add_listener(xdgPopup_, &kPopupListener, this);
        // A menu takes the pointer and keys while it is open; the compositor dismisses it (done)
        // at a click elsewhere. A grab needs the serial of the input that opened it.
        if (c.Seat() != nullptr && LastButtonSerial() != 0) xdg_popup_grab(xdgPopup_, c.Seat(), LastButtonSerial());
    } else {
        toplevel_ = xdg_surface_get_toplevel(xdgSurface_);
        xdg_toplevel_add_listener(toplevel_, &kToplevelListener, this);
        if (!title_.empty()) xdg_toplevel_set_title(toplevel_, title_.c_str());
        if (!appId_.empty()) xdg_toplevel_set_app_id(toplevel_, appId_.c_str());
        if (const TWaylandWindow* owner = Find(owner_); owner != nullptr && owner->toplevel_ != nullptr)
            xdg_toplevel_set_parent(toplevel_, owner->toplevel_);
        if (dialog_) SetDialog();
        // A client cannot place itself: a window of the output's size that the compositor places
        // below its panel hangs off the output. Maximised, it covers what the output has room for.
        wantsWholeOutput_ = CoversOutput(asked_, c.PrimaryOutput());
        if (wantsWholeOutput_) xdg_toplevel_set_maximized(toplevel_);
        if (c.Decorations() != nullptr) {
            decoration_ = zxdg_decoration_manager_v1_get_toplevel_decoration(c.Decorations(), toplevel_);
            zxdg_toplevel_decoration_v1_set_mode(decoration_, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
        }
    }
    if (scale_.BufferScale() > 1 && wl_surface_get_version(surface_) >= WL_SURFACE_SET_BUFFER_SCALE_SINCE_VERSION)
        wl_surface_set_buffer_scale(surface_, scale_.BufferScale());
    // The role's first commit carries no buffer; the compositor answers with the first configure.
    wl_surface_commit(surface_);
    awaitingConfigure_ = true;
}

void TWaylandWindow::DestroyRole() {
    if (frame_ != nullptr) {
        // The frame's xdg_surface and xdg_toplevel are libdecor's.
        libdecor_frame_unref(frame_);
        frame_ = nullptr;
        xdgSurface_ = nullptr;
        toplevel_ = nullptr;
    }
    if (decoration_ != nullptr) zxdg_toplevel_decoration_v1_destroy(decoration_);
    if (xdgPopup_ != nullptr) xdg_popup_destroy(xdgPopup_);
    if (toplevel_ != nullptr) xdg_toplevel_destroy(toplevel_);
    if (xdgSurface_ != nullptr) xdg_surface_destroy(xdgSurface_);
    decoration_ = nullptr;
    xdgPopup_ = nullptr;
    toplevel_ = nullptr;
    xdgSurface_ = nullptr;
    configured_ = false;
    provisional_ = false;
    awaitingConfigure_ = false;
}

void TWaylandWindow::Map() {
    if (!TopLevel()) {
        if (mapped_) return;
        mapped_ = true;
        topLevel_->tree_->SetMapped(id_, true);
        PostTo(id_, [](TWaylandWindow& w) { w.client_.Mapped(); });
        topLevel_->DeliverExposures();
        return;
    }
    if (xdgSurface_ == nullptr) CreateRole();
}

void TWaylandWindow::Unmap() {
    if (!TopLevel()) {
        if (!mapped_) return;
        mapped_ = false;
        topLevel_->tree_->SetMapped(id_, false);
        paintRegion_.clear();
        PostTo(id_, [](TWaylandWindow& w) { w.client_.Unmapped(); });
        topLevel_->DeliverExposures();
        return;
    }
    if (xdgSurface_ == nullptr) return;
    // Unmapped: the role goes and the surface shows nothing; a new Map starts over.
    DestroyRole();
    wl_surface_attach(surface_, nullptr, 0, 0);
    wl_surface_commit(surface_);
    viewportWidth_ = viewportHeight_ = 0;
    tree_->SetMapped(id_, false);
    tree_->TakeExposures();
    paintRegion_.clear();
    if (mapped_) {
        mapped_ = false;
        PostTo(id_, [](TWaylandWindow& w) { w.client_.Unmapped(); });
    }
}

void TWaylandWindow::Raise() {
    if (!TopLevel()) {
        topLevel_->tree_->Raise(id_);
        topLevel_->DeliverExposures();
    }
}

void TWaylandWindow::MoveResize(const TBounds& place) {
    const TBounds asked{place.left, place.top, std::max(1, place.width), std::max(1, place.height)};
    if (!TopLevel()) {
        asked_ = asked;
        place_ = asked;
        ClipPaintRegion();
        topLevel_->tree_->MoveResize(id_, asked);
        PostTo(id_, [asked](TWaylandWindow& w) { w.client_.Configured(asked); });
        topLevel_->DeliverExposures();
        return;
    }
    const bool resized = asked.width != asked_.width || asked.height != asked_.height;
    asked_ = asked;
    if (dialog_ && resized) SetDialog();
    // The compositor decides: before the first configure the size goes with the first buffer;
    // afterwards the client's own size stands only where the compositor leaves it the choice.
    if (configured_ && resized && !pendingSized_) {
        const int width = scale_.FitPixels(asked_.width), height = scale_.FitPixels(asked_.height);
        picture_->Resize(width, height, PictureFormatPixel(background_));
        tree_->MoveResize(id_, {0, 0, width, height});
        place_ = {0, 0, width, height};
        ClipPaintRegion();
        PostTo(id_, [](TWaylandWindow& w) { w.client_.Configured(w.Place()); });
        DeliverExposures();
    }
}

std::optional<TBounds> TWaylandWindow::ToRoot(int x, int y) const {
    const auto [ox, oy] = topLevel_->tree_->Origin(id_);
    return TBounds{ox + x, oy + y, 0, 0};
}

void TWaylandWindow::OnToplevelConfigure(int width, int height, bool maximized, bool fullscreen) {
    pendingWidth_ = width;
    pendingHeight_ = height;
    // A size the compositor gives (a tile, a maximised or full-screen window) is the window's
    // until it gives another; only where it gives none does the client choose.
    pendingSized_ = maximized || fullscreen || (width > 0 && height > 0);
}

void TWaylandWindow::OnSurfaceConfigure(std::uint32_t serial) {
    // Acknowledged at once: the next commit is the one that answers it, and every commit comes
    // from the loop after this event has been handled.
    xdg_surface_ack_configure(xdgSurface_, serial);
    // The compositor's sizes are in its units; a buffer's must be a whole number of them.
    Configure(pendingWidth_ > 0 ? scale_.ToPixels(pendingWidth_) : scale_.FitPixels(asked_.width),
              pendingHeight_ > 0 ? scale_.ToPixels(pendingHeight_) : scale_.FitPixels(asked_.height),
              pendingWidth_ <= 0 || pendingHeight_ <= 0);
}

void TWaylandWindow::OnFrameConfigure(libdecor_frame* frame, libdecor_configuration* configuration) {
    int width = 0, height = 0;
    const bool sized = libdecor_configuration_get_content_size(configuration, frame, &width, &height);
    if (!sized || width <= 0 || height <= 0) {
        width = scale_.SizeToUnits(asked_.width);
        height = scale_.SizeToUnits(asked_.height);
    }
    libdecor_window_state state = LIBDECOR_WINDOW_STATE_NONE;
    if (libdecor_configuration_get_window_state(configuration, &state))
        pendingSized_ = sized || (state & (LIBDECOR_WINDOW_STATE_MAXIMIZED | LIBDECOR_WINDOW_STATE_FULLSCREEN)) != 0;
    // The frame's state carries the content's size to the decorations and acknowledges the
    // configure; the configuration lives only during this call.
    WaitDecorationPreload();
    libdecor_state* content = libdecor_state_new(width, height);
    libdecor_frame_commit(frame, content, configuration);
    libdecor_state_free(content);
    xdgSurface_ = libdecor_frame_get_xdg_surface(frame);
    toplevel_ = libdecor_frame_get_xdg_toplevel(frame);
    if (maximizeAfterFirstConfigure_) {
        maximizeAfterFirstConfigure_ = false;
        libdecor_frame_set_maximized(frame);
        return;
    }
    Configure(scale_.ToPixels(width), scale_.ToPixels(height), !sized);
}

void TWaylandWindow::OnFrameCommit() {
    if (surface_ != nullptr) wl_surface_commit(surface_);
}

// How long a full-output window that was given no size waits for the configure that gives one:
// sway tiles a window only after it maps, and shows it only once the client answers that
// configure (or 200 ms later), so a picture begun at once would show from its middle.
constexpr std::chrono::milliseconds kTilePatience{300};

void TWaylandWindow::Configure(int width, int height, bool unsized) {
    PostTo(id_, [width, height, unsized](TWaylandWindow& w) {
        // A configure of a role that went since (the window unmapped) is of no use.
        if (w.xdgSurface_ == nullptr && w.frame_ == nullptr) return;
        const bool first = !w.configured_ || w.provisional_;
        w.configured_ = true;
        w.picture_->Resize(width, height, PictureFormatPixel(w.background_));
        w.tree_->MoveResize(w.id_, {0, 0, width, height});
        // No client is told where its window is: a top-level is at (0, 0) of its own coordinates.
        w.place_ = {0, 0, width, height};
        w.ClipPaintRegion();
        if (first && unsized && w.wantsWholeOutput_ && !w.provisional_) {
            // The background alone goes out with the next flush; the picture waits.
            w.provisional_ = true;
            const TWindowId id = w.id_;
            Wayland().CallAt(std::chrono::steady_clock::now() + kTilePatience, [id] {
                PostTo(id, [](TWaylandWindow& late) {
                    if (late.provisional_) late.FirstShown();
                });
            });
            return;
        }
        if (first) {
            w.FirstShown();
            return;
        }
        w.client_.Configured(w.Place());
        w.DeliverExposures();
    });
}

void TWaylandWindow::FirstShown() {
    provisional_ = false;
    awaitingConfigure_ = false;
    mapped_ = true;
    tree_->SetMapped(id_, true);
    client_.Configured(Place());
    client_.Mapped();
    DeliverExposures();
}

void TWaylandWindow::OnPopupDone() {
    // The compositor dismisses a popup at a click elsewhere; a popup of the library hears of that
    // click as on X under its grab, as a press outside it.
    PostTo(id_, [](TWaylandWindow& w) {
        TPointerInput outside;
        outside.kind = TPointerInput::Kind::Press;
        outside.button = 1;
        outside.x = outside.y = -1;
        w.client_.Pointer(outside);
    });
}

void TWaylandWindow::OnClose() {
    PostTo(id_, [](TWaylandWindow& w) { w.client_.CloseRequested(); });
}

void TWaylandWindow::Exposed(const TRegion& region) {
    if (region.Empty()) return;
    for (const TBounds& r : region.Rectangles()) Invalidate(r);
    client_.Exposed();
}

void TWaylandWindow::DeliverExposures() {
    if (!TopLevel()) return topLevel_->DeliverExposures();
    for (auto& [id, region] : tree_->TakeExposures()) {
        FillWithBackground(id, region);
        PostTo(id, [region](TWaylandWindow& w) { w.Exposed(region); });
    }
}

void TWaylandWindow::FillWithBackground(TWindowId id, const TRegion& region) {
    // As an X server does, an exposed area shows the window's background at once, so that what
    // waits for its paint (a child behind a long paint of its parent) is never stale or black.
    const TWaylandWindow* window = Find(id);
    pixman_image_t* image = configured_ ? picture_->Image() : nullptr;
    if (window == nullptr || image == nullptr) return;
    TRegion area = region;
    const auto [x, y] = tree_->Origin(id);
    area.Translate(x, y);
    area.Intersect(tree_->VisibleOnSurface(id));
    if (area.Empty()) return;
    FillRegion(image, area, window->background_);
    picture_->Damage(area);
}

void TWaylandWindow::CommitDrawing() {
    if (!TopLevel() || !configured_ || xdgSurface_ == nullptr) return;
    // The viewport's size goes with the buffer of that size, in the same commit.
    if (viewport_ != nullptr && (picture_->Width() != viewportWidth_ || picture_->Height() != viewportHeight_)) {
        viewportWidth_ = picture_->Width();
        viewportHeight_ = picture_->Height();
        wp_viewport_set_destination(viewport_, scale_.SizeToUnits(viewportWidth_), scale_.SizeToUnits(viewportHeight_));
    }
    picture_->Commit(surface_);
}

void TWaylandWindow::CommitAll() {
    for (TNativeWindow* window : All()) static_cast<TWaylandWindow*>(window)->CommitDrawing();
}

}  // namespace platform::windowing::wayland
