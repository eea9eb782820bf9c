#pragma once
// A non-visual timer. Enabling it starts the interval; disabling stops it; setting Enabled to the
// value it has already does nothing, so enabling a running timer does not restart it. It ticks
// every interval while enabled, through the loop. When the system has no timer to give, enabling
// raises EOutOfResources and the timer counts as enabled, though it never ticks.

#include "core/Component.h"
#include "core/ComponentClass.h"
#include "core/Property.h"

namespace platform {

class TTimerQueue;

class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* AOwner);
    TTimer(TComponent* AOwner, TTimerQueue& queue);
    ~TTimer() override;
    static const char* StaticClassName() { return "TTimer"; }
    const char* ClassName() const override { return StaticClassName(); }
    static const TComponentClass& Class();

    bool GetEnabled() const { return enabled_; }
    void SetEnabled(bool value);
    unsigned GetInterval() const { return interval_; }
    void SetInterval(unsigned value);
    TNotifyEvent GetOnTimer() const { return onTimer_; }
    void SetOnTimer(TNotifyEvent value);

    TProperty<TTimer, bool, &TTimer::GetEnabled, &TTimer::SetEnabled> Enabled{this};
    TProperty<TTimer, unsigned, &TTimer::GetInterval, &TTimer::SetInterval> Interval{this};
    TProperty<TTimer, TNotifyEvent, &TTimer::GetOnTimer, &TTimer::SetOnTimer> OnTimer{this};

    // Called by the queue for a tick.
    void Tick();

private:
    void UpdateTimer();

    TTimerQueue& queue_;
    bool enabled_ = true;
    unsigned interval_ = 1000;
    TNotifyEvent onTimer_;
};

}  // namespace platform
