#pragma once
// Whether the Wayland backend's libraries (libwayland-client, pixman; libwayland-cursor where it
// is there) can be used: opened at the first call where the program loads them at run time
// (loader/Libraries.cpp), always where they are linked (loader/Linked.cpp, for tests). The reason
// in `why` where they cannot.

#include <string>

namespace platform::windowing::wayland {

bool LoadWaylandLibraries(std::string& why);
// libdecor, for client-side decorations where the compositor draws none: opened at the first
// call; false where it cannot be.
bool LoadDecorationLibrary();

}  // namespace platform::windowing::wayland
