// The table of backends. A backend adds its row (and the declaration of its factory) here; the
// first row is the one used where the choice names no backend this build has.
#include "windowing/Backend.h"

namespace platform::windowing {

namespace xcb {
std::unique_ptr<TBackend> CreateBackend();
}
namespace wayland {
std::unique_ptr<TBackend> CreateBackend();
}

std::vector<TBackendRow> BackendRows() {
    return {
        {"x11", xcb::CreateBackend},
        {"wayland", wayland::CreateBackend},
    };
}

}  // namespace platform::windowing
