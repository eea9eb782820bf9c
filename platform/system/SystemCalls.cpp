/*
 * Pauses the calling thread and keeps a show/hide count that decides when the pointer changes.
 */
#include "system/SystemCalls.h"

#include <cerrno>
#include <ctime>

#include "windowing/Pointer.h"
#include "windowing/WindowSystem.h"

namespace platform {

void Sleep(unsigned milliseconds) {
    if (windowing::DisplayIsOpen()) windowing::Flush();
    timespec remaining{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    // A signal can end the wait early; nanosleep then leaves the unslept time in remaining, so the
    // retry doesn't start over.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

TPointerChange PointerChangeFor(int before, int after) {
    if (before >= 0 && after < 0) return TPointerChange::Hide;
    if (before < 0 && after >= 0) return TPointerChange::Show;
    return TPointerChange::None;
}

int ShowCursor(bool bShow) {
    static int count = 0;
    const int before = count;
    count += bShow ? 1 : -1;
    // Only crossing between 0 and -1 changes the pointer: after two hides (-2), the first show
    // changes nothing.
    const TPointerChange change = PointerChangeFor(before, count);
    if (change != TPointerChange::None && windowing::DisplayIsOpen())
        windowing::SetPointerHidden(change == TPointerChange::Hide);
    return count;
}

}  // namespace platform
