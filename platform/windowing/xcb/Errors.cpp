// Protocol errors on the program's connection. On a desktop most of them come from resources that
// other clients own and may destroy at any moment (a selection requestor that is gone, a stale
// window of a manager that exited): they are reported briefly and the program goes on.

#include <array>
#include <cstdio>
#include <string>

#include "base/SysUtils.h"
#include "windowing/Display.h"
#include "windowing/ProtocolNames.h"

namespace platform::windowing {

namespace {

struct TErrorText {
    const char* name;
    const char* description;
};

// Indexed by the core protocol's error code, so the order is fixed: code 3 is BadWindow, and the
// last entry is code 17.
constexpr TErrorText kCoreErrors[] = {
    {"Success", "everything's okay"},
    {"BadRequest", "invalid request code or no such operation"},
    {"BadValue", "integer parameter out of range for operation"},
    {"BadWindow", "invalid Window parameter"},
    {"BadPixmap", "invalid Pixmap parameter"},
    {"BadAtom", "invalid Atom parameter"},
    {"BadCursor", "invalid Cursor parameter"},
    {"BadFont", "invalid Font parameter"},
    {"BadMatch", "invalid parameter attributes"},
    {"BadDrawable", "invalid Pixmap or Window parameter"},
    {"BadAccess", "attempt to access private resource denied"},
    {"BadAlloc", "insufficient resources for operation"},
    {"BadColor", "invalid Colormap parameter"},
    {"BadGC", "invalid GC parameter"},
    {"BadIDChoice", "invalid resource ID chosen for this connection"},
    {"BadName", "named color or font does not exist"},
    {"BadLength", "poly request too large or internal length error"},
    {"BadImplementation", "server does not implement operation"},
};

struct TExtensionErrors {
    TExtension extension;
    std::initializer_list<TErrorText> errors;
};

// Each list follows the extension's own error numbers, counted from 0. The server chooses at run
// time where an extension's codes begin, so only the offset can be written down here.
const TExtensionErrors kExtensionErrors[] = {
    {TExtension::XFixes, {{"BadRegion", "invalid Region parameter"}, {"BadBarrier", "invalid Barrier parameter"}}},
    {TExtension::RandR,
     {{"BadOutput", "invalid Output parameter"},
      {"BadCrtc", "invalid Crtc parameter"},
      {"BadMode", "invalid Mode parameter"},
      {"BadProvider", "invalid Provider parameter"}}},
    {TExtension::Render,
     {{"BadPictFormat", "invalid PictFormat parameter"},
      {"BadPicture", "invalid Picture parameter"},
      {"BadPictOp", "invalid Picture operation"},
      {"BadGlyphSet", "invalid GlyphSet parameter"},
      {"BadGlyph", "invalid Glyph parameter"}}},
    {TExtension::Xkb, {{"BadKeyboard", "invalid keyboard"}}},
};


// Turns a code into a name, from the core table or by its distance from an extension's first
// error. If XFixes starts at 140, code 141 has index 1 and is BadBarrier.
std::string ErrorText(std::uint8_t code) {
    if (code < std::size(kCoreErrors))
        return std::string(kCoreErrors[code].name) + " (" + kCoreErrors[code].description + ")";
    for (const TExtensionErrors& table : kExtensionErrors) {
        const xcb_query_extension_reply_t* data = Extension(table.extension);
        // Skips an extension that the server lacks, and one whose codes start above this one,
        // where the subtraction would go below zero.
        if (data == nullptr || code < data->first_error) continue;
        const std::size_t index = code - data->first_error;
        // An index past the end is no failure: the code may belong to an extension that starts
        // higher, so the search goes on. With XFixes at 140 and RandR at 145, code 145 is index 5
        // in the first, which has two entries, and BadOutput in the second.
        if (index < table.errors.size()) {
            const TErrorText& text = table.errors.begin()[index];
            return std::string(text.name) + " (" + text.description + ")";
        }
    }
    return "error " + std::to_string(code) + " (unknown error)";
}

// Major codes below 128 are core requests. From 128 on the server hands them out to extensions,
// with the minor code picking the request, so both numbers are printed: 130 and 7 give "extension
// request 130.7".
std::string RequestText(std::uint8_t major, std::uint16_t minor) {
    if (major < 128) {
        // The table may hold a null for a code, which is then printed as a number.
        if (const char* name = kCoreRequestNames[major]) return name;
        return "request " + std::to_string(major);
    }
    return "extension request " + std::to_string(major) + "." + std::to_string(minor);
}

}  // namespace

std::string DescribeError(const xcb_generic_error_t& error) {
    // Room enough for "0x", the eight digits of a 32-bit id and the closing zero, 11 characters in
    // all.
    char resource[16];
    std::snprintf(resource, sizeof resource, "0x%x", static_cast<unsigned>(error.resource_id));
    return "X error " + ErrorText(error.error_code) + " in " + RequestText(error.major_code, error.minor_code) +
           " on resource " + resource + "; going on";
}

// One line for each kind of error (error code and request), and no more than a few lines in a
// run.
void TDisplay::ReportError(const xcb_generic_error_t& error) {
    // The resource is left out on purpose of the comparison: the same failure on a hundred windows
    // is one kind and gives one line, naming the first window.
    const TErrorKind kind{error.error_code, error.major_code, error.minor_code};
    // Known kinds are sought before the limit is tested, so a repeat of one never brings out the
    // line about further errors.
    for (std::size_t i = 0; i < reportedCount_; ++i)
        if (reportedErrors_[i].code == kind.code && reportedErrors_[i].major == kind.major &&
            reportedErrors_[i].minor == kind.minor)
            return;
    // The ninth distinct kind prints the closing notice, and later new kinds print nothing.
    // Returning here also keeps the index below within the array's eight places.
    if (reportedCount_ == kMaxReportedErrors) {
        if (!toldErrorSilence_) std::fprintf(stderr, "%s: further X errors are not reported\n", ModuleFileName().c_str());
        toldErrorSilence_ = true;
        return;
    }
    reportedErrors_[reportedCount_++] = kind;
    std::fprintf(stderr, "%s: %s\n", ModuleFileName().c_str(), DescribeError(error).c_str());
}

}  // namespace platform::windowing
