/*
 * A property is read with one Xlib call under an error trap, and its value is copied into a vector
 * before Xlib's buffer is freed. ReadLongsProperty builds on that and narrows the result to 32-bit
 * items of exactly the type asked for.
 */
#include "x11/WindowProperty.h"

#include <cstring>

#include "x11/ErrorHandler.h"

namespace platform::x11 {

namespace {
// Sizes in the client's memory, not on the wire: where long has 8 bytes, three 32-bit items take
// 24. An unset format gives 0, so nothing is copied.
std::size_t ItemSize(int format) {
    switch (format) {
        case 8: return 1;
        case 16: return sizeof(short);
        case 32: return sizeof(long);
        default: return 0;
    }
}
}  // namespace

std::optional<TWindowProperty> ReadWindowProperty(Display* display, Window window, Atom property, Atom type,
                                                  long length, bool remove) {
    TWindowProperty result;
    unsigned char* data = nullptr;
    bool failed = false;
    {
        // The reply, or the error in its place, has come when the call returns: the status tells
        // which, and the trap needs no further round trip.
        TErrorTrap trap(display);
        failed = XGetWindowProperty(display, window, property, 0, length, remove ? True : False, type, &result.type,
                                    &result.format, &result.items, &result.bytesAfter, &data) != Success;
    }
    if (data != nullptr) {
        if (!failed) result.data.assign(data, data + result.items * ItemSize(result.format));
        XFree(data);
    }
    if (failed) return std::nullopt;
    return result;
}

std::optional<std::vector<long>> ReadLongsProperty(Display* display, Window window, Atom property, Atom type,
                                                   long most) {
    const std::optional<TWindowProperty> read = ReadWindowProperty(display, window, property, type, most);
    // A mismatched type is still a successful read, hence this check. AnyPropertyType matches no
    // property that is set, so callers must name a real type.
    if (!read || read->type != type || read->format != 32) return std::nullopt;
    std::vector<long> values(read->items);
    if (!values.empty()) std::memcpy(values.data(), read->data.data(), values.size() * sizeof(long));
    return values;
}

}  // namespace platform::x11
