/*
 * Reads a root property in two questions, the second needing the atom that the first returns. The
 * bytes come back unconverted, whichever of the two text types they have.
 */
#include "windowing/RootProperty.h"

#include <cstring>

#include "windowing/Display.h"
#include "windowing/Reply.h"

namespace platform::windowing {

std::optional<std::string> RootTextProperty(const char* name) {
    if (!DisplayIsOpen()) return std::nullopt;
    xcb_connection_t* c = Connection();
    const auto atom = QuietReply<xcb_intern_atom_reply_t>(
        c, xcb_intern_atom(c, 1, static_cast<std::uint16_t>(std::strlen(name)), name), xcb_intern_atom_reply);
    if (!atom || atom->atom == XCB_ATOM_NONE) return std::nullopt;
    // The length counts 32-bit units, so longer texts are cut at 64 KiB.
    const auto reply = QuietReply<xcb_get_property_reply_t>(
        c, xcb_get_property(c, 0, Root(), atom->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 16384), xcb_get_property_reply);
    if (!reply || reply->format != 8) return std::nullopt;
    if (reply->type != XCB_ATOM_STRING && reply->type != AtomOf(TAtom::UTF8_STRING)) return std::nullopt;
    const int length = xcb_get_property_value_length(reply.get());
    if (length <= 0) return std::nullopt;
    std::string text(static_cast<const char*>(xcb_get_property_value(reply.get())), static_cast<std::size_t>(length));
    // A leading NUL leaves nothing, hence the second check for empty.
    if (const std::size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace platform::windowing
