/*
 * Hands out timerfd descriptors as timer handles, reporting each to the loop once it is set and
 * withdrawing it before it closes.
 */
#include "timers/TimerFd.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdint>

namespace platform {

int TTimerFdTimers::Start(unsigned intervalMs) {
    const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd < 0) return -1;
    itimerspec spec{};
    spec.it_interval.tv_sec = static_cast<time_t>(intervalMs / 1000);
    // 1500 ms gives 1 s and 500000000 ns, so tv_nsec stays below a full second.
    spec.it_interval.tv_nsec = static_cast<long>(intervalMs % 1000) * 1000000L;
    spec.it_value = spec.it_interval;
    if (timerfd_settime(fd, 0, &spec, nullptr) != 0) {
        close(fd);
        return -1;
    }
    if (watch_) watch_(fd);
    return fd;
}

void TTimerFdTimers::Stop(int handle) {
    if (unwatch_) unwatch_(handle);
    close(handle);
}

bool TTimerFdTimers::TakeExpiry(int handle) {
    std::uint64_t expirations = 0;
    // The descriptor is non-blocking, so reading before expiry fails at once; a successful read
    // resets the count.
    return read(handle, &expirations, sizeof expirations) == static_cast<ssize_t>(sizeof expirations) &&
           expirations > 0;
}

}  // namespace platform
