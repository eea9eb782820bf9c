// Hiding the pointer. Two ways together, since neither reaches every server and viewer:
// - XFixes hides the pointer screen-wide, where the server has the extension;
// - every top-level window of the program gets a child that takes no input and draws nothing,
//   whose cursor is empty. The server then shows the empty cursor wherever the pointer is over
//   one of the program's windows, on servers without XFixes too, and remote viewers that are
//   sent the cursor's shape rather than drawn pointers are sent an empty one.
// A child is used rather than a cursor on the window itself, so that whatever cursor the
// toolkit has set there (an I-beam over a text box) is back untouched once the child goes.

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <map>

// Xlib's request macros; last, since it defines min and max as macros.
#include <X11/Xlibint.h>
#undef min
#undef max

#include "x11/X11.h"

namespace platform::x11 {

namespace {

bool pointerHidden = false;
std::map<Window, Window> shields;  // top-level window -> its empty-cursor child

bool HasXFixes() {
    static const bool present = [] {
        int event = 0, error = 0;
        return XFixesQueryExtension(fl_display, &event, &error) != 0;
    }();
    return present;
}

// An empty cursor, made by the core requests alone. Xlib hands a one-bit pixmap and a cursor
// made from pixmaps to libXcursor, which first asks whether the server renders ARGB cursors: a
// RENDER query of three requests and two round trips, at the first paint, where the pointer
// goes. A cursor whose mask is empty never shows a pixel, so there is nothing to ask.
Cursor EmptyCursor() {
    static const Cursor cursor = [] {
        Display* const dpy = fl_display;  // the name that Xlib's request macros use
        Display* const display = dpy;
        // Each identifier is taken inside the request, as Xlib's own calls do: Xlib fetches the
        // next one only once the request is done.
        LockDisplay(display);
        xCreatePixmapReq* pixmap = nullptr;
        GetReq(CreatePixmap, pixmap);
        const Pixmap empty = XAllocID(display);
        pixmap->depth = 1;
        pixmap->pid = static_cast<CARD32>(empty);
        pixmap->drawable = static_cast<CARD32>(DefaultRootWindow(display));
        pixmap->width = 1;
        pixmap->height = 1;
        UnlockDisplay(display);
        SyncHandle();
        // A new pixmap's contents are undefined: cleared, so that the mask shows nothing.
        XGCValues values{};
        values.foreground = 0;
        const GC gc = XCreateGC(display, empty, GCForeground, &values);
        XFillRectangle(display, empty, gc, 0, 0, 1, 1);
        XFreeGC(display, gc);
        LockDisplay(display);
        xCreateCursorReq* request = nullptr;
        GetReq(CreateCursor, request);
        const Cursor c = XAllocID(display);
        request->cid = static_cast<CARD32>(c);
        request->source = static_cast<CARD32>(empty);
        request->mask = static_cast<CARD32>(empty);
        request->foreRed = request->foreGreen = request->foreBlue = 0;
        request->backRed = request->backGreen = request->backBlue = 0;
        request->x = 0;
        request->y = 0;
        UnlockDisplay(display);
        SyncHandle();
        XFreePixmap(display, empty);
        return c;
    }();
    return cursor;
}

void Shield(Window topLevel) {
    if (shields.count(topLevel) != 0) return;
    XSetWindowAttributes attributes{};
    attributes.cursor = EmptyCursor();
    // Wider and higher than any window gets: the parent clips it, and a window that grows while
    // the pointer is hidden stays covered.
    constexpr unsigned kCover = 32767;
    const Window shield = XCreateWindow(fl_display, topLevel, 0, 0, kCover, kCover, 0, 0, InputOnly, CopyFromParent,
                                        CWCursor, &attributes);
    XMapRaised(fl_display, shield);
    shields.emplace(topLevel, shield);
}

void RemoveShields() {
    // A window that the program has destroyed took its child with it.
    for (const auto& [topLevel, shield] : shields)
        if (fl_find(topLevel) != nullptr) XDestroyWindow(fl_display, shield);
    shields.clear();
}

// A compositor was seen to miss the last drawing made before the pointer came back, and to go on
// showing the window's earlier contents: metacity's, on a server that draws the pointer itself,
// with a plain Xlib window as well. Copying each window onto itself changes none of its pixels
// and reports the whole of it as changed once more, which brings every compositor up to date.
void ReportContentsAgain() {
    for (Fl_Window* window = Fl::first_window(); window != nullptr; window = Fl::next_window(window)) {
        if (window->parent() != nullptr || !window->visible()) continue;
        const Window xid = fl_xid(window);
        XGCValues values{};
        values.graphics_exposures = False;
        const GC gc = XCreateGC(fl_display, xid, GCGraphicsExposures, &values);
        XCopyArea(fl_display, xid, xid, gc, 0, 0, static_cast<unsigned>(window->w()), static_cast<unsigned>(window->h()),
                  0, 0);
        XFreeGC(fl_display, gc);
    }
}

// A window of the program that is mapped while the pointer is hidden hides it as well.
int ShieldMappedWindows(void* nativeEvent, void*) {
    const auto* event = static_cast<const XEvent*>(nativeEvent);
    if (pointerHidden && event->type == MapNotify && event->xmap.event == event->xmap.window) {
        if (Fl_Window* window = fl_find(event->xmap.window); window != nullptr && window->parent() == nullptr) {
            Shield(event->xmap.window);
            XFlush(fl_display);
        }
    }
    return 0;  // FLTK handles the event as usual
}

}  // namespace

void SetPointerHidden(bool hidden) {
    static const bool watching = (Fl::add_system_handler(ShieldMappedWindows, nullptr), true);
    (void)watching;
    pointerHidden = hidden;
    if (hidden) {
        for (Fl_Window* window = Fl::first_window(); window != nullptr; window = Fl::next_window(window))
            if (window->parent() == nullptr) Shield(fl_xid(window));
    } else {
        RemoveShields();
    }
    if (HasXFixes()) {
        const Window root = DefaultRootWindow(fl_display);
        if (hidden)
            XFixesHideCursor(fl_display, root);
        else
            XFixesShowCursor(fl_display, root);
    }
    if (!hidden) ReportContentsAgain();
    XFlush(fl_display);
}

}  // namespace platform::x11
