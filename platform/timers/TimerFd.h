#pragma once
// The kernel's timers: one timerfd for each enabled timer, which the loop watches so that it wakes
// when one expires. A process that has run out of file descriptors gets no timer.

#include <functional>

#include "timers/TimerQueue.h"

namespace platform {

class TTimerFdTimers : public TSystemTimers {
public:
    // watch and unwatch tell the loop of each descriptor that starts and stops; both may be empty.
    TTimerFdTimers() = default;
    TTimerFdTimers(std::function<void(int)> watch, std::function<void(int)> unwatch)
        : watch_(std::move(watch)), unwatch_(std::move(unwatch)) {}

    int Start(unsigned intervalMs) override;
    void Stop(int handle) override;
    bool TakeExpiry(int handle) override;

private:
    std::function<void(int)> watch_;
    std::function<void(int)> unwatch_;
};

}  // namespace platform
