#include "windowing/OtherClients.h"

#include "windowing/Display.h"

namespace platform::windowing {

// The text would replace WM_PROTOCOLS or the hints there, which the manager reads.
bool MayWriteForRequestor(xcb_window_t requestor, bool ownTransferWaitsThere) {
    const xcb_setup_t* setup = xcb_get_setup(Connection());
    if ((requestor & ~setup->resource_id_mask) != setup->resource_id_base) return true;
    return ownTransferWaitsThere;
}

bool PlausibleMonitor(const TBounds& monitor, const TBounds& screen) {
    return monitor.width > 0 && monitor.height > 0 && monitor.left >= screen.left && monitor.top >= screen.top &&
           monitor.width <= screen.left + screen.width - monitor.left &&
           monitor.height <= screen.top + screen.height - monitor.top;
}

}  // namespace platform::windowing
