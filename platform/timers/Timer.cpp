/*
 * Turns the timer's three settings into an armed or disarmed entry in a queue. Each setter stores
 * its value and calls UpdateTimer, which drops the old entry and arms a new one if the settings
 * allow it. A due tick comes back through Tick, which runs the handler.
 */
#include "timers/Timer.h"

#include "base/SysUtils.h"
#include "timers/TimerQueue.h"

namespace platform {

TTimer::TTimer(TComponent* AOwner) : TTimer(AOwner, TTimerQueue::Main()) {}

TTimer::TTimer(TComponent* AOwner, TTimerQueue& queue) : TComponent(AOwner), queue_(queue) {}

TTimer::~TTimer() { queue_.Disarm(*this); }

const TComponentClass& TTimer::Class() {
    static const TComponentClass cls = [] {
        TComponentClass c("TTimer", nullptr, [](TComponent* owner) { return new TTimer(owner); });
        c.Boolean<TTimer>("Enabled", [](TTimer& t, bool v) { t.SetEnabled(v); })
            .Property("Interval",
                      [](TComponent& t, const TPropertyValue& v, TLoadContext&) {
                          const int interval = ValueAsInteger(v, "Interval");
                          // Checked before the cast, which would turn -1 into 4294967295 ms,
                          // nearly 50 days.
                          if (interval < 0)
                              ThrowInvalidValue(v, "Interval");
                          static_cast<TTimer&>(t).SetInterval(static_cast<unsigned>(interval));
                      })
            .Event<TTimer>("OnTimer", [](TTimer& t, TNotifyEvent e) { t.SetOnTimer(std::move(e)); })
            // The timer's place on the design surface.
            .Ignored("Left")
            .Ignored("Top");
        return c;
    }();
    return cls;
}

namespace {
const TClassRegistration registration(TTimer::Class());
}

void TTimer::SetEnabled(bool value) {
    if (value == enabled_) return;
    enabled_ = value;
    UpdateTimer();
}

void TTimer::SetInterval(unsigned value) {
    if (value == interval_) return;
    interval_ = value;
    UpdateTimer();
}

void TTimer::SetOnTimer(TNotifyEvent value) {
    onTimer_ = std::move(value);
    // Runs without an equality check, so assigning a handler to a running timer starts its
    // interval afresh, and an empty one disarms it.
    UpdateTimer();
}

void TTimer::UpdateTimer() {
    queue_.Disarm(*this);
    // With the defaults, enabled and 1000 ms, a new timer takes no system timer until it gets a
    // handler.
    if (interval_ != 0 && enabled_ && onTimer_)
        if (!queue_.Arm(*this, interval_)) throw EOutOfResources("Not enough timers available");
}

void TTimer::Tick() {
    // A copy, so that a handler may replace the event while it runs.
    if (const TNotifyEvent handler = onTimer_) handler(this);
}

}  // namespace platform
