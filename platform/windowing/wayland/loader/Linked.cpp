// The Wayland backend with its libraries linked (the tests): nothing to open.
#include "windowing/wayland/Libraries.h"

namespace platform::windowing::wayland {

bool LoadWaylandLibraries(std::string& /*why*/) { return true; }
bool LoadDecorationLibrary() { return true; }

}  // namespace platform::windowing::wayland
