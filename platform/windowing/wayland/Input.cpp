// The seat: the pointer for now.
#include <wayland-client.h>

#include "windowing/wayland/Connection.h"

namespace platform::windowing::wayland {

void SeatAppeared(wl_seat* /*seat*/) {}

}  // namespace platform::windowing::wayland
