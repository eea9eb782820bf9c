#pragma once
// The kernel's timers: one timerfd for each enabled timer, watched by FLTK's wait so that the
// loop wakes when one expires. A process that has run out of file descriptors gets no timer.

#include "timers/TimerQueue.h"

namespace platform {

class TTimerFdTimers : public TSystemTimers {
public:
    int Start(unsigned intervalMs) override;
    void Stop(int handle) override;
    bool TakeExpiry(int handle) override;
};

}  // namespace platform
