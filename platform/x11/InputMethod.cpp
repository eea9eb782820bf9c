// The toolkit's input method: opened at the first key, and its font set made only where the
// input method can use it.
//
// FLTK opens its input method while it sets up the display, before any window exists. In a
// UTF-8 locale that makes Xlib read and compile the locale's whole Compose table, some 10 ms of
// processor time and half a megabyte that stays, and an input method server, where XMODIFIERS
// names one, costs round trips on top: all of it before the first picture, for keys that nobody
// may ever type. So the program links FLTK's call to XOpenIM through the function here (the
// linker's --wrap, set where the part is linked), which refuses it until a key comes to one of
// the program's windows, as other toolkits open theirs once text input begins. Then, before FLTK
// handles that key, FLTK is made to open the input method the way it does by itself when the
// pointer enters one of its windows while it has none, and to tie its input context to the
// focused window the way it does on a focus change, from events replayed to FLTK alone: the
// widgets saw the real ones. The key is then composed like every later one. (Xlib's compose
// cache would make the opening cheap where one exists, but Xlib writes one only into a folder
// that the user or the system made for it, never as root, and the program itself writes
// nothing: it cannot count on one.)
//
// FLTK also makes a font set for the input method as soon as it opens one, for the styles that
// draw the text being composed at the cursor ("over the spot"). Xlib makes a font set by asking
// the server for matching fonts once or twice per character set of the locale: some thirty
// round trips in a UTF-8 locale. Input methods without such a style (Xlib's own, which composes
// dead keys and Compose sequences) never use the font set, and FLTK then creates its input
// context without one. So XCreateFontSet is linked here too: the font set is made as before
// where an open input method offers a style that draws at the spot, and is left out elsewhere,
// in which case FLTK asks again the next time it makes an input context.

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

extern "C" {
XFontSet __real_XCreateFontSet(Display* display, const char* baseFontNames, char*** missingCharsets,
                               int* missingCount, char** defaultString);
XIM __real_XOpenIM(Display* display, XrmDatabase database, char* resourceName, char* resourceClass);
Status __real_XCloseIM(XIM im);
}

// FLTK's own state, which it keeps for its X events and which the replayed events must leave as
// the real ones made it.
extern XIC fl_xim_ic;            // the input context, null while there is none
extern Fl_Window* fl_xfocus;     // the window that has the keyboard focus
extern Fl_Window* fl_xmousewin;  // the window under the pointer

namespace {

// The input methods that are open, the latest last.
std::vector<XIM>& OpenInputMethods() {
    static std::vector<XIM> open;
    return open;
}

bool DrawsAtTheSpot(XIM im) {
    XIMStyles* styles = nullptr;
    if (XGetIMValues(im, XNQueryInputStyle, &styles, nullptr) != nullptr || styles == nullptr) return false;
    bool found = false;
    for (unsigned short i = 0; i < styles->count_styles && !found; ++i)
        found = (styles->supported_styles[i] & XIMPreeditPosition) != 0;
    XFree(styles);
    return found;
}

bool FontSetUsable() {
    const std::vector<XIM>& open = OpenInputMethods();
    // A font set asked for with no input method open is not the toolkit's: made as asked.
    return open.empty() || std::any_of(open.begin(), open.end(), DrawsAtTheSpot);
}

// FLTK asked before the first key and was refused.
bool refused = false;
// FLTK was made to ask again, at the first key: XOpenIM goes through from then on.
bool handed = false;

void (*toolkitWarning)(const char*, ...) = nullptr;

// FLTK warns on the first refusal, which is the program's own doing and no fault; any other
// warning goes on to FLTK's handler, which is back in place after one call.
void DropRefusalWarning(const char* format, ...) {
    Fl::warning = toolkitWarning;
    if (std::strcmp(format, "XOpenIM() failed") == 0) return;
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    toolkitWarning("%s", text);
}

// Hands an event to FLTK as if the server had sent it, for what FLTK does with it before its
// widgets see it, and keeps it from the widgets and from FLTK's record of the latest event and
// the pointer: those have had the real one.
void ReplayToToolkit(const XEvent& event) {
    const Fl_Event_Dispatch dispatch = Fl::event_dispatch();
    const XEvent* const latest = fl_xevent;
    const unsigned long time = fl_event_time;
    Fl_Window* const underPointer = fl_xmousewin;
    const int x = Fl::e_x, y = Fl::e_y, xRoot = Fl::e_x_root, yRoot = Fl::e_y_root;
    const int state = Fl::e_state, isClick = Fl::e_is_click;
    Fl::event_dispatch([](int, Fl_Window*) { return 1; });
    fl_handle(event);
    Fl::event_dispatch(dispatch);
    fl_xevent = latest;
    fl_event_time = time;
    fl_xmousewin = underPointer;
    Fl::e_x = x;
    Fl::e_y = y;
    Fl::e_x_root = xRoot;
    Fl::e_y_root = yRoot;
    Fl::e_state = state;
    Fl::e_is_click = isClick;
}

// FLTK opens its input method when the pointer enters one of its windows while it has none,
// and ties the input context to a window when that window gets the focus.
void HandInputMethodTo(Fl_Window& window, bool focused) {
    handed = true;
    const Window xid = fl_xid(&window);
    XEvent enter{};
    enter.xcrossing.type = EnterNotify;
    enter.xcrossing.display = fl_display;
    enter.xcrossing.window = xid;
    enter.xcrossing.root = RootWindow(fl_display, fl_screen);
    enter.xcrossing.time = fl_event_time;
    enter.xcrossing.x = Fl::e_x;
    enter.xcrossing.y = Fl::e_y;
    enter.xcrossing.x_root = Fl::e_x_root;
    enter.xcrossing.y_root = Fl::e_y_root;
    enter.xcrossing.mode = NotifyNormal;
    enter.xcrossing.detail = NotifyAncestor;
    enter.xcrossing.same_screen = True;
    enter.xcrossing.state = static_cast<unsigned>(Fl::e_state) >> 16;
    ReplayToToolkit(enter);
    if (!focused || fl_xim_ic == nullptr) return;
    XEvent focus{};
    focus.xfocus.type = FocusIn;
    focus.xfocus.display = fl_display;
    focus.xfocus.window = xid;
    focus.xfocus.mode = NotifyNormal;
    focus.xfocus.detail = NotifyAncestor;
    ReplayToToolkit(focus);
}

// The first key that FLTK is about to handle opens the input method, and is composed by it.
int OpenAtFirstKey(void* nativeEvent, void*) {
    const XEvent& event = *static_cast<const XEvent*>(nativeEvent);
    if (event.type != KeyPress || handed) return 0;
    if (Fl_Window* window = fl_find(event.xkey.window)) HandInputMethodTo(*window, true);
    return 0;
}

void Refuse() {
    if (refused) return;
    refused = true;
    toolkitWarning = Fl::warning;
    Fl::warning = DropRefusalWarning;
    Fl::add_system_handler(OpenAtFirstKey, nullptr);
}

}  // namespace


extern "C" {

XFontSet __wrap_XCreateFontSet(Display* display, const char* baseFontNames, char*** missingCharsets, int* missingCount,
                               char** defaultString) {
    if (FontSetUsable())
        return __real_XCreateFontSet(display, baseFontNames, missingCharsets, missingCount, defaultString);
    *missingCharsets = nullptr;
    *missingCount = 0;
    *defaultString = nullptr;
    return nullptr;
}

XIM __wrap_XOpenIM(Display* display, XrmDatabase database, char* resourceName, char* resourceClass) {
    if (!handed) {
        Refuse();
        return nullptr;
    }
    XIM im = __real_XOpenIM(display, database, resourceName, resourceClass);
    if (im != nullptr) OpenInputMethods().push_back(im);
    return im;
}

Status __wrap_XCloseIM(XIM im) {
    std::erase(OpenInputMethods(), im);
    return __real_XCloseIM(im);
}

}  // extern "C"
