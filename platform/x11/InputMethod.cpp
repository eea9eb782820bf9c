// The input method's font set, made only where the input method can use it.
//
// FLTK makes a font set for the input method as soon as it opens one, for the styles that draw
// the text being composed at the cursor ("over the spot"). Xlib makes a font set by asking the
// server for matching fonts once or twice per character set of the locale: some thirty round
// trips in a UTF-8 locale, all before the window can show. Input methods without such a style
// (Xlib's own, which composes dead keys and Compose sequences) never use the font set, and FLTK
// then creates its input context without one. So the program links FLTK's calls to
// XCreateFontSet and XOpenIM through the functions here (the linker's --wrap, set where the part
// is linked): the font set is made as before where an open input method offers a style that
// draws at the spot, and is left out elsewhere, in which case FLTK asks again the next time it
// makes an input context.

#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <algorithm>
#include <vector>

extern "C" {
XFontSet __real_XCreateFontSet(Display* display, const char* baseFontNames, char*** missingCharsets,
                               int* missingCount, char** defaultString);
XIM __real_XOpenIM(Display* display, XrmDatabase database, char* resourceName, char* resourceClass);
Status __real_XCloseIM(XIM im);
}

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
    XIM im = __real_XOpenIM(display, database, resourceName, resourceClass);
    if (im != nullptr) OpenInputMethods().push_back(im);
    return im;
}

Status __wrap_XCloseIM(XIM im) {
    std::erase(OpenInputMethods(), im);
    return __real_XCloseIM(im);
}

}  // extern "C"
