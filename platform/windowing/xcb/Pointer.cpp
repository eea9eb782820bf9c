// An input-only child with an empty cursor is used rather than a cursor on the window itself, so
// that whatever cursor the window has set (an I-beam over a text box) is back untouched once the
// child goes.

#include "windowing/Pointer.h"

#include <xcb/xcb_cursor.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "base/SharedLibrary.h"
#include "base/SysUtils.h"
#include "windowing/Display.h"
#include "windowing/Hooks.h"
#include "windowing/Reply.h"
#include "windowing/Window.h"
#include "windowing/XcbBackend.h"

namespace platform::windowing {

namespace {

// libxcb-cursor (and libxcb-image and libxcb-shm, which it brings) is opened when the first
// shape is set, after the first picture, rather than at exec.
struct TCursorLibrary {
    decltype(&::xcb_cursor_context_new) xcb_cursor_context_new = nullptr;
    decltype(&::xcb_cursor_load_cursor) xcb_cursor_load_cursor = nullptr;
};

// The theme's cursor context; nullptr, with one line on standard error where the library cannot
// be loaded, or where the context cannot be made.
xcb_cursor_context_t* CursorContext(TCursorLibrary& library) {
    TSharedLibrary opened;
    if (!(opened.Open("libxcb-cursor.so.0") && opened.Bind(library.xcb_cursor_context_new, "xcb_cursor_context_new") &&
          opened.Bind(library.xcb_cursor_load_cursor, "xcb_cursor_load_cursor"))) {
        std::fprintf(stderr, "%s: the pointer keeps its shape: %s\n", ModuleFileName().c_str(), opened.Error().c_str());
        return nullptr;
    }
    xcb_cursor_context_t* context = nullptr;
    if (library.xcb_cursor_context_new(Connection(), const_cast<xcb_screen_t*>(&Screen()), &context) < 0) return nullptr;
    return context;
}

// The theme's cursor for the shape: its own name first, then the name of the core cursor font's
// glyph, which libxcb-cursor makes from that font where no theme has it. None where neither is
// there (the window then shows its parent's).
xcb_cursor_t ThemeCursor(TPointerShape shape) {
    static TCursorLibrary library;
    static xcb_cursor_context_t* const context = CursorContext(library);
    static std::map<TPointerShape, xcb_cursor_t> loaded;
    if (auto it = loaded.find(shape); it != loaded.end()) return it->second;
    xcb_cursor_t cursor = XCB_CURSOR_NONE;
    if (context != nullptr) {
        const char* const names[2][2] = {{"default", "left_ptr"}, {"text", "xterm"}};
        for (const char* name : names[shape == TPointerShape::Text ? 1 : 0])
            if ((cursor = library.xcb_cursor_load_cursor(context, name)) != XCB_CURSOR_NONE) break;
    }
    loaded.emplace(shape, cursor);
    return cursor;
}

bool pointerHidden = false;
std::map<xcb_window_t, xcb_window_t> shields;  // top-level window -> its empty-cursor child

// A cursor made by the core requests alone from a one-bit pixmap whose mask shows nothing: no
// question to the server about the cursors it can render.
xcb_cursor_t EmptyCursor() {
    static const xcb_cursor_t cursor = [] {
        xcb_connection_t* c = Connection();
        const xcb_pixmap_t empty = xcb_generate_id(c);
        xcb_create_pixmap(c, 1, empty, Root(), 1, 1);
        // A new pixmap's contents are undefined.
        const xcb_gcontext_t gc = xcb_generate_id(c);
        const std::uint32_t foreground = 0;
        xcb_create_gc(c, gc, empty, XCB_GC_FOREGROUND, &foreground);
        const xcb_rectangle_t all{0, 0, 1, 1};
        xcb_poly_fill_rectangle(c, empty, gc, 1, &all);
        xcb_free_gc(c, gc);
        const xcb_cursor_t made = xcb_generate_id(c);
        xcb_create_cursor(c, made, empty, empty, 0, 0, 0, 0, 0, 0, 0, 0);
        xcb_free_pixmap(c, empty);
        return made;
    }();
    return cursor;
}

void Shield(xcb_window_t topLevel) {
    if (shields.count(topLevel) != 0) return;
    xcb_connection_t* c = Connection();
    const xcb_window_t shield = xcb_generate_id(c);
    const std::uint32_t cursor = EmptyCursor();
    // Wider and higher than any window gets: the parent clips it, and a window that grows while
    // the pointer is hidden stays covered.
    constexpr std::uint16_t kCover = 32767;
    xcb_create_window(c, 0, shield, topLevel, 0, 0, kCover, kCover, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_CURSOR, &cursor);
    // Over the controls made before it and after it alike.
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, shield, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_map_window(c, shield);
    shields.emplace(topLevel, shield);
}

std::vector<TNativeWindow*> TopLevels() {
    std::vector<TNativeWindow*> windows = TNativeWindow::All();
    std::erase_if(windows, [](const TNativeWindow* w) { return !w->TopLevel(); });
    return windows;
}

void RemoveShields() {
    // A window that the program has destroyed took its child with it.
    const std::vector<TNativeWindow*> windows = TopLevels();
    for (const auto& [topLevel, shield] : shields) {
        const bool alive =
            std::any_of(windows.begin(), windows.end(), [&](const TNativeWindow* w) { return w->Id() == topLevel; });
        if (alive) xcb_destroy_window(Connection(), shield);
    }
    shields.clear();
}

// A compositor was seen to miss the last drawing made before the pointer came back, and to go on
// showing the window's earlier contents; so does the server's own composition of a window whose
// frame has another depth (a manager's 32-bit frame around a 24-bit window is redirected off the
// screen without any compositor). Copying such a window onto itself changes none of its pixels
// and reports the whole of it as changed once more. Both questions go out at once.
void ReportContentsAgain() {
    xcb_connection_t* c = Connection();
    const auto ownerCookie = xcb_get_selection_owner(c, AtomOf(TAtom::_NET_WM_CM_S0));
    struct TAsked {
        const TNativeWindow* window;
        xcb_get_geometry_cookie_t own, frame;
    };
    std::vector<TAsked> asked;
    for (const TNativeWindow* window : TopLevels())
        if (window->IsMapped() && window->FrameWindow() != XCB_WINDOW_NONE)
            asked.push_back({window, xcb_get_geometry(c, window->Id()), xcb_get_geometry(c, window->FrameWindow())});
    const auto owner = QuietReply<xcb_get_selection_owner_reply_t>(c, ownerCookie, xcb_get_selection_owner_reply);
    const bool compositorRuns = owner && owner->owner != XCB_WINDOW_NONE;
    std::vector<const TNativeWindow*> redirected;
    for (const TAsked& a : asked) {
        const auto own = QuietReply<xcb_get_geometry_reply_t>(c, a.own, xcb_get_geometry_reply);
        const auto frame = QuietReply<xcb_get_geometry_reply_t>(c, a.frame, xcb_get_geometry_reply);
        if (own && frame && own->depth != frame->depth) redirected.push_back(a.window);
    }
    for (const TNativeWindow* window : TopLevels()) {
        if (!window->IsMapped()) continue;
        if (!compositorRuns && std::find(redirected.begin(), redirected.end(), window) == redirected.end()) continue;
        const xcb_gcontext_t gc = xcb_generate_id(c);
        const std::uint32_t noExposures = 0;
        xcb_create_gc(c, gc, window->Id(), XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
        const TBounds place = window->Place();
        xcb_copy_area(c, window->Id(), window->Id(), gc, 0, 0, 0, 0, static_cast<std::uint16_t>(place.width),
                      static_cast<std::uint16_t>(place.height));
        xcb_free_gc(c, gc);
    }
}

}  // namespace

void TXcbBackend::SetPointerShape(xcb_window_t window, TPointerShape shape) {
    const xcb_cursor_t cursor = ThemeCursor(shape);
    if (cursor != XCB_CURSOR_NONE) xcb_change_window_attributes(Connection(), window, XCB_CW_CURSOR, &cursor);
}

void TXcbBackend::SetPointerHidden(bool hidden) {
    if (!DisplayIsOpen()) return;
    pointerHidden = hidden;
    if (hidden) {
        for (const TNativeWindow* window : TopLevels()) Shield(window->Id());
    } else {
        RemoveShields();
    }
    if (Extension(TExtension::XFixes) != nullptr) {
        if (hidden)
            xcb_xfixes_hide_cursor(Connection(), Root());
        else
            xcb_xfixes_show_cursor(Connection(), Root());
    }
    if (!hidden) ReportContentsAgain();
    Flush();
}

bool TXcbBackend::PointerHidden() { return pointerHidden; }

void TopLevelMapped(xcb_window_t window) {
    if (!pointerHidden || shields.count(window) != 0) return;
    Shield(window);
    Flush();
}

}  // namespace platform::windowing
