#pragma once
// Reading a property of a window: one request, the checks every reader needs, and Xlib's copy of
// the value freed in one place. Safe for windows of other clients, which may be gone by the time
// the request arrives.

#include <X11/Xlib.h>

#include <cstddef>
#include <optional>
#include <vector>

namespace platform::x11 {

struct TWindowProperty {
    Atom type = None;  // None when the window has no such property
    int format = 0;    // bits an item: 8, 16 or 32 (0 when unset)
    unsigned long items = 0;
    unsigned long bytesAfter = 0;  // of the value beyond the part that was read
    // The items as Xlib hands them: 8-bit ones as bytes, 16-bit ones as shorts, 32-bit ones as
    // longs.
    std::vector<unsigned char> data;
};

// The property's value from its start, up to `length` 32-bit units of it (0 reads only its type,
// format and size), if it is of `type` (AnyPropertyType: of any); of another type only the type,
// format and size are told. With `remove` the server deletes the property once all of it has
// been read. Empty when the request failed, as it does for a window that is gone; such a failure
// is not reported as an error.
std::optional<TWindowProperty> ReadWindowProperty(Display* display, Window window, Atom property, Atom type,
                                                  long length, bool remove = false);

// The values of a 32-bit property of `type`, as many as it holds up to `most`. Empty when it is
// unset, of another type or format, or the window is gone.
std::optional<std::vector<long>> ReadLongsProperty(Display* display, Window window, Atom property, Atom type,
                                                   long most);

}  // namespace platform::x11
