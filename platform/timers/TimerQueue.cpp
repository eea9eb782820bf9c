/*
 * Keeps a list that pairs each armed timer with its system handle, in arming order. Arm and Disarm
 * maintain it so that a timer appears at most once, while Serve walks a copy, asks the system
 * which handles have expired and runs those ticks. The list does not own the timers, so each must
 * be disarmed before it is destroyed.
 */
#include "timers/TimerQueue.h"

#include <algorithm>
#include <string>

#include "base/SysUtils.h"
#include "timers/Timer.h"
#include "timers/TimerFd.h"

namespace platform {

namespace {
TTimerQueue* mainQueue = nullptr;
}

TTimerQueue::TTimerQueue(std::unique_ptr<TSystemTimers> system) : system_(std::move(system)) {}

TTimerQueue::~TTimerQueue() {
    // Timers that outlive their queue must not find it installed.
    if (mainQueue == this) mainQueue = nullptr;
    for (const TEntry& entry : entries_) system_->Stop(entry.handle);
}

TTimerQueue& TTimerQueue::Main() {
    if (mainQueue == nullptr) throw EInvalidOperation("No timer queue: the application object does not exist");
    return *mainQueue;
}

void TTimerQueue::InstallMain(TTimerQueue* queue) { mainQueue = queue; }

void TTimerQueue::SetSystemTimers(std::unique_ptr<TSystemTimers> system) {
    if (!entries_.empty())
        throw EInvalidOperation("Cannot replace the system timers while " + std::to_string(entries_.size()) +
                                " timer(s) are armed");
    system_ = std::move(system);
}

bool TTimerQueue::Arm(TTimer& timer, unsigned intervalMs) {
    // Dropping the old entry first keeps one handle per timer; if Start then fails, the timer is
    // left unarmed.
    Disarm(timer);
    const int handle = system_->Start(intervalMs);
    if (handle < 0) return false;
    entries_.push_back({&timer, handle});
    return true;
}

void TTimerQueue::Disarm(TTimer& timer) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const TEntry& e) { return e.timer == &timer; });
    if (it == entries_.end()) return;
    system_->Stop(it->handle);
    entries_.erase(it);
}

bool TTimerQueue::IsArmed(const TTimer& timer) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const TEntry& e) { return e.timer == &timer; });
}

void TTimerQueue::Serve(const TTickRunner& run) {
    // Handlers change the list; the snapshot of handles tells which entries are still the same.
    const std::vector<TEntry> snapshot = entries_;
    for (const TEntry& due : snapshot) {
        // An earlier handler may have destroyed due.timer, so the pointer is only compared until a
        // current entry matches. A timer re-armed under a new handle waits for the next round.
        auto it = std::find_if(entries_.begin(), entries_.end(),
                               [&](const TEntry& e) { return e.timer == due.timer && e.handle == due.handle; });
        if (it == entries_.end()) continue;
        // Taken before the handler runs, so an interval that ends during the handler counts for
        // the next round.
        if (!system_->TakeExpiry(due.handle)) continue;
        if (run)
            run(*due.timer);
        else
            due.timer->Tick();
    }
}

}  // namespace platform
